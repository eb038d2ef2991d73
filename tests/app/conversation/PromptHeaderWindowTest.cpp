// The prompt header over a short conversation whose prompt carries an attachment, in the main
// window as a user meets it: the chip is clicked open (a page, a long pasted text), and the rows,
// at rest where the opening left them, are scrolled notch by notch to the top and back to the
// end; wherever they rest, no row's text lies under the header. Pictures in dark and light at each
// window size go under the build folder.

#ifdef TOLVAN_WITH_APP

#include "app/UserRoad.hpp"
#include "app/WindowRig.hpp"
#include "app/conversation/ui/ConversationViewModel.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/machines/MachineState.hpp"
#include "app/shell/ui/WindowModels.hpp"
#include "core/config/TolvanConfig.hpp"

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>

#include <fstream>
#include <tuple>
#include <vector>

using namespace tolvan;
using windowtest::UserRoad;
using windowtest::WindowRig;

namespace promptheaderwindowtest {

QQuickItem* rowsList(WindowRig& rig) {
    return rig.item("conversation-rows");
}

/// Where the rows and the header stand on screen, to tell a view at rest from one that moves.
QString rowsPlace(WindowRig& rig) {
    QString place = rig.visible("conversation-prompt-header") ? "header " : "none ";
    QQuickItem* list = rowsList(rig);
    for (QQuickItem* child : list->property("contentItem").value<QQuickItem*>()->childItems())
        if (child->isVisible() && child->property("conversation").isValid())
            place += QString::number(child->mapToScene(QPointF(0, 0)).y(), 'f', 1) + " ";
    return place;
}

/// Settles the view once the list has stopped and nothing on screen moved for a while.
bool atRest(WindowRig& rig) {
    QQuickItem* list = rowsList(rig);
    if (!rig.settleUntil([&] { return !list->property("moving").toBool(); }, 10))
        return false;
    QString last = rowsPlace(rig);
    for (int still = 0, round = 0; round < 100; ++round) {
        rig.settle(0.05);
        const QString now = rowsPlace(rig);
        still = now == last ? still + 1 : 0;
        last = now;
        if (still >= 4)
            return true;
    }
    return false;
}

/// The first visible text of a row (a message's, a chip's, a pasted text's) whose box reaches
/// under the shown prompt header, drawn there or cut off by its edge; "" when none does.
std::string textUnderHeader(WindowRig& rig) {
    if (!rig.visible("conversation-prompt-header"))
        return "";
    QQuickItem* header = rig.item("conversation-prompt-header");
    const QRectF box = header->mapRectToScene(QRectF(0, 0, header->width(), header->height()));
    QQuickItem* content = rowsList(rig)->property("contentItem").value<QQuickItem*>();
    std::string found;
    windowtest::window_rig::collect(content, [&](QQuickItem* item) {
        if (!found.empty() || !item->isVisible())
            return true;
        const QString text = item->property("text").toString().trimmed();
        if (text.isEmpty() || item->width() < 1 || item->height() < 1)
            return false;
        const QRectF at = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        if (at.intersects(box))
            found = "\"" + text.left(40).toStdString() + "\" from " + std::to_string(at.top()) +
                    " under the header down to " + std::to_string(box.bottom());
        return !found.empty();
    });
    return found;
}

/// The visible chip whose text contains `label`.
QQuickItem* chip(WindowRig& rig, const QString& label) {
    QQuickItem* found = nullptr;
    windowtest::window_rig::collect(rig.window()->contentItem(), [&](QQuickItem* item) {
        if (found || !item->isVisible())
            return true;
        if (item->objectName() == "attachment-chip")
            windowtest::window_rig::collect(item, [&](QQuickItem* inner) {
                if (!found && inner->property("text").toString().contains(label))
                    found = item;
                return found != nullptr;
            });
        return found != nullptr;
    });
    return found;
}

/// One notch of a mouse wheel over the rows, in the margin beside the messages: towards older
/// rows when `notches` is positive.
void wheel(WindowRig& rig, int notches) {
    QQuickItem* list = rowsList(rig);
    rig.wheel(list, notches, QPointF(6, list->height() / 2));
}

struct Scene {
    const char* name;
    MessageAttachment attachment;
    /// What the opened attachment shows under its chip.
    const char* opened;
};

Scene pageScene(const std::string& dir) {
    const std::string page = dir + "/coverage.html";
    std::ofstream(page) << "<h1>Coverage</h1><p>92% of lines</p>";
    MessageAttachment a;
    a.kind = MessageAttachment::Kind::file;
    a.label = "coverage.html";
    a.path = page;
    return {"page", a, "secure-artifact-preview"};
}

Scene pastedScene() {
    MessageAttachment a;
    a.kind = MessageAttachment::Kind::text;
    a.label = "Pasted text";
    std::string log;
    for (int i = 0; i < 90; ++i)
        log += "FAIL parser_test.cpp:" + std::to_string(100 + i) + ": expected 42, got 41\n";
    a.text = log;
    return {"pasted", a, "attachment-text"};
}

/// Adds studio, whose one agent "reports" rests in pane %5, the launch jump held; its pane.
AgentRef addReports(WindowRig& rig) {
    rig.fleet().holdLaunchJump();
    rig.addMachine(windowtest::oneAgentMachine("studio", "%5", "reports", "reports"));
    return {"studio", "%5"};
}

/// The user's `prompt` at `at`, and an answer of `paragraphs` paragraphs ("Paragraph 0 of the
/// answer." and on).
Transcript promptAndAnswer(const std::string& prompt, int paragraphs, Date at) {
    Transcript t;
    t.entries.push_back(TranscriptEntry(EntryRole::user, prompt, std::nullopt, at));
    std::string answer;
    for (int i = 0; i < paragraphs; ++i)
        answer += "Paragraph " + std::to_string(i) + " of the answer.\n\n";
    t.entries.push_back(TranscriptEntry(EntryRole::assistant, answer, std::nullopt, at));
    return t;
}

/// Gives the pane `t` as a turn finished at `at`, opens the window at `size` and shows the pane;
/// false when the window does not open.
bool showFinished(WindowRig& rig, const AgentRef& ref, Transcript t, Date at, QSize size) {
    t.lastActivity = at;
    t.turnFinished = true;
    rig.fleet().conversations.setLog(
        ConversationLog(t, 0, ConversationLog::ToolMode::grouped, 2'000), ref);
    if (!rig.open())
        return false;
    rig.window()->resize(size);
    rig.fleet().show(ref);
    return true;
}

// One case: the short conversation whose first row is the user's message with its attachment
// opened, in a window of `size`, at rest, then scrolled to its top and back down.
void expectNoTextUnderTheHeader(const std::string& scene, const QSize size) {
    WindowRig rig;
    const AgentRef ref = addReports(rig);
    const Scene s = scene == "page" ? pageScene(rig.dir()) : pastedScene();
    const QString label = QString::fromStdString(s.attachment.label);
    Transcript t;
    const Date at = std::chrono::system_clock::now() - std::chrono::minutes(2);
    t.entries.push_back(TranscriptEntry(EntryRole::user, "Here is the coverage report",
                                        std::nullopt, at, false, std::nullopt, std::nullopt,
                                        std::nullopt, std::nullopt, {s.attachment}));
    t.entries.push_back(TranscriptEntry(EntryRole::assistant, "The parser is the least covered.",
                                        std::nullopt, at));
    ASSERT_TRUE(showFinished(rig, ref, std::move(t), at, size));
    // The chip, once the rows are laid out at the window's new size.
    const auto chipInWindow = [&] {
        QQuickItem* c = chip(rig, label);
        return c != nullptr &&
               QRectF(QPointF(0, 0), QSizeF(size))
                   .contains(c->mapRectToScene(QRectF(0, 0, c->width(), c->height())));
    };
    ASSERT_TRUE(rig.settleUntil(chipInWindow, 20));
    // The launch moment over the first window of a run fades within two seconds.
    rig.settle(2.5);
    ASSERT_TRUE(atRest(rig));
    rig.click(chip(rig, label));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible(s.opened); }, 20));
    ASSERT_TRUE(atRest(rig));
    const std::string name = std::string(s.name) + "-" + std::to_string(size.width()) + "x" +
                             std::to_string(size.height());
    EXPECT_EQ(textUnderHeader(rig), "") << "opened";
    rig.picture("prompt-header-attachment-dark-" + name + ".png");
    const std::string path = rig.fleet().config().path;
    std::ofstream(path) << "[appearance]\ntheme = \"github-light\"\n";
    rig.fleet().setConfig(TolvanConfig(path));
    ASSERT_TRUE(atRest(rig));
    EXPECT_EQ(textUnderHeader(rig), "") << "opened, light";
    rig.picture("prompt-header-attachment-light-" + name + ".png");

    // Up to the top and back down, a notch at a time, resting at each.
    for (const int towards : {1, -1}) {
        for (int notch = 0; notch < 40; ++notch) {
            const QString before = rowsPlace(rig);
            wheel(rig, towards);
            ASSERT_TRUE(atRest(rig)) << "notch " << notch;
            EXPECT_EQ(textUnderHeader(rig), "") << (towards > 0 ? "up" : "down") << ", notch "
                                                << notch << ": " << rowsPlace(rig).toStdString();
            if (rowsPlace(rig) == before)
                break;
        }
    }
}

TEST(PromptHeaderWindow, NoTextLiesUnderTheHeaderOverAShortConversationWithAnOpenedAttachment) {
    const struct {
        const char* scene;
        QSize size;
    } cases[] = {
        {"page", {800, 600}},
        {"pasted", {800, 600}},
        {"pasted", {1320, 840}},
        {"pasted", {2560, 1440}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.scene) + " " + std::to_string(c.size.width()) + "x" +
                     std::to_string(c.size.height()));
        expectNoTextUnderTheHeader(c.scene, c.size);
    }
}

// The header names the prompt by its first line with visible characters, whichever line break
// ends the lines before it (a paste from a Windows editor ends them with carriage returns, one
// from a word processor with paragraph separators): before, a prompt broken only by those showed
// run together on one line. The keyboard reaches it with Tab and a screen reader by its name, and
// pressing it brings the prompt back.
TEST(PromptHeaderWindow, TheHeaderNamesThePromptsFirstLineAndTheKeyboardPressesIt) {
    // A paragraph separator and a next line, in UTF-8.
    const std::string ps = "\xE2\x80\xA9", nel = "\xC2\x85";
    const struct {
        const char* what;
        std::string prompt;
        const char* line;
        int paragraphs = 60;
    } cases[] = {
        {"carriage returns", "\r  \rCheck the parser\rthen the lexer", "Check the parser"},
        {"paragraph separators", ps + " " + ps + "Check the lexer" + ps + "then the parser",
         "Check the lexer"},
        {"a vertical tab and a next line", "\v" + nel + "Check the tokens\vthen",
         "Check the tokens"},
        // Over ten screens of it: at its end the view's top is past nine tenths of the reply,
        // the last row, which has no next row to hand the top to.
        {"an answer over ten screens tall", "Check the grammar\nthen the tests",
         "Check the grammar", 160},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WindowRig rig;
        const AgentRef ref = addReports(rig);
        const Date at = std::chrono::system_clock::now() - std::chrono::minutes(2);
        ASSERT_TRUE(showFinished(rig, ref, promptAndAnswer(c.prompt, c.paragraphs, at), at,
                                 QSize(800, 600)));
        const std::string last = "Paragraph " + std::to_string(c.paragraphs - 1) + " ";
        ASSERT_TRUE(rig.settleUntil([&] { return rig.visibleText(last); }, 20));
        ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("conversation-prompt-header"); }, 20));
        ASSERT_TRUE(atRest(rig));

        QQuickItem* header = rig.item("conversation-prompt-header");
        UserRoad user(rig);
        EXPECT_EQ(rig.item("conversation-prompt-text")->property("text").toString().toStdString(),
                  c.line);
        EXPECT_EQ(UserRoad::accessibleName(header),
                  std::string("Scroll up to your message: ") + c.line);
        EXPECT_EQ(rig.item("conversation-prompt-arrow")->property("text").toString(), "\u2191");
        EXPECT_EQ(user.tooltip(header), "Scroll up to your message (Ctrl+Up)");
        rig.picture(std::string("prompt-header-line-") + (c.line + 6) + ".png");

        ASSERT_TRUE(user.tabTo("conversation-prompt-header"));
        rig.picture(std::string("prompt-header-focused-") + (c.line + 6) + ".png");
        // The prompt's bubble back at the rows' top, and the header gone with nothing above.
        const auto promptInSight = [&] {
            QQuickItem* list = rowsList(rig);
            const QRectF rows = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
            bool found = false;
            windowtest::window_rig::collect(list, [&](QQuickItem* item) {
                if (!found && item->isVisible() && item->property("yours").toBool() &&
                    item->objectName().isEmpty() && item->property("rowNumber").isValid())
                    found = rows.contains(item->mapToScene(QPointF(item->width() - 2, 2)));
                return found;
            });
            return found;
        };
        ASSERT_FALSE(promptInSight());
        rig.key(Qt::Key_Space);
        EXPECT_TRUE(rig.settleUntil(
            [&] { return !rig.visible("conversation-prompt-header") && promptInSight(); }, 20))
            << rowsPlace(rig).toStdString();
    }
}

TEST(PromptHeaderWindow, TheHeaderFadesInAndFadesOutStillNamingItsPrompt) {
    WindowRig rig;
    const AgentRef ref = addReports(rig);
    const Date at = std::chrono::system_clock::now() - std::chrono::minutes(2);
    Transcript t = promptAndAnswer("Check the parser", 60, at);
    t.lastActivity = at;
    t.turnFinished = true;
    rig.fleet().conversations.setLog(
        ConversationLog(t, 0, ConversationLog::ToolMode::grouped, 2'000), ref);
    ASSERT_TRUE(rig.open());
    rig.window()->resize(QSize(800, 600));
    // What the band shows at the moment the view comes to name the prompt, and at the moment it
    // stops (the band's own bindings have followed the view by then).
    ConversationViewModel& view = rig.models().conversation();
    QString named = view.promptText();
    std::vector<std::tuple<QString, double, bool, QString>> turns;
    QObject::connect(&view, &ConversationViewModel::stateChanged, &view, [&] {
        QQuickItem* band = rig.item("conversation-prompt-band");
        if (view.promptText() == named || !band)
            return;
        named = view.promptText();
        turns.emplace_back(named, band->opacity(), band->isVisible(),
                           rig.item("conversation-prompt-text")->property("text").toString());
    });
    rig.fleet().show(ref);
    ASSERT_TRUE(rig.settleUntil([&] { return rig.item("conversation-prompt-band"); }, 20));
    QQuickItem* band = rig.item("conversation-prompt-band");
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visibleText("Paragraph 59 "); }, 20));
    ASSERT_TRUE(rig.settleUntil([&] { return band->opacity() > 0.999; }, 20));
    ASSERT_TRUE(atRest(rig));
    ASSERT_FALSE(turns.empty());
    EXPECT_EQ(std::get<0>(turns.back()), "Check the parser");
    EXPECT_LT(std::get<1>(turns.back()), 0.5) << "the header came in at once";
    EXPECT_EQ(rig.item("conversation-prompt-text")->property("text").toString(),
              "Check the parser");

    // Taken to its prompt, the header goes: fading, with the prompt it named still in it.
    turns.clear();
    rig.click(rig.item("conversation-prompt-header"));
    ASSERT_TRUE(rig.settleUntil([&] { return !rig.visible("conversation-prompt-band"); }, 20));
    ASSERT_FALSE(turns.empty());
    const auto& [text, opacity, visible, shown] = turns.front();
    EXPECT_TRUE(text.isEmpty());
    EXPECT_TRUE(visible) << "the header went at once";
    EXPECT_GT(opacity, 0.5) << "the header went at once";
    EXPECT_EQ(shown, "Check the parser") << "the header emptied before it went";
    EXPECT_TRUE(view.promptText().isEmpty());
}

} // namespace promptheaderwindowtest

#endif
