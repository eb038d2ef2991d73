// The resize probe and its observation: the flag that keeps it off, the replies of the control
// request, and, in a real window under the offscreen platform, the probes' registry and geometry,
// the frames it samples and the clicks it counts while they pass through to what lies beneath.

#ifdef TOLVAN_WITH_APP

#include "app/shell/ui/PaneResizeProbe.hpp"
#include "app/WindowRig.hpp"
#include "app/shell/ui/PaneResizeObservation.hpp"
#include "app/shell/ui/WindowModels.hpp"

#include <gtest/gtest.h>

#include <map>

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>

#include <algorithm>
#include <memory>

namespace windowtest::window_rig {
void ensureApplication();
}

using namespace tolvan;

namespace {

/// A window at (40, 30) holding a mouse area under three probes: one shown, one hidden, one
/// inside a hidden item.
class ProbeScene {
public:
    ProbeScene() {
        PaneResizeProbe::registerType();
        QQmlComponent component(&engine_);
        component.setData(R"(
import QtQuick
import Tolvan.Diagnostics
Window {
    x: 40; y: 30; width: 300; height: 200
    MouseArea {
        objectName: "beneath"
        property int presses: 0
        anchors.fill: parent
        onPressed: presses += 1
    }
    PaneResizeProbe { objectName: "shown"; key: "pane:p1"; across: true; x: 10; y: 20; width: 100; height: 50 }
    PaneResizeProbe { objectName: "hidden"; key: "pane:p2"; visible: false; width: 10; height: 10 }
    Item { visible: false; PaneResizeProbe { objectName: "in-hidden"; key: "pane:p3"; width: 10; height: 10 } }
}
)",
                          QUrl());
        window_.reset(qobject_cast<QQuickWindow*>(component.create()));
    }

    QQuickWindow* window() const { return window_.get(); }
    PaneResizeProbe* probe(const char* name) const {
        return window_->findChild<PaneResizeProbe*>(name);
    }
    bool show() {
        window_->show();
        return QTest::qWaitForWindowExposed(window_.get());
    }
    /// Frames as the scene graph reports them, without waiting for a renderer.
    void frames(int count) {
        for (int i = 0; i < count; ++i)
            emit window_->frameSwapped();
    }

private:
    // The application comes before the engine.
    bool application_ = (windowtest::window_rig::ensureApplication(), true);
    QQmlEngine engine_;
    std::unique_ptr<QQuickWindow> window_;
};

JSON request(PaneResizeObservation& observation, const char* action) {
    return observation.control(action ? JSON(JSON::Object{{"action", action}})
                                      : JSON(JSON::Object{}));
}

std::size_t samples(const JSON& reply) {
    const JSON::Array* list = reply.arrayMember("samples");
    return list ? list->size() : 0;
}

JSON events(std::initializer_list<std::pair<const char*, int>> counts) {
    JSON::Object object;
    for (const auto& [type, count] : counts)
        object.insert_or_assign(type, count);
    return object;
}

} // namespace

TEST(PaneResizeObservation, OnlyExactlyOneTurnsItOnAndOffItAnswersEveryActionWithAnError) {
    const struct {
        const char* value;
        bool enabled;
    } values[] = {{nullptr, false}, {"true", false}, {"", false}, {"1 ", false}, {"1", true}};
    for (const auto& value : values)
        EXPECT_EQ(PaneResizeObservation::enabledBy(value.value), value.enabled)
            << (value.value ? value.value : "unset");

    ProbeScene scene;
    ASSERT_TRUE(scene.window());
    PaneResizeObservation off(false);
    const JSON notEnabled = JSON::Object{{"error", "resize observation is not enabled"}};
    for (const char* action : {static_cast<const char*>(nullptr), "prepare", "start", "stop", "x"})
        EXPECT_EQ(request(off, action), notEnabled) << (action ? action : "no action");
    // Nothing started: frames add nothing even once the observation is on elsewhere.
    scene.frames(3);
    PaneResizeObservation on(true);
    EXPECT_EQ(samples(request(on, nullptr)), 0u);
}

TEST(PaneResizeObservation, TheMainWindowPlacesTheComposerProbeOnlyWhenEnabled) {
    windowtest::WindowRig rig;
    MachineSnapshot snapshot;
    snapshot.machine = "studio";
    snapshot.takenAt = std::chrono::system_clock::now();
    PanexWorkspace space;
    space.workspaceID = "w1";
    space.label = "notes";
    space.number = 1;
    snapshot.workspaces = {space};
    PanexAgent agent;
    agent.paneID = "p3";
    agent.workspaceID = "w1";
    agent.tabID = "w1-t1";
    agent.agent = "claude";
    agent.name = "notes";
    snapshot.agents = {agent};
    rig.addMachine(snapshot);
    ASSERT_TRUE(rig.open());
    rig.fleet().activate(AgentRef{"studio", "p3"});
    rig.settle();
    // This process runs without TOLVAN_RESIZE_PROBE.
    EXPECT_TRUE(PaneResizeProbe::registered().empty());

    rig.models().appWindow().setResizeProbeEnabled(true);
    rig.settle();
    // The composer's probe, and the one-point marker at the end of the conversation's rows.
    std::map<std::string, PaneResizeProbe*> probes;
    for (PaneResizeProbe* probe : PaneResizeProbe::registered())
        probes[probe->key().toStdString()] = probe;
    ASSERT_EQ(probes.size(), 2u);
    ASSERT_TRUE(probes.contains("composer:p3"));
    ASSERT_TRUE(probes.contains("conversation-bottom:p3"));
    QQuickItem* composer = rig.item("composer");
    ASSERT_TRUE(composer);
    EXPECT_EQ(probes["composer:p3"]->size(), composer->size());
    EXPECT_EQ(probes["conversation-bottom:p3"]->height(), 1);
    EXPECT_FALSE(probes["conversation-bottom:p3"]->across());
    const JSON::Array geometry = PaneResizeObservation::geometry();
    ASSERT_EQ(geometry.size(), 2u);
    for (const auto& entry : geometry)
        if (const auto* key = entry.stringMember("key"); key && *key == "composer:p3")
            EXPECT_EQ(*entry.doubleMember("width"), composer->width());

    rig.close();
    EXPECT_TRUE(PaneResizeProbe::registered().empty());
}

TEST(PaneResizeObservation, HiddenProbesStayRegisteredButAreLeftOutOfTheGeometry) {
    ProbeScene scene;
    ASSERT_TRUE(scene.window());
    ASSERT_TRUE(scene.show());
    std::vector<PaneResizeProbe*> registered = PaneResizeProbe::registered();
    std::sort(registered.begin(), registered.end());
    std::vector<PaneResizeProbe*> all = {scene.probe("shown"), scene.probe("hidden"),
                                         scene.probe("in-hidden")};
    std::sort(all.begin(), all.end());
    EXPECT_EQ(registered, all);

    // The window sits at (40, 30) of the primary screen; y grows downwards.
    const QPoint origin = QGuiApplication::primaryScreen()->geometry().topLeft();
    ASSERT_EQ(scene.window()->position() - origin, QPoint(40, 30));
    PaneResizeObservation observation(true);
    const JSON state = request(observation, nullptr);
    const JSON::Array* geometry = state.arrayMember("geometry");
    ASSERT_TRUE(geometry);
    ASSERT_EQ(geometry->size(), 1u);
    EXPECT_EQ(geometry->front(), JSON(JSON::Object{{"key", "pane:p1"},
                                                   {"across", true},
                                                   {"x", 50},
                                                   {"y", 50},
                                                   {"width", 100},
                                                   {"height", 50}}));

    // Out of its window, a probe leaves the registry; back in, it joins again.
    PaneResizeProbe* hidden = scene.probe("hidden");
    QQuickItem* parent = hidden->parentItem();
    hidden->setParentItem(nullptr);
    EXPECT_EQ(PaneResizeProbe::registered().size(), 2u);
    hidden->setParentItem(parent);
    EXPECT_EQ(PaneResizeProbe::registered().size(), 3u);
}

TEST(PaneResizeObservation, AFreshStartSamplesEveryFrameButTheFirstOnOneRoad) {
    ProbeScene scene;
    ASSERT_TRUE(scene.window());
    ASSERT_TRUE(scene.show());
    PaneResizeObservation observation(true);

    // A first measurement with frames and a click, then a second start: one road, all afresh.
    request(observation, "start");
    scene.frames(4);
    QTest::mouseClick(scene.window(), Qt::LeftButton, {}, QPoint(30, 30));
    request(observation, "start");
    scene.frames(5);
    JSON state = request(observation, "stop");
    ASSERT_EQ(samples(state), 4u) << state.serialized();
    EXPECT_EQ(*state.member("mouse_events"), events({}));
    const JSON& sample = state.arrayMember("samples")->back();
    EXPECT_GE(*sample.doubleMember("elapsed_ms"), *sample.doubleMember("callback_ms"));
    EXPECT_EQ(sample.arrayMember("geometry")->size(), 1u);

    // Stopped: frames add nothing, and requests without an action only read.
    scene.frames(3);
    for (const JSON& params : {JSON(JSON::Object{}), JSON(JSON::Object{{"action", 5}}),
                               JSON(JSON::Object{{"action", "bogus"}})})
        EXPECT_EQ(observation.control(params), state) << params.serialized();
}

TEST(PaneResizeObservation, FramesKeepComingWhileSamplingARealWindow) {
    ProbeScene scene;
    ASSERT_TRUE(scene.window());
    ASSERT_TRUE(scene.show());
    PaneResizeObservation observation(true);
    request(observation, "start");
    // Nothing in the scene changes: only the observation's own requests bring frames.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (samples(request(observation, nullptr)) < 3 && std::chrono::steady_clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const JSON state = request(observation, "stop");
    ASSERT_GE(samples(state), 3u);
    const double fps = *state.doubleMember("screen_max_fps");
    if (fps > 0)
        EXPECT_DOUBLE_EQ(*state.arrayMember("samples")->front().doubleMember("display_ms"),
                         1000 / fps);
}

TEST(PaneResizeObservation, ClicksPassThroughTheProbeAndLeftButtonEventsAreCounted) {
    ProbeScene scene;
    ASSERT_TRUE(scene.window());
    ASSERT_TRUE(scene.show());
    PaneResizeObservation observation(true);
    request(observation, "start");
    // Inside the shown probe's bounds (10, 20, 100 x 50).
    const QPoint onProbe(40, 40);
    QTest::mouseClick(scene.window(), Qt::LeftButton, {}, onProbe);
    QTest::mouseClick(scene.window(), Qt::LeftButton, {}, onProbe);
    QTest::mouseClick(scene.window(), Qt::RightButton, {}, onProbe);
    EXPECT_EQ(scene.window()->findChild<QQuickItem*>("beneath")->property("presses"), 2);
    EXPECT_EQ(*request(observation, nullptr).member("mouse_events"), events({{"1", 2}, {"2", 2}}));

    // A drag: one press, three moves with the button down, one release.
    QTest::mousePress(scene.window(), Qt::LeftButton, {}, onProbe);
    for (int step = 1; step <= 3; ++step)
        QTest::mouseMove(scene.window(), onProbe + QPoint(10 * step, 0));
    QTest::mouseRelease(scene.window(), Qt::LeftButton, {}, onProbe + QPoint(30, 0));
    request(observation, "stop");
    QTest::mouseClick(scene.window(), Qt::LeftButton, {}, onProbe);
    EXPECT_EQ(*request(observation, nullptr).member("mouse_events"),
              events({{"1", 3}, {"2", 3}, {"6", 3}}));
}

TEST(PaneResizeObservation, PrepareWithoutAFastScreenLeavesTheWindowAndStartNeedsAProbe) {
    windowtest::window_rig::ensureApplication();
    PaneResizeObservation observation(true);
    // No probe in a window: nothing to sample, and no screen to read.
    EXPECT_EQ(request(observation, "start"), JSON(JSON::Object{{"error", "no pane views"}}));
    EXPECT_EQ(*request(observation, "stop").doubleMember("screen_max_fps"), 0);

    ProbeScene scene;
    ASSERT_TRUE(scene.window());
    ASSERT_TRUE(scene.show());
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen->refreshRate() >= 120)
            GTEST_SKIP() << "a screen here refreshes at 120 Hz or more";
    const QRect before = scene.window()->geometry();
    const JSON state = request(observation, "prepare");
    QCoreApplication::processEvents();
    EXPECT_EQ(scene.window()->geometry(), before);
    // The offscreen platform's screens report 60 frames per second.
    EXPECT_EQ(*state.doubleMember("screen_max_fps"), 60);
}

#endif
