// The main window's space canvas over one tab of 16 panes (4 columns of 4), each cell showing its
// pane's live conversation of twenty prompts and answers, a divider dragged at 60 pointer events
// a second: the work of one display frame. The cases, so the drag stands beside its floor:
//   EmptyFrame    nothing changed: posted events, polish and one frame drawn (the floor);
//   DividerDrag   one pointer event on the outer divider (half the cells change their width, no
//                 action sent), then the same frame;
//   DividerDragItems  the same event and the items brought up to date (bindings, layouts and
//                 polish), no frame drawn: near what the main thread does when a render thread
//                 draws (this walk polishes every item, a render loop only those that ask).
// Each runs with no agent waiting (waiting:0) and with every cell's agent waiting for the user on
// a question with choices (waiting:1), the tab a user who left sixteen agents running comes back
// to.
// Compare them with interleaved repetitions:
//   canvas_bench --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true
// Runs on the offscreen platform, whose software rasteriser draws on the main thread: DividerDrag
// is mostly that drawing. The goal, under 4 ms of main-thread work a frame, is measured as a
// desktop runs the drag, with the scene drawn on a render thread, by canvas_desktop_bench.

#include "CanvasGrid.hpp"
#include "MainWindowRig.hpp"
#include "app/canvas/ui/SpaceCanvasModel.hpp"
#include "app/onboarding/FeedbackMotion.hpp"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEvent>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>

#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace {

using namespace tolvan;

using canvasgrid::paneCount;

struct Bench : benchrig::MainWindowRig {
    SpaceCanvasModel* canvas = nullptr;
    std::string split;
    int step = 0;

    Bench() : MainWindowRig("canvas_bench", canvasgrid::fill), split(canvasgrid::outerSplit()) {}

    bool openWindow() {
        if (window)
            return canvas != nullptr;
        // The launch moment plays over a run's first window for its first seconds; taken here,
        // it never draws into the frames measured.
        FeedbackMotion::claimLaunchMoment();
        if (!load())
            return false;
        fleet->show({"m", "p0"});
        canvas = qobject_cast<SpaceCanvasModel*>(window->property("spaceCanvas").value<QObject*>());
        if (!canvas)
            return false;
        canvasgrid::waitUntilLaidOut(*canvas, [&] { drawFrame(); });
        return true;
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

    /// How many cells show their full reply area and how many a light one: what the frames
    /// measured carry.
    std::pair<int, int> replyAreas() const { return canvasgrid::replyAreas(window->contentItem()); }

    /// Every cell's agent waiting (or none), the cells' reply areas made and settled, before a
    /// case measures.
    void setWaiting(bool waiting) {
        if (waiting == waitingNow)
            return;
        waitingNow = waiting;
        canvasgrid::setWaiting(*fleet, waiting);
        canvasgrid::untilReplyAreasSettle(window->contentItem(), [&] {
            QCoreApplication::processEvents();
            drawFrame();
        });
    }
    bool waitingNow = false;

    /// One pointer event on the outer divider: the pointer sweeps back and forth across the
    /// middle.
    void dragOnce() {
        double x = 300 + 200 * ((++step % 20) / 20.0);
        canvas->dragDivider(QString::fromStdString(split), x, x * 0.6);
    }
};

std::unique_ptr<Bench>& made() {
    static std::unique_ptr<Bench> instance;
    return instance;
}

Bench& bench() {
    if (!made())
        made() = std::make_unique<Bench>();
    return *made();
}

void EmptyFrame(benchmark::State& state) {
    Bench& b = bench();
    if (!b.openWindow()) {
        state.SkipWithError("the window did not load");
        return;
    }
    b.setWaiting(state.range(0) != 0);
    for (auto _ : state)
        b.drawFrame();
    state.counters["fullReplies"] = b.replyAreas().first;
    state.counters["lightReplies"] = b.replyAreas().second;
}
BENCHMARK(EmptyFrame)->ArgName("waiting")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void DividerDrag(benchmark::State& state) {
    Bench& b = bench();
    if (!b.openWindow()) {
        state.SkipWithError("the window did not load");
        return;
    }
    b.setWaiting(state.range(0) != 0);
    for (auto _ : state) {
        b.dragOnce();
        b.drawFrame();
    }
    state.counters["cells"] = static_cast<double>(paneCount);
    state.counters["conversations"] = static_cast<double>(b.canvas->conversationsMade());
    state.counters["fullReplies"] = b.replyAreas().first;
    state.counters["lightReplies"] = b.replyAreas().second;
}
BENCHMARK(DividerDrag)->ArgName("waiting")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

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
    b.setWaiting(state.range(0) != 0);
    for (auto _ : state) {
        b.dragOnce();
        b.polishItems();
    }
}
BENCHMARK(DividerDragItems)->ArgName("waiting")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The window goes while the application's state still stands: from a static's destructor
    // at exit, Qt's own statics would be gone already and its controls' teardown would crash.
    made().reset();
    return 0;
}
