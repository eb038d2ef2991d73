// The fleet's rules without a display: machine lists, the merged attention queue and up-next
// navigation, the needs-you summary, answering through the command road (with a scripted daemon
// on a private socket), the link's retry loop, question drafts and the state document.

#include "app/fleet/Fleet.hpp"
#include "app/ScriptedDaemon.hpp"
#include "app/canvas/ObjectMenus.hpp"
#include "app/composer/MessagesController.hpp"
#include "app/fleet/commands/AnswerKey.hpp"
#include "app/relay/RelayController.hpp"
#include "app/shell/ControlStateExport.hpp"
#include "app/shell/StatusMenuModel.hpp"
#include "app/shell/ui/AppDelegate.hpp"
#include "core/attention/AttentionEngine.hpp"
#include "core/notifications/FleetGlance.hpp"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <sys/stat.h>
#include <thread>

using namespace tolvan;
using apptest::ScriptedDaemon;
using apptest::TempDir;

// The window rig's application, where the rig is built in (the ThreadSanitizer lane leaves it
// out, and the tray's menu test with it).
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wignored-attributes"
#endif
namespace windowtest::window_rig {
__attribute__((weak)) void ensureApplication();
}
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

namespace {

Date at(int hour, int minute = 0) {
    return Date(std::chrono::hours(hour) + std::chrono::minutes(minute)) +
           std::chrono::hours(24 * 20000);
}

PanexAgent agentIn(const std::string& pane, const std::string& space = "w1",
                   std::optional<std::string> session = std::nullopt) {
    PanexAgent agent;
    agent.paneID = pane;
    agent.workspaceID = space;
    agent.tabID = space + "-t1";
    agent.agent = "claude";
    agent.status = panex::AgentStatus(panex::AgentStatus::Case::working);
    agent.name = "agent " + pane;
    agent.sessionID = std::move(session);
    return agent;
}

AttentionItem itemFor(const std::string& machine, const std::string& pane, AttentionKind kind,
                      std::optional<Date> since, std::vector<std::string> choices = {"Yes", "No"}) {
    AttentionItem item;
    item.kind = kind;
    item.fingerprint = {machine, pane, 7, kind, "abc"};
    item.card.machine = machine;
    item.card.paneID = pane;
    item.card.title = "task " + pane;
    item.card.status = panex::AgentStatus(panex::AgentStatus::Case::idle);
    item.waitingSince = since;
    item.choices = std::move(choices);
    return item;
}

MachineSnapshot snapshotOf(const std::string& machine, std::vector<AttentionItem> queue,
                           std::vector<PanexAgent> agents = {}) {
    MachineSnapshot snapshot;
    snapshot.machine = machine;
    snapshot.takenAt = std::chrono::system_clock::now();
    PanexWorkspace workspace;
    workspace.workspaceID = "w1";
    workspace.label = "main";
    workspace.number = 1;
    snapshot.workspaces.push_back(workspace);
    if (agents.empty())
        for (const AttentionItem& item : queue)
            agents.push_back(agentIn(item.card.paneID));
    snapshot.agents = std::move(agents);
    snapshot.queue = std::move(queue);
    return snapshot;
}

/// A fleet on a private configuration whose machines never reach a daemon (their opener fails),
/// fed snapshots by hand.
struct OfflineFleet {
    TempDir dir;
    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>();
    std::unique_ptr<Fleet> fleet;

    explicit OfflineFleet(const std::string& configText = "") {
        std::ofstream(dir.path() + "/config.toml") << configText;
        fleet = std::make_unique<Fleet>(TolvanConfig(dir.path() + "/config.toml"), main, "here");
        fleet->openerFactory = [this](const Endpoint&) {
            return std::make_shared<SocketOpener>(dir.path() + "/nobody.sock");
        };
    }
    void addConnected(const std::string& name, const MachineSnapshot& snapshot) {
        fleet->add(name, Endpoint::local("unused"));
        fleet->applySnapshot(snapshot, name);
    }
};

} // namespace

TEST(MachineLink, ParsesTabSeparatedLinesAndSkipsShortOnes) {
    auto links = MachineLink::parse("m1\tmini\tssh://me@mini\twork\tenabled\n"
                                    "\n"
                                    "m2\tbox\tbox\t\tdisabled\n"
                                    "m3\tbig\tbig\tw\tenabled\textra\n"
                                    "m4\t\tnolabel\tw\tenabled\n");
    // m2 and m4 have four pieces each (two tabs in a row count as one) and are skipped; a sixth
    // piece after "enabled" is ignored.
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0], (MachineLink{"m1", "mini", "ssh://me@mini", "work", true}));
    EXPECT_EQ(links[1], (MachineLink{"m3", "big", "big", "w", true}));
    EXPECT_FALSE(MachineLink::parse("m5\tx\ty\tz\tdisabled")[0].enabled);
    EXPECT_EQ(MachineLink::decode(links[0].encode()), links[0]);
}

TEST(Endpoint, DerivedTexts) {
    EXPECT_EQ(Endpoint::local("/s").via(), "this computer");
    EXPECT_EQ((Endpoint{Endpoints::Hub{"hub", std::nullopt}}.via()), "hub");
    EXPECT_EQ((Endpoint{Endpoints::Hub{"hub", "far"}}.socketPath()), "hub → far");
    Endpoint bridge{Endpoints::Bridge{"host", 2222, "me", "tolvand bridge", std::nullopt}};
    EXPECT_EQ(bridge.via(), "me@host");
    EXPECT_EQ(bridge.socketPath(), "me@host");
}

TEST(FleetQueue, UpNextWrapsBothWaysAndStartsFromTheEnds) {
    std::vector<AgentRef> list{{"a", "1"}, {"a", "2"}, {"b", "3"}};
    struct Case {
        std::optional<AgentRef> current;
        int step;
        std::optional<AgentRef> expected;
    };
    for (const Case& c : std::vector<Case>{{AgentRef{"b", "3"}, 1, AgentRef{"a", "1"}},
                                           {AgentRef{"a", "1"}, -1, AgentRef{"b", "3"}},
                                           {AgentRef{"x", "9"}, -1, AgentRef{"b", "3"}},
                                           {std::nullopt, 1, AgentRef{"a", "1"}},
                                           {AgentRef{"a", "1"}, 1, AgentRef{"a", "2"}}})
        EXPECT_EQ(Fleet::upNext(list, c.current, c.step), c.expected);
    EXPECT_EQ(Fleet::upNext({}, std::nullopt, 1), std::nullopt);
}

TEST(FleetQueue, RankBeatsAgeAndTheOrderSettingPicksAmongEquals) {
    for (std::string order : {"oldest", "recent"}) {
        OfflineFleet f("[attention]\norder = \"" + order + "\"\n");
        f.addConnected("A", snapshotOf("A", {itemFor("A", "a1", AttentionKind::question, at(10)),
                                             itemFor("A", "a2", AttentionKind::finished, at(8))}));
        f.addConnected("B", snapshotOf("B", {itemFor("B", "b1", AttentionKind::asking, at(9)),
                                             itemFor("B", "b2", AttentionKind::question, at(11))}));
        std::vector<std::string> panes;
        for (const AttentionEntry& e : f.fleet->queue())
            panes.push_back(e.item.card.paneID);
        // Only heads are compared: b2 never passes b1, whatever its age.
        EXPECT_EQ(panes, (std::vector<std::string>{"a1", "b1", "b2", "a2"})) << order;
    }
    // Two questions of equal rank: the order decides; the newest first by default.
    OfflineFleet f;
    f.addConnected("A", snapshotOf("A", {itemFor("A", "a1", AttentionKind::question, at(9))}));
    f.addConnected("B", snapshotOf("B", {itemFor("B", "b1", AttentionKind::question, at(10))}));
    EXPECT_EQ(f.fleet->queue().front().machine, "B");
    // An asking item whose agent the multiplexer reports blocked sorts with the questions.
    OfflineFleet g("[attention]\norder = \"oldest\"\n");
    AttentionItem blocked = itemFor("A", "a1", AttentionKind::asking, at(8));
    blocked.card.status = panex::AgentStatus(panex::AgentStatus::Case::blocked);
    g.addConnected("B", snapshotOf("B", {itemFor("B", "b1", AttentionKind::question, at(10))}));
    g.addConnected("A", snapshotOf("A", {blocked}));
    EXPECT_EQ(g.fleet->queue().front().machine, "A");
}

TEST(FleetQueue, OrderOfTheMergedQueueAndWhereNextGoesFromTheSelection) {
    // One waiting item as a case gives it: its pane, kind, the agent status its card carries
    // and since when it waits.
    struct Item {
        std::string pane;
        AttentionKind kind;
        panex::AgentStatus::Case status;
        int since; // minutes after 9:00
    };
    struct Machine {
        std::string name;
        std::vector<Item> queue; // in the daemon's order
        bool connected = true;
    };
    struct Case {
        std::string what;
        std::string config;
        std::vector<Machine> machines;
        std::optional<std::string> selected; // pane of the first machine
        std::vector<std::string> order;      // panes, in the fleet's queue order
        std::optional<std::string> after;    // the pane selected after Ctrl+J
    };
    using K = AttentionKind;
    using S = panex::AgentStatus::Case;
    const Item permission{"p3", K::permission, S::blocked, 1};
    const Item answered{"p2", K::finished, S::done, 20};
    const Item fixed{"p1", K::finished, S::done, 3};
    const std::vector<Case> cases = {
        // Finished turns are visited while "Include finished turns" is on, as it is by default:
        // from one finished turn the next one comes before the permission, round the end.
        {"finished turns included by default",
         "",
         {{"A", {permission, answered, fixed}}},
         "p2",
         {"p3", "p2", "p1"},
         "p1"},
        {"the last finished turn wraps to the permission",
         "",
         {{"A", {permission, answered, fixed}}},
         "p1",
         {"p3", "p2", "p1"},
         "p3"},
        {"finished turns left out",
         "[attention]\ninclude_finished = false\n",
         {{"A", {permission, answered, fixed}}},
         "p2",
         {"p3", "p2", "p1"},
         "p3"},
        {"nothing but finished turns left out",
         "[attention]\ninclude_finished = false\n",
         {{"A", {answered, fixed}}},
         "p2",
         {"p2", "p1"},
         "p2"},
        {"a selection outside the queue starts at its head",
         "",
         {{"A", {permission, answered}}, {"B", {{"b9", K::asking, S::idle, 2}}}},
         "p7",
         {"p3", "b9", "p2"},
         "p3"},
        // Rank first, across machines: a blocked agent's item ranks with the questions whatever
        // its kind, an error before a finished turn, age only between equal ranks.
        {"rank beats age across machines",
         "",
         {{"A", {{"a1", K::finished, S::blocked, 30}, {"a2", K::finished, S::done, 40}}},
          {"B", {{"b1", K::error, S::done, 0}, {"b2", K::asking, S::idle, 10}}}},
         std::nullopt,
         {"a1", "b1", "b2", "a2"},
         "a1"},
        {"newest first among equals by default",
         "",
         {{"A", {{"a1", K::question, S::blocked, 5}}}, {"B", {{"b1", K::plan, S::blocked, 6}}}},
         std::nullopt,
         {"b1", "a1"},
         "b1"},
        {"oldest first when asked",
         "[attention]\norder = \"oldest\"\n",
         {{"A", {{"a1", K::question, S::blocked, 5}}}, {"B", {{"b1", K::plan, S::blocked, 6}}}},
         std::nullopt,
         {"a1", "b1"},
         "a1"},
        // A machine that is no longer connected still shows its last queue, in its turn.
        {"a disconnected machine keeps its place",
         "",
         {{"A", {{"a1", K::question, S::blocked, 5}}, false},
          {"B", {{"b1", K::finished, S::done, 6}}}},
         "b1",
         {"a1", "b1"},
         "a1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OfflineFleet f(c.config);
        f.fleet->holdLaunchJump();
        for (const Machine& m : c.machines) {
            std::vector<AttentionItem> queue;
            std::vector<PanexAgent> agents;
            for (const Item& i : m.queue) {
                AttentionItem item = itemFor(m.name, i.pane, i.kind, at(9, i.since));
                item.card.status = panex::AgentStatus(i.status);
                queue.push_back(item);
                agents.push_back(agentIn(i.pane));
            }
            if (m.name == "A")
                agents.push_back(agentIn("p7"));
            f.addConnected(m.name, snapshotOf(m.name, queue, agents));
            if (!m.connected)
                f.fleet->linkClosed("gone", m.name);
        }
        if (c.selected) {
            const std::string machine = c.selected->front() == 'b' ? "B" : "A";
            f.fleet->show(AgentRef{machine, *c.selected});
            ASSERT_EQ(f.fleet->selectedAgent(), (AgentRef{machine, *c.selected}));
        }
        std::vector<std::string> order;
        for (const AttentionEntry& entry : f.fleet->queue())
            order.push_back(entry.item.card.paneID);
        EXPECT_EQ(order, c.order);
        f.fleet->next();
        std::optional<std::string> after;
        if (f.fleet->selectedAgent())
            after = f.fleet->selectedAgent()->pane;
        EXPECT_EQ(after, c.after);
    }
}

TEST(FleetQueue, AWaitingQuestionPlanOrPermissionComesBeforeEveryFinishedTurnWhateverTheirAges) {
    // Each machine's items in the order they were seen; its daemon orders them, the fleet merges
    // the machines. Ctrl+J from no selection goes to the head; from a finished turn it goes on
    // to the next entry and round the end, so a question met later is reached after the
    // finished turns that follow the selected one.
    using K = AttentionKind;
    struct Item {
        std::string pane;
        K kind;
        int since; // minutes after 9:00; also the state-change sequence
    };
    struct Case {
        std::string what;
        std::vector<std::vector<Item>> machines; // "A", "B"
        std::optional<std::string> selected;
        std::vector<std::string> order;
        std::vector<std::string> visits; // Ctrl+J pressed once for each
    };
    std::vector<Item> finishedTurns;
    for (int i = 1; i <= 7; ++i)
        finishedTurns.push_back({"f" + std::to_string(i), K::finished, 20 + i});
    auto with = [&](std::vector<Item> items) {
        items.insert(items.end(), finishedTurns.begin(), finishedTurns.end());
        return items;
    };
    const std::vector<Case> cases = {
        {"an old question before seven newer finished turns",
         {with({{"q", K::question, 1}})},
         std::nullopt,
         {"q", "f7", "f6", "f5", "f4", "f3", "f2", "f1"},
         {"q", "f7"}},
        {"a plan and a permission, seen after the finished turns",
         {with({{"pl", K::plan, 40}, {"pe", K::permission, 41}})},
         std::nullopt,
         {"pe", "pl", "f7", "f6", "f5", "f4", "f3", "f2", "f1"},
         {"pe", "pl", "f7"}},
        {"finished turns on one machine, the question on another",
         {finishedTurns, {{"bq", K::question, 0}}},
         std::nullopt,
         {"bq", "f7", "f6", "f5", "f4", "f3", "f2", "f1"},
         {"bq", "f7"}},
        {"an error and an asking agent between the question and the finished turns",
         {with({{"e", K::error, 50}, {"a", K::asking, 2}, {"q", K::question, 3}})},
         std::nullopt,
         {"q", "a", "e", "f7", "f6", "f5", "f4", "f3", "f2", "f1"},
         {"q", "a"}},
        {"from a finished turn Ctrl+J goes on down the queue, then round to the question",
         {with({{"q", K::question, 1}})},
         "f7",
         {"q", "f7", "f6", "f5", "f4", "f3", "f2", "f1"},
         {"f6", "f5", "f4", "f3", "f2", "f1", "q"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OfflineFleet f;
        f.fleet->holdLaunchJump();
        const std::vector<std::string> names = {"A", "B"};
        for (std::size_t m = 0; m < c.machines.size(); ++m) {
            std::vector<AttentionItem> seen;
            for (const Item& i : c.machines[m]) {
                AttentionItem item = itemFor(names[m], i.pane, i.kind, at(9, i.since));
                item.stateChangeSeq = i.since;
                seen.push_back(item);
            }
            f.addConnected(names[m],
                           snapshotOf(names[m], AttentionEngine::order(std::move(seen), false)));
        }
        std::vector<std::string> order;
        for (const AttentionEntry& entry : f.fleet->queue())
            order.push_back(entry.item.card.paneID);
        EXPECT_EQ(order, c.order);
        if (c.selected)
            f.fleet->show(AgentRef{"A", *c.selected});
        std::vector<std::string> visits;
        for (std::size_t i = 0; i < c.visits.size(); ++i) {
            f.fleet->next();
            visits.push_back(f.fleet->selectedAgent() ? f.fleet->selectedAgent()->pane : "");
        }
        EXPECT_EQ(visits, c.visits);
    }
}

TEST(FleetQueue, DisconnectedMachinesStayUnconfirmed) {
    OfflineFleet f;
    f.addConnected("A", snapshotOf("A", {itemFor("A", "a1", AttentionKind::question, at(9))}));
    f.fleet->linkClosed("gone", "A");
    auto queue = f.fleet->queueWithConfirmation();
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_FALSE(queue[0].confirmed);
    EXPECT_EQ(*f.fleet->machine("A")->lastError(), "gone");
}

TEST(FleetQueue, ReadersShareOneListUntilAMachineOrTheOrderChangesIt) {
    OfflineFleet f;
    f.addConnected("A", snapshotOf("A", {itemFor("A", "a1", AttentionKind::question, at(9))}));
    f.addConnected("B", snapshotOf("B", {itemFor("B", "b1", AttentionKind::question, at(5))}));
    auto panes = [](const QueueView& queue) {
        std::vector<std::string> out;
        for (const AttentionEntry& entry : queue)
            out.push_back(entry.item.card.paneID);
        return out;
    };
    const QueueView held = f.fleet->queue();
    EXPECT_EQ(panes(held), (std::vector<std::string>{"a1", "b1"}));
    // Nothing changed: the same list, not a copy of it.
    EXPECT_EQ(&f.fleet->queue().list(), &held.list());
    // A machine's new snapshot makes a new list; the one held stays as it was read.
    f.fleet->applySnapshot(snapshotOf("B", {itemFor("B", "b2", AttentionKind::question, at(11)),
                                            itemFor("B", "b1", AttentionKind::question, at(5))}),
                           "B");
    EXPECT_EQ(panes(f.fleet->queue()), (std::vector<std::string>{"b2", "a1", "b1"}));
    EXPECT_EQ(panes(held), (std::vector<std::string>{"a1", "b1"}));
    // So do a lost connection (its entries are no longer confirmed) and another order.
    const QueueView connected = f.fleet->queue();
    f.fleet->linkClosed("gone", "A");
    EXPECT_NE(&f.fleet->queue().list(), &connected.list());
    for (const QueueElement& element : f.fleet->queueWithConfirmation())
        EXPECT_EQ(element.confirmed, element.entry.machine == "B");
    TolvanConfig oldest = f.fleet->config();
    oldest.set("attention.order", JSON("oldest"));
    f.fleet->setConfig(oldest);
    // (Each machine's list comes in its daemon's order, newest first here.)
    EXPECT_EQ(panes(f.fleet->queue()), (std::vector<std::string>{"a1", "b2", "b1"}));
}

TEST(FleetFeatureState, EachTypeHasOneStateForTheFleetsLifeMadeEmptyOnFirstUse) {
    struct Counts {
        int value = 0;
    };
    struct OtherCounts {
        int value = 0;
    };
    OfflineFleet f, other;
    const Fleet& reader = *f.fleet;
    EXPECT_EQ(reader.featureState<Counts>().value, 0); // a reader's first use makes it
    f.fleet->featureState<Counts>().value = 3;
    EXPECT_EQ(&reader.featureState<Counts>(), &f.fleet->featureState<Counts>());
    EXPECT_EQ(reader.featureState<Counts>().value, 3);
    // Another type, or another fleet, has a state of its own.
    EXPECT_EQ(f.fleet->featureState<OtherCounts>().value, 0);
    EXPECT_EQ(other.fleet->featureState<Counts>().value, 0);
}

TEST(FleetGlanceState, FreshnessCountsOnlyLiveQueuesAndUnconfirmedEntriesStillReachTheSummary) {
    OfflineFleet f("[notifications]\nface_id_choices = [\"yes\", \"Allow\"]\n");
    f.fleet->add("quiet", Endpoint::local("unused"));
    f.addConnected("live",
                   snapshotOf("live", {itemFor("live", "l1", AttentionKind::question, at(9)),
                                       itemFor("live", "l2", AttentionKind::finished, at(8))}));
    f.addConnected("lost",
                   snapshotOf("lost", {itemFor("lost", "x1", AttentionKind::question, at(7)),
                                       itemFor("lost", "x2", AttentionKind::plan, at(6))}));
    f.fleet->linkClosed("gone", "lost");

    const auto sources = RelayController(*f.fleet).sourceStates();
    ASSERT_EQ(sources.size(), 3u);
    EXPECT_EQ(sources[0].machine, "quiet");
    EXPECT_EQ(sources[0].observedAt, FleetGlance::empty().at);
    EXPECT_EQ(sources[0].confirmedWaiting, 0);
    EXPECT_TRUE(sources[1].connected);
    EXPECT_EQ(sources[1].confirmedWaiting, 1);
    EXPECT_FALSE(sources[2].connected);
    EXPECT_EQ(sources[2].confirmedWaiting, 0);

    const FleetGlance glance = RelayController(*f.fleet).glance();
    ASSERT_EQ(glance.queue.size(), 4u);
    int unconfirmed = 0;
    for (const auto& waiting : glance.queue)
        unconfirmed += waiting.confirmed ? 0 : 1;
    EXPECT_EQ(unconfirmed, 2);
    EXPECT_EQ(glance.queue.back().pane, "l2"); // finished turns come after every open entry
    EXPECT_EQ(glance.queue.front().card.rfind("card-", 0), 0u);
    EXPECT_EQ(glance.state, RelayController(*f.fleet).activityState());
    ASSERT_TRUE(glance.state.top);
    ASSERT_FALSE(glance.state.top->choices.empty());
    EXPECT_EQ(glance.state.top->choices[0].label, "Yes");
    EXPECT_TRUE(glance.state.top->choices[0].guarded);
    EXPECT_FALSE(glance.state.top->choices[1].guarded);
}

TEST(FleetQueue, NeedsYouMenuHoldsTwelveLinesAndCountsUnfinishedOnly) {
    OfflineFleet f;
    std::vector<AttentionItem> items;
    for (int i = 0; i < 20; ++i)
        items.push_back(itemFor("A", "p" + std::to_string(i), AttentionKind::finished, at(1, i)));
    f.addConnected("A", snapshotOf("A", items));
    EXPECT_EQ(f.fleet->needsYouSettled(), 0);
    EXPECT_EQ(f.fleet->needsYouMenu().size(), 12u);
    // The machine's own order is kept.
    EXPECT_EQ(f.fleet->needsYouMenu()[0].title, "Turn finished: task p0 — A");
    // Finished turns are listed but not visited by next() when the setting leaves them out.
    OfflineFleet g("[attention]\ninclude_finished = false\n");
    g.addConnected("A", snapshotOf("A", items));
    EXPECT_TRUE(g.fleet->upNextRefs().empty());
    EXPECT_EQ(g.fleet->queue().size(), 20u);
}

TEST(FleetConfig, AReloadTellsOnlyWhenTheFileSaysSomethingNew) {
    OfflineFleet f("[appearance]\ntext_size = 15\n");
    int heard = 0;
    f.fleet->addObserver([&](FleetProperty p) { heard += p == FleetProperty::config; });
    // The file as the app last loaded (or wrote) it: no one is told again.
    f.fleet->reloadConfig();
    EXPECT_EQ(heard, 0);
    std::ofstream(f.dir.path() + "/config.toml") << "[appearance]\ntext_size = 17\n";
    f.fleet->reloadConfig();
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(f.fleet->config().doubleValue("appearance.text_size"), 17);
    f.fleet->reloadConfig();
    EXPECT_EQ(heard, 1);
}

TEST(FleetNavigation, FirstSnapshotJumpsOnceAndNextActivatesInOrder) {
    OfflineFleet f;
    std::vector<FleetProperty> heard;
    f.fleet->addObserver([&](FleetProperty p) { heard.push_back(p); });
    f.addConnected("A", snapshotOf("A", {itemFor("A", "a1", AttentionKind::question, at(9)),
                                         itemFor("A", "a2", AttentionKind::plan, at(8))}));
    EXPECT_TRUE(f.fleet->asked());
    EXPECT_EQ(f.fleet->selectedAgent(), (AgentRef{"A", "a1"}));
    EXPECT_EQ(f.fleet->paneRequest(), (AgentRef{"A", "a1"}));
    // A second machine's first snapshot does not move the selection.
    f.addConnected("B", snapshotOf("B", {itemFor("B", "b1", AttentionKind::question, at(12))}));
    EXPECT_EQ(f.fleet->selectedAgent(), (AgentRef{"A", "a1"}));
    long focus = f.fleet->focusRequest();
    f.fleet->setScreen(Screen::settings);
    f.fleet->next(); // queue: b1 (newest), a1, a2; from a1 the next is a2
    EXPECT_EQ(f.fleet->selectedAgent(), (AgentRef{"A", "a2"}));
    EXPECT_EQ(f.fleet->screen(), Screen::home);
    EXPECT_EQ(f.fleet->focusRequest(), focus + 2); // the selection change and the activation
    f.fleet->next();
    EXPECT_EQ(f.fleet->selectedAgent(), (AgentRef{"B", "b1"}));
    EXPECT_NE(std::find(heard.begin(), heard.end(), FleetProperty::needsYouMenu), heard.end());
}

TEST(FleetNavigation, ScreenWritesRaiseTheNavigationCounterOnlyOnChange) {
    OfflineFleet f;
    long before = f.fleet->navigationContext();
    f.fleet->setScreen(Screen::home);
    EXPECT_EQ(f.fleet->navigationContext(), before);
    f.fleet->setScreen(Screen::settings);
    f.fleet->setScreen(Screen::home);
    EXPECT_EQ(f.fleet->navigationContext(), before + 2);
    // A pane that no snapshot holds selects nothing but still counts as asked.
    f.fleet->open({"A", "zz"});
    EXPECT_TRUE(f.fleet->asked());
    EXPECT_EQ(f.fleet->selectedAgent(), std::nullopt);
}

TEST(FleetSnapshots, NewSessionRenewsThePaneLifetimeAndStatusDoesNot) {
    OfflineFleet f;
    f.addConnected("A", snapshotOf("A", {}, {agentIn("p1", "w1", "s1")}));
    AgentRef ref{"A", "p1"};
    auto scope = f.fleet->paneReadScope(ref);
    ASSERT_TRUE(scope);
    PanexAgent moved = agentIn("p1", "w1", "s1");
    moved.status = panex::AgentStatus(panex::AgentStatus::Case::idle);
    f.fleet->applySnapshot(snapshotOf("A", {}, {moved}), "A");
    EXPECT_TRUE(f.fleet->isCurrent(*scope, ref));
    f.fleet->applySnapshot(snapshotOf("A", {}, {agentIn("p1", "w1", "s2")}), "A");
    EXPECT_FALSE(f.fleet->isCurrent(*scope, ref));
}

TEST(FleetAnswer, KeysAreDigestsOfEveryField) {
    Fingerprint fp{"m", "p", 3, AttentionKind::question, "h"};
    auto key = answerKey(fp, std::string("a|b"), std::string(""), std::nullopt);
    EXPECT_EQ(key.rfind("app:", 0), 0u);
    EXPECT_EQ(key.size(), 4u + 64u);
    EXPECT_EQ(key, answerKey(fp, std::string("a|b"), std::string(""), std::nullopt));
    // Concatenation would make these equal; the digest of the fields does not.
    EXPECT_NE(key, answerKey(fp, std::string("a"), std::string("b|"), std::nullopt));
    EXPECT_NE(answerKey(fp, std::nullopt, std::nullopt, std::nullopt),
              answerKey(fp, std::string(""), std::nullopt, std::nullopt));
    EXPECT_NE(answerKey(fp, std::nullopt, std::nullopt, MenuSelectionScope::session),
              answerKey(fp, std::nullopt, std::nullopt, std::nullopt));
    Fingerprint other = fp;
    other.stateChangeSeq = 4;
    EXPECT_NE(key, answerKey(other, std::string("a|b"), std::string(""), std::nullopt));
}

namespace {

/// A fleet linked to a scripted daemon that sends one snapshot and answers commands as told.
struct LinkedFleet {
    TempDir dir;
    std::unique_ptr<ScriptedDaemon> daemon;
    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>();
    std::unique_ptr<Fleet> fleet;

    /// `then`, when given, is pushed after the replies to each command.
    explicit LinkedFleet(const MachineSnapshot& snapshot,
                         std::function<std::vector<JSON>(const Command&)> replies,
                         const std::optional<MachineSnapshot>& then = std::nullopt) {
        daemon = std::make_unique<ScriptedDaemon>(dir.path() + "/d.sock");
        JSON pushed = snapshot.encode();
        daemon->onSubscribe = [pushed](ScriptedDaemon&, LineSocket& client) {
            client.writeJSON(apptest::snapshotEvent(pushed));
        };
        std::optional<JSON> next;
        if (then)
            next = then->encode();
        daemon->onLine = [replies, next](ScriptedDaemon&, LineSocket& client, const JSON& line) {
            const auto* method = line.stringMember("method");
            if (!method || *method != "command")
                return;
            for (const JSON& reply : replies(Command::decode(*line.member("params"))))
                client.writeJSON(JSON::Object{{"event", "command"}, {"reply", reply}});
            if (next)
                client.writeJSON(apptest::snapshotEvent(*next));
        };
        daemon->start();
        std::ofstream(dir.path() + "/config.toml") << "";
        fleet = std::make_unique<Fleet>(TolvanConfig(dir.path() + "/config.toml"), main, "here");
        fleet->add("A", Endpoint::local(daemon->socket()));
        EXPECT_TRUE(main->runUntil([&] { return fleet->machine("A")->connected(); }, 10));
    }
};

} // namespace

TEST(FleetAnswer, HeldThenDoneGivesTheDaemonsOutcomeOnce) {
    AttentionItem item = itemFor("A", "p1", AttentionKind::question, at(9));
    LinkedFleet f(snapshotOf("A", {item}), [](const Command& command) {
        return std::vector<JSON>{CommandReply::held(command.id).encode(),
                                 CommandReply{command.id, CommandReply::Status::done,
                                              AnswerOutcome::applied("menu 1").encode(),
                                              std::nullopt}
                                     .encode(),
                                 CommandReply{command.id, CommandReply::Status::done,
                                              AnswerOutcome::failed("late").encode(), std::nullopt}
                                     .encode()};
    });
    std::vector<AnswerOutcome> outcomes;
    AttentionEntry entry = f.fleet->queue().list().at(0);
    f.fleet->answer(entry, std::string("Yes"), std::nullopt, {}, std::nullopt,
                    [&](const AnswerOutcome& o) { outcomes.push_back(o); });
    // The prediction hides the answered item at once.
    EXPECT_TRUE(f.fleet->queue().empty());
    ASSERT_TRUE(f.main->runUntil([&] { return !outcomes.empty(); }, 10));
    f.main->runFor(0.3);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0], AnswerOutcome::applied("menu 1"));
    EXPECT_EQ(f.fleet->lastAnswer()->text, "Answered");
    EXPECT_EQ(f.fleet->sent()->seq, 1);
    // The command on the wire carries the request with the app's key.
    auto lines = f.daemon->received();
    ASSERT_FALSE(lines.empty());
    Command sent = Command::decode(*lines.back().member("params"));
    const auto* answer = sent.action.as<CommandActions::Answer>();
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->request.idempotencyKey,
              answerKey(item.fingerprint, std::string("Yes"), std::nullopt, std::nullopt));
    EXPECT_EQ(sent.id.rfind('-'), 36u);
}

TEST(FleetAnswer, TheNextQuestionOfTheSamePaneShowsAtOnceThoughItKeepsTheFingerprint) {
    // An agent asking two questions in a row can show the second with the first's identity (the
    // same pane, state counter and content hash, when the screen does not say which question it
    // shows): it is a new question all the same, and must not stay hidden as the answered one.
    AttentionItem first = itemFor("A", "p1", AttentionKind::question, at(9), {"Beta", "Stable"});
    first.screenQuestion = "Which channel should 2.0 ship on first?";
    AttentionItem second = first;
    second.choices = {"Me", "You"};
    second.screenQuestion = "Who writes the release notes?";
    // The daemon holds the answer and shows the second question meanwhile.
    LinkedFleet f(
        snapshotOf("A", {first}),
        [](const Command& command) {
            return std::vector<JSON>{CommandReply::held(command.id).encode()};
        },
        snapshotOf("A", {second}));
    f.fleet->answer(f.fleet->queue().list().at(0), std::string("Beta"), std::nullopt, {},
                    std::nullopt, nullptr);
    EXPECT_TRUE(f.fleet->queue().empty());
    ASSERT_TRUE(f.main->runUntil([&] { return !f.fleet->queue().empty(); }, 10));
    EXPECT_EQ(f.fleet->queue().list().at(0).item.choices, second.choices);
    // The answer is still in flight: a snapshot that still shows the answered question keeps it
    // hidden.
    EXPECT_EQ(f.fleet->outbox().entries.size(), 1u);
    f.fleet->applySnapshot(snapshotOf("A", {first}), "A");
    EXPECT_TRUE(f.fleet->queue().empty());
}

TEST(FleetAnswer, UnreadableOrMissingResultIsUnverifiedAndFailedKeepsTheDraft) {
    struct Case {
        std::function<JSON(const std::string&)> reply;
        std::string message;
    };
    std::vector<Case> cases{
        {[](const std::string& id) {
             return CommandReply{id, CommandReply::Status::queued, std::nullopt, std::nullopt}
                 .encode();
         },
         "Sent — awaiting confirmation"},
        {[](const std::string& id) {
             return CommandReply{id, CommandReply::Status::done, JSON("what"), std::nullopt}
                 .encode();
         },
         "Sent — awaiting confirmation"},
        {[](const std::string& id) { return CommandReply::failed(id, "boom").encode(); },
         "Couldn't answer: boom"},
    };
    for (const Case& c : cases) {
        AttentionItem item = itemFor("A", "p1", AttentionKind::question, at(9));
        LinkedFleet f(snapshotOf("A", {item}), [&](const Command& command) {
            return std::vector<JSON>{c.reply(command.id)};
        });
        AttentionEntry entry = f.fleet->queue().list().at(0);
        f.fleet->questionDrafts.set("typed", entry);
        std::optional<AnswerOutcome> outcome;
        f.fleet->answer(entry, std::nullopt, std::string("typed"), {}, std::nullopt,
                        [&](const AnswerOutcome& o) { outcome = o; });
        ASSERT_TRUE(f.main->runUntil([&] { return outcome.has_value(); }, 10)) << c.message;
        EXPECT_EQ(outcome->message(), c.message);
        EXPECT_EQ(f.fleet->questionDrafts.draft(entry), "typed") << c.message;
    }
}

TEST(FleetAnswer, ADaemonThatHasNotRepliedYetStillGetsItsOutcomeToTheAnswer) {
    // Sent on the link, no reply yet: the answer keeps waiting with its handler, so the reply
    // that comes late is the one the user is told, not a guess made meanwhile.
    AttentionItem item = itemFor("A", "p1", AttentionKind::question, at(9));
    LinkedFleet f(snapshotOf("A", {item}), [](const Command&) { return std::vector<JSON>{}; });
    std::optional<AnswerOutcome> outcome;
    f.fleet->answer(f.fleet->queue().list().at(0), std::string("Yes"), std::nullopt, {},
                    std::nullopt, [&](const AnswerOutcome& o) { outcome = o; });
    auto sent = [&] {
        for (const JSON& line : f.daemon->received())
            if (const auto* method = line.stringMember("method"); method && *method == "command")
                return true;
        return false;
    };
    ASSERT_TRUE(f.main->runUntil(sent, 10));
    f.main->runFor(0.5);
    EXPECT_FALSE(outcome.has_value());
    const std::vector<Command> waiting = f.fleet->outbox().unfinished("A");
    ASSERT_EQ(waiting.size(), 1u);
    f.fleet->commands.recordReply(CommandReply::failed(waiting[0].id, "The pane is gone"), "A");
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->message(), "Couldn't answer: The pane is gone");
}

TEST(FleetAnswer, AnAnswerToAMachineAwayWaitsInTheOutboxUntilTheUserRemovesTheMachine) {
    OfflineFleet f;
    f.addConnected("A", snapshotOf("A", {itemFor("A", "p1", AttentionKind::question, at(9))}));
    MachineState* away = f.fleet->machine("A");
    away->setConnected(false);
    std::optional<AnswerOutcome> outcome;
    f.fleet->answer(f.fleet->queue().list().at(0), std::string("Yes"), std::nullopt, {},
                    std::nullopt, [&](const AnswerOutcome& o) { outcome = o; });
    // The refused link retries meanwhile; nothing gives up on the answer.
    f.main->runFor(1.0);
    EXPECT_FALSE(outcome.has_value());
    ASSERT_EQ(f.fleet->outbox().unfinished("A").size(), 1u);
    EXPECT_TRUE(f.fleet->queue().empty()); // the answered question stays hidden
    ASSERT_EQ(f.fleet->waitingAnswers({"A", "p1"}).size(), 1u);
    EXPECT_EQ(f.fleet->waitingAnswers({"A", "p1"})[0].text, "Yes");
    // The machine removed: the answer goes with it, and the user is told.
    f.fleet->remove("A");
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->message(), "Couldn't answer: Machine removed");
    EXPECT_TRUE(f.fleet->outbox().entries.empty());
    // An unknown machine answers at once.
    AttentionEntry stray{"Z", itemFor("Z", "p9", AttentionKind::question, at(9))};
    std::optional<AnswerOutcome> lost;
    f.fleet->answer(stray, std::nullopt, std::nullopt, {}, std::nullopt,
                    [&](const AnswerOutcome& o) { lost = o; });
    EXPECT_EQ(lost, AnswerOutcome::notFound());
}

TEST(FleetCommands, UnknownMachineAndUnopenableJournalFailAtOnce) {
    OfflineFleet f;
    std::vector<CommandReply> replies;
    std::string first = f.fleet->run("nowhere", CommandActions::Input{"p", std::nullopt, {}, {}},
                                     nullptr, [&](const CommandReply& r) { replies.push_back(r); });
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].error, "Machine not found");
    EXPECT_EQ(first.substr(first.size() - 2), "-1");
    f.fleet->commands.keepCommands(f.dir.path() + "/config.toml/cannot/outbox.sqlite");
    f.fleet->run("nowhere", CommandActions::Input{"p", std::nullopt, {}, {}}, nullptr,
                 [&](const CommandReply& r) { replies.push_back(r); });
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[1].error->rfind("Command was not saved or sent. Saved commands could not "
                                      "be opened. Commands are paused: ",
                                      0),
              0u);
}

TEST(FleetCommands, RemovingAMachineFailsItsWaitingCommands) {
    OfflineFleet f;
    f.addConnected("A", snapshotOf("A", {}));
    std::vector<CommandReply> replies;
    for (int i = 0; i < 2; ++i)
        f.fleet->run("A", CommandActions::Input{"p", std::nullopt, {"esc"}, {}}, nullptr,
                     [&](const CommandReply& r) {
                         EXPECT_EQ(f.fleet->machine("A"), nullptr);
                         replies.push_back(r);
                     });
    EXPECT_EQ(f.fleet->outbox().entries.size(), 2u);
    f.fleet->remove("A");
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[1].error, "Machine removed");
    EXPECT_TRUE(f.fleet->panexSnapshots().empty());
}

CloudMachine linkTo(const std::string& label) {
    return {label, BridgeTarget{label + ".lan", 22, "me", "/usr/bin/tolvand bridge", std::nullopt},
            "linux", at(9)};
}

bool waitFor(const std::function<bool()>& condition, double seconds = 5) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST(MachineArchive, BurstsOfSavesBecomeOneWriteOfTheNewestContentInAPrivateFile) {
    TempDir dir;
    MachineArchive archive(dir.path() + "/conf/machines.json", 0.3);
    for (int i = 0; i < 10; ++i)
        archive.save({1, {linkTo("m" + std::to_string(i))}, {}});
    ASSERT_TRUE(waitFor([&] { return archive.writes() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(archive.writes(), 1);
    std::optional<MachineArchive::Saved> loaded = archive.load();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->links, std::vector<CloudMachine>{linkTo("m9")});
    namespace fs = std::filesystem;
    EXPECT_EQ(fs::status(archive.file()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(dir.path() + "/conf").permissions() & fs::perms::all,
              fs::perms::owner_all);

    // A later save gets a write of its own; flush writes at once and leaves the queued write
    // nothing to do.
    archive.save({1, {linkTo("late")}, {}});
    archive.flush();
    EXPECT_EQ(archive.writes(), 2);
    EXPECT_EQ(archive.load()->links.front().label, "late");
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(archive.writes(), 2);
}

TEST(MachineArchive, OutdatedIncompleteOrDamagedFilesReadAsEmpty) {
    TempDir dir;
    std::string file = dir.path() + "/machines.json";
    MachineArchive archive(file);
    EXPECT_FALSE(archive.load()) << "missing";
    for (const char* text :
         {R"({"version":2,"links":[],"snapshots":{}})", R"({"version":1,"links":[]})",
          R"({"version":1,"links":[{"label":"x"}],"snapshots":{}})", "{\"version\":1,"}) {
        std::ofstream(file, std::ios::trunc) << text;
        EXPECT_FALSE(archive.load()) << text;
    }
    std::ofstream(file, std::ios::trunc) << R"({"version":1,"links":[],"snapshots":{}})";
    ASSERT_TRUE(archive.load());
    EXPECT_TRUE(archive.load()->links.empty());
}

TEST(MachineArchive, OnlyALastingChangeIsWrittenAndFlushWritesWhatWasKept) {
    TempDir dir;
    MachineArchive archive(dir.path() + "/machines.json", 0.05);
    MachineSnapshot base = snapshotOf("A", {itemFor("A", "p1", AttentionKind::question, at(9))});
    base.takenAt = at(9, 30);
    using Change = std::function<void(MachineArchive::Saved&)>;
    auto snapshot = [](MachineArchive::Saved& saved) -> MachineSnapshot& {
        return saved.snapshots.at("A");
    };
    const std::vector<std::tuple<const char*, Change, bool>> cases{
        {"taken later", [&](auto& s) { snapshot(s).takenAt += std::chrono::seconds(5); }, false},
        {"screens redrawn",
         [&](auto& s) {
             snapshot(s).agents.front().revision += 3;
             snapshot(s).queue.front().revision += 3;
         },
         false},
        {"status changed",
         [&](auto& s) {
             snapshot(s).agents.front().status = panex::AgentStatus(panex::AgentStatus::Case::idle);
         },
         true},
        {"question changed", [&](auto& s) { snapshot(s).queue.front().card.title = "new"; }, true},
        {"links changed", [&](auto& s) { s.links = {linkTo("m2")}; }, true},
    };
    for (const auto& [name, change, writes] : cases) {
        MachineArchive::Saved saved{1, {linkTo("m1")}, {{"A", base}}};
        archive.save(saved);
        archive.flush();
        const int before = archive.writes();
        change(saved);
        archive.save(saved);
        if (writes) {
            EXPECT_TRUE(waitFor([&] { return archive.writes() == before + 1; })) << name;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            EXPECT_EQ(archive.writes(), before) << name;
            // Kept, not lost: the flush at quit writes it.
            archive.flush();
            EXPECT_EQ(archive.writes(), before + 1) << name;
        }
        EXPECT_EQ(archive.load(), saved) << name;
    }
}

TEST(FleetArchive, KeepsLinksAndSnapshotsAcrossLaunchesAndLiveSnapshotsWin) {
    TempDir shared;
    auto archiveIn = [&] {
        return std::make_shared<MachineArchive>(shared.path() + "/m.json", 0.05);
    };
    {
        OfflineFleet f;
        f.fleet->archive.flushMachines(); // nothing open: nothing happens
        EXPECT_FALSE(std::filesystem::exists(shared.path() + "/m.json"));
        EXPECT_TRUE(f.fleet->archive.keepMachines(archiveIn()).empty());
        f.addConnected("A", snapshotOf("A", {itemFor("A", "p1", AttentionKind::question, at(9))}));
        f.addConnected("B", snapshotOf("B", {}));
        f.addConnected("C", snapshotOf("C", {}));
        f.fleet->archive.rememberMachines({linkTo("A")});
        f.fleet->remove("C"); // a removed machine leaves the archive
        f.fleet->archive.flushMachines();
    }
    OfflineFleet next;
    MachineSnapshot live = snapshotOf("B", {itemFor("B", "p9", AttentionKind::question, at(10))});
    next.addConnected("B", live);
    EXPECT_EQ(next.fleet->archive.keepMachines(archiveIn()),
              std::vector<CloudMachine>{linkTo("A")});
    EXPECT_EQ(next.fleet->panexSnapshots().at("B"), live);
    EXPECT_FALSE(next.fleet->panexSnapshots().contains("C"));
    // A machine added after loading shows its archived snapshot until its link delivers.
    next.fleet->add("A", Endpoint::local("unused"));
    MachineState* a = next.fleet->machine("A");
    ASSERT_TRUE(a && a->snapshot());
    EXPECT_TRUE(a->restoredSnapshot);
    EXPECT_EQ(a->snapshot()->queue.front().card.paneID, "p1");
    // Remembering the same links again writes nothing new.
    int writes = next.fleet->archive.machineArchive()->writes();
    next.fleet->archive.rememberMachines({linkTo("A")});
    next.fleet->archive.flushMachines();
    EXPECT_EQ(next.fleet->archive.machineArchive()->writes(), writes);
}

TEST(MachineArchive, OneMachinesChangeWritesThatMachinesFileAloneAndAnEarlierFileIsTakenIn) {
    TempDir dir;
    const std::string file = dir.path() + "/machines.json";
    namespace fs = std::filesystem;
    // An earlier version's archive: the links and every machine's snapshot in one file.
    MachineSnapshot a = snapshotOf("A", {itemFor("A", "a1", AttentionKind::question, at(9))});
    MachineSnapshot b = snapshotOf("B", {itemFor("B", "b1", AttentionKind::question, at(9))});
    a.takenAt = at(9, 30); // whole seconds, as the files keep them
    b.takenAt = at(9, 31);
    std::ofstream(file)
        << MachineArchive::Saved{1, {linkTo("m1")}, {{"A", a}, {"B", b}}}.encode().serialized();
    MachineArchive archive(file, 0.05);
    std::optional<MachineArchive::Saved> loaded = archive.load();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->snapshots, (std::map<std::string, MachineSnapshot>{{"A", a}, {"B", b}}));
    // Saved whole once (as a launch does), each machine gets a file of its own; the links' file
    // stays one an earlier version reads.
    archive.save(*loaded);
    archive.flush();
    ASSERT_TRUE(fs::exists(archive.machineFile("A")) && fs::exists(archive.machineFile("B")));
    std::ifstream text(file);
    std::optional<JSON> links =
        JSON::parse(std::string(std::istreambuf_iterator<char>(text), {}), std::nothrow);
    ASSERT_TRUE(links && MachineArchive::Saved::decode(*links));
    EXPECT_EQ(MachineArchive::Saved::decode(*links)->links,
              std::vector<CloudMachine>{linkTo("m1")});
    EXPECT_EQ(archive.load(), loaded);
    // Files are replaced whole: a file written again is a new inode.
    auto inode = [](const std::string& path) {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
    };
    const auto bFile = inode(archive.machineFile("B"));
    const auto linksFile = inode(file);

    // A's status changes: A's file is written, B's file and the links' file are not touched.
    const int before = archive.writes();
    MachineSnapshot changed = a;
    changed.agents.front().status = panex::AgentStatus(panex::AgentStatus::Case::idle);
    archive.save(MachineArchive::Change{std::nullopt, {{"A", changed}}});
    ASSERT_TRUE(waitFor([&] { return archive.writes() == before + 1; }));
    EXPECT_EQ(inode(archive.machineFile("B")), bFile);
    EXPECT_EQ(inode(file), linksFile);
    EXPECT_EQ(archive.load()->snapshots.at("A"), changed);
    EXPECT_EQ(archive.load()->snapshots.at("B"), b);
    // A machine whose name is no file name, and a machine removed: its file goes.
    archive.save(MachineArchive::Change{std::nullopt, {{"../x y", b}, {"B", std::nullopt}}});
    archive.flush();
    EXPECT_EQ(fs::path(archive.machineFile("../x y")).parent_path(),
              fs::path(archive.machineFile("A")).parent_path());
    EXPECT_FALSE(fs::exists(archive.machineFile("B")));
    EXPECT_EQ(archive.load()->snapshots.size(), 2u);
    EXPECT_EQ(archive.load()->snapshots.at("../x y"), b);
}

TEST(FleetPaneIndex, AMachinesSnapshotIndexesThatMachineAloneAndItsPanesFollow) {
    OfflineFleet f;
    f.addConnected("A", snapshotOf("A", {itemFor("A", "a1", AttentionKind::question, at(9))}));
    f.addConnected("B", snapshotOf("B", {itemFor("B", "b1", AttentionKind::question, at(9))}));
    PaneState& a1 = f.fleet->paneState({"A", "a1"});
    PaneState& b1 = f.fleet->paneState({"B", "b1"});
    ASSERT_TRUE(a1.entry() && b1.entry());
    const PanexAgent* bIndexed = &f.fleet->paneIndex().agents.at({"B", "b1"});

    // A's agent a1 is done waiting and a2 comes: A's panes follow, B's index is left as it was.
    PanexAgent a2 = agentIn("a2");
    f.fleet->applySnapshot(snapshotOf("A", {}, {agentIn("a1"), a2}), "A");
    EXPECT_FALSE(a1.entry());
    ASSERT_TRUE(a1.agent());
    EXPECT_TRUE(f.fleet->paneState({"A", "a2"}).agent());
    EXPECT_EQ(&f.fleet->paneIndex().agents.at({"B", "b1"}), bIndexed);
    ASSERT_TRUE(b1.entry());
    EXPECT_EQ(b1.entry()->item.card.paneID, "b1");
    EXPECT_EQ(f.fleet->paneIndex().entries.size(), 1u);

    // A machine removed takes its panes with it.
    f.fleet->remove("A");
    EXPECT_FALSE(a1.agent());
    EXPECT_FALSE(f.fleet->paneIndex().agents.contains({"A", "a2"}));
    EXPECT_TRUE(b1.agent() && b1.entry());
}

TEST(FleetPaneIndex, AnAgentAsItWasKeepsItsIndexEntryAndItsPaneHearsNothing) {
    OfflineFleet f;
    auto named = [](const std::string& pane, const std::string& name) {
        PanexAgent agent = agentIn(pane);
        agent.name = name;
        return agent;
    };
    f.addConnected("A", snapshotOf("A", {}, {named("a1", "one"), named("a3", "three")}));
    f.addConnected("B", snapshotOf("B", {}, {named("a1", "B's")}));
    PaneState& a1 = f.fleet->paneState({"A", "a1"});
    PaneState& a3 = f.fleet->paneState({"A", "a3"});
    int a1Told = 0;
    a1.addObserver([&](PaneState::Field field) { a1Told += field == PaneState::Field::agent; });
    const PanexAgent* kept = &f.fleet->paneIndex().agents.at({"A", "a1"});

    // a1 as it was but for the multiplexer's focus; a0 and a2 come before and after it, a2
    // twice (the later counts); a3 goes.
    PanexAgent focused = named("a1", "one");
    focused.focused = true;
    f.fleet->applySnapshot(
        snapshotOf("A", {},
                   {named("a2", "first"), focused, named("a0", "zero"), named("a2", "second")}),
        "A");
    const auto& agents = f.fleet->paneIndex().agents;
    EXPECT_EQ(&agents.at({"A", "a1"}), kept);
    EXPECT_FALSE(agents.at({"A", "a1"}).focused);
    EXPECT_EQ(a1Told, 0);
    EXPECT_EQ(agents.at({"A", "a0"}).name, "zero");
    EXPECT_EQ(agents.at({"A", "a2"}).name, "second");
    EXPECT_EQ(f.fleet->paneState({"A", "a2"}).agent()->name, "second");
    EXPECT_FALSE(agents.contains({"A", "a3"}));
    EXPECT_FALSE(a3.agent());
    EXPECT_EQ(agents.at({"B", "a1"}).name, "B's");
    EXPECT_EQ(agents.size(), 4u);

    // A changed agent is copied again and its pane hears it.
    f.fleet->applySnapshot(snapshotOf("A", {}, {named("a0", "zero"), named("a1", "renamed")}), "A");
    EXPECT_EQ(a1.agent()->name, "renamed");
    EXPECT_EQ(a1Told, 1);
    EXPECT_FALSE(agents.contains({"A", "a2"}));
}

TEST(FleetLink, RetriesAfterHalfASecondThenDoublingWhileNoSnapshotArrives) {
    // Capped at 10 s: a machine back from an outage is linked again within 10 s of it.
    EXPECT_EQ(MachineWorker::nextDelay(4), 8);
    EXPECT_EQ(MachineWorker::nextDelay(8), 10);
    EXPECT_EQ(MachineWorker::nextDelay(10), 10);
    TempDir dir;
    ScriptedDaemon daemon(dir.path() + "/d.sock");
    daemon.closeAfterGrant = true;
    daemon.start();
    auto main = std::make_shared<ManualMainQueue>();
    std::ofstream(dir.path() + "/config.toml") << "";
    Fleet fleet(TolvanConfig(dir.path() + "/config.toml"), main, "here");
    fleet.add("A", Endpoint::local(daemon.socket()));
    main->runUntil([&] { return daemon.subscribeTimes().size() >= 3; }, 10);
    auto times = daemon.subscribeTimes();
    ASSERT_GE(times.size(), 3u);
    EXPECT_NEAR(times[1] - times[0], 0.5, 0.25);
    EXPECT_NEAR(times[2] - times[1], 1.0, 0.3);
    EXPECT_FALSE(fleet.machine("A")->connected());
    EXPECT_EQ(fleet.machine("A")->lastError(), "connection closed");
    // Removing the machine and adding it again: the old worker's events are dropped.
    fleet.remove("A");
    EXPECT_EQ(fleet.machine("A"), nullptr);
}

TEST(FleetDrafts, KeyedByQuestionIdentityAndClearedOnlyWhenUnchanged) {
    OfflineFleet f;
    AttentionItem item = itemFor("A", "p1", AttentionKind::question, at(9));
    Question question;
    question.text = "Which?";
    question.instanceID = "q-1";
    item.card.pending = Pending{PendingQuestion{{question}}};
    f.addConnected("A", snapshotOf("A", {item}));
    AttentionEntry entry = f.fleet->queue().list().at(0);
    f.fleet->questionDrafts.set("Post", entry);
    // A new fingerprint for the same question keeps the draft.
    AttentionEntry rebuilt = entry;
    rebuilt.item.fingerprint.stateChangeSeq = 99;
    EXPECT_EQ(f.fleet->questionDrafts.draft(rebuilt), "Post");
    auto key = f.fleet->questionDrafts.key(entry);
    f.fleet->questionDrafts.set("Postgres", entry);
    f.fleet->questionDrafts.clear(key, "Post");
    EXPECT_EQ(f.fleet->questionDrafts.draft(entry), "Postgres");
    f.fleet->questionDrafts.clear(key, "Postgres");
    EXPECT_EQ(f.fleet->questionDrafts.draft(entry), "");
}

TEST(FleetExport, StateDocumentShowsMachinesAgentsAndQueue) {
    OfflineFleet f;
    JSON empty = controlState(*f.fleet, std::nullopt);
    if (JSON::Object* object = empty.asObject())
        object->erase("theme");
    EXPECT_EQ(empty.serialized(),
              JSON::parse(R"({"agents":[],"attention":null,"cloud":null,"last_answer":null,
                "local_machine":"here","machines":[],"needs_you":0,"queue":[],"screen":"home",
                "search":"","search_hits":[],"selected_agent":null,"selected_space":null,
                "shown_panes":[],"window_id":null})")
                  .serialized());
    f.addConnected("A", snapshotOf("A", {itemFor("A", "p1", AttentionKind::question, at(9))}));
    JSON state = controlState(*f.fleet, 7);
    EXPECT_EQ(*state.intMember("window_id"), 7);
    EXPECT_EQ(*state.intMember("needs_you"), 1);
    const JSON& entry = (*state.arrayMember("queue"))[0];
    EXPECT_EQ(*entry.stringMember("fingerprint"), "A/p1#7/question/abc");
    EXPECT_EQ(*entry.stringMember("kind"), "question");
    EXPECT_EQ(*state.member("attention")->stringMember("pane_id"), "p1");
    const JSON& machine = (*state.arrayMember("machines"))[0];
    EXPECT_EQ(*(*machine.arrayMember("spaces"))[0].intMember("agent_count"), 1);
    EXPECT_EQ(*(*state.arrayMember("agents"))[0].stringMember("space"), "main");
}

TEST(FleetExport, ShownPanesListWhatTheViewsShowWithTheirConversations) {
    // The panes a view shows, as the conversation feeds report them.
    struct Shown : ConversationFeedHooks {
        std::vector<AgentRef> panes;
        void linkOpened(const std::string&) override {}
        void linkLost(const std::string&) override {}
        void pushed(const ConversationPush&, const std::string&) override {}
        void paneRestarted(const AgentRef&) override {}
        void agentPanes(const std::set<AgentRef>&) override {}
        void machineRemoved(const std::string&, const std::vector<AgentRef>&) override {}
        void catchUp(const AgentRef&) override {}
        std::vector<AgentRef> visiblePanes() const override { return panes; }
    };
    OfflineFleet f;
    auto feeds = std::make_shared<Shown>();
    f.fleet->pushes.installConversationFeeds(feeds);
    f.addConnected("A", snapshotOf("A", {}, {agentIn("9"), agentIn("10")}));
    // Pane 9 has a conversation whose last reply is long and ends with a wide character; 10 has
    // none; B/1 is no pane of any snapshot.
    Transcript transcript;
    transcript.entries.push_back(TranscriptEntry(EntryRole::user, "hi"));
    transcript.entries.push_back(TranscriptEntry(EntryRole::assistant, "first"));
    transcript.entries.push_back(
        TranscriptEntry(EntryRole::assistant, std::string(119, 'x') + "\u00e9\u0301tail"));
    transcript.entries.push_back(TranscriptEntry(EntryRole::user, "thanks"));
    f.fleet->conversations.setTranscript(transcript, AgentRef{"A", "9"});
    feeds->panes = {{"A", "9"}, {"B", "1"}, {"A", "10"}};

    JSON state = controlState(*f.fleet, std::nullopt);
    EXPECT_EQ(JSON(*state.arrayMember("shown_panes")).serialized(),
              JSON::parse(R"([
                {"entries":null,"kind":"claude","last_reply":null,"machine":"A","pane_id":"10"},
                {"entries":4,"kind":"claude","last_reply":")" +
                          std::string(119, 'x') + "\u00e9\u0301" +
                          R"(","machine":"A","pane_id":"9"},
                {"entries":null,"kind":null,"last_reply":null,"machine":"B","pane_id":"1"}])")
                  .serialized());
}

TEST(StatusMenu, ListsWhatNeedsTheUserThenTheFixedCommands) {
    EXPECT_EQ(StatusMenuModel::label(0), "Tolvan");
    EXPECT_EQ(StatusMenuModel::label(2), "Tolvan, 2 need you");
    OfflineFleet f;
    EXPECT_EQ(StatusMenuModel::titles(*f.fleet).front(), "Nothing needs you");
    f.addConnected("A", snapshotOf("A", {itemFor("A", "p1", AttentionKind::question, at(9))}));
    EXPECT_EQ(StatusMenuModel::titles(*f.fleet),
              (std::vector<std::string>{"Question: task p1 — A", "-", "Next Needs You",
                                        "Open Tolvan", "Settings…", "Set Up Tolvan…",
                                        "Connect Companion App…", "-", "Quit Tolvan"}));
}

// The tray's menu as the app fills it when it opens: the items the status menu lists, each
// choosable but the placeholder, separators where it says, and each running its command; a line
// shows its agent.
TEST(StatusMenu, TheTraysMenuHoldsThoseItemsAndEachRunsItsCommand) {
    if (!&windowtest::window_rig::ensureApplication)
        GTEST_SKIP() << "built without the window rig";
    windowtest::window_rig::ensureApplication();
    OfflineFleet f;
    std::vector<std::string> ran;
    std::optional<AgentRef> opened;
    StatusMenuModel::Commands commands;
    commands.open = [&](const AgentRef& ref) { opened = ref; };
    commands.next = [&] { ran.push_back("next"); };
    commands.openApp = [&] { ran.push_back("open"); };
    commands.settings = [&] { ran.push_back("settings"); };
    commands.setUp = [&] { ran.push_back("setup"); };
    commands.connectPhone = [&] { ran.push_back("phone"); };
    commands.quit = [&] { ran.push_back("quit"); };
    auto shown = [](QMenu& menu) {
        std::vector<std::string> items;
        for (QAction* action : menu.actions())
            items.push_back(action->isSeparator() ? std::string("-")
                                                  : action->text().toStdString() +
                                                        (action->isEnabled() ? "" : " (off)"));
        return items;
    };
    QMenu menu;
    AppDelegate::fillTrayMenu(menu, *f.fleet, commands);
    EXPECT_EQ(shown(menu),
              (std::vector<std::string>{"Nothing needs you (off)", "-", "Next Needs You",
                                        "Open Tolvan", "Settings…", "Set Up Tolvan…",
                                        "Connect Companion App…", "-", "Quit Tolvan"}));

    f.addConnected("A", snapshotOf("A", {itemFor("A", "p1", AttentionKind::question, at(9)),
                                         itemFor("A", "p2", AttentionKind::asking, at(8))}));
    AppDelegate::fillTrayMenu(menu, *f.fleet, commands);
    std::vector<std::string> expected;
    for (const MenuLine& line : f.fleet->needsYouMenu())
        expected.push_back(line.title);
    ASSERT_EQ(expected.size(), 2u);
    for (const char* fixed : {"-", "Next Needs You", "Open Tolvan", "Settings…", "Set Up Tolvan…",
                              "Connect Companion App…", "-", "Quit Tolvan"})
        expected.push_back(fixed);
    EXPECT_EQ(shown(menu), expected);
    menu.actions()[1]->trigger();
    ASSERT_TRUE(opened);
    EXPECT_EQ(*opened, f.fleet->needsYouMenu()[1].ref);
    for (QAction* action : menu.actions())
        if (!action->isSeparator() && action->text() != menu.actions()[0]->text() &&
            action->text() != menu.actions()[1]->text())
            action->trigger();
    EXPECT_EQ(ran,
              (std::vector<std::string>{"next", "open", "settings", "setup", "phone", "quit"}));
}

TEST(FleetSnapshot, ANewSnapshotRenewsTheLivesOfExactlyThePanesThatCameWentOrRestarted) {
    const std::vector<PanexAgent> start = {agentIn("p1", "w1", "s1"), agentIn("p2", "w1", "s2"),
                                           agentIn("p3", "w1", "s3"), agentIn("p4", "w1", "s4")};
    auto changed = [&](std::size_t i, panex::AgentStatus::Case status) {
        PanexAgent agent = start[i];
        agent.status = panex::AgentStatus(status);
        return agent;
    };
    struct Case {
        const char* what;
        std::vector<PanexAgent> agents;
        std::set<std::string> renewed; // of p1..p5
    };
    const std::vector<Case> cases = {
        {"nothing moves", start, {}},
        {"a status changes",
         {start[0], changed(1, panex::AgentStatus::Case::blocked), start[2], start[3]},
         {}},
        {"the agents come in another order", {start[3], start[1], start[0], start[2]}, {}},
        {"an agent is added",
         {start[0], start[1], agentIn("p5", "w1", "s5"), start[2], start[3]},
         {"p5"}},
        {"an agent is removed", {start[0], start[2], start[3]}, {"p2"}},
        {"an agent restarts with a new session",
         {start[0], start[1], agentIn("p3", "w1", "s9"), start[3]},
         {"p3"}},
        {"all at once, reordered",
         {agentIn("p5", "w1", "s5"), start[3], changed(0, panex::AgentStatus::Case::idle),
          agentIn("p2", "w1", "s7")},
         {"p2", "p3", "p5"}},
    };
    for (const Case& c : cases) {
        OfflineFleet f;
        f.addConnected("A", snapshotOf("A", {}, start));
        MachineState* state = f.fleet->machine("A");
        std::map<std::string, PaneReadScope> before;
        for (const char* pane : {"p1", "p2", "p3", "p4", "p5"})
            before[pane] = state->paneLifetime(pane);
        f.fleet->applySnapshot(snapshotOf("A", {}, c.agents), "A");
        std::set<std::string> renewed;
        for (const auto& [pane, scope] : before)
            if (!(state->paneLifetime(pane) == scope))
                renewed.insert(pane);
        EXPECT_EQ(renewed, c.renewed) << c.what;
        ASSERT_TRUE(state->snapshot()) << c.what;
        EXPECT_EQ(state->snapshot()->agents, c.agents) << c.what;
    }
}

// Taking back what waits for a machine that is away, by the fleet's rules: only what no daemon
// can have yet goes, with its journal row, and what it was is given back (the question asks
// again, a message's text returns to the draft before what was typed since); anything a daemon
// may have is refused, and the user is told it went.

namespace fleetwithdraw {

PanexAgent agentIn(const std::string& pane) {
    PanexAgent agent;
    agent.paneID = pane;
    agent.workspaceID = "w1";
    agent.tabID = "w1-t1";
    agent.agent = "claude";
    agent.status = panex::AgentStatus(panex::AgentStatus::Case::idle);
    agent.name = "agent " + pane;
    return agent;
}

AttentionItem questionIn(const std::string& pane) {
    AttentionItem item;
    item.kind = AttentionKind::question;
    item.fingerprint = {"A", pane, 7, item.kind, "abc"};
    item.card.machine = "A";
    item.card.paneID = pane;
    item.card.title = "task " + pane;
    item.card.status = panex::AgentStatus(panex::AgentStatus::Case::blocked);
    item.waitingSince = std::chrono::system_clock::now();
    item.choices = {"Yes", "No"};
    return item;
}

/// Machine "A" with an agent in p1 (asking, when `asks`) that is away: its last snapshot is
/// known, its link never opens. Its outbox is journaled in the fixture's folder.
struct AwayFleet {
    explicit AwayFleet(bool asks) { open(asks); }

    void open(bool asks) {
        std::ofstream(dir.path() + "/config.toml") << "";
        fleet = std::make_unique<Fleet>(TolvanConfig(dir.path() + "/config.toml"), main, "here");
        fleet->openerFactory = [this](const Endpoint&) {
            return std::make_shared<SocketOpener>(dir.path() + "/nobody.sock");
        };
        fleet->commands.keepCommands(dir.path() + "/command-outbox.sqlite");
        fleet->add("A", Endpoint::local("unused"));
        MachineSnapshot snapshot;
        snapshot.machine = "A";
        snapshot.takenAt = std::chrono::system_clock::now();
        PanexWorkspace workspace;
        workspace.workspaceID = "w1";
        workspace.label = "main";
        workspace.number = 1;
        snapshot.workspaces.push_back(workspace);
        snapshot.agents = {agentIn("p1")};
        if (asks)
            snapshot.queue = {questionIn("p1")};
        fleet->applySnapshot(snapshot, "A");
        fleet->machine("A")->setConnected(false);
    }

    std::string answer(std::optional<AnswerOutcome>& outcome) {
        return fleet->answer(fleet->queue().list().at(0), std::string("Yes"), std::nullopt, {},
                             std::nullopt, [&](const AnswerOutcome& o) { outcome = o; });
    }

    std::size_t journaled() const { return fleet->outbox().journal->pendingCommands().size(); }

    const AgentRef ref{"A", "p1"};
    TempDir dir;
    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>();
    std::unique_ptr<Fleet> fleet;
};

} // namespace fleetwithdraw

TEST(FleetWithdraw, AnAnswerTakenBackLeavesTheOutboxAndItsJournalForGoodAndItsQuestionAsksAgain) {
    using namespace fleetwithdraw;
    AwayFleet f(true);
    std::optional<AnswerOutcome> outcome;
    const std::string id = f.answer(outcome);
    ASSERT_TRUE(f.fleet->queue().empty()); // answered: the question left
    ASSERT_EQ(f.journaled(), 1u);
    ASSERT_TRUE(f.fleet->canWithdraw(f.ref, id));
    EXPECT_FALSE(f.fleet->canWithdraw({"B", "p1"}, id)); // another machine's pane

    EXPECT_EQ(f.fleet->withdraw(f.ref, id), std::nullopt);
    // Whoever waited for the outcome hears that nothing was sent; the question is back.
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->message(), "Couldn't answer: withdrawn before A was back");
    EXPECT_EQ(f.fleet->queue().size(), 1u);
    EXPECT_TRUE(f.fleet->outbox().entries.empty());
    EXPECT_TRUE(f.fleet->waitingAnswers(f.ref).empty());
    EXPECT_EQ(f.journaled(), 0u);
    EXPECT_FALSE(f.fleet->lastAnswer().has_value()); // no note of a failure under the question

    // Once only: a second try finds nothing waiting and says so.
    EXPECT_FALSE(f.fleet->canWithdraw(f.ref, id));
    EXPECT_EQ(f.fleet->withdraw(f.ref, id), "Already sent to A: it can no longer be withdrawn");
    EXPECT_EQ(f.fleet->notice(), "Already sent to A: it can no longer be withdrawn");

    // The app started again on the same journal has nothing to send.
    f.fleet.reset();
    f.open(true);
    EXPECT_TRUE(f.fleet->outbox().entries.empty());
    EXPECT_EQ(f.fleet->queue().size(), 1u);
}

TEST(FleetWithdraw, WhatADaemonMayHaveIsNotTakenBackAndStillGetsItsOutcome) {
    using namespace fleetwithdraw;
    struct Case {
        std::string what;
        std::function<void(Fleet&, const std::string&)> then;
    };
    for (const Case& c : std::vector<Case>{
             {"handed to a link",
              [](Fleet&fleet, const std::string&id) { fleet.commands.outbox().markAttempted(id); }},
             {"held by the daemon",
              [](Fleet&fleet, const std::string&id) {
                  fleet.commands.recordReply(CommandReply::held(id), "A");
              }},
             {"answered", [](Fleet&fleet, const std::string&id) {
                  fleet.commands.recordReply(
                      CommandReply{id, CommandReply::Status::done, std::nullopt, std::nullopt},
                      "A");
              }}}) {
        SCOPED_TRACE(c.what);
        AwayFleet f(true);
        std::optional<AnswerOutcome> outcome;
        const std::string id = f.answer(outcome);
        c.then(*f.fleet, id);
        const bool settled = outcome.has_value();
        EXPECT_FALSE(f.fleet->canWithdraw(f.ref, id));
        EXPECT_EQ(f.fleet->withdraw(f.ref, id), "Already sent to A: it can no longer be withdrawn");
        EXPECT_EQ(outcome.has_value(), settled); // nothing pretends it was not sent
        EXPECT_TRUE(f.fleet->queue().empty());
        if (f.fleet->outbox().contains(id)) {
            // The daemon's reply still reaches the answer, once.
            f.fleet->commands.recordReply(
                CommandReply{id, CommandReply::Status::done, std::nullopt, std::nullopt}, "A");
            ASSERT_TRUE(outcome.has_value());
            EXPECT_EQ(outcome->message(), "Sent — awaiting confirmation");
        }
    }
}

TEST(FleetWithdraw, AMessageTakenBackIsTheDraftAgainBeforeWhatWasTypedSince) {
    using namespace fleetwithdraw;
    struct Case {
        std::string what;
        bool asks;
        bool feedback;
        std::string typedSince;
        std::string draft;
    };
    for (const Case& c : std::vector<Case>{
             {"a message to an agent at rest", false, false, "", "first thoughts"},
             {"a message that answers the question", true, false, "", "first thoughts"},
             {"review feedback", false, true, "", "first thoughts"},
             {"a message, with more typed since", false, false, "and more",
              "first thoughts\n\nand more"},
             {"review feedback, with a draft kept meanwhile", false, true, "and more",
              "first thoughts\n\nand more"}}) {
        SCOPED_TRACE(c.what);
        AwayFleet f(c.asks);
        MessagesController road(*f.fleet);
        if (c.feedback) {
            f.fleet->prompts.setDraft(f.ref, Draft{c.typedSince, {}});
            road.sendReview(f.ref, "first thoughts", std::nullopt);
        } else {
            f.fleet->prompts.setDraft(f.ref, Draft{"first thoughts", {}});
            road.sendMessage(f.ref, SendMode::afterTurn);
            f.fleet->prompts.setDraft(f.ref, Draft{c.typedSince, {}});
        }
        ASSERT_EQ(f.fleet->pendingMessages().at(f.ref).size(), 1u);
        const PendingMessage message = f.fleet->pendingMessages().at(f.ref)[0];
        ASSERT_TRUE(f.fleet->waitingNote(f.ref, message));
        ASSERT_EQ(f.fleet->outbox().entries.size(), 1u);
        EXPECT_EQ(f.fleet->queue().empty(), true); // a question is answered by the message
        ASSERT_TRUE(f.fleet->canWithdraw(f.ref, message.id));

        EXPECT_EQ(f.fleet->withdraw(f.ref, message.id), std::nullopt);
        EXPECT_FALSE(f.fleet->pendingMessages().contains(f.ref) &&
                     !f.fleet->pendingMessages().at(f.ref).empty());
        EXPECT_TRUE(f.fleet->outbox().entries.empty());
        EXPECT_EQ(f.journaled(), 0u);
        EXPECT_EQ(f.fleet->prompts.drafts.text(f.ref), c.draft);
        EXPECT_FALSE(f.fleet->prompts.messageErrors().contains(f.ref)); // nothing failed
        EXPECT_EQ(f.fleet->queue().size(), c.asks ? 1u : 0u);
        EXPECT_TRUE(f.fleet->panesWithWaitingAnswers().empty());
    }
}

namespace fleetwithdraw {

/// Holds every upload of message files until the test lets it end.
struct HeldUploads {
    explicit HeldUploads(Fleet& fleet) {
        MessagesController::sends(fleet).attachmentUploader =
            [this](const std::vector<Attachment>&, const AgentRef&, const std::string& id,
                   std::function<void(MessagesController::UploadResult)> done) {
                held.emplace_back(id, std::move(done));
            };
    }
    std::vector<std::pair<std::string, std::function<void(MessagesController::UploadResult)>>> held;
};

/// Sends `text` (with one file when `withFile`) from the pane's message box.
std::string send(AwayFleet& f, const std::string& text, bool withFile) {
    std::vector<Attachment> files;
    if (withFile)
        files.push_back(Attachment::fromInlineData("build log", "build.log"));
    f.fleet->prompts.setDraft(f.ref, Draft{text, files});
    MessagesController(*f.fleet).sendMessage(f.ref, SendMode::afterTurn);
    return f.fleet->pendingMessages().at(f.ref).back().id;
}

} // namespace fleetwithdraw

TEST(FleetWithdraw, AMessageWaitingBehindAnUploadIsTakenBackAndNeverSent) {
    using namespace fleetwithdraw;
    struct Case {
        std::string what;
        bool connected;
    };
    for (const Case& c : std::vector<Case>{{"while its machine is away", false},
                                           {"while its machine is connected", true}}) {
        SCOPED_TRACE(c.what);
        // What the pane's rows last heard of its messages, as they refresh on each change.
        std::vector<bool> heard;
        AwayFleet f(false);
        HeldUploads uploads(*f.fleet);
        f.fleet->machine("A")->setConnected(c.connected);
        const std::string uploading = send(f, "see the log", true);
        f.fleet->addObserver([&](FleetProperty property) {
            const auto& pending = f.fleet->pendingMessages();
            if (property == FleetProperty::pendingMessages && pending.contains(f.ref))
                heard.push_back(f.fleet->canWithdraw(f.ref, pending.at(f.ref).back().id));
        });
        const std::string behind = send(f, "  second thoughts\n", true);
        ASSERT_FALSE(heard.empty());
        EXPECT_TRUE(heard.back()); // its row offers Withdraw from the start
        ASSERT_EQ(uploads.held.size(), 1u);
        ASSERT_TRUE(f.fleet->outbox().entries.empty()); // no command carries either yet

        // The one whose files are on their way is no command yet either.
        EXPECT_TRUE(f.fleet->canWithdraw(f.ref, uploading));
        ASSERT_TRUE(f.fleet->canWithdraw(f.ref, behind));
        EXPECT_FALSE(f.fleet->canWithdraw({"A", "p2"}, behind)); // another pane's
        // Offered where they say they wait for their machine.
        const std::vector<WaitingAnswer> offered = f.fleet->withdrawable(f.ref);
        ASSERT_EQ(offered.size(), c.connected ? 0u : 2u);
        if (!offered.empty()) {
            EXPECT_EQ(offered[0].id, uploading);
            EXPECT_EQ(offered[1].id, behind);
        }

        EXPECT_EQ(f.fleet->withdraw(f.ref, behind), std::nullopt);
        // The draft holds it again as written, with its file; only the first is still shown.
        EXPECT_EQ(f.fleet->prompts.drafts.text(f.ref), "  second thoughts\n");
        ASSERT_TRUE(f.fleet->prompts.drafts.get(f.ref));
        EXPECT_EQ(f.fleet->prompts.drafts.get(f.ref)->attachments.size(), 1u);
        ASSERT_EQ(f.fleet->pendingMessages().at(f.ref).size(), 1u);
        EXPECT_EQ(f.fleet->pendingMessages().at(f.ref)[0].id, uploading);
        EXPECT_FALSE(f.fleet->canWithdraw(f.ref, behind));

        // The upload ends: the first goes, and nothing follows it.
        uploads.held[0].second({{}, std::nullopt});
        ASSERT_EQ(f.fleet->outbox().entries.size(), 1u);
        EXPECT_EQ(f.fleet->outbox().entries[0].command.id, uploading);
        EXPECT_EQ(uploads.held.size(), 1u);
        EXPECT_FALSE(MessagesController::sends(*f.fleet).queued.contains(f.ref));
    }
}

TEST(FleetWithdraw, AMessageWhoseFilesAreUploadingIsTakenBackAndTheNextOneGoesAlone) {
    using namespace fleetwithdraw;
    AwayFleet f(false);
    HeldUploads uploads(*f.fleet);
    const std::string uploading = send(f, "see the log", true);
    const std::string behind = send(f, "and the trace", true);
    ASSERT_EQ(uploads.held.size(), 1u);
    f.fleet->prompts.setDraft(f.ref, Draft{"typed since", {}});

    EXPECT_EQ(f.fleet->withdraw(f.ref, uploading), std::nullopt);
    // Its text and file are the draft again, before what was typed since; the one behind it
    // starts its own upload, and is as much this app's to take back as before.
    ASSERT_TRUE(f.fleet->prompts.drafts.get(f.ref));
    EXPECT_EQ(f.fleet->prompts.drafts.text(f.ref), "see the log\n\ntyped since");
    EXPECT_EQ(f.fleet->prompts.drafts.get(f.ref)->attachments.size(), 1u);
    EXPECT_FALSE(f.fleet->canWithdraw(f.ref, uploading));
    ASSERT_TRUE(f.main->runUntil([&] { return uploads.held.size() == 2u; }, 10));
    EXPECT_EQ(uploads.held[1].first, behind);
    EXPECT_TRUE(f.fleet->canWithdraw(f.ref, behind));

    // The withdrawn upload's end comes late and is dropped: only the second is ever a command,
    // and once it is, the command road decides whether it can still be taken back.
    uploads.held[0].second({{}, std::nullopt});
    EXPECT_TRUE(f.fleet->outbox().entries.empty());
    uploads.held[1].second({{}, std::nullopt});
    ASSERT_EQ(f.fleet->outbox().entries.size(), 1u);
    EXPECT_EQ(f.fleet->outbox().entries[0].command.id, behind);
    EXPECT_FALSE(f.fleet->pending.heldBeforeSend(behind));
    EXPECT_TRUE(f.fleet->canWithdraw(f.ref, behind)); // still in the outbox, the machine away
    ASSERT_EQ(f.fleet->pendingMessages().at(f.ref).size(), 1u);
    EXPECT_EQ(f.fleet->pendingMessages().at(f.ref)[0].id, behind);
}

// A failed upload leaves nothing held: the message is the draft again, with the failure.
TEST(FleetWithdraw, AFailedUploadIsNoLongerOfferedForWithdrawal) {
    using namespace fleetwithdraw;
    AwayFleet f(false);
    HeldUploads uploads(*f.fleet);
    const std::string id = send(f, "see the log", true);
    ASSERT_TRUE(f.fleet->canWithdraw(f.ref, id));
    uploads.held[0].second({{}, std::string("The machine refused the file")});
    EXPECT_FALSE(f.fleet->pending.heldBeforeSend(id));
    EXPECT_FALSE(f.fleet->canWithdraw(f.ref, id));
    EXPECT_EQ(f.fleet->prompts.drafts.text(f.ref), "see the log");
    EXPECT_TRUE(f.fleet->outbox().entries.empty());
}

TEST(FleetWithdraw, AMessageThatLeftTheUploadsQueueIsTakenBackFromTheOutbox) {
    using namespace fleetwithdraw;
    AwayFleet f(false);
    HeldUploads uploads(*f.fleet);
    send(f, "see the log", true);
    const std::string behind = send(f, "second thoughts", false);
    uploads.held[0].second({{}, std::nullopt});
    // Both are commands now, waiting for the machine; the second is taken back from there.
    ASSERT_EQ(f.fleet->outbox().entries.size(), 2u);
    ASSERT_TRUE(f.fleet->canWithdraw(f.ref, behind));
    EXPECT_EQ(f.fleet->withdraw(f.ref, behind), std::nullopt);
    ASSERT_EQ(f.fleet->outbox().entries.size(), 1u);
    EXPECT_NE(f.fleet->outbox().entries[0].command.id, behind);
    EXPECT_EQ(f.journaled(), 1u);
    EXPECT_EQ(f.fleet->prompts.drafts.text(f.ref), "second thoughts");
}

TEST(FleetWithdraw, TheAgentsMenuOffersWithdrawForOneThingAndASubmenuForSeveral) {
    using namespace fleetwithdraw;
    AwayFleet f(false);
    EXPECT_TRUE(ObjectMenus::withdrawals(*f.fleet, f.ref).empty());
    const std::string first = send(f, "first thoughts\nand a second line", false);
    std::vector<MenuAction> menu = ObjectMenus::withdrawals(*f.fleet, f.ref);
    ASSERT_EQ(menu.size(), 1u);
    EXPECT_EQ(menu[0].title, "Withdraw");
    EXPECT_TRUE(menu[0].submenu.empty());
    ASSERT_TRUE(menu[0].run);

    const std::string second =
        send(f, "Ünïcode words that run on well past wéll beyond one menu line", false);
    menu = ObjectMenus::withdrawals(*f.fleet, f.ref);
    ASSERT_EQ(menu.size(), 1u);
    EXPECT_EQ(menu[0].title, "Withdraw");
    ASSERT_EQ(menu[0].submenu.size(), 2u);
    EXPECT_EQ(menu[0].submenu[0].title, "first thoughts");
    EXPECT_EQ(menu[0].submenu[1].title, "Ünïcode words that run on well past w…");
    menu[0].submenu[1].run();
    EXPECT_EQ(f.fleet->prompts.drafts.text(f.ref),
              "Ünïcode words that run on well past wéll beyond one menu line");
    ASSERT_EQ(f.fleet->pendingMessages().at(f.ref).size(), 1u);
    EXPECT_EQ(f.fleet->pendingMessages().at(f.ref)[0].id, first);

    // Nothing once the machine is back: what waited is on its way.
    f.fleet->machine("A")->setConnected(true);
    EXPECT_TRUE(ObjectMenus::withdrawals(*f.fleet, f.ref).empty());
}
