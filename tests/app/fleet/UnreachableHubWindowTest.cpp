// The app started while its hub cannot be reached, on the real main window: the hub's agents and
// what they asked come from the snapshot kept at the last quit, over empty conversations. The
// pane says why the machine cannot be reached, what the agent asks is marked as not current and
// its choices rest (a click sends nothing), until the machine is reached again.

#ifdef TOLVAN_WITH_APP

#include "app/WindowRig.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/machines/FleetArchive.hpp"
#include "app/fleet/machines/MachineState.hpp"
#include "app/shell/ui/WindowModels.hpp"

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using namespace tolvan;
using windowtest::WindowRig;

namespace waitinganswerwindow {
/// The hub with one agent asking which database to use (WaitingAnswerWindowTest.cpp).
MachineSnapshot remotebox();
} // namespace waitinganswerwindow

namespace unreachablehubwindow {

/// The hub as it was at the last quit.
MachineSnapshot lastSeen() {
    return waitinganswerwindow::remotebox();
}

/// The visible item showing exactly `text` inside `within`.
QQuickItem* shownText(QQuickItem* within, const QString& text) {
    return windowtest::findItem(within, [&](QQuickItem* item) {
        return item->isVisible() && item->property("text").toString() == text;
    });
}

} // namespace unreachablehubwindow

TEST(UnreachableHubWindow, TheKeptQuestionsOfAHubNotReachedAreNotCurrentAndTheirChoicesRest) {
    using namespace unreachablehubwindow;
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    // The machine archive the last run wrote, read at start; the hub's link finds nothing there.
    const std::string archivePath = rig.dir() + "/machines.json";
    {
        MachineArchive written(archivePath, 0);
        MachineArchive::Saved saved;
        saved.snapshots = {{"remotebox", lastSeen()}};
        written.save(saved);
        written.flush();
    }
    rig.fleet().archive.keepMachines(std::make_shared<MachineArchive>(archivePath, 0.05));
    rig.fleet().add("remotebox", Endpoint::local("unused"));
    MachineState* hub = rig.fleet().machine("remotebox");
    ASSERT_TRUE(hub && hub->restoredSnapshot);
    ASSERT_TRUE(rig.open());
    rig.window()->resize(1100, 760);
    ASSERT_TRUE(rig.settleUntil([&] { return hub->lastError().has_value(); }, 20));

    // The user opens the waiting agent from the sidebar.
    QQuickItem* row = nullptr;
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            row = windowtest::findItem(rig.item("agents-list"), [](QQuickItem* item) {
                return item->objectName() == "agent-p1";
            });
            return row && row->isVisible() && row->height() > 0;
        },
        10));
    rig.settle(0.3);
    QTest::mouseClick(rig.window(), Qt::LeftButton, Qt::NoModifier,
                      row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint());
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("strip-not-current"); }, 10));

    // The pane says why its machine cannot be reached, in the link's own words.
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("pane-unreachable-p1"); }, 10));
    QQuickItem* banner = rig.item("pane-unreachable-p1");
    // The socket's words name no machine: they follow the machine's name, one sentence.
    const QString why =
        QString::fromStdString("remotebox cannot be reached: " + *hub->lastError() + ".");
    EXPECT_TRUE(shownText(banner, why)) << why.toStdString();
    // What the agent asks stands, marked as not current, and its choices rest.
    EXPECT_EQ(rig.item("strip-not-current")->property("text").toString().toStdString(),
              *rig.fleet().notCurrent("remotebox"));
    QQuickItem* choice = rig.item("choice-2");
    ASSERT_TRUE(choice && choice->isVisible());
    EXPECT_FALSE(choice->isEnabled());
    rig.picture("window-unreachable-hub-question.png");
    QTest::mouseClick(
        rig.window(), Qt::LeftButton, Qt::NoModifier,
        choice->mapToScene(QPointF(choice->width() / 2, choice->height() / 2)).toPoint());
    rig.key(Qt::Key_2);
    rig.settle(0.5);
    EXPECT_TRUE(rig.fleet().outbox().unfinished("remotebox").empty()) << "a stale choice was sent";
    EXPECT_FALSE(rig.fleet().sent().has_value());
    EXPECT_TRUE(rig.fleet().entry(AgentRef{"remotebox", "p1"}).has_value());

    // Reached again (as a link that delivers does): the question is current and answerable, and
    // the pane no longer says the machine is away.
    hub->restoredSnapshot = false;
    hub->setConnected(true);
    hub->setLastError(std::nullopt);
    rig.fleet().applySnapshot(lastSeen(), "remotebox");
    EXPECT_TRUE(rig.settleUntil(
        [&] { return !rig.visible("strip-not-current") && !rig.visible("pane-unreachable-p1"); },
        10));
    ASSERT_TRUE(rig.settleUntil(
        [&] { return rig.item("choice-2") && rig.item("choice-2")->isEnabled(); }, 10));
}

TEST(UnreachableHubWindow, OnThePanexMachinesRoadAKeptQuestionIsNotCurrentAndTheNextStepPassesIt) {
    using namespace unreachablehubwindow;
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    const std::string archivePath = rig.dir() + "/machines.json";
    {
        MachineArchive written(archivePath, 0);
        MachineArchive::Saved saved;
        saved.snapshots = {{"remotebox", lastSeen()}};
        written.save(saved);
        written.flush();
    }
    rig.fleet().archive.keepMachines(std::make_shared<MachineArchive>(archivePath, 0.05));
    // A machine of this computer, linked, whose agent asks now.
    MachineSnapshot studio = windowtest::oneAgentMachine("studio", "p2", "web", "builder");
    AttentionItem asks = lastSeen().queue.front();
    asks.fingerprint = {"studio", "p2", 3, asks.kind, "ask-p2"};
    asks.card.machine = "studio";
    asks.card.paneID = "p2";
    asks.card.title = "builder";
    studio.queue = {asks};
    rig.holdLinks();
    rig.addMachine(studio);
    // The machine the multiplexer lists, through its ssh tunnel, whose local end nobody serves:
    // it has not been reached since the start.
    rig.fleet().openerFactory = [](const Endpoint& endpoint) {
        return Fleet::endpointOpener(endpoint);
    };
    rig.fleet().add("remotebox", Endpoint{Endpoints::Ssh{"remotebox", ".config/tolvan/tolvand.sock",
                                                         rig.dir() + "/machines/remotebox.sock"}});
    MachineState* kept = rig.fleet().machine("remotebox");
    ASSERT_TRUE(kept && kept->restoredSnapshot);
    ASSERT_TRUE(rig.open());
    rig.window()->resize(1100, 760);
    ASSERT_TRUE(rig.settleUntil([&] { return kept->lastError().has_value(); }, 20));
    ASSERT_EQ(rig.fleet().queue().size(), 2u); // both are listed

    // Ctrl+J goes to the question that can be answered now, and stays there: the kept one is
    // passed.
    const AgentRef live{"studio", "p2"};
    rig.key(Qt::Key_J, Qt::ControlModifier);
    ASSERT_TRUE(rig.settleUntil([&] { return rig.fleet().selectedAgent() == live; }, 10));
    rig.key(Qt::Key_J, Qt::ControlModifier);
    rig.settle(0.3);
    EXPECT_EQ(rig.fleet().selectedAgent(), live);
    rig.key(Qt::Key_J, Qt::ControlModifier | Qt::ShiftModifier);
    rig.settle(0.3);
    EXPECT_EQ(rig.fleet().selectedAgent(), live);

    // Opened from the sidebar it stands as the hub's do: not current, its choices resting.
    QQuickItem* row = nullptr;
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            row = windowtest::findItem(rig.item("agents-list"), [](QQuickItem* item) {
                return item->objectName() == "agent-p1";
            });
            return row && row->isVisible() && row->height() > 0;
        },
        10));
    rig.settle(0.3);
    QTest::mouseClick(rig.window(), Qt::LeftButton, Qt::NoModifier,
                      row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint());
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("strip-not-current"); }, 10));
    QQuickItem* choice = rig.item("choice-2");
    ASSERT_TRUE(choice && choice->isVisible());
    EXPECT_FALSE(choice->isEnabled());
    rig.picture("window-kept-question-panex-machines.png");
    rig.key(Qt::Key_2);
    rig.settle(0.3);
    EXPECT_TRUE(rig.fleet().outbox().unfinished("remotebox").empty()) << "a stale choice was sent";

    // Reached again, its question is one the next step visits.
    kept->restoredSnapshot = false;
    kept->setConnected(true);
    kept->setLastError(std::nullopt);
    rig.fleet().applySnapshot(lastSeen(), "remotebox");
    rig.fleet().show(live);
    std::vector<AgentRef> visited;
    for (int step = 0; step < 2; ++step) {
        rig.key(Qt::Key_J, Qt::ControlModifier);
        rig.settle(0.3);
        if (rig.fleet().selectedAgent())
            visited.push_back(*rig.fleet().selectedAgent());
    }
    EXPECT_EQ(visited, (std::vector<AgentRef>{{"remotebox", "p1"}, live}));
}

#endif
