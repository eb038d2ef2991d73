// The pushed snapshot line made from what changed: byte for byte the line encoded whole, through
// a run of snapshots in which agents and queue items come, go, change and move, and encoding
// afresh only the agents and items that changed.

#include "core/daemon/SnapshotEncoder.hpp"
#include "core/daemon/TolvanDaemon.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tolvan;

namespace {

PanexAgent agentIn(const std::string& pane, panex::AgentStatus::Case status) {
    PanexAgent agent;
    agent.paneID = pane;
    agent.workspaceID = "w1";
    agent.tabID = "t1";
    agent.agent = "claude";
    agent.status = panex::AgentStatus(status);
    agent.name = "agent " + pane;
    return agent;
}

AttentionItem itemFor(const std::string& pane, const std::string& title) {
    AttentionItem item;
    item.kind = AttentionKind::question;
    item.fingerprint = {"box", pane, 1, AttentionKind::question, "q-" + pane};
    item.card.machine = "box";
    item.card.paneID = pane;
    item.card.title = title;
    item.choices = {"Yes", "No"};
    return item;
}

} // namespace

TEST(SnapshotEncoder, EachLineIsTheWholeEncodingAndOnlyWhatChangedIsEncodedAgain) {
    using Status = panex::AgentStatus::Case;
    const PanexAgent a = agentIn("%1", Status::working), b = agentIn("%2", Status::idle),
                     c = agentIn("%3", Status::blocked);
    struct Step {
        const char* what;
        std::vector<PanexAgent> agents;
        std::vector<AttentionItem> queue;
        std::size_t encoded; // agents and items encoded afresh
    };
    const std::vector<Step> steps = {
        {"the first line encodes everything", {a, b}, {itemFor("%1", "Q")}, 3},
        {"the same content again encodes nothing", {a, b}, {itemFor("%1", "Q")}, 0},
        {"an agent added", {a, b, c}, {itemFor("%1", "Q")}, 1},
        {"an agent's status changed",
         {a, agentIn("%2", Status::working), c},
         {itemFor("%1", "Q")},
         1},
        {"the agents reordered", {c, a, agentIn("%2", Status::working)}, {itemFor("%1", "Q")}, 0},
        {"an agent removed and an item changed", {c, a}, {itemFor("%1", "Q2")}, 1},
        {"an item added before the other", {c, a}, {itemFor("%3", "R"), itemFor("%1", "Q2")}, 1},
        {"two agents of one pane are each encoded", {a, a}, {}, 1},
        {"a removed agent comes back and is encoded again", {a, b}, {}, 1},
        {"nothing at all", {}, {}, 0},
    };
    SnapshotEncoder encoder;
    for (const Step& step : steps) {
        MachineSnapshot snapshot;
        snapshot.machine = "box";
        snapshot.takenAt = std::chrono::system_clock::now();
        PanexWorkspace space;
        space.workspaceID = "w1";
        space.label = "agents \"and\" queue";
        snapshot.workspaces = {space};
        snapshot.agents = step.agents;
        snapshot.queue = step.queue;
        snapshot.statusLines = std::map<std::string, StatusLine>{};
        EXPECT_EQ(encoder.eventLine(snapshot), TolvanDaemon::snapshotEvent(snapshot)) << step.what;
        EXPECT_EQ(encoder.encodedLast(), step.encoded) << step.what;
    }
}
