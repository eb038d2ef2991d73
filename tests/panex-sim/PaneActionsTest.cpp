// Pane actions against the stand-in multiplexer: each action's request is sent to the server and
// its next session snapshot compared with the action's prediction applied to the snapshot before;
// pane moves are driven by the relocation and homecoming step machines the app uses.

#include "SimProcess.hpp"

#include "core/overview/Homecoming.hpp"
#include "core/overview/PanexAction.hpp"
#include "core/overview/Relocation.hpp"
#include "core/panex/PanexJSONBridge.hpp"
#include "panexkit/PanexError.hpp"
#include "panexkit/generated/PanexAPI.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

using namespace panex;
using simtest::createWorkspace;
using simtest::SimProcess;
using tolvan::JSON;
using tolvan::MachineSnapshot;
using tolvan::PanexAction;

namespace {

// The machine snapshot as the attention engine builds it from the server's session snapshot.
MachineSnapshot machineOf(SimProcess& sim) {
    // One reply feeds all the lists below, so panes, tabs and layouts describe the same moment.
    const auto session = sim.connection().call(SessionSnapshotRequest{}, 10.0).snapshot;
    MachineSnapshot s;
    for (const auto& pane : session.panes)
        s.agents.push_back(tolvan::PanexAgent::fromPaneInfo(pane));
    for (const auto& info : session.workspaces)
        s.workspaces.push_back(tolvan::PanexWorkspace::fromWorkspaceInfo(info));
    // Tabs and layouts are optional in the snapshot. They are made present before being filled, so
    // that an empty session gives empty lists and not absent ones, which viewOf would dereference.
    s.tabs.emplace();
    for (const auto& info : session.tabs)
        s.tabs->push_back(tolvan::PanexTab{info.tabId, info.workspaceId, info.number, info.label,
                                           info.agentStatus, info.paneCount});
    s.layouts.emplace();
    for (const auto& layout : session.layouts)
        s.layouts->push_back(tolvan::TabLayout::fromSnapshot(layout));
    return s;
}

// What the predictions are checked on: the structure and geometry a user sees.
struct View {
    // Spaces and tabs are vectors because their order is part of what is compared; panes and
    // layouts are compared whatever order they come in.
    std::vector<std::string> spaces; // id, label, counts and active tab, in order
    std::vector<std::string> tabs;   // id, space, label and pane count, in order
    // The text also holds the pane's name and whether it has the focus.
    std::set<std::string> panes;     // id, tab and space
    // Keyed by tab id; the text gives the focused pane, the zoom and the rectangle of each pane.
    std::map<std::string, std::string> layouts;
    // Compares the four members and nothing else: a difference in a snapshot that viewOf does not
    // write down goes unnoticed.
    bool operator==(const View&) const = default;
};

// A rectangle at column 40, row 0, 40 wide and 12 high becomes "40,0,40x12".
std::string rectText(const tolvan::CellRect& r) {
    return std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "x" +
           std::to_string(r.height);
}

// Reduces a snapshot to comparable text. It takes its own copy because it sorts the spaces; tabs
// and layouts must be present.
View viewOf(MachineSnapshot s) {
    View v;
    // Spaces are put in the order of their numbers, so the order in which a list holds them does
    // not matter. Tabs are left as they come.
    std::stable_sort(s.workspaces.begin(), s.workspaces.end(),
                     [](const auto& a, const auto& b) { return a.number < b.number; });
    for (const auto& ws : s.workspaces)
        v.spaces.push_back(ws.workspaceID + " " + ws.label + " tabs " +
                           std::to_string(ws.tabCount) + " panes " + std::to_string(ws.paneCount) +
                           " active " + ws.activeTabID.value_or("-"));
    for (const auto& tab : *s.tabs)
        v.tabs.push_back(tab.tabID + " in " + tab.workspaceID + " " + tab.label + " panes " +
                         std::to_string(tab.paneCount));
    for (const auto& agent : s.agents)
        v.panes.insert(agent.paneID + " in " + agent.tabID + " " + agent.workspaceID + " named " +
                       agent.name.value_or("-") + (agent.focused ? " focused" : ""));
    for (const auto& layout : *s.layouts) {
        std::string text =
            "focus " + layout.focusedPaneID.value_or("-") + (layout.zoomed ? " zoomed" : "");
        // By pane: a prediction moves rectangles, the server may list the frames in tree order.
        std::map<std::string, std::string> frames;
        for (const auto& frame : layout.panes)
            frames[frame.paneID] = rectText(frame.rect);
        // The map yields the panes sorted by id, so two sides a and b read "a@0,0,40x24
        // b@40,0,40x24" on both snapshots.
        for (const auto& [pane, rect] : frames)
            text += " " + pane + "@" + rect;
        v.layouts[layout.tabID] = text;
    }
    return v;
}

// GoogleTest prints both views through this when a comparison fails, one item to a line, so the
// differing one can be found.
std::ostream& operator<<(std::ostream& out, const View& v) {
    for (const auto& line : v.spaces)
        out << "\n  space " << line;
    for (const auto& line : v.tabs)
        out << "\n  tab " << line;
    for (const auto& line : v.panes)
        out << "\n  pane " << line;
    for (const auto& [tab, line] : v.layouts)
        out << "\n  layout " << tab << " " << line;
    return out;
}

// Translates between the app's JSON type and the kit's, in both directions. A request the server
// refuses leaves as a PanexError, which refusal below turns into its code.
JSON send(SimProcess& sim, const std::string& method, const JSON::Object& params) {
    return tolvan::jsonFromPanex(
        sim.connection().call(method, tolvan::toPanexJSON(JSON(params)), 10.0));
}

// Sends the action made from the current snapshot; the server's next snapshot must look like the
// prediction applied to the one before, and applying the prediction to that next snapshot again
// must leave it as it is.
void expectPredicted(SimProcess& sim,
                     const std::function<PanexAction(const MachineSnapshot&)>& make) {
    // Taken before the request is sent, since both the action and its prediction start from this
    // state.
    MachineSnapshot predicted = machineOf(sim);
    const PanexAction action = make(predicted);
    SCOPED_TRACE(action.method + " " + JSON(action.params).serialized());
    // An action without a prediction stops here, before anything is sent. Such actions are tested
    // by sending them directly.
    ASSERT_TRUE(action.predict);
    send(sim, action.method, action.params);
    // Changes the snapshot in place, from its state before the request to the one expected after
    // it.
    action.predict(predicted);
    const MachineSnapshot real = machineOf(sim);
    EXPECT_EQ(viewOf(real), viewOf(predicted));
    // A snapshot that already contains the change must not get it twice: a prediction for a new
    // tab, for instance, has to notice that the tab is there and not add another.
    MachineSnapshot again = real;
    action.predict(again);
    EXPECT_EQ(viewOf(again), viewOf(real));
}

// Splits the pane and returns the id the server gave to the new one, on the right or below.
std::string split(SimProcess& sim, const std::string& pane, const char* direction) {
    const JSON reply =
        send(sim, "pane.split", {{"target_pane_id", pane}, {"direction", direction}});
    return *reply.member("pane")->stringMember("pane_id");
}

// Each pane of the session is an entry in agents, whether or not an agent runs in it, so this
// finds plain shells too. The result is empty if the space has no pane.
std::string firstPane(SimProcess& sim, const std::string& ws) {
    for (const auto& agent : machineOf(sim).agents)
        if (agent.workspaceID == ws)
            return agent.paneID;
    return {};
}

// The text form of the tab's tree: its shape, ratios and panes.
std::string treeOf(SimProcess& sim, const std::string& tab) {
    const MachineSnapshot s = machineOf(sim);
    for (const auto& layout : *s.layouts)
        if (layout.tabID == tab)
            if (const auto tree = tolvan::PaneTree::fromLayout(layout))
                return tree->text();
    // Reached when the tab has no layout and also when its layout does not form a tree.
    return "no tree";
}

// The panes in the order the tree lists them, which the tests use to tell which side a pane is on.
// An unknown tab gives an empty list.
std::vector<std::string> panesOf(SimProcess& sim, const std::string& tab) {
    const MachineSnapshot s = machineOf(sim);
    for (const auto& layout : *s.layouts)
        if (layout.tabID == tab)
            if (const auto tree = tolvan::PaneTree::fromLayout(layout))
                return tree->panes();
    return {};
}

// Returns the error code of a refused request. One that goes through gives "accepted", so a
// comparison with the expected code fails with a readable message.
std::string refusal(SimProcess& sim, const std::string& method, const JSON::Object& params) {
    try {
        send(sim, method, params);
    } catch (const PanexError& error) {
        return error.code();
    }
    return "accepted";
}

} // namespace

TEST(PanexSimPaneActions, DirectionalSwapsMatchTheirPredictions) {
    SimProcess sim({}, {{"SHELL", "/bin/sh"}});
    const std::string ws = createWorkspace(sim);
    const std::string a = firstPane(sim, ws);
    const std::string b = split(sim, a, "right");
    const std::string c = split(sim, b, "down");
    // a | b over c: each swap finds its neighbour the way the prediction does (a tie between b
    // and c goes to the first in layout order).
    for (const auto& [pane, direction] :
         {std::pair{a, "right"}, std::pair{c, "up"}, std::pair{a, "left"}, std::pair{c, "down"}})
        expectPredicted(sim, [&, pane = pane, direction = direction](const auto& s) {
            // The swaps build on one another. From a | b over c, a goes right and trades with b: b
            // | a over c. Then c goes up: b | c over a. Then a goes left: a | c over b. Last, c
            // goes down, which restores a | b over c.
            return PanexAction::swapPane(pane, direction, &s);
        });

    // Nothing toward that edge: the server reports no change and the action predicts nothing.
    const MachineSnapshot before = machineOf(sim);
    // With the panes back in their first arrangement, the first in layout order is the one at the
    // left edge.
    const std::string leftmost = before.layouts->front().panes.front().paneID;
    // The snapshot passed in shows that there is no neighbour, so the action is made without a
    // prediction to apply.
    EXPECT_FALSE(PanexAction::swapPane(leftmost, "left", &before).predict);
    const JSON reply = send(sim, "pane.swap", {{"pane_id", leftmost}, {"direction", "left"}});
    // A swap that finds nobody is a normal reply with a reason, unlike the unknown direction
    // below, which is an error.
    EXPECT_EQ(*reply.member("swap")->member("changed"), JSON(false));
    EXPECT_EQ(*reply.member("swap")->member("reason"), JSON("no_neighbor"));
    EXPECT_EQ(viewOf(machineOf(sim)), viewOf(before));
    EXPECT_EQ(refusal(sim, "pane.swap", {{"pane_id", a}, {"direction", "north"}}),
              "invalid_params");
}

// The steps share one session and each starts from what the last one left, so their order matters:
// later steps name tabs and panes that earlier ones made or kept.
TEST(PanexSimPaneActions, FocusRenameCloseAndCreateMatchTheirPredictions) {
    SimProcess sim({}, {{"SHELL", "/bin/sh"}});
    const std::string ws = createWorkspace(sim);
    const std::string other = createWorkspace(sim);
    const std::string a = firstPane(sim, ws);
    const std::string b = split(sim, a, "right");
    split(sim, b, "down");

    expectPredicted(sim, [&](const auto&) { return PanexAction::focusPane(b); });
    expectPredicted(sim, [&](const auto&) { return PanexAction::renamePane(a, "editor"); });
    expectPredicted(sim, [&](const auto&) { return PanexAction::renameTab(ws + ":t1", "build"); });
    expectPredicted(sim, [&](const auto&) { return PanexAction::renameSpace(ws, "tolvan"); });
    // This pane was given the focus above, so closing it also checks where the prediction moves
    // the focus.
    expectPredicted(sim, [&](const auto&) { return PanexAction::closePane(b); });
    // Two new tabs make three in all, so that t2 is a middle one with a neighbour on both sides.
    expectPredicted(sim, [&](const auto& s) { return PanexAction::createTab(ws, &s); });
    expectPredicted(sim, [&](const auto& s) { return PanexAction::createTab(ws, &s); });
    // Closing the active middle tab shows the one before it and renumbers the labels.
    expectPredicted(sim, [&](const auto&) { return PanexAction::focusTab(ws + ":t2"); });
    expectPredicted(sim, [&](const auto&) { return PanexAction::closeTab(ws + ":t2"); });
    // Pane a is in t1, the tab that is shown again after the middle one closed.
    expectPredicted(sim, [&](const auto& s) { return PanexAction::splitPane(a, "down", &s); });
    // The id still names the first tab, although it was renamed and another tab has been closed
    // since. The space lives on with the tab that is left.
    expectPredicted(sim, [&](const auto&) { return PanexAction::closeTab(ws + ":t1"); });
    expectPredicted(sim, [&](const auto& s) { return PanexAction::createSpace(&s); });
    expectPredicted(sim, [&](const auto&) { return PanexAction::closeSpace(other); });
}

TEST(PanexSimPaneActions, ResizeMovesTheNearestDividerOnTheAxis) {
    SimProcess sim({}, {{"SHELL", "/bin/sh"}});
    const std::string ws = createWorkspace(sim);
    const std::string a = firstPane(sim, ws);
    const std::string b = split(sim, a, "right");
    const std::string c = split(sim, b, "down");
    // Takes a fresh snapshot at each call, so it gives the rectangle as it is now. An unknown pane
    // gives an empty rectangle.
    const auto rectOf = [&](const std::string& pane) {
        const MachineSnapshot s = machineOf(sim);
        for (const auto& layout : *s.layouts)
            for (const auto& frame : layout.panes)
                if (frame.paneID == pane)
                    return frame.rect;
        return tolvan::CellRect{};
    };
    // The first three resizes are measured from here or from a later reading of c, not from fixed
    // sizes, so the test does not depend on the size of the terminal.
    const tolvan::CellRect before = rectOf(b);
    // The action carries no prediction; the server moves the divider.
    const PanexAction right = PanexAction::resize(b, "right");
    EXPECT_FALSE(right.predict);
    // The checks expect one cell: if b began at column 40 with width 40, it now begins at 41 with
    // width 39.
    send(sim, right.method, right.params);
    // b sits right of the divider: moving it right narrows b.
    EXPECT_EQ(rectOf(b).x, before.x + 1);
    EXPECT_EQ(rectOf(b).width, before.width - 1);
    // Five cells back from there make four to the left of the start: column 41 becomes 36 and
    // width 39 becomes 44.
    send(sim, "pane.resize", {{"pane_id", b}, {"direction", "left"}, {"amount", 5}});
    EXPECT_EQ(rectOf(b).x, before.x - 4);
    EXPECT_EQ(rectOf(b).width, before.width + 4);
    // The divider between b and c is the upper edge of c. Moving it up by 3 takes a pane at row 12
    // with height 12 to row 9 with height 15.
    const tolvan::CellRect lower = rectOf(c);
    send(sim, "pane.resize", {{"pane_id", c}, {"direction", "up"}, {"amount", 3}});
    EXPECT_EQ(rectOf(c).y, lower.y - 3);
    EXPECT_EQ(rectOf(c).height, lower.height + 3);

    // A pane alone on an axis has no divider to move.
    const std::string lone = firstPane(sim, createWorkspace(sim));
    const JSON reply = send(sim, "pane.resize", {{"pane_id", lone}, {"direction", "up"}});
    EXPECT_EQ(*reply.member("resize")->member("changed"), JSON(false));
    EXPECT_EQ(*reply.member("resize")->member("reason"), JSON("unchanged"));
    // Pane a spans the full height and has no divider to move either, yet the answer is an error
    // and not "unchanged": a bad amount is refused whatever the layout.
    EXPECT_EQ(refusal(sim, "pane.resize", {{"pane_id", a}, {"direction", "up"}, {"amount", -1}}),
              "invalid_params");
    EXPECT_EQ(refusal(sim, "pane.resize", {{"pane_id", a}}), "invalid_params");
}

TEST(PanexSimPaneActions, RelocationRebuildsATabElsewhereAndHomecomingBringsItBack) {
    SimProcess sim({}, {{"SHELL", "/bin/sh"}});
    const std::string ws = createWorkspace(sim);
    const std::string a = firstPane(sim, ws);
    const std::string b = split(sim, a, "right");
    const std::string c = split(sim, b, "down");
    // The empty path names the root split, the one between a and the pair of b and c; the ratio
    // makes it uneven.
    send(sim, "layout.set_split_ratio",
         {{"tab_id", ws + ":t1"}, {"path", JSON::array({})}, {"ratio", 0.6}});
    const MachineSnapshot start = machineOf(sim);
    const auto tree = tolvan::PaneTree::fromLayout(start.layouts->front());
    ASSERT_TRUE(tree);
    // Only the shape is kept for comparison, because panes get new ids in another space and the
    // full text would differ.
    const std::string shape = tree->shape().text();

    // Pop the tab out into a new space: three moves, and the old tab and space close.
    auto relocation = tolvan::Relocation::of(
        *tree, tolvan::Relocation::NewSpace{std::string("popped"), std::string("work")});
    ASSERT_TRUE(relocation);
    int moves = 0;
    std::optional<JSON> result;
    // The machine gives one request at a time and is handed the reply to the last one, or null at
    // the start, since the ids of the new space, tab and panes are known only from replies. It
    // ends by giving no step.
    while (const auto step = relocation->next(result ? &*result : nullptr)) {
        result = send(sim, step->method, step->params);
        ++moves;
    }
    EXPECT_EQ(moves, 3);
    ASSERT_TRUE(relocation->tab && relocation->workspace);
    EXPECT_EQ(tolvan::PaneTree::fromText(treeOf(sim, *relocation->tab))->shape().text(), shape);
    // The relocation records the new id of each old pane. Looking them up in the old order also
    // checks that no two panes changed places.
    EXPECT_EQ(panesOf(sim, *relocation->tab),
              (std::vector<std::string>{relocation->ids.at(a), relocation->ids.at(b),
                                        relocation->ids.at(c)}));
    const MachineSnapshot popped = machineOf(sim);
    // The old space is gone because its only tab lost its last pane.
    ASSERT_EQ(popped.workspaces.size(), 1U);
    EXPECT_EQ(popped.workspaces.front().label, "popped");
    EXPECT_EQ(popped.tabs->front().label, "work");

    // Bring it back as the second tab of a fresh space.
    const std::string home = createWorkspace(sim);
    // The space just made comes last, so the last tab is the one it started with.
    const std::string homeTab = machineOf(sim).tabs->back().tabID;
    const auto poppedTree = tolvan::PaneTree::fromLayout(popped.layouts->front());
    // The 0 is the place among the tabs of the home space: the checks below find the returned tab
    // first and the space's own tab last.
    auto back = tolvan::Homecoming::tabs({{*poppedTree, std::string("back")}}, home, 0);
    // Cleared so that the new machine starts with null and not with the last reply of the
    // relocation.
    result.reset();
    while (const auto step = back.next(result ? &*result : nullptr)) {
        result = send(sim, step->method, step->params);
    }
    const MachineSnapshot after = machineOf(sim);
    // The popped-out space closed in its turn once its tab had left.
    ASSERT_EQ(after.workspaces.size(), 1U);
    ASSERT_EQ(after.tabs->size(), 2U);
    EXPECT_EQ(after.tabs->front().label, "back");
    EXPECT_EQ(after.tabs->back().tabID, homeTab);
    EXPECT_EQ(tolvan::PaneTree::fromText(treeOf(sim, after.tabs->front().tabID))->shape().text(),
              shape);
}

TEST(PanexSimPaneActions, APaneDocksBackBeforeItsNeighbour) {
    SimProcess sim({}, {{"SHELL", "/bin/sh"}});
    const std::string ws = createWorkspace(sim);
    const std::string a = firstPane(sim, ws);
    const std::string b = split(sim, a, "right");
    const std::string tab = ws + ":t1";
    // Noted while a is still in the tab: its neighbour, the direction, the ratio and the side
    // cannot be read from the layout once it has left.
    const auto place = tolvan::PaneTree::fromLayout(machineOf(sim).layouts->front())->place(a);
    ASSERT_TRUE(place && place->first);

    // a leaves for a tab of its own, then comes home to the left of b.
    const JSON out = send(sim, "pane.move",
                          {{"pane_id", a}, {"destination", JSON::object({{"type", "new_tab"}})}});
    // Taken from the reply, since a move may give the pane another id.
    const std::string away = *out.member("move_result")->member("pane")->stringMember("pane_id");
    EXPECT_EQ(panesOf(sim, tab), std::vector<std::string>{b});
    auto home = tolvan::Homecoming::dock(away, tab, place->neighbor, place->direction, place->ratio,
                                         place->first, std::nullopt);
    std::optional<JSON> result;
    int steps = 0;
    while (const auto step = home.next(result ? &*result : nullptr)) {
        result = send(sim, step->method, step->params);
        ++steps;
    }
    // A pane move cannot split to the left (BadMovesChangeNothing shows it refused), so landing
    // before b takes one step more than the move alone.
    EXPECT_EQ(steps, 2);
    ASSERT_TRUE(home.landed);
    // The pane's final id is known from the machine; it has to stand before b, as it did at the
    // start.
    EXPECT_EQ(panesOf(sim, tab), (std::vector<std::string>{*home.landed, b}));
}

TEST(PanexSimPaneActions, AMoveKeepsThePaneIdInsideItsWorkspaceAndRenamesItInAnother) {
    SimProcess sim({}, {{"SHELL", "/bin/sh"}});
    const std::string ws = createWorkspace(sim);
    const std::string other = createWorkspace(sim);
    const std::string a = firstPane(sim, ws);
    // Keeps the first tab alive while a is away; a tab that loses its last pane closes, and there
    // would be nothing to dock back to.
    split(sim, a, "right");
    // Moves a and returns the id it has afterwards. The request always names the original id, so
    // the move to the other space has to be the last.
    auto moved = [&](const JSON& destination) {
        const JSON out = send(sim, "pane.move", {{"pane_id", a}, {"destination", destination}});
        return *out.member("move_result")->member("pane")->stringMember("pane_id");
    };
    // Parked in a new tab of its own workspace and docked back: every step names the same pane,
    // so a rearrangement can be sent as one batch.
    EXPECT_EQ(moved(JSON::object({{"type", "new_tab"}})), a);
    EXPECT_EQ(moved(JSON::object({{"type", "tab"}, {"tab_id", ws + ":t1"}, {"split", "right"}})),
              a);
    const std::string away = moved(JSON::object({{"type", "new_tab"}, {"workspace_id", other}}));
    EXPECT_NE(away, a);
    // A pane id begins with the id of its space, which is why it cannot stay the same in another
    // one.
    EXPECT_TRUE(away.starts_with(other + ":")) << away;
}

TEST(PanexSimPaneActions, BadMovesChangeNothing) {
    SimProcess sim({}, {{"SHELL", "/bin/sh"}});
    const std::string ws = createWorkspace(sim);
    const std::string a = firstPane(sim, ws);
    const std::string b = split(sim, a, "right");
    // Compared once, after all the requests, so a change made by any of them would show.
    const View before = viewOf(machineOf(sim));
    struct Case {
        JSON destination;
        const char* code;
    };
    // Well-formed destinations that name a space or tab that does not exist give not_found; those
    // whose form or values are wrong give invalid_params. A ratio of 1 is among the latter, as it
    // would leave one side of the split with nothing.
    const Case cases[] = {
        {JSON::object({{"type", "tab"}, {"tab_id", "w9:t1"}, {"split", "right"}}), "not_found"},
        {JSON::object({{"type", "tab"}, {"tab_id", ws + ":t1"}, {"split", "left"}}),
         "invalid_params"},
        {JSON::object({{"type", "tab"}, {"tab_id", ws + ":t1"}, {"split", "down"}, {"ratio", 1}}),
         "invalid_params"},
        {JSON::object({{"type", "new_tab"}, {"workspace_id", "w9"}}), "not_found"},
        {JSON::object({{"type", "sideways"}}), "invalid_params"},
        {JSON("new_tab"), "invalid_params"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusal(sim, "pane.move", {{"pane_id", a}, {"destination", c.destination}}),
                  c.code)
            << c.destination.serialized();
    // Into its own tab: reported as no change.
    const JSON same = send(sim, "pane.move",
                           {{"pane_id", a},
                            {"destination", JSON::object({{"type", "tab"},
                                                          {"tab_id", ws + ":t1"},
                                                          {"target_pane_id", b},
                                                          {"split", "down"}})}});
    // The destination is valid, so this is a normal reply with a reason and not an error.
    EXPECT_EQ(*same.member("move_result")->member("changed"), JSON(false));
    EXPECT_EQ(*same.member("move_result")->member("reason"), JSON("same_tab"));
    EXPECT_EQ(viewOf(machineOf(sim)), before);
}
