// Every machine's section of the sidebar within reach of the real main window's user: four
// machines of several spaces at the smallest window, reached by the wheel, by a drag and by the
// arrow keys; and rows that come or go under a resting pointer, which neither leave a blank band
// at the list's top nor push the last machine out of reach, and which a wheel step still scrolls.
// A machine's space rows show each space's attention state with the agents' status mark (a ring
// while it works, a dot when blocked or done, an empty place when idle), and the selected row's
// agent count stands white at 80 % beside its white label. A heading's menu ends, after a line,
// with the moves its machine can make, which reorder the sections and are kept; a heading dragged
// onto another, its machine's name beside the rack symbol under the pointer, goes before it.

#ifdef TOLVAN_WITH_APP

#include "app/UserRoad.hpp"
#include "app/WindowRig.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/machines/MachineState.hpp"
#include "app/shell/ui/WindowModels.hpp"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <cmath>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

using namespace tolvan;
using windowtest::UserRoad;
using windowtest::WindowRig;

namespace sidebarreach {

const std::vector<std::string> machines = {"alpha", "bravo", "charlie", "delta"};

/// A machine of five spaces, one agent in each: taller than a small window's list.
MachineSnapshot fiveSpaces(const std::string& machine) {
    MachineSnapshot snapshot =
        windowtest::oneAgentMachine(machine, machine + "-p1", machine + " s1", machine + " a1");
    for (int i = 2; i <= 5; ++i) {
        PanexWorkspace space = snapshot.workspaces.front();
        space.workspaceID = "w" + std::to_string(i);
        space.label = machine + " s" + std::to_string(i);
        space.number = i;
        snapshot.workspaces.push_back(space);
        PanexAgent agent = snapshot.agents.front();
        agent.paneID = machine + "-p" + std::to_string(i);
        agent.workspaceID = space.workspaceID;
        agent.tabID = space.workspaceID + "-t1";
        agent.name = machine + " a" + std::to_string(i);
        snapshot.agents.push_back(agent);
    }
    return snapshot;
}

/// Whether the machine's heading stands wholly inside the list's view.
bool headingShown(WindowRig& rig, const std::string& machine) {
    QQuickItem* list = rig.item("sidebar-list");
    QQuickItem* heading = rig.item("machine-row-" + machine);
    if (!list || !heading || !heading->isVisible())
        return false;
    const double top = heading->mapToItem(list, QPointF(0, 0)).y();
    return top >= -0.5 && top + heading->height() <= list->height() + 0.5;
}

/// Whether a row of the machine's section (its heading or a space) stands wholly inside the
/// list's view.
bool sectionShown(WindowRig& rig, const std::string& machine) {
    QQuickItem* list = rig.item("sidebar-list");
    if (headingShown(rig, machine))
        return true;
    bool shown = false;
    for (QQuickItem* row : list->property("contentItem").value<QQuickItem*>()->childItems()) {
        if (!row->isVisible() ||
            row->property("machine").toString() != QString::fromStdString(machine))
            continue;
        const double top = row->mapToItem(list, QPointF(0, 0)).y();
        shown = shown || (top >= -0.5 && top + row->height() <= list->height() + 0.5);
    }
    return shown;
}

/// The list's top and its first row's top in the window: a blank band lies between them when
/// the row stands lower.
double firstRowGap(WindowRig& rig) {
    QQuickItem* list = rig.item("sidebar-list");
    double first = 1e9;
    for (QQuickItem* row : list->property("contentItem").value<QQuickItem*>()->childItems())
        if (row->isVisible() && row->height() > 0)
            first = std::min(first, row->mapToItem(list, QPointF(0, 0)).y());
    return first;
}

struct Rig {
    WindowRig rig;
    bool open(int width, int height) {
        rig.fleet().holdLaunchJump();
        rig.holdLinks();
        for (const std::string& machine : machines) {
            rig.addMachine(fiveSpaces(machine));
            rig.fleet().machine(machine)->setConnected(true);
        }
        if (!rig.open())
            return false;
        rig.window()->resize(width, height);
        return rig.settleUntil([&] { return headingShown(rig, "alpha"); }, 10);
    }
    QQuickItem* list() { return rig.item("sidebar-list"); }
    /// The space row of `machine`'s `space` the list shows, when it has made one.
    QQuickItem* spaceRow(const std::string& machine, const std::string& space) {
        return windowtest::findItem(list(), [&](QQuickItem* item) {
            return item->isVisible() &&
                   item->objectName() == QString::fromStdString("space-" + space) &&
                   item->property("machine").toString() == QString::fromStdString(machine);
        });
    }
    /// The space row under the window point, as "machine|space"; empty when none is.
    std::string spaceAt(QPoint point) {
        std::string found;
        for (const std::string& machine : machines)
            for (int i = 1; i <= 5; ++i)
                if (QQuickItem* row = spaceRow(machine, "w" + std::to_string(i))) {
                    const QPointF at = row->mapFromScene(QPointF(point));
                    if (row->contains(at))
                        found = machine + "|w" + std::to_string(i);
                }
        return found;
    }
    void goAway(const std::string& machine) {
        rig.fleet().machine(machine)->setConnected(false);
        rig.fleet().machine(machine)->setLastError(
            "tolvand is not running on " + machine +
            ": start it there with `systemctl --user start tolvand`, or run tolvand.");
    }
    void comeBack(const std::string& machine) {
        rig.fleet().machine(machine)->setConnected(true);
        rig.fleet().machine(machine)->setLastError(std::nullopt);
    }
    /// The list's scroll within its ends, with no room made past them.
    bool withinEnds() {
        QQuickItem* view = list();
        const double y = view->property("contentY").toDouble();
        const double origin = view->property("originY").toDouble();
        const double content = view->property("contentHeight").toDouble();
        return view->property("topMargin").toDouble() == 0 &&
               view->property("bottomMargin").toDouble() == 0 && y >= origin - 0.5 &&
               y <= origin + std::max(0.0, content - view->height()) + 0.5;
    }
    QPoint listMiddle() {
        return list()->mapToScene(QPointF(list()->width() / 2, list()->height() / 2)).toPoint();
    }
};

} // namespace sidebarreach

TEST(SidebarReachWindow, EveryMachinesSectionIsReachedByWheelDragAndKeysAtSmallWindows) {
    for (const QSize size : {QSize(800, 560), QSize(800, 600), QSize(800, 620)}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        {
            SCOPED_TRACE("wheel");
            sidebarreach::Rig one;
            ASSERT_TRUE(one.open(size.width(), size.height()));
            ASSERT_FALSE(sidebarreach::headingShown(one.rig, "delta"));
            // The pointer comes to rest on the list, and the wheel turns there.
            QTest::mouseMove(one.rig.window(), one.listMiddle());
            one.rig.settle(0.3);
            const double before = one.list()->property("contentY").toDouble();
            one.rig.wheel(one.list(), -1);
            EXPECT_TRUE(one.rig.settleUntil(
                [&] { return one.list()->property("contentY").toDouble() > before + 1; }, 5))
                << "one notch left the list at " << one.list()->property("contentY").toDouble();
            for (int i = 0; i < 30 && !sidebarreach::headingShown(one.rig, "delta"); ++i) {
                one.rig.wheel(one.list(), -1);
                one.rig.settle(0.1);
            }
            EXPECT_TRUE(one.rig.settleUntil(
                [&] { return sidebarreach::headingShown(one.rig, "delta"); }, 5));
            one.rig.picture("sidebar-reach-wheel-" + std::to_string(size.height()) + ".png");
        }
        {
            SCOPED_TRACE("drag");
            sidebarreach::Rig one;
            ASSERT_TRUE(one.open(size.width(), size.height()));
            // A drag on a row moves the row: the list is dragged by its scroll bar, from its
            // handle down to the bar's end.
            QQuickItem* bar = one.rig.item("sidebar-scroll-bar");
            ASSERT_TRUE(bar);
            const double handleTop = bar->property("position").toDouble() * bar->height();
            const QPoint from = bar->mapToScene(QPointF(bar->width() / 2, handleTop + 4)).toPoint();
            // Past the bar's end, as far as the window goes: the handle follows to its end.
            const QPoint to(from.x(), one.rig.window()->height() - 2);
            QTest::mouseMove(one.rig.window(), from);
            one.rig.settle(0.2);
            QTest::mousePress(one.rig.window(), Qt::LeftButton, Qt::NoModifier, from);
            for (int step = 1; step <= 12; ++step) {
                QTest::mouseMove(one.rig.window(), from + (to - from) * step / 12);
                one.rig.settle(0.02);
            }
            QTest::mouseRelease(one.rig.window(), Qt::LeftButton, Qt::NoModifier, to);
            one.rig.settle(0.2);
            EXPECT_TRUE(one.rig.settleUntil(
                [&] { return sidebarreach::sectionShown(one.rig, "delta"); }, 5));
        }
        {
            SCOPED_TRACE("keys");
            sidebarreach::Rig one;
            ASSERT_TRUE(one.open(size.width(), size.height()));
            // The first space chosen, then the arrow keys step down the list to delta's spaces.
            one.rig.fleet().openSpace("alpha", "w1");
            one.rig.settle(0.2);
            one.list()->forceActiveFocus();
            for (int i = 0; i < 16; ++i)
                one.rig.key(Qt::Key_Down);
            ASSERT_TRUE(one.rig.settleUntil(
                [&] {
                    return one.rig.fleet().selectedMachine() == std::optional<std::string>("delta");
                },
                5));
            EXPECT_TRUE(one.rig.settleUntil(
                [&] { return sidebarreach::headingShown(one.rig, "delta"); }, 5));
            QQuickItem* selected =
                one.rig.item("space-" + one.rig.fleet().selectedSpace().value_or(""));
            EXPECT_TRUE(selected && selected->isVisible());
        }
    }
}

TEST(SidebarReachWindow, MachinesGoingAwayAndBackUnderARestingPointerLeaveEveryRowInReach) {
    sidebarreach::Rig one;
    ASSERT_TRUE(one.open(800, 560));
    QQuickItem* list = one.list();
    // The pointer comes to rest on the list's first rows.
    const QPoint resting =
        list->mapToScene(QPointF(list->width() / 2, list->height() / 3)).toPoint();
    QTest::mouseMove(one.rig.window(), resting);
    one.rig.settle(0.3);
    // Machines go away and come back, one after the other, while the pointer rests.
    for (const std::string& machine : {"alpha", "bravo", "alpha", "delta", "charlie"}) {
        SCOPED_TRACE(machine);
        const std::string seen = one.spaceAt(resting);
        const bool away = !one.rig.visible("machine-reason-" + machine);
        if (away)
            one.goAway(machine);
        else
            one.comeBack(machine);
        // For a moment the rows stay as the user saw them under the pointer, then the change
        // shows though the pointer still rests.
        one.rig.settle(0.2);
        EXPECT_EQ(one.spaceAt(resting), seen);
        EXPECT_TRUE(one.rig.settleUntil(
            [&] { return one.rig.visible("machine-reason-" + machine) == away; }, 10));
        one.rig.settle(0.2);
        // No blank band above the first row, no room past either end.
        EXPECT_TRUE(one.withinEnds()) << list->property("contentY").toDouble() << " top margin "
                                      << list->property("topMargin").toDouble();
        if (list->property("atYBeginning").toBool())
            EXPECT_LE(sidebarreach::firstRowGap(one.rig), 0.5);
        // A wheel step under the resting pointer scrolls, and stays scrolled.
        const double before = list->property("contentY").toDouble();
        const bool atEnd = list->property("atYEnd").toBool();
        one.rig.wheel(list, atEnd ? 1 : -1, list->mapFromScene(QPointF(resting)));
        EXPECT_TRUE(one.rig.settleUntil(
            [&] { return std::abs(list->property("contentY").toDouble() - before) > 1; }, 5));
        ASSERT_TRUE(one.rig.settleUntil([&] { return !list->property("moving").toBool(); }, 5));
        const double after = list->property("contentY").toDouble();
        one.rig.settle(0.3);
        EXPECT_EQ(list->property("contentY").toDouble(), after);
    }
    one.rig.picture("sidebar-reach-after-machines-changed.png");
    // The last machine's section is still reached.
    for (int i = 0; i < 30 && !sidebarreach::headingShown(one.rig, "delta"); ++i)
        one.rig.wheel(list, -1, list->mapFromScene(QPointF(resting)));
    EXPECT_TRUE(
        one.rig.settleUntil([&] { return sidebarreach::headingShown(one.rig, "delta"); }, 5));
    EXPECT_TRUE(one.withinEnds());
}

TEST(SidebarReachWindow, AClickLandsOnTheRowSeenUnderTheRestingPointerWhileRowsAboveChange) {
    sidebarreach::Rig one;
    ASSERT_TRUE(one.open(800, 700));
    // The user rests the pointer on bravo's second space; the change above it comes just
    // before the click.
    QQuickItem* aimed = one.spaceRow("bravo", "w2");
    for (int i = 0; i < 20 && !(aimed && sidebarreach::headingShown(one.rig, "bravo")); ++i) {
        one.rig.wheel(one.list(), -1);
        one.rig.settle(0.1);
        aimed = one.spaceRow("bravo", "w2");
    }
    ASSERT_TRUE(aimed);
    one.rig.settle(0.5);
    const QPoint pointer =
        aimed->mapToScene(QPointF(aimed->width() / 2, aimed->height() / 2)).toPoint();
    QTest::mouseMove(one.rig.window(), pointer - QPoint(0, 3));
    one.rig.settle(0.05);
    QTest::mouseMove(one.rig.window(), pointer);
    one.rig.settle(0.3);
    ASSERT_EQ(one.spaceAt(pointer), "bravo|w2");
    // Alpha goes away above it and says why, at once taller: the click a moment later is the
    // one the user aimed.
    one.goAway("alpha");
    one.rig.settle(0.15);
    QTest::mouseClick(one.rig.window(), Qt::LeftButton, Qt::NoModifier, pointer);
    EXPECT_TRUE(one.rig.settleUntil(
        [&] {
            return one.rig.fleet().selectedMachine() == std::optional<std::string>("bravo") &&
                   one.rig.fleet().selectedSpace() == std::optional<std::string>("w2");
        },
        5))
        << one.rig.fleet().selectedMachine().value_or("none") << "|"
        << one.rig.fleet().selectedSpace().value_or("none");
    // The click was the user's act on the list: what waited shows at once, and the click's
    // own selection with it.
    EXPECT_TRUE(one.rig.settleUntil([&] { return one.rig.visible("machine-reason-alpha"); }, 0.5));
    // A pointer that moves shows what waits at once too.
    one.comeBack("alpha");
    one.rig.settle(0.15);
    EXPECT_TRUE(one.rig.visible("machine-reason-alpha"));
    QTest::mouseMove(one.rig.window(), pointer + QPoint(0, 4));
    EXPECT_TRUE(one.rig.settleUntil([&] { return !one.rig.visible("machine-reason-alpha"); }, 0.5));
}

namespace spacerowwindow {

/// Machine "studio" with four spaces, one per attention state, of two agents each.
MachineSnapshot fourStates() {
    MachineSnapshot snapshot = windowtest::oneAgentMachine("studio", "p1", "working", "a1");
    const panex::AgentStatus::Case states[] = {
        panex::AgentStatus::Case::working, panex::AgentStatus::Case::idle,
        panex::AgentStatus::Case::blocked, panex::AgentStatus::Case::done};
    snapshot.workspaces.front().status = states[0];
    const char* labels[] = {"working", "idle", "blocked", "done"};
    PanexAgent first = snapshot.agents.front();
    snapshot.agents.clear();
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            PanexWorkspace space = snapshot.workspaces.front();
            space.workspaceID = "w" + std::to_string(i + 1);
            space.label = labels[i];
            space.number = i + 1;
            space.status = states[i];
            snapshot.workspaces.push_back(space);
        }
        for (int j = 0; j < 2; ++j) {
            PanexAgent agent = first;
            agent.workspaceID = "w" + std::to_string(i + 1);
            agent.tabID = agent.workspaceID + "-t1";
            agent.paneID = "p" + std::to_string(i + 1) + std::to_string(j);
            agent.name = std::string(labels[i]) + " " + std::to_string(j);
            snapshot.agents.push_back(agent);
        }
    }
    return snapshot;
}

/// How many pixels of the item's rectangle differ clearly from the row's ground, taken just
/// left of it.
int ink(const QImage& picture, QQuickItem* item) {
    const QRect box = item->mapRectToScene(item->boundingRect()).toAlignedRect();
    const QColor ground = picture.pixelColor(box.left() - 3, box.center().y());
    int count = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            count += std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green()) +
                         std::abs(c.blue() - ground.blue()) >
                     60;
        }
    return count;
}

} // namespace spacerowwindow

TEST(SpaceRowWindow, EachSpaceShowsItsStateWithTheStatusMarkAndTheSelectedCountDimmed) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    rig.addMachine(spacerowwindow::fourStates());
    ASSERT_TRUE(rig.open());
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("space-w4"); }, 10));
    // The user picks the idle space.
    rig.click(rig.item("space-w2"));
    ASSERT_TRUE(rig.settleUntil(
        [&] { return rig.fleet().selectedSpace() && *rig.fleet().selectedSpace() == "w2"; }, 5));

    for (const std::string theme : {"github-dark", "github-light"})
        for (const QSize size : {QSize(800, 600), QSize(2560, 1440)}) {
            SCOPED_TRACE(theme + " " + std::to_string(size.width()));
            std::ofstream(rig.fleet().config().path) << "[appearance]\ntheme = \"" << theme
                                                     << "\"\n[sidebar]\nshow_idle_spaces = true\n";
            rig.fleet().reloadConfig();
            rig.window()->resize(size);
            rig.settle(0.4);
            const QImage picture = rig.window()->grabWindow();
            struct Mark {
                const char* space;
                bool drawn; // a ring or a dot; idle leaves its place empty
            };
            for (const Mark& mark :
                 {Mark{"w1", true}, Mark{"w2", false}, Mark{"w3", true}, Mark{"w4", true}}) {
                QQuickItem* item = rig.item(std::string("space-mark-") + mark.space);
                ASSERT_TRUE(item && item->isVisible()) << mark.space << " has no status mark";
                if (mark.drawn)
                    EXPECT_GT(spacerowwindow::ink(picture, item), 3) << mark.space;
                else
                    EXPECT_EQ(spacerowwindow::ink(picture, item), 0) << mark.space;
            }
            // Every space counts its two agents; the selected one's count is dimmed white.
            QQuickItem* chosen = rig.item("space-count-w2");
            QQuickItem* other = rig.item("space-count-w1");
            ASSERT_TRUE(chosen && other);
            EXPECT_EQ(chosen->property("text").toString(), "2");
            EXPECT_EQ(other->property("text").toString(), "2");
            EXPECT_NEAR(chosen->opacity(), 0.8, 1e-6);
            EXPECT_NEAR(other->opacity(), 1.0, 1e-6);
            rig.picture("sidebar-space-marks-" + theme + "-" + std::to_string(size.width()) +
                        ".png");
        }
}

TEST(SidebarReachWindow, AHeadingsMenuMovesItsMachineUpOrDownAfterALine) {
    sidebarreach::Rig scene;
    ASSERT_TRUE(scene.open(800, 600));
    WindowRig& rig = scene.rig;
    UserRoad road(rig);
    auto top = [&](const std::string& machine) {
        QQuickItem* heading = rig.item("machine-row-" + machine);
        return heading ? heading->mapToScene(QPointF(0, 0)).y() : -1.0;
    };
    // The first machine moves only down; its own items come first, then a line and the move.
    std::vector<std::string> labels =
        windowtest::labels(road.openMenu(rig.item("machine-row-alpha")));
    ASSERT_GE(labels.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(labels.end() - 2, labels.end()),
              (std::vector<std::string>{"-", "Move Down"}));
    EXPECT_EQ(std::count(labels.begin(), labels.end(), "Move Up"), 0);
    EXPECT_NE(labels.front(), "-");
    ASSERT_TRUE(road.choose("Move Down"));
    ASSERT_TRUE(
        rig.settleUntil([&] { return top("bravo") >= 0 && top("bravo") < top("alpha"); }, 10))
        << "alpha still stands above bravo";
    EXPECT_EQ(rig.models().defaults().string("sidebar.machine_order"),
              "bravo\nalpha\ncharlie\ndelta");
    rig.picture("sidebar-heading-moved-down.png");

    // The last machine, in view in a large window, moves only up, one place.
    rig.window()->resize(2560, 1440);
    ASSERT_TRUE(rig.settleUntil([&] { return sidebarreach::headingShown(rig, "delta"); }, 10));
    labels = windowtest::labels(road.openMenu(rig.item("machine-row-delta")));
    ASSERT_GE(labels.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(labels.end() - 2, labels.end()),
              (std::vector<std::string>{"-", "Move Up"}));
    EXPECT_EQ(std::count(labels.begin(), labels.end(), "Move Down"), 0);
    ASSERT_TRUE(road.choose("Move Up"));
    EXPECT_TRUE(rig.settleUntil(
        [&] {
            return rig.models().defaults().string("sidebar.machine_order") ==
                   "bravo\nalpha\ndelta\ncharlie";
        },
        10));
}

TEST(SidebarReachWindow, AHeadingDraggedOntoAnotherPutsItsMachineBeforeIt) {
    sidebarreach::Rig scene;
    ASSERT_TRUE(scene.open(800, 600));
    WindowRig& rig = scene.rig;
    // Every machine folded by a click on its heading: the four headings stand together.
    for (const std::string& machine : sidebarreach::machines) {
        rig.click(rig.item("machine-row-" + machine));
        ASSERT_TRUE(rig.settleUntil([&] { return !scene.spaceRow(machine, "w1"); }, 10))
            << machine << " did not fold";
    }
    QQuickItem* from = rig.item("machine-row-charlie");
    QQuickItem* onto = rig.item("machine-row-alpha");
    ASSERT_TRUE(from && onto);
    const QPointF start = from->mapToScene(QPointF(from->width() / 2, from->height() / 2));
    const QPointF end = onto->mapToScene(QPointF(onto->width() / 2, onto->height() / 2));
    QTest::mousePress(rig.window(), Qt::LeftButton, Qt::NoModifier, start.toPoint());
    for (int i = 1; i <= 12; ++i) {
        QTest::mouseMove(rig.window(), (start + (end - start) * (i / 12.0)).toPoint());
        rig.settle(0.01);
    }
    // Under the pointer: the rack symbol beside the machine's name.
    QQuickItem* symbol = windowtest::findItem(from, [](QQuickItem* item) {
        return item->objectName() == "drag-preview-symbol" && item->isVisible();
    });
    ASSERT_TRUE(symbol) << "the dragged heading shows no symbol";
    EXPECT_EQ(symbol->property("name").toString(), "server.rack");
    rig.picture("sidebar-heading-dragged.png");
    QTest::mouseRelease(rig.window(), Qt::LeftButton, Qt::NoModifier, end.toPoint());
    EXPECT_TRUE(rig.settleUntil(
        [&] {
            return rig.models().defaults().string("sidebar.machine_order") ==
                   "charlie\nalpha\nbravo\ndelta";
        },
        10))
        << rig.models().defaults().string("sidebar.machine_order");
    EXPECT_TRUE(rig.settleUntil(
        [&] {
            QQuickItem* charlie = rig.item("machine-row-charlie");
            QQuickItem* alpha = rig.item("machine-row-alpha");
            return charlie && alpha &&
                   charlie->mapToScene(QPointF(0, 0)).y() < alpha->mapToScene(QPointF(0, 0)).y();
        },
        10));
}

#endif
