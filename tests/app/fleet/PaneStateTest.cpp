// The per-pane state: built from every machine's snapshot and the queue, the same object for the
// fleet's life, emptied when its pane leaves the snapshots, notifying only real changes (not the
// multiplexer's focus), following the selection and the focus request; and the conversation
// cache's boxes and their observers.

#include "app/ScriptedDaemon.hpp"
#include "app/fleet/Fleet.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace tolvan;
using apptest::TempDir;

namespace panestate {

// Agents made here share one session id, so two of them differ only in pane and kind. The second
// parameter exists for the case where two agents claim the same pane.
PanexAgent paneAgent(const std::string& pane, const std::string& kind = "claude") {
    PanexAgent agent;
    agent.paneID = pane;
    agent.agent = kind;
    agent.sessionID = "s";
    return agent;
}

// The id goes into the fingerprint and nowhere else. Two items on one pane with ids "q1" and "q2"
// are therefore alike but for their fingerprints, which is how a test puts two separate entries on
// a single pane.
AttentionItem waitingOn(const std::string& machine, const std::string& pane,
                        const std::string& id) {
    AttentionItem item;
    item.kind = AttentionKind::question;
    item.fingerprint = {machine, pane, 7, AttentionKind::question, id};
    item.card.machine = machine;
    item.card.paneID = pane;
    item.card.status = panex::AgentStatus(panex::AgentStatus::Case::blocked);
    return item;
}

// Leaving out the last argument gives a snapshot that carries no status lines at all, which is not
// the same value as an empty map. The arguments are taken by value and moved in, so a caller can
// pass braced lists directly.
MachineSnapshot snapshotOf(const std::string& machine, std::vector<PanexAgent> agents,
                           std::vector<AttentionItem> queue = {},
                           std::optional<std::map<std::string, StatusLine>> lines = std::nullopt) {
    MachineSnapshot snapshot;
    snapshot.machine = machine;
    snapshot.takenAt = std::chrono::system_clock::now();
    snapshot.agents = std::move(agents);
    snapshot.queue = std::move(queue);
    snapshot.statusLines = std::move(lines);
    return snapshot;
}

// Members are destroyed in reverse order, so the fleet goes first, while the main queue and the
// directory with its config file still exist. Keep the fleet declared last.
struct PaneRig {
    TempDir dir;
    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>();
    std::unique_ptr<Fleet> fleet;
    PaneRig() {
        std::ofstream(dir.path() + "/config.toml") << "";
        fleet = std::make_unique<Fleet>(TolvanConfig(dir.path() + "/config.toml"), main, "here");
        fleet->presence.linksOutput = [](const std::string&) {};
        // The lambda keeps a pointer to this rig for the directory's path, so a rig has to stay
        // where it was built. Nothing in the rig listens on the socket it names: the tests feed
        // snapshots in by hand. It is set before the machines are added, so it is in place for
        // both.
        fleet->openerFactory = [this](const Endpoint&) {
            return std::make_shared<SocketOpener>(dir.path() + "/nobody.sock");
        };
        fleet->add("A", Endpoint::local("unused"));
        fleet->add("B", Endpoint::local("unused"));
    }
};

TEST(PaneState, FollowsTheSnapshotsAndTheQueueOfEveryMachine) {
    PaneRig rig;
    StatusLine line;
    line.model = "claude-opus-4-1";
    // The twin has the pane id of the first agent but another kind, so the kind read back below
    // tells which of the two won.
    PanexAgent twin = paneAgent("%1", "codex");
    // Two items wait on "%1" and one on "%9", a pane missing from the agents; only "%1" has a
    // status line. Each gap is checked separately below.
    rig.fleet->applySnapshot(snapshotOf("A", {paneAgent("%1"), twin, paneAgent("%2")},
                                        {waitingOn("A", "%1", "q1"), waitingOn("A", "%1", "q2"),
                                         waitingOn("A", "%9", "q3")},
                                        std::map<std::string, StatusLine>{{"%1", line}}),
                             "A");
    rig.fleet->applySnapshot(snapshotOf("B", {paneAgent("%1")}), "B");

    // The reference is held through all the later snapshots, which works only because the fleet
    // hands out the same object for a pane each time.
    PaneState& one = rig.fleet->paneState({"A", "%1"});
    EXPECT_EQ(&one, &rig.fleet->paneState({"A", "%1"}));
    ASSERT_TRUE(one.agent());
    EXPECT_EQ(one.agent()->agent, "codex"); // the later of two agents of one pane
    // The entries "q1" and "q2" count here and "q3" does not, as it belongs to "%9". The single
    // entry is the first of the list.
    ASSERT_EQ(one.entries().size(), 2u);
    EXPECT_EQ(one.entry()->item.fingerprint.description(),
              one.entries()[0].item.fingerprint.description());
    EXPECT_EQ(one.statusLine(), line);
    // A queue entry reaches its pane's state even when the agent list lacks the pane.
    EXPECT_EQ(rig.fleet->paneState({"A", "%9"}).entries().size(), 1u);
    EXPECT_FALSE(rig.fleet->paneState({"A", "%9"}).agent());
    // A snapshot without status lines gives none; another machine's pane of the same id is its own.
    EXPECT_FALSE(rig.fleet->paneState({"A", "%2"}).statusLine());
    EXPECT_TRUE(rig.fleet->paneState({"B", "%1"}).agent());
    EXPECT_TRUE(rig.fleet->paneState({"B", "%1"}).entries().empty());

    std::vector<PaneState::Field> heard;
    // Added after the first snapshots, so what is heard comes from later changes alone.
    one.addObserver([&](PaneState::Field field) { heard.push_back(field); });
    // Only the multiplexer's focus moved: nobody hears of it.
    PanexAgent focused = twin;
    focused.focused = true;
    // Everything but the twin's focus flag and the time of the snapshot is repeated. Dropping the
    // queue or the status line here would be a real change and would be heard.
    rig.fleet->applySnapshot(snapshotOf("A", {paneAgent("%1"), focused, paneAgent("%2")},
                                        {waitingOn("A", "%1", "q1"), waitingOn("A", "%1", "q2"),
                                         waitingOn("A", "%9", "q3")},
                                        std::map<std::string, StatusLine>{{"%1", line}}),
                             "A");
    EXPECT_TRUE(heard.empty());

    // The pane leaves every snapshot: the same state, emptied.
    rig.fleet->applySnapshot(snapshotOf("A", {paneAgent("%2")}), "A");
    EXPECT_EQ(&one, &rig.fleet->paneState({"A", "%1"}));
    EXPECT_FALSE(one.agent());
    EXPECT_FALSE(one.entry());
    EXPECT_TRUE(one.entries().empty());
    EXPECT_FALSE(one.statusLine());
    // The whole list is compared, so a field told twice, or told in another order, fails as surely
    // as one left out.
    EXPECT_EQ(heard, (std::vector<PaneState::Field>{
                         PaneState::Field::agent, PaneState::Field::entry,
                         PaneState::Field::entries, PaneState::Field::statusLine}));
}

TEST(PaneState, SelectionAndKeyboardTokenFollowTheFleet) {
    PaneRig rig;
    rig.fleet->applySnapshot(snapshotOf("A", {paneAgent("%1"), paneAgent("%2")}), "A");
    PaneState& one = rig.fleet->paneState({"A", "%1"});
    PaneState& two = rig.fleet->paneState({"A", "%2"});
    rig.fleet->setSelectedAgent(AgentRef{"A", "%1"});
    EXPECT_TRUE(one.isSelected());
    // The selected pane's token equals the fleet's current focus request; a pane that is not
    // selected has none.
    EXPECT_EQ(one.keyboardToken(), rig.fleet->focusRequest());
    EXPECT_FALSE(two.keyboardToken());

    std::vector<PaneState::Field> heardTwo;
    two.addObserver([&](PaneState::Field field) { heardTwo.push_back(field); });
    // Read before the call, because the test relies only on the number growing, not on its value
    // or step.
    long before = rig.fleet->focusRequest();
    rig.fleet->focusMessageBox();
    EXPECT_GT(rig.fleet->focusRequest(), before);
    EXPECT_EQ(one.keyboardToken(), rig.fleet->focusRequest());
    EXPECT_TRUE(heardTwo.empty()); // the other pane's state is untouched

    // Moving the selection takes the token from the old pane as well as its selected mark.
    rig.fleet->setSelectedAgent(AgentRef{"A", "%2"});
    EXPECT_FALSE(one.isSelected());
    EXPECT_FALSE(one.keyboardToken());
    EXPECT_TRUE(two.isSelected());
    rig.fleet->setSelectedAgent(std::nullopt);
    EXPECT_FALSE(two.isSelected());
}

TEST(PaneState, ConversationBoxesTellTheirObserversOfLogsAndChangedFailures) {
    Conversations cache;
    AgentRef ref{"A", "%1"};
    std::vector<AgentRef> heard;
    cache.addObserver([&](const AgentRef& changed) { heard.push_back(changed); });
    EXPECT_FALSE(cache.transcript(ref)); // reading makes the box
    EXPECT_EQ(&cache.box(ref), &cache.box(ref));
    // The box has been made by now, yet the count below is 1: neither reading a missing transcript
    // nor fetching its box tells the observers.
    cache.setLoadFailed(ref, true);
    cache.setLoadFailed(ref, true); // unchanged: not told
    EXPECT_EQ(heard.size(), 1u);

    Transcript transcript;
    transcript.entries = EntryList({TranscriptEntry(EntryRole::user, "hi")});
    // A transcript that arrives clears the failure set above. The first log starts at epoch 0, and
    // setting it this way leaves the count of changes at zero, unlike setLog below.
    cache.setTranscript(transcript, ref);
    EXPECT_FALSE(cache.box(ref).loadFailed);
    EXPECT_EQ(cache.box(ref).log->epoch, 0);
    EXPECT_EQ(cache.box(ref).log->capacity, 400);
    EXPECT_EQ(cache.changes(), 0);
    cache.setLog(*cache.box(ref).log, ref); // the same log again: always told, counted
    EXPECT_EQ(cache.changes(), 1);
    // The same transcript again still makes a new log, one epoch further: 0 becomes 1.
    cache.setTranscript(transcript, ref);
    EXPECT_EQ(cache.box(ref).log->epoch, 1);
    cache.setTranscript(std::nullopt, ref);
    EXPECT_FALSE(cache.box(ref).log);
    // One call for the changed failure, then one each for the transcript, the log, the transcript
    // again and its removal: 1 + 4 = 5.
    EXPECT_EQ(heard.size(), 5u);
}

} // namespace panestate
