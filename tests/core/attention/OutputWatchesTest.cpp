/*
 * Follows a watch from being added, through firing, to the finished item it becomes and its
 * removal. Each call takes its time as an argument, so the tests need neither a clock nor a sleep.
 * items() both reports and prunes: it drops watches whose pane is missing from the agents passed
 * in and fired ones that are over, so the order of calls matters.
 */
#include <gtest/gtest.h>

#include "core/attention/OutputWatches.hpp"

namespace tolvan {
namespace {

using namespace std::chrono_literals;

const Date t0 = Date(std::chrono::seconds(1700000000));

// Name and terminal title stay unset, so a test that needs a certain label sets them itself. The
// focused flag shortens how long a fired watch is shown.
PanexAgent pane(const std::string& id, bool focused = false) {
    PanexAgent agent;
    agent.paneID = id;
    agent.workspaceID = "w1";
    agent.agent = "codex";
    agent.status = panex::AgentStatus::Case::idle;
    agent.cwd = "/src/project";
    agent.focused = focused;
    return agent;
}

TEST(OutputWatches, AddFireAndList) {
    OutputWatches watches;
    // Added first but dated five seconds later, so the check on all[0] proves the list is sorted
    // by time, not by insertion.
    OutputWatch late = watches.add("p1", "done", t0 + 5s);
    OutputWatch early = watches.add("p1", "built", t0);
    // 36 characters without capitals, the length of a UUID in text form.
    EXPECT_EQ(late.id.size(), 36u);
    for (char c : late.id)
        EXPECT_FALSE(c >= 'A' && c <= 'Z');
    EXPECT_TRUE(watches.isWaiting(late.id));
    EXPECT_FALSE(watches.isWaiting("nope"));
    std::vector<OutputWatch> all = watches.all();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].id, early.id);

    watches.fire(late.id, "line one", t0 + 10s);
    // A watch fires once: the second call changes neither time nor line, and an unknown id is
    // ignored.
    watches.fire(late.id, "line two", t0 + 20s);
    watches.fire("nope", "x", t0);
    EXPECT_FALSE(watches.isWaiting(late.id));
    all = watches.all();
    EXPECT_EQ(all[1].firedAt, t0 + 10s);
    EXPECT_EQ(all[1].line, "line one");
    watches.remove(early.id);
    watches.remove("nope");
    EXPECT_EQ(watches.all().size(), 1u);
}

TEST(OutputWatches, FiredWatchesBecomeFinishedItemsUntilOver) {
    OutputWatches watches;
    OutputWatch a = watches.add("p1", "done", t0);
    OutputWatch b = watches.add("p1", "ok", t0);
    // Its pane p9 is not among the agents given to items() below, so that call drops this watch
    // although it never fired.
    OutputWatch gone = watches.add("p9", "x", t0);
    OutputWatch waiting = watches.add("p1", "later", t0);
    watches.fire(a.id, "all done", t0);
    watches.fire(b.id, std::nullopt, t0);
    PanexAgent agent = pane("p1");
    agent.name = "builder";
    const std::map<std::string, std::string> spaces = {{"w1", "Main"}};

    // At exactly 3600 seconds a fired watch is still reported; at 3601 it is removed. The unfired
    // watch, just as old, remains.
    std::vector<AttentionItem> items = watches.items("m1", {agent}, spaces, t0 + 3600s);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(watches.all().size(), 3u); // the watch of the vanished pane is dropped
    EXPECT_FALSE(watches.isWaiting(gone.id));
    EXPECT_TRUE(watches.isWaiting(waiting.id));
    // Both watches carry the same time, so the test finds the item by its hash instead of assuming
    // an order.
    const AttentionItem& item =
        items[0].fingerprint.contentHash == "watch-" + a.id ? items[0] : items[1];
    // The watch id in the hash keeps items apart when several watches on one pane have fired.
    EXPECT_EQ(item.fingerprint,
              (Fingerprint{"m1", "p1", 0, AttentionKind::finished, "watch-" + a.id}));
    EXPECT_EQ(item.kind, AttentionKind::finished);
    EXPECT_EQ(item.card.title, "builder printed “done”");
    EXPECT_EQ(item.card.space, "Main");
    EXPECT_EQ(item.card.agentKind, AgentKind::codex);
    EXPECT_EQ(item.card.lastMessage, "all done");
    EXPECT_EQ(item.card.screenTail, "all done");
    EXPECT_EQ(item.waitingSince, t0);
    EXPECT_TRUE(item.choices.empty());
    EXPECT_NE(items[0].fingerprint, items[1].fingerprint);

    EXPECT_TRUE(watches.items("m1", {agent}, spaces, t0 + 3601s).empty());
    EXPECT_EQ(watches.all().size(), 1u);

    // On a focused pane a fired watch goes at the first snapshot more than 5 s later.
    OutputWatch c = watches.add("p2", "ok", t0);
    watches.fire(c.id, std::nullopt, t0);
    // The limit is exclusive, so five seconds still gives an item. The waiting watch on p1 goes in
    // this call, as only p2 is passed.
    EXPECT_EQ(watches.items("m1", {pane("p2", true)}, {}, t0 + 5s).size(), 1u);
    EXPECT_EQ(watches.items("m1", {pane("p2", true)}, {}, t0 + 6s).size(), 0u);
}

TEST(OutputWatches, Labels) {
    PanexAgent agent = pane("p1");
    // A name that is set but empty still wins and gives an empty label. Only an unset name lets
    // the terminal title be used.
    agent.name = "";
    EXPECT_EQ(OutputWatches::label(agent), "");
    agent.name.reset();
    agent.terminalTitle = "codex: fixing";
    EXPECT_EQ(OutputWatches::label(agent), "codex: fixing");
    // Unlike the name, an empty title is skipped, and the last part of the folder is used.
    agent.terminalTitle = "";
    EXPECT_EQ(OutputWatches::label(agent), "project");
    agent.shell = true;
    // The foreground folder takes precedence over cwd, and its trailing slash does not produce an
    // empty label.
    agent.foregroundCwd = "/src/other/";
    EXPECT_EQ(OutputWatches::label(agent), "other");
}

} // namespace
} // namespace tolvan
