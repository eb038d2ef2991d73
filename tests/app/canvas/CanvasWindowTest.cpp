// The space canvas in the main window against the real system: panex-sim with scripted agents
// (four in one tab, one in a second) and tolvand, driven by real mouse and key events. Every
// gesture shows at once on the canvas and ends with the multiplexer's own layout in the same
// shape: a divider drag sets its split's ratio, a pane carried by its title bar onto another
// pane's edge docks there, a double-click on a title zooms and another unzooms, a pane carried
// onto another tab's button moves into that tab. The object menus open on the right button and
// the menu key; the object requests' dialogs (also the palette's) act on confirmation.

#ifdef TOLVAN_WITH_APP

#include "app/UserRoad.hpp"
#include "app/WindowRig.hpp"
#include "app/canvas/CanvasController.hpp"
#include "app/canvas/CanvasGestures.hpp"
#include "app/canvas/CanvasSystem.hpp"
#include "app/canvas/StripProbe.hpp"
#include "app/canvas/ui/PopOutWindows.hpp"
#include "app/canvas/ui/SpaceCanvasModel.hpp"
#include "app/composer/ComposerRules.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/conversations/ConversationLog.hpp"
#include "app/fleet/machines/MachineState.hpp"
#include "app/fleet/overview/OverviewModel.hpp"
#include "app/fleet/ui/RowsModel.hpp"
#include "app/shell/ui/WindowModels.hpp"
#include "core/overview/PaneTree.hpp"
#include "e2e/Rig.hpp"
#include "panexkit/generated/PanexAPI.hpp"

#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPointer>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>
#include <QScreen>
#include <QSignalSpy>
#include <QTouchEvent>
#include <QWindow>

#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQuickWindow>
#include <QTest>
#include <QVariantMap>
#include <QWheelEvent>
#include <vector>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <tuple>

using namespace tolvan;
using windowtest::followUpsIn;
using windowtest::headersWhole;
using windowtest::shownNamed;
using windowtest::simLayout;
using windowtest::UserRoad;
using windowtest::WindowRig;

namespace canvaswindow {

/// Which pane lies left of which, and which above which: a layout's shape, whatever its sizes.
std::vector<std::string> order(const TabLayout& layout) {
    std::vector<UnitFrame> frames = layout.unitFrames();
    std::sort(frames.begin(), frames.end(), [](const UnitFrame& a, const UnitFrame& b) {
        return std::tie(a.y, a.x) < std::tie(b.y, b.x);
    });
    std::vector<std::string> out;
    for (const UnitFrame& frame : frames)
        out.push_back(frame.paneID);
    return out;
}

using canvastest::centre;
using canvastest::drag;
using canvastest::release;
using canvastest::restingCentre;
using canvastest::settleCells;
using canvastest::splitRatio;

using canvastest::CanvasSystem;

/// Panes `from`..`to` (exclusive) halved along `direction`, each half again, evenly.
PaneTree halves(int from, int to, const std::string& direction,
                const std::function<PaneTree(int)>& leaf) {
    if (to - from == 1)
        return leaf(from);
    int middle = (from + to) / 2;
    return PaneTree::split(direction, 0.5, halves(from, middle, direction, leaf),
                           halves(middle, to, direction, leaf));
}

/// Machine "A": space w1 with tab t1 of `rows` x 4 panes and tab t2 of `second` panes side by
/// side (q0, q1, ...), offline.
MachineSnapshot gridAndSecondTab(int rows, int second = 1) {
    MachineSnapshot s;
    s.machine = "A";
    s.takenAt = std::chrono::system_clock::now();
    PanexWorkspace space;
    space.workspaceID = "w1";
    space.label = "grid";
    space.number = 1;
    s.workspaces.push_back(space);
    TabLayout grid;
    grid.tabID = "t1";
    grid.workspaceID = "w1";
    grid.area = {0, 0, 240, 64};
    grid = laying(grid, halves(0, rows, "down", [](int row) {
                      return halves(0, 4, "right", [row](int column) {
                          return PaneTree::leaf("p" + std::to_string(row * 4 + column));
                      });
                  }));
    TabLayout one;
    one.tabID = "t2";
    one.workspaceID = "w1";
    one.area = grid.area;
    one = laying(one, halves(0, second, "right",
                             [](int i) { return PaneTree::leaf("q" + std::to_string(i)); }));
    s.layouts = std::vector<TabLayout>{grid, one};
    s.tabs = std::vector<PanexTab>{
        PanexTab{"t1", "w1", 1, "build", {}, static_cast<std::int64_t>(grid.panes.size())},
        PanexTab{"t2", "w1", 2, "", {}, static_cast<std::int64_t>(one.panes.size())}};
    for (const TabLayout& layout : *s.layouts)
        for (const PaneFrame& frame : layout.panes) {
            PanexAgent agent;
            agent.paneID = frame.paneID;
            agent.tabID = layout.tabID;
            agent.workspaceID = "w1";
            agent.agent = "claude";
            agent.name = "agent " + frame.paneID;
            agent.cwd = "/src/grid";
            agent.status = panex::AgentStatus::Case::working;
            s.agents.push_back(agent);
        }
    return s;
}

/// The canvas's view-model, as its view reads it.
QObject* canvasModel(WindowRig& rig) {
    QQuickItem* canvas = rig.item("space-canvas");
    return canvas ? canvas->property("model").value<QObject*>() : nullptr;
}

/// Where the view-model places `pane`'s cell now (the view may still be gliding there).
QRectF placed(WindowRig& rig, const std::string& pane) {
    auto* cells = qobject_cast<RowsModel*>(canvasModel(rig)->property("cells").value<QObject*>());
    for (const QVariantMap& row : cells->rows())
        if (row.value("pane").toString().toStdString() == pane)
            return {row.value("x").toDouble(), row.value("y").toDouble(),
                    row.value("width").toDouble(), row.value("height").toDouble()};
    return {};
}

/// Where the view draws `pane`'s cell, in the layout area.
QRectF drawn(WindowRig& rig, const std::string& pane) {
    QQuickItem* cell = rig.item("canvas-cell-" + pane);
    return cell ? QRectF(cell->position(), cell->size()) : QRectF();
}

bool near(const QRectF& a, const QRectF& b) {
    return std::abs(a.x() - b.x()) < 1 && std::abs(a.y() - b.y()) < 1 &&
           std::abs(a.width() - b.width()) < 1 && std::abs(a.height() - b.height()) < 1;
}

/// A conversation of `turns` prompts to the agent in `pane`, each answered in a few lines.
Transcript talk(const std::string& pane, int turns) {
    Transcript t;
    const Date start = std::chrono::system_clock::now() - std::chrono::hours(1);
    for (int i = 0; i < turns; ++i) {
        const Date at = start + std::chrono::seconds(30 * i);
        t.entries.push_back(TranscriptEntry(
            EntryRole::user, "Question " + std::to_string(i) + " to " + pane, std::nullopt, at));
        t.entries.push_back(TranscriptEntry(
            EntryRole::assistant,
            "Answer " + std::to_string(i) + " from " + pane +
                ": the build is **green** again.\n\n- checked the parser\n- ran the tests\n\n"
                "```sh\nctest -R Parser\n```",
            std::nullopt, at + std::chrono::seconds(5)));
    }
    t.lastActivity = start;
    t.turnFinished = true;
    return t;
}

/// The list of a cell's conversation rows, and the conversation it shows.
QQuickItem* cellRows(WindowRig& rig, const std::string& tab, const std::string& pane) {
    return rig.item("pane-conversation-A|" + tab + "|" + pane);
}

QObject* conversationOf(QQuickItem* rows) {
    return rows && rows->parentItem()
               ? rows->parentItem()->property("conversation").value<QObject*>()
               : nullptr;
}

/// Whether the list's visible part reaches the end of its rows.
bool showsItsEnd(QQuickItem* list) {
    const double bottom = list->property("contentY").toDouble() + list->height();
    return bottom >=
           list->property("originY").toDouble() + list->property("contentHeight").toDouble() - 1;
}

/// Whether `pane`'s cell has settled: its conversation's rows drawn and a reply area (the full
/// one or the light one) below them.
bool cellSettled(WindowRig& rig, const std::string& pane) {
    QQuickItem* cell = rig.item("canvas-cell-" + pane);
    if (!cell || !cell->isVisible())
        return false;
    const auto shown = [&](const std::function<bool(const QString&)>& named) {
        return windowtest::findItem(cell, [&](QQuickItem* item) {
                   return named(item->objectName()) && item->isVisible() && item->height() > 0;
               }) != nullptr;
    };
    return shown([](const QString& n) { return n.startsWith("pane-conversation-"); }) &&
           shown([](const QString& n) {
               return n == "light-reply" || n.startsWith("pane-answers-");
           });
}

/// Opens the window over the machine of a 4x4 grid and a second tab, every pane talking 30
/// turns; whether it opened.
bool openTalkingGrid(WindowRig& rig) {
    rig.fleet().holdLaunchJump();
    const MachineSnapshot machine = gridAndSecondTab(4, 2);
    rig.addMachine(machine);
    for (const TabLayout& layout : *machine.layouts)
        for (const PaneFrame& frame : layout.panes)
            rig.fleet().conversations.setLog(ConversationLog(talk(frame.paneID, 30), 0,
                                                             ConversationLog::ToolMode::grouped,
                                                             2'000),
                                             {"A", frame.paneID});
    return rig.open();
}

/// Opens the talking grid with q0 shown and settles until `pane`'s cell in q0's tab has every
/// row laid out and shows its end; that cell's rows, or none when it did not settle.
QQuickItem* laidOutCell(WindowRig& rig, const std::string& pane) {
    if (!openTalkingGrid(rig))
        return nullptr;
    rig.fleet().show({"A", "q0"});
    QQuickItem* rows = nullptr;
    const bool settled = rig.settleUntil(
        [&] {
            rows = cellRows(rig, "t2", pane);
            QObject* c = conversationOf(rows);
            return c && c->property("laidOutRows").toInt() == c->property("totalRows").toInt() &&
                   showsItsEnd(rows);
        },
        120);
    return settled ? rows : nullptr;
}

} // namespace canvaswindow

using namespace canvaswindow;

TEST(CanvasWindow, GesturesShowAtOnceAndTheMultiplexerEndsInTheSameLayout) {
    CanvasSystem sys;
    WindowRig rig;
    const std::string machine = sys.system.daemon().machine();
    const std::optional<TabLayout> opened = sys.open(rig);
    ASSERT_TRUE(opened);
    const TabLayout start = *opened;
    rig.fleet().show({machine, start.panes.front().paneID});
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("space-canvas"); }, 10));
    for (const PaneFrame& frame : start.panes)
        EXPECT_TRUE(rig.visible("canvas-cell-" + frame.paneID)) << frame.paneID;
    // The picture once every cell shows its conversation and its reply area.
    EXPECT_TRUE(rig.settleUntil(
        [&] {
            return std::ranges::all_of(start.panes, [&](const PaneFrame& frame) {
                return cellSettled(rig, frame.paneID);
            });
        },
        30));
    for (const PaneFrame& frame : start.panes)
        EXPECT_TRUE(cellSettled(rig, frame.paneID)) << frame.paneID;
    rig.picture("canvas-4-panes.png");

    // A divider: the cells follow the pointer before the release, the ratio lands on release.
    ASSERT_TRUE(start.splits && !start.splits->empty());
    const LayoutSplit& outer = start.splits->front();
    QQuickItem* divider = rig.item("canvas-divider-" + outer.id);
    ASSERT_NE(divider, nullptr);
    QQuickItem* area = rig.item("canvas-area");
    const QPointF grab = centre(divider);
    const QPointF to =
        outer.sideBySide()
            ? QPointF(area->mapToScene(QPointF(area->width() * 0.3, 0)).x(), grab.y())
            : QPointF(grab.x(), area->mapToScene(QPointF(0, area->height() * 0.3)).y());
    QQuickItem* first = rig.item("canvas-cell-" + start.unitFrames().front().paneID);
    const double before = outer.sideBySide() ? first->width() : first->height();
    drag(rig, grab, to);
    const double during = outer.sideBySide() ? first->width() : first->height();
    EXPECT_LT(during, before * 0.8) << "the cells follow the drag before it is sent";
    rig.picture("canvas-divider-drag.png");
    EXPECT_NEAR(splitRatio(*simLayout(sys.system.sim(), start.panes.front().paneID), outer.id),
                outer.ratio, 0.02)
        << "nothing is sent before the release";
    // The prediction shows as the button comes up, before any reply or snapshot is handled.
    QTest::mouseRelease(rig.window(), Qt::LeftButton, Qt::NoModifier, to.toPoint());
    EXPECT_NEAR(splitRatio(*sys.appLayout(rig), outer.id), 0.3, 0.03) << "the prediction shows";
    rig.settle();
    EXPECT_TRUE(rig.settleUntil(
        [&] {
            return std::abs(splitRatio(*simLayout(sys.system.sim(), start.panes.front().paneID),
                                       outer.id) -
                            0.3) < 0.03;
        },
        30));
    // The app ends on the multiplexer's ratio (the prediction holds until a snapshot shows it),
    // so the title bars below are read from the layout that stays.
    EXPECT_TRUE(rig.settleUntil(
        [&] { return std::abs(splitRatio(*sys.appLayout(rig), outer.id) - 0.3) < 0.03; }, 30));

    // A pane carried by its title bar onto another pane's right edge docks there.
    const std::vector<std::string> shape = order(*sys.appLayout(rig));
    const std::string moved = shape.front(), onto = shape.back();
    QQuickItem* title = rig.item("canvas-title-" + moved);
    QQuickItem* target = rig.item("canvas-cell-" + onto);
    ASSERT_TRUE(title && target);
    const QPointF dropAt = centre(target, 0.92, 0.5);
    const QPointF grabAt = centre(title, 0.3, 0.5);
    drag(rig, grabAt, dropAt);
    // Before the drop: the landing spot right of the target, the target already narrowed to make
    // room, and the carried cell under the pointer where it was grabbed.
    QQuickItem* landing = rig.item("canvas-landing");
    ASSERT_TRUE(landing);
    QQuickItem* carried = rig.item("canvas-cell-" + moved);
    auto spotOf = [&] { return QRectF(landing->mapToScene(QPointF(0, 0)), landing->size()); };
    auto roomOf = [&] { return QRectF(target->mapToScene(QPointF(0, 0)), target->size()); };
    // The cells glide to their new places (a third of a second), which a fast build's drag
    // outruns: the picture is read once they are there.
    EXPECT_TRUE(rig.settleUntil(
        [&] {
            return landing->opacity() == 1 && spotOf().left() >= roomOf().right() - 1 &&
                   carried->contains(carried->mapFromScene(dropAt));
        },
        10))
        << "the landing spot shows while carried";
    const QRectF spot = spotOf();
    const QRectF room = roomOf();
    EXPECT_GE(spot.left(), room.right() - 1) << "the spot lies right of the target";
    EXPECT_GT(spot.width(), 10);
    EXPECT_TRUE(carried->contains(carried->mapFromScene(dropAt)))
        << "the carried cell follows the pointer";
    EXPECT_EQ(order(*simLayout(sys.system.sim(), moved)), shape)
        << "nothing is sent before the release";
    rig.picture("canvas-pane-carried.png");
    release(rig, dropAt);
    auto docked = [&](const TabLayout& layout) {
        UnitFrame a, b;
        for (const UnitFrame& frame : layout.unitFrames()) {
            if (frame.paneID == moved)
                a = frame;
            if (frame.paneID == onto)
                b = frame;
        }
        // Right of its target, the same height band.
        return a.x >= b.x + b.width - 1e-6 && std::abs(a.y - b.y) < 1e-6;
    };
    EXPECT_TRUE(rig.settleUntil([&] { return docked(*sys.appLayout(rig)); }, 30));
    EXPECT_TRUE(rig.settleUntil([&] { return docked(*simLayout(sys.system.sim(), moved)); }, 30));
    // The app's own snapshot of the docked layout can come after the multiplexer has it.
    EXPECT_TRUE(rig.settleUntil(
        [&] { return order(*sys.appLayout(rig)) == order(*simLayout(sys.system.sim(), moved)); },
        30))
        << "app and multiplexer disagree on the docked shape";

    // A double-click on a title zooms its pane.
    QTest::mouseDClick(rig.window(), Qt::LeftButton, Qt::NoModifier,
                       restingCentre(rig, "canvas-title-" + onto).toPoint());
    rig.settle();
    EXPECT_TRUE(rig.settleUntil([&] { return simLayout(sys.system.sim(), onto)->zoomed; }, 30));
    ASSERT_TRUE(rig.settleUntil([&] { return sys.appLayout(rig)->zoomed; }, 30));
    // The other cells glide out of the way once the zoomed layout is in: on a loaded machine
    // that takes a few frames after the layout arrives.
    EXPECT_TRUE(rig.settleUntil([&] { return !rig.visible("canvas-cell-" + moved); }, 10))
        << "a zoomed tab shows its one pane";
    // Another double-click unzooms it.
    QTest::mouseDClick(rig.window(), Qt::LeftButton, Qt::NoModifier,
                       restingCentre(rig, "canvas-title-" + onto).toPoint());
    rig.settle();
    EXPECT_TRUE(rig.settleUntil([&] { return !simLayout(sys.system.sim(), onto)->zoomed; }, 30));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("canvas-cell-" + moved); }, 30));

    // Carried onto the second tab's button, the pane moves into that tab.
    std::string second;
    for (const PanexTab& tab : rig.fleet().tabs(machine, start.workspaceID))
        if (tab.tabID != start.tabID)
            second = tab.tabID;
    QQuickItem* tabButton = rig.item("canvas-tab-" + second);
    ASSERT_TRUE(tabButton && tabButton->isVisible());
    std::string leaving;
    for (const std::string& candidate : order(*sys.appLayout(rig)))
        if (candidate != moved && candidate != onto)
            leaving = candidate;
    drag(rig, centre(rig.item("canvas-title-" + leaving), 0.3, 0.5), centre(tabButton));
    // Read once the window has handled the drag's last move, not right after it was sent.
    EXPECT_TRUE(rig.settleUntil([&] { return rig.visible("canvas-tab-drop-" + second); }, 10))
        << "the tab that would take it shows";
    // Its ring is the theme's accent, washed, not a shade of black.
    if (QQuickItem* ring = rig.item("canvas-tab-drop-" + second)) {
        const QColor accent(rig.models().window().theme().value("accent").toString());
        const QColor wash = ring->property("color").value<QColor>();
        EXPECT_EQ(wash.rgb(), accent.rgb()) << wash.name(QColor::HexArgb).toStdString();
        EXPECT_NEAR(wash.alphaF(), 0.3, 0.01);
    }
    rig.picture("canvas-pane-over-tab.png");
    release(rig, centre(tabButton));
    EXPECT_TRUE(rig.settleUntil([&] { return sys.simTab(leaving) == second; }, 30));
    EXPECT_TRUE(rig.settleUntil([&] { return sys.appLayout(rig)->panes.size() == 3; }, 30));
}

/// Moves the pointer, its button held, from `from` to `to` in small steps.
void moveOn(WindowRig& rig, QPointF from, QPointF to) {
    constexpr int steps = 8;
    for (int i = 1; i <= steps; ++i) {
        QTest::mouseMove(rig.window(), (from + (to - from) * (double(i) / steps)).toPoint());
        rig.settle(0.01);
    }
}

TEST(CanvasWindow, APaneCarriedWhileItsCellIsMadeAgainStillLandsWhereItIsLetGo) {
    CanvasSystem sys;
    WindowRig rig;
    const std::string machine = sys.system.daemon().machine();
    const std::optional<TabLayout> opened = sys.open(rig);
    ASSERT_TRUE(opened);
    const std::vector<std::string> shape = order(*opened);
    rig.fleet().show({machine, shape.front()});
    const std::string carried = shape[1], splitting = shape.back();
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("canvas-cell-" + carried); }, 30));
    ASSERT_TRUE(settleCells(rig));
    std::string second;
    for (const PanexTab& tab : rig.fleet().tabs(machine, opened->workspaceID))
        if (tab.tabID != opened->tabID)
            second = tab.tabID;
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("canvas-tab-" + second); }, 30));

    // Carried over another cell, the button held...
    const QPointer<QQuickItem> before = rig.item("canvas-cell-" + carried);
    const QPointF grabAt = centre(rig.item("canvas-title-" + carried), 0.3, 0.5);
    const QPointF midway = centre(rig.item("canvas-cell-" + shape.front()), 0.5, 0.5);
    drag(rig, grabAt, midway);
    ASSERT_EQ(canvasModel(rig)->property("carried").toString().toStdString(), carried);
    // ...the multiplexer splits a pane of the tab: the tab's cells are made again, the carried
    // one's too, under the pointer.
    sys.system.sim().call("pane.split", panex::PanexJSON::object({{"target_pane_id", splitting},
                                                                  {"direction", "down"},
                                                                  {"focus", false}}));
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            QQuickItem* now = rig.item("canvas-cell-" + carried);
            return before.isNull() || (now && now != before.data() && now->isVisible());
        },
        30))
        << "the cells were made again";
    ASSERT_TRUE(rig.settleUntil([&] { return sys.appLayout(rig)->panes.size() == 5; }, 30));
    EXPECT_TRUE(rig.item("canvas-cell-" + carried)->property("carried").toBool())
        << "the new cell is the carried one";

    // The carry goes on in the new cell: onto the other tab's button, which rings, and let go
    // there the pane moves into that tab.
    const QPointF over = centre(rig.item("canvas-tab-" + second));
    moveOn(rig, midway, over);
    EXPECT_TRUE(rig.settleUntil([&] { return rig.visible("canvas-tab-drop-" + second); }, 10))
        << "the tab that would take it shows";
    QQuickItem* cell = rig.item("canvas-cell-" + carried);
    ASSERT_TRUE(cell);
    EXPECT_TRUE(cell->contains(cell->mapFromScene(over))) << "the new cell follows the pointer";
    rig.picture("canvas-pane-carried-across-a-remake.png");
    release(rig, over);
    EXPECT_TRUE(rig.settleUntil([&] { return sys.simTab(carried) == second; }, 30));
    EXPECT_TRUE(rig.settleUntil([&] { return !rig.visible("canvas-cell-" + carried); }, 30));
    EXPECT_EQ(canvasModel(rig)->property("carried").toString(), "");
}

TEST(CanvasWindow, ACarryCalledOffMidDragPutsThePaneBackAndSendsNothing) {
    CanvasSystem sys;
    WindowRig rig;
    const std::string machine = sys.system.daemon().machine();
    const std::optional<TabLayout> opened = sys.open(rig);
    ASSERT_TRUE(opened);
    const std::vector<std::string> shape = order(*opened);
    rig.fleet().show({machine, shape.back()});
    const std::string carried = shape.front(), onto = shape.back();
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("canvas-cell-" + carried); }, 30));
    ASSERT_TRUE(settleCells(rig));
    const QRectF home = drawn(rig, carried);
    QQuickItem* canvas = rig.item("space-canvas");

    struct Case {
        const char* what;
        std::function<void()> callOff;
    };
    QWindow elsewhere;
    elsewhere.setGeometry(40, 40, 200, 120);
    const std::vector<Case> cases = {
        {"Escape", [&] { QTest::keyClick(rig.window(), Qt::Key_Escape); }},
        {"another window takes the keyboard",
         [&] {
             elsewhere.show();
             elsewhere.requestActivate();
             ASSERT_TRUE(
                 rig.settleUntil([&] { return QGuiApplication::focusWindow() == &elsewhere; }, 10));
         }},
        {"the touch is called off",
         [&] {
             QTouchEvent off(QEvent::TouchCancel, QPointingDevice::primaryPointingDevice());
             QCoreApplication::sendEvent(rig.window(), &off);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Carried onto another pane's right edge: its landing spot shows, the cells make room.
        const QPointF dropAt = centre(rig.item("canvas-cell-" + onto), 0.92, 0.5);
        drag(rig, restingCentre(rig, "canvas-title-" + carried), dropAt);
        ASSERT_EQ(canvasModel(rig)->property("carried").toString().toStdString(), carried);
        ASSERT_TRUE(rig.settleUntil(
            [&] { return canvasModel(rig)->property("landing").toMap().value("visible").toBool(); },
            10));
        EXPECT_EQ(canvas->property("dropKind").toString(), "pane");

        c.callOff();
        // At once: nothing carried, no spot, no ring; the pane glides home.
        EXPECT_EQ(canvasModel(rig)->property("carried").toString(), "");
        EXPECT_FALSE(canvasModel(rig)->property("landing").toMap().value("visible").toBool());
        EXPECT_EQ(canvas->property("dropKind").toString(), "");
        EXPECT_EQ(canvas->property("dropTarget").toString(), "");
        EXPECT_TRUE(rig.settleUntil([&] { return !rig.visible("canvas-landing"); }, 10));
        EXPECT_TRUE(rig.settleUntil([&] { return near(drawn(rig, carried), home); }, 30))
            << "the pane is back at its place";

        // Letting go afterwards, where the dock would have been, sends nothing.
        moveOn(rig, dropAt, dropAt + QPointF(-6, 4));
        EXPECT_EQ(canvasModel(rig)->property("carried").toString(), "");
        release(rig, dropAt + QPointF(-6, 4));
        rig.settle(0.5);
        EXPECT_EQ(order(*simLayout(sys.system.sim(), carried)), shape);
        EXPECT_EQ(order(*sys.appLayout(rig)), shape);
        if (elsewhere.isVisible()) {
            elsewhere.hide();
            rig.window()->requestActivate();
            ASSERT_TRUE(rig.settleUntil(
                [&] { return QGuiApplication::focusWindow() == rig.window(); }, 10));
        }
    }
    EXPECT_TRUE(rig.popOuts().windows().empty());
}

TEST(CanvasWindow, ADividerDragKeepsTheRowsWrappedUntilItsRelease) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    const MachineSnapshot machine = gridAndSecondTab(1, 2);
    rig.addMachine(machine);
    for (const std::string pane : {"q0", "q1"})
        rig.fleet().conversations.setLog(
            ConversationLog(talk(pane, 30), 0, ConversationLog::ToolMode::grouped, 2'000),
            {"A", pane});
    ASSERT_TRUE(rig.open());
    rig.fleet().show({"A", "q0"});
    QQuickItem* rows = nullptr;
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            rows = cellRows(rig, "t2", "q0");
            QObject* c = conversationOf(rows);
            return c && c->property("laidOutRows").toInt() >= 20 && showsItsEnd(rows);
        },
        20));
    QQuickItem* cell = rig.item("canvas-cell-q0");
    const TabLayout& tab = machine.layouts->at(1);
    QQuickItem* divider = rig.item("canvas-divider-" + tab.splits->front().id);
    ASSERT_TRUE(cell && divider);
    // The rows stand 6 points inside the card.
    auto fits = [&] { return std::abs(rows->width() - (cell->width() - 12)) < 1; };
    ASSERT_TRUE(fits());
    const double wrapped = rows->width();
    // The newest row, an answer of a few lines.
    auto newest = [&]() -> QQuickItem* {
        QQuickItem* row = nullptr;
        QMetaObject::invokeMethod(rows, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row),
                                  Q_ARG(int, rows->property("count").toInt() - 1));
        return row;
    };
    ASSERT_NE(newest(), nullptr);
    const double tall = newest()->height();

    // The divider to a third of the tab: the card follows every pointer event, its rows keep
    // the wrap they had (re-wrapping every conversation at each event is most of a frame).
    QQuickItem* area = rig.item("canvas-area");
    const QPointF grab = centre(divider);
    const QPointF to(area->mapToScene(QPointF(area->width() * 0.3, 0)).x(), grab.y());
    drag(rig, grab, to);
    EXPECT_LT(cell->width(), wrapped * 0.8) << "the card follows the drag";
    EXPECT_DOUBLE_EQ(rows->width(), wrapped) << "the rows keep their wrap during the drag";
    EXPECT_NEAR(rows->mapToItem(cell, QPointF(rows->width() / 2, 0)).x(), cell->width() / 2, 1)
        << "centred in the card";
    ASSERT_NE(newest(), nullptr);
    EXPECT_DOUBLE_EQ(newest()->height(), tall);
    rig.picture("canvas-divider-drag-rows-held.png");

    // Let go: the rows take the card's width, wrap taller, and still show the newest answer.
    release(rig, to);
    EXPECT_TRUE(rig.settleUntil(fits, 10)) << rows->width() << " in a card " << cell->width();
    EXPECT_TRUE(rig.settleUntil([&] { return newest() && newest()->height() > tall + 5; }, 10))
        << "narrower rows wrap taller";
    EXPECT_TRUE(rig.settleUntil([&] { return showsItsEnd(rows); }, 10));
    EXPECT_TRUE(rig.visibleText("Answer 29 from q0"));
}

/// `item`'s box in `cell`'s points.
QRectF boxIn(QQuickItem* item, QQuickItem* cell) {
    return item->mapRectToItem(cell, item->boundingRect());
}

/// Each of the cells p0..p15 keeps its title strip and its reply area (the light one, or the
/// full one's composer) inside it, and its detail line, when shown, above the reply area. With
/// `waiting`, the focused cell's full area also keeps what its agent asks above its composer
/// and inside the cell: its strips with room for a header and its choices, or the question's
/// `choices` standing in for them, each readable: the user focused the cell to answer, so it
/// shows no less of them than the light areas beside it.
void expectCellsGiveWay(WindowRig& rig, const std::string& size, bool waiting = false,
                        std::size_t choices = 0) {
    for (int i = 0; i < 16; ++i) {
        const std::string pane = "p" + std::to_string(i);
        QQuickItem* cell = rig.item("canvas-cell-" + pane);
        ASSERT_TRUE(cell) << size << " " << pane;
        std::vector<QQuickItem*> areas = shownNamed(cell, QStringLiteral("composer"));
        for (QQuickItem* light : shownNamed(cell, QStringLiteral("light-reply")))
            areas.push_back(light);
        ASSERT_EQ(areas.size(), 1u) << size << " " << pane;
        const QRectF reply = boxIn(areas[0], cell);
        const QRectF title = boxIn(rig.item("canvas-title-" + pane), cell);
        EXPECT_GE(reply.top() + 0.5, title.bottom()) << size << " " << pane;
        EXPECT_LE(reply.bottom(), cell->height() + 0.5) << size << " " << pane;
        EXPECT_GE(reply.left(), 0) << size << " " << pane;
        EXPECT_LE(reply.right(), cell->width() + 0.5) << size << " " << pane;
        if (QQuickItem* detail = rig.item("canvas-detail-" + pane); detail && detail->isVisible())
            EXPECT_LE(boxIn(detail, cell).bottom(), reply.top() + 0.5) << size << " " << pane;
        if (!waiting || areas[0]->objectName() != QStringLiteral("composer"))
            continue;
        std::vector<QQuickItem*> asks = shownNamed(cell, QStringLiteral("reply-strips"));
        if (asks.empty()) {
            asks = shownNamed(cell, QStringLiteral("light-reply-choice"));
            EXPECT_EQ(asks.size(), choices) << size << " " << pane;
            for (QQuickItem* label : shownNamed(cell, QStringLiteral("light-reply-choice-label")))
                EXPECT_FALSE(label->property("truncated").toBool())
                    << size << " " << pane << ": "
                    << label->property("text").toString().toStdString() << " is elided";
        } else if (auto* column = asks[0]->findChild<QQuickItem*>("reply-strip-column"))
            for (QQuickItem* strip : column->childItems())
                if (strip->isVisible() && strip->height() > 0) {
                    // The first strip whole, from its header down to its choices.
                    EXPECT_GE(asks[0]->height() + 0.5, strip->height())
                        << size << " " << pane << ": the first strip is cut";
                    break;
                }
        ASSERT_FALSE(asks.empty()) << size << " " << pane << ": neither strips nor choices";
        for (QQuickItem* part : asks) {
            const QRectF box = boxIn(part, cell);
            EXPECT_GE(box.top() + 0.5, title.bottom()) << size << " " << pane;
            EXPECT_LE(box.bottom(), reply.top() + 0.5) << size << " " << pane;
            EXPECT_GE(box.left(), 0) << size << " " << pane;
            EXPECT_LE(box.right(), cell->width() + 0.5) << size << " " << pane;
        }
    }
}

TEST(CanvasWindow, SixteenWaitingCellsShowTheirQuestionsInLightAreasThatOpenOnAClick) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    MachineSnapshot s = gridAndSecondTab(4);
    for (int i = 0; i < 16; ++i) {
        const std::string pane = "p" + std::to_string(i);
        Card card;
        card.machine = "A";
        card.paneID = pane;
        card.title = "task " + pane;
        s.queue.push_back(AttentionItem(
            AttentionKind::question, {"A", pane, 1, AttentionKind::question, "h" + pane}, card,
            std::chrono::system_clock::now(), 1, 1, true, {"Postgres", "SQLite", "Both"},
            "Which database for " + pane + "?"));
    }
    rig.addMachine(s);
    ASSERT_TRUE(rig.open());
    rig.fleet().show({"A", "p5"});
    QQuickItem* root = rig.window()->contentItem();
    // Every agent waits, yet only the focused cell holds a full reply area; each other cell's
    // light one reads its own agent's question with its choices.
    auto questionOf = [&](int i) {
        QQuickItem* cell = rig.item("canvas-cell-p" + std::to_string(i));
        const std::vector<QQuickItem*> lines =
            cell ? shownNamed(cell, QStringLiteral("light-reply-question-text"))
                 : std::vector<QQuickItem*>{};
        return lines.size() == 1 ? lines[0]->property("text").toString() : QString();
    };
    auto settled = [&] {
        for (int i = 0; i < 16; ++i)
            if (i != 5 && questionOf(i) != QString("Which database for p%1?").arg(i))
                return false;
        return shownNamed(root, QStringLiteral("reply-area")).size() == 1 &&
               shownNamed(rig.item("canvas-cell-p5"), QStringLiteral("reply-area")).size() == 1;
    };
    ASSERT_TRUE(rig.settleUntil(settled, 20))
        << shownNamed(root, QStringLiteral("reply-area")).size();
    struct Size {
        int width, height;
        const char* name;
    };
    for (const Size& size : {Size{800, 600, "canvas-16-waiting-800x600.png"},
                             Size{1320, 840, "canvas-16-waiting-1320x840.png"},
                             Size{2560, 1440, "canvas-16-waiting-2560x1440.png"}}) {
        rig.window()->resize(size.width, size.height);
        ASSERT_TRUE(settleCells(rig)) << size.name;
        expectCellsGiveWay(rig, size.name, true, 3);
        if (size.width == 800) {
            // The focused cell's composer, compact there, still grows with the text: a second
            // line shows whole inside the cell, and the box comes back to one line after.
            const std::vector<QQuickItem*> composers =
                shownNamed(rig.item("canvas-cell-p5"), QStringLiteral("composer"));
            ASSERT_EQ(composers.size(), 1u);
            QQuickItem* editor = composers[0]->findChild<QQuickItem*>("composer-editor");
            ASSERT_TRUE(editor);
            const double oneLine = composers[0]->height();
            rig.fleet().prompts.editDraft({"A", "p5"}, "first line\nsecond line");
            EXPECT_TRUE(rig.settleUntil(
                [&] {
                    return composers[0]->height() >=
                           oneLine + editor->property("lineHeight").toDouble() - 0.5;
                },
                10))
                << composers[0]->height() << " from " << oneLine;
            EXPECT_EQ(editor->property("lineCount").toInt(), 2);
            EXPECT_TRUE(settleCells(rig));
            expectCellsGiveWay(rig, size.name);
            rig.fleet().prompts.editDraft({"A", "p5"}, "");
            EXPECT_TRUE(rig.settleUntil([&] { return composers[0]->height() == oneLine; }, 10))
                << composers[0]->height() << " back from " << oneLine;
            EXPECT_TRUE(settleCells(rig));
            expectCellsGiveWay(rig, size.name, true, 3);
        }
        // However short the cell, its choices stay to answer at a glance, each readable: the
        // chips wrap to further lines rather than elide their words, and stay inside the cell.
        for (int i = 0; i < 16; ++i) {
            if (i == 5)
                continue;
            QQuickItem* cell = rig.item("canvas-cell-p" + std::to_string(i));
            EXPECT_EQ(shownNamed(cell, QStringLiteral("light-reply-choice")).size(), 3u)
                << size.name << " p" << i;
            for (QQuickItem* label : shownNamed(cell, QStringLiteral("light-reply-choice-label"))) {
                EXPECT_FALSE(label->property("truncated").toBool())
                    << size.name << " p" << i << " "
                    << label->property("text").toString().toStdString();
                const QRectF box = boxIn(label, cell);
                EXPECT_GE(box.left(), 0) << size.name << " p" << i;
                EXPECT_LE(box.right(), cell->width() + 0.5) << size.name << " p" << i;
                EXPECT_LE(box.bottom(), cell->height() + 0.5) << size.name << " p" << i;
            }
        }
        rig.picture(size.name);
    }
    rig.window()->resize(1320, 840);
    ASSERT_TRUE(settleCells(rig));
    // A click on the question's line opens the full strip in that cell, which takes the focus.
    const std::vector<QQuickItem*> line =
        shownNamed(rig.item("canvas-cell-p9"), QStringLiteral("light-reply-question-text"));
    ASSERT_EQ(line.size(), 1u);
    rig.click(line[0]);
    EXPECT_TRUE(rig.settleUntil(
        [&] {
            return rig.fleet().selectedAgent() == AgentRef{"A", "p9"} &&
                   shownNamed(rig.item("canvas-cell-p9"), QStringLiteral("reply-area")).size() ==
                       1 &&
                   shownNamed(rig.item("canvas-cell-p5"), QStringLiteral("light-reply")).size() ==
                       1;
        },
        20));
}

TEST(CanvasWindow, SixteenPanesAtBothWindowSizesAndTheTabMenuByKeyboard) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    rig.addMachine(gridAndSecondTab(4));
    ASSERT_TRUE(rig.open());
    rig.fleet().show({"A", "p5"});
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("canvas-cell-p15"); }, 10));
    // No agent waits for the user: only the focused cell makes a reply area, so sixteen
    // composers do not weigh on every frame.
    auto replyAreas = [&] {
        std::vector<QQuickItem*> found;
        windowtest::window_rig::collect(rig.window()->contentItem(), [&](QQuickItem* item) {
            if (!item->isVisible())
                return true;
            if (item->objectName() == QStringLiteral("reply-area"))
                found.push_back(item);
            return false;
        });
        return found;
    };
    // Every other cell holds a light reply area instead: one line and the send button's face.
    auto lightIn = [&](int i) -> QQuickItem* {
        QQuickItem* found = nullptr;
        windowtest::window_rig::collect(rig.item("canvas-cell-p" + std::to_string(i)),
                                        [&](QQuickItem* item) {
                                            if (found || !item->isVisible())
                                                return true;
                                            if (item->objectName() == QStringLiteral("light-reply"))
                                                found = item;
                                            return found != nullptr;
                                        });
        return found;
    };
    auto everyCellAnswers = [&] {
        for (int i = 0; i < 16; ++i)
            if ((i == 5) == (lightIn(i) != nullptr))
                return false;
        return replyAreas().size() == 1;
    };
    ASSERT_TRUE(rig.settleUntil(everyCellAnswers, 10)) << replyAreas().size();
    for (QQuickItem* at = replyAreas()[0]; at; at = at->parentItem())
        if (at->objectName().startsWith("canvas-cell-"))
            EXPECT_EQ(at->objectName(), "canvas-cell-p5");
    QQuickItem* editor = replyAreas()[0]->findChild<QQuickItem*>("composer-editor");
    ASSERT_TRUE(editor);
    const QString placeholder = editor->property("placeholderText").toString();
    ASSERT_FALSE(placeholder.isEmpty());
    for (int i = 0; i < 16; ++i)
        if (QQuickItem* light = lightIn(i)) {
            // It reads as the empty editor does, its send face dimmed: no draft yet.
            auto* line = light->findChild<QQuickItem*>("light-reply-text");
            ASSERT_TRUE(line) << i;
            EXPECT_EQ(line->property("text").toString(), placeholder) << i;
            EXPECT_FALSE(light->property("canSend").toBool()) << i;
        }
    struct Size {
        int width, height;
        const char* name;
    };
    for (const Size& size : {Size{800, 600, "canvas-16-panes-800x600.png"},
                             Size{1320, 840, "canvas-16-panes-1320x840.png"},
                             Size{2560, 1440, "canvas-16-panes-2560x1440.png"}}) {
        rig.window()->resize(size.width, size.height);
        ASSERT_TRUE(settleCells(rig)) << size.name;
        // Every cell's reply area, full or light, lies inside its cell; the focused cell's
        // editor keeps room for a few words, or takes the whole row when even that is more
        // than the cell has.
        for (int i = 0; i < 16; ++i) {
            QQuickItem* cell = rig.item("canvas-cell-p" + std::to_string(i));
            QQuickItem* area = i == 5 ? replyAreas()[0] : lightIn(i);
            ASSERT_TRUE(area) << size.name << " p" << i;
            const QRectF box = area->mapRectToItem(cell, area->boundingRect());
            EXPECT_GE(box.left(), 0) << size.name << " p" << i;
            EXPECT_LE(box.right(), cell->width() + 0.5) << size.name << " p" << i;
            EXPECT_LE(box.bottom(), cell->height() + 0.5) << size.name << " p" << i;
        }
        QQuickItem* composer = replyAreas()[0]->findChild<QQuickItem*>("composer");
        ASSERT_TRUE(composer);
        const double row = composer->width() - 28;
        const double few =
            Composer::fieldMinimum(editor->property("font").value<QFont>().pixelSize());
        EXPECT_GE(editor->width() + 0.5, std::min(few, row)) << size.name;
        // Its send button stays inside the composer.
        // The one shown, beside the editor or on the row below it.
        QQuickItem* send = windowtest::findItem(composer, [](QQuickItem* item) {
            return item->isVisible() && item->objectName() == QStringLiteral("send");
        });
        ASSERT_TRUE(send) << size.name;
        EXPECT_LE(send->mapRectToItem(composer, send->boundingRect()).right(),
                  composer->width() + 0.5)
            << size.name;
        // Every cell inside the canvas with its right-hand edge drawn, none overlapping its
        // right-hand neighbour.
        QQuickItem* area = rig.item("canvas-area");
        for (int i = 0; i < 16; ++i) {
            QQuickItem* cell = rig.item("canvas-cell-p" + std::to_string(i));
            ASSERT_NE(cell, nullptr);
            EXPECT_GT(cell->width(), 0) << i;
            EXPECT_LE(cell->x() + cell->width(), area->width() + 0.5) << size.name << " p" << i;
            // A border between two pixels is not drawn: edges lie on whole points.
            EXPECT_EQ(cell->x() + cell->width(), std::round(cell->x() + cell->width()))
                << size.name << " p" << i;
            if (i % 4 != 3)
                EXPECT_LT(cell->x() + cell->width(),
                          rig.item("canvas-cell-p" + std::to_string(i + 1))->x())
                    << size.name << " p" << i;
        }
        expectCellsGiveWay(rig, size.name);
        rig.picture(size.name);
    }
    rig.window()->resize(1320, 840);
    rig.settle(0.1);

    // Two tabs: the strip lists them; the menu key on a tab button opens its menu, the arrows
    // walk it and Return runs an item.
    ASSERT_TRUE(rig.visible("canvas-tab-t2"));
    UserRoad road(rig);
    ASSERT_TRUE(road.tabTo("canvas-tab-t1", 120)) << "the focus stopped at " << road.focusedName();
    ASSERT_FALSE(road.openMenu(rig.item("canvas-tab-t1"), UserRoad::MenuBy::menuKey).empty());
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("menu-Rename Tab…"); }, 10));
    for (const char* item : {"Show", "New Tab", "Even Out Panes", "Save Layout…",
                             "Save Tab as Template…", "Move Left", "Move Right", "Close Tab…"})
        EXPECT_TRUE(rig.visible(std::string("menu-") + item)) << item;
    EXPECT_FALSE(rig.item("menu-Move Left")->isEnabled()) << "the first tab moves no further left";
    rig.picture("canvas-tab-menu.png");
    // Down from the top: Show, New Tab, Rename Tab….
    for (int i = 0; i < 3; ++i)
        rig.key(Qt::Key_Down);
    rig.key(Qt::Key_Return);
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("object-dialog-field"); }, 10));
    ASSERT_TRUE(CanvasController::objectRequest(rig.fleet()).has_value());
    EXPECT_EQ(CanvasController::objectRequest(rig.fleet())->kind, ObjectRequest::Kind::rename);
    EXPECT_EQ(CanvasController::objectRequest(rig.fleet())->object, PanexObject::tab("A", "t1"));
    rig.key(Qt::Key_Escape);
    EXPECT_FALSE(CanvasController::objectRequest(rig.fleet()).has_value());

    // The pane menu from the keyboard too: the menu key on a focused cell.
    rig.item("canvas-cell-p0")->forceActiveFocus();
    rig.key(Qt::Key_Menu);
    EXPECT_TRUE(rig.settleUntil([&] { return rig.visible("menu-Split Right"); }, 10));
    rig.key(Qt::Key_Escape);

    // One pane: the canvas's one cell, holding the pane's whole view (its conversation and
    // reply area) below its title strip. No daemon serves this fleet, so its conversation stays
    // unloaded (the lone cell with its conversation loaded is canvas-lone-cell-*.png).
    rig.fleet().show({"A", "q0"});
    rig.settle();
    EXPECT_TRUE(rig.visible("space-canvas"));
    EXPECT_TRUE(rig.visible("canvas-cell-q0"));
    EXPECT_TRUE(rig.visible("canvas-title-q0"));
    EXPECT_TRUE(rig.visible("lone-pane-q0"));
    EXPECT_TRUE(rig.visible("reply-area"));
    rig.picture("canvas-1-pane-unloaded.png");
}

TEST(CanvasWindow, TheBellShowsHowManyWaitInTheMostUrgentOnesColour) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    MachineSnapshot s = gridAndSecondTab(1);
    rig.addMachine(s);
    ASSERT_TRUE(rig.open());
    rig.fleet().show({"A", "p0"});
    QQuickItem* bell = rig.item("attention-bell");
    QQuickItem* badge = rig.item("attention-bell-badge");
    QQuickItem* symbol = rig.item("attention-bell-symbol");
    ASSERT_TRUE(bell && badge && symbol);
    EXPECT_TRUE(bell->isVisible());
    EXPECT_FALSE(badge->isVisible()) << "nothing waits: no badge";
    auto colour = [&](const char* name) {
        return rig.window()->property("theme").value<QVariantMap>().value(name).value<QColor>();
    };
    // What the user sees: the bell's own pixels in the level's colour (a bell character of the
    // emoji font stays yellow whatever colour it is given).
    auto drawnIn = [&](const QColor& wanted) {
        const QImage shot = rig.window()->grabWindow();
        const double scale = double(shot.width()) / rig.window()->width();
        const QRectF box = symbol->mapRectToScene(QRectF(0, 0, symbol->width(), symbol->height()));
        int near = 0, yellow = 0;
        for (int y = int(box.top() * scale); y < int(box.bottom() * scale); ++y)
            for (int x = int(box.left() * scale); x < int(box.right() * scale); ++x) {
                const QColor c = shot.pixelColor(x, y);
                if (std::abs(c.red() - wanted.red()) <= 24 &&
                    std::abs(c.green() - wanted.green()) <= 24 &&
                    std::abs(c.blue() - wanted.blue()) <= 24)
                    ++near;
                if (c.red() > 200 && c.green() > 150 && c.blue() < 80 && wanted.blue() >= 80)
                    ++yellow;
            }
        return near >= 6 && yellow < 3;
    };
    EXPECT_EQ(symbol->property("name").toString(), "bell") << "the outline while nothing waits";
    EXPECT_EQ(symbol->property("color").value<QColor>(), colour("faint"));
    EXPECT_TRUE(rig.settleUntil([&] { return drawnIn(colour("faint")); }, 5));

    auto waiting = [&](const std::string& pane, AttentionKind kind) {
        AttentionItem item;
        item.kind = kind;
        item.fingerprint = {"A", pane, 1, kind, "h" + pane};
        item.card.machine = "A";
        item.card.paneID = pane;
        item.card.title = "task " + pane;
        item.waitingSince = std::chrono::system_clock::now();
        return item;
    };
    struct Case {
        std::vector<std::pair<std::string, AttentionKind>> queue;
        bool includeFinished;
        const char* badge;
        const char* colour;
        const char* picture;
    };
    const std::vector<std::pair<std::string, AttentionKind>> doneAndAsking{
        {"p0", AttentionKind::finished}, {"p1", AttentionKind::question}};
    const Case cases[] = {
        {doneAndAsking, true, "2", "working", "canvas-bell-question.png"},
        {doneAndAsking, false, "1", "working", nullptr},
        {{{"p0", AttentionKind::question},
          {"p1", AttentionKind::permission},
          {"p2", AttentionKind::plan}},
         true,
         "3",
         "blocked",
         "canvas-bell-blocked.png"},
    };
    for (const Case& c : cases) {
        TolvanConfig config = rig.fleet().config();
        config.set("attention.include_finished", JSON(c.includeFinished));
        rig.fleet().setConfig(config);
        s.queue.clear();
        for (const auto& [pane, kind] : c.queue)
            s.queue.push_back(waiting(pane, kind));
        s.takenAt = std::chrono::system_clock::now();
        rig.fleet().applySnapshot(s, "A");
        ASSERT_TRUE(rig.settleUntil([&] { return badge->isVisible(); }, 10)) << c.badge;
        QQuickItem* count = rig.item("attention-bell-count");
        EXPECT_TRUE(
            rig.settleUntil([&] { return count->property("text") == QString(c.badge); }, 10))
            << c.badge << " shown " << count->property("text").toString().toStdString();
        EXPECT_TRUE(rig.settleUntil(
            [&] { return symbol->property("color").value<QColor>() == colour(c.colour); }, 10))
            << c.badge;
        EXPECT_EQ(symbol->property("name").toString(), "bell.fill");
        EXPECT_TRUE(drawnIn(colour(c.colour))) << c.badge;
        // The badge at the bell's top trailing corner, 10 points right and 3 up.
        const QPointF corner = symbol->mapToScene(QPointF(symbol->width(), 0));
        const QPointF badgeCorner = badge->mapToScene(QPointF(badge->width(), 0));
        EXPECT_NEAR(badgeCorner.x() - corner.x(), 10, 0.5);
        EXPECT_NEAR(badgeCorner.y() - corner.y(), -3, 0.5);
        if (c.picture)
            rig.picture(c.picture);
        if (!c.picture || c.picture != std::string("canvas-bell-question.png"))
            continue;
        // The focused cell's "Turn finished" strip: its follow-ups stand in one row inside the
        // cell, scrolling sideways where the cell is narrower than they are, and its header is
        // drawn whole.
        QQuickItem* focused = rig.item("canvas-cell-p0");
        ASSERT_NE(focused, nullptr);
        for (const auto& [width, height, name] :
             {std::tuple{1320, 840, ""}, std::tuple{800, 600, "canvas-bell-question-800x600.png"},
              std::tuple{2560, 1440, "canvas-bell-question-2560x1440.png"}}) {
            rig.window()->resize(width, height);
            EXPECT_TRUE(rig.settleUntil([&] { return followUpsIn(focused).size() == 8; }, 10))
                << width << ": the default follow-ups";
            EXPECT_TRUE(settleCells(rig)) << width;
            const QRectF inside =
                QRectF(QPointF(0, 0), focused->size()).adjusted(-0.5, -0.5, 0.5, 0.5);
            const std::vector<QQuickItem*> rows = shownNamed(focused, "follow-up-row");
            ASSERT_EQ(rows.size(), 1u) << width;
            EXPECT_TRUE(inside.contains(
                rows.front()->mapRectToItem(focused, QRectF(QPointF(0, 0), rows.front()->size()))))
                << width << "x" << height << ": the follow-up row leaves the cell";
            for (const QRectF& chip : followUpsIn(focused))
                EXPECT_NEAR(chip.y(), followUpsIn(focused).front().y(), 0.5)
                    << width << ": the follow-ups stand in one row";
            EXPECT_TRUE(headersWhole(focused)) << width << ": the strip's header is cut";
            if (*name)
                rig.picture(name);
        }
        rig.window()->resize(1320, 840);
        rig.settle(0.1);
    }
    // The header keeps the bell and its badge readable at both ends of the window's sizes.
    for (const auto& size : {std::pair{800, 600}, std::pair{2560, 1440}}) {
        rig.window()->resize(size.first, size.second);
        rig.settle(0.1);
        EXPECT_TRUE(badge->isVisible());
        EXPECT_TRUE(headersWhole(rig.item("canvas-cell-p0")))
            << size.first << ": the header is cut";
        rig.picture("canvas-bell-" + std::to_string(size.first) + ".png");
    }
    rig.window()->resize(1320, 840);
    s.queue.clear();
    rig.fleet().applySnapshot(s, "A");
    EXPECT_TRUE(rig.settleUntil([&] { return !badge->isVisible(); }, 10));
}

TEST(CanvasWindow, TheSidebarOpensSpaceAndMachineMenusByTheRightButtonAndTheMenuKey) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    MachineSnapshot checkout = gridAndSecondTab(1);
    checkout.workspaces[0].worktree =
        panex::WorkspaceWorktreeInfo{"/src/grid", false, "k", "grid", "/src/grid"};
    rig.addMachine(checkout);
    ASSERT_TRUE(rig.open());
    rig.fleet().show({"A", "p0"});
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("space-w1"); }, 10));
    // No daemon answers for the machine: once its link fails, its heading says why and the rows
    // under it move down (at once on a loaded machine, later on an idle one). The clicks below
    // are aimed once the rows stand where they stay.
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            const tolvan::MachineState* machine = rig.fleet().machine("A");
            return machine && machine->lastError();
        },
        10));
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            QQuickItem* row = rig.item("space-w1");
            const QPointF at = row ? centre(row) : QPointF();
            rig.settle(0.1);
            return row && rig.item("space-w1") == row && centre(row) == at;
        },
        10));
    auto closeMenu = [&] {
        rig.key(Qt::Key_Escape);
        rig.settle();
    };
    auto rightClick = [&](QQuickItem* item) {
        QTest::mouseClick(rig.window(), Qt::RightButton, Qt::NoModifier, centre(item).toPoint());
        rig.settle();
    };

    // A space row: its menu, whose rename opens the rename dialog.
    rightClick(rig.item("space-w1"));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("menu-Rename Space…"); }, 10));
    for (const char* item : {"Open", "New Tab", "Close Space…"})
        EXPECT_TRUE(rig.visible(std::string("menu-") + item)) << item;
    rig.picture("sidebar-space-menu.png");
    rig.click(rig.item("menu-Rename Space…"));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("object-dialog-confirm"); }, 10));
    ASSERT_TRUE(CanvasController::objectRequest(rig.fleet()));
    EXPECT_EQ(CanvasController::objectRequest(rig.fleet())->object, PanexObject::space("A", "w1"));
    rig.key(Qt::Key_Escape);
    rig.settle();

    // Its new task opens the palette's new-task form for the space.
    rightClick(rig.item("space-w1"));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("menu-New Task…"); }, 10));
    rig.click(rig.item("menu-New Task…"));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("new-task-branch"); }, 10));
    EXPECT_TRUE(rig.fleet().paletteOpen());
    rig.picture("sidebar-space-new-task.png");
    // Escape steps back from the form to the list, then closes the palette.
    rig.key(Qt::Key_Escape);
    ASSERT_TRUE(rig.settleUntil([&] { return !rig.visible("new-task-branch"); }, 10));
    rig.key(Qt::Key_Escape);
    ASSERT_TRUE(rig.settleUntil([&] { return !rig.fleet().paletteOpen(); }, 10));

    // The machine's heading: its menu with the sidebar's own moves after it.
    rightClick(rig.item("machine-heading-A"));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("menu-Copy Name"); }, 10));
    EXPECT_TRUE(rig.visible("menu-New Space"));
    EXPECT_TRUE(rig.visible("menu-Mute Notifications"));
    rig.picture("sidebar-machine-menu.png");
    closeMenu();
    EXPECT_FALSE(rig.visible("menu-Copy Name"));

    // The menu key on the list, reached with Tab, opens the selected space's menu.
    UserRoad road(rig);
    ASSERT_TRUE(road.tabTo("sidebar-list", 120)) << "the focus stopped at " << road.focusedName();
    ASSERT_FALSE(road.openMenu(rig.item("sidebar-list"), UserRoad::MenuBy::menuKey).empty());
    EXPECT_TRUE(rig.settleUntil([&] { return rig.visible("menu-Rename Space…"); }, 10));
    closeMenu();
}

TEST(CanvasWindow, OverviewCardsShowTheirPanesLiveConversationsAndTheirMenus) {
    CanvasSystem sys;
    WindowRig rig;
    ASSERT_TRUE(sys.open(rig));
    // The pointer rests on a divider as the overview opens over the canvas: the divider's tip,
    // due by then, must not stand over the overview, where it took the actions button's click
    // below.
    QQuickItem* divider = nullptr;
    windowtest::window_rig::collect(rig.window()->contentItem(), [&](QQuickItem* item) {
        if (!divider && item->isVisible() && item->objectName().startsWith("canvas-divider-"))
            divider = item;
        return divider != nullptr;
    });
    ASSERT_TRUE(divider);
    QTest::mouseMove(rig.window(), centre(divider).toPoint());
    rig.settle(0.2);
    rig.key(Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(rig.visible("overview"));
    // Longer than the tip's delay.
    rig.settle(1.2);
    OverviewModel& model = rig.fleet().overview();
    ASSERT_TRUE(rig.settleUntil([&] { return model.built().size() == 5; }, 30));
    // Each built card gets its turn and then its conversation's rows.
    auto rows = [&](const std::string& key) {
        QQuickItem* list = rig.item("overview-card-conversation-" + key);
        return list && list->isVisible() ? list->property("count").toInt() : 0;
    };
    for (const std::string& key : model.built())
        EXPECT_TRUE(rig.settleUntil([&] { return rows(key) > 0; }, 60)) << key;
    // A card's actions open the pane's menu.
    const std::string key = *model.built().begin();
    QQuickItem* actions = rig.item("overview-card-actions-" + key);
    ASSERT_TRUE(actions && actions->isVisible());
    // Clicked where it stays, as a user does: the plane may still be coming into place.
    const QPointF at = restingCentre(rig, "overview-card-actions-" + key);
    const double zoom = model.camera().zoom;
    QTest::mouseClick(rig.window(), Qt::LeftButton, Qt::NoModifier, at.toPoint());
    rig.settle();
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("menu-Split Right"); }, 10));
    EXPECT_TRUE(rig.visible("menu-Open"));
    EXPECT_EQ(model.camera().zoom, zoom) << "the button's click is not the plane's";
    EXPECT_FALSE(model.focused());
    rig.picture("canvas-overview-card-menu.png");
    rig.key(Qt::Key_Escape);
    rig.settle();

    for (const auto& size : {std::pair{800, 600}, std::pair{1320, 840}, std::pair{2560, 1440}}) {
        rig.window()->resize(size.first, size.second);
        rig.settle(0.2);
        rig.picture("canvas-overview-cards-" + std::to_string(size.first) + ".png");
    }
    rig.window()->resize(1320, 840);
    rig.settle(0.1);
    // The control method's state measures the cards where they are drawn: under the camera
    // exactly, less than a point off.
    auto placementError = [&] {
        return model.control(JSON::Object{}).doubleMember("placement_error");
    };
    ASSERT_TRUE(placementError());
    EXPECT_LT(*placementError(), 1) << "zoomed out at " << model.camera().zoom;

    // Focused at native size and at rest, the card is handed the pointer: the wheel over it
    // then scrolls the card's conversation instead of panning the plane.
    QQuickItem* plane = rig.item("overview");
    auto over = [&] {
        const OverviewLayout::Pane placed = model.scene().placed.at(key);
        const OverviewLayout::Camera c = model.camera();
        return plane->mapToScene(
            QPointF(c.x + c.zoom * placed.rect.midX(),
                    c.y + c.zoom * (placed.rect.y + placed.rect.height * 0.6)));
    };
    auto wheelLeavesTheCamera = [&] {
        const OverviewLayout::Camera before = model.camera();
        const QPointF at = over();
        QWheelEvent wheel(at, rig.window()->mapToGlobal(at), QPoint(0, -40), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(rig.window(), &wheel);
        rig.settle();
        return model.camera() == before;
    };
    EXPECT_FALSE(wheelLeavesTheCamera()) << "zoomed out, the wheel pans the plane";
    QTest::mouseClick(rig.window(), Qt::LeftButton, Qt::NoModifier, over().toPoint());
    ASSERT_TRUE(rig.settleUntil([&] { return model.focused() == key && model.interactive(); }, 10));
    ASSERT_TRUE(placementError());
    EXPECT_LT(*placementError(), 1) << "at rest at zoom " << model.camera().zoom;
    QObject* cards = rig.window()->property("overview").value<QObject*>();
    ASSERT_NE(cards, nullptr);
    auto handed = [&] {
        bool takes = false;
        QMetaObject::invokeMethod(cards, "takesPointer", Q_RETURN_ARG(bool, takes),
                                  Q_ARG(QString, QString::fromStdString(key)));
        return takes;
    };
    ASSERT_TRUE(rig.settleUntil(handed, 10)) << "the focused card is handed the pointer at rest";
    EXPECT_TRUE(wheelLeavesTheCamera());

    // Leaving the overview lets the cards' conversations go with the cards.
    rig.key(Qt::Key_0, Qt::ControlModifier);
    EXPECT_TRUE(rig.settleUntil([&] { return model.built().empty(); }, 10));
}

TEST(CanvasWindow, EscapeLeavesTheOverviewForTheCanvasOnceAMenuOpenOnItIsClosed) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    rig.addMachine(gridAndSecondTab(1));
    ASSERT_TRUE(rig.open());
    rig.fleet().show({"A", "p0"});
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("canvas-cell-p0"); }, 10));
    OverviewModel& model = rig.fleet().overview();

    struct Case {
        const char* what;
        // What the user does on the overview before Escape; whether a menu is then open.
        std::function<bool()> before;
    };
    const std::vector<Case> cases = {
        {"straight after opening it", [] { return false; }},
        {"after a click on the plane",
         [&] {
             QQuickItem* plane = rig.item("overview");
             QTest::mouseClick(rig.window(), Qt::LeftButton, Qt::NoModifier,
                               centre(plane, 0.5, 0.95).toPoint());
             rig.settle();
             return false;
         }},
        {"with a card's menu open",
         [&] {
             EXPECT_TRUE(rig.settleUntil([&] { return !model.built().empty(); }, 30));
             const std::string key = *model.built().begin();
             EXPECT_TRUE(
                 rig.settleUntil([&] { return rig.visible("overview-card-actions-" + key); }, 30));
             QTest::mouseClick(rig.window(), Qt::LeftButton, Qt::NoModifier,
                               restingCentre(rig, "overview-card-actions-" + key).toPoint());
             rig.settle();
             EXPECT_TRUE(rig.settleUntil([&] { return rig.visible("menu-Open"); }, 10));
             return true;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rig.key(Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("overview"); }, 10));
        if (c.before()) {
            // The first Escape closes the menu, and only the menu.
            rig.key(Qt::Key_Escape);
            rig.settle();
            EXPECT_TRUE(rig.settleUntil([&] { return !rig.visible("menu-Open"); }, 10));
            EXPECT_TRUE(rig.visible("overview"));
            EXPECT_EQ(rig.fleet().screen(), Screen::overview);
        }
        rig.key(Qt::Key_Escape);
        EXPECT_TRUE(rig.settleUntil([&] { return !rig.visible("overview"); }, 10))
            << "Escape closes the overview";
        EXPECT_EQ(rig.fleet().screen(), Screen::home);
        EXPECT_TRUE(rig.settleUntil([&] { return rig.visible("canvas-cell-p0"); }, 10))
            << "the canvas is back";
    }
}

TEST(CanvasWindow, ObjectMenusAndTheirDialogsAct) {
    CanvasSystem sys;
    WindowRig rig;
    const std::string machine = sys.system.daemon().machine();
    const std::optional<TabLayout> opened = sys.open(rig);
    ASSERT_TRUE(opened);
    const TabLayout start = *opened;
    const std::string pane = start.panes.back().paneID;
    rig.fleet().show({machine, start.panes.front().paneID});
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("canvas-cell-" + pane); }, 10));

    // The right button on a pane opens its menu with its items.
    QTest::mouseClick(rig.window(), Qt::RightButton, Qt::NoModifier,
                      centre(rig.item("canvas-cell-" + pane), 0.5, 0.6).toPoint());
    rig.settle();
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("menu-Split Right"); }, 10));
    for (const char* item : {"Split Right", "Split Down", "Zoom", "Tell Me When It Prints…",
                             "Rename Pane…", "Close Pane…"})
        EXPECT_TRUE(rig.visible(std::string("menu-") + item)) << item;
    rig.picture("canvas-pane-menu.png");
    rig.click(rig.item("menu-Rename Pane…"));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("object-dialog-confirm"); }, 10));
    rig.picture("canvas-rename-dialog.png");
    QQuickItem* field = rig.item("object-dialog-field");
    ASSERT_TRUE(field && field->hasActiveFocus());
    rig.key(Qt::Key_A, Qt::ControlModifier);
    rig.type("Reviewer");
    rig.key(Qt::Key_Return);
    EXPECT_FALSE(CanvasController::objectRequest(rig.fleet()).has_value());
    EXPECT_TRUE(rig.settleUntil(
        [&] {
            return CanvasController::title(rig.fleet(), PanexObject::pane({machine, pane})) ==
                   "Reviewer";
        },
        30));

    // An object without items opens no menu at all, by click or by key, and the click or key
    // goes on to what else hears it; an object with items still opens its menu.
    QObject* menu = rig.window()->findChild<QObject*>("object-menu");
    ASSERT_TRUE(menu);
    auto opens = [&](const QString& script) {
        QQmlExpression expression(qmlContext(menu), menu, script);
        const QVariant result = expression.evaluate();
        EXPECT_FALSE(expression.hasError()) << expression.error().toString().toStdString();
        rig.settle();
        return result.toBool();
    };
    EXPECT_FALSE(opens("openOnClick({button: Qt.RightButton, modifiers: Qt.NoModifier, x: 4, "
                       "y: 4}, () => [], parent)"));
    EXPECT_FALSE(menu->property("visible").toBool());
    EXPECT_FALSE(opens("(function() { const key = {key: Qt.Key_Menu, modifiers: Qt.NoModifier, "
                       "accepted: false}; const opened = openOnKey(key, () => [], parent); "
                       "return opened || key.accepted })()"));
    EXPECT_FALSE(menu->property("visible").toBool());
    EXPECT_FALSE(opens("show([], parent, 0, 0)"));
    EXPECT_FALSE(menu->property("visible").toBool());
    EXPECT_TRUE(opens("show([{kind: \"item\", title: \"Only\", enabled: true, run: 0}], parent, "
                      "0, 0)"));
    EXPECT_TRUE(rig.settleUntil([&] { return menu->property("visible").toBool(); }, 10));
    rig.key(Qt::Key_Escape);
    EXPECT_TRUE(rig.settleUntil([&] { return !menu->property("visible").toBool(); }, 10));

    // The palette's "Save Layout…" opens its dialog; Escape cancels it and saves nothing.
    CanvasController(rig.fleet())
        .requestAction(ObjectRequest::Kind::saveLayout, PanexObject::tab(machine, start.tabID));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("object-dialog-confirm"); }, 10));
    rig.picture("canvas-save-layout-dialog.png");
    rig.key(Qt::Key_Escape);
    EXPECT_FALSE(CanvasController::objectRequest(rig.fleet()).has_value());
    EXPECT_TRUE(CanvasController(rig.fleet()).savedLayouts().empty());
    // Confirmed with a name, it keeps the arrangement under that name.
    CanvasController(rig.fleet())
        .requestAction(ObjectRequest::Kind::saveLayout, PanexObject::tab(machine, start.tabID));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("object-dialog-field"); }, 10));
    rig.type("Quad");
    rig.key(Qt::Key_Return);
    auto saved = CanvasController(rig.fleet()).savedLayouts();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved.front().first, "Quad");

    // The close dialog has no field; the watch dialog opens empty.
    CanvasController(rig.fleet())
        .requestAction(ObjectRequest::Kind::watchOutput, PanexObject::pane({machine, pane}));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("object-dialog-confirm"); }, 10));
    EXPECT_TRUE(qobject_cast<QQuickItem*>(field)->property("text").toString().isEmpty());
    rig.picture("canvas-watch-dialog.png");
    rig.key(Qt::Key_Escape);
    CanvasController(rig.fleet())
        .requestAction(ObjectRequest::Kind::close, PanexObject::pane({machine, pane}));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("object-dialog-confirm"); }, 10));
    EXPECT_FALSE(rig.visible("object-dialog-field"));
    rig.picture("canvas-close-dialog.png");
    rig.key(Qt::Key_Escape);
    EXPECT_EQ(sys.appLayout(rig)->panes.size(), 4u) << "cancelled: nothing closed";
}

TEST(CanvasWindow, ADroppedPaneRestsAtItsPlaceThenGlidesBackWhenNothingAnswers) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    // p0 to p3 side by side; p3 is a plain shell, which the fleet does not move, so nothing
    // answers its dock and the landing runs out.
    MachineSnapshot snapshot = gridAndSecondTab(1);
    snapshot.agents.eraseIf([](const PanexAgent& agent) { return agent.paneID == "p3"; });
    const TabLayout start = snapshot.layouts->front();
    rig.addMachine(snapshot);
    ASSERT_TRUE(rig.open());
    rig.fleet().show({"A", "p0"});
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("canvas-cell-p3"); }, 10));
    ASSERT_TRUE(start.splits && !start.splits->empty());
    const std::string divider = "canvas-divider-" + start.splits->front().id;
    ASSERT_TRUE(rig.visible(divider));
    const QRectF home = drawn(rig, "p3");

    // Carried onto p0's left edge: the landing spot shows where p3 will stand first.
    const QPointF dropAt = centre(rig.item("canvas-cell-p0"), 0.08, 0.5);
    drag(rig, centre(rig.item("canvas-title-p3"), 0.3, 0.5), dropAt);
    QQuickItem* spotItem = rig.item("canvas-landing");
    ASSERT_TRUE(spotItem &&
                canvasModel(rig)->property("landing").toMap().value("visible").toBool());
    const QRectF spot(spotItem->position(), spotItem->size());
    EXPECT_LT(spot.x(), home.x()) << "the spot lies where p0 stood";
    const auto letGo = std::chrono::steady_clock::now();
    QTest::mouseRelease(rig.window(), Qt::LeftButton, Qt::NoModifier, dropAt.toPoint());
    // At once, before any frame: the pane rests at its new place, the view glides it there
    // from the pointer, and the dividers stay away.
    EXPECT_TRUE(canvasModel(rig)->property("settling").toBool());
    EXPECT_TRUE(canvasModel(rig)->property("gliding").toBool());
    EXPECT_EQ(canvasModel(rig)->property("glider").toString(), "p3") << "it glides above the rest";
    EXPECT_TRUE(near(placed(rig, "p3"), spot)) << "it rests where the spot was";
    QQuickItem* cell = rig.item("canvas-cell-p3");
    EXPECT_TRUE(cell->contains(cell->mapFromScene(dropAt))) << "the glide starts at the pointer";
    EXPECT_FALSE(rig.visible(divider));
    rig.settle(0.4);
    rig.picture("canvas-pane-landing.png");
    // Nothing answers: after the landing's two seconds the pane glides home, the dividers return.
    ASSERT_TRUE(
        rig.settleUntil([&] { return !canvasModel(rig)->property("settling").toBool(); }, 30));
    EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - letGo).count(), 1.9)
        << "the landing waits for the layout's answer";
    EXPECT_TRUE(near(placed(rig, "p3"), home));
    EXPECT_TRUE(rig.settleUntil([&] { return near(drawn(rig, "p3"), home); }, 30))
        << "the view glides it home";
    EXPECT_TRUE(rig.visible(divider));
}

TEST(CanvasWindow, APaneLetGoOutsideEveryWindowPopsOutThereAndInsideOneGoesBack) {
    CanvasSystem sys;
    WindowRig rig;
    const std::string machine = sys.system.daemon().machine();
    const std::optional<TabLayout> opened = sys.open(rig);
    ASSERT_TRUE(opened);
    const std::vector<std::string> shape = order(*opened);
    const std::string leaving = shape.front();
    // Another pane is selected, so the canvas stays on this space after the pop-out.
    rig.fleet().show({machine, shape.back()});
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("canvas-cell-" + leaving); }, 10));
    const QRectF home = drawn(rig, leaving);

    // Let go over the sidebar: inside the window but outside the tab, it glides back and nothing
    // is sent.
    QQuickItem* area = rig.item("canvas-area");
    const QPointF sidebar = area->mapToScene(QPointF(-80, area->height() / 2));
    ASSERT_GT(sidebar.x(), 0);
    drag(rig, centre(rig.item("canvas-title-" + leaving), 0.3, 0.5), sidebar);
    EXPECT_EQ(canvasModel(rig)->property("carried").toString().toStdString(), leaving);
    release(rig, sidebar);
    EXPECT_TRUE(rig.settleUntil([&] { return near(drawn(rig, leaving), home); }, 30));
    rig.settle(0.5);
    EXPECT_TRUE(rig.popOuts().windows().empty());
    EXPECT_EQ(order(*simLayout(sys.system.sim(), leaving)), shape);

    // Right of the window, outside every window of the app: the others fill the tab while it is
    // out, and letting go there pops it out into a window of its own at that point.
    // The window against the screen's right edge, so that the drop lies beyond the screen.
    const QRect screenArea = QGuiApplication::primaryScreen()->availableGeometry();
    rig.window()->setX(screenArea.x() + screenArea.width() - rig.window()->width());
    rig.settle(0.1);
    const QPointF outside(rig.window()->width() + 150, rig.window()->height() / 2.0);
    drag(rig, centre(rig.item("canvas-title-" + leaving), 0.3, 0.5), outside);
    for (const std::string& other : shape)
        if (other != leaving)
            EXPECT_GT(drawn(rig, other).width() * drawn(rig, other).height(), 0) << other;
    rig.picture("canvas-pane-outside.png");
    const QPoint global = rig.window()->mapToGlobal(outside.toPoint());
    QTest::mouseRelease(rig.window(), Qt::LeftButton, Qt::NoModifier, outside.toPoint());
    // The cell goes back at once: the pane leaves the tab only when the multiplexer moves it.
    EXPECT_FALSE(canvasModel(rig)->property("gliding").toBool());
    EXPECT_TRUE(near(placed(rig, leaving), home));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.popOuts().windows().size() == 1; }, 60));
    QQuickWindow* popped = rig.popOuts().windows().front();
    PopOutViewModel* popOut = rig.popOuts().model(popped);
    ASSERT_TRUE(popOut);
    // It shares its tab, so it moved into a space of its own first, which the window shows.
    ASSERT_TRUE(std::holds_alternative<PopOuts::Moved>(popOut->popOut()));
    const std::string space = std::get<PopOuts::Moved>(popOut->popOut()).space;
    EXPECT_NE(space, opened->workspaceID);
    EXPECT_TRUE(rig.settleUntil([&] { return popOut->content() == "space"; }, 30));
    EXPECT_FALSE(PaneDragState::popOutPoint) << "the window used the point";
    // The point lies right of the offscreen screen: the window keeps inside the screen sideways
    // (against its right edge), its top 12 above the point.
    const QRect usable = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_GT(global.x(), usable.right());
    EXPECT_EQ(popped->geometry().topLeft(),
              QPoint(usable.x() + usable.width() - 760, global.y() - 12));
    EXPECT_EQ(popped->width(), 760);
    auto* cells = qobject_cast<RowsModel*>(popOut->cells());
    EXPECT_TRUE(rig.settleUntil([&] { return cells->count() == 1; }, 30));
    // The multiplexer has it in the new space; the tab it left keeps the others.
    std::optional<TabLayout> left = simLayout(sys.system.sim(), shape.back());
    ASSERT_TRUE(left);
    EXPECT_EQ(left->panes.size(), shape.size() - 1);
    EXPECT_TRUE(rig.settleUntil([&] { return !rig.visible("canvas-cell-" + leaving); }, 30));
    rig.settle(0.1);
    QImage image = popped->grabWindow();
    ASSERT_FALSE(image.isNull());
    image.save(QString(TOLVAN_BINARY_DIR) + "/canvas-pane-popped-out.png");
}

TEST(CanvasWindow, CellsShowLiveConversationsThatKeptTabsKeepWhereTheirReadersLeftThem) {
    WindowRig rig;
    ASSERT_TRUE(openTalkingGrid(rig));
    auto* canvas =
        qobject_cast<SpaceCanvasModel*>(rig.window()->property("spaceCanvas").value<QObject*>());
    ASSERT_NE(canvas, nullptr);
    rig.fleet().show({"A", "q0"});
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("canvas-cell-q1"); }, 10));

    // Each cell shows its pane's conversation, the newest answer in sight, and grows it while
    // its tab is shown: enough rows to scroll up through.
    QQuickItem* rows = nullptr;
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            rows = cellRows(rig, "t2", "q1");
            QObject* c = conversationOf(rows);
            return c && c->property("laidOutRows").toInt() >= 20;
        },
        120));
    QObject* conversation = conversationOf(rows);
    EXPECT_TRUE(rig.settleUntil([&] { return rig.visibleText("Answer 29 from q1"); }, 10));
    EXPECT_TRUE(rig.visibleText("Answer 29 from q0"));
    EXPECT_TRUE(conversation->property("following").toBool());
    EXPECT_TRUE(rig.settleUntil([&] { return showsItsEnd(rows); }, 10));
    rig.picture("canvas-cells-conversations.png");

    // The reader scrolls q1's conversation up and leaves it there: far enough that the tallest
    // window the pictures below take still leaves the end out of reach (which would rightly
    // make the conversation follow its newest row again). A wheel's distance depends on how
    // fast its events come, so the reader scrolls until there.
    auto aboveTheEnd = [&] {
        return rows->property("originY").toDouble() + rows->property("contentHeight").toDouble() -
               rows->height() - rows->property("contentY").toDouble();
    };
    for (int turn = 0; turn < 10 && aboveTheEnd() < 1500; ++turn) {
        rig.scrollUp(rows, 500);
        ASSERT_TRUE(rig.settleUntil([&] { return !rows->property("moving").toBool(); }, 10));
    }
    ASSERT_GE(aboveTheEnd(), 1500);
    EXPECT_FALSE(conversation->property("following").toBool());
    const double readingAt = rows->property("contentY").toDouble();
    EXPECT_FALSE(showsItsEnd(rows));

    // Another tab: its sixteen cells show, q1's tab stays alive hidden with its gate closed.
    rig.click(rig.item("canvas-tab-t1"));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("canvas-cell-p15"); }, 10));
    EXPECT_TRUE(
        rig.settleUntil([&] { return conversationOf(cellRows(rig, "t1", "p15")) != nullptr; }, 30))
        << "the shown tab's cells get their conversations, one a frame";
    EXPECT_EQ(cellRows(rig, "t2", "q1"), rows) << "the hidden tab's cells are kept";
    EXPECT_FALSE(rows->isVisible());
    EXPECT_FALSE(canvas->kept().gate({"A", "t2"})->isOpen());
    EXPECT_TRUE(canvas->kept().gate({"A", "t1"})->isOpen());
    EXPECT_FALSE(canvas->kept().visibility({"A", "t2"})->onScreen());
    for (const auto& size : {std::pair{800, 600}, std::pair{2560, 1440}}) {
        rig.window()->resize(size.first, size.second);
        rig.settle(0.2);
        rig.picture("canvas-16-conversations-" + std::to_string(size.first) + ".png");
    }
    rig.window()->resize(1320, 840);
    rig.settle(0.2);

    // Back: the same rows, where the reader left them.
    rig.click(rig.item("canvas-tab-t2"));
    ASSERT_TRUE(rig.settleUntil([&] { return rows->isVisible(); }, 10));
    EXPECT_EQ(cellRows(rig, "t2", "q1"), rows);
    EXPECT_EQ(conversationOf(rows), conversation);
    EXPECT_NEAR(rows->property("contentY").toDouble(), readingAt, 1);
    EXPECT_FALSE(conversation->property("following").toBool());
    EXPECT_FALSE(showsItsEnd(rows));
    EXPECT_TRUE(canvas->kept().gate({"A", "t2"})->isOpen());
    EXPECT_FALSE(canvas->kept().gate({"A", "t1"})->isOpen());
    EXPECT_TRUE(rig.settleUntil([&] { return showsItsEnd(cellRows(rig, "t2", "q0")); }, 10))
        << "a conversation that followed its newest row still does";

    // A tab hidden while one of its cells has the keyboard keeps none of it.
    QQuickItem* focused = rig.item("canvas-cell-q0");
    focused->forceActiveFocus();
    ASSERT_TRUE(focused->hasActiveFocus());
    rig.fleet().show({"A", "p3"});
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("canvas-cell-p3"); }, 10));
    EXPECT_FALSE(focused->hasActiveFocus());
    for (QQuickItem* item = rig.window()->activeFocusItem(); item; item = item->parentItem())
        EXPECT_TRUE(item->isVisible()) << item->objectName().toStdString();

    // Leaving for the overview closes every gate; the tabs stay kept.
    rig.key(Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(rig.settleUntil([&] { return !canvas->kept().gate({"A", "t2"})->isOpen(); }, 10));
    EXPECT_EQ(canvas->kept().tabs().size(), 2u);
}

// A tab hidden keeps its cells as they were: the pane chosen there still has its full reply
// area's form. When its agent started over meanwhile (its commands forgotten) and the tab comes
// back with another of its panes chosen, that area is made again for a moment and loads the
// commands, which changes the fleet while the tab's cells are being told that their tab is shown.
// The canvas shows that change once they have been told: no cell's binding is written again
// while it is being written (a QML warning), and the pane chosen answers.
TEST(CanvasWindow, ATabShownAgainAfterItsAgentStartedOverShowsItsCellsOnce) {
    WindowRig rig;
    ASSERT_TRUE(openTalkingGrid(rig));
    const AgentRef q0{"A", "q0"};
    auto answers = [&](const std::string& pane) {
        QQuickItem* cell = rig.item("canvas-cell-" + pane);
        return cell && cell->isVisible() && windowtest::findItem(cell, [](QQuickItem* i) {
                   return i->isVisible() && i->height() > 0 &&
                          i->objectName().startsWith("pane-answers-");
               });
    };
    rig.fleet().show(q0);
    ASSERT_TRUE(rig.settleUntil(
        [&] { return answers("q0") && rig.fleet().commandCache().contains(q0); }, 30));
    rig.click(rig.item("canvas-tab-t1"));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("canvas-cell-p15"); }, 10));
    MachineSnapshot again = gridAndSecondTab(4, 2);
    for (PanexAgent& agent : again.agents)
        if (agent.paneID == "q0")
            agent.sessionID = "started-over";
    rig.fleet().applySnapshot(again, "A");
    ASSERT_FALSE(rig.fleet().commandCache().contains(q0));
    rig.settle(0.2);

    rig.fleet().show({"A", "q1"});
    EXPECT_TRUE(rig.settleUntil([&] { return answers("q1") && !answers("q0"); }, 30));
}

// In a cell, as in the full view, the mouse's wheel moves the rows by the notches turned,
// however quickly they come, and the first notch up leaves the newest row.
TEST(CanvasWindow, ACellsConversationMovesByTheWheelsNotchesNotByTheirRate) {
    WindowRig rig;
    QQuickItem* rows = laidOutCell(rig, "q1");
    ASSERT_NE(rows, nullptr);
    QObject* conversation = conversationOf(rows);
    auto atRest = [&] {
        double last = rows->property("contentY").toDouble();
        for (int still = 0, round = 0; round < 200; ++round) {
            rig.settle(0.05);
            const double now = rows->property("contentY").toDouble();
            still = now == last && !rows->property("moving").toBool() ? still + 1 : 0;
            last = now;
            if (still >= 4)
                return true;
        }
        return false;
    };
    // Three notches up slowly, three more quickly, then six down in a rush: back at the end.
    const double end = rows->property("contentY").toDouble();
    std::vector<double> moved;
    for (const auto& [notches, apart] : {std::pair{3, 150}, std::pair{3, 2}, std::pair{-6, 2}}) {
        const double before = rows->property("contentY").toDouble();
        rig.wheel(rows, notches, std::nullopt, static_cast<unsigned long>(apart));
        ASSERT_TRUE(atRest());
        moved.push_back(before - rows->property("contentY").toDouble());
        if (notches > 0)
            EXPECT_FALSE(conversation->property("following").toBool());
    }
    EXPECT_GT(moved[0], 60);
    EXPECT_NEAR(moved[1], moved[0], 1);
    EXPECT_NEAR(rows->property("contentY").toDouble(), end, 1);
    rig.picture("canvas-cell-wheel.png");
}

// In a cell, as in the full view: with the keyboard in a message's text, Page Up and Page Down
// move by about the cell's height, Home goes to the first row and End back to the newest,
// following it again; scrolled up, the cell offers "Latest", which brings the newest row back.
TEST(CanvasWindow, ACellsConversationTakesPageHomeAndEndAndOffersTheLatest) {
    WindowRig rig;
    // The selected pane's cell: a click into its text leaves the keyboard there (in another
    // cell the click picks the pane, and its message box takes the keyboard).
    QQuickItem* rows = laidOutCell(rig, "q0");
    ASSERT_NE(rows, nullptr);
    QObject* conversation = conversationOf(rows);
    const std::string latest = "pane-latest-A|t2|q0";
    EXPECT_FALSE(rig.visible(latest));
    const auto still = [&] {
        return rig.settleUntil([&] { return !rows->property("moving").toBool(); }, 10);
    };
    QQuickItem* piece = nullptr;
    for (QQuickItem* shown : windowtest::shownNamed(rows, "conversation-message-piece")) {
        const QRectF box =
            shown->mapRectToItem(rows, QRectF(0, 0, shown->width(), shown->height()));
        if (box.top() >= 0 && box.bottom() <= rows->height())
            piece = shown;
    }
    ASSERT_NE(piece, nullptr);
    rig.click(piece);
    ASSERT_TRUE(rig.settleUntil([&] { return rig.window()->activeFocusItem() == piece; }, 10));

    const double screen = rows->height();
    for (const int towards : {1, 1, -1}) {
        const double before = rows->property("contentY").toDouble();
        rig.key(towards > 0 ? Qt::Key_PageUp : Qt::Key_PageDown);
        ASSERT_TRUE(still());
        // A screen less a few lines: a row seen at one edge is still seen at the other.
        const double by = (before - rows->property("contentY").toDouble()) * towards;
        EXPECT_TRUE(by > screen / 2 && by < screen) << by << " of " << screen;
        EXPECT_FALSE(conversation->property("following").toBool());
    }
    EXPECT_TRUE(rig.settleUntil([&] { return rig.visible(latest); }, 10));
    rig.key(Qt::Key_Home, Qt::ControlModifier);
    EXPECT_TRUE(rig.settleUntil([&] { return rig.visibleText("Question 0 to q0"); }, 10));
    EXPECT_FALSE(conversation->property("following").toBool());
    // At the end, following it: the newest answer ends in sight and "Latest" goes.
    const auto atTheEnd = [&] {
        return showsItsEnd(rows) && conversation->property("following").toBool() &&
               !rig.visible(latest) && rig.visibleText("Answer 29 from q0");
    };
    const auto place = [&] {
        return "contentY " + std::to_string(rows->property("contentY").toDouble()) + ", end " +
               std::to_string(rows->property("originY").toDouble() +
                              rows->property("contentHeight").toDouble() - rows->height());
    };
    rig.key(Qt::Key_End);
    EXPECT_TRUE(rig.settleUntil(atTheEnd, 10)) << place();

    // Up by the wheel, away from the end, then "Latest" brings it back.
    rig.wheel(rows, 6);
    ASSERT_TRUE(still());
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible(latest); }, 10));
    EXPECT_FALSE(rig.visibleText("Answer 29 from q0"));
    rig.picture("canvas-cell-latest.png");
    rig.click(rig.item(latest));
    EXPECT_TRUE(rig.settleUntil(atTheEnd, 10)) << place();
}

TEST(CanvasWindow, AnotherMachinesChangeLeavesTheShownCellsAndTheirDelegatesAsTheyWere) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    // A's sixteen cells on the canvas; lab's agents x and y in the sidebar only.
    rig.addMachine(gridAndSecondTab(4));
    MachineSnapshot lab = windowtest::oneAgentMachine("lab", "px", "tools", "agent x");
    PanexAgent other = lab.agents.front();
    other.paneID = "py";
    other.name = "agent y";
    lab.agents.push_back(other);
    rig.addMachine(lab);
    ASSERT_TRUE(rig.open());
    rig.window()->resize(1320, 840);
    rig.fleet().show({"A", "p5"});
    auto* cells = qobject_cast<RowsModel*>(canvasModel(rig)->property("cells").value<QObject*>());
    ASSERT_NE(cells, nullptr);
    ASSERT_TRUE(rig.settleUntil(
        [&] { return cells->rows().size() == 16 && rig.visible("canvas-cell-p15"); }, 20));
    // No daemon answers for either machine: each cell says so once A's link has failed, so the
    // cells are taken as they stand after both links failed.
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            const MachineState* a = rig.fleet().machine("A");
            const MachineState* b = rig.fleet().machine("lab");
            return a && a->lastError() && b && b->lastError();
        },
        10));
    ASSERT_TRUE(settleCells(rig));
    rig.settle(0.2);
    std::vector<QPointer<QQuickItem>> delegates;
    for (int i = 0; i < 16; ++i) {
        delegates.emplace_back(rig.item("canvas-cell-p" + std::to_string(i)));
        ASSERT_TRUE(delegates.back()) << i;
    }
    const std::vector<QVariantMap> rows = cells->rows();
    auto detailOfY = [&] {
        for (const QVariantMap& row : rig.models().agents().rows())
            if (row.value("pane") == "py")
                return row.value("detail").toString();
        return QString();
    };
    const QString before = detailOfY();
    ASSERT_FALSE(before.isEmpty());

    // lab's agent y changes its status: the sidebar shows it, the canvas's cells are not told,
    // nor is the canvas itself (its bindings stay as they were).
    QSignalSpy canvasTold(canvasModel(rig), SIGNAL(changed()));
    QSignalSpy resets(cells, &QAbstractItemModel::modelReset);
    QSignalSpy changed(cells, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(cells, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(cells, &QAbstractItemModel::rowsRemoved);
    lab.agents[1].status = panex::AgentStatus::Case::blocked;
    lab.takenAt = std::chrono::system_clock::now();
    rig.fleet().applySnapshot(lab, "lab");
    ASSERT_TRUE(rig.settleUntil([&] { return detailOfY() != before; }, 5));
    rig.settle(0.2);
    EXPECT_EQ(canvasTold.count(), 0);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(inserted.count() + removed.count(), 0);
    ASSERT_EQ(cells->rows().size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(cells->rows()[i].isSharedWith(rows[i]));
        EXPECT_EQ(rig.item("canvas-cell-p" + std::to_string(i)), delegates[i].data());
    }
    rig.picture("canvas-cells-another-machine.png");
}

#endif
