// What a tab shows on the real main window: its button and its menu's Show show the pane last
// shown in it only while the tab still holds that pane (closed or moved away since, the tab's
// focused pane or its first one), and a layout held for a change whose steps are never answered
// is drawn until 10 seconds after it was taken, then the canvas is drawn with the machine's own
// layout again.

#ifdef TOLVAN_WITH_APP

#include "app/UserRoad.hpp"
#include "app/WindowRig.hpp"
#include "app/canvas/CanvasGestures.hpp"
#include "app/fleet/Fleet.hpp"
#include "core/overview/PaneTree.hpp"

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>

#include <chrono>
#include <string>
#include <vector>

using namespace tolvan;
using windowtest::WindowRig;

namespace shownTabsWindow {

/// Machine "A": space w1 with a tab of each list of panes (t1, t2, ...), the panes of a tab side
/// by side, each an agent; `focused` names each tab's focused pane, when it has one.
MachineSnapshot machineOf(const std::vector<std::vector<std::string>>& tabs,
                          const std::vector<std::string>& focused = {}) {
    MachineSnapshot s;
    s.machine = "A";
    s.takenAt = std::chrono::system_clock::now();
    PanexWorkspace space;
    space.workspaceID = "w1";
    space.label = "work";
    space.number = 1;
    s.workspaces.push_back(space);
    s.layouts.emplace();
    s.tabs.emplace();
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        const std::string id = "t" + std::to_string(i + 1);
        TabLayout layout;
        layout.tabID = id;
        layout.workspaceID = "w1";
        layout.area = {0, 0, 240, 64};
        std::vector<PaneTree> leaves;
        for (const std::string& pane : tabs[i])
            leaves.push_back(PaneTree::leaf(pane));
        PaneTree tree = leaves.back();
        for (std::size_t j = leaves.size() - 1; j-- > 0;)
            tree = PaneTree::split("right", 1.0 / static_cast<double>(leaves.size() - j), leaves[j],
                                   tree);
        layout = laying(layout, tree);
        if (i < focused.size() && !focused[i].empty())
            layout.focusedPaneID = focused[i];
        s.layouts->push_back(layout);
        s.tabs->push_back(PanexTab{id,
                                   "w1",
                                   static_cast<std::int64_t>(i + 1),
                                   "tab " + id,
                                   {},
                                   static_cast<std::int64_t>(tabs[i].size())});
        for (const std::string& pane : tabs[i]) {
            PanexAgent agent;
            agent.paneID = pane;
            agent.tabID = id;
            agent.workspaceID = "w1";
            agent.agent = "claude";
            agent.name = "agent " + pane;
            agent.cwd = "/src/work";
            agent.status = panex::AgentStatus::Case::idle;
            s.agents.push_back(agent);
        }
    }
    return s;
}

/// Whether the canvas shows `pane` as the selected one: its cell on screen in its focused look.
bool showsSelected(WindowRig& rig, const std::string& pane) {
    QQuickItem* cell = rig.item("canvas-cell-" + pane);
    return rig.fleet().selectedAgent() == AgentRef{"A", pane} && cell && cell->isVisible() &&
           cell->property("focused").toBool();
}

/// Where the canvas draws `pane`'s cell, in the layout area.
QRectF drawn(WindowRig& rig, const std::string& pane) {
    QQuickItem* cell = rig.item("canvas-cell-" + pane);
    return cell ? QRectF(cell->position(), cell->size()) : QRectF();
}

} // namespace shownTabsWindow

using namespace shownTabsWindow;

TEST(ShownTabsWindow, ATabsButtonShowsAPaneTheTabStillHolds) {
    WindowRig rig;
    rig.holdLinks();
    rig.fleet().holdLaunchJump();
    rig.addMachine(machineOf({{"p0", "p1"}, {"q0", "q1", "q2"}}));
    ASSERT_TRUE(rig.open());
    rig.fleet().show({"A", "q1"});
    ASSERT_TRUE(rig.settleUntil([&] { return showsSelected(rig, "q1"); }, 30));
    rig.click(rig.item("canvas-tab-t1"));
    ASSERT_TRUE(rig.settleUntil([&] { return showsSelected(rig, "p0"); }, 30));

    struct Case {
        const char* what;
        MachineSnapshot after;
        bool byMenu; // the tab menu's Show, else a click on the tab's button
        std::string shows;
    };
    const Case cases[] = {
        // The pane last shown in t2, q1, is closed: the tab's focused pane shows.
        {"the remembered pane closed", machineOf({{"p0", "p1"}, {"q0", "q2"}}, {"", "q2"}), false,
         "q2"},
        // q2, shown last, moved to t1, and the multiplexer still names it t2's focused pane: the
        // tab's first pane shows, not q2 in the tab it went to.
        {"the remembered and focused pane moved away",
         machineOf({{"p0", "p1", "q2"}, {"q0"}}, {"", "q2"}), true, "q0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rig.fleet().applySnapshot(c.after, "A");
        rig.click(rig.item("canvas-tab-t1"));
        ASSERT_TRUE(rig.settleUntil([&] { return showsSelected(rig, "p0"); }, 30));
        QQuickItem* tab = rig.item("canvas-tab-t2");
        ASSERT_TRUE(tab && tab->isVisible());
        if (c.byMenu) {
            windowtest::UserRoad road(rig);
            ASSERT_FALSE(road.openMenu(tab).empty());
            ASSERT_TRUE(road.choose("Show"));
        } else {
            rig.click(tab);
        }
        EXPECT_TRUE(rig.settleUntil([&] { return showsSelected(rig, c.shows); }, 30))
            << (rig.fleet().selectedAgent() ? rig.fleet().selectedAgent()->pane : "nothing")
            << " selected";
    }
    rig.picture("shown-tab-first-pane.png");
}

TEST(ShownTabsWindow, AHeldLayoutNobodyReleasesIsDrawnTenSecondsThenTheMachinesOwn) {
    WindowRig rig;
    rig.holdLinks();
    rig.fleet().holdLaunchJump();
    rig.addMachine(machineOf({{"p0", "p1", "p2"}}));
    ASSERT_TRUE(rig.open());
    rig.fleet().show({"A", "p1"});
    auto asTheMachineHasIt = [&] {
        return drawn(rig, "p0").right() <= drawn(rig, "p1").left() + 1 &&
               drawn(rig, "p1").right() <= drawn(rig, "p2").left() + 1;
    };
    ASSERT_TRUE(
        rig.settleUntil([&] { return showsSelected(rig, "p1") && asTheMachineHasIt(); }, 30));
    ASSERT_TRUE(canvastest::settleCells(rig));

    // p0 carried by its title onto p2's right edge: the canvas draws the docked layout it
    // predicts while the steps wait for a machine that never answers them.
    const QPointF grabAt = canvastest::centre(rig.item("canvas-title-p0"), 0.3, 0.5);
    const QPointF dropAt = canvastest::centre(rig.item("canvas-cell-p2"), 0.92, 0.5);
    canvastest::drag(rig, grabAt, dropAt);
    const auto taken = std::chrono::steady_clock::now();
    canvastest::release(rig, dropAt);
    ASSERT_TRUE(rig.fleet().layoutHold.held("A", "t1"));
    auto docked = [&] { return drawn(rig, "p0").left() >= drawn(rig, "p2").right() - 1; };
    ASSERT_TRUE(rig.settleUntil(docked, 30)) << "the held layout is drawn";
    ASSERT_TRUE(canvastest::settleCells(rig));
    rig.picture("held-layout.png");

    // Ten seconds after the hold was taken it ends by itself, and the canvas is drawn again
    // with the layout of the machine's snapshot.
    ASSERT_TRUE(rig.settleUntil(asTheMachineHasIt, 40));
    ASSERT_TRUE(canvastest::settleCells(rig));
    EXPECT_GE(std::chrono::steady_clock::now() - taken, std::chrono::milliseconds(9900));
    EXPECT_FALSE(rig.fleet().layoutHold.held("A", "t1"));
    rig.picture("held-layout-ended.png");
}

#endif
