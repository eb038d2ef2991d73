/*
 * Checks the requests that actions on panes, tabs and spaces send, and the predictions that change
 * a local snapshot before the real answer arrives. Each action carries a method name and
 * parameters, and may carry a predict function that edits a MachineSnapshot in place. The tests
 * run predict on copies of the snapshot from machine() and compare whole snapshots. The rule
 * behind most of them is that a prediction may run again, or run on a snapshot that already shows
 * the change, without altering it further.
 */
#include "core/overview/PanexAction.hpp"

#include <gtest/gtest.h>

#include "core/overview/SnapshotEdits.hpp"

namespace tolvan {
namespace {

// The serialized text lists keys alphabetically, so an expected request can be written as one
// plain string.
std::string params(const PanexAction& action) {
    return JSON(action.params).serialized();
}

// Space w1 with one tab w1:t1 holding w1:p1 beside w1:p2; the highest space number is 4.
MachineSnapshot machine() {
    MachineSnapshot s;
    PanexWorkspace w1;
    w1.workspaceID = "w1";
    w1.number = 1;
    w1.tabCount = 1;
    w1.paneCount = 2;
    w1.activeTabID = "w1:t1";
    // The copy takes the number 2 while its id is w4. The test that creates a space expects w5
    // next, so new ids follow the ids in use and not this number.
    PanexWorkspace w4 = w1;
    w4.workspaceID = "w4";
    w4.number = 2;
    w4.activeTabID.reset();
    s.workspaces = {w1, w4};
    // Both panes come from the same helper that the predictions are checked with, which keeps
    // whole-snapshot comparisons simple.
    s.agents = {SnapshotEdits::predictedPane("w1:p1", "w1", "w1:t1", "/"),
                SnapshotEdits::predictedPane("w1:p2", "w1", "w1:t1", "/")};
    PanexTab tab;
    tab.tabID = "w1:t1";
    tab.workspaceID = "w1";
    tab.label = "1";
    tab.paneCount = 2;
    s.tabs = std::vector<PanexTab>{tab};
    TabLayout layout;
    layout.tabID = "w1:t1";
    layout.workspaceID = "w1";
    layout.area = {0, 0, 100, 40};
    layout.panes = {{"w1:p1", {0, 0, 50, 40}}, {"w1:p2", {50, 0, 50, 40}}};
    // The single split covers the whole area, so its path from the root is empty. Later tests
    // refer to it by the id s.
    layout.splits = std::vector<LayoutSplit>{{"s", "right", 0.5, {0, 0, 100, 40}}};
    s.layouts = std::vector<TabLayout>{layout};
    return s;
}

TEST(PanexAction, RequestsCarryTheMultiplexersParameters) {
    struct Case {
        PanexAction action;
        const char* method;
        const char* params;
        // Compared with whether the action has a predict function at all, not with what that
        // function does.
        bool predicts;
    };
    const TabLayout layout = machine().layouts->front();
    // The insert index counts positions before the item is taken out. Moving from 1 to 3 therefore
    // sends 4, while moving back from 3 to 1 sends 1. Swaps and creations given no snapshot have
    // no prediction.
    const Case cases[] = {
        {PanexAction::moveTab("t", 1, 3), "tab.move", R"({"insert_index":4,"tab_id":"t"})", true},
        {PanexAction::moveTab("t", 3, 1), "tab.move", R"({"insert_index":1,"tab_id":"t"})", true},
        {PanexAction::moveTab("t", 2, 2), "tab.move", R"({"insert_index":2,"tab_id":"t"})", true},
        {PanexAction::moveSpace("w", 0, 2), "workspace.move",
         R"({"insert_index":3,"workspace_id":"w"})", true},
        {PanexAction::zoom("p", false), "pane.zoom", R"({"mode":"off","pane_id":"p"})", true},
        {PanexAction::zoom("p", true), "pane.zoom", R"({"mode":"on","pane_id":"p"})", true},
        {PanexAction::swapPanes("a", "b"), "pane.swap",
         R"({"source_pane_id":"a","target_pane_id":"b"})", false},
        {PanexAction::swapPane("a", "north"), "pane.swap", R"({"direction":"north","pane_id":"a"})",
         false},
        {PanexAction::resize("a", "left"), "pane.resize", R"({"direction":"left","pane_id":"a"})",
         false},
        {PanexAction::setSplit(layout, layout.splits->front(), 0.3), "layout.set_split_ratio",
         R"({"path":[],"ratio":0.3,"tab_id":"w1:t1"})", true},
        {PanexAction::closeSpace("w1"), "workspace.close", R"({"workspace_id":"w1"})", true},
        {PanexAction::renameTab("t", "x"), "tab.rename", R"({"label":"x","tab_id":"t"})", true},
        {PanexAction::createTab("w1", nullptr), "tab.create",
         R"({"focus":false,"workspace_id":"w1"})", false},
        {PanexAction::createSpace(nullptr), "workspace.create", R"({"focus":false})", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.action.method, c.method);
        EXPECT_EQ(params(c.action), c.params) << c.method;
        // Converting predict to bool tells whether one is set.
        EXPECT_EQ(static_cast<bool>(c.action.predict), c.predicts) << c.method;
    }
}

TEST(PanexAction, SplitPredictsOnceUntilTheRealPaneArrives) {
    const MachineSnapshot start = machine();
    const PanexAction action = PanexAction::splitPane("w1:p2", "down", &start);
    EXPECT_EQ(params(action), R"({"direction":"down","focus":false,"target_pane_id":"w1:p2"})");
    EXPECT_TRUE(action.opens);
    // The start snapshot holds w1:p1 and w1:p2, so the new pane is expected to be w1:p3.
    EXPECT_EQ(action.made, "w1:p3");
    MachineSnapshot s = start;
    action.predict(s);
    EXPECT_EQ(s.agents.back().paneID, "w1:p3");
    // The prediction edits the layout as well as the agent list: two panes become three.
    EXPECT_EQ(s.layouts->front().panes.size(), 3U);
    // The multiplexer added its own pane: the prediction stays off.
    MachineSnapshot real = start;
    // The arriving pane has a different id from the predicted w1:p3. It still counts as the
    // answer, because tab w1:t1 now holds a pane that was not there at the start.
    real.agents.push_back(SnapshotEdits::predictedPane("w1:p7", "w1", "w1:t1", "/"));
    const MachineSnapshot before = real;
    action.predict(real);
    EXPECT_EQ(real, before);

    // Without a snapshot the request can still be sent and still opens a pane, but there is no id
    // to expect and nothing to predict.
    const PanexAction blind = PanexAction::splitPane("w1:p2", "down", nullptr);
    EXPECT_TRUE(blind.opens);
    EXPECT_FALSE(blind.made);
    EXPECT_FALSE(blind.predict);
}

TEST(PanexAction, CreatingTabsAndSpaces) {
    const MachineSnapshot start = machine();
    const PanexAction space = PanexAction::createSpace(&start);
    // The highest space id in use is w4, so the new space is w5 and its first pane p1.
    EXPECT_EQ(space.made, "w5:p1");
    MachineSnapshot s = start;
    space.predict(s);
    EXPECT_EQ(s.workspaces.back().workspaceID, "w5");
    EXPECT_EQ(s.workspaces.back().label, "~");
    space.predict(s); // a space that was not known: off
    // Two spaces at the start plus the predicted one make three, and the second run adds no
    // fourth.
    EXPECT_EQ(s.workspaces.size(), 3U);

    // A space with no tabs and no panes: predicted while it stays empty, off once a tab arrives.
    const PanexAction tab = PanexAction::createTab("w4", &start);
    EXPECT_EQ(tab.made, "w4:p1");
    s = start;
    tab.predict(s);
    // A hard stop here, because back() is read next.
    ASSERT_EQ(s.tabs->size(), 2U);
    EXPECT_EQ(s.tabs->back().tabID, "w4:t1");
    // The first run itself put a tab into w4, so the second run finds the space no longer empty
    // and changes nothing.
    const MachineSnapshot after = s;
    tab.predict(s);
    EXPECT_EQ(s, after);
}

TEST(PanexAction, PredictionsAreSafeToRepeat) {
    const MachineSnapshot start = machine();
    // The swaps get the start snapshot, since without it they have no prediction to run.
    const PanexAction actions[] = {
        PanexAction::focusPane("w1:p2"),
        PanexAction::zoom("w1:p1", true),
        PanexAction::swapPanes("w1:p1", "w1:p2", &start),
        PanexAction::swapPane("w1:p2", "left", &start),
        PanexAction::renamePane("w1:p1", "x"),
        PanexAction::setSplit(start.layouts->front(), start.layouts->front().splits->front(), 0.3),
        PanexAction::moveSpace("w4", 1, 0),
        PanexAction::closePane("w1:p2"),
    };
    for (const auto& action : actions) {
        MachineSnapshot once = start;
        action.predict(once);
        // The second run starts from the result of the first, which is how a prediction meets a
        // snapshot that already shows its change.
        MachineSnapshot twice = once;
        action.predict(twice);
        EXPECT_EQ(twice, once) << action.method;
        // Without this check, a prediction that did nothing would pass the comparison above.
        EXPECT_NE(once, start) << action.method;
    }
}

TEST(PanexAction, SwapsPredictOnlyUntilTheSnapshotShowsThem) {
    const MachineSnapshot start = machine();
    // The multiplexer's own later snapshot, already swapped (and focused on the moved pane).
    MachineSnapshot real = start;
    SnapshotEdits::swapPanes(real, "w1:p1", "w1:p2");
    // w1:p2 lies directly to the right of w1:p1, so the swap by direction and the swap by id must
    // end in the same snapshot.
    for (const auto& action : {PanexAction::swapPanes("w1:p1", "w1:p2", &start),
                               PanexAction::swapPane("w1:p1", "right", &start)}) {
        ASSERT_TRUE(action.predict) << params(action);
        MachineSnapshot predicted = start;
        action.predict(predicted);
        EXPECT_EQ(predicted, real) << params(action);
        MachineSnapshot again = real;
        action.predict(again);
        EXPECT_EQ(again, real) << "a swap applied to its own result must not undo it";
    }
    // No pane toward the direction, or panes of different layouts: nothing to predict.
    EXPECT_FALSE(PanexAction::swapPane("w1:p1", "left", &start).predict);
    EXPECT_FALSE(PanexAction::swapPanes("w1:p1", "w9:p1", &start).predict);
    // A layout that changed in another way is the multiplexer's word; the swap leaves it alone.
    const PanexAction swap = PanexAction::swapPanes("w1:p1", "w1:p2", &start);
    MachineSnapshot resized = start;
    // The new ratio gives a layout that matches neither the one the swap was planned on nor its
    // swapped result, so the prediction must not touch it.
    SnapshotEdits::setSplit(resized, "w1:t1", "s", 0.3);
    const MachineSnapshot before = resized;
    swap.predict(resized);
    EXPECT_EQ(resized, before);
}

} // namespace
} // namespace tolvan
