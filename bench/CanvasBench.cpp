// The main window's space canvas over one tab of 16 panes (a 4 x 4 grid), a divider dragged at
// 60 pointer events a second: the main-thread work of one display frame. Two cases, so the drag
// stands beside its floor:
//   EmptyFrame    nothing changed: posted events, polish and one frame drawn (the floor);
//   DividerDrag   one pointer event on the outer divider (the cells re-placed from the drag's
//                 ratios, no action sent), then the same frame;
//   DividerDragItems  the same event and the items brought up to date (bindings, layouts and
//                 polish), no frame drawn: what the main thread does when a render thread draws.
// Target: DividerDrag under 4 ms beside EmptyFrame. Compare them with interleaved repetitions:
//   canvas_bench --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true
// Runs on the offscreen platform; the views are the app's own.

#include "app/canvas/ui/SpaceCanvasModel.hpp"
#include "MainWindowRig.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/onboarding/FeedbackMotion.hpp"
#include "app/shell/ui/WindowModels.hpp"
#include "core/config/TolvanConfig.hpp"
#include "core/overview/PaneTree.hpp"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

using namespace tolvan;

constexpr int paneCount = 16;

/// Panes `from`..`to` (exclusive) halved along `direction`, each half again, evenly.
PaneTree halves(int from, int to, const std::string& direction,
                const std::function<PaneTree(int)>& leaf) {
    if (to - from == 1)
        return leaf(from);
    int middle = (from + to) / 2;
    return PaneTree::split(direction, 0.5, halves(from, middle, direction, leaf),
                           halves(middle, to, direction, leaf));
}

MachineSnapshot sixteenPanes() {
    MachineSnapshot snapshot;
    snapshot.machine = "m";
    snapshot.takenAt = std::chrono::system_clock::now();
    PanexWorkspace space;
    space.workspaceID = "w1";
    space.label = "grid";
    space.number = 1;
    snapshot.workspaces.push_back(space);
    TabLayout layout;
    layout.tabID = "t1";
    layout.workspaceID = "w1";
    layout.area = {0, 0, 240, 64};
    // Four rows of four, panes p0..p15.
    PaneTree tree = halves(0, 4, "down", [](int row) {
        return halves(0, 4, "right", [row](int column) {
            return PaneTree::leaf("p" + std::to_string(row * 4 + column));
        });
    });
    layout = laying(layout, tree);
    snapshot.layouts = std::vector<TabLayout>{layout};
    snapshot.tabs = std::vector<PanexTab>{PanexTab{"t1", "w1", 1, "t1", {}, paneCount}};
    for (const PaneFrame& frame : layout.panes) {
        PanexAgent agent;
        agent.paneID = frame.paneID;
        agent.tabID = "t1";
        agent.workspaceID = "w1";
        agent.agent = "claude";
        agent.name = "agent " + frame.paneID;
        agent.cwd = "/src/grid";
        agent.status = panex::AgentStatus::Case::working;
        snapshot.agents.push_back(agent);
    }
    return snapshot;
}

struct Bench : benchrig::MainWindowRig {
    SpaceCanvasModel* canvas = nullptr;
    std::string split;
    int step = 0;

    Bench()
        : MainWindowRig("canvas_bench", [](Fleet& fleet, const std::string& dir) {
              fleet.add("m", Endpoint::local(dir + "/nobody.sock"));
              fleet.applySnapshot(sixteenPanes(), "m");
          }),
          split(sixteenPanes().layouts->front().splits->front().id) {}

    bool openWindow() {
        if (window)
            return canvas != nullptr;
        // The launch moment plays over a run's first window for its first seconds; taken here,
        // it never draws into the frames measured.
        FeedbackMotion::claimLaunchMoment();
        if (!load())
            return false;
        fleet->show({"m", "p0"});
        canvas = qobject_cast<SpaceCanvasModel*>(
            engine->rootContext()->contextProperty("spaceCanvas").value<QObject*>());
        drawFrame();
        return canvas != nullptr;
    }

    /// The whole frame: the items brought up to date, then the scene drawn.
    void drawFrame() {
        updateItems();
        benchmark::DoNotOptimize(window->grabWindow());
    }

    /// The items brought up to date without letting the window's update request draw a frame
    /// (processing events would: the offscreen platform draws on the main thread).
    void polishItems() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        std::function<void(QQuickItem*)> polish = [&](QQuickItem* item) {
            item->ensurePolished();
            for (QQuickItem* child : item->childItems())
                polish(child);
        };
        polish(window->contentItem());
    }

    /// One pointer event on the outer divider: the pointer sweeps back and forth across the
    /// middle.
    void dragOnce() {
        double x = 300 + 200 * ((++step % 20) / 20.0);
        canvas->dragDivider(QString::fromStdString(split), x, x * 0.6);
    }
};

Bench& bench() {
    static Bench instance;
    return instance;
}

void EmptyFrame(benchmark::State& state) {
    Bench& b = bench();
    if (!b.openWindow()) {
        state.SkipWithError("the window did not load");
        return;
    }
    for (auto _ : state)
        b.drawFrame();
}
BENCHMARK(EmptyFrame)->Unit(benchmark::kMillisecond);

void DividerDrag(benchmark::State& state) {
    Bench& b = bench();
    if (!b.openWindow()) {
        state.SkipWithError("the window did not load");
        return;
    }
    for (auto _ : state) {
        b.dragOnce();
        b.drawFrame();
    }
    state.counters["cells"] = static_cast<double>(paneCount);
}
BENCHMARK(DividerDrag)->Unit(benchmark::kMillisecond);

/// The drag's event and the items brought up to date, without drawing: what the main thread
/// does when a render thread draws (the offscreen platform draws in software on the main
/// thread, which DividerDrag includes). Only polish runs here: processing events would let the
/// window's update request draw a frame too.
void DividerDragItems(benchmark::State& state) {
    Bench& b = bench();
    if (!b.openWindow()) {
        state.SkipWithError("the window did not load");
        return;
    }
    for (auto _ : state) {
        b.dragOnce();
        b.polishItems();
    }
}
BENCHMARK(DividerDragItems)->Unit(benchmark::kMillisecond);

} // namespace
