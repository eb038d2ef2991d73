// The sidebar column of the real main window as a person and their screen reader meet it: the
// agents split's handle reads its height in points, steps by 40 points within its bounds,
// follows a drag and leaves the screen reader's reach while the panel is folded; a machine
// heading says whether it is expanded and turns its small chevron; the toolbar's next-needs-you
// button pulses and glows when its count changes; the agents list keeps the row the user chose,
// its scroll and every other row's delegate while agents below change, come and go, and a change
// of one pane tells the view of that one row; the pinned agents and the spaces keep their rows
// while the fleet changes elsewhere, and rows that come or go leave the others as they were.
// Pictures in dark and light.

#ifdef TOLVAN_WITH_APP

#include "app/UserRoad.hpp"
#include "app/WindowRig.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/UserDefaults.hpp"
#include "app/fleet/machines/MachineState.hpp"
#include "app/shell/ui/WindowModels.hpp"
#include "app/sidebar/SidebarRules.hpp"
#include "e2e/Rig.hpp"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QFont>
#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

using namespace tolvan;
using windowtest::UserRoad;
using windowtest::WindowRig;

namespace sidebarwindow {

void configure(WindowRig& rig, const std::string& toml) {
    std::ofstream(rig.fleet().config().path) << toml;
    rig.fleet().reloadConfig();
    rig.settle();
}

/// Runs one of the element's accessibility actions, as a screen reader does.
void act(QQuickItem* item, const QString& action) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(item);
    ASSERT_TRUE(face && face->actionInterface());
    ASSERT_TRUE(face->actionInterface()->actionNames().contains(action));
    face->actionInterface()->doAction(action);
}

std::string description(QQuickItem* item) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(item);
    return face ? face->text(QAccessible::Description).toStdString() : std::string();
}

/// Whether a screen reader walking the window's accessible elements meets one named `name`.
bool reachable(QAccessibleInterface* element, const QString& name) {
    if (!element)
        return false;
    if (element->text(QAccessible::Name) == name)
        return true;
    for (int i = 0; i < element->childCount(); ++i)
        if (reachable(element->child(i), name))
            return true;
    return false;
}

AttentionItem question(const std::string& pane) {
    AttentionItem item;
    item.kind = AttentionKind::question;
    item.fingerprint = {"studio", pane, 7, item.kind, "ask" + pane};
    item.card.machine = "studio";
    item.card.paneID = pane;
    item.card.title = "task " + pane;
    item.card.status = panex::AgentStatus::Case::blocked;
    item.waitingSince = std::chrono::system_clock::now() - std::chrono::minutes(2);
    item.choices = {"Yes", "No"};
    return item;
}

/// The delegate the agents list shows for `pane`, when it has made one.
QQuickItem* agentRow(WindowRig& rig, const std::string& pane) {
    return windowtest::findItem(rig.item("agents-list"), [&](QQuickItem* item) {
        return item->objectName() == QString::fromStdString("agent-" + pane);
    });
}

/// The agents model's row showing `pane`; -1 when none does.
int modelRow(WindowRig& rig, const std::string& pane) {
    const auto& rows = rig.models().agents().rows();
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].value("pane").toString().toStdString() == pane)
            return static_cast<int>(i);
    return -1;
}

/// Three idle agents on studio, listed by title: agent a, b and c in panes pa, pb and pc.
MachineSnapshot threeIdleAgents() {
    MachineSnapshot snapshot = windowtest::oneAgentMachine("studio", "pa", "api", "agent a");
    for (const char* name : {"b", "c"}) {
        PanexAgent agent = snapshot.agents.front();
        agent.paneID = std::string("p") + name;
        agent.name = std::string("agent ") + name;
        snapshot.agents.push_back(agent);
    }
    return snapshot;
}

/// Where `where` stands once the window has finished laying out its panels: the same point
/// across a pause of a third of a second; false when it still moved after 10 s.
bool settledPoint(WindowRig& rig, const std::function<QPoint()>& where, QPoint& point) {
    point = where();
    return rig.settleUntil(
        [&] {
            const QPoint was = point;
            rig.settle(0.3);
            point = where();
            return point == was;
        },
        10);
}

} // namespace sidebarwindow

TEST(SidebarWindow, TheAgentsSplitHandleReadsItsHeightInPointsAndStepsWithinItsBounds) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    // Spaces enough that the list would take more than its share: the panel's height shows.
    MachineSnapshot snapshot = windowtest::oneAgentMachine("studio", "p1", "api", "reviewer");
    for (int number = 2; number <= 30; ++number) {
        PanexWorkspace space = snapshot.workspaces.front();
        space.workspaceID = "w" + std::to_string(number);
        space.label = "space " + std::to_string(number);
        space.number = number;
        snapshot.workspaces.push_back(space);
    }
    rig.addMachine(snapshot);
    ASSERT_TRUE(rig.open());
    rig.window()->resize(900, 700);
    rig.settle(0.2);
    QQuickItem* handle = rig.item("agents-resize");
    ASSERT_TRUE(handle);
    EXPECT_EQ(UserRoad::accessibleName(handle), "Agents list height");
    EXPECT_EQ(UserRoad::accessibleValue(handle), "260 points");
    const double available = handle->property("available").toDouble();
    ASSERT_GT(available, 400);
    const double top = handle->mapToScene(QPointF()).y();

    // A step up gives the panel 40 points: the handle the user sees rises by as much.
    sidebarwindow::act(handle, QAccessibleActionInterface::increaseAction());
    rig.settle();
    EXPECT_EQ(UserRoad::accessibleValue(handle), "300 points");
    EXPECT_NEAR(handle->mapToScene(QPointF()).y(), top - 40, 0.5);
    EXPECT_EQ(rig.models().defaults().number("sidebar.agents_height", 0), 300);

    // Steps stop at the bounds: 89 points short of the split, and 80 points.
    const struct {
        QString action;
        double height;
    } ends[] = {{QAccessibleActionInterface::increaseAction(), available - 89},
                {QAccessibleActionInterface::decreaseAction(), 80}};
    for (const auto& end : ends) {
        for (int i = 0; i < 40; ++i)
            sidebarwindow::act(handle, end.action);
        rig.settle();
        EXPECT_EQ(UserRoad::accessibleValue(handle),
                  std::to_string(static_cast<long long>(std::trunc(end.height))) + " points")
            << end.action.toStdString();
    }

    // A drag of the strip up by 100 points gives the panel as much, never more than the
    // split's own room.
    const QPoint grip = handle->mapToScene(QPointF(handle->width() / 2, 4)).toPoint();
    QTest::mousePress(rig.window(), Qt::LeftButton, {}, grip);
    for (int i = 1; i <= 10; ++i) {
        QTest::mouseMove(rig.window(), grip - QPoint(0, 10 * i));
        rig.settle(0.01);
    }
    QTest::mouseRelease(rig.window(), Qt::LeftButton, {}, grip - QPoint(0, 100));
    rig.settle();
    EXPECT_EQ(UserRoad::accessibleValue(handle), "180 points");
    QTest::mousePress(rig.window(), Qt::LeftButton, {},
                      handle->mapToScene(QPointF(handle->width() / 2, 4)).toPoint());
    for (int i = 1; i <= 20; ++i) {
        QTest::mouseMove(rig.window(), grip - QPoint(0, 100 + 60 * i));
        rig.settle(0.01);
    }
    QTest::mouseRelease(rig.window(), Qt::LeftButton, {}, grip - QPoint(0, 1300));
    rig.settle();
    EXPECT_EQ(UserRoad::accessibleValue(handle),
              std::to_string(static_cast<long long>(std::trunc(available - 89))) + " points");
    rig.picture("sidebar-agents-split-tall.png");

    // Folded by the panel's own chevron, the handle is a plain line no screen reader steps;
    // unfolded, it is one again.
    QQuickItem* chevron = windowtest::findItem(rig.item("agents-heading"), [](QQuickItem* item) {
        return item->property("name").toString() == "chevron.right";
    });
    ASSERT_TRUE(chevron);
    UserRoad road(rig);
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(rig.window());
    EXPECT_TRUE(sidebarwindow::reachable(window, "Agents list height"));
    ASSERT_TRUE(road.press(chevron));
    rig.settle();
    EXPECT_EQ(handle->height(), 1);
    EXPECT_FALSE(sidebarwindow::reachable(window, "Agents list height"));
    rig.picture("sidebar-agents-folded.png");
    ASSERT_TRUE(road.press(chevron));
    rig.settle();
    EXPECT_EQ(handle->height(), 9);
    EXPECT_TRUE(sidebarwindow::reachable(window, "Agents list height"));
}

TEST(SidebarWindow, TheAgentsListKeepsTheChosenRowAndTheScrollWhileOtherAgentsChange) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    // Sixty idle agents, "agent 00" to "agent 59" in panes p00 to p59, listed by title; p20 has
    // a space of its own.
    MachineSnapshot snapshot = windowtest::oneAgentMachine("studio", "p00", "api", "agent 00");
    PanexWorkspace own = snapshot.workspaces.front();
    own.workspaceID = "w2";
    own.label = "docs";
    own.number = 2;
    snapshot.workspaces.push_back(own);
    auto agentNumbered = [&](int number) {
        char name[16];
        std::snprintf(name, sizeof name, "%02d", number);
        PanexAgent agent = snapshot.agents.front();
        agent.paneID = std::string("p") + name;
        agent.name = std::string("agent ") + name;
        agent.workspaceID = number == 20 ? "w2" : "w1";
        return agent;
    };
    for (int number = 1; number < 60; ++number)
        snapshot.agents.push_back(agentNumbered(number));
    rig.addMachine(snapshot);
    ASSERT_TRUE(rig.open());
    rig.window()->resize(900, 700);
    rig.settle(0.2);
    QQuickItem* list = rig.item("agents-list");
    ASSERT_TRUE(list);
    ASSERT_GT(list->property("contentHeight").toDouble(), list->height() * 3);

    // The user scrolls down until the twenty-first agent and the one after it are in full
    // view (rows come up from the bottom: the later one last), and chooses the first.
    auto inView = [&](const std::string& pane) {
        QQuickItem* row = sidebarwindow::agentRow(rig, pane);
        if (!row || !row->isVisible())
            return false;
        const double top = row->y() - list->property("contentY").toDouble();
        return top >= 0 && top + row->height() <= list->height();
    };
    for (int i = 0; i < 60 && !inView("p21"); ++i)
        rig.scrollUp(list, -40);
    rig.settle(0.5);
    ASSERT_TRUE(inView("p20"));
    ASSERT_TRUE(inView("p21"));
    QPointer<QQuickItem> chosen = sidebarwindow::agentRow(rig, "p20");
    UserRoad road(rig);
    ASSERT_TRUE(road.press(chosen));
    ASSERT_TRUE(
        rig.settleUntil([&] { return chosen && chosen->property("selected").toBool(); }, 5));
    const double scrolled = list->property("contentY").toDouble();
    ASSERT_GT(scrolled, 0);
    const QString placeShown = chosen->property("place").toString();
    EXPECT_EQ(placeShown, "docs");
    // A row next to it, made for the same view.
    QPointer<QQuickItem> neighbour = sidebarwindow::agentRow(rig, "p21");
    ASSERT_TRUE(neighbour);

    // Each change below the view, or of what the chosen row shows, leaves the scroll, the
    // chosen row (its delegate and its selection) and its neighbour's delegate as they were.
    const struct {
        const char* what;
        std::function<void(MachineSnapshot&)> change;
        std::string pane; // the pane whose row must show the change
        std::string role; // and what it shows
        QString shows;    // in that role; empty: the pane has no row
    } changes[] = {
        {"a status that keeps its place",
         [](MachineSnapshot& s) { s.agents[59].status = panex::AgentStatus::Case::unknown; }, "p59",
         "detail", "· unknown"},
        {"the chosen agent's space renamed",
         [](MachineSnapshot& s) { s.workspaces[1].label = "notes"; }, "p20", "place", "notes"},
        {"a question of the chosen agent",
         [](MachineSnapshot& s) { s.queue.push_back(sidebarwindow::question("p20")); }, "p20",
         "entryLabel", "Question"},
        {"an agent that comes", [&](MachineSnapshot& s) { s.agents.push_back(agentNumbered(60)); },
         "p60", "text", "agent 60"},
        {"an agent that goes",
         [](MachineSnapshot& s) { s.agents.erase(std::as_const(s.agents).begin() + 58); }, "p58",
         "text", ""},
        {"an agent that moves to the end",
         [](MachineSnapshot& s) { s.agents[50].status = panex::AgentStatus::Case::unknown; }, "p50",
         "detail", "· unknown"},
    };
    for (const auto& step : changes) {
        SCOPED_TRACE(step.what);
        QSignalSpy resets(&rig.models().agents(), &QAbstractItemModel::modelReset);
        QSignalSpy changed(&rig.models().agents(), &QAbstractItemModel::dataChanged);
        step.change(snapshot);
        rig.fleet().applySnapshot(snapshot, "studio");
        ASSERT_TRUE(rig.settleUntil(
            [&] {
                const int row = sidebarwindow::modelRow(rig, step.pane);
                if (step.shows.isEmpty())
                    return row < 0;
                return row >= 0 && rig.models().agents().get(row).value(
                                       QString::fromStdString(step.role)) == step.shows;
            },
            5));
        rig.settle(0.2);
        EXPECT_EQ(resets.count(), 0);
        // One row told of, at most: the one that changed.
        EXPECT_LE(changed.count(), 1);
        EXPECT_NEAR(list->property("contentY").toDouble(), scrolled, 0.5);
        ASSERT_TRUE(chosen);
        EXPECT_EQ(sidebarwindow::agentRow(rig, "p20"), chosen.data());
        EXPECT_TRUE(chosen->property("selected").toBool());
        EXPECT_EQ(sidebarwindow::agentRow(rig, "p21"), neighbour.data());
        // The panel's row draws its agent's place and title; its status mark stands for the
        // attention label.
        if (step.pane == "p20" && step.role != "entryLabel")
            EXPECT_EQ(chosen->property(step.role.c_str()).toString(), step.shows);
    }
    rig.picture("sidebar-agents-kept.png");

    // Choosing another agent tells the two rows whose selection changed, and no other.
    QSignalSpy changed(&rig.models().agents(), &QAbstractItemModel::dataChanged);
    ASSERT_TRUE(road.press(neighbour));
    ASSERT_TRUE(rig.settleUntil([&] { return neighbour->property("selected").toBool(); }, 5));
    EXPECT_FALSE(chosen->property("selected").toBool());
    EXPECT_EQ(changed.count(), 2);
    EXPECT_NEAR(list->property("contentY").toDouble(), scrolled, 0.5);
}

TEST(SidebarWindow, AnotherMachinesChangeLeavesThisMachinesAgentRowsAndDelegatesAsTheyWere) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    // studio's agents a, b and c, and lab's agents x, y and z, listed by title.
    rig.addMachine(sidebarwindow::threeIdleAgents());
    MachineSnapshot lab = windowtest::oneAgentMachine("lab", "px", "tools", "agent x");
    for (const char* name : {"y", "z"}) {
        PanexAgent agent = lab.agents.front();
        agent.paneID = std::string("p") + name;
        agent.name = std::string("agent ") + name;
        lab.agents.push_back(agent);
    }
    rig.addMachine(lab);
    ASSERT_TRUE(rig.open());
    rig.window()->resize(900, 700);
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            return rig.models().agents().rows().size() == 6 && sidebarwindow::agentRow(rig, "pz");
        },
        10));
    std::map<std::string, QPointer<QQuickItem>> delegates;
    std::map<std::string, QVariantMap> rows;
    for (const char* pane : {"pa", "pb", "pc"}) {
        delegates[pane] = sidebarwindow::agentRow(rig, pane);
        ASSERT_TRUE(delegates[pane]) << pane;
        rows[pane] = rig.models().agents().get(sidebarwindow::modelRow(rig, pane));
    }
    const QString shownB = delegates["pb"]->property("text").toString();

    // lab's last agent changes its status (it keeps its place): only its row is told of.
    QSignalSpy resets(&rig.models().agents(), &QAbstractItemModel::modelReset);
    QSignalSpy moved(&rig.models().agents(), &QAbstractItemModel::rowsMoved);
    QSignalSpy inserted(&rig.models().agents(), &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&rig.models().agents(), &QAbstractItemModel::dataChanged);
    lab.agents[2].status = panex::AgentStatus::Case::unknown;
    lab.takenAt = std::chrono::system_clock::now();
    rig.fleet().applySnapshot(lab, "lab");
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            const int row = sidebarwindow::modelRow(rig, "pz");
            return row >= 0 &&
                   rig.models().agents().get(row).value("detail").toString() == "· unknown";
        },
        5));
    rig.settle(0.2);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(moved.count() + inserted.count(), 0);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.front().front().value<QModelIndex>().row(),
              sidebarwindow::modelRow(rig, "pz"));
    // studio's rows are the same rows, shown by the same delegates, with what they showed.
    for (const char* pane : {"pa", "pb", "pc"}) {
        SCOPED_TRACE(pane);
        EXPECT_TRUE(
            rig.models().agents().get(sidebarwindow::modelRow(rig, pane)).isSharedWith(rows[pane]));
        EXPECT_EQ(sidebarwindow::agentRow(rig, pane), delegates[pane].data());
    }
    EXPECT_EQ(delegates["pb"]->property("text").toString(), shownB);
    rig.picture("sidebar-agents-two-machines.png");
}

TEST(SidebarWindow, EachMachinesChangeKeepsTheListInOneOrderAcrossMachines) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    // studio (first in the fleet) holds alpha and gamma, lab holds alpha and beta: all idle.
    MachineSnapshot studio = windowtest::oneAgentMachine("studio", "sa", "api", "alpha");
    studio.agents.push_back(studio.agents.front());
    studio.agents.back().paneID = "sg";
    studio.agents.back().name = "gamma";
    MachineSnapshot lab = windowtest::oneAgentMachine("lab", "la", "tools", "alpha");
    lab.agents.push_back(lab.agents.front());
    lab.agents.back().paneID = "lb";
    lab.agents.back().name = "beta";
    rig.addMachine(studio);
    rig.addMachine(lab);
    ASSERT_TRUE(rig.open());
    rig.window()->resize(900, 900);
    auto send = [&](MachineSnapshot& snapshot) {
        snapshot.takenAt = std::chrono::system_clock::now();
        rig.fleet().applySnapshot(snapshot, snapshot.machine);
    };
    auto status = [](MachineSnapshot& snapshot, const std::string& pane,
                     panex::AgentStatus::Case kind) {
        for (PanexAgent& agent : snapshot.agents)
            if (agent.paneID == pane)
                agent.status = kind;
    };
    // The panes as the list orders them, and as its delegates stand from the top.
    auto modelOrder = [&] {
        std::vector<std::string> panes;
        for (const QVariantMap& row : rig.models().agents().rows())
            panes.push_back(row.value("pane").toString().toStdString());
        return panes;
    };
    auto shownOrder = [&] {
        std::vector<std::pair<double, std::string>> at;
        for (const std::string& pane : modelOrder())
            if (QQuickItem* row = sidebarwindow::agentRow(rig, pane))
                at.emplace_back(row->mapToScene({0, 0}).y(), pane);
        std::sort(at.begin(), at.end());
        std::vector<std::string> panes;
        for (const auto& [y, pane] : at)
            panes.push_back(pane);
        return panes;
    };
    auto placeOf = [&](const std::string& pane) {
        const int row = sidebarwindow::modelRow(rig, pane);
        return row < 0 ? std::string()
                       : rig.models().agents().get(row).value("place").toString().toStdString();
    };
    using Case = panex::AgentStatus::Case;
    struct Step {
        const char* what;
        std::function<void()> change;
        std::vector<std::string> order;
    };
    const std::vector<Step> steps = {
        // Equal titles and statuses keep the fleet's order of their machines.
        {"as listed", [] {}, {"sa", "la", "lb", "sg"}},
        {"lab's beta blocks",
         [&] { status(lab, "lb", Case::blocked), send(lab); },
         {"lb", "sa", "la", "sg"}},
        {"studio's alpha blocks",
         [&] { status(studio, "sa", Case::blocked), send(studio); },
         {"sa", "lb", "la", "sg"}},
        {"lab's alpha blocks too",
         [&] { status(lab, "la", Case::blocked), send(lab); },
         {"sa", "la", "lb", "sg"}},
        {"studio's gamma is done",
         [&] { status(studio, "sg", Case::done), send(studio); },
         {"sa", "la", "lb", "sg"}},
        {"studio's alpha is idle again",
         [&] { status(studio, "sa", Case::idle), send(studio); },
         {"la", "lb", "sg", "sa"}},
        {"lab gains an idle delta",
         [&] {
             lab.agents.push_back(lab.agents.front());
             lab.agents.back().paneID = "ld";
             lab.agents.back().name = "delta";
             lab.agents.back().status = Case::idle;
             send(lab);
         },
         {"la", "lb", "sg", "sa", "ld"}},
        {"lab's blocked agents go",
         [&] {
             const PanexAgent delta = lab.agents[lab.agents.size() - 1];
             lab.agents = {delta};
             send(lab);
         },
         {"sg", "sa", "ld"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        EXPECT_TRUE(rig.settleUntil(
            [&] { return modelOrder() == step.order && shownOrder() == step.order; }, 10))
            << "listed " << ::testing::PrintToString(modelOrder()) << ", shown "
            << ::testing::PrintToString(shownOrder());
    }
    // Both machines list agents: each row names its machine. Once lab lists none, studio's rows
    // name their space alone, though studio sent nothing.
    const std::string named = placeOf("sa");
    EXPECT_NE(named.find("studio"), std::string::npos) << named;
    lab.agents.clear();
    send(lab);
    // The refresh that takes lab's rows away names studio's anew.
    ASSERT_TRUE(rig.settleUntil([&] { return modelOrder().size() == 2; }, 10));
    EXPECT_EQ(placeOf("sa").find("studio"), std::string::npos) << placeOf("sa");
    EXPECT_TRUE(rig.visibleText(placeOf("sg")));
    rig.picture("sidebar-agents-across-machines.png");
}

TEST(SidebarWindow, PinnedAgentsAndSpacesKeepTheirRowsWhileTheFleetChangesElsewhere) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    // Twelve idle agents, "agent 00" to "agent 11" in panes p00 to p11, three to each of the
    // spaces w1 to w4; "agent 02" and "agent 09" are pinned.
    MachineSnapshot snapshot = windowtest::oneAgentMachine("studio", "p00", "space 1", "agent 00");
    for (int number = 2; number <= 4; ++number) {
        PanexWorkspace space = snapshot.workspaces.front();
        space.workspaceID = "w" + std::to_string(number);
        space.label = "space " + std::to_string(number);
        space.number = number;
        snapshot.workspaces.push_back(space);
    }
    auto agentNumbered = [&](int number) {
        char name[16];
        std::snprintf(name, sizeof name, "%02d", number);
        PanexAgent agent = snapshot.agents.front();
        agent.paneID = std::string("p") + name;
        agent.name = std::string("agent ") + name;
        agent.workspaceID = "w" + std::to_string(number / 3 + 1);
        agent.tabID = agent.workspaceID + "-t1";
        return agent;
    };
    for (int number = 1; number < 12; ++number)
        snapshot.agents.push_back(agentNumbered(number));
    rig.addMachine(snapshot);
    ASSERT_TRUE(rig.open());
    sidebarwindow::configure(rig, "[sidebar]\nshow_idle_spaces = true\n"
                                  "pinned_agents = [\"agent 02\", \"agent 09\"]\n");
    rig.window()->resize(900, 700);
    ASSERT_TRUE(rig.settleUntil([&] { return rig.item("pinned-p09") && rig.item("space-w4"); }, 5));
    rig.settle(0.2);

    // The rows the user sees, by the object the list made for each.
    const std::vector<std::string> shown = {"pinned-p02", "pinned-p09", "machine-heading-studio",
                                            "space-w1",   "space-w2",   "space-w3",
                                            "space-w4"};
    std::map<std::string, QPointer<QQuickItem>> made;
    for (const std::string& name : shown) {
        made[name] = rig.item(name);
        ASSERT_TRUE(made[name]) << name;
    }
    // A pinned row names its agent's kind where the user hovers its icon, as the agents list does.
    EXPECT_EQ(made["pinned-p02"]->property("kindHelp").toString(), "Claude Code");

    const struct {
        const char* what;
        std::function<void(MachineSnapshot&)> change;
        std::string row;      // the row that must show the change
        const char* property; // and what it shows
        QString shows;        // there; empty: the row is gone
        int told;             // rows whose roles the model tells of (besides the heading)
    } changes[] = {
        {"an agent that is not pinned changes its status",
         [](MachineSnapshot& s) { s.agents[5].status = panex::AgentStatus::Case::working; },
         "pinned-p02", "text", "agent 02", 0},
        {"a pinned agent changes its status",
         [](MachineSnapshot& s) { s.agents[2].status = panex::AgentStatus::Case::unknown; },
         "pinned-p02", "detail", "· unknown", 1},
        {"an agent takes a pinned name", [](MachineSnapshot& s) { s.agents[4].name = "agent 09"; },
         "pinned-p04", "text", "agent 09", 0},
        // Its space's count is told too.
        {"a pinned agent goes",
         [](MachineSnapshot& s) { s.agents.erase(std::as_const(s.agents).begin() + 9); },
         "pinned-p09", "text", "", 1},
        {"a space is renamed", [](MachineSnapshot& s) { s.workspaces[2].label = "notes"; },
         "space-w3", "text", "notes", 1},
        {"a space comes",
         [&](MachineSnapshot& s) {
             PanexWorkspace space = s.workspaces.front();
             space.workspaceID = "w5";
             space.label = "space 5";
             space.number = 5;
             s.workspaces.push_back(space);
             PanexAgent agent = agentNumbered(12);
             agent.workspaceID = "w5";
             s.agents.push_back(agent);
         },
         "space-w5", "text", "space 5", 0},
    };
    for (const auto& step : changes) {
        SCOPED_TRACE(step.what);
        QSignalSpy resets(&rig.models().sidebar(), &QAbstractItemModel::modelReset);
        QSignalSpy told(&rig.models().sidebar(), &QAbstractItemModel::dataChanged);
        step.change(snapshot);
        rig.fleet().applySnapshot(snapshot, "studio");
        ASSERT_TRUE(rig.settleUntil(
            [&] {
                QQuickItem* row = rig.item(step.row);
                if (step.shows.isEmpty())
                    return !row || !row->isVisible();
                return row && row->property(step.property).toString() == step.shows;
            },
            5));
        rig.settle(0.2);
        EXPECT_EQ(resets.count(), 0);
        // The machine heading, whose link to a daemon that is not there comes and goes in this
        // rig, is left out.
        int rowsTold = 0;
        for (const QList<QVariant>& signal : told)
            rowsTold += rig.models().sidebar().get(signal[0].toModelIndex().row()).value("kind") !=
                        "heading";
        EXPECT_EQ(rowsTold, step.told);
        // Every other row the user saw is the very one the list made before.
        for (const auto& [name, item] : made) {
            if (name == step.row && step.shows.isEmpty())
                continue;
            EXPECT_EQ(rig.item(name), item.data()) << name;
        }
        if (step.shows.isEmpty())
            made.erase(step.row);
        else if (!made.contains(step.row))
            made[step.row] = rig.item(step.row);
    }
    // What the user then sees, in both themes and at both window sizes.
    for (const std::string theme : {"github-dark", "github-light"})
        for (const QSize size : {QSize(800, 600), QSize(2560, 1440)}) {
            sidebarwindow::configure(rig, "[appearance]\ntheme = \"" + theme +
                                              "\"\n[sidebar]\nshow_idle_spaces = true\n"
                                              "pinned_agents = [\"agent 02\", \"agent 09\"]\n");
            rig.window()->resize(size);
            ASSERT_TRUE(rig.settleUntil([&] { return rig.item("pinned-p04") != nullptr; }, 5));
            rig.picture("sidebar-pinned-kept-" + theme + "-" + std::to_string(size.width()) +
                        ".png");
        }
}

TEST(SidebarWindow, AMachineHeadingSaysWhetherItIsExpandedAndTurnsItsSmallChevron) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    rig.addMachine(windowtest::oneAgentMachine("studio", "p1", "api", "reviewer"));
    ASSERT_TRUE(rig.open());
    UserRoad road(rig);
    const int textSize = rig.window()->property("theme").toMap().value("textSize").toInt();

    const struct {
        std::string value;
        double rotation;
        bool spacesShown;
    } states[] = {{"Expanded", 90, true}, {"Collapsed", 0, false}, {"Expanded", 90, true}};
    for (const auto& state : states) {
        // The list's rows are made anew as it folds: the heading is looked up each time.
        QQuickItem* row = rig.item("machine-row-studio");
        QQuickItem* chevron = rig.item("machine-chevron-studio");
        ASSERT_TRUE(row && chevron);
        EXPECT_EQ(chevron->property("font").value<QFont>().pixelSize(), textSize - 4);
        EXPECT_EQ(chevron->property("font").value<QFont>().weight(), QFont::DemiBold);
        EXPECT_EQ(UserRoad::accessibleName(row), "studio");
        EXPECT_EQ(sidebarwindow::description(row), state.value);
        EXPECT_EQ(chevron->rotation(), state.rotation) << state.value;
        EXPECT_EQ(rig.visible("space-w1"), state.spacesShown) << state.value;
        if (state.value == "Collapsed")
            rig.picture("sidebar-heading-collapsed.png");
        ASSERT_TRUE(road.press(row));
        rig.settle();
    }
}

TEST(SidebarWindow, TheAgentsHeaderFoldsThePanelByClickKeyboardAndScreenReader) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    rig.addMachine(windowtest::oneAgentMachine("studio", "p1", "api", "reviewer"));
    ASSERT_TRUE(rig.open());
    rig.window()->resize(900, 700);
    rig.settle(0.2);
    UserRoad road(rig);
    const QVariantMap theme = rig.window()->property("theme").toMap();
    const int textSize = theme.value("textSize").toInt();
    QQuickItem* header = rig.item("agents-heading");
    QQuickItem* chevron = rig.item("agents-chevron");
    ASSERT_TRUE(header && chevron);
    QQuickItem* title = windowtest::findItem(
        header, [](QQuickItem* item) { return item->property("text").toString() == "Agents"; });
    ASSERT_TRUE(title);
    EXPECT_EQ(UserRoad::accessibleName(header), "Agents");
    EXPECT_EQ(sidebarwindow::description(header), "Expanded");
    // The small chevron comes before the title.
    EXPECT_EQ(chevron->property("font").value<QFont>().pixelSize(), textSize - 4);
    EXPECT_EQ(chevron->property("font").value<QFont>().weight(), QFont::DemiBold);
    EXPECT_LE(chevron->mapToScene(QPointF(chevron->width(), 0)).x(),
              title->mapToScene(QPointF()).x());

    // Each way a person has of folding the panel turns it over, the whole header wide.
    const struct {
        std::string how;
        std::function<void()> fold;
    } ways[] = {
        {"a click on the title", [&] { ASSERT_TRUE(road.press(title)); }},
        {"a click on the count", [&] { ASSERT_TRUE(road.press(rig.item("agents-count"))); }},
        {"Space once Tab reached it",
         [&] {
             ASSERT_TRUE(road.tabTo("agents-heading"));
             rig.key(Qt::Key_Space);
         }},
        {"Return", [&] { rig.key(Qt::Key_Return); }},
        {"a screen reader's press",
         [&] { sidebarwindow::act(header, QAccessibleActionInterface::pressAction()); }},
    };
    bool folded = false;
    for (const auto& way : ways) {
        way.fold();
        rig.settle();
        folded = !folded;
        EXPECT_EQ(rig.visible("agents-list"), !folded) << way.how;
        EXPECT_EQ(sidebarwindow::description(header), folded ? "Collapsed" : "Expanded") << way.how;
        EXPECT_TRUE(rig.settleUntil([&] { return chevron->rotation() == (folded ? 0 : 90); }, 5))
            << way.how << ": " << chevron->rotation();
        // Below its row the header keeps 10 points folded, 4 above the list.
        const double below =
            header->height() - title->mapToItem(header, QPointF(0, title->height())).y();
        EXPECT_NEAR(below, folded ? 10 : 4, 1) << way.how;
        if (folded && way.how == "a click on the title")
            rig.picture("sidebar-agents-header-folded.png");
    }
    ASSERT_TRUE(folded);
    ASSERT_TRUE(road.press(title));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("agents-list"); }, 5));

    // The agent the user picks has the accent behind it, at three tenths.
    QQuickItem* row = sidebarwindow::agentRow(rig, "p1");
    ASSERT_TRUE(row);
    ASSERT_TRUE(road.press(row));
    ASSERT_TRUE(rig.settleUntil([&] { return row->property("selected").toBool(); }, 5));
    const QColor accent(theme.value("accent").toString());
    const QColor fill = row->property("color").value<QColor>();
    EXPECT_EQ(fill.rgb(), accent.rgb());
    EXPECT_NEAR(fill.alphaF(), 0.3, 0.01);
    // The fill stands 6 points in from either edge of the column.
    QQuickItem* column = rig.item("agents-heading")->parentItem();
    ASSERT_TRUE(column);
    const QRectF columnRect = column->mapRectToScene(column->boundingRect());
    const QRectF rowRect = row->mapRectToScene(row->boundingRect());
    EXPECT_NEAR(rowRect.left() - columnRect.left(), 6, 0.5);
    EXPECT_NEAR(columnRect.right() - rowRect.right(), 6, 0.5);
    rig.picture("sidebar-agents-selected.png");
}

TEST(SidebarWindow, TheNextButtonPulsesAndGlowsInTheBlockedColourOnEveryChangeOfItsCount) {
    for (const char* theme : {"github-dark", "github-light"}) {
        SCOPED_TRACE(theme);
        WindowRig rig;
        rig.fleet().holdLaunchJump();
        MachineSnapshot snapshot = windowtest::oneAgentMachine("studio", "p1", "api", "reviewer");
        rig.addMachine(snapshot);
        ASSERT_TRUE(rig.open());
        sidebarwindow::configure(rig, std::string("[appearance]\ntheme = \"") + theme + "\"\n");
        QQuickItem* button = rig.item("next-needs-you");
        QQuickItem* glow = rig.item("next-needs-you-glow");
        ASSERT_TRUE(button && glow);
        ASSERT_TRUE(rig.settleUntil([&] { return !glow->isVisible(); }, 5));
        const QRectF box = button->mapRectToScene(button->boundingRect());
        // Just under the capsule, where only the glow reaches.
        const QPoint under(static_cast<int>(box.center().x()), static_cast<int>(box.bottom()) + 3);
        const QColor rest = rig.window()->grabWindow().pixelColor(under);

        // Up from 0 to 1, then down from 1 to 0: each change plays one whole pulse.
        for (int count : {1, 0}) {
            SCOPED_TRACE(count);
            const double before = button->width();
            const double asked = button->implicitWidth(); // what it asked for, unrounded
            snapshot.queue = count ? std::vector<AttentionItem>{sidebarwindow::question("p1")}
                                   : std::vector<AttentionItem>{};
            rig.fleet().applySnapshot(snapshot, "studio");
            ASSERT_TRUE(
                rig.settleUntil([&] { return rig.models().window().needsYou() == count; }, 10));
            const double after = button->property("targetWidth").toDouble();
            ASSERT_GT(std::abs(after - before), 10) << "the capsule's sides come and go";
            // The capsule springs to its new width instead of jumping: from the old one, at
            // each look on the way where the spring's curve puts it. (The curve is all but
            // there within a third of a second, which a loaded machine's looks can miss; the
            // spring runs its whole second, which they cannot.)
            double widest = 0;
            double brightest = 0;
            bool pictured = false;
            int onTheWay = 0;
            std::string offTheCurve;
            ASSERT_TRUE(rig.settleUntil(
                [&] {
                    const double t = button->property("springTime").toDouble();
                    if (t > 0 && t < 1) {
                        // The width the capsule asks for (its laid-out one follows at the next
                        // layout), toward the width its new look measures.
                        const double width = button->implicitWidth();
                        const double to = button->property("targetWidth").toDouble();
                        ++onTheWay;
                        const double from = button->property("fromWidth").toDouble();
                        const double due = from + (to - from) * NextButtonSpring::at(t);
                        if (std::abs(from - asked) > 0.5 || std::abs(width - due) > 0.5)
                            offTheCurve = "at " + std::to_string(t) + " s " +
                                          std::to_string(width) + " wide, due " +
                                          std::to_string(due) + " from " + std::to_string(from) +
                                          " (was " + std::to_string(asked) + ")";
                    }
                    widest = std::max(widest, button->scale());
                    const double amount = glow->property("amount").toDouble();
                    brightest = std::max(brightest, amount);
                    if (amount > 0.5 && !pictured) {
                        pictured = true;
                        const QColor lit = rig.window()->grabWindow().pixelColor(under);
                        EXPECT_NE(lit, rest) << "the glow shows under the capsule";
                        if (count == 1)
                            rig.picture(std::string("sidebar-next-glow-") + theme + ".png");
                    }
                    return pictured && !glow->isVisible();
                },
                10));
            EXPECT_GT(widest, 1.0);
            EXPECT_LE(widest, 1.045);
            EXPECT_LE(brightest, 0.9);
            EXPECT_GT(onTheWay, 0) << "no spring to the new width";
            EXPECT_EQ(offTheCurve, "");
            ASSERT_TRUE(rig.settleUntil(
                [&] {
                    return std::abs(button->implicitWidth() -
                                    button->property("targetWidth").toDouble()) < 0.01;
                },
                5));
            // At rest again: no glow and the button at its size, its symbol drawn in the
            // foreground of its count (blocked while agents wait, secondary when none does).
            EXPECT_EQ(button->scale(), 1);
            QQuickItem* symbol = rig.item("next-needs-you-symbol");
            ASSERT_TRUE(symbol);
            EXPECT_FALSE(symbol->property("text").toString().trimmed().isEmpty());
            const QColor foreground(
                rig.models().window().theme().value(count ? "blocked" : "secondary").toString());
            const QColor drawn = symbol->property("color").value<QColor>();
            EXPECT_TRUE(drawn.isValid() && drawn.alpha() == 255 && drawn.rgb() == foreground.rgb())
                << drawn.name(QColor::HexArgb).toStdString() << " for "
                << foreground.name().toStdString();
            EXPECT_EQ(rig.window()->grabWindow().pixelColor(under), rest);
        }
    }
}

TEST(SidebarWindow, AgentRowsKeepTheirPlacesWhileThePointerIsOverTheList) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    // Three idle agents listed by title: a, b, c.
    MachineSnapshot snapshot = sidebarwindow::threeIdleAgents();
    rig.addMachine(snapshot);
    ASSERT_TRUE(rig.open());
    rig.window()->resize(900, 700);
    rig.settle(0.2);
    auto order = [&] {
        std::vector<std::string> panes;
        for (const QVariantMap& row : rig.models().agents().rows())
            panes.push_back(row.value("pane").toString().toStdString());
        return panes;
    };
    ASSERT_EQ(order(), (std::vector<std::string>{"pa", "pb", "pc"}));
    QQuickItem* aimed = sidebarwindow::agentRow(rig, "pb");
    ASSERT_TRUE(aimed);
    // Where the user sees agent b once the window has finished laying out its panels: the rig's
    // machine has no daemon, and the reason it is offline takes room above the agents.
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("machine-reason-studio"); }, 10));
    auto centre = [&] {
        return aimed->mapToScene(QPointF(aimed->width() / 2, aimed->height() / 2)).toPoint();
    };
    QPoint pointer;
    ASSERT_TRUE(sidebarwindow::settledPoint(rig, centre, pointer));

    // The user moves the pointer onto agent b's row; meanwhile agent c comes to need them, which
    // would list it first.
    // (From off the list first: the pointer an earlier window test left where agent b now
    // stands would bring no hover to this window.)
    const double placeInList = aimed->y();
    QTest::mouseMove(rig.window(), QPoint(rig.window()->width() - 40, rig.window()->height() / 2));
    rig.settle(0.1);
    QTest::mouseMove(rig.window(), pointer);
    ASSERT_TRUE(rig.settleUntil([&] { return rig.models().agents().orderHeld(); }, 10));
    snapshot.agents[2].status = panex::AgentStatus::Case::blocked;
    rig.fleet().applySnapshot(snapshot, "studio");
    ASSERT_TRUE(rig.settleUntil(
        [&] { return rig.models().agents().get(2).value("detail").toString() == "· blocked"; },
        10));
    rig.settle(0.2);
    // Every row where it was, and the click lands on agent b.
    EXPECT_EQ(order(), (std::vector<std::string>{"pa", "pb", "pc"}));
    // Agent b's row keeps its place in the list, and a click there opens agent b.
    EXPECT_EQ(sidebarwindow::agentRow(rig, "pb"), aimed);
    EXPECT_EQ(aimed->y(), placeInList);
    // The pointer strays off the list for a moment and comes back to agent b: the rows have not
    // moved meanwhile.
    QTest::mouseMove(rig.window(), QPoint(rig.window()->width() - 40, rig.window()->height() / 2));
    rig.settle(0.1);
    QTest::mouseMove(rig.window(), pointer);
    rig.settle(1.5);
    EXPECT_EQ(order(), (std::vector<std::string>{"pa", "pb", "pc"}));
    EXPECT_EQ(aimed->y(), placeInList);
    const std::optional<AgentRef> before = rig.fleet().selectedAgent();

    QTest::mouseClick(rig.window(), Qt::LeftButton, Qt::NoModifier, centre());
    EXPECT_TRUE(rig.settleUntil(
        [&] {
            return rig.fleet().selectedAgent() == AgentRef{"studio", "pb"};
        },
        10))
        << (before ? before->pane : "none") << " before, "
        << (rig.fleet().selectedAgent() ? rig.fleet().selectedAgent()->pane : "none") << " after";

    // Once the pointer leaves the list, it takes its usual order: the agent that needs the user
    // first.
    QTest::mouseMove(rig.window(), QPoint(rig.window()->width() - 40, rig.window()->height() / 2));
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            return order() == std::vector<std::string>{"pc", "pa", "pb"};
        },
        10))
        << order().front();
    rig.picture("sidebar-agents-order-after-leaving.png");
}

TEST(SidebarWindow, TheAgentsPanelStaysPutUnderThePointerWhileTheListAboveChanges) {
    // The list above the panel is short, so the panel stands right under it: a machine's reason
    // line that comes or goes there moved every agent row by its height.
    const std::string reason = "The host key of studio is not trusted yet: run `ssh studio` once "
                               "in a terminal, check the key it shows and accept it.";
    struct Case {
        const char* name;
        bool offlineFirst;
    };
    for (const Case& one : {Case{"the machine comes back and its reason goes", true},
                            Case{"the machine goes away and says why", false}}) {
        SCOPED_TRACE(one.name);
        WindowRig rig;
        rig.fleet().holdLaunchJump();
        // The machine's state is the test's alone: a link refused on its own time would say the
        // machine is down, and why, under the resting pointer.
        rig.holdLinks();
        MachineSnapshot snapshot = sidebarwindow::threeIdleAgents();
        rig.addMachine(snapshot);
        ASSERT_TRUE(rig.open());
        rig.window()->resize(900, 700);
        MachineState& machine = *rig.fleet().machine("studio");
        machine.setConnected(!one.offlineFirst);
        machine.setLastError(one.offlineFirst ? std::optional<std::string>(reason) : std::nullopt);
        ASSERT_TRUE(rig.settleUntil(
            [&] { return rig.visible("machine-reason-studio") == one.offlineFirst; }, 10));
        QQuickItem* aimed = sidebarwindow::agentRow(rig, "pb");
        ASSERT_TRUE(aimed);
        auto centre = [&] {
            return aimed->mapToScene(QPointF(aimed->width() / 2, aimed->height() / 2)).toPoint();
        };
        QPoint pointer;
        ASSERT_TRUE(sidebarwindow::settledPoint(rig, centre, pointer));

        // The user rests the pointer on agent b; meanwhile the machine's state changes, and agent
        // c comes to need them.
        QTest::mouseMove(rig.window(), pointer);
        rig.settle(0.6);
        ASSERT_EQ(centre(), pointer);
        if (one.offlineFirst) {
            snapshot.agents[2].status = panex::AgentStatus::Case::blocked;
            rig.fleet().applySnapshot(snapshot, "studio");
            machine.setConnected(true);
            machine.setLastError(std::nullopt);
        } else {
            machine.setConnected(false);
            machine.setLastError(reason);
        }
        ASSERT_TRUE(rig.settleUntil(
            [&] { return rig.visible("machine-reason-studio") != one.offlineFirst; }, 10));
        rig.settle(0.3);
        EXPECT_EQ(centre().y(), pointer.y());
        rig.picture(std::string("sidebar-panel-held-") + (one.offlineFirst ? "back" : "away") +
                    ".png");
        QTest::mouseClick(rig.window(), Qt::LeftButton, Qt::NoModifier, pointer);
        EXPECT_TRUE(rig.settleUntil(
            [&] {
                return rig.fleet().selectedAgent() == AgentRef{"studio", "pb"};
            },
            10))
            << (rig.fleet().selectedAgent() ? rig.fleet().selectedAgent()->pane : "none");

        // Once the pointer leaves, the panel takes its place under the list again: right under
        // the machine's reason, or up where the reason was.
        QQuickItem* list = rig.item("sidebar-list");
        QQuickItem* panel = rig.item("agents-resize");
        ASSERT_TRUE(list && panel);
        QTest::mouseMove(rig.window(),
                         QPoint(rig.window()->width() - 40, rig.window()->height() / 2));
        EXPECT_TRUE(rig.settleUntil(
            [&] {
                const double listBottom =
                    list->mapToScene(QPointF(0, list->property("contentHeight").toDouble())).y();
                return std::abs(panel->mapToScene(QPointF(0, 0)).y() - listBottom) < 1;
            },
            10))
            << panel->mapToScene(QPointF(0, 0)).y() << " under "
            << list->mapToScene(QPointF(0, list->property("contentHeight").toDouble())).y();
    }
}

TEST(SidebarWindow, AMachineThatCannotBeReachedSaysWhyUnderItsName) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    rig.addMachine(windowtest::oneAgentMachine("remotebox", "p1", "api", "agent a"));
    ASSERT_TRUE(rig.open());
    rig.window()->resize(900, 700);
    const std::string reason = "The host key of remotebox is not trusted yet: run `ssh "
                               "remotebox` once in a terminal, check the key it shows and "
                               "accept it.";
    rig.fleet().machine("remotebox")->setLastError(reason);
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("machine-reason-remotebox"); }, 10));
    QQuickItem* shown = rig.item("machine-reason-remotebox");
    EXPECT_EQ(shown->property("text").toString().toStdString(), reason);
    // Whole, and above the machine's first space rather than under it.
    EXPECT_GT(shown->property("lineCount").toInt(), 1);
    EXPECT_FALSE(shown->property("truncated").toBool());
    QQuickItem* space = windowtest::findItem(rig.item("sidebar-list"), [](QQuickItem* item) {
        return item->objectName() == "space-w1";
    });
    ASSERT_TRUE(space);
    QQuickItem* label = windowtest::findItem(space, [](QQuickItem* item) {
        return item->isVisible() && item->property("text").toString() == "api";
    });
    ASSERT_TRUE(label);
    EXPECT_TRUE(rig.settleUntil(
        [&] {
            return shown->mapToScene(QPointF(0, shown->height())).y() <=
                   label->mapToScene(QPointF(0, 0)).y();
        },
        10))
        << shown->mapToScene(QPointF(0, shown->height())).y() << " over "
        << label->mapToScene(QPointF(0, 0)).y();
    rig.picture("sidebar-machine-reason.png");

    // Back: the heading is one line again.
    rig.fleet().machine("remotebox")->setConnected(true);
    rig.fleet().machine("remotebox")->setLastError(std::nullopt);
    EXPECT_TRUE(rig.settleUntil([&] { return !rig.visible("machine-reason-remotebox"); }, 10));
}

TEST(SidebarWindow, ASpaceRowStaysUnderThePointerWhileAMachineAboveItGoesAwayAndComesBack) {
    // A machine reached for real above another: when its tolvand stops, its heading grows by
    // the reason line, which moved every row below it under the pointer, and when it is back
    // the line goes, which moved them up. The change waits a moment under a resting pointer,
    // and then shows without moving the list past its ends.
    const std::string question =
        std::string(TOLVAN_SOURCE_DIR) + "/tools/panex-sim/scenarios/question.json";
    e2e::System above({e2e::agentPane("asker", question)}, 4, 1);
    above.daemon().start();
    const std::string upper = above.daemon().machine();
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    rig.fleet().add(upper, Endpoint::local(above.daemon().socket()));
    rig.addMachine(windowtest::oneAgentMachine("studio", "p1", "api", "agent a"));
    ASSERT_TRUE(rig.open());
    rig.window()->resize(900, 700);
    QQuickItem* list = rig.item("sidebar-list");
    ASSERT_TRUE(list);
    // Studio's space "api", under the machine reached.
    auto studioSpace = [&]() -> QQuickItem* {
        return windowtest::findItem(list, [](QQuickItem* item) {
            return item->isVisible() && item->property("text").toString() == "api";
        });
    };
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            MachineState* state = rig.fleet().machine(upper);
            return state && state->connected() && !rig.visible("machine-reason-" + upper) &&
                   rig.visible("machine-reason-studio") && studioSpace();
        },
        90));
    // The rows are made anew as the model changes: each look finds them again.
    auto top = [&](QQuickItem* item) { return item ? item->mapToScene(QPointF(0, 0)).y() : -1.0; };
    ASSERT_LT(top(rig.item("machine-row-" + upper)), top(studioSpace()));
    auto centre = [&] {
        QQuickItem* aimed = studioSpace();
        return aimed ? aimed->mapToScene(QPointF(aimed->width() / 2, aimed->height() / 2)).toPoint()
                     : QPoint(-1, -1);
    };
    QPoint pointer = centre();
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            QPoint was = pointer;
            rig.settle(0.3);
            pointer = centre();
            return pointer == was;
        },
        10));

    // The user rests the pointer on "api"; meanwhile the machine above goes away and says why.
    QTest::mouseMove(rig.window(), pointer);
    rig.settle(0.3);
    above.daemon().stop();
    // The taller heading waits a moment while the pointer rests: the row stays where the user
    // aims, and a click then lands on it.
    ASSERT_TRUE(rig.settleUntil([&] { return rig.models().sidebar().rowsWaiting(); }, 30));
    EXPECT_EQ(centre(), pointer) << "the row is at y " << centre().y() << ", the pointer at "
                                 << pointer.y();
    rig.picture("sidebar-space-held-under-pointer.png");
    QTest::mouseClick(rig.window(), Qt::LeftButton, Qt::NoModifier, pointer);
    EXPECT_TRUE(rig.settleUntil(
        [&] {
            return rig.fleet().selectedMachine() == std::optional<std::string>("studio") &&
                   rig.fleet().selectedSpace() == std::optional<std::string>("w1");
        },
        10))
        << rig.fleet().selectedMachine().value_or("none") << " "
        << rig.fleet().selectedSpace().value_or("none");
    // Said as the user reads it once the link tried the socket again (the end of the link
    // comes first): the daemon on this computer is not running, and how to start it, rather
    // than the socket's words; shown though the pointer still rests there, with no room made
    // past the list's ends for it.
    const std::string notRunning =
        "Tolvan's daemon is not running on " + upper +
        ", this computer: start it with `systemctl --user start tolvand`, or run tolvand.";
    auto reasonShown = [&] {
        QQuickItem* shown = rig.item("machine-reason-" + upper);
        return shown && shown->isVisible() ? shown->property("text").toString().toStdString()
                                           : std::string();
    };
    EXPECT_TRUE(rig.settleUntil([&] { return reasonShown() == notRunning; }, 30)) << reasonShown();
    auto noRoomMade = [&] {
        return list->property("topMargin").toDouble() == 0 &&
               list->property("bottomMargin").toDouble() == 0;
    };
    EXPECT_TRUE(noRoomMade());

    // The machine comes back while the pointer still rests there: its reason line goes, the
    // list within its ends.
    above.daemon().start();
    ASSERT_TRUE(rig.settleUntil([&] { return !rig.visible("machine-reason-" + upper); }, 60));
    EXPECT_TRUE(noRoomMade());
    rig.picture("sidebar-space-held-under-pointer-back.png");

    // Once the pointer leaves, the list is back within its ends: the machine's heading at its
    // top, the other machine's space below.
    QTest::mouseMove(rig.window(), QPoint(rig.window()->width() - 40, rig.window()->height() / 2));
    EXPECT_TRUE(rig.settleUntil([&] { return list->property("atYBeginning").toBool(); }, 10))
        << list->property("contentY").toDouble();
    EXPECT_GE(top(rig.item("machine-row-" + upper)), top(list));
    EXPECT_LT(top(rig.item("machine-row-" + upper)), top(studioSpace()));
}

#endif
