// A pane's system drag between windows, against the real system (panex-sim with scripted agents
// and tolvand): a pop-out pane's title strip lifts the pane, the main window's cells light the
// zone under the pointer, and a drop on a cell's edge docks the pane there in the multiplexer.
// The offscreen platform cannot run a system drag (it ends each one at once, unaccepted): the
// strip's drag runs inside its window and the main window gets the platform's drag events.
// Writes canvas-pane-drop-zone.png.

#ifdef TOLVAN_WITH_APP

#include "app/WindowRig.hpp"
#include "app/canvas/CanvasController.hpp"
#include "app/canvas/PaneDrag.hpp"
#include "app/canvas/ui/PopOutWindows.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/MachineState.hpp"
#include "e2e/Rig.hpp"
#include "panexkit/generated/PanexAPI.hpp"

#include <gtest/gtest.h>

#include <QCursor>
#include <QMimeData>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <functional>

using namespace tolvan;
using windowtest::WindowRig;
using windowtest::simLayout;
using windowtest::findItem;
using windowtest::visibleItemIn;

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

/// The platform's drag events over `window` at `point`, carrying `data`: what a system drag
/// from another window delivers.
void dragOver(QQuickWindow* window, QMimeData& data, QPointF point, bool enter) {
    if (enter) {
        QDragEnterEvent event(point.toPoint(), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &event);
    }
    QDragMoveEvent event(point.toPoint(), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &event);
}

bool dropOn(QQuickWindow* window, QMimeData& data, QPointF point) {
    QDropEvent event(point, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &event);
    return event.isAccepted() && event.dropAction() == Qt::MoveAction;
}

struct DragSystem {
    DragSystem()
        : system({e2e::agentPane("one", scenario()), e2e::agentPane("two", scenario()),
                  e2e::agentPane("three", scenario()), e2e::agentPane("four", scenario()),
                  e2e::agentPane("five", scenario())},
                 4, 4) {
        system.daemon().start();
    }
    static std::string scenario() {
        return std::string(TOLVAN_SOURCE_DIR) + "/tools/panex-sim/scenarios/question.json";
    }
    /// The app's layouts, most panes first.
    std::vector<TabLayout> layouts(WindowRig& rig) {
        MachineState* state = rig.fleet().machine(system.daemon().machine());
        if (!state || !state->snapshot() || !state->snapshot()->layouts)
            return {};
        std::vector<TabLayout> out = *state->snapshot()->layouts;
        std::sort(out.begin(), out.end(), [](const TabLayout& a, const TabLayout& b) {
            return a.panes.size() > b.panes.size();
        });
        return out;
    }
    bool open(WindowRig& rig) {
        rig.fleet().holdLaunchJump();
        rig.fleet().add(system.daemon().machine(), Endpoint::local(system.daemon().socket()));
        return rig.open() && rig.settleUntil(
                                 [&] {
                                     std::vector<TabLayout> all = layouts(rig);
                                     return all.size() == 2 && all[0].panes.size() == 4;
                                 },
                                 60);
    }
    e2e::System system;
};

} // namespace panedragwindow

using namespace panedragwindow;

TEST(PaneDragWindow, APopOutPanesTitleDroppedOnAMainWindowCellsRightEdgeDocksItThere) {
    DragSystem sys;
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
    ASSERT_TRUE(QQmlProperty::write(strip, "dragType", 2)); // Drag.Internal
    const QPointF from = at(strip, 0.3, 0.5);
    QTest::mousePress(popped, Qt::LeftButton, Qt::NoModifier, from.toPoint());
    for (int i = 1; i <= 8; ++i) {
        QTest::mouseMove(popped, (from + QPointF(4 * i, 3 * i)).toPoint());
        rig.settle(0.01);
    }
    EXPECT_TRUE(strip->property("lifted").toBool());
    ASSERT_EQ(PaneDragging::draggedPane, (AgentRef{machine, lone}));
    QQuickItem* label = findItem(strip, [](QQuickItem* item) {
        return item->property("payload").isValid();
    });
    ASSERT_TRUE(label);
    QMimeData data;
    data.setData(QString::fromUtf8(PaneDrag::contentType.data(), PaneDrag::contentType.size()),
                 label->property("payload").toString().toUtf8());
    EXPECT_EQ(data.formats().size(), 1);
    EXPECT_EQ(PaneDrag::decoded(label->property("payload").toString().toStdString()),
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
    auto docked = [&] {
        std::optional<TabLayout> layout = simLayout(sys.system.sim(), lone);
        if (!layout || layout->tabID != grid.tabID)
            return false;
        const std::vector<UnitFrame> frames = layout->unitFrames();
        const UnitFrame* moved = frameOf(frames, lone);
        const UnitFrame* beside = frameOf(frames, onto);
        return moved && beside && std::abs(moved->x - (beside->x + beside->width)) < 0.05 &&
               std::abs(moved->y - beside->y) < 0.05 &&
               std::abs(moved->height - beside->height) < 0.05;
    };
    EXPECT_TRUE(rig.settleUntil(docked, 60));

    // The pop-out's strip lets go with the pointer inside a window of the app: the drop was
    // taken, nothing more happens.
    QCursor::setPos(rig.window()->mapToGlobal(QPoint(40, 40)));
    QTest::mouseRelease(popped, Qt::LeftButton, Qt::NoModifier, (from + QPointF(32, 24)).toPoint());
    rig.settle(0.5);
    EXPECT_EQ(rig.popOuts().windows().size(), 1u);
    EXPECT_FALSE(strip->property("lifted").toBool());
}

#endif
