// The main window's detail column when the canvas has nothing to lay out: with no machine it asks
// to pick a space; a space whose tabs have no layout yet says so under its tab strip; under the
// overview the canvas stays but is transparent and takes no clicks, and its strip comes back
// only after the text layout wait, and the selected pane's conversation grows only on the home
// screen. Each state's picture at 800 x 600 and 2560 x 1440.

#ifdef TOLVAN_WITH_APP

#include "app/WindowRig.hpp"
#include "app/canvas/CanvasGestures.hpp"
#include "app/canvas/PopOutFixture.hpp"
#include "app/canvas/ui/SpaceCanvasModel.hpp"
#include "app/fleet/Fleet.hpp"

#include <gtest/gtest.h>

#include <QColor>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSize>

#include <string>

using namespace tolvan;
using windowtest::WindowRig;

namespace canvasroot {

/// The window's picture at both sizes (`name`-800x600.png, `name`-2560x1440.png), checking at
/// each that `shown` is on screen and inside the window.
void picturesAtBothSizes(WindowRig& rig, const std::string& name, const std::string& shown) {
    for (const QSize size : {QSize(800, 600), QSize(2560, 1440)}) {
        SCOPED_TRACE(size.width());
        rig.window()->resize(size);
        rig.settle(0.3);
        QQuickItem* item = rig.itemWithText(shown);
        ASSERT_TRUE(item);
        const QRectF box = item->mapRectToScene(item->boundingRect());
        EXPECT_TRUE(QRectF(0, 0, size.width(), size.height()).contains(box));
        ASSERT_NO_FATAL_FAILURE(rig.picture(name + "-" + std::to_string(size.width()) + "x" +
                                            std::to_string(size.height()) + ".png"));
    }
}

/// Machine "studio" whose space "w1" has two tabs and no layout for either yet, and one agent.
MachineSnapshot twoTabsWithoutLayouts() {
    MachineSnapshot snapshot = windowtest::oneAgentMachine("studio", "p1", "api", "reviewer");
    std::vector<PanexTab> tabs;
    for (int number : {1, 2}) {
        PanexTab tab;
        tab.tabID = "w1-t" + std::to_string(number);
        tab.workspaceID = "w1";
        tab.number = number;
        tab.paneCount = number == 1 ? 1 : 0;
        tabs.push_back(tab);
    }
    snapshot.tabs = tabs;
    return snapshot;
}

SpaceCanvasModel& rootCanvas(WindowRig& rig) {
    return *rig.window()->property("spaceCanvas").value<SpaceCanvasModel*>();
}

} // namespace canvasroot

TEST(CanvasRootWindow, WithNoMachineTheCanvasAsksToPickASpace) {
    WindowRig rig;
    ASSERT_TRUE(rig.open());
    EXPECT_TRUE(rig.visible("space-canvas"));
    EXPECT_TRUE(rig.visibleText("Pick a space"));
    EXPECT_TRUE(rig.visibleText("Or press Ctrl+J for the next agent that needs you."));
    // The whole empty state in the one secondary colour, the hint as much as its title.
    QQuickItem* title = rig.itemWithText("Pick a space");
    QQuickItem* hint = rig.itemWithText("Or press Ctrl+J for the next agent that needs you.");
    ASSERT_TRUE(title && hint);
    EXPECT_EQ(hint->property("color").value<QColor>().name(QColor::HexArgb).toStdString(),
              title->property("color").value<QColor>().name(QColor::HexArgb).toStdString());
    EXPECT_FALSE(rig.visible("canvas-tabs"));
    canvasroot::picturesAtBothSizes(rig, "canvas-root-pick-a-space", "Pick a space");
}

TEST(CanvasRootWindow, ASpaceWhoseTabsHaveNoLayoutShowsItsStripAndSaysItHoldsNothing) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    rig.addMachine(canvasroot::twoTabsWithoutLayouts());
    ASSERT_TRUE(rig.open());
    rig.settle(0.2);
    ASSERT_FALSE(rig.fleet().selectedAgent());
    EXPECT_TRUE(rig.visibleText("Nothing in this space"));
    EXPECT_FALSE(rig.visibleText("Pick a space"));
    EXPECT_TRUE(rig.visible("canvas-tabs"));
    EXPECT_TRUE(rig.visible("canvas-tab-w1-t1"));
    EXPECT_TRUE(rig.visible("canvas-tab-w1-t2"));
    EXPECT_TRUE(rig.visible("canvas-new-tab"));
    canvasroot::picturesAtBothSizes(rig, "canvas-root-nothing-in-space", "Nothing in this space");
}

TEST(CanvasRootWindow, UnderTheOverviewTheCanvasStaysTransparentAndItsStripReturnsAfterTheWait) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    rig.addMachine(canvasroot::twoTabsWithoutLayouts());
    ASSERT_TRUE(rig.open());
    rig.settle(0.2);
    QQuickItem* canvas = rig.item("space-canvas");
    QQuickItem* strip = rig.item("canvas-tabs");
    ASSERT_TRUE(canvas && strip);

    rig.fleet().setScreen(Screen::overview);
    // Unclickable at once; the canvas stays in the window, transparent.
    EXPECT_FALSE(strip->isEnabled());
    EXPECT_FALSE(canvas->isEnabled());
    EXPECT_TRUE(canvas->isVisible());
    EXPECT_EQ(canvas->opacity(), 0);
    ASSERT_TRUE(rig.settleUntil([&] { return !canvasroot::rootCanvas(rig).tabsShown(); }, 10));
    EXPECT_EQ(strip->opacity(), 0);

    rig.fleet().setScreen(Screen::home);
    EXPECT_TRUE(strip->isEnabled());
    EXPECT_EQ(canvas->opacity(), 1);
    ASSERT_TRUE(rig.settleUntil([&] { return canvasroot::rootCanvas(rig).tabsShown(); }, 10));
    EXPECT_EQ(strip->opacity(), 1);
    canvasroot::picturesAtBothSizes(rig, "canvas-root-back-from-overview", "Nothing in this space");

    // Settings takes the canvas out of the window.
    rig.fleet().setScreen(Screen::settings);
    rig.settle(0.1);
    EXPECT_FALSE(canvas->isVisible());
}

TEST(CanvasRootWindow, TheSelectedPanesConversationGrowsOnlyOnTheHomeScreen) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    rig.addMachine(windowtest::oneAgentMachine("studio", "p1", "api", "reviewer"));
    ASSERT_TRUE(rig.open());
    rig.fleet().activate({"studio", "p1"});
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("lone-conversation"); }, 10));
    QObject* conversation = rig.window()->property("conversation").value<QObject*>();
    ASSERT_TRUE(conversation);
    auto growing = [&] { return conversation->property("growthOpen").toBool(); };
    EXPECT_TRUE(growing());

    // The View menu's keys, as the user switches screens: the overview holds the conversation
    // back though it stays alive underneath, home lets it grow again, settings holds it back.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        Screen screen;
        bool grows;
    } steps[] = {
        {Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier, Screen::overview, false},
        {Qt::Key_0, Qt::ControlModifier, Screen::home, true},
        {Qt::Key_Comma, Qt::ControlModifier, Screen::settings, false},
        {Qt::Key_0, Qt::ControlModifier, Screen::home, true},
    };
    for (const auto& step : steps) {
        rig.key(step.key, step.modifiers);
        ASSERT_TRUE(rig.settleUntil([&] { return rig.fleet().screen() == step.screen; }, 10))
            << static_cast<int>(step.screen);
        EXPECT_TRUE(rig.settleUntil([&] { return growing() == step.grows; }, 10))
            << static_cast<int>(step.screen);
        if (step.screen == Screen::overview)
            EXPECT_TRUE(rig.item("lone-pane-p1")) << "the pane's view stays alive underneath";
    }
    // Back home the user reads the conversation where it was.
    EXPECT_TRUE(rig.visible("lone-conversation"));
    EXPECT_TRUE(rig.visible("conversation-rows"));
}

TEST(CanvasRootWindow, APaneCarriedByItsTitleRisesWithAShadowAndSettlesBackWhenLetGo) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    rig.addMachine(popoutfixture::studio("A"));
    ASSERT_TRUE(rig.open());
    rig.fleet().show({"A", "p1"});
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("canvas-cell-p2"); }, 10));
    for (const QSize size : {QSize(800, 600), QSize(2560, 1440)}) {
        SCOPED_TRACE(size.width());
        rig.window()->resize(size);
        rig.settle(0.3);
        QQuickItem* cell = rig.item("canvas-cell-p1");
        QQuickItem* title = rig.item("canvas-title-p1");
        QQuickItem* shadow = rig.item("canvas-cell-shadow-p1");
        ASSERT_TRUE(cell && title && shadow);
        EXPECT_FALSE(shadow->isVisible());
        EXPECT_EQ(cell->scale(), 1);
        // Held a little way down its own place: no dock yet, the cell follows the pointer.
        const QPointF from = canvastest::centre(title, 0.3);
        canvastest::drag(rig, from, from + QPointF(0, cell->height() * 0.15));
        ASSERT_TRUE(rig.settleUntil([&] { return cell->scale() > 1.01; }, 5));
        EXPECT_EQ(cell->opacity(), 1);
        EXPECT_TRUE(shadow->isVisible());
        EXPECT_GT(cell->z(), rig.item("canvas-cell-p2")->z());
        ASSERT_NO_FATAL_FAILURE(rig.picture("canvas-root-carried-" + std::to_string(size.width()) +
                                            "x" + std::to_string(size.height()) + ".png"));
        canvastest::release(rig, from);
        ASSERT_TRUE(rig.settleUntil([&] { return cell->scale() == 1 && !shadow->isVisible(); }, 5));
    }
}

#endif
