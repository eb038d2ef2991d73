// A pane's system drag between windows, against the real system (panex-sim with scripted agents
// and tolvand): a pop-out pane's title strip lifts the pane, the main window's cells light the
// zone under the pointer, and a drop on a cell's edge docks the pane there in the multiplexer.
// The offscreen platform cannot run a system drag (it ends each one at once, unaccepted): the
// strip's drag runs inside its window and the main window gets the platform's drag events.
// Writes canvas-pane-drop-zone.png.

#ifdef TOLVAN_WITH_APP

#include "app/WindowRig.hpp"
#include "app/canvas/CanvasController.hpp"
#include "app/canvas/CanvasSystem.hpp"
#include "app/canvas/PaneDrag.hpp"
#include "app/canvas/PaneDragEvents.hpp"
#include "app/canvas/ui/PopOutWindows.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/machines/MachineState.hpp"
#include "e2e/Rig.hpp"
#include "panexkit/generated/PanexAPI.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include <QCursor>
#include <QImage>
#include <QMimeData>
#include <QPointer>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <functional>

using namespace tolvan;
using windowtest::findItem;
using windowtest::simLayout;
using windowtest::visibleItemIn;
using windowtest::WindowRig;

namespace panedragwindow {

const UnitFrame* frameOf(const std::vector<UnitFrame>& frames, const std::string& pane) {
    for (const UnitFrame& frame : frames)
        if (frame.paneID == pane)
            return &frame;
    return nullptr;
}

QPointF at(QQuickItem* item, double fx, double fy) {
    return item->mapToScene(QPointF(item->width() * fx, item->height() * fy));
}

using canvastest::dragOver;
using canvastest::dropOn;

using canvastest::CanvasSystem;

using canvastest::lift;

/// Moves the pointer, pressed, in small steps from `from` to `to` inside `window`.
void carry(WindowRig& rig, QQuickWindow* window, QPointF from, QPointF to) {
    constexpr int steps = 10;
    for (int i = 1; i <= steps; ++i) {
        QTest::mouseMove(window, (from + (to - from) * (double(i) / steps)).toPoint());
        rig.settle(0.01);
    }
}

using canvastest::payloadOf;

/// Whether the multiplexer has `moved` docked right of `beside`, as tall as it, in `tab`.
bool dockedRight(CanvasSystem& sys, const std::string& moved, const std::string& beside,
                 const std::string& tab) {
    std::optional<TabLayout> layout = simLayout(sys.system.sim(), moved);
    if (!layout || layout->tabID != tab)
        return false;
    const std::vector<UnitFrame> frames = layout->unitFrames();
    const UnitFrame* a = frameOf(frames, moved);
    const UnitFrame* b = frameOf(frames, beside);
    return a && b && std::abs(a->x - (b->x + b->width)) < 0.05 && std::abs(a->y - b->y) < 0.05 &&
           std::abs(a->height - b->height) < 0.05;
}

/// Shows `grid`'s first pane in the main window and pops `grid`'s space out into a window of its
/// own (`popped`), once on screen.
void popOutSpace(CanvasSystem& sys, WindowRig& rig, const TabLayout& grid, QQuickWindow*& popped) {
    const std::string machine = sys.system.daemon().machine();
    rig.fleet().show({machine, grid.panes.front().paneID});
    CanvasController::openPopOut(rig.fleet())(PopOuts::Space{machine, grid.workspaceID});
    ASSERT_TRUE(rig.settleUntil([&] { return rig.popOuts().windows().size() == 1; }, 30));
    popped = rig.popOuts().windows().front();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popped));
}

/// Whether `window` shows `pane`'s title strip and `onto`'s cell, each found into its pointer.
bool showsStripAndCell(QQuickWindow* window, const std::string& pane, const std::string& onto,
                       QQuickItem*& strip, QQuickItem*& cell) {
    strip = visibleItemIn(window, "pane-cell-title-" + pane);
    cell = visibleItemIn(window, "pane-cell-" + onto);
    return strip && cell;
}

/// Has the multiplexer split `splitting` (downward, the keyboard left where it is) and waits until
/// the window has made its cells again (`old`, an item of the old ones, gone) and the engine has
/// collected what they left, which under load can fall anywhere in a drag.
void remakeCells(CanvasSystem& sys, WindowRig& rig, const std::string& splitting,
                 const QPointer<QQuickItem>& old) {
    sys.system.sim().call("pane.split", panex::PanexJSON::object({{"target_pane_id", splitting},
                                                                  {"direction", "down"},
                                                                  {"focus", false}}));
    ASSERT_TRUE(rig.settleUntil([&] { return old.isNull(); }, 30))
        << "the window made its cells again";
    rig.engine()->collectGarbage();
    rig.settle(0.05);
}

} // namespace panedragwindow

using namespace panedragwindow;

TEST(PaneDragWindow, APopOutPanesTitleDroppedOnAMainWindowCellsRightEdgeDocksItThere) {
    CanvasSystem sys;
    WindowRig rig;
    const std::string machine = sys.system.daemon().machine();
    ASSERT_TRUE(sys.open(rig));
    const TabLayout grid = sys.layouts(rig)[0];
    const std::string lone = grid.panes.back().paneID;
    const std::string onto = grid.panes.front().paneID;

    // Another pane of the tab in a window of its own.
    CanvasController::openPopOut(rig.fleet())(PopOuts::Pane{machine, lone});
    ASSERT_TRUE(rig.settleUntil([&] { return rig.popOuts().windows().size() == 1; }, 30));
    QQuickWindow* popped = rig.popOuts().windows().front();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popped));
    QQuickItem* strip = nullptr;
    ASSERT_TRUE(rig.settleUntil(
        [&] { return (strip = visibleItemIn(popped, "pane-cell-title-" + lone)) != nullptr; }, 30));
    // The window took the keyboard for its pane, which keeps the main window on the same tab.
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("canvas-cell-" + onto); }, 30));

    // The title strip lifts the pane: a press and a few points of movement.
    const QPointF from = lift(rig, popped, strip);
    EXPECT_TRUE(strip->property("lifted").toBool());
    ASSERT_EQ(PaneDragging::draggedPane, (AgentRef{machine, lone}));
    QMimeData data;
    ASSERT_NO_FATAL_FAILURE(payloadOf(strip, data));
    EXPECT_EQ(data.formats().size(), 1);
    EXPECT_EQ(PaneDrag::decoded(data.data(data.formats().front()).toStdString()),
              (PaneDrag{machine, lone}));

    // Over the main window's cell: its middle offers the centre (the same tab: a swap), near
    // its right edge the right half lights.
    QQuickItem* cell = rig.item("canvas-cell-" + onto);
    ASSERT_TRUE(cell);
    QQuickItem* lit = nullptr;
    dragOver(rig.window(), data, at(cell, 0.5, 0.6), true);
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("pane-drop-zone-" + onto); }, 10));
    lit = rig.item("pane-drop-zone-" + onto);
    EXPECT_EQ(lit->property("zone").toString(), "center");
    const QPointF edge = at(cell, 0.92, 0.6);
    dragOver(rig.window(), data, edge, false);
    EXPECT_EQ(lit->property("zone").toString(), "right");
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            return std::abs(lit->x() - cell->width() / 2) < 1 &&
                   std::abs(lit->width() - cell->width() / 2) < 1 && lit->opacity() > 0.99;
        },
        10));
    rig.picture("canvas-pane-drop-zone.png");

    // The drop docks the pane right of the cell's pane, in the multiplexer too.
    EXPECT_TRUE(dropOn(rig.window(), data, edge));
    EXPECT_FALSE(PaneDragging::draggedPane);
    EXPECT_EQ(lit->property("zone").toString(), "");
    EXPECT_TRUE(rig.settleUntil([&] { return dockedRight(sys, lone, onto, grid.tabID); }, 60));

    // The pop-out's strip lets go with the pointer inside a window of the app: the drop was
    // taken, nothing more happens.
    QCursor::setPos(rig.window()->mapToGlobal(QPoint(40, 40)));
    QTest::mouseRelease(popped, Qt::LeftButton, Qt::NoModifier, (from + QPointF(32, 24)).toPoint());
    rig.settle(0.5);
    EXPECT_EQ(rig.popOuts().windows().size(), 1u);
    EXPECT_FALSE(strip->property("lifted").toBool());
}

TEST(PaneDragWindow, TheMainWindowsLonePaneDragsByItsHeadingOntoAPopOutPanesEdge) {
    CanvasSystem sys;
    WindowRig rig;
    const std::string machine = sys.system.daemon().machine();
    ASSERT_TRUE(sys.open(rig));
    const TabLayout grid = sys.layouts(rig)[0];
    const std::string lone = sys.layouts(rig)[1].panes.front().paneID;
    const std::string onto = grid.panes.front().paneID;

    // A pane of the four-pane tab in a window of its own; then the main window shows the pane
    // that is alone in its tab: the canvas's one cell, whose heading is the desktop's drag.
    CanvasController::openPopOut(rig.fleet())(PopOuts::Pane{machine, onto});
    ASSERT_TRUE(rig.settleUntil([&] { return rig.popOuts().windows().size() == 1; }, 30));
    QQuickWindow* popped = rig.popOuts().windows().front();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popped));
    QQuickItem* cell = nullptr;
    ASSERT_TRUE(rig.settleUntil(
        [&] { return (cell = visibleItemIn(popped, "pane-cell-" + onto)) != nullptr; }, 30));
    rig.settle(0.3);
    rig.fleet().show({machine, lone});
    ASSERT_TRUE(rig.settleUntil(
        [&] { return rig.visible("pane-heading-drag") && rig.visible("lone-pane-" + lone); }, 30));
    // (The heading goes with the lone cell once the pane has docked elsewhere.)
    QPointer<QQuickItem> heading = rig.item("pane-heading-drag");
    // The pane's conversation, made in the lone cell just now, is placed below the heading by
    // the column's next layout pass; the press waits for it, as a user's would.
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            QQuickItem* rows = rig.item("conversation-rows");
            return rows && rows->mapToScene(QPointF(0, 0)).y() >=
                               heading->mapToScene(QPointF(0, heading->height())).y();
        },
        10));

    // The heading lifts the pane as the system's drag, and the drag shows the pane's name on a
    // capsule under the pointer, not the platform's default picture.
    const QPointF from = lift(rig, rig.window(), heading);
    EXPECT_TRUE(heading->property("lifted").toBool());
    ASSERT_EQ(PaneDragging::draggedPane, (AgentRef{machine, lone}));
    auto* label = heading->property("carrier").value<QQuickItem*>();
    ASSERT_TRUE(label);
    EXPECT_TRUE(label->isVisible());
    const QUrl picture = label->property("source").toUrl();
    EXPECT_FALSE(picture.isEmpty()) << "the preview's picture was taken before the drag";
    EXPECT_EQ(QQmlProperty(label, "Drag.imageSource", qmlContext(label)).read().toUrl(), picture);
    // The drag stands on the window beside its label, not in the heading.
    QQuickItem* preview = findItem(label->parentItem(), [](QQuickItem* item) {
        return item->objectName() == "pane-drag-preview";
    });
    ASSERT_TRUE(preview);
    EXPECT_NEAR(label->width(), preview->width(), 0.5);
    EXPECT_GT(preview->width(), 40);
    EXPECT_TRUE(rig.settleUntil([&] { return label->property("status").toInt() == 1; }, 10))
        << "the picture loads"; // Image.Ready
    EXPECT_NEAR(label->property("sourceSize").toSizeF().width(), preview->width(), 1);
    rig.picture("pane-drag-preview.png");

    // Over the pop-out's cell, a pane of another tab: no centre, the right half near the right
    // edge; the drop docks the pane there in the multiplexer.
    QMimeData data;
    ASSERT_NO_FATAL_FAILURE(payloadOf(heading, data));
    dragOver(popped, data, at(cell, 0.4, 0.35), true);
    QQuickItem* lit = nullptr;
    ASSERT_TRUE(rig.settleUntil(
        [&] { return (lit = visibleItemIn(popped, "pane-drop-zone-" + onto)) != nullptr; }, 10));
    EXPECT_EQ(lit->property("zone").toString(), "top") << "the centre is only offered within a tab";
    const QPointF edge = at(cell, 0.92, 0.6);
    dragOver(popped, data, edge, false);
    EXPECT_EQ(lit->property("zone").toString(), "right");
    EXPECT_TRUE(dropOn(popped, data, edge));
    EXPECT_FALSE(PaneDragging::draggedPane);
    EXPECT_TRUE(rig.settleUntil([&] { return dockedRight(sys, lone, onto, grid.tabID); }, 60));

    // Let go inside a window of the app: the drop was taken, nothing more opens.
    QCursor::setPos(rig.window()->mapToGlobal(QPoint(40, 40)));
    QTest::mouseRelease(rig.window(), Qt::LeftButton, Qt::NoModifier,
                        (from + QPointF(32, 24)).toPoint());
    rig.settle(0.5);
    EXPECT_EQ(rig.popOuts().windows().size(), 1u);
    EXPECT_TRUE(heading.isNull() || !heading->property("lifted").toBool());
}

TEST(PaneDragWindow, APoppedOutSpacesTabButtonsTakeAPaneDraggedFromItsCells) {
    CanvasSystem sys;
    WindowRig rig;
    const std::string machine = sys.system.daemon().machine();
    ASSERT_TRUE(sys.open(rig));
    const std::vector<TabLayout> tabs = sys.layouts(rig);
    const TabLayout grid = tabs[0];
    const std::string other = tabs[1].tabID;
    QQuickWindow* popped = nullptr;
    ASSERT_NO_FATAL_FAILURE(popOutSpace(sys, rig, grid, popped));
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            return visibleItemIn(popped, "tab-" + other) &&
                   visibleItemIn(popped, "pane-cell-title-" + grid.panes.back().paneID);
        },
        30));

    // Each pane is carried from its cell onto a button of the window's own strip: another tab's
    // button moves it into that tab, the new-tab button gives it a tab of its own.
    const std::string toTab = grid.panes.back().paneID;
    const std::string toNew = grid.panes[1].paneID;
    for (const std::pair<std::string, std::string>& step :
         {std::pair{toTab, "tab-" + other}, std::pair{toNew, std::string("new-tab")}}) {
        const std::string pane = step.first, button = step.second;
        SCOPED_TRACE(button);
        // The window makes its cells again while it takes in the last move: the pane is lifted
        // once its title bar has stood a second, as a user's hand comes to it.
        QQuickItem* strip = nullptr;
        auto since = std::chrono::steady_clock::now();
        ASSERT_TRUE(rig.settleUntil(
            [&] {
                QQuickItem* now = visibleItemIn(popped, "pane-cell-title-" + pane);
                if (now != strip) {
                    strip = now;
                    since = std::chrono::steady_clock::now();
                    return false;
                }
                return strip != nullptr &&
                       std::chrono::steady_clock::now() - since > std::chrono::seconds(1);
            },
            30));
        QQuickItem* target = visibleItemIn(popped, button);
        ASSERT_TRUE(target);
        const QPointF from = lift(rig, popped, strip);
        const QPointF over = at(target, 0.5, 0.5);
        carry(rig, popped, from + QPointF(32, 24), over);
        ASSERT_EQ(PaneDragging::draggedPane, (AgentRef{machine, pane}));
        if (button != "new-tab") {
            EXPECT_TRUE(rig.settleUntil(
                [&] { return visibleItemIn(popped, "tab-drop-" + other) != nullptr; }, 10))
                << "the button under the pane is ringed";
            rig.settle(0.3);
            const QImage shot = popped->grabWindow();
            EXPECT_TRUE(shot.save(QString(TOLVAN_BINARY_DIR) + "/popout-tab-drop.png"));
        }
        QTest::mouseRelease(popped, Qt::LeftButton, Qt::NoModifier, over.toPoint());
        EXPECT_FALSE(PaneDragging::draggedPane);
        EXPECT_TRUE(rig.settleUntil(
            [&] {
                std::optional<TabLayout> layout = simLayout(sys.system.sim(), pane);
                if (!layout)
                    return false;
                if (button != "new-tab")
                    return layout->tabID == other && layout->panes.size() == 2;
                return layout->tabID != other && layout->tabID != grid.tabID &&
                       layout->panes.size() == 1;
            },
            60));
        // The window shows its tab without the pane before the next one is carried.
        EXPECT_TRUE(rig.settleUntil(
            [&] { return visibleItemIn(popped, "pane-cell-" + pane) == nullptr; }, 30));
        rig.settle(0.3);
    }
    EXPECT_EQ(rig.popOuts().windows().size(), 1u) << "a taken drop opens no window";
}

TEST(PaneDragWindow, APaneDraggedWhileItsWindowMakesItsCellsAgainStillDropsWhereLetGo) {
    CanvasSystem sys;
    WindowRig rig;
    const std::string machine = sys.system.daemon().machine();
    ASSERT_TRUE(sys.open(rig));
    const std::vector<TabLayout> tabs = sys.layouts(rig);
    const TabLayout grid = tabs[0];
    const std::string other = tabs[1].tabID;
    QQuickWindow* popped = nullptr;
    ASSERT_NO_FATAL_FAILURE(popOutSpace(sys, rig, grid, popped));
    const std::string pane = grid.panes[1].paneID, splitting = grid.panes.back().paneID;
    QPointer<QQuickItem> strip;
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            strip = visibleItemIn(popped, "pane-cell-title-" + pane);
            return strip && visibleItemIn(popped, "tab-" + other);
        },
        30));

    // Lifted from its cell in the window, the button held...
    const QPointF from = lift(rig, popped, strip);
    ASSERT_EQ(PaneDragging::draggedPane, (AgentRef{machine, pane}));
    // ...the multiplexer splits another pane of the tab, and the window makes its cells again.
    // The engine collects what the old cells left here, before the pointer moves on.
    ASSERT_NO_FATAL_FAILURE(remakeCells(sys, rig, splitting, strip));
    QQuickItem* remade = visibleItemIn(popped, "pane-cell-title-" + pane);
    ASSERT_TRUE(remade);
    EXPECT_TRUE(remade->property("lifted").toBool()) << "the new strip's pane is still lifted";
    EXPECT_EQ(PaneDragging::draggedPane, (AgentRef{machine, pane}));

    // The drag goes on: over the other tab's button, which rings, and let go there the pane
    // moves into that tab.
    QQuickItem* target = visibleItemIn(popped, "tab-" + other);
    ASSERT_TRUE(target);
    const QPointF over = at(target, 0.5, 0.5);
    carry(rig, popped, from + QPointF(32, 24), over);
    EXPECT_TRUE(
        rig.settleUntil([&] { return visibleItemIn(popped, "tab-drop-" + other) != nullptr; }, 10))
        << "the button under the pane is ringed";
    QTest::mouseRelease(popped, Qt::LeftButton, Qt::NoModifier, over.toPoint());
    EXPECT_FALSE(PaneDragging::draggedPane);
    EXPECT_TRUE(rig.settleUntil([&] { return sys.simTab(pane) == other; }, 60));
    EXPECT_TRUE(
        rig.settleUntil([&] { return visibleItemIn(popped, "pane-drag-label") == nullptr; }, 10))
        << "the drag's label goes with the drag";
    EXPECT_EQ(rig.popOuts().windows().size(), 1u) << "a taken drop opens no window";
}

TEST(PaneDragWindow, APaneHeldStillOverACellThatIsMadeAgainDropsOnTheNewCell) {
    CanvasSystem sys;
    WindowRig rig;
    ASSERT_TRUE(sys.open(rig));
    const TabLayout grid = sys.layouts(rig)[0];
    QQuickWindow* popped = nullptr;
    ASSERT_NO_FATAL_FAILURE(popOutSpace(sys, rig, grid, popped));
    const std::string pane = grid.panes[1].paneID, onto = grid.panes.back().paneID,
                      splitting = grid.panes.front().paneID;
    QQuickItem* strip = nullptr;
    QQuickItem* shown = nullptr;
    ASSERT_TRUE(
        rig.settleUntil([&] { return showsStripAndCell(popped, pane, onto, strip, shown); }, 30));
    QPointer<QQuickItem> cell = shown;

    // Carried to the right edge of another pane's cell, which lights its right half...
    const QPointF from = lift(rig, popped, strip);
    const QPointF edge = at(cell, 0.92, 0.6);
    carry(rig, popped, from + QPointF(32, 24), edge);
    auto litRight = [&] {
        QQuickItem* lit = visibleItemIn(popped, "pane-drop-zone-" + onto);
        return lit && lit->property("zone").toString() == "right";
    };
    ASSERT_TRUE(rig.settleUntil(litRight, 10)) << "the zone under the pane lights";
    // ...and held still there while the multiplexer splits a third pane: the window makes its
    // cells again under the pointer, the cell's place unchanged.
    ASSERT_NO_FATAL_FAILURE(remakeCells(sys, rig, splitting, cell));
    QQuickItem* remade = visibleItemIn(popped, "pane-cell-" + onto);
    ASSERT_TRUE(remade);
    EXPECT_LT((at(remade, 0.92, 0.6) - edge).manhattanLength(), 1) << "the cell kept its place";
    EXPECT_TRUE(rig.settleUntil(litRight, 10)) << "the new cell lights the zone under the pane";

    // Let go without another move: the pane docks where the zone showed.
    QTest::mouseRelease(popped, Qt::LeftButton, Qt::NoModifier, edge.toPoint());
    EXPECT_FALSE(PaneDragging::draggedPane);
    EXPECT_TRUE(rig.settleUntil([&] { return dockedRight(sys, pane, onto, grid.tabID); }, 60));
    EXPECT_EQ(rig.popOuts().windows().size(), 1u) << "a taken drop opens no window";
}

TEST(PaneDragWindow, ADesktopDragHeldStillOverACellThatIsMadeAgainDropsOnTheNewCell) {
    CanvasSystem sys;
    WindowRig rig;
    const std::string machine = sys.system.daemon().machine();
    ASSERT_TRUE(sys.open(rig));
    const TabLayout grid = sys.layouts(rig)[0];
    const std::string lone = grid.panes[1].paneID, onto = grid.panes.back().paneID,
                      splitting = grid.panes.front().paneID;
    CanvasController::openPopOut(rig.fleet())(PopOuts::Pane{machine, lone});
    ASSERT_TRUE(rig.settleUntil([&] { return rig.popOuts().windows().size() == 1; }, 30));
    QQuickWindow* popped = rig.popOuts().windows().front();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popped));
    QQuickItem* strip = nullptr;
    ASSERT_TRUE(rig.settleUntil(
        [&] { return (strip = visibleItemIn(popped, "pane-cell-title-" + lone)) != nullptr; }, 30));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("canvas-cell-" + onto); }, 30));

    // A pop-out's pane carried by the desktop's drag over the right edge of a main window's
    // cell...
    lift(rig, popped, strip);
    QMimeData data;
    ASSERT_NO_FATAL_FAILURE(payloadOf(strip, data));
    QPointer<QQuickItem> cell = rig.item("canvas-cell-" + onto);
    ASSERT_TRUE(cell);
    const QPointF edge = at(cell, 0.92, 0.6);
    dragOver(rig.window(), data, edge, true);
    auto litRight = [&] {
        QQuickItem* lit = rig.item("pane-drop-zone-" + onto);
        return lit && lit->isVisible() && lit->property("zone").toString() == "right";
    };
    ASSERT_TRUE(rig.settleUntil(litRight, 10)) << "the zone under the pane lights";
    // ...held still while the multiplexer splits a third pane of the tab: the main window makes
    // its cells again under the pointer, the cell's place unchanged.
    ASSERT_NO_FATAL_FAILURE(remakeCells(sys, rig, splitting, cell));
    QQuickItem* remade = rig.item("canvas-cell-" + onto);
    ASSERT_TRUE(remade);
    EXPECT_LT((at(remade, 0.92, 0.6) - edge).manhattanLength(), 1) << "the cell kept its place";
    EXPECT_TRUE(rig.settleUntil(litRight, 10)) << "the new cell lights the zone under the pane";

    // The desktop drops where the pointer rests: the pane docks on the new cell's right edge.
    EXPECT_TRUE(dropOn(rig.window(), data, edge));
    EXPECT_TRUE(rig.settleUntil([&] { return dockedRight(sys, lone, onto, grid.tabID); }, 60));
}

TEST(PaneDragWindow, EscapeCallsOffAPanesDragAndItsZonesAndRingsGoOut) {
    CanvasSystem sys;
    WindowRig rig;
    ASSERT_TRUE(sys.open(rig));
    const std::vector<TabLayout> tabs = sys.layouts(rig);
    const TabLayout grid = tabs[0];
    const std::string other = tabs[1].tabID;
    QQuickWindow* popped = nullptr;
    ASSERT_NO_FATAL_FAILURE(popOutSpace(sys, rig, grid, popped));
    const std::string pane = grid.panes[1].paneID, onto = grid.panes.back().paneID;
    QQuickItem* strip = nullptr;
    QQuickItem* cell = nullptr;
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            return showsStripAndCell(popped, pane, onto, strip, cell) &&
                   visibleItemIn(popped, "tab-" + other);
        },
        30));

    struct Case {
        const char* what;
        std::function<QPointF()> over;
        std::string lit;
    };
    const std::vector<Case> cases = {
        {"over another tab's button",
         [&] { return at(visibleItemIn(popped, "tab-" + other), 0.5, 0.5); }, "tab-drop-" + other},
        {"over another pane's right edge", [&] { return at(cell, 0.92, 0.6); },
         "pane-drop-zone-" + onto},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(rig.settleUntil(
            [&] { return showsStripAndCell(popped, pane, onto, strip, cell); }, 30));
        const QPointF from = lift(rig, popped, strip);
        const QPointF over = c.over();
        carry(rig, popped, from + QPointF(32, 24), over);
        ASSERT_TRUE(rig.settleUntil([&] { return visibleItemIn(popped, c.lit) != nullptr; }, 10))
            << "it lights what would take it";
        QTest::keyClick(popped, Qt::Key_Escape);
        EXPECT_FALSE(PaneDragging::draggedPane) << "the drag is called off at once";
        EXPECT_FALSE(visibleItemIn(popped, "pane-cell-title-" + pane)->property("lifted").toBool());
        EXPECT_TRUE(rig.settleUntil([&] { return visibleItemIn(popped, c.lit) == nullptr; }, 10))
            << "what it lit goes out";
        EXPECT_EQ(visibleItemIn(popped, "pane-drag-label"), nullptr) << "its label goes";
        // Let go afterwards where it would have landed: nothing moves, nothing opens.
        carry(rig, popped, over, over + QPointF(2, 1));
        QTest::mouseRelease(popped, Qt::LeftButton, Qt::NoModifier,
                            (over + QPointF(2, 1)).toPoint());
        rig.settle(0.5);
        EXPECT_EQ(sys.simTab(pane), grid.tabID);
        EXPECT_EQ(simLayout(sys.system.sim(), pane)->panes.size(), grid.panes.size());
        EXPECT_EQ(rig.popOuts().windows().size(), 1u);
        EXPECT_FALSE(PaneDragging::draggedPane);
    }
}

TEST(PaneDragWindow, TabsSwitchBackAndForthWhilePopOutsAreOpen) {
    CanvasSystem sys;
    WindowRig rig;
    const std::string machine = sys.system.daemon().machine();
    ASSERT_TRUE(sys.open(rig));
    const std::vector<TabLayout> tabs = sys.layouts(rig);
    const std::string first = tabs[0].panes.front().paneID;
    const std::string other = tabs[1].tabID;
    rig.fleet().show({machine, first});
    CanvasController::openPopOut(rig.fleet())(PopOuts::Pane{machine, tabs[0].panes.back().paneID});
    CanvasController::openPopOut(rig.fleet())(PopOuts::Space{machine, tabs[0].workspaceID});
    ASSERT_TRUE(rig.settleUntil([&] { return rig.popOuts().windows().size() == 2; }, 30));
    QQuickWindow* space = rig.popOuts().windows().back();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(space));
    // A pane of the space window is lifted meanwhile: every cell of every window lights zones
    // for it while the tabs change under it.
    QQuickItem* strip = nullptr;
    ASSERT_TRUE(rig.settleUntil(
        [&] { return (strip = visibleItemIn(space, "pane-cell-title-" + first)) != nullptr; }, 30));
    lift(rig, space, strip);
    QMimeData data;
    ASSERT_NO_FATAL_FAILURE(payloadOf(strip, data));
    bool entered = false;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        if (QQuickItem* cell = rig.item("canvas-cell-" + tabs[0].panes[1].paneID);
            cell && cell->isVisible()) {
            dragOver(rig.window(), data, at(cell, 0.2 + 0.05 * round, 0.5), !entered);
            entered = true;
        }
        rig.fleet().show({machine, first});
        ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("canvas-tab-" + other); }, 30));
        rig.click(rig.item("canvas-tab-" + other));
        ASSERT_TRUE(rig.settleUntil(
            [&] { return rig.visible("canvas-cell-" + tabs[1].panes.front().paneID); }, 30));
        if (QQuickItem* button = visibleItemIn(space, "tab-" + tabs[0].tabID)) {
            QTest::mouseClick(space, Qt::LeftButton, Qt::NoModifier,
                              at(button, 0.5, 0.5).toPoint());
            rig.settle(0.02);
        }
    }
}

#endif
