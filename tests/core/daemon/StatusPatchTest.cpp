// Agent status events patched into the published snapshot, and the multiplexer subscriptions
// that bring them.

#include "core/daemon/TolvanDaemon.hpp"
#include "core/daemon/relays/PanexSnapshotWatch.hpp"

#include <gtest/gtest.h>

using namespace tolvan;

namespace {

// The status goes through `fromText`, so each test spells it as text; the agent's kind is "claude"
// throughout.
PanexAgent agent(const std::string& pane, const std::string& status, const std::string& title) {
    PanexAgent a;
    a.paneID = pane;
    a.agent = "claude";
    a.status = panex::AgentStatus::fromText(status);
    a.terminalTitle = title;
    return a;
}

// Only a status is filled in: title, display name and state labels stay unset unless a test adds
// them.
panex::PaneAgentStatusChangedEventPayload change(const std::string& pane,
                                                 const std::string& status) {
    panex::PaneAgentStatusChangedEventPayload p;
    p.paneId = pane;
    p.agentStatus = panex::AgentStatus::fromText(status);
    p.workspaceId = "w1";
    return p;
}

} // namespace

TEST(StatusPatch, PatchesTheFirstAgentOfThePaneOnlyWhenSomethingChanges) {
    MachineSnapshot snapshot;
    // Two agents share pane w1:p2, at indexes 1 and 2, so a patch for that pane has to choose
    // between them.
    snapshot.agents = {agent("w1:p1", "working", "build"), agent("w1:p2", "idle", "tests"),
                       agent("w1:p2", "idle", "second")};

    // An unknown pane and a status equal to the current one both give an empty result, so a caller
    // can tell that there is nothing new to publish.
    EXPECT_FALSE(TolvanDaemon::patchedStatus(snapshot, change("w1:p9", "done"))) << "no agent";
    EXPECT_FALSE(TolvanDaemon::patchedStatus(snapshot, change("w1:p1", "working")))
        << "nothing changes";

    auto done = TolvanDaemon::patchedStatus(snapshot, change("w1:p2", "blocked"));
    ASSERT_TRUE(done);
    EXPECT_EQ(done->agents[1].status, panex::AgentStatus::Case::blocked);
    EXPECT_EQ(done->agents[2].status, panex::AgentStatus::Case::idle) << "only the first";
    EXPECT_EQ(done->agents[1].terminalTitle, "tests") << "the title stays without one";

    // A title alone changes the reconciled status: a spinner glyph means working.
    auto titled = change("w1:p2", "idle");
    // The event's own status, idle, is what the agent already has; the leading glyph of the title
    // still turns the result to working.
    titled.title = "\u2810 thinking";
    titled.displayAgent = "Claude";
    titled.stateLabels = std::map<std::string, std::string>{{"mode", "plan"}};
    auto spun = TolvanDaemon::patchedStatus(snapshot, titled);
    ASSERT_TRUE(spun);
    EXPECT_EQ(spun->agents[1].terminalTitle, "\u2810 thinking");
    EXPECT_EQ(spun->agents[1].status, panex::AgentStatus::Case::working);
    EXPECT_EQ(spun->agents[1].displayAgent, "Claude");
    EXPECT_EQ(spun->agents[1].stateLabels->at("mode"), "plan");
    // Agents of other panes come through the patch equal to what they were.
    EXPECT_EQ(spun->agents[0], snapshot.agents[0]);
}

TEST(StatusPatch, SubscriptionsNameEveryAgentPaneButPlainShells) {
    MachineSnapshot snapshot;
    snapshot.agents = {agent("w1:p3", "idle", ""), agent("w1:p1", "idle", ""),
                       agent("w1:p2", "idle", "")};
    // The shell flag alone keeps w1:p2 out, although it carries an agent name and a status like
    // the others.
    snapshot.agents[2].shell = true;
    auto panes = TolvanDaemon::agentPanes(snapshot);
    // The set sorts the panes, so w1:p1 precedes w1:p3 though the snapshot lists them the other
    // way round; the subscription indexes below rest on this.
    EXPECT_EQ(panes, (std::set<std::string>{"w1:p1", "w1:p3"}));
    EXPECT_TRUE(TolvanDaemon::agentPanes(std::nullopt).empty());

    auto none = TolvanDaemon::eventSubscriptions({});
    // Without panes only the fixed subscriptions remain. Adding or removing an event type changes
    // this count and shifts the per-pane indexes below.
    ASSERT_EQ(none.size(), 23u);
    EXPECT_EQ(*none.front().stringMember("type"), "pane.agent_detected");
    EXPECT_EQ(*none.back().stringMember("type"), "worktree.removed");

    auto subscriptions = TolvanDaemon::eventSubscriptions(panes);
    // 23 fixed subscriptions plus one for each of the two panes; the pane entries come last, at 23
    // and 24.
    ASSERT_EQ(subscriptions.size(), 25u);
    EXPECT_EQ(subscriptions[23].serialized(),
              R"({"pane_id":"w1:p1","type":"pane.agent_status_changed"})");
    EXPECT_EQ(*subscriptions[24].stringMember("pane_id"), "w1:p3");
}

TEST(SnapshotWatch, KeybindingsProfileReadsOnlyItsMember) {
    EXPECT_EQ(keybindingsProfile(R"({"server_keybindings_toml":"a = 1","other":3})"), "a = 1");
    // A null member reads the same as an absent one, whereas a member of another type, a document
    // that is no object, or text that is no JSON throws.
    EXPECT_EQ(keybindingsProfile(R"({"server_keybindings_toml":null})"), std::nullopt);
    EXPECT_EQ(keybindingsProfile(R"({})"), std::nullopt);
    for (const char* bad : {R"({"server_keybindings_toml":4})", "[]", "not json"})
        EXPECT_ANY_THROW(keybindingsProfile(bad)) << bad;
}
