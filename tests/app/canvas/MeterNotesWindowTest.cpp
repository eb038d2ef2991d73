// The main-thread meter's notes as the user's work in the real main window makes them: a slow
// pass measured while the user opens a space whose panes hold conversations, goes to the overview,
// waits for its cards and pans it, and comes back home names the overview's making, updating,
// cards, headings, frames and commits, the agents panel, the conversations' bodies, scroll
// geometry and growth, and the composer's body.

#ifdef TOLVAN_WITH_APP

#include "app/WindowRig.hpp"
#include "app/canvas/PopOutFixture.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/diagnostics/MainThreadMeter.hpp"
#include "app/fleet/overview/OverviewModel.hpp"

#include <gtest/gtest.h>

#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QWheelEvent>

#include <chrono>
#include <set>
#include <string>
#include <thread>

using namespace tolvan;
using windowtest::WindowRig;

namespace meternotes {

Transcript talk(const std::string& pane, int turns) {
    Transcript t;
    const Date start = std::chrono::system_clock::now() - std::chrono::hours(1);
    for (int i = 0; i < turns; ++i) {
        const Date at = start + std::chrono::seconds(30 * i);
        t.entries.push_back(TranscriptEntry(
            EntryRole::user, "Question " + std::to_string(i) + " to " + pane, std::nullopt, at));
        t.entries.push_back(TranscriptEntry(EntryRole::assistant,
                                            "Answer " + std::to_string(i) + " from " + pane +
                                                ": the build is **green** again.",
                                            std::nullopt, at + std::chrono::seconds(5)));
    }
    t.lastActivity = start;
    t.turnFinished = true;
    return t;
}

/// The names of the notes of every slow pass, without "before." and the milliseconds.
std::set<std::string> noted(const MainThreadMeter::Spans& spans) {
    std::set<std::string> names;
    for (const MainThreadMeter::Slow& slow : spans.slow)
        for (std::string note : slow.notes) {
            if (note.rfind("before.", 0) == 0)
                continue;
            names.insert(note.substr(0, note.find('@')));
        }
    return names;
}

} // namespace meternotes

TEST(MeterNotesWindow, TheUsersWorkInTheWindowIsNotedByNameInTheSlowPassItRanIn) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    rig.addMachine(popoutfixture::studio("A"));
    for (const char* pane : {"p1", "p2"})
        rig.fleet().conversations.setLog(ConversationLog(meternotes::talk(pane, 30), 0,
                                                         ConversationLog::ToolMode::grouped, 2'000),
                                         {"A", pane});

    // One pass held open by hand from the window's opening (which makes the overview's plane)
    // around everything the user does, kept slow on purpose: the event loop's own hooks belong
    // to the app, not to this window.
    MainThreadMeter& meter = MainThreadMeter::shared();
    meter.start(false, false);
    meter.passBegan();
    ASSERT_TRUE(rig.open());
    QObject* overview = rig.window()->property("overview").value<QObject*>();
    ASSERT_TRUE(overview);

    rig.fleet().show({"A", "p1"});
    ASSERT_TRUE(rig.settleUntil(
        [&] { return rig.visible("canvas-cell-p2") && rig.visible("canvas-conversation-p1"); },
        10));
    rig.settle(0.3);

    rig.key(Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    OverviewModel& model = rig.fleet().overview();
    ASSERT_TRUE(rig.settleUntil([&] { return model.built().contains("A|p1"); }, 30));
    // The wheel pans the plane; a click on the card focuses it, and at rest the plane commits
    // the card and hands it the pointer.
    QQuickItem* plane = rig.item("overview");
    ASSERT_TRUE(plane);
    const QPointF middle = plane->mapToScene(QPointF(plane->width() / 2, plane->height() / 2));
    QWheelEvent wheel(middle, rig.window()->mapToGlobal(middle), QPoint(0, -40), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(rig.window(), &wheel);
    rig.settle(0.1);
    const OverviewLayout::Pane card = model.scene().placed.at("A|p1");
    const OverviewLayout::Camera camera = model.camera();
    const QPointF on = plane->mapToScene(QPointF(camera.x + camera.zoom * card.rect.midX(),
                                                 camera.y + camera.zoom * card.rect.midY()));
    QTest::mouseClick(rig.window(), Qt::LeftButton, Qt::NoModifier, on.toPoint());
    ASSERT_TRUE(
        rig.settleUntil([&] { return model.focused() == "A|p1" && model.interactive(); }, 10));
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            bool takes = false;
            QMetaObject::invokeMethod(overview, "takesPointer", Q_RETURN_ARG(bool, takes),
                                      Q_ARG(QString, QStringLiteral("A|p1")));
            return takes;
        },
        10));

    rig.key(Qt::Key_0, Qt::ControlModifier);
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("canvas-conversation-p1"); }, 10));
    rig.settle(0.2);

    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    meter.passEnded();
    const MainThreadMeter::Spans spans = meter.stop();
    ASSERT_EQ(spans.slow.size(), 1u);
    const std::set<std::string> names = meternotes::noted(spans);
    for (const char* name :
         {"overview.make", "overview.update", "overview.pane", "overview.mount",
          "overview.headings", "overview.frame", "overview.commit", "sidebar.agents",
          "conversation.body", "conversation.geometry", "conversation.grow", "composer.body"})
        EXPECT_TRUE(names.contains(name)) << name;
}

#endif
