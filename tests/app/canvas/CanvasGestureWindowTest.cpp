// The space canvas in the main window against the real system (panex-sim with scripted agents and
// tolvand), driven by real mouse and key events: a corner knob dragged where the columns' line
// crosses the rows' lines moves all three at once and the multiplexer ends with the same ratios,
// as it does for the knob's arrow keys; "Show Terminal" on a pane of a tab of several shows its
// live terminal in that pane's cell until Ctrl+T or the menu brings the conversation back; and a
// pane dragged by its title bar onto a cell of another space, shown in a window of its own, ends
// in that space. Writes canvas-corner-*.png, canvas-cell-terminal*.png and canvas-space-drop.png.

#ifdef TOLVAN_WITH_APP

#include "app/WindowRig.hpp"
#include "app/canvas/CanvasController.hpp"
#include "app/canvas/CanvasGestures.hpp"
#include "app/canvas/CanvasSystem.hpp"
#include "app/canvas/DockedRight.hpp"
#include "app/canvas/PaneDrag.hpp"
#include "app/canvas/PaneDragEvents.hpp"
#include "app/canvas/ui/PopOutWindows.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/machines/MachineState.hpp"
#include "app/terminal/ui/PaneTerminalItem.hpp"
#include "core/overview/ResizeGeometry.hpp"
#include "e2e/Rig.hpp"
#include "panexkit/generated/PanexAPI.hpp"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QCursor>
#include <QImage>
#include <QMimeData>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <cmath>
#include <map>
#include <string>
#include <vector>

using namespace tolvan;
using canvastest::centre;
using canvastest::splitRatio;
using windowtest::simLayout;
using windowtest::visibleItemIn;
using windowtest::WindowRig;

namespace canvasgesture {

/// The knob where the four-pane tab's columns' line crosses both rows' lines: its key, the
/// columns' split and the rows' two splits.
struct Crossing {
    std::string key, across;
    std::vector<std::string> rows;
};
std::optional<Crossing> crossing(const TabLayout& layout) {
    for (const UnitCorner& corner : unitCorners(layout)) {
        if (corner.dividers.size() != 3)
            continue;
        Crossing out;
        for (const std::string& id : corner.id())
            out.key += (out.key.empty() ? "" : ",") + id;
        for (const UnitDivider& d : corner.dividers)
            if (d.sideBySide)
                out.across = d.splitID;
            else
                out.rows.push_back(d.splitID);
        if (!out.across.empty() && out.rows.size() == 2)
            return out;
    }
    return std::nullopt;
}

/// Whether `layout` has the crossing's columns at `x` and both its rows at `y`, within 0.02.
bool standsAt(const std::optional<TabLayout>& layout, const Crossing& c, double x, double y) {
    if (!layout || std::abs(splitRatio(*layout, c.across) - x) > 0.02)
        return false;
    for (const std::string& row : c.rows)
        if (std::abs(splitRatio(*layout, row) - y) > 0.02)
            return false;
    return true;
}

/// The pane ids of the machine's agents by their panes' labels, once the app knows `count`.
std::map<std::string, std::string> panesByLabel(WindowRig& rig, const std::string& machine,
                                                std::size_t count) {
    std::map<std::string, std::string> out;
    rig.settleUntil(
        [&] {
            MachineState* state = rig.fleet().machine(machine);
            if (!state || !state->snapshot())
                return false;
            out.clear();
            for (const auto& [label, agent] : e2e::agentsByLabel(*state->snapshot()))
                out[label] = agent.paneID;
            return out.size() == count;
        },
        60);
    return out;
}

/// The app's layout of the tab holding `pane`.
std::optional<TabLayout> appLayoutOf(WindowRig& rig, const std::string& machine,
                                     const std::string& pane) {
    MachineState* state = rig.fleet().machine(machine);
    if (!state || !state->snapshot() || !state->snapshot()->layouts)
        return std::nullopt;
    for (const TabLayout& layout : *state->snapshot()->layouts)
        for (const PaneFrame& frame : layout.panes)
            if (frame.paneID == pane)
                return layout;
    return std::nullopt;
}

/// The window's picture at 800 x 600 and at 2560 x 1440 (`name`-800x600.png and
/// `name`-2560x1440.png), then back at the size it had.
void picturesAtBothSizes(WindowRig& rig, const std::string& name) {
    const QSize was = rig.window()->size();
    for (const QSize size : {QSize(800, 600), QSize(2560, 1440)}) {
        rig.window()->resize(size);
        rig.settle(0.3);
        ASSERT_NO_FATAL_FAILURE(rig.picture(name + "-" + std::to_string(size.width()) + "x" +
                                            std::to_string(size.height()) + ".png"));
    }
    rig.window()->resize(was);
    rig.settle(0.3);
}

/// Whether the canvas's object menu has opened: its items take clicks where they are drawn only
/// once its opening transition is over.
bool menuOpened(WindowRig& rig) {
    QQuickItem* canvas = rig.item("space-canvas");
    QObject* menu = canvas ? canvas->findChild<QObject*>("object-menu") : nullptr;
    return menu && menu->property("opened").toBool();
}

/// Clicks the open object menu's item `title` once the menu has opened and laid its items out
/// (a menu filled anew places its items at its top until its list's next layout pass).
void clickMenuItem(WindowRig& rig, const std::string& title) {
    const std::string name = "menu-" + title;
    QPointF last(-1, -1);
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            QQuickItem* item = rig.item(name);
            if (!menuOpened(rig) || !item || !item->isVisible())
                return false;
            const QPointF now = centre(item);
            const bool still = now == last;
            last = now;
            return still;
        },
        10))
        << title;
    rig.click(rig.item(name));
}

/// The layout's space, tab and frames, for a failure's message.
std::string describe(const std::optional<TabLayout>& layout) {
    if (!layout)
        return "no layout";
    std::string out = layout->workspaceID + "/" + layout->tabID + ":";
    for (const UnitFrame& f : layout->unitFrames())
        out += " " + f.paneID + "@" + std::to_string(f.x) + "," + std::to_string(f.y) + " " +
               std::to_string(f.width) + "x" + std::to_string(f.height);
    return out;
}

/// Every pane the multiplexer has, with its space and tab, and the tabs it lays out.
std::string simPanes(simtest::SimProcess& sim) {
    const auto snapshot = sim.connection().call(panex::SessionSnapshotRequest{}, 10.0).snapshot;
    std::string out;
    for (const auto& pane : snapshot.panes)
        out += pane.paneId + " in " + pane.workspaceId + "/" + pane.tabId + "; ";
    for (const auto& layout : snapshot.layouts)
        out += "layout " + TabLayout::fromSnapshot(layout).tabID + "; ";
    return out;
}

std::string scenario() {
    return std::string(TOLVAN_SOURCE_DIR) + "/tools/panex-sim/scenarios/question.json";
}

// Four agent panes asking the same question, `one` to `four`.
std::vector<e2e::PaneSpec> fourAskingPanes() {
    return {e2e::agentPane("one", scenario()), e2e::agentPane("two", scenario()),
            e2e::agentPane("three", scenario()), e2e::agentPane("four", scenario())};
}

// Starts the system's daemon and opens the window on its machine; `panes` maps each label to its
// pane. A cell's live terminal observes its pane through the multiplexer's own tool.
void openWithTerminals(e2e::System& system, WindowRig& rig,
                       std::map<std::string, std::string>& panes) {
    system.daemon().panexTool = PANEX_SIM_BIN;
    system.daemon().start();
    rig.fleet().holdLaunchJump();
    rig.fleet().add(system.daemon().machine(), Endpoint::local(system.daemon().socket()));
    ASSERT_TRUE(rig.open());
    panes = panesByLabel(rig, system.daemon().machine(), 4);
    ASSERT_EQ(panes.size(), 4u);
}

} // namespace canvasgesture

using namespace canvasgesture;

TEST(CanvasGestureWindow, ACornerKnobMovesEveryLineItJoinsAndTheMultiplexerEndsWithTheSameRatios) {
    canvastest::CanvasSystem sys;
    WindowRig rig;
    const std::string machine = sys.system.daemon().machine();
    const std::optional<TabLayout> opened = sys.open(rig);
    ASSERT_TRUE(opened);
    // The top-left pane: the crossing widens and shortens it.
    std::string first;
    for (const UnitFrame& frame : opened->unitFrames())
        if (frame.x < 1e-6 && frame.y < 1e-6)
            first = frame.paneID;
    ASSERT_FALSE(first.empty());
    rig.fleet().show({machine, first});
    const std::optional<Crossing> corner = crossing(*opened);
    ASSERT_TRUE(corner) << "two columns of two panes cross in the middle";
    ASSERT_TRUE(standsAt(*opened, *corner, 0.5, 0.5));
    QQuickItem* knob = nullptr;
    ASSERT_TRUE(rig.settleUntil(
        [&] { return (knob = rig.item("canvas-knob-" + corner->key)) && knob->isVisible(); }, 10));
    QQuickItem* area = rig.item("canvas-area");
    ASSERT_TRUE(area);
    rig.picture("canvas-corner-knob.png");
    // The knob shows its two-headed arrow: without it the knob is a circle of the canvas's own
    // colour over the crossing, which nobody sees.
    {
        const QImage picture = rig.window()->grabWindow();
        const QPointF middle = centre(knob);
        const QColor fill = knob->property("color").value<QColor>();
        int ink = 0;
        for (int dy = -4; dy <= 4; ++dy)
            for (int dx = -4; dx <= 4; ++dx) {
                const QColor c = picture.pixelColor(int(middle.x()) + dx, int(middle.y()) + dy);
                ink += std::abs(c.red() - fill.red()) + std::abs(c.green() - fill.green()) +
                           std::abs(c.blue() - fill.blue()) >
                       60;
            }
        EXPECT_GT(ink, 6) << "the corner knob draws no arrow";
    }

    // The knob carried to 0.65 of the width and 0.35 of the height: every cell follows before
    // the release, nothing is sent before it.
    QQuickItem* topLeft = rig.item("canvas-cell-" + first);
    ASSERT_TRUE(topLeft);
    const QSizeF before = topLeft->size();
    const QPointF grab = centre(knob);
    const QPointF to = area->mapToScene(QPointF(area->width() * 0.65, area->height() * 0.35));
    canvastest::drag(rig, grab, to);
    EXPECT_GT(topLeft->width(), before.width() * 1.2) << "the columns' line follows at once";
    EXPECT_LT(topLeft->height(), before.height() * 0.8) << "the rows' lines follow at once";
    EXPECT_NEAR(centre(knob).x(), to.x(), 2) << "the knob stays under the pointer";
    EXPECT_NEAR(centre(knob).y(), to.y(), 2);
    rig.picture("canvas-corner-drag.png");
    EXPECT_TRUE(standsAt(simLayout(sys.system.sim(), first), *corner, 0.5, 0.5))
        << "nothing is sent before the release";

    // Let go: the prediction shows at once, and the multiplexer ends with the columns at 0.65
    // and both rows together at 0.35.
    QTest::mouseRelease(rig.window(), Qt::LeftButton, Qt::NoModifier, to.toPoint());
    EXPECT_TRUE(standsAt(sys.appLayout(rig), *corner, 0.65, 0.35)) << "the prediction shows";
    // The cells move from where the drag left them to the layout's places rather than jump,
    // their rows wrapped to the card's width once they stand.
    QObject* model = rig.item("space-canvas")->property("model").value<QObject*>();
    ASSERT_TRUE(model);
    EXPECT_TRUE(model->property("gliding").toBool()) << "the cells move to the new layout";
    EXPECT_TRUE(rig.settleUntil([&] { return !model->property("gliding").toBool(); }, 10));
    QQuickItem* rows = rig.item("canvas-conversation-" + first);
    ASSERT_TRUE(rows);
    EXPECT_TRUE(
        rig.settleUntil([&] { return std::abs(rows->width() - (topLeft->width() - 12)) < 1; }, 10))
        << rows->width() << " in a card " << topLeft->width();
    EXPECT_TRUE(rig.settleUntil(
        [&] { return standsAt(simLayout(sys.system.sim(), first), *corner, 0.65, 0.35); }, 30));
    EXPECT_TRUE(
        rig.settleUntil([&] { return standsAt(sys.appLayout(rig), *corner, 0.65, 0.35); }, 30));

    // The knob by the keyboard: Down moves both rows a fortieth lower, Left the columns a
    // fortieth to the left, each sent at once.
    ASSERT_TRUE(rig.settleUntil(
        [&] { return (knob = rig.item("canvas-knob-" + corner->key)) && knob->isVisible(); }, 10));
    knob->forceActiveFocus(Qt::TabFocusReason);
    ASSERT_TRUE(knob->hasActiveFocus());
    rig.key(Qt::Key_Down);
    EXPECT_TRUE(rig.settleUntil(
        [&] { return standsAt(simLayout(sys.system.sim(), first), *corner, 0.65, 0.375); }, 30));
    ASSERT_TRUE(
        rig.settleUntil([&] { return standsAt(sys.appLayout(rig), *corner, 0.65, 0.375); }, 30));
    // The knob keeps the keyboard: its steps follow one another.
    EXPECT_TRUE(knob->hasActiveFocus());
    rig.key(Qt::Key_Left);
    EXPECT_TRUE(rig.settleUntil(
        [&] { return standsAt(simLayout(sys.system.sim(), first), *corner, 0.625, 0.375); }, 30));
    // A screen reader moves it the same way, by the knob's directional actions.
    {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(knob);
        ASSERT_TRUE(face && face->actionInterface());
        const QStringList actions = face->actionInterface()->actionNames();
        for (const QString& action : {QAccessibleActionInterface::scrollLeftAction(),
                                      QAccessibleActionInterface::scrollRightAction(),
                                      QAccessibleActionInterface::scrollUpAction(),
                                      QAccessibleActionInterface::scrollDownAction()})
            EXPECT_TRUE(actions.contains(action)) << action.toStdString();
        face->actionInterface()->doAction(QAccessibleActionInterface::scrollUpAction());
        EXPECT_TRUE(rig.settleUntil(
            [&] { return standsAt(simLayout(sys.system.sim(), first), *corner, 0.625, 0.35); },
            30));
        face = QAccessible::queryAccessibleInterface(knob);
        ASSERT_TRUE(face && face->actionInterface());
        face->actionInterface()->doAction(QAccessibleActionInterface::scrollRightAction());
        EXPECT_TRUE(rig.settleUntil(
            [&] { return standsAt(simLayout(sys.system.sim(), first), *corner, 0.65, 0.35); }, 30));
    }
    rig.picture("canvas-corner-stepped.png");
    ASSERT_NO_FATAL_FAILURE(picturesAtBothSizes(rig, "canvas-corner-stepped"));
    EXPECT_TRUE(rig.visible("canvas-knob-" + corner->key)) << "the knob stays at either size";
}

TEST(CanvasGestureWindow,
     ShowTerminalInACellOfATabOfSeveralShowsItThereUntilCtrlTOrTheMenuBringBackTheTalk) {
    e2e::System system(fourAskingPanes(), 4, 4);
    WindowRig rig;
    std::map<std::string, std::string> panes;
    ASSERT_NO_FATAL_FAILURE(openWithTerminals(system, rig, panes));
    const std::string machine = system.daemon().machine();
    const std::string one = panes.at("one"), two = panes.at("two");
    rig.fleet().show({machine, one});
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            return rig.visible("canvas-cell-" + two) && rig.visible("canvas-conversation-" + two);
        },
        60));

    // "Show Terminal" from the menu of a cell that is not the selected one.
    auto showMenuOf = [&](const std::string& pane) {
        QQuickItem* cell = rig.item("canvas-cell-" + pane);
        QTest::mouseClick(rig.window(), Qt::RightButton, Qt::NoModifier,
                          centre(cell, 0.5, 0.6).toPoint());
    };
    auto terminalIn = [&](const std::string& pane) -> PaneTerminalItem* {
        QQuickItem* holder = rig.item("cell-terminal-" + pane);
        if (!holder || !holder->isVisible())
            return nullptr;
        for (QQuickItem* item : windowtest::shownNamed(holder, QStringLiteral("live-terminal")))
            if (auto* terminal = qobject_cast<PaneTerminalItem*>(item))
                return terminal;
        return nullptr;
    };
    auto talkShown = [&](const std::string& pane) {
        return rig.visible("canvas-conversation-" + pane);
    };
    showMenuOf(two);
    ASSERT_NO_FATAL_FAILURE(clickMenuItem(rig, "Show Terminal"));
    // The terminal stands in that cell, in place of its conversation, showing the pane's screen;
    // the other cells keep their conversations.
    PaneTerminalItem* terminal = nullptr;
    ASSERT_TRUE(rig.settleUntil([&] { return (terminal = terminalIn(two)) != nullptr; }, 10))
        << "the cell shows the pane's terminal";
    EXPECT_FALSE(talkShown(two));
    EXPECT_TRUE(talkShown(one));
    EXPECT_TRUE(rig.settleUntil(
        [&] {
            return terminal->screenText().contains("Which database should the notes service use?");
        },
        30))
        << terminal->screenText().toStdString();
    QQuickItem* cell = rig.item("canvas-cell-" + two);
    const QRectF box = terminal->mapRectToItem(cell, terminal->boundingRect());
    const QRectF title = rig.item("canvas-title-" + two)
                             ->mapRectToItem(cell, rig.item("canvas-title-" + two)->boundingRect());
    EXPECT_GE(box.top() + 0.5, title.bottom()) << "below the title";
    EXPECT_GE(box.left(), 0);
    EXPECT_EQ(terminalIn(one), nullptr);
    rig.picture("canvas-cell-terminal.png");
    ASSERT_NO_FATAL_FAILURE(picturesAtBothSizes(rig, "canvas-cell-terminal"));
    EXPECT_NE(terminalIn(two), nullptr) << "the terminal stays in its cell at either size";

    // Ctrl+T brings the selected pane's conversation back; again, the terminal. The menu
    // switched the pane and left the selection where it was: the pane is selected with a click
    // on its title.
    EXPECT_EQ(rig.fleet().selectedAgent(), (AgentRef{machine, one})) << "the menu selects nothing";
    EXPECT_TRUE(rig.visible("canvas-cell-" + one)) << "the canvas stays as it was";
    QTest::mouseClick(rig.window(), Qt::LeftButton, Qt::NoModifier,
                      centre(rig.item("canvas-title-" + two)).toPoint());
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            return rig.fleet().selectedAgent() == AgentRef{machine, two};
        },
        10));
    EXPECT_NE(terminalIn(two), nullptr) << "selecting the pane keeps its terminal";
    rig.key(Qt::Key_T, Qt::ControlModifier);
    EXPECT_TRUE(rig.settleUntil([&] { return talkShown(two) && !terminalIn(two); }, 10));
    rig.key(Qt::Key_T, Qt::ControlModifier);
    ASSERT_TRUE(rig.settleUntil([&] { return terminalIn(two) && !talkShown(two); }, 10));
    // The menu's "Show Conversation" (the title bar's, as the terminal takes the cell's
    // clicks) does too.
    QTest::mouseClick(rig.window(), Qt::RightButton, Qt::NoModifier,
                      centre(rig.item("canvas-title-" + two)).toPoint());
    ASSERT_NO_FATAL_FAILURE(clickMenuItem(rig, "Show Conversation"));
    EXPECT_TRUE(rig.settleUntil([&] { return talkShown(two) && !terminalIn(two); }, 10));
    EXPECT_FALSE(rig.fleet().terminalPanes().contains(AgentRef{machine, two}));
    rig.picture("canvas-cell-terminal-gone.png");
}

// A cell's live terminal is kept while its tab waits hidden, as its conversation would be: the
// tab shown again has the same terminal, not one made afresh from the pane's screen.
TEST(CanvasGestureWindow, ACellsTerminalIsKeptWhileItsTabIsHiddenAndShowsAgainWithIt) {
    e2e::System system(fourAskingPanes(), 4, 2);
    WindowRig rig;
    std::map<std::string, std::string> panes;
    ASSERT_NO_FATAL_FAILURE(openWithTerminals(system, rig, panes));
    const std::string machine = system.daemon().machine();
    const std::string one = panes.at("one"), two = panes.at("two");
    // The pane of the other tab of two.
    std::string other;
    for (const auto& [label, pane] : panes)
        if (label == "three" || label == "four")
            other = pane;
    rig.fleet().show({machine, one});
    ASSERT_TRUE(rig.settleUntil(
        [&] { return rig.visible("canvas-cell-" + one) && rig.visible("canvas-cell-" + two); }, 60))
        << "one and two share a tab";
    // The terminal in the holder, shown or not.
    auto terminalIn = [&](const std::string& pane) -> PaneTerminalItem* {
        std::vector<QQuickItem*> items{rig.item("cell-terminal-" + pane)};
        while (!items.empty()) {
            QQuickItem* item = items.back();
            items.pop_back();
            if (!item)
                continue;
            if (auto* terminal = qobject_cast<PaneTerminalItem*>(item))
                return terminal;
            for (QQuickItem* child : item->childItems())
                items.push_back(child);
        }
        return nullptr;
    };
    QTest::mouseClick(rig.window(), Qt::RightButton, Qt::NoModifier,
                      centre(rig.item("canvas-cell-" + two), 0.5, 0.6).toPoint());
    ASSERT_NO_FATAL_FAILURE(clickMenuItem(rig, "Show Terminal"));
    QPointer<PaneTerminalItem> terminal;
    ASSERT_TRUE(rig.settleUntil(
        [&] { return (terminal = terminalIn(two)) != nullptr && terminal->isVisible(); }, 10));

    rig.fleet().show({machine, other});
    ASSERT_TRUE(rig.settleUntil(
        [&] { return rig.visible("canvas-cell-" + other) && !rig.visible("canvas-cell-" + two); },
        10));
    rig.settle(0.3);
    EXPECT_TRUE(terminal) << "the hidden tab's terminal is kept";
    rig.fleet().show({machine, two});
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("canvas-cell-" + two); }, 10));
    ASSERT_TRUE(
        rig.settleUntil([&] { return terminalIn(two) && terminalIn(two)->isVisible(); }, 10))
        << "the cell shows its terminal again";
    EXPECT_EQ(terminalIn(two), terminal.data()) << "the same terminal, not one made afresh";
}

TEST(CanvasGestureWindow, APaneDraggedByItsTitleOntoACellOfAnotherSpaceEndsInThatSpace) {
    // Space "e2e": one tab of two panes; space "e2e 2": one tab of a pane alone.
    e2e::System system({e2e::agentPane("one", scenario()), e2e::agentPane("two", scenario()),
                        e2e::agentPane("three", scenario())},
                       4, 2, 1);
    system.daemon().start();
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    const std::string machine = system.daemon().machine();
    rig.fleet().add(machine, Endpoint::local(system.daemon().socket()));
    ASSERT_TRUE(rig.open());
    const std::map<std::string, std::string> panes = panesByLabel(rig, machine, 3);
    ASSERT_EQ(panes.size(), 3u);
    const std::string two = panes.at("two"), three = panes.at("three");
    std::optional<TabLayout> target, source;
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            target = appLayoutOf(rig, machine, two);
            source = appLayoutOf(rig, machine, three);
            return target && source && target->panes.size() == 2 && source->panes.size() == 1;
        },
        60));
    ASSERT_NE(target->workspaceID, source->workspaceID) << "the two tabs stand in two spaces";

    // The first space in a window of its own; the main window shows the second one's pane
    // alone, whose title bar is the desktop's drag.
    CanvasController::openPopOut(rig.fleet())(PopOuts::Space{machine, target->workspaceID});
    ASSERT_TRUE(rig.settleUntil([&] { return rig.popOuts().windows().size() == 1; }, 30));
    QQuickWindow* popped = rig.popOuts().windows().front();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popped));
    QQuickItem* cell = nullptr;
    ASSERT_TRUE(rig.settleUntil(
        [&] { return (cell = visibleItemIn(popped, "pane-cell-" + two)) != nullptr; }, 30));
    rig.fleet().show({machine, three});
    ASSERT_TRUE(rig.settleUntil(
        [&] { return rig.visible("pane-heading-drag") && rig.visible("lone-pane-" + three); }, 30));
    QPointer<QQuickItem> heading = rig.item("pane-heading-drag");
    rig.settle(0.3);

    // Lifted by its title bar and carried over the other space's cell near its right edge: the
    // zone lights; the drop docks the pane there, in that space.
    const QPointF from = canvastest::lift(rig, rig.window(), heading);
    ASSERT_EQ(PaneDragging::draggedPane, (AgentRef{machine, three}));
    QMimeData data;
    ASSERT_NO_FATAL_FAILURE(canvastest::payloadOf(heading, data));
    canvastest::dragOver(popped, data, centre(cell, 0.6, 0.5), true);
    const QPointF edge = centre(cell, 0.92, 0.5);
    canvastest::dragOver(popped, data, edge, false);
    QQuickItem* lit = nullptr;
    ASSERT_TRUE(rig.settleUntil(
        [&] { return (lit = visibleItemIn(popped, "pane-drop-zone-" + two)) != nullptr; }, 10));
    EXPECT_EQ(lit->property("zone").toString(), "right");
    EXPECT_TRUE(popped->grabWindow().save(QString(TOLVAN_BINARY_DIR) + "/canvas-space-drop.png"));
    EXPECT_TRUE(canvastest::dropOn(popped, data, edge));
    // The multiplexer names a pane after the space it stands in: the moved one is found again
    // by its agent's name.
    std::string moved;
    EXPECT_TRUE(rig.settleUntil(
        [&] {
            MachineState* state = rig.fleet().machine(machine);
            if (!state || !state->snapshot())
                return false;
            const auto agents = e2e::agentsByLabel(*state->snapshot());
            auto found = agents.find("three");
            if (found == agents.end() || found->second.workspaceID != target->workspaceID)
                return false;
            moved = found->second.paneID;
            return true;
        },
        60))
        << "the app has the pane in the other space";
    EXPECT_TRUE(rig.settleUntil(
        [&] {
            std::optional<TabLayout> now = simLayout(system.sim(), moved);
            return now && now->workspaceID == target->workspaceID && now->tabID == target->tabID &&
                   canvastest::dockedRight(*now, moved, two);
        },
        60))
        << "the multiplexer has the pane in the other space, right of the pane it was dropped on: "
        << describe(simLayout(system.sim(), moved)) << " wanted " << target->workspaceID << "/"
        << target->tabID << "; the multiplexer has " << simPanes(system.sim());
    // The space's window shows it there.
    EXPECT_TRUE(rig.settleUntil(
        [&] { return !moved.empty() && visibleItemIn(popped, "pane-cell-" + moved) != nullptr; },
        30));
    QCursor::setPos(rig.window()->mapToGlobal(QPoint(40, 40)));
    QTest::mouseRelease(rig.window(), Qt::LeftButton, Qt::NoModifier,
                        (from + QPointF(32, 24)).toPoint());
    rig.settle(0.3);
    EXPECT_EQ(rig.popOuts().windows().size(), 1u) << "a taken drop opens no window";
    EXPECT_TRUE(
        popped->grabWindow().save(QString(TOLVAN_BINARY_DIR) + "/canvas-space-dropped.png"));
}

TEST(CanvasGestureWindow, ATitleBarCarriesItsPanePastThreePointsHeldWhereItWasPressed) {
    canvastest::CanvasSystem sys;
    WindowRig rig;
    const std::string machine = sys.system.daemon().machine();
    const std::optional<TabLayout> opened = sys.open(rig);
    ASSERT_TRUE(opened);
    const std::string carried = opened->panes.front().paneID;
    rig.fleet().show({machine, opened->panes.back().paneID});
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("canvas-cell-" + carried); }, 30));
    ASSERT_TRUE(canvastest::settleCells(rig));
    QObject* model = rig.item("space-canvas")->property("model").value<QObject*>();
    ASSERT_TRUE(model);
    const auto drawn = [&] {
        QQuickItem* cell = rig.item("canvas-cell-" + carried);
        return cell ? QRectF(cell->position(), cell->size()) : QRectF();
    };
    const QRectF home = drawn();
    // Pressed a third of the way along its title bar, away from the bar's buttons.
    const QPoint press = centre(rig.item("canvas-title-" + carried), 0.3, 0.5).toPoint();
    QTest::mousePress(rig.window(), Qt::LeftButton, Qt::NoModifier, press);

    // Two points across and two down, under three from the press: still a click on the bar.
    QTest::mouseMove(rig.window(), press + QPoint(2, 2));
    rig.settle(0.2);
    EXPECT_EQ(model->property("carried").toString(), "") << "a short drag carries nothing";
    EXPECT_EQ(drawn(), home);

    // Three points straight along: the pane is carried, its cell under the pointer exactly where
    // the press took it, so it moves by the pointer's travel and keeps its size.
    QTest::mouseMove(rig.window(), press + QPoint(3, 0));
    ASSERT_TRUE(rig.settleUntil(
        [&] { return model->property("carried").toString().toStdString() == carried; }, 10));
    ASSERT_TRUE(rig.settleUntil([&] { return drawn().topLeft() != home.topLeft(); }, 10));
    const auto heldAt = [&](QPoint travel) {
        const QRectF now = drawn();
        return std::abs(now.x() - (home.x() + travel.x())) < 0.5 &&
               std::abs(now.y() - (home.y() + travel.y())) < 0.5 &&
               std::abs(now.width() - home.width()) < 0.5 &&
               std::abs(now.height() - home.height()) < 0.5;
    };
    EXPECT_TRUE(rig.settleUntil(
        [&] {
            return heldAt({3, 0});
        },
        10))
        << drawn().x() << ", " << drawn().y() << " from " << home.x() << ", " << home.y();
    QTest::mouseMove(rig.window(), press + QPoint(40, 25));
    EXPECT_TRUE(rig.settleUntil(
        [&] {
            return heldAt({40, 25});
        },
        10))
        << drawn().x() << ", " << drawn().y() << " from " << home.x() << ", " << home.y();
    rig.pictures("canvas-pane-carried-from-its-press");
    EXPECT_TRUE(heldAt({40, 25})) << "a change of theme leaves the carried cell where it is";

    // Called off: it glides home and nothing is sent.
    QTest::keyClick(rig.window(), Qt::Key_Escape);
    QTest::mouseRelease(rig.window(), Qt::LeftButton, Qt::NoModifier, press + QPoint(40, 25));
    EXPECT_TRUE(rig.settleUntil(
        [&] {
            const QRectF now = drawn();
            return std::abs(now.x() - home.x()) < 1 && std::abs(now.y() - home.y()) < 1;
        },
        30));
    EXPECT_EQ(model->property("carried").toString(), "");
    EXPECT_EQ(sys.appLayout(rig)->panes.size(), opened->panes.size());
}

#endif
