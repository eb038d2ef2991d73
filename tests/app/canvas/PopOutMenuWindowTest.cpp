// Pop-out windows' menus, zoom and their way back after a relaunch, against the real system
// (panex-sim with scripted agents and tolvand) and real mouse and key events: a pop-out cell's
// right button, Control with the left one, the menu key and Shift+F10 open the pane's menu, a tab
// button's the tab's, drawn as the main window's (its groups' lines, the agent swap a submenu the
// right arrow opens); a double-click on a cell's title strip zooms its tab in the multiplexer and
// another unzooms it, taking no picture for a drag. A pane moved out into a window of its own
// stays out when the app quits with the window open; at the next launch the window comes back,
// and its "Put Back" returns the pane to its old place. A kept value that does not read is
// reported and the others still open. Writes window-popout-pane-menu.png (and -800.png,
// -2560.png at those widths), window-popout-tab-menu.png, window-popout-zoomed.png,
// window-popout-put-back-menu.png, window-popout-swap-submenu.png (and -800.png, -2560.png) and
// window-popout-control-click-menu.png.

#ifdef TOLVAN_WITH_APP

#include "app/WindowRig.hpp"
#include "app/canvas/CanvasController.hpp"
#include "app/canvas/CanvasSystem.hpp"
#include "app/canvas/PopOutView.hpp"
#include "app/canvas/PopOutWindowHelpers.hpp"
#include "app/canvas/ui/PopOutWindows.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/FleetDefaults.hpp"
#include "e2e/Rig.hpp"

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>
#include <array>
#include <cmath>

using namespace tolvan;
using windowtest::simLayout;
using windowtest::visibleItemIn;
using windowtest::WindowRig;

namespace popoutmenuwindow {

using canvastest::CanvasSystem;
using popoutwindowhelpers::centreOf;
using popoutwindowhelpers::picture;

/// The one pop-out window, once it is open and drawn; nullptr when none came.
QQuickWindow* onlyPopOut(WindowRig& rig) {
    if (!rig.settleUntil([&] { return rig.popOuts().windows().size() == 1; }, 30))
        return nullptr;
    QQuickWindow* window = rig.popOuts().windows().front();
    if (!QTest::qWaitForWindowExposed(window))
        return nullptr;
    window->resize(1000, 640);
    rig.settle(0.1);
    return window;
}

void rightClick(WindowRig& rig, QQuickWindow* window, QQuickItem* item) {
    ASSERT_TRUE(item);
    QTest::mouseClick(window, Qt::RightButton, Qt::NoModifier, centreOf(item));
    rig.settle();
}

void key(WindowRig& rig, QQuickWindow* window, Qt::Key key) {
    QTest::keyClick(static_cast<QWindow*>(window), key);
    rig.settle();
}

/// Clicks a title strip, then double-clicks it at once. The zoom makes the window's cells anew;
/// the presses took no picture for a drag, which only a drag wants.
void doubleClick(WindowRig& rig, QQuickWindow* window, QQuickItem* strip) {
    ASSERT_TRUE(strip);
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, centreOf(strip));
    EXPECT_TRUE(strip->property("shotTaking").toString().isEmpty());
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, centreOf(strip));
    QTest::mouseDClick(window, Qt::LeftButton, Qt::NoModifier, centreOf(strip));
    rig.settle();
}

/// Presses Down until the window's open menu has its item `title` as the keys' one; whether it
/// came to be.
bool walkTo(WindowRig& rig, QQuickWindow* window, const std::string& title) {
    QQuickItem* item = nullptr;
    if (!rig.settleUntil([&] { return (item = visibleItemIn(window, "menu-" + title)) != nullptr; },
                         10))
        return false;
    for (int i = 0; i < 24 && !item->property("highlighted").toBool(); ++i)
        key(rig, window, Qt::Key_Down);
    return item->property("highlighted").toBool();
}

/// The lines the window's open menus draw between their groups.
int menuLines(QQuickWindow* window) {
    int lines = 0;
    windowtest::findItem(window->contentItem(), [&](QQuickItem* item) {
        if (item->isVisible() && item->inherits("QQuickMenuSeparator"))
            ++lines;
        return false;
    });
    return lines;
}

/// The first pane cell shown in the window, whichever pane it holds (a moved pane comes home
/// under a new identifier).
QQuickItem* shownCell(QQuickWindow* window) {
    return windowtest::findItem(window->contentItem(), [](QQuickItem* item) {
        const QString name = item->objectName();
        return item->isVisible() && name.startsWith("pane-cell-") &&
               !name.startsWith("pane-cell-title-") &&
               !name.startsWith("pane-cell-conversation-") && name != "pane-cell-";
    });
}

/// Whether the menu item of that title shows in the window.
bool offers(QQuickWindow* window, const std::string& title) {
    return visibleItemIn(window, "menu-" + title) != nullptr;
}

/// The panes' frames of a tab, by position, whatever the panes are called.
std::vector<std::array<double, 4>> frames(const TabLayout& layout) {
    std::vector<std::array<double, 4>> out;
    for (const UnitFrame& frame : layout.unitFrames())
        out.push_back({frame.x, frame.y, frame.width, frame.height});
    std::sort(out.begin(), out.end());
    return out;
}

bool sameFrames(const TabLayout& a, const TabLayout& b) {
    std::vector<std::array<double, 4>> left = frames(a), right = frames(b);
    if (left.size() != right.size())
        return false;
    for (std::size_t i = 0; i < left.size(); ++i)
        for (int k = 0; k < 4; ++k)
            if (std::abs(left[i][k] - right[i][k]) > 0.05)
                return false;
    return true;
}

TEST(PopOutMenuWindow, CellsAndTabsOpenTheirMenusByMouseAndKeyAndTitleStripsZoom) {
    CanvasSystem sys;
    WindowRig rig;
    const std::string machine = sys.system.daemon().machine();
    ASSERT_TRUE(sys.open(rig));
    const TabLayout grid = sys.layouts(rig)[0];
    const std::string pane = grid.panes.front().paneID;
    rig.fleet().setScreen(Screen::overview);
    CanvasController::openPopOut(rig.fleet())(PopOuts::Space{machine, grid.workspaceID});
    QQuickWindow* popped = onlyPopOut(rig);
    ASSERT_TRUE(popped);
    QQuickItem* cell = nullptr;
    ASSERT_TRUE(rig.settleUntil(
        [&] { return (cell = visibleItemIn(popped, "pane-cell-" + pane)) != nullptr; }, 30));

    // The right button on a cell: the pane's menu as a pop-out offers it, with "Open" and
    // without "Open in New Window"; no origin is recorded, so no "Put Back".
    rightClick(rig, popped, cell);
    ASSERT_TRUE(rig.settleUntil([&] { return offers(popped, "Split Right"); }, 10));
    for (const char* item :
         {"Open", "Split Down", "Zoom", "Tell Me When It Prints…", "Rename Pane…", "Close Pane…"})
        EXPECT_TRUE(offers(popped, item)) << item;
    for (const char* item : {"Open in New Window", "Put Back", "Move to New Space"})
        EXPECT_FALSE(offers(popped, item)) << item;
    picture(rig, popped, "window-popout-pane-menu.png");
    key(rig, popped, Qt::Key_Escape);
    ASSERT_TRUE(rig.settleUntil([&] { return !offers(popped, "Split Right"); }, 10));
    // The same menu in the smallest and the largest window.
    for (const QSize size : {QSize(800, 600), QSize(2560, 1440)}) {
        popped->resize(size);
        rig.settle(0.1);
        rightClick(rig, popped, visibleItemIn(popped, "pane-cell-" + pane));
        ASSERT_TRUE(rig.settleUntil([&] { return offers(popped, "Close Pane…"); }, 10));
        picture(rig, popped, "window-popout-pane-menu-" + std::to_string(size.width()) + ".png");
        key(rig, popped, Qt::Key_Escape);
        ASSERT_TRUE(rig.settleUntil([&] { return !offers(popped, "Close Pane…"); }, 10));
    }
    popped->resize(1000, 640);
    rig.settle(0.1);
    cell = visibleItemIn(popped, "pane-cell-" + pane);
    ASSERT_TRUE(cell);

    // The menu key on the focused cell opens the same menu; the arrows walk it and Return runs
    // "Rename Pane…", whose dialog the main window shows.
    cell->forceActiveFocus();
    key(rig, popped, Qt::Key_Menu);
    ASSERT_TRUE(rig.settleUntil([&] { return offers(popped, "Rename Pane…"); }, 10));
    const QVariantList rows = rig.popOuts().model(popped)->paneMenu(QString::fromStdString(pane));
    // The arrows pass over disabled items (the swap to the agent the pane already runs).
    int steps = 0;
    bool found = false;
    for (const QVariant& row : rows) {
        const QVariantMap item = row.toMap();
        if (item.value("enabled").toBool())
            ++steps;
        if ((found = item.value("title").toString() == "Rename Pane…"))
            break;
    }
    ASSERT_TRUE(found);
    for (int i = 0; i < steps; ++i)
        key(rig, popped, Qt::Key_Down);
    key(rig, popped, Qt::Key_Return);
    ASSERT_TRUE(rig.settleUntil(
        [&] { return CanvasController::objectRequest(rig.fleet()).has_value(); }, 10));
    EXPECT_EQ(CanvasController::objectRequest(rig.fleet())->kind, ObjectRequest::Kind::rename);
    EXPECT_EQ(CanvasController::objectRequest(rig.fleet())->object,
              PanexObject::pane(AgentRef{machine, pane}));
    CanvasController(rig.fleet()).setObjectRequest(std::nullopt);
    rig.settle();

    // A tab button's right button opens the tab's menu; the menu key on it too.
    QQuickItem* tab = visibleItemIn(popped, "tab-" + grid.tabID);
    ASSERT_TRUE(tab);
    rightClick(rig, popped, tab);
    ASSERT_TRUE(rig.settleUntil([&] { return offers(popped, "Rename Tab…"); }, 10));
    for (const char* item : {"Show", "New Tab", "Even Out Panes", "Move Left", "Close Tab…"})
        EXPECT_TRUE(offers(popped, item)) << item;
    picture(rig, popped, "window-popout-tab-menu.png");
    key(rig, popped, Qt::Key_Escape);
    ASSERT_TRUE(rig.settleUntil([&] { return !offers(popped, "Rename Tab…"); }, 10));
    tab->forceActiveFocus();
    key(rig, popped, Qt::Key_Menu);
    ASSERT_TRUE(rig.settleUntil([&] { return offers(popped, "Rename Tab…"); }, 10));
    QTest::mouseClick(popped, Qt::LeftButton, Qt::NoModifier,
                      centreOf(visibleItemIn(popped, "menu-Rename Tab…")));
    ASSERT_TRUE(rig.settleUntil(
        [&] { return CanvasController::objectRequest(rig.fleet()).has_value(); }, 10));
    EXPECT_EQ(CanvasController::objectRequest(rig.fleet())->object,
              PanexObject::tab(machine, grid.tabID));
    CanvasController(rig.fleet()).setObjectRequest(std::nullopt);
    rig.settle();

    // A double-click on the cell's title strip zooms the tab, in the multiplexer too; the window
    // then shows the one pane. Another unzooms it.
    QQuickItem* strip = visibleItemIn(popped, "pane-cell-title-" + pane);
    ASSERT_NO_FATAL_FAILURE(doubleClick(rig, popped, strip));
    EXPECT_TRUE(rig.settleUntil([&] { return simLayout(sys.system.sim(), pane)->zoomed; }, 30));
    ASSERT_TRUE(rig.settleUntil([&] { return sys.appLayout(rig)->zoomed; }, 30));
    const std::string other = grid.panes.back().paneID;
    EXPECT_TRUE(rig.settleUntil([&] { return !visibleItemIn(popped, "pane-cell-" + other); }, 10))
        << "a zoomed tab shows its one pane";
    picture(rig, popped, "window-popout-zoomed.png");
    strip = visibleItemIn(popped, "pane-cell-title-" + pane);
    ASSERT_NO_FATAL_FAILURE(doubleClick(rig, popped, strip));
    EXPECT_TRUE(rig.settleUntil([&] { return !simLayout(sys.system.sim(), pane)->zoomed; }, 30));
    EXPECT_TRUE(rig.settleUntil([&] { return visibleItemIn(popped, "pane-cell-" + other); }, 30));
}

TEST(PopOutMenuWindow, ShiftF10AndControlClickOpenTheMenusAndTheSwapIsASubmenuTheRightArrowOpens) {
    CanvasSystem sys;
    WindowRig rig;
    const std::string machine = sys.system.daemon().machine();
    ASSERT_TRUE(sys.open(rig));
    const TabLayout grid = sys.layouts(rig)[0];
    const std::string pane = grid.panes.front().paneID;
    const std::string other = grid.panes.back().paneID;
    rig.fleet().setScreen(Screen::overview);
    CanvasController::openPopOut(rig.fleet())(PopOuts::Space{machine, grid.workspaceID});
    QQuickWindow* popped = onlyPopOut(rig);
    ASSERT_TRUE(popped);
    ASSERT_TRUE(rig.settleUntil(
        [&] { return visibleItemIn(popped, "pane-cell-" + other) != nullptr; }, 30));
    ASSERT_TRUE(visibleItemIn(popped, "pane-cell-" + pane));
    const std::optional<AgentRef> selected = rig.fleet().selectedAgent();
    ASSERT_NE(selected, (AgentRef{machine, other})) << "the other cell is not the selected one";

    // Shift+F10 where the menu key opens a menu: a cell's, a tab button's.
    struct Key {
        const char* what;
        std::string item;
        const char* shows;
    };
    for (const Key& k : {Key{"cell", "pane-cell-" + pane, "Split Right"},
                         Key{"tab button", "tab-" + grid.tabID, "Rename Tab…"}}) {
        SCOPED_TRACE(k.what);
        QQuickItem* target = visibleItemIn(popped, k.item);
        ASSERT_TRUE(target);
        target->forceActiveFocus(Qt::TabFocusReason);
        ASSERT_TRUE(rig.settleUntil([&] { return target->hasActiveFocus(); }, 5));
        QTest::keyClick(static_cast<QWindow*>(popped), Qt::Key_F10, Qt::ShiftModifier);
        rig.settle();
        ASSERT_TRUE(rig.settleUntil([&] { return offers(popped, k.shows); }, 10));
        key(rig, popped, Qt::Key_Escape);
        ASSERT_TRUE(rig.settleUntil([&] { return !offers(popped, k.shows); }, 10));
    }

    // The pane's menu draws its groups' lines as the main window's does, and the swap of the
    // agent is a submenu the right arrow opens: the pane runs Claude Code already.
    visibleItemIn(popped, "pane-cell-" + pane)->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(static_cast<QWindow*>(popped), Qt::Key_F10, Qt::ShiftModifier);
    rig.settle();
    ASSERT_TRUE(walkTo(rig, popped, "Swap to Agent"));
    EXPECT_EQ(menuLines(popped), 3);
    key(rig, popped, Qt::Key_Right);
    ASSERT_TRUE(rig.settleUntil([&] { return offers(popped, "Codex"); }, 10));
    EXPECT_TRUE(visibleItemIn(popped, "menu-Codex")->isEnabled());
    ASSERT_TRUE(offers(popped, "Claude Code"));
    EXPECT_FALSE(visibleItemIn(popped, "menu-Claude Code")->isEnabled());
    picture(rig, popped, "window-popout-swap-submenu.png");
    key(rig, popped, Qt::Key_Escape);
    key(rig, popped, Qt::Key_Escape);
    ASSERT_TRUE(rig.settleUntil([&] { return !offers(popped, "Split Right"); }, 10));

    // Control and the left button open the menu as the right button does, on the cell's body,
    // on its title strip and on the tab button, and do nothing else: no pane is selected, no tab
    // shown, no picture taken for a drag.
    struct Click {
        const char* what;
        std::string item;
        QPointF at; // fractions of the item's size
        const char* shows;
    };
    const Click clicks[] = {
        {"cell", "pane-cell-" + other, {0.5, 0.6}, "Split Right"},
        {"title strip", "pane-cell-title-" + other, {0.3, 0.5}, "Split Right"},
        {"tab button", "tab-" + grid.tabID, {0.5, 0.5}, "Rename Tab…"},
    };
    for (const Click& c : clicks) {
        SCOPED_TRACE(c.what);
        QQuickItem* target = visibleItemIn(popped, c.item);
        ASSERT_TRUE(target);
        const QPoint point =
            target->mapToScene({target->width() * c.at.x(), target->height() * c.at.y()}).toPoint();
        QTest::mouseClick(popped, Qt::LeftButton, Qt::ControlModifier, point);
        rig.settle();
        ASSERT_TRUE(rig.settleUntil([&] { return offers(popped, c.shows); }, 10));
        if (std::string(c.what) == "title strip") {
            EXPECT_TRUE(target->property("shotTaking").toString().isEmpty());
            picture(rig, popped, "window-popout-control-click-menu.png");
        }
        key(rig, popped, Qt::Key_Escape);
        ASSERT_TRUE(rig.settleUntil([&] { return !offers(popped, c.shows); }, 10));
        rig.settle(0.1);
        EXPECT_EQ(rig.fleet().selectedAgent(), selected);
    }
    EXPECT_FALSE(sys.appLayout(rig)->zoomed);

    // The submenu in the smallest and the largest window.
    for (const QSize size : {QSize(800, 600), QSize(2560, 1440)}) {
        popped->resize(size);
        rig.settle(0.1);
        QQuickItem* cell = visibleItemIn(popped, "pane-cell-" + pane);
        ASSERT_TRUE(cell);
        rightClick(rig, popped, cell);
        ASSERT_TRUE(walkTo(rig, popped, "Swap to Agent"));
        key(rig, popped, Qt::Key_Right);
        ASSERT_TRUE(rig.settleUntil([&] { return offers(popped, "Codex"); }, 10));
        picture(rig, popped, "window-popout-swap-submenu-" + std::to_string(size.width()) + ".png");
        key(rig, popped, Qt::Key_Escape);
        key(rig, popped, Qt::Key_Escape);
        ASSERT_TRUE(rig.settleUntil([&] { return !offers(popped, "Split Right"); }, 10));
    }
}

TEST(PopOutMenuWindow, AMovedPanesWindowComesBackAfterARelaunchAndPutsThePaneBack) {
    CanvasSystem sys;
    WindowRig rig;
    const std::string machine = sys.system.daemon().machine();
    ASSERT_TRUE(sys.open(rig));
    const TabLayout grid = sys.layouts(rig)[0];
    const std::string moved = grid.panes.back().paneID;
    const std::string stays = grid.panes.front().paneID;

    // "Open in New Window" on a pane that shares its space moves it into a space of its own,
    // shown in a window.
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("canvas-cell-" + moved); }, 30));
    rightClick(rig, rig.window(), rig.item("canvas-cell-" + moved));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("menu-Open in New Window"); }, 10));
    rig.click(rig.item("menu-Open in New Window"));
    QQuickWindow* popped = onlyPopOut(rig);
    ASSERT_TRUE(popped);
    ASSERT_TRUE(
        rig.settleUntil([&] { return simLayout(sys.system.sim(), stays)->panes.size() == 3; }, 60));
    const PopOut value = rig.popOuts().model(popped)->popOut();
    ASSERT_TRUE(std::holds_alternative<PopOuts::Moved>(value));
    EXPECT_EQ(std::get<PopOuts::Moved>(value).from.tab, grid.tabID);

    // Its cell's menu offers "Put Back", and neither way out.
    QQuickItem* cell = nullptr;
    ASSERT_TRUE(rig.settleUntil([&] { return (cell = shownCell(popped)) != nullptr; }, 30));
    rightClick(rig, popped, cell);
    ASSERT_TRUE(rig.settleUntil([&] { return offers(popped, "Put Back"); }, 10));
    EXPECT_FALSE(offers(popped, "Open in New Window"));
    EXPECT_FALSE(offers(popped, "Move to New Space"));
    key(rig, popped, Qt::Key_Escape);

    // The app quits with the window open (its windows go as at the app's end): the pane stays in
    // its new space, and the window is kept for the next launch.
    rig.close();
    rig.settle(1);
    EXPECT_EQ(simLayout(sys.system.sim(), stays)->panes.size(), 3u) << "quitting puts nothing back";
    const JSON kept = rig.fleet().defaults().value(PopOutRestoration::key);
    ASSERT_TRUE(kept.asArray()) << kept.serialized();
    EXPECT_EQ(PopOutRestoration::restored(kept).popOuts, std::vector<PopOut>{value});

    // The next launch, with a kept value beside it that does not read: the moved space's window
    // opens, the other is reported.
    JSON::Array withBad = *kept.asArray();
    withBad.push_back(
        JSON::parse(R"({"space":{"machine":"x","id":"w1"},"pane":{"machine":"x","id":"p"}})"));
    rig.fleet().defaults().set(PopOutRestoration::key, JSON(withBad));
    ASSERT_TRUE(rig.open());
    testing::internal::CaptureStderr();
    rig.popOuts().restore();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("Invalid number of keys found, expected one."), std::string::npos) << said;
    popped = onlyPopOut(rig);
    ASSERT_TRUE(popped);
    EXPECT_EQ(rig.popOuts().model(popped)->popOut(), value);
    EXPECT_EQ(
        PopOutRestoration::restored(rig.fleet().defaults().value(PopOutRestoration::key)).popOuts,
        std::vector<PopOut>{value})
        << "the kept list is the windows open now";

    // "Put Back" from its cell's menu closes the window and returns the pane to its old place.
    ASSERT_TRUE(rig.settleUntil([&] { return (cell = shownCell(popped)) != nullptr; }, 60));
    rightClick(rig, popped, cell);
    ASSERT_TRUE(rig.settleUntil([&] { return offers(popped, "Put Back"); }, 10));
    picture(rig, popped, "window-popout-put-back-menu.png");
    QTest::mouseClick(popped, Qt::LeftButton, Qt::NoModifier,
                      centreOf(visibleItemIn(popped, "menu-Put Back")));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.popOuts().windows().empty(); }, 30));
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            std::optional<TabLayout> home = simLayout(sys.system.sim(), stays);
            return home && home->tabID == grid.tabID && sameFrames(*home, grid);
        },
        60));
    EXPECT_TRUE(rig.fleet().defaults().value(PopOutRestoration::key).isNull());
}

} // namespace popoutmenuwindow

#endif
