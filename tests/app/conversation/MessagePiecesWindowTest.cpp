// A long message, in the real main window, is drawn in pieces of its text that read as one text:
// from the last line of one piece to the first of the next is as far as from one line to the next
// inside a piece (a paragraph's spacing between two paragraphs, a line's between two lines of one
// paragraph). Characters of several code points (keycaps, flags, emoji joined of several) are
// drawn whole: no piece of a long line starts or ends inside one, and a code block's colours
// cover each whole.

#ifdef TOLVAN_WITH_APP

#include "app/WindowRig.hpp"
#include "app/conversation/ui/ConversationViewModel.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/shell/ui/WindowModels.hpp"
#include "core/config/TolvanConfig.hpp"

#include "app/GlyphRuns.hpp"

#include <gtest/gtest.h>

#include <QGlyphRun>
#include <QQuickItem>
#include <QQuickTextDocument>
#include <QQuickWindow>
#include <QRectF>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace tolvan;
using windowtest::WindowRig;

namespace messagepieces {

/// Where each line of a shown text item begins, from the top, in the window's coordinates.
std::vector<double> lineTops(QQuickItem* text) {
    std::set<long long> tops;
    const int length = text->property("length").toInt();
    for (int at = 0; at < length; ++at) {
        QRectF place;
        QMetaObject::invokeMethod(text, "positionToRectangle", Q_RETURN_ARG(QRectF, place),
                                  Q_ARG(int, at));
        // (In hundredths of a point: one line's characters share their top.)
        tops.insert(std::llround(text->mapToScene(place.topLeft()).y() * 100));
    }
    std::vector<double> out;
    for (long long top : tops)
        out.push_back(static_cast<double>(top) / 100);
    return out;
}

/// The pieces of the message shown, by their number in it.
std::map<int, QQuickItem*> shownPieces(QQuickItem* root) {
    std::map<int, QQuickItem*> out;
    for (QQuickItem* piece : windowtest::shownNamed(root, "conversation-message-piece"))
        out[piece->property("index").toInt()] = piece;
    return out;
}

struct Case {
    std::string name;
    std::string markdown;
    /// Whether the pieces meet inside a paragraph (a line's spacing between them) rather than
    /// between two paragraphs.
    bool inParagraph;
};

/// Paragraphs of a few lines each, many more than fit one piece.
std::string paragraphs() {
    std::string text;
    for (int i = 1; i <= 40; ++i)
        text += (i > 1 ? "\n\n" : "") + std::string("Paragraph ") + std::to_string(i) +
                " reads on over a few lines of plain words, as a long reply's paragraphs do, "
                "so that each of them wraps at the width of the bubble it is drawn in.";
    return text;
}

/// One paragraph of many source lines, far longer than four pieces.
std::string oneParagraph() {
    std::string text;
    for (int i = 1; i <= 200; ++i)
        text += (i > 1 ? "\n" : "") + std::string("source line ") + std::to_string(i) +
                " of one paragraph that goes on";
    return text;
}

} // namespace messagepieces

TEST(MessagePiecesWindow, PiecesOfOneMessageStandAsFarApartAsLinesOfOnePiece) {
    using namespace messagepieces;
    const std::vector<Case> cases = {
        {"between paragraphs", paragraphs(), false},
        {"inside a paragraph", oneParagraph(), true},
    };
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    MachineSnapshot snapshot = windowtest::oneAgentMachine("studio", "p1", "notes", "writer");
    snapshot.agents.push_back(
        windowtest::oneAgentMachine("studio", "p2", "notes", "writer2").agents[0]);
    rig.addMachine(snapshot);
    const Date at = std::chrono::system_clock::now() - std::chrono::minutes(5);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        Transcript t;
        t.entries.push_back(TranscriptEntry(EntryRole::user, "Write it out", std::nullopt, at));
        t.entries.push_back(
            TranscriptEntry(EntryRole::assistant, cases[i].markdown, std::nullopt, at));
        t.lastActivity = at;
        t.turnFinished = true;
        rig.fleet().conversations.setLog(
            ConversationLog(t, 0, ConversationLog::ToolMode::grouped, 2'000),
            AgentRef{"studio", "p" + std::to_string(i + 1)});
    }
    ASSERT_TRUE(rig.open());
    auto& view = rig.models().conversation();
    const std::string configPath = rig.fleet().config().path;
    for (const char* density : {"regular", "compact", "roomy"})
        for (const char* palette : {"github-dark", "github-light"})
            for (const auto& [width, height] : {std::pair{800, 600}, std::pair{2560, 1440}})
                for (std::size_t i = 0; i < cases.size(); ++i) {
                    const Case& one = cases[i];
                    const std::string look = one.name + ", " + density + " " + palette + " " +
                                             std::to_string(width) + "x" + std::to_string(height);
                    SCOPED_TRACE(look);
                    std::ofstream(configPath) << "[appearance]\ntheme = \"" << palette
                                              << "\"\ndensity = \"" << density << "\"\n";
                    rig.fleet().setConfig(TolvanConfig(configPath));
                    rig.window()->resize(width, height);
                    const std::string pane = "p" + std::to_string(i + 1);
                    rig.fleet().show({"studio", pane});
                    // Two pieces next to each other, laid out and shown.
                    std::map<int, QQuickItem*> pieces;
                    int first = -1;
                    ASSERT_TRUE(rig.settleUntil(
                        [&] {
                            if (view.pane().toStdString() != pane)
                                return false;
                            view.jumpToLatest();
                            pieces = shownPieces(rig.window()->contentItem());
                            first = -1;
                            for (const auto& [index, item] : pieces)
                                if (pieces.count(index + 1) && item->height() > 0 &&
                                    pieces[index + 1]->height() > 0)
                                    first = index;
                            return first >= 0;
                        },
                        30));
                    rig.settle(0.5);
                    pieces = shownPieces(rig.window()->contentItem());
                    int pairs = 0;
                    for (const auto& [index, item] : pieces) {
                        if (!pieces.count(index + 1))
                            continue;
                        const std::vector<double> above = lineTops(item);
                        const std::vector<double> below = lineTops(pieces[index + 1]);
                        if (above.size() < 3 || below.empty())
                            continue;
                        ++pairs;
                        // Inside the piece: a line's spacing (the nearest two lines) and a
                        // paragraph's (the farthest).
                        std::vector<double> steps;
                        for (std::size_t line = 1; line < above.size(); ++line)
                            steps.push_back(above[line] - above[line - 1]);
                        const double lineStep = *std::min_element(steps.begin(), steps.end());
                        const double paragraphStep = *std::max_element(steps.begin(), steps.end());
                        if (!one.inParagraph)
                            ASSERT_GT(paragraphStep, lineStep + 1) << "no paragraph in the piece";
                        const double across = below.front() - above.back();
                        EXPECT_NEAR(across, one.inParagraph ? lineStep : paragraphStep, 1)
                            << "pieces " << index << " and " << index + 1 << "; a line " << lineStep
                            << ", a paragraph " << paragraphStep;
                    }
                    EXPECT_GT(pairs, 0);
                    std::string name = "window-message-pieces-" + one.name + "-" + density + "-" +
                                       palette + "-" + std::to_string(width) + "x" +
                                       std::to_string(height) + ".png";
                    std::replace(name.begin(), name.end(), ' ', '-');
                    rig.picture(name);
                }
}

TEST(MessagePiecesWindow, CharactersOfSeveralCodePointsAreShownWhole) {
    const QString keycap = QString::fromUtf8("1\uFE0F\u20E3");
    const QStringList each = {
        keycap,
        QString::fromUtf8("\U0001F3F3\uFE0F\u200D\U0001F308"),
        QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467"),
        QString::fromUtf8("\U0001F1EB\U0001F1F7"),
        QString::fromUtf8("\U0001F44D\U0001F3FD"),
    };
    const QString characters = each.join(' ');
    // A code block whose numbers take their colour, then a line of keycaps far longer than a
    // piece.
    const QString markdown = "```python\nsteps = [1, 2] # " + characters + "\nfirst = 1" + keycap +
                             "\n```\n\n" + keycap.repeated(3000);
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    rig.addMachine(windowtest::oneAgentMachine("studio", "p1", "notes", "writer"));
    Transcript t;
    const Date at = std::chrono::system_clock::now() - std::chrono::minutes(5);
    t.entries.push_back(TranscriptEntry(EntryRole::user, "Count them", std::nullopt, at));
    t.entries.push_back(
        TranscriptEntry(EntryRole::assistant, markdown.toStdString(), std::nullopt, at));
    t.lastActivity = at;
    t.turnFinished = true;
    rig.fleet().conversations.setLog(
        ConversationLog(t, 0, ConversationLog::ToolMode::grouped, 2'000), {"studio", "p1"});
    ASSERT_TRUE(rig.open());
    rig.window()->resize(2560, 1440);
    rig.fleet().show({"studio", "p1"});
    auto& view = rig.models().conversation();
    const auto text = [](QQuickItem* item) {
        return item->property("textDocument").value<QQuickTextDocument*>()->textDocument();
    };
    // The pieces of the long line shown, and then its first piece and the code block above it.
    const auto wholeRuns = [&] {
        int checked = 0;
        for (const auto& [index, piece] : messagepieces::shownPieces(rig.window()->contentItem())) {
            const QString shown = text(piece)->toPlainText();
            if (!shown.contains(keycap))
                continue;
            ++checked;
            EXPECT_TRUE(shown.startsWith(keycap) && shown.endsWith(keycap) &&
                        shown.size() % keycap.size() == 0)
                << "piece " << index << " of " << shown.size() << " characters";
            // Each keycap drawn as the one glyph it is.
            EXPECT_EQ(windowtest::notOneGlyph(text(piece), {keycap}).substr(0, 200), "")
                << "piece " << index;
        }
        return checked;
    };
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            view.jumpToLatest();
            return view.pane() == "p1" &&
                   messagepieces::shownPieces(rig.window()->contentItem()).size() > 1;
        },
        30));
    rig.settle(0.3);
    EXPECT_GT(wholeRuns(), 1);
    rig.picture("window-message-characters-end.png");
    rig.models().window().jumpToYourMessage();
    QQuickItem* code = nullptr;
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            const auto found =
                windowtest::shownNamed(rig.window()->contentItem(), "conversation-code");
            code = found.empty() ? nullptr : found.front();
            return code != nullptr && text(code)->toPlainText().contains(keycap);
        },
        30));
    rig.settle(0.3);
    EXPECT_GT(wholeRuns(), 0);
    rig.picture("window-message-characters-code.png");
    // Each character of the code block is drawn in one colour throughout.
    QTextDocument* document = text(code);
    std::string split;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const QString line = block.text();
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, line);
        for (qsizetype from = 0, to = finder.toNextBoundary(); to > 0;
             from = to, to = finder.toNextBoundary()) {
            QTextCursor cursor(block);
            cursor.setPosition(block.position() + static_cast<int>(from) + 1);
            const QColor colour = cursor.charFormat().foreground().color();
            for (qsizetype k = from + 2; k <= to; ++k) {
                cursor.setPosition(block.position() + static_cast<int>(k));
                if (cursor.charFormat().foreground().color() != colour)
                    split += line.mid(from, to - from).toStdString() + " ";
            }
        }
    }
    EXPECT_EQ(split, "");
    EXPECT_EQ(windowtest::notOneGlyph(document, each), "");
}

#endif
