// Choosing an agent in a zoomed tab from the real main window's sidebar column shows that agent,
// and the keys the user types after leaving the overview with Escape go to the agent the window
// shows selected, not to the hidden overview.

#ifdef TOLVAN_WITH_APP

#include "app/WindowRig.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/machines/MachineState.hpp"
#include "app/shell/ui/WindowModels.hpp"
#include "core/overview/PaneTree.hpp"

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <string>

using namespace tolvan;
using windowtest::WindowRig;

namespace zoomedselection {

/// Space w1 of studio with one tab of two agents side by side, "chooser" in p1 and "carto" in
/// p2, the tab zoomed on chooser.
MachineSnapshot zoomedOnChooser() {
    MachineSnapshot s = windowtest::oneAgentMachine("studio", "p1", "api", "chooser");
    PanexAgent carto = s.agents.front();
    carto.paneID = "p2";
    carto.name = "carto";
    s.agents.push_back(carto);
    TabLayout layout;
    layout.tabID = "w1-t1";
    layout.workspaceID = "w1";
    layout.area = {0, 0, 160, 40};
    layout =
        laying(layout, PaneTree::split("right", 0.5, PaneTree::leaf("p1"), PaneTree::leaf("p2")));
    layout.zoomed = true;
    layout.focusedPaneID = "p1";
    s.layouts = std::vector<TabLayout>{layout};
    s.tabs = std::vector<PanexTab>{PanexTab{"w1-t1", "w1", 1, "main", {}, 2}};
    return s;
}

/// Whether the item lies inside the overview's plane.
bool insideOverview(QQuickItem* item) {
    for (; item; item = item->parentItem())
        if (item->objectName() == "overview")
            return true;
    return false;
}

} // namespace zoomedselection

TEST(ZoomedSelectionWindow,
     ChoosingAnotherAgentOfAZoomedTabShowsItAndItTakesTheKeysAfterTheOverview) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    rig.holdLinks();
    rig.addMachine(zoomedselection::zoomedOnChooser());
    rig.fleet().machine("studio")->setConnected(true);
    ASSERT_TRUE(rig.open());
    rig.window()->resize(1100, 720);
    rig.fleet().show({"studio", "p1"});
    ASSERT_TRUE(rig.settleUntil(
        [&] { return rig.visible("canvas-title-p1") && !rig.visible("canvas-title-p2"); }, 10));

    // The user clicks carto in the sidebar column's agents list: the canvas shows carto, zoomed
    // as the tab is, and no longer chooser.
    QQuickItem* carto = windowtest::findItem(rig.item("agents-list"), [](QQuickItem* item) {
        return item->isVisible() && item->objectName() == "agent-p2";
    });
    ASSERT_TRUE(carto);
    rig.click(carto);
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            return rig.fleet().selectedAgent() == AgentRef{"studio", "p2"};
        },
        10));
    EXPECT_TRUE(rig.settleUntil(
        [&] { return rig.visible("canvas-title-p2") && !rig.visible("canvas-title-p1"); }, 10))
        << "chooser shown " << rig.visible("canvas-title-p1") << ", carto shown "
        << rig.visible("canvas-title-p2");
    rig.settle(1.0);
    rig.picture("zoomed-tab-shows-the-chosen-agent.png");

    // To the overview and back with Escape: what the user types goes to carto's message box.
    rig.fleet().setScreen(Screen::overview);
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("overview"); }, 10));
    rig.key(Qt::Key_Escape);
    ASSERT_TRUE(rig.settleUntil([&] { return rig.fleet().screen() == Screen::home; }, 10));
    EXPECT_TRUE(rig.settleUntil(
        [&] {
            QQuickItem* focused = rig.window()->activeFocusItem();
            return focused && focused->objectName() == "composer-editor" &&
                   !zoomedselection::insideOverview(focused);
        },
        10))
        << (rig.window()->activeFocusItem()
                ? rig.window()->activeFocusItem()->objectName().toStdString()
                : std::string("nothing"));
    rig.type("hello");
    QQuickItem* editor = rig.window()->activeFocusItem();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->property("text").toString().toStdString(), "hello");
    EXPECT_EQ(rig.fleet().selectedAgent(), (AgentRef{"studio", "p2"}));
    // The message box is carto's: inside carto's cell.
    bool inCarto = false;
    for (QQuickItem* item = editor; item; item = item->parentItem())
        inCarto = inCarto || item->objectName().endsWith("-p2");
    EXPECT_TRUE(inCarto);
}

#endif
