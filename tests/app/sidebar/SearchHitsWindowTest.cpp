// The sidebar's search over a conversation, in the main window against the real system
// (panex-sim's scripted agent and tolvand): every message that holds the text is a hit of its
// own, each shown as the text reads (no Markdown), and a click on one takes the conversation to
// that message and marks it there.

#ifdef TOLVAN_WITH_APP

#include "app/WindowRig.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/sidebar/SearchController.hpp"
#include "e2e/Rig.hpp"
#include "panex-sim/Scenarios.hpp"

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>

#include <fstream>
#include <vector>

using namespace tolvan;
using windowtest::WindowRig;

namespace searchhits {

QRectF sceneRect(QQuickItem* item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

/// Seven long answers of Markdown, each with a table, a code block and a list naming its part's
/// "kiwi note", and two answers without one.
std::string scenario() {
    std::string steps = R"({"do": "user", "text": "Write the seven parts"})";
    auto say = [&](const std::string& text) {
        std::string escaped;
        for (char c : text)
            escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
        steps += R"(, {"do": "say", "text": ")" + escaped + R"("})";
    };
    for (int part = 1; part <= 7; ++part) {
        std::string text = "## Part " + std::to_string(part) + "\n\n| Name | Memo |\n|---|---|\n" +
                           "| row " + std::to_string(part) + " | **Kiwi note " +
                           std::to_string(part) + "** and `more` |\n\n";
        for (int line = 1; line <= 24; ++line)
            text += "Line " + std::to_string(line) + " of part " + std::to_string(part) + ".\n\n";
        text += "```text\ncode of part " + std::to_string(part) + "\n```\n";
        say(text);
        if (part == 3 || part == 6)
            say("An aside with nothing to find.");
    }
    return R"({"agent": "claude", "title": "Seven parts", "steps": [)" + steps +
           R"(, {"do": "finish"}]})";
}

} // namespace searchhits

TEST(MainWindowEndToEnd, EachMessageASearchFindsIsAHitAndAClickTakesTheConversationThere) {
    using namespace searchhits;
    WindowRig rig;
    const std::string file = rig.dir() + "/parts.json";
    std::ofstream(file) << scenario();
    e2e::System system({e2e::agentPane("writer", file)}, 4, 1);
    system.daemon().panexTool = PANEX_SIM_BIN;
    system.daemon().start();
    rig.fleet().holdLaunchJump();
    const std::string machine = system.daemon().machine();
    rig.fleet().add(machine, Endpoint::local(system.daemon().socket()));
    ASSERT_TRUE(rig.open());
    const std::string pane = rig.firstAgentPane(machine, 60);
    ASSERT_FALSE(pane.empty());
    rig.fleet().show({machine, pane});
    QQuickItem* root = rig.window()->contentItem();
    // The agent wrote every part: the last one is in the conversation.
    ASSERT_TRUE(rig.settleUntil(
        [&] { return !windowtest::shownItems(root, {}, "code of part 7").empty(); }, 90));
    rig.settle(0.5);
    QQuickItem* list = rig.item("conversation-rows");
    ASSERT_NE(list, nullptr);

    // The user types into the sidebar's search field.
    rig.click(rig.item("sidebar-search"));
    rig.type("kiwi note");
    auto conversationHits = [&] {
        std::vector<SearchHit> hits;
        for (const SearchHit& hit : SearchController::hits(rig.fleet()))
            if (hit.kind == SearchHit::Kind::conversation)
                hits.push_back(hit);
        return hits;
    };
    ASSERT_TRUE(rig.settleUntil([&] { return conversationHits().size() == 7; }, 30))
        << conversationHits().size() << " conversation hits";
    rig.settle(0.3);
    // Each part is a hit of its own, newest first, its snippet the text as it reads.
    const std::vector<SearchHit> hits = conversationHits();
    for (int i = 0; i < 7; ++i) {
        const std::string& snippet = hits[static_cast<std::size_t>(i)].snippet;
        SCOPED_TRACE(snippet);
        EXPECT_NE(snippet.find("Kiwi note " + std::to_string(7 - i)), std::string::npos);
        for (const char* mark : {"|", "**", "`", "##", "---"})
            EXPECT_EQ(snippet.find(mark), std::string::npos) << mark;
    }
    QQuickItem* sidebar = rig.item("sidebar-list");
    ASSERT_NE(sidebar, nullptr);
    EXPECT_FALSE(windowtest::shownItems(sidebar, {}, "row 2 · Kiwi note 2 and more").empty());
    rig.picture("window-search-hits.png");

    // The second part lies far above what the conversation shows.
    ASSERT_TRUE(windowtest::shownItems(list, {}, "Line 24 of part 2.").empty());
    const std::vector<QQuickItem*> second =
        windowtest::shownItems(sidebar, {}, "Kiwi note 2 and more");
    ASSERT_FALSE(second.empty());
    // Read down at the end of the answers, the view names the prompt they answer.
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("conversation-prompt-header"); }, 20));
    rig.settle(0.3);
    rig.click(second.front());

    // The conversation goes to that part and marks it.
    std::vector<QQuickItem*> marks;
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            marks = windowtest::shownItems(list, "search-hit-mark");
            return marks.size() == 1 && sceneRect(list).intersects(sceneRect(marks.front()));
        },
        15))
        << marks.size() << " marks";
    QQuickItem* markedRow = marks.front()->parentItem();
    EXPECT_FALSE(windowtest::shownItems(markedRow, {}, "Line 1 of part 2.").empty());
    EXPECT_TRUE(windowtest::shownItems(markedRow, {}, "part 3").empty());
    rig.settle(0.5);
    // It stays there: the view does not go back to the newest message. (Read from the part's
    // own text, not the mark's item: the mark passes, and the list may make the row anew.)
    EXPECT_FALSE(windowtest::shownItems(list, {}, "Line 1 of part 2.").empty());
    EXPECT_TRUE(windowtest::shownItems(list, {}, "code of part 7").empty());
    rig.picture("window-search-hit-marked.png");
}

namespace searchhits {
/// Answers between tool steps, thinking and prompts, as a working agent writes them: parts 1 to
/// `parts`, each naming its "kiwi note".
std::string workingScenario(int parts) {
    std::string steps = R"({"do": "user", "text": "Write the parts"})";
    for (int part = 1; part <= parts; ++part) {
        steps += R"(, {"do": "work", "seconds": 0.1, "activity": "Thinking"})";
        steps += R"(, {"do": "tool", "name": "Read", "input": {"file_path": "notes/)" +
                 std::to_string(part) + R"(.md"}, "result": "Read 12 lines", "seconds": 0.1})";
        std::string text = "Kiwi note " + std::to_string(part) + " follows.";
        for (int line = 1; line <= 12; ++line)
            text += "\\n\\nLine " + std::to_string(line) + " of part " + std::to_string(part) + ".";
        steps += R"(, {"do": "say", "text": ")" + text + R"("})";
        steps += R"(, {"do": "user", "text": "Next part please"})";
    }
    return R"({"agent": "claude", "title": "Working parts", "steps": [)" + steps +
           R"(, {"do": "finish"}]})";
}
} // namespace searchhits

TEST(MainWindowEndToEnd, AHitInAnotherPanesWorkingConversationTakesTheViewToItsMessage) {
    using namespace searchhits;
    WindowRig rig;
    const std::string file = rig.dir() + "/working.json";
    std::ofstream(file) << workingScenario(12);
    e2e::System system({e2e::agentPane("writer", file),
                        e2e::agentPane("fixer", simtest::scenario("works-and-finishes.json"))},
                       8, 1);
    system.daemon().panexTool = PANEX_SIM_BIN;
    system.daemon().start();
    rig.fleet().holdLaunchJump();
    const std::string machine = system.daemon().machine();
    rig.fleet().add(machine, Endpoint::local(system.daemon().socket()));
    ASSERT_TRUE(rig.open());
    QQuickItem* root = rig.window()->contentItem();
    std::map<std::string, PanexAgent> agents;
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            const auto& snapshot = rig.fleet().machine(machine)->snapshot();
            if (!snapshot)
                return false;
            agents = e2e::agentsByLabel(*snapshot);
            return agents.count("writer") && agents.count("fixer");
        },
        60));
    rig.fleet().show({machine, agents["writer"].paneID});
    ASSERT_TRUE(rig.settleUntil(
        [&] { return !windowtest::shownItems(root, {}, "Line 12 of part 12.").empty(); }, 90));
    rig.fleet().show({machine, agents["fixer"].paneID});
    ASSERT_TRUE(rig.settleUntil(
        [&] { return windowtest::shownItems(root, {}, "Line 12 of part 12.").empty(); }, 30));
    rig.settle(0.5);

    rig.click(rig.item("sidebar-search"));
    rig.type("kiwi note 3");
    QQuickItem* sidebar = rig.item("sidebar-list");
    std::vector<QQuickItem*> hit;
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            hit = windowtest::shownItems(sidebar, {}, "Kiwi note 3 follows.");
            return !hit.empty();
        },
        30));
    rig.settle(0.3);
    // Down takes the keyboard from the field to the hit, Return opens it.
    rig.key(Qt::Key_Down);
    rig.key(Qt::Key_Return);
    QQuickItem* list = rig.item("conversation-rows");
    std::vector<QQuickItem*> marks;
    EXPECT_TRUE(rig.settleUntil(
        [&] {
            list = rig.item("conversation-rows");
            marks = list ? windowtest::shownItems(list, "search-hit-mark") : marks;
            return marks.size() == 1 && sceneRect(list).intersects(sceneRect(marks.front()));
        },
        15))
        << marks.size() << " marks";
    rig.settle(0.5);
    // The message shows from its first line, under the prompt header, while the rows above it
    // are built in.
    list = rig.item("conversation-rows");
    const std::vector<QQuickItem*> first = windowtest::shownItems(list, {}, "Kiwi note 3 follows.");
    ASSERT_EQ(first.size(), 1u);
    EXPECT_TRUE(sceneRect(list).contains(sceneRect(first.front())));
    if (rig.visible("conversation-prompt-header")) {
        QQuickItem* header = rig.item("conversation-prompt-header");
        EXPECT_LE(sceneRect(header).bottom(), sceneRect(first.front()).top() + 1);
    }
    EXPECT_FALSE(windowtest::shownItems(list, {}, "Line 12 of part 3.").empty());
    EXPECT_TRUE(windowtest::shownItems(list, {}, "Line 12 of part 1.").empty());
    rig.picture("window-search-hit-other-pane.png");
}

#endif
