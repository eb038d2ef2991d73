// The main window's pane layout under the resize observation: with it on, the tab's layout area,
// each pane's cell, each divider (flagged across when it stands between panes side by side) and
// each corner knob carry a probe over their place on screen, and they follow a divider's drag;
// with it off, none does. The corner knob's pointer help names both directions, and a tab
// button's counts its panes in the right number.

#ifdef TOLVAN_WITH_APP

#include "app/UserRoad.hpp"
#include "app/WindowRig.hpp"
#include "app/canvas/CanvasGestures.hpp"
#include "app/canvas/PopOutFixture.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/machines/MachineState.hpp"
#include "app/shell/ui/PaneResizeObservation.hpp"
#include "app/shell/ui/PaneResizeProbe.hpp"
#include "app/shell/ui/WindowModels.hpp"
#include "core/overview/PaneTree.hpp"
#include "core/overview/ResizeGeometry.hpp"

#include <gtest/gtest.h>

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>
#include <map>
#include <string>

using namespace tolvan;
using windowtest::UserRoad;
using windowtest::WindowRig;

namespace canvasprobe {

/// Machine "studio", space w1 with tab t1: p1 on the left beside p2 above p3 on the right.
MachineSnapshot threePanes() {
    MachineSnapshot snapshot = windowtest::oneAgentMachine("studio", "p1", "api", "builder");
    TabLayout layout;
    layout.tabID = "w1-t1";
    layout.workspaceID = "w1";
    layout.area = {0, 0, 160, 48};
    snapshot.layouts = std::vector<TabLayout>{laying(
        layout,
        PaneTree::split("right", 0.5, PaneTree::leaf("p1"),
                        PaneTree::split("down", 0.5, PaneTree::leaf("p2"), PaneTree::leaf("p3"))))};
    snapshot.tabs = std::vector<PanexTab>{
        PanexTab{"w1-t1", "w1", 1, "build", panex::AgentStatus(panex::AgentStatus::Case::idle), 3}};
    for (const char* pane : {"p2", "p3"}) {
        PanexAgent agent = snapshot.agents.front();
        agent.paneID = pane;
        agent.name = std::string("agent ") + pane;
        snapshot.agents.push_back(agent);
    }
    return snapshot;
}

/// The probes of the pane layout now in the window, by key.
std::map<std::string, PaneResizeProbe*> layoutProbes() {
    std::map<std::string, PaneResizeProbe*> probes;
    for (PaneResizeProbe* probe : PaneResizeProbe::registered()) {
        const std::string key = probe->key().toStdString();
        for (const char* kind : {"layout:", "pane:", "divider:", "corner:"})
            if (key.rfind(kind, 0) == 0)
                probes[key] = probe;
    }
    return probes;
}

QRectF onScene(QQuickItem* item) {
    return item->mapRectToScene(item->boundingRect());
}

} // namespace canvasprobe

TEST(CanvasProbeWindow, TheLayoutItsCellsDividersAndKnobsCarryProbesOnlyWhileObserved) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    rig.addMachine(canvasprobe::threePanes());
    ASSERT_TRUE(rig.open());
    rig.fleet().show({"studio", "p1"});
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("canvas-cell-p3"); }, 10));
    const TabLayout layout = rig.fleet().machine("studio")->snapshot()->layouts->front();
    const std::vector<UnitDivider> dividers = layout.unitDividers();
    const std::vector<UnitCorner> corners = unitCorners(layout);
    ASSERT_EQ(dividers.size(), 2u);
    ASSERT_EQ(corners.size(), 1u);
    std::vector<std::string> joined;
    for (const UnitDivider& divider : corners.front().dividers)
        joined.push_back(divider.splitID);
    std::sort(joined.begin(), joined.end());
    const std::string corner = "corner:" + joined[0] + "," + joined[1];

    // This process runs without TOLVAN_RESIZE_PROBE: nothing is measured.
    EXPECT_TRUE(canvasprobe::layoutProbes().empty());

    rig.models().appWindow().setResizeProbeEnabled(true);
    rig.settle();
    std::map<std::string, PaneResizeProbe*> probes = canvasprobe::layoutProbes();
    std::vector<std::string> keys;
    for (const auto& [key, probe] : probes)
        keys.push_back(key);
    std::vector<std::string> expected = {"layout:w1-t1", "pane:p1", "pane:p2", "pane:p3", corner};
    for (const UnitDivider& divider : dividers)
        expected.push_back("divider:" + divider.splitID);
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(keys, expected);

    // Each lies over what it measures; only the line between side-by-side panes is across.
    EXPECT_EQ(canvasprobe::onScene(probes["layout:w1-t1"]),
              canvasprobe::onScene(rig.item("canvas-area")));
    for (const char* pane : {"p1", "p2", "p3"})
        EXPECT_EQ(canvasprobe::onScene(probes[std::string("pane:") + pane]),
                  canvasprobe::onScene(rig.item(std::string("canvas-cell-") + pane)))
            << pane;
    for (const UnitDivider& divider : dividers) {
        PaneResizeProbe* probe = probes["divider:" + divider.splitID];
        EXPECT_EQ(probe->across(), divider.sideBySide) << divider.splitID;
        EXPECT_EQ(canvasprobe::onScene(probe),
                  canvasprobe::onScene(rig.item("canvas-divider-" + divider.splitID)));
    }
    EXPECT_FALSE(probes[corner]->across());
    EXPECT_FALSE(probes["pane:p1"]->across());
    EXPECT_EQ(canvasprobe::onScene(probes[corner]).size(), QSizeF(18, 18));
    // The observation reads all of them, each where the window shows it.
    EXPECT_GE(PaneResizeObservation::geometry().size(), expected.size());

    // Dragging the columns' line to the right widens the left pane's probe with its cell.
    const UnitDivider columns = dividers[0].sideBySide ? dividers[0] : dividers[1];
    QQuickItem* line = rig.item("canvas-divider-" + columns.splitID);
    QQuickItem* area = rig.item("canvas-area");
    ASSERT_TRUE(line && area);
    const double before = probes["pane:p1"]->width();
    canvastest::drag(rig, canvastest::centre(line),
                     area->mapToScene(QPointF(area->width() * 0.7, area->height() / 2)));
    EXPECT_GT(probes["pane:p1"]->width(), before + area->width() * 0.1);
    EXPECT_EQ(canvasprobe::onScene(probes["pane:p1"]),
              canvasprobe::onScene(rig.item("canvas-cell-p1")));
    canvastest::release(rig, area->mapToScene(QPointF(area->width() * 0.7, area->height() / 2)));

    rig.models().appWindow().setResizeProbeEnabled(false);
    rig.settle();
    EXPECT_TRUE(canvasprobe::layoutProbes().empty());
}

TEST(CanvasProbeWindow, ACornerKnobsHelpSaysItResizesBothWays) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    rig.addMachine(canvasprobe::threePanes());
    ASSERT_TRUE(rig.open());
    rig.fleet().show({"studio", "p1"});
    const TabLayout layout = rig.fleet().machine("studio")->snapshot()->layouts->front();
    const std::vector<UnitCorner> corners = unitCorners(layout);
    ASSERT_EQ(corners.size(), 1u);
    std::vector<std::string> joined;
    for (const UnitDivider& divider : corners.front().dividers)
        joined.push_back(divider.splitID);
    std::sort(joined.begin(), joined.end());
    const std::string name = "canvas-knob-" + joined[0] + "," + joined[1];
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible(name); }, 10));
    UserRoad road(rig);
    QQuickItem* knob = rig.item(name);
    EXPECT_EQ(road.tooltip(knob), "Drag to resize adjoining panes horizontally and vertically");
    EXPECT_EQ(UserRoad::accessibleName(knob), "Resize adjoining panes");
    rig.picture("canvas-knob-help.png");
}

TEST(CanvasProbeWindow, ATabButtonsHelpCountsItsPanesInTheRightNumber) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    // Tab t1 holds p1 beside p2, tab t2 p3 alone.
    rig.addMachine(popoutfixture::studio("studio"));
    ASSERT_TRUE(rig.open());
    rig.fleet().show({"studio", "p1"});
    ASSERT_TRUE(rig.settleUntil(
        [&] { return rig.visible("canvas-tab-t1") && rig.visible("canvas-tab-t2"); }, 10));
    UserRoad road(rig);
    const std::string two = road.tooltip(rig.item("canvas-tab-t1"));
    const std::string one = road.tooltip(rig.item("canvas-tab-t2"));
    EXPECT_NE(two.find(" · 2 panes. "), std::string::npos) << two;
    EXPECT_NE(one.find(" · 1 pane. "), std::string::npos) << one;
    rig.picture("canvas-tab-help-one-pane.png");
}

#endif
