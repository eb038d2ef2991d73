// Reordering tabs and workspaces in the stand-in multiplexer, checked against the predictions the
// app shows before the multiplexer answers: apply the action's request to the server, then
// compare its new order with the prediction applied to the order before.

#include "SimProcess.hpp"

#include "core/overview/PanexAction.hpp"
#include "core/panex/PanexJSONBridge.hpp"
#include "panexkit/PanexError.hpp"
#include "panexkit/generated/PanexAPI.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

using namespace panex;
using simtest::createWorkspace;
using simtest::SimProcess;

namespace {

// Asks the server anew on each call and keeps the order of its reply, so a call before and a call
// after an action show what the action did. The ids are not sorted here: the reply's order is the
// thing under test.
std::vector<std::string> tabOrder(SimProcess& sim, const std::string& ws) {
    TabListRequest list{};
    list.params.workspaceId = ws;
    std::vector<std::string> out;
    for (const auto& tab : sim.connection().call(list, 10.0).tabs)
        out.push_back(tab.tabId);
    return out;
}

// The workspace counterpart of tabOrder: ids in the order the server lists them, which snapshotOf
// turns into numbers and the tests compare with predictedWorkspaces.
std::vector<std::string> workspaceOrder(SimProcess& sim) {
    std::vector<std::string> out;
    for (const auto& ws : sim.connection().call(WorkspaceListRequest{}, 10.0).workspaces)
        out.push_back(ws.workspaceId);
    return out;
}

// The snapshot as far as reordering reads it: workspaces numbered in the server's order and
// tabs in the server's order.
tolvan::MachineSnapshot snapshotOf(SimProcess& sim) {
    tolvan::MachineSnapshot s;
    // The tab list is optional in a snapshot. It is made present, though empty, before the loop,
    // because the push_back below and predictedTabs dereference it unchecked.
    s.tabs.emplace();
    std::int64_t number = 0;
    for (const auto& id : workspaceOrder(sim)) {
        tolvan::PanexWorkspace ws;
        ws.workspaceID = id;
        // Numbers start at 1 and follow the server's order, so three workspaces get 1, 2 and 3.
        // predictedWorkspaces sorts by this number, so before any prediction it gives back the
        // server's order.
        ws.number = ++number;
        s.workspaces.push_back(ws);
        for (const auto& tabId : tabOrder(sim, id)) {
            tolvan::PanexTab tab;
            tab.tabID = tabId;
            tab.workspaceID = id;
            s.tabs->push_back(tab);
        }
    }
    return s;
}

// Lists the tabs of the whole snapshot without looking at their workspace, so it can be compared
// with tabOrder only while the server has a single workspace. The tab list must be present, as
// snapshotOf leaves it.
std::vector<std::string> predictedTabs(const tolvan::MachineSnapshot& s) {
    std::vector<std::string> out;
    for (const auto& tab : *s.tabs)
        out.push_back(tab.tabID);
    return out;
}

// Reads the order from the workspaces' numbers, not from their places in the vector; workspaces
// with equal numbers keep their vector order. The snapshot is taken by value because the sort
// rearranges it.
std::vector<std::string> predictedWorkspaces(tolvan::MachineSnapshot s) {
    std::stable_sort(s.workspaces.begin(), s.workspaces.end(),
                     [](const auto& a, const auto& b) { return a.number < b.number; });
    std::vector<std::string> out;
    for (const auto& ws : s.workspaces)
        out.push_back(ws.workspaceID);
    return out;
}

// Sends the action just as it describes itself, its method and its parameters converted to the
// client's JSON type, and drops the reply. A refusal reaches the caller as a PanexError.
void send(SimProcess& sim, const tolvan::PanexAction& action) {
    sim.connection().call(action.method, tolvan::toPanexJSON(tolvan::JSON(action.params)), 10.0);
}

} // namespace

// The moves build on each other: each starts from the order the one before left, on the server and
// in a fresh snapshot. They go forward, back to the front, to the last place, nowhere (2 to 2) and
// to a neighbour.
TEST(PanexSimArrange, TabMovesMatchTheirPredictions) {
    SimProcess sim({}, {{"SHELL", "/bin/sh"}});
    const std::string ws = createWorkspace(sim);
    for (int i = 0; i < 3; ++i) {
        TabCreateRequest create{};
        create.params.workspaceId = ws;
        create.params.focus = false;
        sim.connection().call(create, 10.0);
    }
    // A new workspace brings one tab of its own, so three more make four. The assertion stops the
    // test here if not, since the moves below index up to 3.
    ASSERT_EQ(tabOrder(sim, ws).size(), 4U);
    const std::pair<std::int64_t, std::int64_t> moves[] = {{0, 2}, {3, 0}, {1, 3}, {2, 2}, {2, 1}};
    for (const auto& [from, to] : moves) {
        // Must be taken before the request is sent: predict changes this snapshot in place, and it
        // has to start from the order the server had before the move.
        tolvan::MachineSnapshot before = snapshotOf(sim);
        const std::string tab = tabOrder(sim, ws)[static_cast<std::size_t>(from)];
        const auto action = tolvan::PanexAction::moveTab(tab, from, to);
        send(sim, action);
        action.predict(before);
        EXPECT_EQ(tabOrder(sim, ws), predictedTabs(before)) << from << " to " << to;
    }
}

// Same scheme as for tabs, with three workspaces and so indices 0 to 2; the last move, 1 to 1,
// must leave both orders as they were.
TEST(PanexSimArrange, WorkspaceMovesMatchTheirPredictions) {
    SimProcess sim({}, {{"SHELL", "/bin/sh"}});
    for (int i = 0; i < 3; ++i)
        createWorkspace(sim);
    const std::pair<std::int64_t, std::int64_t> moves[] = {{0, 2}, {2, 0}, {1, 2}, {1, 1}};
    for (const auto& [from, to] : moves) {
        tolvan::MachineSnapshot before = snapshotOf(sim);
        const std::string ws = workspaceOrder(sim)[static_cast<std::size_t>(from)];
        const auto action = tolvan::PanexAction::moveSpace(ws, from, to);
        send(sim, action);
        action.predict(before);
        EXPECT_EQ(workspaceOrder(sim), predictedWorkspaces(before)) << from << " to " << to;
    }
}

TEST(PanexSimArrange, BadMovesAreRefused) {
    SimProcess sim({}, {{"SHELL", "/bin/sh"}});
    const std::string ws = createWorkspace(sim);
    const std::string tab = tabOrder(sim, ws).front();
    // Gives the error code of a refused request, or "accepted" when the call returns. Both returns
    // must be std::string for the lambda's return type to be deduced. An exception of another type
    // is not caught and fails the test.
    const auto refused = [&](const char* method, tolvan::JSON params) {
        try {
            sim.connection().call(method, tolvan::toPanexJSON(params), 10.0);
        } catch (const PanexError& error) {
            return error.code();
        }
        return std::string("accepted");
    };
    EXPECT_EQ(refused("tab.move", tolvan::JSON::object({{"tab_id", tab}})), "invalid_params");
    EXPECT_EQ(refused("tab.move", tolvan::JSON::object({{"tab_id", tab}, {"insert_index", -1}})),
              "invalid_params");
    EXPECT_EQ(refused("tab.move", tolvan::JSON::object({{"tab_id", "nope"}, {"insert_index", 0}})),
              "not_found");
    // An index past the end is no error, unlike a missing or negative one: 9 is accepted with a
    // single workspace, and the order stays that one workspace.
    EXPECT_EQ(refused("workspace.move",
                      tolvan::JSON::object({{"workspace_id", ws}, {"insert_index", 9}})),
              "accepted");
    EXPECT_EQ(workspaceOrder(sim), std::vector<std::string>{ws});
}

namespace {

// The panes and layouts of the server's session snapshot, as the daemon reports them.
tolvan::MachineSnapshot layoutsOf(SimProcess& sim) {
    // Panes, layouts and focus come from one reply, so they describe the same moment. Workspaces
    // and tabs are left unfilled: predictions checked on this snapshot work from its agents and
    // layouts.
    const auto snapshot = sim.connection().call(SessionSnapshotRequest{}, 10.0).snapshot;
    tolvan::MachineSnapshot s;
    for (const auto& pane : snapshot.panes) {
        tolvan::PanexAgent agent;
        agent.paneID = pane.paneId;
        agent.tabID = pane.tabId;
        agent.workspaceID = pane.workspaceId;
        agent.focused = snapshot.focusedPaneId == pane.paneId;
        s.agents.push_back(agent);
    }
    s.layouts.emplace();
    for (const auto& layout : snapshot.layouts)
        s.layouts->push_back(tolvan::TabLayout::fromSnapshot(layout));
    return s;
}

// What a prediction is checked on: each pane's rectangle, the focused pane and the zoom.
struct Shape {
    // Keyed by pane id, so two layouts that list the same panes in a different order still compare
    // equal.
    std::map<std::string, tolvan::CellRect> rects;
    std::optional<std::string> focused;
    bool zoomed = false;
    bool operator==(const Shape&) const = default;
};

// Reduces a layout to what Shape compares; its splits are left out, so a wrong split shows only
// through the rectangles it leads to.
Shape shapeOf(const tolvan::TabLayout& layout) {
    Shape shape{{}, layout.focusedPaneID, layout.zoomed};
    for (const auto& frame : layout.panes)
        shape.rects[frame.paneID] = frame.rect;
    return shape;
}

// Splits a pane on the server and returns the new pane's id, which the tests use to name panes in
// later actions.
std::string split(SimProcess& sim, const std::string& pane, SplitDirection::Case direction) {
    PaneSplitRequest request{};
    request.params.targetPaneId = pane;
    request.params.direction = SplitDirection(direction);
    return sim.connection().call(request, 10.0).pane.paneId;
}

} // namespace

// Starts with a on the left, b top right and c bottom right. Swapping a with c, then b with a,
// leaves c on the left, a top right and b bottom right. Then c is zoomed, a is zoomed while c
// still is, and a is released.
TEST(PanexSimArrange, SwapAndZoomMatchTheirPredictions) {
    SimProcess sim({}, {{"SHELL", "/bin/sh"}});
    createWorkspace(sim);
    const std::string a = layoutsOf(sim).agents.at(0).paneID;
    const std::string b = split(sim, a, SplitDirection::Case::right);
    const std::string c = split(sim, b, SplitDirection::Case::down);
    using Make = std::function<tolvan::PanexAction(const tolvan::MachineSnapshot&)>;
    // Functions rather than finished actions, because swapPanes reads a snapshot: each action is
    // made in its own round, from the layout the earlier ones left.
    const Make actions[] = {
        [&](const auto& s) { return tolvan::PanexAction::swapPanes(a, c, &s); },
        [&](const auto& s) { return tolvan::PanexAction::swapPanes(b, a, &s); },
        [&](const auto&) { return tolvan::PanexAction::zoom(c, true); },
        [&](const auto&) { return tolvan::PanexAction::zoom(a, true); },
        [&](const auto&) { return tolvan::PanexAction::zoom(a, false); },
    };
    for (const auto& make : actions) {
        tolvan::MachineSnapshot before = layoutsOf(sim);
        const tolvan::PanexAction action = make(before);
        send(sim, action);
        action.predict(before);
        const tolvan::MachineSnapshot after = layoutsOf(sim);
        ASSERT_EQ(after.layouts->size(), 1U);
        EXPECT_EQ(shapeOf(after.layouts->front()), shapeOf(before.layouts->front()))
            << action.method << " " << tolvan::JSON(action.params).serialized();
    }
    EXPECT_THROW(send(sim, tolvan::PanexAction::swapPanes(a, "nope", nullptr)), PanexError);
}

TEST(PanexSimArrange, SplitRatiosMatchTheirPredictions) {
    SimProcess sim({}, {{"SHELL", "/bin/sh"}});
    createWorkspace(sim);
    const std::string a = layoutsOf(sim).agents.at(0).paneID;
    const std::string b = split(sim, a, SplitDirection::Case::right);
    split(sim, b, SplitDirection::Case::down);
    for (const auto& [outer, ratio] : {std::pair{true, 0.3}, std::pair{false, 0.75},
                                       std::pair{false, 0.25}, std::pair{true, 0.6}}) {
        tolvan::MachineSnapshot before = layoutsOf(sim);
        // A reference into the snapshot, so after predict it shows the predicted layout. The
        // action is therefore made from it first, and the chosen split is copied.
        const tolvan::TabLayout& layout = before.layouts->front();
        ASSERT_EQ(layout.splits->size(), 2U);
        // The outer split is the larger one.
        const auto& splits = *layout.splits;
        // The outer split spans the whole tab and the inner one only the right-hand part, so area
        // tells them apart whatever order the server lists them in.
        const bool firstIsOuter = splits[0].rect.width * splits[0].rect.height >=
                                  splits[1].rect.width * splits[1].rect.height;
        // Picks the wanted split in either order. With the outer one listed first, outer = true
        // gives index 0 and false gives 1; with it listed second, true gives 1 and false gives 0.
        const tolvan::LayoutSplit chosen = splits[outer == firstIsOuter ? 0 : 1];
        const auto action = tolvan::PanexAction::setSplit(layout, chosen, ratio);
        send(sim, action);
        action.predict(before);
        EXPECT_EQ(shapeOf(layoutsOf(sim).layouts->front()), shapeOf(before.layouts->front()))
            << tolvan::JSON(action.params).serialized();
    }
    // The tab and the ratio are valid; only the path is not. Two nested splits cannot be followed
    // three steps down, so the server must refuse.
    EXPECT_THROW(sim.connection().call("layout.set_split_ratio",
                                       tolvan::toPanexJSON(tolvan::JSON::object(
                                           {{"tab_id", layoutsOf(sim).agents.at(0).tabID},
                                            {"path", tolvan::JSON::array({true, true, true})},
                                            {"ratio", 0.5}})),
                                       10.0),
                 PanexError);
}

TEST(PanexSimArrange, SplitsAndRenamesMatchTheirPredictions) {
    SimProcess sim({}, {{"SHELL", "/bin/sh"}});
    const std::string ws = createWorkspace(sim);
    const std::string a = layoutsOf(sim).agents.at(0).paneID;
    for (const auto& [pane, direction] : {std::pair{a, "right"}, std::pair{a, "down"}}) {
        tolvan::MachineSnapshot before = layoutsOf(sim);
        const auto action = tolvan::PanexAction::splitPane(pane, direction, &before);
        // Called directly instead of through send, because the reply is needed below to look for
        // the new pane's id.
        const auto reply = sim.connection().call(
            action.method, tolvan::toPanexJSON(tolvan::JSON(action.params)), 10.0);
        action.predict(before);
        const tolvan::MachineSnapshot after = layoutsOf(sim);
        // Only the rectangles are compared here, not the focused pane or the zoom.
        EXPECT_EQ(shapeOf(after.layouts->front()).rects, shapeOf(before.layouts->front()).rects)
            << direction;
        // The prediction appends the new pane under the id in action.made, and the server's reply
        // must contain that same id. This is what lets the real pane take the predicted one's
        // place without appearing twice.
        EXPECT_EQ(before.agents.back().paneID, action.made);
        EXPECT_NE(reply.serialized().find(*action.made), std::string::npos);
        // Applied again to the snapshot that holds the real pane, the prediction adds nothing.
        tolvan::MachineSnapshot again = after;
        action.predict(again);
        EXPECT_EQ(again, after);
    }

    const std::string tab = tabOrder(sim, ws).front();
    // The renames are checked on the labels the server lists afterwards. The splits above added
    // panes, not tabs, so the first tab and workspace are still the renamed ones.
    for (const auto& action : {tolvan::PanexAction::renameTab(tab, "build"),
                               tolvan::PanexAction::renameSpace(ws, "tolvan")}) {
        send(sim, action);
    }
    TabListRequest list{};
    list.params.workspaceId = ws;
    EXPECT_EQ(sim.connection().call(list, 10.0).tabs.front().label, "build");
    EXPECT_EQ(sim.connection().call(WorkspaceListRequest{}, 10.0).workspaces.front().label,
              "tolvan");
}
