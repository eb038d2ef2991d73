// Pane moves without a daemon: which multiplexer steps a pop-out, a drop, a move between tabs and
// a put-back send, in what order (a chain waits for each reply), what they remember and hold,
// where the selection and the keyboard go; saved arrangements in the configuration, and what a
// refused template says.

#include "app/DaemonFleet.hpp"
#include "app/ScriptedDaemon.hpp"
#include "app/canvas/CanvasController.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/FleetDefaults.hpp"
#include "core/overview/LayoutTemplate.hpp"
#include "core/overview/PaneTree.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace tolvan;
using apptest::TempDir;

namespace fleetmoves {

/// One tab of the fixture: its id, space, label and arrangement (pane ids in the leaves).
struct TabSpec {
    std::string tab;
    std::string space;
    std::string label;
    PaneTree tree;
    bool zoomed = false;
};

/// A snapshot of machine A with the tabs in order, a 90 x 30 area each, an agent named after
/// its pane in every pane, and a space (labelled "Space " and its id) for each space named.
MachineSnapshot snapshotOf(const std::vector<TabSpec>& specs) {
    MachineSnapshot s;
    s.machine = "A";
    s.takenAt = std::chrono::system_clock::now();
    s.layouts = std::vector<TabLayout>{};
    s.tabs = std::vector<PanexTab>{};
    for (const TabSpec& spec : specs) {
        if (std::none_of(s.workspaces.begin(), s.workspaces.end(),
                         [&](const PanexWorkspace& w) { return w.workspaceID == spec.space; })) {
            PanexWorkspace workspace;
            workspace.workspaceID = spec.space;
            workspace.label = "Space " + spec.space;
            s.workspaces.push_back(workspace);
        }
        TabLayout layout;
        layout.tabID = spec.tab;
        layout.workspaceID = spec.space;
        layout.area = {0, 0, 90, 30};
        layout = laying(layout, spec.tree);
        layout.zoomed = spec.zoomed;
        if (spec.zoomed)
            layout.focusedPaneID = spec.tree.panes().front();
        s.layouts->push_back(layout);
        s.tabs->push_back(PanexTab{spec.tab,
                                   spec.space,
                                   1,
                                   spec.label,
                                   {},
                                   static_cast<std::int64_t>(spec.tree.panes().size())});
        for (const std::string& pane : spec.tree.panes()) {
            PanexAgent agent;
            agent.paneID = pane;
            agent.tabID = spec.tab;
            agent.workspaceID = spec.space;
            agent.agent = "claude";
            agent.name = "agent " + pane;
            s.agents.push_back(agent);
        }
    }
    return s;
}

PaneTree leaf(const std::string& pane) {
    return PaneTree::leaf(pane);
}
PaneTree across(PaneTree first, PaneTree second, double ratio = 0.5) {
    return PaneTree::split("right", ratio, std::move(first), std::move(second));
}
PaneTree stacked(PaneTree first, PaneTree second, double ratio = 0.5) {
    return PaneTree::split("down", ratio, std::move(first), std::move(second));
}

/// A "pane.move" result naming where the pane went.
JSON moveResult(const std::string& from, const std::string& pane, const std::string& tab,
                const std::string& space) {
    return JSON::object(
        {{"type", "pane_move"},
         {"move_result", JSON::object({{"previous_pane_id", from},
                                       {"pane", JSON::object({{"pane_id", pane},
                                                              {"tab_id", tab},
                                                              {"workspace_id", space}})}})}});
}

struct MoveFleet {
    TempDir dir;
    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>();
    std::unique_ptr<Fleet> fleet;
    std::vector<PopOut> opened;
    std::vector<std::string> failures;

    explicit MoveFleet(const MachineSnapshot& snapshot, bool opener = true) {
        fleet = apptest::offlineFleet(dir.path(), main, snapshot);
        if (opener)
            CanvasController::openPopOut(*fleet) = [this](const PopOut& popOut) {
                opened.push_back(popOut);
            };
        fleet->commands.onCommandFailed = [this](const std::string& text) {
            failures.push_back(text);
        };
    }
    /// Every command sent so far, oldest first, as "method params".
    std::vector<std::string> sent() const {
        std::vector<std::string> out;
        for (const auto& [id, line] : log)
            out.push_back(line);
        return out;
    }
    /// Records what the outbox holds now that was not recorded before.
    void collect() {
        for (const Outbox::Entry& entry : fleet->outbox().entries) {
            if (std::any_of(log.begin(), log.end(),
                            [&](const auto& seen) { return seen.first == entry.command.id; }))
                continue;
            const auto* panex = entry.command.action.as<CommandActions::Panex>();
            log.emplace_back(entry.command.id,
                             panex ? panex->method + " " + JSON(panex->params).serialized() : "?");
        }
    }
    std::vector<std::string> sentNow() {
        collect();
        return sent();
    }
    /// Answers the newest command (collected first).
    void answer(std::optional<JSON> result = std::nullopt,
                CommandReply::Status status = CommandReply::Status::done) {
        collect();
        ASSERT_FALSE(log.empty());
        fleet->commands.recordReply({log.back().first, status, std::move(result),
                                     status == CommandReply::Status::failed
                                         ? std::optional<std::string>("refused")
                                         : std::nullopt},
                                    "A");
        collect();
    }
    /// Answers the command sent `index`-th (from 0).
    void answerAt(std::size_t index, std::optional<JSON> result) {
        collect();
        ASSERT_LT(index, log.size());
        fleet->commands.recordReply(
            {log[index].first, CommandReply::Status::done, std::move(result), std::nullopt}, "A");
        collect();
    }
    void answerAll() {
        collect();
        for (const auto& [id, line] : std::vector(log))
            fleet->commands.recordReply(
                {id, CommandReply::Status::done, std::nullopt, std::nullopt}, "A");
        collect();
    }
    std::vector<std::pair<std::string, std::string>> log;
};

/// The origin of a whole tab: its space, id and position.
PopOutOrigin tabOrigin(const std::string& space, const std::string& tab, std::int64_t index) {
    PopOutOrigin origin;
    origin.workspace = space;
    origin.tab = tab;
    origin.index = index;
    return origin;
}

std::string method(const std::string& line) {
    return line.substr(0, line.find(' '));
}

TEST(FleetChains, EachStepWaitsForThePreviousReplyAndAFailureEndsTheChain) {
    MoveFleet f(snapshotOf({{"t1", "w1", "", across(leaf("p1"), leaf("p2"))}}));
    int finished = 0;
    std::vector<std::optional<JSON>> seen;
    auto next = [&](const std::optional<JSON>& result) -> std::optional<PaneTree::Step> {
        seen.push_back(result);
        if (seen.size() > 3)
            return std::nullopt;
        return PaneTree::Step{"pane.zoom", {{"n", JSON(static_cast<double>(seen.size()))}}};
    };
    CanvasController(*f.fleet).chainSteps(
        "A", next, [&] { ++finished; }, nullptr);
    EXPECT_EQ(f.sentNow().size(), 1u);
    f.answer(JSON("one"));
    EXPECT_EQ(f.sentNow().size(), 2u);
    EXPECT_EQ(seen.back(), JSON("one"));
    f.answer();
    f.answer();
    EXPECT_EQ(f.sentNow().size(), 3u);
    EXPECT_EQ(finished, 1);

    // A failed step ends the chain: no further step, no finish, the failure reaches the user.
    int failed = 0;
    seen.clear();
    CanvasController(*f.fleet).chainSteps(
        "A", next, [&] { ++finished; },
        [&](const CommandReply& reply) { failed += reply.error == "refused"; });
    f.answer(std::nullopt, CommandReply::Status::failed);
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(f.sentNow().size(), 4u);
    EXPECT_EQ(f.failures, std::vector<std::string>{"refused"});

    // A machine the fleet does not know fails the first step; nothing to send finishes at once.
    CanvasController(*f.fleet).chainSteps(
        "nowhere", next, [&] { ++finished; }, [&](const CommandReply&) { ++failed; });
    EXPECT_EQ(failed, 2);
    CanvasController(*f.fleet).chainSteps(
        "A", [](const auto&) { return std::nullopt; }, [&] { ++finished; }, nullptr);
    EXPECT_EQ(finished, 2);
}

TEST(FleetPopOuts, APaneMovesToASpaceOfItsOwnRememberingWhereItSat) {
    // Alone in a space of one tab: the space itself opens, nothing is sent.
    MoveFleet alone(snapshotOf({{"t1", "w1", "", leaf("p1")}}));
    CanvasController(*alone.fleet).popOut(AgentRef{"A", "p1"});
    EXPECT_TRUE(alone.sentNow().empty());
    ASSERT_EQ(alone.opened.size(), 1u);
    EXPECT_EQ(alone.opened[0], PopOut(PopOuts::Space{"A", "w1"}));

    // Beside one other pane: one move to a new space named after the agent, the window opens
    // after the reply, and the other pane is the neighbour to dock beside later.
    MoveFleet pair(snapshotOf({{"t1", "w1", "", across(leaf("p1"), leaf("p2"), 0.6)}}));
    std::optional<AgentRef> arrivedAs;
    ASSERT_TRUE(CanvasController(*pair.fleet)
                    .moveToNewSpace({"A", "p1"}, [&](const std::string&, const PopOutOrigin&,
                                                     const std::optional<AgentRef>& pane) {
                        arrivedAs = pane;
                    }));
    CanvasController(*pair.fleet).popOut(AgentRef{"A", "p1"});
    std::vector<std::string> sent = pair.sentNow();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1], "pane.move {\"destination\":{\"label\":\"agent p1\",\"type\":"
                       "\"new_workspace\"},\"pane_id\":\"p1\"}");
    EXPECT_TRUE(pair.opened.empty());
    pair.answer(moveResult("p1", "w2:p1", "w2:t1", "w2"));
    PopOutOrigin beside{"w1",         "t1",         0,    "p2", "right", 0.6, true, std::nullopt,
                        std::nullopt, std::nullopt, false};
    ASSERT_EQ(pair.opened.size(), 1u);
    EXPECT_EQ(pair.opened[0], PopOut(PopOuts::Moved{"A", "w2", beside}));
    pair.answerAt(0, moveResult("p1", "w3:p1", "w3:t1", "w3"));
    EXPECT_EQ(arrivedAs, (AgentRef{"A", "w3:p1"}));

    // Beside a split of two: the old tab's panes and shape are kept to rebuild it. A zoomed
    // tab is unzoomed first. The pane is the second tab of its space.
    MoveFleet three(
        snapshotOf({{"t0", "w1", "", leaf("p0")},
                    {"t1", "w1", "", across(leaf("p1"), stacked(leaf("p2"), leaf("p3"))), true}}));
    CanvasController(*three.fleet).popOut(AgentRef{"A", "p1"}, ScreenPoint{5, 6});
    EXPECT_EQ(PaneDragState::popOutPoint, (ScreenPoint{5, 6}));
    sent = three.sentNow();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(method(sent[0]), "pane.zoom");
    three.answer(moveResult("p1", "w2:p1", "w2:t1", "w2"));
    ASSERT_EQ(three.opened.size(), 1u);
    const auto& moved = std::get<PopOuts::Moved>(three.opened[0]);
    EXPECT_EQ(moved.from.index, 1);
    EXPECT_EQ(moved.from.panes, (std::vector<std::string>{"", "p2", "p3"}));
    EXPECT_EQ(moved.from.shape, "R0.5(P,D0.5(P,P))");

    // A refused move opens nothing; without a window opener nothing happens at all.
    MoveFleet refused(snapshotOf({{"t1", "w1", "", across(leaf("p1"), leaf("p2"))}}));
    CanvasController(*refused.fleet).popOut(AgentRef{"A", "p2"});
    refused.answer(std::nullopt, CommandReply::Status::failed);
    EXPECT_TRUE(refused.opened.empty());
    MoveFleet closed(snapshotOf({{"t1", "w1", "", across(leaf("p1"), leaf("p2"))}}), false);
    CanvasController(*closed.fleet).popOut(AgentRef{"A", "p2"}, ScreenPoint{1, 2});
    EXPECT_TRUE(closed.sentNow().empty());
    EXPECT_EQ(PaneDragState::popOutPoint, (ScreenPoint{1, 2}));
    PaneDragState::popOutPoint.reset();
}

TEST(FleetPopOuts, ATabMovesWithAllItsPanesUnlessItIsItsSpacesOnlyTab) {
    MoveFleet only(snapshotOf({{"t1", "w1", "Work", across(leaf("p1"), leaf("p2"))}}));
    EXPECT_TRUE(CanvasController(*only.fleet).canPopOut("A", "t1"));
    EXPECT_FALSE(CanvasController(*only.fleet).canPopOut("A", "t9"));
    CanvasController(*only.fleet).popOut("A", only.fleet->tabs("A", "w1").front());
    EXPECT_TRUE(only.sentNow().empty());
    ASSERT_EQ(only.opened.size(), 1u);
    EXPECT_EQ(only.opened[0], PopOut(PopOuts::Space{"A", "w1"}));

    for (const std::string label : {"Build", ""}) {
        SCOPED_TRACE(label);
        MoveFleet two(snapshotOf(
            {{"t1", "w1", "", leaf("p1")}, {"t2", "w1", label, across(leaf("p2"), leaf("p3"))}}));
        CanvasController(*two.fleet).popOut("A", two.fleet->tabs("A", "w1").back());
        std::vector<std::string> sent = two.sentNow();
        ASSERT_EQ(sent.size(), 1u);
        // Named after the tab, else after its space; the new tab keeps the tab's own label.
        JSON destination =
            label.empty()
                ? JSON::object({{"label", "Space w1"}, {"type", "new_workspace"}})
                : JSON::object({{"label", label}, {"tab_label", label}, {"type", "new_workspace"}});
        EXPECT_EQ(sent[0],
                  "pane.move " +
                      JSON::object({{"destination", destination}, {"pane_id", "p2"}}).serialized());
        two.answer(moveResult("p2", "w2:p1", "w2:t1", "w2"));
        sent = two.sentNow();
        ASSERT_EQ(sent.size(), 2u); // the second pane waits for the first one's reply
        EXPECT_NE(sent[1].find("\"target_pane_id\":\"w2:p1\""), std::string::npos) << sent[1];
        EXPECT_TRUE(two.opened.empty());
        two.answer(moveResult("p3", "w2:p2", "w2:t1", "w2"));
        ASSERT_EQ(two.opened.size(), 1u);
        EXPECT_EQ(two.opened[0], PopOut(PopOuts::Moved{"A", "w2", tabOrigin("w1", "t2", 1)}));
    }
}

TEST(FleetPaneDrops, EdgesDockCentresSwapAndOnlyWithinOneMachine) {
    MachineSnapshot snapshot = snapshotOf({{"t1", "w1", "", across(leaf("p1"), leaf("p2"))},
                                           {"t2", "w1", "", across(leaf("p3"), leaf("p4")), true}});
    {
        MoveFleet f(snapshot);
        f.fleet->add("B", Endpoint::local("unused"));
        f.fleet->applySnapshot(snapshot, "B");
        CanvasController(*f.fleet).movePane({"A", "p1"}, {"A", "p1"}, PaneDropZone::left);
        CanvasController(*f.fleet).movePane({"A", "p1"}, {"B", "p2"}, PaneDropZone::left);
        EXPECT_TRUE(f.sentNow().empty());
        // The centre of a pane in another tab: only the zoomed tab is unzoomed.
        CanvasController(*f.fleet).movePane({"A", "p1"}, {"A", "p3"}, PaneDropZone::center);
        std::vector<std::string> sent = f.sentNow();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(method(sent[0]), "pane.zoom");
        // The centre of a pane in the same tab swaps.
        CanvasController(*f.fleet).movePane({"A", "p1"}, {"A", "p2"}, PaneDropZone::center);
        EXPECT_EQ(method(f.sentNow().back()), "pane.swap");
    }
    {
        // The left edge of a pane in another tab: docked before it, one step per reply, and the
        // selection follows the pane to its new id.
        MoveFleet f(snapshot);
        f.fleet->setSelectedAgent(AgentRef{"A", "p1"});
        CanvasController(*f.fleet).movePane({"A", "p1"}, {"A", "p4"}, PaneDropZone::left);
        std::vector<std::string> sent = f.sentNow();
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(method(sent[0]), "pane.zoom");
        EXPECT_EQ(sent[1], "pane.move {\"destination\":{\"ratio\":0.5,\"split\":\"right\","
                           "\"tab_id\":\"t2\",\"target_pane_id\":\"p4\",\"type\":\"tab\"},"
                           "\"pane_id\":\"p1\"}");
        // Both tabs show the move at once.
        ASSERT_TRUE(f.fleet->layoutHold.held("A", "t1"));
        ASSERT_TRUE(f.fleet->layoutHold.held("A", "t2"));
        EXPECT_EQ(PaneTree::fromLayout(*f.fleet->layoutHold.held("A", "t2"))->panes(),
                  (std::vector<std::string>{"p3", "p1", "p4"}));
        f.answer(moveResult("p1", "p9", "t2", "w1"));
        sent = f.sentNow();
        ASSERT_EQ(sent.size(), 3u);
        EXPECT_EQ(sent[2], "pane.swap {\"source_pane_id\":\"p9\",\"target_pane_id\":\"p4\"}");
        EXPECT_EQ(f.fleet->selectedAgent(), (AgentRef{"A", "p1"}));
        f.answer();
        EXPECT_EQ(f.fleet->selectedAgent(), (AgentRef{"A", "p9"}));
        EXPECT_FALSE(f.fleet->layoutHold.held("A", "t1"));
        EXPECT_FALSE(f.fleet->layoutHold.held("A", "t2"));
    }
    {
        // The bottom edge of a pane in the same tab: the whole dock at once, its layout held
        // until the last reply.
        MoveFleet f(snapshot);
        CanvasController(*f.fleet).movePane({"A", "p1"}, {"A", "p2"}, PaneDropZone::bottom);
        std::vector<std::string> sent = f.sentNow();
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0], "pane.move {\"destination\":{\"type\":\"new_tab\",\"workspace_id\":"
                           "\"w1\"},\"pane_id\":\"p1\"}");
        EXPECT_NE(sent[1].find("\"split\":\"down\""), std::string::npos) << sent[1];
        std::optional<TabLayout> held = f.fleet->layoutHold.held("A", "t1");
        ASSERT_TRUE(held);
        EXPECT_EQ(PaneTree::fromLayout(*held)->text(), stacked(leaf(""), leaf("")).text());
        EXPECT_EQ(held->panes.front().paneID, "p2");
        f.answerAll();
        EXPECT_FALSE(f.fleet->layoutHold.held("A", "t1"));
    }
}

TEST(FleetPaneDrops, MovesIntoATabOrANewTabFollowTheMovedPane) {
    MachineSnapshot snapshot = snapshotOf({{"t1", "w1", "", across(leaf("p1"), leaf("p2"))},
                                           {"t2", "w1", "", leaf("p3")},
                                           {"t3", "w2", "", leaf("p4")}});
    MoveFleet f(snapshot);
    MachineSnapshot other = snapshotOf({{"t9", "w9", "", leaf("q1")}});
    f.fleet->add("B", Endpoint::local("unused"));
    f.fleet->applySnapshot(other, "B");
    auto tab = [&](const std::string& id) { return PanexTab{id, "w1", 1, "", {}, 1}; };
    // Its own tab, a tab nobody lists, a tab of another machine: nothing.
    CanvasController(*f.fleet).movePane(AgentRef{"A", "p1"}, tab("t1"));
    CanvasController(*f.fleet).movePane(AgentRef{"A", "p1"}, tab("t7"));
    CanvasController(*f.fleet).movePane(AgentRef{"A", "p1"}, tab("t9"));
    // The only pane of a tab into a new tab of its own space: nothing.
    CanvasController(*f.fleet).movePane(AgentRef{"A", "p3"}, "w1", "A");
    CanvasController(*f.fleet).movePane(AgentRef{"A", "p3"}, "w2", "B");
    EXPECT_TRUE(f.sentNow().empty());

    struct Case {
        const char* what;
        std::optional<JSON> result;
        std::string selected;
    };
    const JSON pane = JSON::object({{"pane", JSON::object({{"pane_id", "p8"}})}});
    const std::vector<Case> cases{
        {"wrapped", JSON::object({{"move_result", pane}}), "p8"},
        {"bare", pane, "p8"},
        {"no result", std::nullopt, "p1"},
        {"not a text", JSON::object({{"pane", JSON::object({{"pane_id", 8}})}}), "p1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        f.fleet->setSelectedAgent(AgentRef{"A", "p1"});
        CanvasController(*f.fleet).movePane(AgentRef{"A", "p1"}, tab("t2"));
        EXPECT_EQ(f.sentNow().back(),
                  "pane.move {\"destination\":{\"split\":\"right\",\"tab_id\":\"t2\",\"type\":"
                  "\"tab\"},\"pane_id\":\"p1\"}");
        f.answer(c.result);
        EXPECT_EQ(f.fleet->selectedAgent(), (AgentRef{"A", c.selected}));
    }
    CanvasController(*f.fleet).movePane(AgentRef{"A", "p3"}, "w2", "A");
    EXPECT_EQ(f.sentNow().back(), "pane.move {\"destination\":{\"type\":\"new_tab\","
                                  "\"workspace_id\":\"w2\"},\"pane_id\":\"p3\"}");
}

/// A moved-out space w2 holding `moved` (one tab per tree), and the old space w1 with tab t1.
MachineSnapshot movedOut(const PaneTree& old, const std::vector<PaneTree>& moved) {
    std::vector<TabSpec> specs{{"t1", "w1", "", old}};
    for (std::size_t i = 0; i < moved.size(); ++i)
        specs.push_back(
            {"w2:t" + std::to_string(i + 1), "w2", "back " + std::to_string(i), moved[i]});
    return snapshotOf(specs);
}

TEST(FleetPutBack, APaneDocksBesideItsOldNeighbourAndRebuildsTheOldTab) {
    const PopOutOrigin origin{"w1",
                              "t1",
                              0,
                              "p2",
                              "right",
                              0.6,
                              true,
                              std::vector<std::string>{"", "p2", "p3"},
                              "R0.6(P,D0.5(P,P))",
                              std::nullopt,
                              false};
    {
        // The old tab holds exactly the remembered panes: dock, then rebuild, the rebuilt
        // arrangement held from the landing reply to the last one.
        MoveFleet f(movedOut(stacked(leaf("p2"), leaf("p3")), {leaf("w2:p1")}));
        std::optional<AgentRef> landed;
        bool called = false;
        CanvasController(*f.fleet).putBack("A", "w2", origin,
                                           [&](const std::optional<AgentRef>& pane) {
                                               called = true;
                                               landed = pane;
                                           });
        std::vector<std::string> sent = f.sentNow();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0], "pane.move {\"destination\":{\"ratio\":0.6,\"split\":\"right\","
                           "\"tab_id\":\"t1\",\"target_pane_id\":\"p2\",\"type\":\"tab\"},"
                           "\"pane_id\":\"w2:p1\"}");
        EXPECT_FALSE(f.fleet->layoutHold.held("A", "t1"));
        f.answer(moveResult("w2:p1", "p7", "t1", "w1"));
        std::optional<TabLayout> held = f.fleet->layoutHold.held("A", "t1");
        ASSERT_TRUE(held);
        EXPECT_EQ(PaneTree::fromLayout(*held)->text(),
                  across(leaf("p7"), stacked(leaf("p2"), leaf("p3")), 0.6).text());
        while (!called && f.sentNow().size() < 12)
            f.answer();
        EXPECT_TRUE(called);
        EXPECT_EQ(landed, (AgentRef{"A", "p7"}));
        EXPECT_FALSE(f.fleet->layoutHold.held("A", "t1"));
    }
    {
        // The neighbour has closed: beside the old tab's first pane, as second child.
        MoveFleet f(movedOut(leaf("p3"), {leaf("w2:p1")}));
        CanvasController(*f.fleet).putBack("A", "w2", origin);
        std::vector<std::string> sent = f.sentNow();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_NE(sent[0].find("\"target_pane_id\":\"p3\""), std::string::npos) << sent[0];
        f.answer(moveResult("w2:p1", "p7", "t1", "w1"));
        EXPECT_EQ(f.sentNow().size(), 1u); // second child: no swap
        EXPECT_FALSE(f.fleet->layoutHold.held("A", "t1"));
    }
    {
        // The old tab has gained a pane: still docks beside the neighbour, before it, but holds
        // nothing and rebuilds nothing.
        MoveFleet f(movedOut(stacked(leaf("p2"), across(leaf("p3"), leaf("p4"))), {leaf("w2:p1")}));
        CanvasController(*f.fleet).putBack("A", "w2", origin);
        f.answer(moveResult("w2:p1", "p7", "t1", "w1"));
        std::vector<std::string> sent = f.sentNow();
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(method(sent[1]), "pane.swap");
        EXPECT_FALSE(f.fleet->layoutHold.held("A", "t1"));
    }
}

TEST(FleetPutBack, SeveralTabsGoBackWholeAndMissingPlacesSendNothing) {
    const PopOutOrigin origin = tabOrigin("w1", "t1", 2);
    MoveFleet f(movedOut(leaf("p1"), {across(leaf("w2:p1"), leaf("w2:p2")), leaf("w2:p3")}));
    CanvasController(*f.fleet).putBack("A", "w2", origin);
    std::vector<std::string> sent = f.sentNow();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], "pane.move {\"destination\":{\"label\":\"back 0\",\"type\":\"new_tab\","
                       "\"workspace_id\":\"w1\"},\"pane_id\":\"w2:p1\"}");
    f.answer(moveResult("w2:p1", "p5", "t5", "w1"));
    f.answer(moveResult("w2:p2", "p6", "t5", "w1"));
    sent = f.sentNow();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2], "tab.move {\"insert_index\":2,\"tab_id\":\"t5\"}");
    f.answer();
    EXPECT_NE(f.sentNow().back().find("\"label\":\"back 1\""), std::string::npos);

    // The old space is gone; a moved tab without a layout yet: nothing is sent.
    MoveFleet gone(movedOut(leaf("p1"), {leaf("w2:p1")}));
    CanvasController(*gone.fleet).putBack("A", "w2", tabOrigin("w7", "t1", 0));
    MachineSnapshot unlaid = movedOut(leaf("p1"), {leaf("w2:p1"), leaf("w2:p2")});
    unlaid.layouts->pop_back();
    MoveFleet early(unlaid);
    CanvasController(*early.fleet).putBack("A", "w2", origin);
    EXPECT_TRUE(gone.sentNow().empty());
    EXPECT_TRUE(early.sentNow().empty());
}

TEST(FleetKeyboard, ASpaceGivesTheKeyboardToItsShownPaneUnlessItHoldsTheSelection) {
    MachineSnapshot snapshot = snapshotOf({{"t1", "w1", "", across(leaf("p1"), leaf("p2"))},
                                           {"t2", "w1", "", leaf("p3")},
                                           {"t3", "w2", "", leaf("p4")}});
    snapshot.workspaces[0].activeTabID = "t2";
    MoveFleet f(snapshot);
    auto defaults = std::make_shared<MemoryDefaults>();
    f.fleet->useDefaults(defaults);
    CanvasController(*f.fleet).takeKeyboard("A", "w1"); // nothing selected: the active tab's pane
    EXPECT_EQ(f.fleet->selectedAgent(), (AgentRef{"A", "p3"}));
    EXPECT_EQ(f.fleet->paneMemory.last("A", "w1"), "p3");
    f.fleet->setSelectedAgent(AgentRef{"A", "p2"});
    CanvasController(*f.fleet).takeKeyboard("A", "w1"); // the selection already lies there
    EXPECT_EQ(f.fleet->selectedAgent(), (AgentRef{"A", "p2"}));
    CanvasController(*f.fleet).takeKeyboard("A", "w2");
    EXPECT_EQ(f.fleet->selectedAgent(), (AgentRef{"A", "p4"}));
    CanvasController(*f.fleet).takeKeyboard("A", "w1"); // back: the pane remembered for the space
    EXPECT_EQ(f.fleet->selectedAgent(), (AgentRef{"A", "p3"}));
    CanvasController(*f.fleet).takeKeyboard("A", "w9");
    EXPECT_EQ(f.fleet->selectedAgent(), (AgentRef{"A", "p3"}));
    EXPECT_EQ(CanvasController(*f.fleet).machineName("t3"), "A");
    EXPECT_EQ(CanvasController(*f.fleet).machineName("t8"), std::nullopt);

    // The memory outlasts the app: a fleet started later on the same remembered values goes back
    // to the same pane; a stored map holding anything but pane ids is dropped whole.
    EXPECT_EQ(defaults->value("tolvan.lastPane"),
              JSON(JSON::Object{{"A\x1fw1", JSON("p3")}, {"A\x1fw2", JSON("p4")}}));
    EXPECT_EQ(*defaults->value("tolvan.lastPaneInTab").asObject()->find("A\x1ft2"), JSON("p3"));
    MoveFleet later(snapshot);
    later.fleet->useDefaults(defaults);
    CanvasController(*later.fleet).takeKeyboard("A", "w1");
    EXPECT_EQ(later.fleet->selectedAgent(), (AgentRef{"A", "p3"}));
    defaults->set("tolvan.lastPane",
                  JSON(JSON::Object{{"A\x1fw1", JSON("p3")}, {"A\x1fw2", JSON(4)}}));
    MoveFleet damaged(snapshot);
    damaged.fleet->useDefaults(defaults);
    EXPECT_EQ(damaged.fleet->paneMemory.last("A", "w1"), std::nullopt);
    EXPECT_EQ(damaged.fleet->paneMemory.lastInTab("A", "t2"), "p3");
}

TEST(FleetSavedLayouts, NamesAreCleanedSavingReplacesTheSameNameAndKeepsUnreadableEntries) {
    MoveFleet f(
        snapshotOf({{"t1", "w1", "", across(leaf("p1"), stacked(leaf("p2"), leaf("p3")))}}));
    TolvanConfig config = f.fleet->config();
    config.set("layout.saved", JSON::array({"no colon here", " : R0.5(P,P)", "Broken: R2(P,P)",
                                            "Wide:R0.7(P,P)", "Tall: D 0.5 ( P , P )"}));
    f.fleet->setConfig(config);
    auto names = [&] {
        std::vector<std::string> out;
        for (const auto& [name, tree] : CanvasController(*f.fleet).savedLayouts())
            out.push_back(name + "=" + tree.text());
        return out;
    };
    EXPECT_EQ(names(), (std::vector<std::string>{"Wide=R0.7(P,P)", "Tall=D0.5(P,P)"}));

    CanvasController(*f.fleet).saveLayout("A", "t1", "  Wi:de\t");
    CanvasController(*f.fleet).saveLayout("A", "t1", " :: ");
    CanvasController(*f.fleet).saveLayout("A", "t9", "Other");
    EXPECT_EQ(f.fleet->config().list("layout.saved"),
              (std::vector<std::string>{"no colon here", " : R0.5(P,P)", "Broken: R2(P,P)",
                                        "Tall: D 0.5 ( P , P )", "Wide: R0.5(P,D0.5(P,P))"}));
    // Read back from the file the save wrote.
    f.fleet->reloadConfig();
    EXPECT_EQ(names(), (std::vector<std::string>{"Tall=D0.5(P,P)", "Wide=R0.5(P,D0.5(P,P))"}));
}

TEST(FleetTemplates, ARefusedTemplateSaysWhyOrThatItFailed) {
    MoveFleet f(snapshotOf({{"t1", "w1", "", leaf("p1")}}));
    std::optional<LayoutTemplate> pair =
        LayoutTemplate::fromEntry("Pair: {\"type\":\"pane\",\"command\":[\"sleep\"]}");
    ASSERT_TRUE(pair);
    for (const auto& [error, notice] :
         std::vector<std::pair<std::optional<std::string>, std::string>>{
             {"no room", "panex on A could not open Pair: no room"},
             {std::nullopt, "panex on A could not open Pair: failed"},
             {"", "panex on A could not open Pair: failed"}}) {
        CanvasController(*f.fleet).openTemplate(*pair, "A", "w1");
        std::vector<std::string> sent = f.sentNow();
        EXPECT_EQ(sent.back(),
                  "layout.apply {\"focus\":false,\"root\":{\"command\":[\"sleep\"],"
                  "\"type\":\"pane\"},\"tab_label\":\"Pair\",\"workspace_id\":\"w1\"}");
        f.fleet->commands.recordReply(
            {f.log.back().first, CommandReply::Status::failed, std::nullopt, error}, "A");
        EXPECT_EQ(f.fleet->notice(), notice);
    }
}

TEST(FleetSpaces, TheFleetWideOrderIsNumberedSteppedAndWrapped) {
    // A holds spaces numbered 2 and 1, B one numbered 1: the order is A's 1, A's 2, B's 1.
    MachineSnapshot a = snapshotOf({{"t1", "w1", "", leaf("p1")}, {"t2", "w2", "", leaf("p2")}});
    a.workspaces[0].number = 2;
    a.workspaces[1].number = 1;
    MoveFleet f(a);
    MachineSnapshot b = snapshotOf({{"t9", "w9", "", leaf("p9")}});
    b.machine = "B";
    b.workspaces[0].number = 1;
    f.fleet->add("B", Endpoint::local("unused"));
    f.fleet->applySnapshot(b, "B");
    using Position = std::pair<std::string, std::string>;
    EXPECT_EQ(f.fleet->spaceOrder(),
              (std::vector<Position>{{"A", "w2"}, {"A", "w1"}, {"B", "w9"}}));
    auto selected = [&] {
        return Position{f.fleet->selectedMachine().value_or(""),
                        f.fleet->selectedSpace().value_or("")};
    };

    f.fleet->stepSpace(-1); // nothing selected: the last space
    EXPECT_EQ(selected(), (Position{"B", "w9"}));
    f.fleet->stepSpace(1); // from the last to the first
    EXPECT_EQ(selected(), (Position{"A", "w2"}));
    f.fleet->stepSpace(-1);
    EXPECT_EQ(selected(), (Position{"B", "w9"}));
    f.fleet->selectSpace(1);
    EXPECT_EQ(selected(), (Position{"A", "w1"}));
    for (std::int64_t outside : {-1, 3}) {
        f.fleet->selectSpace(outside);
        EXPECT_EQ(selected(), (Position{"A", "w1"})) << outside;
    }
    f.fleet->stepSpace(-8); // (-8 + 1 + 3) % 3 is -1: out of range, nothing
    EXPECT_EQ(selected(), (Position{"A", "w1"}));
}

} // namespace fleetmoves
