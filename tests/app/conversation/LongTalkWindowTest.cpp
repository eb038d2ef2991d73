// A long talk in the main window, read as a user meets it: more than a hundred rows with several
// replies of over a hundred lines (lists, tables, code), the newest of them long and a short
// exchange after it. Its rows draw no text over another row's after a theme change, a text-size
// change, a window resize and the window made again; at rest, once shown, it builds no row and
// draws no frame, also right after the window is made again near its end; and a reply that a row
// follows while its end is still being revealed is drawn whole.

#ifdef TOLVAN_WITH_APP

#include "agentkit/PerfCounters.hpp"
#include "app/WindowRig.hpp"
#include "app/conversation/ui/ConversationViewModel.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/shell/ui/WindowModels.hpp"
#include "core/config/TolvanConfig.hpp"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

using namespace tolvan;
using windowtest::WindowRig;

namespace longtalk {

const AgentRef ref{"studio", "%4"};

QRectF sceneRect(QQuickItem* item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

/// A reply of `items` list items with a table and a code block after every `every` of them,
/// named `name` so that each reply's lines differ.
std::string longReply(const std::string& name, int items, int every) {
    std::string text = "## " + name + "\n\n";
    for (int i = 1; i <= items; ++i) {
        text += "- " + name + " item " + std::to_string(i) +
                ": the parser keeps its offsets and its blank lines apart \xe2\x80\x94 "
                "\xe8\xa1\x8c " +
                std::to_string(i) + "\n";
        if (i % every == 0) {
            text += "\n| case | result | note |\n|---|---|---|\n";
            for (int r = 0; r < 4; ++r)
                text += "| " + name + " case " + std::to_string(i) + "." + std::to_string(r) +
                        " | skipped | the blank line is kept |\n";
            text += "\n```cpp\n";
            for (int r = 0; r < 5; ++r)
                text += "int " + name + "_" + std::to_string(i) + "_" + std::to_string(r) +
                        "(const char* text) { return parse(text, " + std::to_string(r) + "); }\n";
            text += "```\n\n";
        }
    }
    text += "\nThat is all of " + name + ", read to its end \xf0\x9f\x8e\x89";
    return text;
}

const std::string lastReply = "Glad it helps \xe2\x80\x94 the list is complete \xe2\x9c\x85";

/// The talk: 36 prompts, each answered briefly after a group of tool steps, and every ninth at
/// length; then the newest long reply (160 items with tables and code) and a short exchange.
/// While `writing`, the short reply is the agent's live one, the first words of it.
Transcript longTalk(bool writing = false) {
    Transcript t;
    const Date start = std::chrono::system_clock::now() - std::chrono::hours(2);
    for (int i = 0; i < 36; ++i) {
        const Date at = start + std::chrono::seconds(30 * i);
        t.entries.push_back(TranscriptEntry(EntryRole::user,
                                            "Prompt " + std::to_string(i) + ": tidy the parser",
                                            std::nullopt, at));
        TranscriptEntry read(EntryRole::tool, "Read src/parser.cpp", std::string("Read"), at);
        t.entries.push_back(read);
        const std::string answer =
            i % 9 == 4 ? longReply("Answer" + std::to_string(i), 110, 30)
                       : "Answer " + std::to_string(i) +
                             ": the parser now **skips** blank lines.\n\n- read the file\n- add "
                             "a test\n\n```cpp\nint parse(const char* text) { return 42; }\n```";
        t.entries.push_back(TranscriptEntry(EntryRole::assistant, answer, std::nullopt,
                                            at + std::chrono::seconds(5)));
    }
    const Date late = start + std::chrono::minutes(40);
    t.entries.push_back(
        TranscriptEntry(EntryRole::user, "Now list every case", std::nullopt, late));
    t.entries.push_back(TranscriptEntry(EntryRole::assistant, longReply("Newest", 160, 20),
                                        std::nullopt, late + std::chrono::seconds(20)));
    t.entries.push_back(TranscriptEntry(EntryRole::user, "Thanks, that is all", std::nullopt,
                                        late + std::chrono::minutes(1)));
    t.lastActivity = late + std::chrono::minutes(1);
    if (writing) {
        t.liveReply = lastReply.substr(0, 13);
        return t;
    }
    t.entries.push_back(TranscriptEntry(EntryRole::assistant, lastReply, std::nullopt,
                                        late + std::chrono::minutes(1)));
    t.turnFinished = true;
    return t;
}

QQuickItem* rowsList(WindowRig& rig) {
    return rig.item("conversation-rows");
}

std::int64_t counted(const char* name) {
    const auto counts = PerfCounters::shared().read(false);
    const auto found = counts.find(name);
    return found == counts.end() ? std::int64_t{0} : found->second;
}

/// The list's rows on screen: its delegates that stand inside its visible part, in order.
std::vector<QQuickItem*> rowsOnScreen(QQuickItem* list) {
    std::vector<QQuickItem*> rows;
    QQuickItem* content = list->property("contentItem").value<QQuickItem*>();
    if (!content)
        return rows;
    const QRectF area = sceneRect(list);
    for (QQuickItem* child : content->childItems())
        if (child->isVisible() && child->property("rowNumber").isValid() && child->height() > 0 &&
            sceneRect(child).intersects(area))
            rows.push_back(child);
    std::sort(rows.begin(), rows.end(),
              [](QQuickItem* a, QQuickItem* b) { return a->y() < b->y(); });
    return rows;
}

/// The shown texts under `root` with something in them.
void texts(QQuickItem* root, std::vector<QQuickItem*>& found) {
    if (!root->isVisible() || root->opacity() <= 0)
        return;
    if (root->metaObject()->indexOfProperty("text") >= 0 &&
        !root->property("text").toString().isEmpty() && root->width() > 0 && root->height() > 0)
        found.push_back(root);
    for (QQuickItem* child : root->childItems())
        texts(child, found);
}

/// Where the rows on screen draw text outside their own row or over another text: empty when
/// nowhere. A row's text is taken as drawn where it stands, inside the list's visible part.
std::string textOverText(QQuickItem* list) {
    const QRectF area = sceneRect(list);
    std::vector<std::pair<QQuickItem*, QRectF>> all;
    for (QQuickItem* row : rowsOnScreen(list)) {
        const QRectF bounds = sceneRect(row);
        std::vector<QQuickItem*> found;
        texts(row, found);
        for (QQuickItem* text : found) {
            const QRectF at = sceneRect(text).intersected(area);
            if (at.height() < 1)
                continue;
            if (at.top() < bounds.top() - 1 || at.bottom() > bounds.bottom() + 1)
                return "row " + row->property("rowNumber").toString().toStdString() + " (" +
                       std::to_string(bounds.top()) + "-" + std::to_string(bounds.bottom()) +
                       ") draws text at " + std::to_string(at.top()) + "-" +
                       std::to_string(at.bottom()) + ": " +
                       text->property("text").toString().left(60).toStdString();
            all.push_back({text, at});
        }
    }
    for (std::size_t i = 0; i < all.size(); ++i)
        for (std::size_t j = i + 1; j < all.size(); ++j) {
            const QRectF both = all[i].second.intersected(all[j].second);
            if (both.width() > 2 && both.height() > 2 &&
                !all[i].first->isAncestorOf(all[j].first) &&
                !all[j].first->isAncestorOf(all[i].first))
                return "text over text at " + std::to_string(both.top()) + ": " +
                       all[i].first->property("text").toString().left(40).toStdString() + " / " +
                       all[j].first->property("text").toString().left(40).toStdString();
        }
    return {};
}

/// The conversation's last row drawn whole at the rows' bottom, above the reply area.
bool atTheEnd(WindowRig& rig) {
    QQuickItem* list = rowsList(rig);
    const std::vector<QQuickItem*> rows = list ? rowsOnScreen(list) : std::vector<QQuickItem*>{};
    if (rows.empty())
        return false;
    auto& view = rig.models().conversation();
    const QRectF row = sceneRect(rows.back());
    const QRectF area = sceneRect(list);
    return view.laidOutRows() == view.totalRows() &&
           rows.back()->property("index").toInt() == list->property("count").toInt() - 1 &&
           row.bottom() <= area.bottom() + 0.5 && row.top() >= area.top() - 0.5;
}

/// Where the list stands and its rows on screen, for a failure's message.
std::string where(WindowRig& rig) {
    QQuickItem* list = rowsList(rig);
    if (!list)
        return "no rows";
    auto& view = rig.models().conversation();
    std::string text = "list at " + std::to_string(list->property("contentY").toDouble()) + " of " +
                       std::to_string(list->property("contentHeight").toDouble()) + " from " +
                       std::to_string(list->property("originY").toDouble()) + ", height " +
                       std::to_string(list->height()) + (view.following() ? ", following" : "") +
                       (view.canJumpToLatest() ? ", Latest" : "") + "; rows";
    QQuickItem* content = list->property("contentItem").value<QQuickItem*>();
    for (QQuickItem* child : content ? content->childItems() : QList<QQuickItem*>{})
        if (child->property("rowNumber").isValid())
            text += " " + std::to_string(child->property("index").toInt()) + "@" +
                    std::to_string(int(child->y())) + "+" + std::to_string(int(child->height())) +
                    (child->isVisible() ? "" : "(hidden)");
    return text;
}

/// How far the last row's bubble has revealed itself (below 0: all of it, no fade over its end);
/// nothing when the last row is not on screen.
std::optional<double> lastReveal(WindowRig& rig) {
    QQuickItem* list = rowsList(rig);
    const std::vector<QQuickItem*> rows = list ? rowsOnScreen(list) : std::vector<QQuickItem*>{};
    if (rows.empty() ||
        rows.back()->property("index").toInt() != list->property("count").toInt() - 1)
        return std::nullopt;
    QQuickItem* bubble = windowtest::findItem(rows.back(), [&](QQuickItem* item) {
        return item != rows.back() && item->property("reveal").isValid();
    });
    if (!bubble)
        return std::nullopt;
    return bubble->property("reveal").toDouble();
}

/// Opens the window on the long talk, its pane shown, settled at the talk's end.
bool openAtTheEnd(WindowRig& rig) {
    if (!rig.open())
        return false;
    rig.fleet().show(ref);
    return rig.settleUntil([&] { return atTheEnd(rig); }, 60);
}

void setTalk(WindowRig& rig, bool writing) {
    rig.fleet().conversations.setLog(
        ConversationLog(longTalk(writing), 0, ConversationLog::ToolMode::grouped, 2'000), ref);
}

/// Opens the window on the long talk while its last reply is written, shown from its end, and
/// then records that reply, as the agent's turn ends.
bool openAndWrite(WindowRig& rig) {
    rig.fleet().holdLaunchJump();
    rig.addMachine(windowtest::oneAgentMachine(ref.machine, ref.pane, "notes-service", "notes"));
    setTalk(rig, true);
    if (!openAtTheEnd(rig))
        return false;
    rig.settle(0.5);
    setTalk(rig, false);
    return rig.settleUntil([&] { return atTheEnd(rig); }, 30);
}

/// Once recorded, the last reply is drawn whole: no streaming fade stays over its end.
testing::AssertionResult drawnWhole(WindowRig& rig) {
    if (rig.settleUntil([&] { return lastReveal(rig) && *lastReveal(rig) < 0; }, 10))
        return testing::AssertionSuccess();
    QQuickItem* list = rowsList(rig);
    const std::vector<QQuickItem*> rows = list ? rowsOnScreen(list) : std::vector<QQuickItem*>{};
    rig.picture("window-long-talk-faded.png");
    return testing::AssertionFailure()
           << "the last reply stays under the streaming fade, at " << lastReveal(rig).value_or(-2)
           << " (" << rows.size() << " rows on screen, the last of them "
           << (rows.empty() ? -1 : rows.back()->property("index").toInt()) << " of "
           << (list ? list->property("count").toInt() : 0) << "): " << where(rig);
}

void setConfig(WindowRig& rig, const std::string& text) {
    const std::string path = rig.fleet().config().path;
    std::ofstream(path) << text;
    rig.fleet().setConfig(TolvanConfig(path));
}

/// Rows and frames the window makes over `seconds` of rest.
struct Rest {
    std::int64_t rows = 0;
    int frames = 0;
};

Rest rest(WindowRig& rig, double seconds) {
    int frames = 0;
    const auto connection =
        QObject::connect(rig.window(), &QQuickWindow::frameSwapped, [&] { ++frames; });
    const std::int64_t before = counted("row.built");
    rig.settle(seconds);
    QObject::disconnect(connection);
    return {counted("row.built") - before, frames};
}

/// How far the bubble drawing `text` has revealed itself (below 0: all of it); nothing when no
/// shown row draws it.
std::optional<double> revealOf(WindowRig& rig, const QString& text) {
    QQuickItem* list = rowsList(rig);
    const std::vector<QQuickItem*> found =
        list ? windowtest::shownItems(list, {}, text) : std::vector<QQuickItem*>{};
    QQuickItem* bubble = found.empty() ? nullptr : found.front();
    while (bubble && !bubble->property("reveal").isValid())
        bubble = bubble->parentItem();
    if (!bubble)
        return std::nullopt;
    return bubble->property("reveal").toDouble();
}

} // namespace longtalk

namespace longtalk {

/// Settles until a second passes with no row built and at most a frame drawn (what is left of
/// making the first screen and laying out the long replies' runs ahead); whether one did within
/// `timeout` seconds.
bool quiet(WindowRig& rig, double timeout) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < timeout * 1000) {
        const Rest second = rest(rig, 1);
        if (second.rows == 0 && second.frames <= 1)
            return true;
    }
    return false;
}

} // namespace longtalk

TEST(ALongTalk, AtRestBuildsNoRowAndDrawsNothingAtItsEndAndNearTheLongReplysEnd) {
    using namespace longtalk;
    WindowRig rig;
    ASSERT_TRUE(openAndWrite(rig));
    EXPECT_TRUE(drawnWhole(rig));
    rig.window()->resize(1300, 820);
    ASSERT_TRUE(rig.settleUntil([&] { return atTheEnd(rig); }, 30));
    EXPECT_TRUE(quiet(rig, 30)) << "the view never came to rest at the end";
    const Rest shown = rest(rig, 10);
    EXPECT_EQ(shown.rows, 0) << "rows built at rest";
    EXPECT_LE(shown.frames, 2) << "frames drawn at rest";

    // Near the end of the newest long reply, with the short exchange below.
    rig.wheel(rowsList(rig), 3);
    EXPECT_TRUE(quiet(rig, 30)) << "the view never came to rest near the long reply's end";
    const Rest scrolled = rest(rig, 10);
    EXPECT_EQ(scrolled.rows, 0) << "rows built at rest near the long reply's end";
    EXPECT_LE(scrolled.frames, 2) << "frames drawn at rest near the long reply's end";
}

TEST(ALongTalk, AtRestBuildsNoRowAndDrawsNothingOnceTheWindowIsMadeAgainAtItsEnd) {
    // The window made again, as at the next launch, shows the talk at its end and rests.
    using namespace longtalk;
    WindowRig rig;
    ASSERT_TRUE(openAndWrite(rig));
    rig.close();
    ASSERT_TRUE(openAtTheEnd(rig));
    EXPECT_TRUE(quiet(rig, 30)) << "the view never came to rest after the window was made again";
    const Rest again = rest(rig, 10);
    EXPECT_EQ(again.rows, 0) << "rows built at rest after the window was made again";
    EXPECT_LE(again.frames, 2) << "frames drawn at rest after the window was made again";
}

class ALongTalkAtASize : public testing::TestWithParam<QSize> {};

TEST_P(ALongTalkAtASize,
       DrawsNoTextOverTextAfterATextSizeThemeAndWindowChangeOrTheWindowMadeAgain) {
    using namespace longtalk;
    const QSize size = GetParam();
    const std::string at = std::to_string(size.width()) + "x" + std::to_string(size.height());
    WindowRig rig;
    ASSERT_TRUE(openAndWrite(rig));
    QQuickItem* list = rowsList(rig);
    // After each change the rows settle where they are (a long reply's runs are laid out a frame
    // at a time, and a piece's new height moves the pieces after it the frame after); each place
    // of the long reply read from its end up is then drawn without text over text.
    const auto settledClear = [&](const std::string& where) {
        if (rig.settleUntil([&] { return textOverText(list).empty(); }, 10))
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << where << ": " << textOverText(list);
    };
    auto readUp = [&](const std::string& after) {
        ASSERT_TRUE(rig.settleUntil([&] { return atTheEnd(rig); }, 30)) << after;
        list = rowsList(rig);
        EXPECT_TRUE(settledClear(after + ", at the end"));
        rig.picture("window-long-talk-" + after + ".png");
        for (int notch = 1; notch <= 4; ++notch) {
            rig.wheel(list, 3);
            EXPECT_TRUE(settledClear(after + ", " + std::to_string(3 * notch) + " notches up"));
        }
        rig.key(Qt::Key_Down, Qt::ControlModifier);
    };
    rig.window()->resize(size);
    readUp("resized-" + at);
    for (const char* theme : {"catppuccin-latte", "github-dark"}) {
        setConfig(rig, std::string("[appearance]\ntheme = \"") + theme + "\"\n");
        readUp(std::string(theme) + "-" + at);
    }
    setConfig(rig, "[appearance]\ntheme = \"github-dark\"\ntext_size = 17\n");
    readUp("text-17-" + at);
    setConfig(rig, "[appearance]\ntheme = \"github-light\"\ntext_size = 13\n");
    readUp("text-13-light-" + at);
    setConfig(rig, "[appearance]\ntheme = \"github-dark\"\n");
    rig.close();
    ASSERT_TRUE(openAtTheEnd(rig));
    rig.window()->resize(size);
    readUp("made-again-" + at);
}

INSTANTIATE_TEST_SUITE_P(LeastAndLargest, ALongTalkAtASize,
                         testing::Values(QSize(800, 600), QSize(2560, 1440)),
                         [](const testing::TestParamInfo<QSize>& info) {
                             return std::to_string(info.param.width()) + "x" +
                                    std::to_string(info.param.height());
                         });

TEST(ALongTalk, AReplyThatARowFollowsWhileItsEndIsStillRevealedIsDrawnWhole) {
    // The agent's reply, read from its screen while written, is recorded longer than the screen
    // showed it: its end is revealed a step every 30 ms. A tool step recorded meanwhile makes it
    // no longer the conversation's last row, and the reply stood cut under the fade where the
    // reveal had got to, its last lines never drawn.
    using namespace longtalk;
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    rig.addMachine(windowtest::oneAgentMachine(ref.machine, ref.pane, "notes-service", "notes"));
    std::string reply;
    for (int line = 1; line <= 40; ++line)
        reply += (line > 1 ? "\n\n" : "") + std::string("Line ") + std::to_string(line) +
                 " of the reply.";
    const Date at = std::chrono::system_clock::now() - std::chrono::minutes(1);
    Transcript t;
    t.entries.push_back(TranscriptEntry(EntryRole::user, "Write it out", std::nullopt, at));
    t.lastActivity = at;
    t.liveReply = reply.substr(0, reply.find("Line 9 of"));
    const auto setLog = [&](const Transcript& transcript) {
        rig.fleet().conversations.setLog(
            ConversationLog(transcript, 0, ConversationLog::ToolMode::grouped, 2'000), ref);
    };
    setLog(t);
    ASSERT_TRUE(openAtTheEnd(rig));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visibleText("Line 8 of the reply."); }, 20));
    // Recorded whole: its end is being revealed.
    t.liveReply.reset();
    t.entries.push_back(TranscriptEntry(EntryRole::assistant, reply, std::nullopt, at));
    setLog(t);
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            const auto shown = revealOf(rig, "Line 1 of the reply.");
            return shown && *shown >= 0 && *shown < 0.9;
        },
        5))
        << revealOf(rig, "Line 1 of the reply.").value_or(-2);
    // A tool step comes after it.
    TranscriptEntry read(EntryRole::tool, "Read notes.md", std::string("Read"), at);
    t.entries.push_back(read);
    setLog(t);
    EXPECT_TRUE(rig.settleUntil(
        [&] {
            const auto shown = revealOf(rig, "Line 1 of the reply.");
            return shown && *shown < 0;
        },
        10))
        << "the reply stays under the fade, at "
        << revealOf(rig, "Line 1 of the reply.").value_or(-2);
    // Its last line is drawn, above the tool step at the rows' end.
    ASSERT_TRUE(rig.settleUntil([&] { return atTheEnd(rig); }, 20)) << where(rig);
    rig.settle(0.5);
    EXPECT_LT(revealOf(rig, "Line 1 of the reply.").value_or(-2), 0);
    EXPECT_TRUE(rig.visibleText("Line 40 of the reply."));
    rig.picture("window-reply-followed-while-revealed.png");
}

TEST(ALongTalk, WhoseNewestReplyDrawsDiagramsAboveAShortExchangeStaysAtItsEnd) {
    // The diagrams of a long reply take their heights only once drawn, one after another: the
    // reply grows above the rows after it while the view follows them, and the view stays at
    // the conversation's end, its last row whole, no Latest button.
    using namespace longtalk;
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    rig.addMachine(windowtest::oneAgentMachine(ref.machine, ref.pane, "notes-service", "notes"));
    Transcript t;
    const Date at = std::chrono::system_clock::now() - std::chrono::minutes(10);
    for (int i = 0; i < 12; ++i) {
        t.entries.push_back(
            TranscriptEntry(EntryRole::user, "Prompt " + std::to_string(i), std::nullopt, at));
        t.entries.push_back(TranscriptEntry(EntryRole::assistant,
                                            longReply("Earlier" + std::to_string(i), 30, 15),
                                            std::nullopt, at));
    }
    t.entries.push_back(TranscriptEntry(EntryRole::user, "Draw the flow", std::nullopt, at));
    std::string drawn = "## The flow\n\n";
    for (int d = 0; d < 6; ++d) {
        for (int i = 1; i <= 12; ++i)
            drawn += "- step " + std::to_string(d) + "." + std::to_string(i) +
                     ": the parser reads the next line\n";
        drawn += "\n```mermaid\nflowchart TD\n";
        for (int n = 0; n < 5 + d; ++n)
            drawn += "  N" + std::to_string(d) + "_" + std::to_string(n) + "[Stage " +
                     std::to_string(n) + "] --> N" + std::to_string(d) + "_" +
                     std::to_string(n + 1) + "\n";
        drawn += "```\n\n";
    }
    drawn += "That is the whole flow.";
    t.entries.push_back(TranscriptEntry(EntryRole::assistant, drawn, std::nullopt, at));
    t.entries.push_back(TranscriptEntry(EntryRole::user, "Thanks", std::nullopt, at));
    t.entries.push_back(TranscriptEntry(EntryRole::assistant, lastReply, std::nullopt, at));
    t.lastActivity = at;
    t.turnFinished = true;
    rig.fleet().conversations.setLog(
        ConversationLog(t, 0, ConversationLog::ToolMode::grouped, 2'000), ref);
    for (const QSize size : {QSize(1300, 820), QSize(800, 600), QSize(2560, 1440)}) {
        if (!rig.window())
            ASSERT_TRUE(rig.open());
        rig.window()->resize(size);
        rig.fleet().show(ref);
        const std::string named =
            std::to_string(size.width()) + "x" + std::to_string(size.height());
        ASSERT_TRUE(rig.settleUntil([&] { return atTheEnd(rig); }, 60))
            << named << ": " << where(rig);
        rig.settle(3);
        EXPECT_TRUE(atTheEnd(rig)) << named << ": " << where(rig);
        EXPECT_FALSE(rig.visible("conversation-latest")) << named;
        EXPECT_EQ(textOverText(rowsList(rig)), "") << named;
        EXPECT_TRUE(rig.visibleText("That is the whole flow.")) << named;
        rig.picture("window-long-talk-diagrams-" + named + ".png");
        rig.close();
    }
}

#endif
