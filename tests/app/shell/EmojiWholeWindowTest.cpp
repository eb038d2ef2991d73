// Emoji of several code points in what agents and the user write, in the real main window: a
// keycap, a rainbow flag, a thumb with a skin tone and a country's flag are each drawn whole,
// one emoji, in the labels (an agent's name, the window's pane title, a notice), in the wrapped
// ones (a reply bubble's title, a search hit's snippet cut after two lines) and in the text
// boxes (a question's text, the composer as the user types), while a label still reads markup in
// the agent's text as the characters they are. One the emoji font lacks is drawn from a font of
// the tests' set that has it, and a window opened after one whose conversation's worker met the
// first emoji still draws them whole.

#ifdef TOLVAN_WITH_APP

#include "app/GlyphRuns.hpp"
#include "app/ScriptedDaemon.hpp"
#include "app/WindowRig.hpp"
#include "app/common/ui/EmojiRuns.hpp"
#include "app/common/ui/EmojiText.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/conversations/ConversationLog.hpp"
#include "app/fleet/machines/MachineState.hpp"
#include "app/settings/ui/SettingsViewModel.hpp"
#include "app/shell/ui/WindowModels.hpp"
#include "core/commands/Command.hpp"
#include "core/config/TolvanConfig.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QImage>
#include <QInputMethodEvent>
#include <QPainter>
#include <QQuickItem>
#include <QQuickTextDocument>
#include <QQuickWindow>
#include <QRawFont>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using namespace tolvan;
using windowtest::WindowRig;

namespace windowtest::window_rig {
void ensureApplication();
}

namespace emoji_whole_window_test {

const AgentRef pane{"studio", "p1"};

/// The four, each between spaces: a keycap, a rainbow flag, a thumb with a skin tone, Sweden's
/// flag.
const QStringList& characters() {
    static const QStringList each = {
        QString::fromUtf8("1\uFE0F\u20E3"),
        QString::fromUtf8("\U0001F3F3\uFE0F\u200D\U0001F308"),
        QString::fromUtf8("\U0001F44D\U0001F3FD"),
        QString::fromUtf8("\U0001F1F8\U0001F1EA"),
    };
    return each;
}

QString allOfThem() {
    return characters().join(' ');
}

/// The four `times` over, in order.
QStringList repeated(int times) {
    QStringList out;
    for (int i = 0; i < times; ++i)
        out += characters();
    return out;
}

bool emojiFontInstalled() {
    return QFontDatabase::families().contains("Noto Color Emoji");
}

/// The widths of the stretches of inked columns of `picture` (a pixel far from the picture's
/// most common colour is ink), left to right.
std::vector<int> inkedStretches(const QImage& picture) {
    std::map<QRgb, int> counts;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            ++counts[picture.pixel(x, y)];
    QRgb ground = 0;
    int most = -1;
    for (const auto& [colour, count] : counts)
        if (count > most) {
            ground = colour;
            most = count;
        }
    const auto inked = [&](int x) {
        for (int y = 0; y < picture.height(); ++y) {
            const QRgb p = picture.pixel(x, y);
            if (std::abs(qRed(p) - qRed(ground)) + std::abs(qGreen(p) - qGreen(ground)) +
                    std::abs(qBlue(p) - qBlue(ground)) >
                60)
                return true;
        }
        return false;
    };
    std::vector<int> out;
    int run = 0;
    for (int x = 0; x < picture.width(); ++x) {
        if (inked(x)) {
            ++run;
        } else if (run > 0) {
            out.push_back(run);
            run = 0;
        }
    }
    if (run > 0)
        out.push_back(run);
    return out;
}

/// How wide `character` is inked when the emoji font draws it whole at `pixelSize`.
int wholeWidth(const QString& character, int pixelSize) {
    QFont font("Noto Color Emoji");
    font.setPixelSize(pixelSize);
    font.setStyleStrategy(QFont::NoFontMerging);
    QImage picture(pixelSize * 4, pixelSize * 2, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::white);
    QTextLayout layout(character, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    {
        QPainter painter(&picture);
        layout.draw(&painter, QPointF(pixelSize, 0));
    }
    const std::vector<int> stretches = inkedStretches(picture);
    return stretches.size() == 1 ? stretches.front() : -1;
}

/// What `label` shows of `expected` (the emoji it holds, in reading order), wrong: each stretch
/// of ink on each of its lines should be the next of them drawn whole, as wide as the emoji font
/// draws it. An `elided` label shows the first of them, then the ellipsis's dots, and not all.
std::string notWholeIn(QQuickWindow* window, QQuickItem* label,
                       const QStringList& expected = characters(), bool elided = false) {
    const QImage shot = window->grabWindow();
    const QRectF at = label->mapRectToScene(QRectF(0, 0, label->width(), label->height()));
    const QImage picture = shot.copy(at.toAlignedRect().intersected(shot.rect()));
    const int pixelSize = QFontInfo(label->property("font").value<QFont>()).pixelSize();
    // Every line is as tall as the next: each holds emoji, drawn in the same font.
    const int lines = std::max(1, label->property("lineCount").toInt());
    const qreal lineHeight = label->property("contentHeight").toReal() / lines;
    std::vector<int> stretches;
    for (int line = 0; line < lines; ++line) {
        const int top = static_cast<int>(std::lround(line * lineHeight));
        const int bottom = static_cast<int>(std::lround((line + 1) * lineHeight));
        const std::vector<int> onLine =
            inkedStretches(picture.copy(0, top, picture.width(), bottom - top));
        stretches.insert(stretches.end(), onLine.begin(), onLine.end());
    }
    std::string out;
    std::size_t whole = 0;
    for (; whole < stretches.size() && whole < static_cast<std::size_t>(expected.size()); ++whole) {
        const QString& character = expected[static_cast<qsizetype>(whole)];
        const int width = wholeWidth(character, pixelSize);
        if (std::abs(stretches[whole] - width) > 2) {
            // Narrow, it may be the ellipsis's first dot.
            if (!elided || stretches[whole] * 2 > pixelSize)
                out += character.toStdString() + " " + std::to_string(stretches[whole]) +
                       " px wide, whole " + std::to_string(width) + "; ";
            break;
        }
    }
    if (!elided) {
        if (stretches.size() != static_cast<std::size_t>(expected.size()))
            out += std::to_string(stretches.size()) + " stretches of ink for " +
                   std::to_string(expected.size()) + "; ";
        return out;
    }
    // The ellipsis: up to three dots, none as wide as an emoji.
    const std::size_t dots = stretches.size() - whole;
    if (whole == 0 || whole == static_cast<std::size_t>(expected.size()))
        out += std::to_string(whole) + " drawn whole before the ellipsis; ";
    if (dots < 1 || dots > 3)
        out += std::to_string(dots) + " stretches of ink after the last whole one; ";
    for (std::size_t i = whole; i < stretches.size(); ++i)
        if (stretches[i] * 2 > pixelSize) {
            out +=
                "a stretch of " + std::to_string(stretches[i]) + " px after the last whole one; ";
            break;
        }
    return out;
}

/// The four in the text box `edit` that are not laid out as one glyph each, or not there.
std::string notOneGlyph(QQuickItem* edit) {
    QTextDocument* document =
        edit->property("textDocument").value<QQuickTextDocument*>()->textDocument();
    std::string out = windowtest::notOneGlyph(document, characters());
    if (!document->toPlainText().contains(allOfThem()))
        out += "not all of them shown; ";
    return out;
}

/// One agent named `name`, waiting on a question titled `name` that asks `question`, its screen
/// offering `options`.
MachineSnapshot asking(const std::string& name, const std::string& question,
                       std::vector<std::string> options = {}) {
    MachineSnapshot snapshot = windowtest::oneAgentMachine("studio", "p1", "notes-service", name);
    Card card;
    card.machine = "studio";
    card.paneID = "p1";
    card.title = name;
    card.status = panex::AgentStatus::Case::idle;
    snapshot.queue = {AttentionItem(AttentionKind::question,
                                    {"studio", "p1", 7, AttentionKind::question, "ask-p1"}, card,
                                    std::nullopt, 1, 1, true, std::move(options), question)};
    return snapshot;
}

/// The visible reply bubble titled `title`.
QQuickItem* bubbleTitled(WindowRig& rig, const QString& title) {
    return windowtest::findItem(rig.window()->contentItem(), [&](QQuickItem* item) {
        return item->isVisible() && item->property("title").toString() == title &&
               item->property("number").isValid();
    });
}

} // namespace emoji_whole_window_test

using namespace emoji_whole_window_test;

TEST(EmojiWholeWindow, EmojiOfSeveralCodePointsAreDrawnWholeInLabelsAndTextBoxes) {
    WindowRig rig;
    if (!emojiFontInstalled())
        GTEST_SKIP() << "the colour emoji font is not installed";
    // A reply bubble's title long enough to wrap, and a search hit's snippet long enough to be
    // cut after its two lines, found by a machine's daemon.
    const QStringList titled = repeated(24);
    const QString title = titled.join(' ');
    const QString snippet = repeated(16).join(' ');
    apptest::ScriptedDaemon archive(rig.dir() + "/archive.sock");
    MachineSnapshot empty;
    empty.machine = "archive";
    empty.takenAt = std::chrono::system_clock::now();
    const JSON pushed = empty.encode();
    archive.onSubscribe = [pushed](apptest::ScriptedDaemon&, LineSocket& client) {
        client.writeJSON(apptest::snapshotEvent(pushed));
    };
    archive.onCall = [snippet](const JSON& request) -> JSON {
        if (*request.stringMember("method") != "search")
            return JSON();
        return JSON::Array{
            JSON::Object{{"pane", "p9"}, {"title", "Flags"}, {"snippet", snippet.toStdString()}}};
    };
    archive.start();
    rig.fleet().holdLaunchJump();
    // The notice stays while each look's pictures are read back, slow on a loaded machine.
    rig.fleet().noticeSeconds = 600;
    rig.addMachine(
        asking(allOfThem().toStdString(), allOfThem().toStdString(), {title.toStdString(), "No"}));
    rig.fleet().add("archive", Endpoint::local(archive.socket()));
    ASSERT_TRUE(rig.open());
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            return rig.fleet().machine("archive")->link &&
                   rig.fleet().machine("archive")->snapshot();
        },
        30));
    rig.fleet().show(pane);
    rig.models().window().setNotice(allOfThem());
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            return rig.visible("agent-name") && rig.visible("window-pane-title") &&
                   rig.visible("strip-question-text") && rig.visible("composer-editor") &&
                   rig.visible("window-notice");
        },
        30));
    // The user types them into the composer, as an input method hands them over.
    QQuickItem* editor = rig.item("composer-editor");
    editor->forceActiveFocus();
    QInputMethodEvent typed;
    typed.setCommitString(allOfThem());
    QCoreApplication::sendEvent(editor, &typed);
    rig.settle(0.5);
    // Then searches the conversations.
    rig.click(rig.item("sidebar-search"));
    rig.type("flags");
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("search-hit-snippet"); }, 30));
    ASSERT_TRUE(rig.settleUntil([&] { return bubbleTitled(rig, title) != nullptr; }, 30));

    struct Shown {
        const char* name;
        bool textBox;
    };
    for (const char* theme : {"one-dark-darker", "github-light"})
        for (const QSize size : {QSize(800, 600), QSize(2560, 1440)}) {
            const std::string look =
                std::string(theme == std::string("github-light") ? "light" : "dark") + "-" +
                std::to_string(size.width()) + "x" + std::to_string(size.height());
            SCOPED_TRACE(look);
            rig.models().settings().save("appearance.theme", theme);
            rig.window()->resize(size);
            rig.models().window().setNotice(allOfThem());
            ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("window-notice"); }, 30));
            rig.settle(0.5);
            rig.picture("window-emoji-whole-" + look + ".png");
            for (const Shown& shown :
                 {Shown{"agent-name", false}, Shown{"window-pane-title", false},
                  Shown{"window-notice", false}, Shown{"strip-question-text", true},
                  Shown{"composer-editor", true}}) {
                QQuickItem* item = rig.item(shown.name);
                ASSERT_NE(item, nullptr) << shown.name;
                EXPECT_EQ(shown.textBox ? notOneGlyph(item) : notWholeIn(rig.window(), item), "")
                    << shown.name;
                // A screen reader reads a label's characters, not the pictures that draw them.
                if (!shown.textBox)
                    EXPECT_EQ(windowtest::readOut(item), allOfThem()) << shown.name;
            }
            // The bubble's title wraps between its emoji; the snippet is cut after two lines,
            // with no emoji drawn past its ellipsis.
            QQuickItem* bubble = bubbleTitled(rig, title);
            ASSERT_NE(bubble, nullptr);
            QQuickItem* bubbleTitle = bubble->findChild<QQuickItem*>("bubble-title");
            ASSERT_NE(bubbleTitle, nullptr);
            EXPECT_GE(bubbleTitle->property("lineCount").toInt(), 2);
            EXPECT_EQ(notWholeIn(rig.window(), bubbleTitle, titled), "");
            EXPECT_EQ(windowtest::readOut(bubbleTitle), title);
            // Wrapped, the bubble is as tall as its lines and no wider than the strip allows.
            EXPECT_GE(bubble->height(), bubbleTitle->height() + 14 - 0.5);
            EXPECT_LE(bubble->width(), bubble->property("maximumWidth").toReal() + 0.5);
            QQuickItem* hitSnippet = rig.item("search-hit-snippet");
            EXPECT_EQ(hitSnippet->property("lineCount").toInt(), 2);
            EXPECT_EQ(notWholeIn(rig.window(), hitSnippet, repeated(16), true), "");
            EXPECT_EQ(windowtest::readOut(hitSnippet), snippet);
        }
    // The title's text takes no pointer of its own: over it, the bubble is hovered.
    QQuickItem* bubble = bubbleTitled(rig, title);
    ASSERT_NE(bubble, nullptr);
    QQuickItem* bubbleTitle = bubble->findChild<QQuickItem*>("bubble-title");
    QTest::mouseMove(rig.window(), bubbleTitle->mapToScene(QPointF(20, 5)).toPoint());
    EXPECT_TRUE(rig.settleUntil([&] { return bubble->property("hovered").toBool(); }, 30));
}

TEST(EmojiWholeWindow, ALabelReadsMarkupInTheAgentsTextAsItsCharacters) {
    // With an emoji, and without one: each road a label's text takes.
    const QString markup = "<b>x</b> &amp; y & z";
    for (const QString& text : {markup, markup + " " + characters().front()}) {
        WindowRig rig;
        rig.fleet().holdLaunchJump();
        rig.addMachine(asking(text.toStdString(), "Go on?", {text.toStdString(), "No"}));
        ASSERT_TRUE(rig.open());
        rig.fleet().show(pane);
        rig.models().window().setNotice(text);
        ASSERT_TRUE(rig.settleUntil(
            [&] {
                return rig.visible("agent-name") && rig.visible("window-notice") &&
                       bubbleTitled(rig, text) != nullptr;
            },
            30));
        rig.settle(0.3);
        // The reply bubble offering the agent's option of that text, by its title.
        QQuickItem* bubbleTitle = bubbleTitled(rig, text)->findChild<QQuickItem*>("bubble-title");
        for (const char* name : {"agent-name", "window-notice", "bubble-title"}) {
            QQuickItem* label = name == std::string("bubble-title") ? bubbleTitle : rig.item(name);
            ASSERT_NE(label, nullptr) << name;
            // Read as markup, "<b>", "</b>" and "amp;" would be gone: the label would be
            // narrower by all of them.
            const QFontMetricsF metrics(label->property("font").value<QFont>());
            const qreal literal = metrics.horizontalAdvance(markup);
            const qreal drawn = label->property("implicitWidth").toReal();
            EXPECT_GE(drawn, literal - 2) << name << " with " << text.toStdString();
            EXPECT_EQ(windowtest::readOut(label), text) << name;
        }
    }
}

TEST(EmojiWholeWindow, ALabelWithEmojiKeepsItsLineBreaksAndSpaces) {
    // A notice of two lines, the second with a run of spaces, with an emoji and without one.
    const QString lines = "first line\nsecond    line";
    for (const QString& text : {lines, lines + " " + characters().front()}) {
        WindowRig rig;
        rig.fleet().holdLaunchJump();
        rig.addMachine(asking("notes", "Go on?"));
        ASSERT_TRUE(rig.open());
        rig.models().window().setNotice(text);
        ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("window-notice"); }, 30));
        rig.settle(0.3);
        QQuickItem* notice = rig.item("window-notice");
        ASSERT_NE(notice, nullptr);
        EXPECT_EQ(notice->property("lineCount").toInt(), 2) << text.toStdString();
        // Folded into one, the four spaces would take the width of one.
        const QFontMetricsF metrics(notice->property("font").value<QFont>());
        EXPECT_GE(notice->property("implicitWidth").toReal(),
                  metrics.horizontalAdvance("second    line") - 2)
            << text.toStdString();
    }
}

// The conversation's own lines and the typed answer: the prompt header over a long reply, a tool
// step's line in an opened group, and the question's answer field as the user types into it.
namespace emoji_whole_window_test {

/// A question that takes a typed answer besides its two choices.
MachineSnapshot askingForATypedAnswer() {
    MachineSnapshot snapshot = asking("notes", "Which store?");
    Question question;
    question.id = "q1";
    question.text = "Which store?";
    question.options = {{"SQLite", std::nullopt}, {"Postgres", std::nullopt}};
    question.answerIndependently = true;
    AttentionItem& item = snapshot.queue.front();
    item.card.pending = Pending{PendingQuestion{{question}}};
    item.choices = {"SQLite", "Postgres"};
    return snapshot;
}

/// The user's `prompt`, a command step reading `step`, and a reply of `paragraphs` paragraphs.
Transcript turn(const QString& prompt, const QString& step, int paragraphs) {
    const Date at = std::chrono::system_clock::now() - std::chrono::minutes(2);
    Transcript t;
    t.entries.push_back(TranscriptEntry(EntryRole::user, prompt.toStdString(), std::nullopt, at));
    if (!step.isEmpty()) {
        TranscriptEntry ran(EntryRole::tool, step.toStdString(), std::string("Bash"), at);
        ran.detail = "echo done";
        t.entries.push_back(ran);
    }
    std::string reply;
    for (int i = 0; i < paragraphs; ++i)
        reply += "Paragraph " + std::to_string(i) + " of the reply.\n\n";
    t.entries.push_back(TranscriptEntry(EntryRole::assistant, reply, std::nullopt, at));
    t.lastActivity = at;
    t.turnFinished = true;
    return t;
}

/// Opens the window at `size` on `t` over the question, its theme `theme`.
bool openOn(WindowRig& rig, Transcript t, QSize size = {800, 600},
            const std::string& theme = "one-dark-darker") {
    rig.fleet().holdLaunchJump();
    rig.addMachine(askingForATypedAnswer());
    const std::string path = rig.fleet().config().path;
    std::ofstream(path) << "[appearance]\ntheme = \"" << theme << "\"\n";
    rig.fleet().setConfig(TolvanConfig(path));
    rig.fleet().conversations.setLog(
        ConversationLog(std::move(t), 0, ConversationLog::ToolMode::grouped, 2'000), pane);
    if (!rig.open())
        return false;
    rig.window()->resize(size);
    rig.fleet().show(pane);
    return rig.settleUntil([&] { return rig.visibleText(" of the reply."); }, 30);
}

/// Waits until the prompt header, over the rows at the reply's end, names `prompt`.
bool headerNames(WindowRig& rig, const QString& prompt) {
    return rig.settleUntil(
        [&] {
            QQuickItem* text = rig.item("conversation-prompt-text");
            return rig.visible("conversation-prompt-header") && text != nullptr &&
                   text->isVisible() && windowtest::readOut(text) == prompt;
        },
        30);
}

/// Opens the tool group and waits for its step's line.
bool openTheSteps(WindowRig& rig) {
    rig.click(rig.item("conversation-tool-header"));
    return rig.settleUntil([&] { return rig.visible("tool-step-text"); }, 30);
}

/// Each look the pictures are taken in, the window at its theme and size.
struct Look {
    const char* theme;
    QSize size;
    std::string name() const {
        return std::string(theme == std::string("github-light") ? "light" : "dark") + "-" +
               std::to_string(size.width()) + "x" + std::to_string(size.height());
    }
};

const std::vector<Look>& looks() {
    static const std::vector<Look> each = {{"one-dark-darker", {800, 600}},
                                           {"one-dark-darker", {2560, 1440}},
                                           {"github-light", {800, 600}},
                                           {"github-light", {2560, 1440}}};
    return each;
}

void take(WindowRig& rig, const Look& look) {
    rig.models().settings().save("appearance.theme", look.theme);
    rig.window()->resize(look.size);
}

/// Whether `label` draws `text` as its characters rather than as markup: read as markup, "<b>",
/// "</b>" and "amp;" would be gone and the label narrower by them.
bool literal(QQuickItem* label, const QString& text) {
    const QFontMetricsF metrics(label->property("font").value<QFont>());
    return label->property("implicitWidth").toReal() >= metrics.horizontalAdvance(text) - 2;
}

} // namespace emoji_whole_window_test

TEST(EmojiWholeWindow, EmojiAreDrawnWholeInThePromptHeaderAndTheTypedAnswer) {
    const std::string field = "question-answer-field-q1";
    for (const Look& look : looks()) {
        SCOPED_TRACE(look.name());
        WindowRig rig;
        if (!emojiFontInstalled())
            GTEST_SKIP() << "the colour emoji font is not installed";
        // A reply taller than the window, the prompt out of sight above it. (In the small window
        // a reply of a hundred paragraphs showed no header at its end, with emoji or without.)
        const int paragraphs = look.size.width() > 800 ? 160 : 60;
        ASSERT_TRUE(openOn(rig, turn(allOfThem(), "", paragraphs), look.size, look.theme));
        ASSERT_TRUE(rig.settleUntil(
            [&] {
                return rig.visibleText("Paragraph " + std::to_string(paragraphs - 1)) &&
                       rig.visible(field);
            },
            30));
        // A screen reader reads the prompt's characters, not the pictures that draw them.
        ASSERT_TRUE(headerNames(rig, allOfThem()));
        rig.settle(0.5);
        rig.picture("window-emoji-whole-prompt-" + look.name() + ".png");
        EXPECT_EQ(notWholeIn(rig.window(), rig.item("conversation-prompt-text")), "");

        // The user types them into the answer field, as an input method hands them over.
        QQuickItem* answer = rig.item(field);
        EXPECT_EQ(windowtest::readOut(answer), "Your answer");
        answer->forceActiveFocus();
        QInputMethodEvent typed;
        typed.setCommitString(allOfThem());
        QCoreApplication::sendEvent(answer, &typed);
        rig.settle(0.5);
        rig.picture("window-emoji-whole-answer-" + look.name() + ".png");
        // A text field has no document to give them the emoji font in.
        ASSERT_NE(answer->property("textDocument").value<QQuickTextDocument*>(), nullptr);
        EXPECT_EQ(notOneGlyph(answer), "");

        // Return answers with what was typed, whole, as the text field's Return did.
        ASSERT_TRUE(answer->hasActiveFocus());
        rig.key(Qt::Key_Return);
        std::vector<Command> sent;
        ASSERT_TRUE(rig.settleUntil(
            [&] {
                sent = rig.fleet().outbox().unfinished("studio");
                return !sent.empty();
            },
            30));
        ASSERT_EQ(sent.size(), 1u);
        const auto* answered = sent[0].action.as<CommandActions::Answer>();
        ASSERT_NE(answered, nullptr);
        EXPECT_EQ(answered->request.text, allOfThem().toStdString());
    }
}

TEST(EmojiWholeWindow, EmojiAreDrawnWholeInAToolStepsLine) {
    WindowRig rig;
    if (!emojiFontInstalled())
        GTEST_SKIP() << "the colour emoji font is not installed";
    ASSERT_TRUE(openOn(rig, turn("Say them", allOfThem(), 2)));
    ASSERT_TRUE(openTheSteps(rig));
    for (const Look& look : looks()) {
        SCOPED_TRACE(look.name());
        take(rig, look);
        ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("tool-step-text"); }, 30));
        rig.settle(0.5);
        rig.picture("window-emoji-whole-step-" + look.name() + ".png");
        QQuickItem* step = rig.item("tool-step-text");
        EXPECT_EQ(notWholeIn(rig.window(), step), "");
        EXPECT_EQ(windowtest::readOut(step), allOfThem());
    }
}

// A choice's detail, the agent's words under its title in the reply bubble.
TEST(EmojiWholeWindow, EmojiAreDrawnWholeInAReplyBubblesDetail) {
    WindowRig rig;
    if (!emojiFontInstalled())
        GTEST_SKIP() << "the colour emoji font is not installed";
    MachineSnapshot snapshot = asking("notes", "Which store?");
    Question question;
    question.id = "q1";
    question.text = "Which store?";
    question.options = {{"SQLite", allOfThem().toStdString()}, {"Postgres", std::nullopt}};
    AttentionItem& item = snapshot.queue.front();
    item.card.pending = Pending{PendingQuestion{{question}}};
    item.choices = {"SQLite", "Postgres"};
    rig.fleet().holdLaunchJump();
    rig.addMachine(snapshot);
    ASSERT_TRUE(rig.open());
    rig.fleet().show(pane);
    for (const Look& look : looks()) {
        SCOPED_TRACE(look.name());
        take(rig, look);
        QQuickItem* detail = nullptr;
        ASSERT_TRUE(rig.settleUntil(
            [&] {
                QQuickItem* bubble = bubbleTitled(rig, "SQLite");
                detail = bubble ? bubble->findChild<QQuickItem*>("bubble-detail") : nullptr;
                return detail && detail->isVisible();
            },
            30));
        rig.settle(0.5);
        rig.picture("window-emoji-whole-detail-" + look.name() + ".png");
        EXPECT_EQ(notWholeIn(rig.window(), detail), "");
        EXPECT_EQ(windowtest::readOut(detail), allOfThem());
    }
}

// An event's title (a failed turn's warning) and the question an answer quotes, written by the
// agent: each is drawn by a label that wraps and cuts its lines.
TEST(EmojiWholeWindow, EmojiAreDrawnWholeInAnEventsTitleAndAnAnsweredQuestionsQuote) {
    WindowRig rig;
    if (!emojiFontInstalled())
        GTEST_SKIP() << "the colour emoji font is not installed";
    Transcript t = turn("Say them", "", 2);
    const Date at = *t.lastActivity;
    t.entries.push_back(TranscriptEntry::fromEvent(
        RecordEvent(RecordEvent::Kind::warning, allOfThem().toStdString()), at));
    t.entries.push_back(TranscriptEntry(
        EntryRole::user, "Yes", std::nullopt, at, false, std::nullopt, std::nullopt, std::nullopt,
        RecordEvent(RecordEvent::Kind::answer, allOfThem().toStdString())));
    ASSERT_TRUE(openOn(rig, t));
    for (const Look& look : looks()) {
        SCOPED_TRACE(look.name());
        take(rig, look);
        ASSERT_TRUE(rig.settleUntil(
            [&] {
                return rig.visible("record-event-title-whole") &&
                       rig.visible("record-event-answer-quote-whole");
            },
            30));
        rig.settle(0.5);
        rig.picture("window-emoji-whole-event-" + look.name() + ".png");
        for (const char* name : {"record-event-title-whole", "record-event-answer-quote-whole"}) {
            SCOPED_TRACE(name);
            EXPECT_EQ(notWholeIn(rig.window(), rig.item(name)), "");
        }
        // Read out once, as the label under the box: the characters, not the pictures.
        EXPECT_EQ(windowtest::readOut(rig.item("record-event-title")), allOfThem());
        EXPECT_EQ(windowtest::readOut(rig.item("record-event-answer-quote")), allOfThem());
    }
}

TEST(EmojiWholeWindow, ThePromptHeaderAStepAndTheTypedAnswerReadMarkupAsItsCharacters) {
    // With an emoji, and without one: each road a label's text takes.
    const QString markup = "<b>x</b> &amp; y & z";
    for (const QString& text : {markup, markup + " " + characters().front()}) {
        SCOPED_TRACE(text.toStdString());
        {
            WindowRig rig;
            ASSERT_TRUE(openOn(rig, turn(text, "", 160), {2560, 1440}));
            const std::string field = "question-answer-field-q1";
            ASSERT_TRUE(rig.settleUntil(
                [&] { return rig.visibleText("Paragraph 159") && rig.visible(field); }, 30));
            ASSERT_TRUE(headerNames(rig, text));
            rig.settle(0.3);
            EXPECT_TRUE(literal(rig.item("conversation-prompt-text"), markup));

            QQuickItem* answer = rig.item(field);
            answer->forceActiveFocus();
            QInputMethodEvent typed;
            typed.setCommitString(text);
            QCoreApplication::sendEvent(answer, &typed);
            rig.settle(0.2);
            const auto* document = answer->property("textDocument").value<QQuickTextDocument*>();
            ASSERT_NE(document, nullptr);
            EXPECT_EQ(document->textDocument()->toPlainText(), text);
        }
        // A short turn, its step's group in sight.
        WindowRig rig;
        ASSERT_TRUE(openOn(rig, turn("Say it", text, 2)));
        ASSERT_TRUE(openTheSteps(rig));
        QQuickItem* step = rig.item("tool-step-text");
        EXPECT_TRUE(literal(step, markup));
        EXPECT_EQ(windowtest::readOut(step), text);
    }
}

// The answer field is a text area for its emoji's sake, and keeps a text field's ways: it shows
// its placeholder while empty, keeps to one line (a pasted line break is a space), scrolls
// sideways to the caret, and Tab leaves it instead of typing a tab.
TEST(EmojiWholeWindow, TheTypedAnswerKeepsAFieldsWays) {
    WindowRig rig;
    ASSERT_TRUE(openOn(rig, turn("Which store?", "", 2)));
    const std::string field = "question-answer-field-q1";
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible(field); }, 30));
    EXPECT_NE(rig.itemWithText("Your answer"), nullptr);
    QQuickItem* answer = rig.item(field);
    answer->forceActiveFocus();
    const auto commit = [&](const QString& text) {
        QInputMethodEvent typed;
        typed.setCommitString(text);
        QCoreApplication::sendEvent(answer, &typed);
        rig.settle(0.2);
    };
    commit("use\nSQLite\r\nfor now");
    EXPECT_EQ(answer->property("text").toString().toStdString(), "use SQLite for now");
    EXPECT_EQ(answer->property("lineCount").toInt(), 1);

    // The caret in sight at the end of a line longer than the field, and back at its start.
    QQuickItem* box = answer->parentItem()->parentItem();
    const auto caretShown = [&] {
        const QRectF shown = box->mapRectToScene(QRectF(0, 0, box->width(), box->height()));
        const QRectF caret = answer->mapRectToScene(answer->property("cursorRectangle").toRectF());
        return shown.contains(caret.center());
    };
    QString words;
    for (int i = 0; i < 40; ++i)
        words += " and the rest";
    commit(words);
    ASSERT_GT(answer->width(), box->width());
    EXPECT_TRUE(caretShown());
    rig.key(Qt::Key_Home);
    rig.settle(0.2);
    EXPECT_TRUE(caretShown());

    rig.key(Qt::Key_Tab);
    rig.settle(0.2);
    EXPECT_FALSE(answer->hasActiveFocus());
    EXPECT_FALSE(answer->property("text").toString().contains('\t'));
}

TEST(EmojiWholeWindow, ATextBoxsTextIsCutToItsLinesAfterAWholeCharacter) {
    windowtest::window_rig::ensureApplication();
    QFont font;
    font.setPixelSize(13);
    const QFontMetricsF metrics(font);
    const QString keycaps = QString(characters().front()).repeated(40);
    const QString words = "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu";
    struct Case {
        const char* what;
        QString text;
        qreal width;
        int lines;
        int wrap;
        QString cut; // empty: cut somewhere, checked below
    };
    const qreal wide = metrics.horizontalAdvance(words) + 40;
    const QString ellipsis(QChar(0x2026));
    for (const Case& c : {
             Case{"fits", words, wide, 2, QTextOption::WrapAtWordBoundaryOrAnywhere, words},
             Case{"no limit", words, 60, 0, QTextOption::WrapAtWordBoundaryOrAnywhere, words},
             Case{"a line break kept", "first\nsecond\nthird", wide, 2,
                  QTextOption::WrapAtWordBoundaryOrAnywhere, "first\nsecond" + ellipsis},
             Case{"words over two lines",
                  words,
                  wide / 3,
                  2,
                  QTextOption::WrapAtWordBoundaryOrAnywhere,
                  {}},
             Case{"one line of keycaps", keycaps, 100, 1, QTextOption::NoWrap, {}},
             Case{"keycaps over two lines",
                  keycaps,
                  100,
                  2,
                  QTextOption::WrapAtWordBoundaryOrAnywhere,
                  {}},
         }) {
        SCOPED_TRACE(c.what);
        const QString shown = EmojiText(nullptr).fitted(c.text, font, c.width, c.lines, c.wrap);
        if (!c.cut.isEmpty()) {
            EXPECT_EQ(shown, c.cut);
            continue;
        }
        ASSERT_TRUE(shown.endsWith(ellipsis)) << shown.toStdString();
        const QString kept = shown.chopped(1);
        EXPECT_TRUE(c.text.startsWith(kept)) << shown.toStdString();
        EXPECT_FALSE(kept.isEmpty());
        // Cut after a whole character: a keycap is never left as its digit.
        if (c.text == keycaps)
            EXPECT_EQ(kept.size() % characters().front().size(), 0) << shown.toStdString();
        // A text box of that width shows it in that many lines, each within the width.
        QTextDocument box;
        box.setDocumentMargin(0);
        box.setDefaultFont(font);
        QTextOption option;
        option.setWrapMode(static_cast<QTextOption::WrapMode>(c.wrap));
        box.setDefaultTextOption(option);
        box.setPlainText(shown);
        box.setTextWidth(c.width);
        EmojiRuns::wholeIn(box);
        box.size(); // lays it out
        int lines = 0;
        for (QTextBlock b = box.begin(); b.isValid(); b = b.next()) {
            QTextLayout* layout = b.layout();
            lines += layout->lineCount();
            for (int i = 0; i < layout->lineCount(); ++i)
                EXPECT_LE(layout->lineAt(i).naturalTextWidth(), c.width + 0.5);
        }
        EXPECT_EQ(lines, c.lines) << shown.toStdString();
    }
}

// An emoji the emoji font lacks (a domino tile; an ankh asked for in its emoji presentation)
// draws from an installed font that has it, in the reply bubble, the strip's question and the
// pane's title, instead of a box: drawn in the emoji font alone it had no glyph. Symbola, which
// scripts/setup installs with the emoji font, has both; the emoji font has neither.
TEST(EmojiWholeWindow, AnEmojiTheEmojiFontLacksIsDrawnFromAnInstalledFontThatHasIt) {
    const QString domino = QString::fromUcs4(U"\U0001F030");
    const QString ankh = QString::fromUcs4(U"\u2625\uFE0F");
    const QString both = domino + " and " + ankh;
    windowtest::window_rig::ensureApplication();
    QFont emoji("Noto Color Emoji");
    emoji.setStyleStrategy(QFont::NoFontMerging);
    QFont symbola("Symbola");
    symbola.setStyleStrategy(QFont::NoFontMerging);
    const QRawFont emojiFont = QRawFont::fromFont(emoji);
    const QRawFont other = QRawFont::fromFont(symbola);
    ASSERT_TRUE(emojiFontInstalled() && QFontInfo(symbola).family() == "Symbola")
        << "scripts/setup installs Noto Color Emoji and Symbola";
    ASSERT_FALSE(emojiFont.supportsCharacter(0x1F030) || emojiFont.supportsCharacter(0x2625));
    ASSERT_TRUE(other.supportsCharacter(0x1F030) && other.supportsCharacter(0x2625));

    WindowRig rig;
    rig.fleet().holdLaunchJump();
    MachineSnapshot snapshot =
        asking(("notes " + both).toStdString(), ("Which store, " + both + "?").toStdString());
    snapshot.queue.front().card.title = ("notes " + both).toStdString();
    rig.addMachine(snapshot);
    const Date at = std::chrono::system_clock::now() - std::chrono::minutes(2);
    Transcript t;
    t.entries.push_back(TranscriptEntry(EntryRole::user, "Say them", std::nullopt, at));
    t.entries.push_back(TranscriptEntry(
        EntryRole::assistant, ("The tiles: " + both + ", each of the reply.").toStdString(),
        std::nullopt, at));
    t.lastActivity = at;
    t.turnFinished = true;
    rig.fleet().conversations.setLog(
        ConversationLog(std::move(t), 0, ConversationLog::ToolMode::grouped, 2'000), pane);
    ASSERT_TRUE(rig.open());
    rig.window()->resize(800, 600);
    rig.fleet().show(pane);
    ASSERT_TRUE(rig.settleUntil(
        [&] { return rig.visibleText("each of the reply.") && rig.visible("strip-question-text"); },
        30));
    rig.settle(0.5);

    // Each character's glyphs in a text box: from a font that has the character, none a box.
    const auto notDrawn = [&](QQuickItem* box) {
        std::string out;
        auto* handle =
            box ? qvariant_cast<QQuickTextDocument*>(box->property("textDocument")) : nullptr;
        QTextDocument* document = handle ? handle->textDocument() : nullptr;
        if (!document)
            return std::string("no text box");
        int found = 0;
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            QTextLayout* layout = block.layout();
            if (!layout || layout->lineCount() == 0)
                continue;
            for (const QString& character : {domino, ankh})
                for (qsizetype at = block.text().indexOf(character); at >= 0;
                     at = block.text().indexOf(character, at + character.size())) {
                    ++found;
                    const uint first = character.toUcs4().front();
                    for (const QGlyphRun& run : layout->glyphRuns(static_cast<int>(at), 1))
                        for (const quint32 glyph : run.glyphIndexes())
                            if (glyph == 0 || !run.rawFont().supportsCharacter(first))
                                out += character.toStdString() + " from " +
                                       run.rawFont().familyName().toStdString() + "; ";
                }
        }
        return found == 2 ? out : out + std::to_string(found) + " of the 2 found";
    };
    QQuickItem* bubble = nullptr;
    for (QQuickItem* item : windowtest::shownItems(rig.window()->contentItem(), {}, "each of the"))
        if (item->property("textDocument").isValid())
            bubble = item;
    EXPECT_EQ(notDrawn(bubble), "") << "in the reply bubble";
    EXPECT_EQ(notDrawn(rig.item("strip-question-text")), "") << "in the strip's question";
    // A label draws the emoji font's own pictures of what it has, and leaves the rest to its text.
    QQuickItem* title = rig.item("window-pane-title");
    ASSERT_NE(title, nullptr);
    const QString shown = title->property("text").toString();
    EXPECT_TRUE(shown.contains(domino) && !shown.contains("1f030")) << shown.toStdString();
    rig.pictures("window-emoji-from-any-font");
    rig.window()->resize(2560, 1440);
    rig.settle(0.3);
    rig.pictures("window-emoji-from-any-font-2560");
}

// The first emoji a process meets may be in a long reply, which the conversation's worker lays
// out ahead of the view, on its own thread. A window opened after that one has closed, and its
// worker with it, still draws each emoji whole: in a label, a question's text box and a reply.
// What the emoji font holds is read once a process, so the road is walked in a process of its
// own, where nothing has drawn an emoji before.
TEST(EmojiWholeWindow, AWindowOpenedAfterOneThatReadALongReplyStillDrawsEmojiWhole) {
    if (std::getenv("TOLVAN_EMOJI_FIRST_PROCESS") == nullptr) {
        char self[4096];
        const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
        ASSERT_GT(length, 0);
        self[length] = '\0';
        // This process's shard and results file are its own, not the child's; the child's
        // sanitizer reports come back in its output, not in the folder of reports this run
        // reads at its end (where the list of leak suppressions it used would count as one).
        const std::string command =
            std::string("env -u GTEST_TOTAL_SHARDS -u GTEST_SHARD_INDEX -u GTEST_OUTPUT "
                        "ASAN_OPTIONS=\"$ASAN_OPTIONS:log_path=stderr\" "
                        "UBSAN_OPTIONS=\"$UBSAN_OPTIONS:log_path=stderr\" "
                        "TOLVAN_EMOJI_FIRST_PROCESS=1 '") +
            self +
            "' --gtest_filter=EmojiWholeWindow."
            "AWindowOpenedAfterOneThatReadALongReplyStillDrawsEmojiWhole 2>&1";
        std::string output;
        FILE* child = ::popen(command.c_str(), "r");
        ASSERT_NE(child, nullptr);
        char chunk[4096];
        for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, child)) > 0;)
            output.append(chunk, got);
        const int status = ::pclose(child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
        EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
        EXPECT_EQ(output.find("runtime error"), std::string::npos) << output;
        return;
    }
    windowtest::window_rig::ensureApplication();
    if (!emojiFontInstalled())
        GTEST_SKIP() << "the colour emoji font is not installed";
    const auto shownPieces = [](QQuickWindow* window) {
        std::vector<QTextDocument*> out;
        for (QQuickItem* piece :
             windowtest::shownNamed(window->contentItem(), "conversation-message-piece"))
            if (auto* text = piece->property("textDocument").value<QQuickTextDocument*>())
                if (text->textDocument()->toPlainText().contains(characters()[1]))
                    out.push_back(text->textDocument());
        return out;
    };
    // A reply far longer than one piece, of the four over and over; nothing else the window
    // shows holds an emoji.
    const QString reply = repeated(400).join(' ');
    const auto withTheReply = [&](WindowRig& rig) {
        Transcript t;
        const Date at = std::chrono::system_clock::now() - std::chrono::minutes(5);
        t.entries.push_back(TranscriptEntry(EntryRole::user, "Count them", std::nullopt, at));
        t.entries.push_back(
            TranscriptEntry(EntryRole::assistant, reply.toStdString(), std::nullopt, at));
        t.lastActivity = at;
        t.turnFinished = true;
        rig.fleet().conversations.setLog(
            ConversationLog(t, 0, ConversationLog::ToolMode::grouped, 2'000), pane);
    };
    {
        WindowRig rig;
        rig.fleet().holdLaunchJump();
        rig.addMachine(windowtest::oneAgentMachine("studio", "p1", "notes", "writer"));
        withTheReply(rig);
        ASSERT_TRUE(rig.open());
        rig.window()->resize(800, 600);
        rig.fleet().show(pane);
        ASSERT_TRUE(rig.settleUntil([&] { return !shownPieces(rig.window()).empty(); }, 60));
        rig.settle(0.3);
        for (QTextDocument* piece : shownPieces(rig.window()))
            EXPECT_EQ(windowtest::notOneGlyph(piece, characters()).substr(0, 200), "")
                << "in the first window";
        rig.picture("window-emoji-first-window.png");
    }
    // The next window: the agent's name and its question hold them, and the same reply.
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    rig.addMachine(asking(allOfThem().toStdString(), allOfThem().toStdString()));
    withTheReply(rig);
    ASSERT_TRUE(rig.open());
    rig.window()->resize(800, 600);
    rig.fleet().show(pane);
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            return rig.visible("agent-name") && rig.visible("strip-question-text") &&
                   !shownPieces(rig.window()).empty();
        },
        60));
    rig.settle(0.5);
    rig.picture("window-emoji-next-window.png");
    EXPECT_EQ(notWholeIn(rig.window(), rig.item("agent-name")), "") << "the agent's name";
    EXPECT_EQ(notOneGlyph(rig.item("strip-question-text")), "") << "the strip's question";
    for (QTextDocument* piece : shownPieces(rig.window()))
        EXPECT_EQ(windowtest::notOneGlyph(piece, characters()).substr(0, 200), "")
            << "in the next window";
}

#endif
