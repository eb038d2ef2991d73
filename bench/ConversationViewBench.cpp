// The conversation view in the main window over a generated conversation of 10,000 rows (about
// 50 MiB of text: prompts, tool groups and long Markdown answers with code, lists and tables),
// on the offscreen platform in a release build. Not a Google Benchmark program: each figure is
// main-thread work per frame, measured beside its floor (an empty frame of the same window, the
// same number of times, interleaved with the case), as wall time and as the main thread's
// processor time (which a loaded machine does not inflate). A frame is what a display's frame
// makes the main thread do: the fleet's work that came due, posted events, deferred deletes,
// then the window's render loop answering its update request, once: polish of the items that
// asked for it (lists make their delegates here), sync and the software render of what changed.
// The platform's own update requests are held out, so no frame draws twice, and no item is
// polished that did not ask (a layout polished anyway lays its items out again):
//   first screen  selecting the pane once its log is ready, through the first two frames
//                 (the first repetition is cold; later ones find the rendered messages cached);
//   scroll        the list moved from its end to its start and back over the rows laid out, by
//                 half its height each frame (ten times as far as the fastest fling), each step
//                 one frame (99th percentile);
//   fling         the same at the fastest fling the list takes (its maximum flick velocity at 60
//                 frames a second; the wheel flings it too), `--fling-reps` passes (1: a pass
//                 takes ten times the frames);
//   delegates     the live row delegates at the end and at their most while scrolling;
//   streaming     the live reply growing by a few words at 60 updates a second, a paragraph
//                 every eight updates (99th percentile); beside it the same frames cut in two,
//                 the update's own work and the render loop's pass (polish, sync, drawing),
//                 each beside the floor's part; and a word taken as the daemon's watch brings
//                 it, through the preparation, beside the same word stored straight into the
//                 cache (the update's own work, the render loop's pass left out of both).
// Usage: conversation_view_bench [--reps N] [--rows N] [--grow-seconds S]
//                                [--only first|scroll|fling|stream] [--fling-reps N] [--frames
//                                FILE]
// With --frames each scroll, fling and streaming frame is written to FILE as a line of its start
// and end on the monotonic clock (seconds, as `perf record -k mono` stamps its samples) and its
// main-thread processor time (ms), so that a profile can be cut down to the slow frames.
// Run with QT_LOGGING_RULES=qt.qml.gc.allocatorStats=true, it counts the script engine's garbage
// collections in the streaming case's updates (the engine's own report of each is left out).

#include "ConversationRecord.hpp"
#include "FrameFigures.hpp"
#include "MainWindowRig.hpp"
#include "app/conversation/ConversationPreparation.hpp"
#include "app/conversation/ui/ConversationViewModel.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/shell/ui/WindowModels.hpp"
#include "core/config/TolvanConfig.hpp"

#include <QApplication>
#include <QLoggingCategory>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace tolvan;
using Clock = std::chrono::steady_clock;

using benchrig::Figures;
using benchrig::threadCpuMs;

/// The script engine's collections so far while `countingCollections`, from its own report of
/// each (given only while its category is on), which is not printed.
int collections = 0;
bool countingCollections = false;
QtMessageHandler passedOn = nullptr;
void countCollections(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (context.category && std::strcmp(context.category, "qt.qml.gc.allocatorStats") == 0) {
        if (countingCollections && message.startsWith(QLatin1String("========== GC")))
            ++collections;
        return;
    }
    if (passedOn)
        passedOn(type, context, message);
}

struct Bench : benchrig::MainWindowRig {

    Bench() : MainWindowRig("conversation_view_bench", benchrig::fillStudio) {}

    bool open() {
        if (!load())
            return false;
        window->resize(1320, 840);
        window->installEventFilter(&held);
        QObject::connect(
            window, &QQuickWindow::afterRendering, window, [this] { ++draws; },
            Qt::DirectConnection);
        frame();
        // Past the launch moment of the run's first window (an animation over the whole window
        // for about 2.4 s), which would weigh on the first cases and their floors alike.
        const auto launched = Clock::now() + std::chrono::seconds(3);
        while (Clock::now() < launched) {
            pump();
            frame();
        }
        return true;
    }

    /// One display frame's main-thread work: the fleet's due work, posted events, then the
    /// render loop's pass (polish, sync, the scene drawn), once.
    void frame() {
        work();
        draw();
    }
    /// A frame up to the render loop's pass: the fleet's due work and posted events. Not the
    /// rig's updateItems(): its walk calls every item's updatePolish(), asked for or not, and
    /// every layout in the window (the hidden sheets' too) laid its items out again each frame.
    void work() {
        ++frames;
        main->runFor(0);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        // The objects let go of with deleteLater (delegates the list dropped, a loader's old
        // item), deleted as a running event loop deletes them on each pass. The bench runs no
        // event loop, and without this they would never be deleted: each frame's posted events
        // would be scanned past all of them, a cost that grows with every frame and that the
        // app does not have.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    /// The render loop's pass, as the display's frame makes it: the window's own update request,
    /// answered with polish of the items that asked for it (lists make their delegates here),
    /// sync and the software render of what changed, shown in the window. Only here: see
    /// HeldUpdates.
    void draw() {
        held.letThrough = true;
        QEvent request(QEvent::UpdateRequest);
        QCoreApplication::sendEvent(window, &request);
        held.letThrough = false;
    }

    /// The platform's own update requests, held out of the window. A changed scene starts a
    /// short timer that asks the window to draw; the bench's processEvents delivers it whenever
    /// it has run out, and the scene was drawn there as well as in draw(): a second pass in some
    /// frames and not others (a quarter of the scroll frames, half of the empty ones), which no
    /// display's frame has. With them held, every frame draws exactly once, in draw().
    struct HeldUpdates : QObject {
        bool letThrough = false;
        bool eventFilter(QObject*, QEvent* event) override {
            return event->type() == QEvent::UpdateRequest && !letThrough;
        }
    } held;
    /// The scene's draws and the bench's frames so far, to show a frame draws once.
    int draws = 0, frames = 0;
    /// The main thread's processor time since the last mark, in ms, and a new mark.
    double markCpu = 0;
    double sinceMark() {
        const double now = threadCpuMs();
        const double ms = now - markCpu;
        markCpu = now;
        return ms;
    }

    /// Between frames: the fleet's timed work that came due (the layout budget's grants) and Qt's
    /// timers, unmeasured.
    void pump() {
        main->runFor(0.004);
        QCoreApplication::processEvents();
    }

    /// The main thread's processor time for the last timed() work, in ms: the work itself,
    /// without the time the thread waited for a core on a loaded machine.
    double lastCpu = 0;
    /// The frames the last timed() work ran and the times it drew the scene.
    int lastFrames = 0, lastDraws = 0;

    template <typename F> double timed(F&& work) {
        const int framesStart = frames, drawsStart = draws;
        const double cpuStart = threadCpuMs();
        const auto start = Clock::now();
        work();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        lastCpu = threadCpuMs() - cpuStart;
        lastFrames = frames - framesStart;
        lastDraws = draws - drawsStart;
        return ms;
    }
};

void report(const char* name, Figures& caseFigures, Figures& floor, const char* unit = "ms") {
    std::printf("%-34s p50 %8.3f %s  p99 %8.3f %s   floor p50 %7.3f  p99 %7.3f  (%zu frames)\n",
                name, caseFigures.percentile(0.5), unit, caseFigures.percentile(0.99), unit,
                floor.percentile(0.5), floor.percentile(0.99), caseFigures.samples.size());
}

/// Wall time and the main thread's processor time of each frame, beside their floors, and the
/// times the scene was drawn in them.
struct Measured {
    Figures wall, cpu, floorWall, floorCpu;
    int frames = 0, draws = 0, floorFrames = 0, floorDraws = 0;
    void add(Bench& b, double ms) {
        wall.add(ms);
        cpu.add(b.lastCpu);
        frames += b.lastFrames;
        draws += b.lastDraws;
    }
    void addFloor(Bench& b, double ms) {
        floorWall.add(ms);
        floorCpu.add(b.lastCpu);
        floorFrames += b.lastFrames;
        floorDraws += b.lastDraws;
    }
    void print(const char* name) {
        report(name, wall, floorWall);
        const std::string cpuName = std::string("  main-thread cpu");
        report(cpuName.c_str(), cpu, floorCpu);
        std::printf("  scene drawn per frame            %.2f            floor %.2f\n",
                    frames ? static_cast<double>(draws) / frames : 0.0,
                    floorFrames ? static_cast<double>(floorDraws) / floorFrames : 0.0);
    }
};

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    passedOn = qInstallMessageHandler(countCollections);
    const benchrig::ConversationBenchFlags flags(argc, argv);
    const int reps = flags.reps;
    const int rows = flags.rows;
    const double growSeconds = flags.growSeconds;
    // One case alone (first, scroll or stream), for a profiler; all of them by default.
    const std::string only = flags.only;
    const std::string framesPath = flags.other("--frames");
    // A pass at the fastest fling takes ten times the frames of one by half a screen.
    const int flingReps = std::max(1, std::atoi(flags.other("--fling-reps", "1").c_str()));
    Bench b;
    const AgentRef ref = benchrig::recordedPane, empty = benchrig::emptyPane;
    const std::size_t bytes = benchrig::record(*b.fleet, rows);
    if (!b.open()) {
        std::fprintf(stderr, "the window did not load\n");
        return 1;
    }
    auto& view = b.models->conversation();
    std::printf("conversation: %d rows, %.1f MiB of text; %d repetitions\n",
                static_cast<int>(b.fleet->conversations.box(ref).log->rows.size()),
                static_cast<double>(bytes) / (1024.0 * 1024.0), reps);

    // First screen: from the other (empty) pane to this one, two frames; beside two empty frames.
    const auto runs = [&](const char* name) { return only.empty() || only == name; };
    Measured first;
    for (int r = 0; r < (runs("first") ? reps : 0); ++r) {
        b.fleet->show(empty);
        b.frame();
        b.frame();
        first.addFloor(b, b.timed([&] {
            b.frame();
            b.frame();
        }));
        // A new epoch each time: the view lays out a first screen again, not the range it kept.
        auto log = std::move(*b.fleet->conversations.box(ref).log);
        log.epoch += 1;
        b.fleet->conversations.setLog(std::move(log), ref);
        const double ms = b.timed([&] {
            b.fleet->show(ref);
            b.frame();
            b.frame();
        });
        first.add(b, ms);
        std::printf("  first screen rep %d: %.3f ms, cpu %.3f ms (%d rows laid out)\n", r + 1, ms,
                    b.lastCpu, view.laidOutRows());
    }
    if (runs("first"))
        first.print("first screen (2 frames)");
    std::printf("live delegates at the end: %d\n", benchrig::rowDelegates(*b.window));

    // The pane is shown from here on, whichever cases ran before.
    b.fleet->show(ref);
    b.frame();
    // Growth for a while at its own pace (a row per frame), frames drawn as they come.
    const auto until = Clock::now() + std::chrono::duration<double>(
                                          runs("first") && !only.empty() ? 0 : growSeconds);
    while (Clock::now() < until && view.laidOutRows() < view.totalRows()) {
        b.pump();
        b.frame();
    }
    std::printf("rows laid out after %.0f s of growth: %d of %d\n", growSeconds, view.laidOutRows(),
                view.totalRows());

    // Scrolling end to end over the laid-out rows and back: half a screen a frame, then at the
    // fastest fling.
    std::ofstream frames;
    if (!framesPath.empty())
        frames.open(framesPath);
    QQuickItem* list = benchrig::conversationList(*b.window);
    if (!list) {
        std::fprintf(stderr, "the conversation's list is not shown\n");
        return 1;
    }
    // Growth goes on while the list scrolls (rows keep arriving above); each pass goes from one
    // end of the list to the other (at most four times the steps its extent at the start asks,
    // should estimated heights keep growing under it).
    const auto scrollCase = [&](const char* name, int passes, std::optional<double> stride,
                                const char* title) {
        Measured scroll;
        int most = 0, mostPooled = 0;
        benchrig::scrollEndToEnd(
            view, *list, runs(name) ? passes : 0,
            [&](double to) {
                scroll.addFloor(b, b.timed([&] { b.frame(); }));
                const double began = benchrig::wallMs() / 1e3;
                scroll.add(b, b.timed([&] {
                    list->setProperty("contentY", to);
                    b.frame();
                }));
                if (frames.is_open())
                    frames << std::fixed << began << ' ' << benchrig::wallMs() / 1e3 << ' '
                           << b.lastCpu << '\n';
                most = std::max(most, benchrig::rowDelegates(*b.window));
                mostPooled = std::max(mostPooled, benchrig::rowDelegates(*b.window, true));
            },
            stride);
        if (!runs(name))
            return;
        scroll.print(title);
        std::printf("live delegates while scrolling: at most %d (pooled for reuse: at most %d)\n",
                    most, mostPooled);
    };
    scrollCase("scroll", reps, std::nullopt, "scroll end to end (per frame)");
    const double fling = benchrig::flingStride(*list);
    std::printf("the fastest fling: %.0f points a second, %.1f a frame\n", fling * 60, fling);
    scrollCase("fling", flingReps, fling, "fling end to end (per frame)");

    // Streaming: the live reply grows by a few words 60 times a second, once the jump to the
    // end has settled (the list makes the rows it lands on over the frames after it: measured
    // here, that took the first frames of the reply 10-16 ms each).
    view.jumpToLatest();
    for (const auto settled = Clock::now() + std::chrono::seconds(1); Clock::now() < settled;) {
        b.pump();
        b.frame();
    }
    Measured stream;
    // The same frames cut in two, by the main thread's processor time: the update's own work
    // (the log stored, the view told) and the render loop's pass (its items polished, the scene
    // drawn).
    Figures ownWork, floorOwnWork, drawn, floorDrawn;
    std::string reply;
    countingCollections = true;
    for (int r = 0; r < (runs("stream") ? reps : 0); ++r)
        for (int i = 0; i < 120; ++i) {
            stream.addFloor(b, b.timed([&] {
                b.sinceMark();
                b.work();
                floorOwnWork.add(b.sinceMark());
                b.draw();
                floorDrawn.add(b.sinceMark());
            }));
            benchrig::growReply(reply, i, "streamed words arrive here ");
            const double began = benchrig::wallMs() / 1e3;
            stream.add(b, b.timed([&] {
                b.sinceMark();
                benchrig::setLiveReply(*b.fleet, reply);
                b.work();
                ownWork.add(b.sinceMark());
                b.draw();
                drawn.add(b.sinceMark());
            }));
            if (frames.is_open())
                frames << std::fixed << began << ' ' << benchrig::wallMs() / 1e3 << ' ' << b.lastCpu
                       << '\n';
            std::this_thread::sleep_for(std::chrono::microseconds(16'667));
        }
    countingCollections = false;
    if (runs("stream")) {
        stream.print("streaming reply (per update)");
        if (QLoggingCategory("qt.qml.gc.allocatorStats").isDebugEnabled())
            std::printf("  script engine's collections      %d\n", collections);
        report("  cpu before the render loop", ownWork, floorOwnWork);
        report("  cpu of the render loop's pass", drawn, floorDrawn);
        // The case less its floor, percentile by percentile (the two are sorted by now).
        std::printf("  cpu less floor                   p50 %8.3f ms  p99 %8.3f ms\n",
                    stream.cpu.percentile(0.5) - stream.floorCpu.percentile(0.5),
                    stream.cpu.percentile(0.99) - stream.floorCpu.percentile(0.99));
    }

    // The words as the daemon's watch brings them: an appended part with no new entries and
    // the longer reply, taken by the pane's preparation (merged into a copy of the newest log,
    // published into the cache, the view told), beside the same word stored straight into the
    // cache as above (its peer); the render loop's pass follows each, unmeasured.
    Figures through, straight;
    if (runs("stream")) {
        ConversationLog& held = *b.fleet->conversations.box(ref).log;
        // A watched conversation has a generation to continue.
        held.generation = "g1";
        const auto mode = held.mode;
        const auto capacity = held.capacity;
        auto preparation = ConversationPreparation::make(
            b.main, held,
            {[](ConversationLog job, const std::optional<ConversationLog>&, std::function<bool()>,
                ConversationPreparation::Done done) { done(std::move(job)); },
             [&](const ConversationLog& log) { b.fleet->conversations.setLog(log, ref); },
             [] { return true; }});
        for (int r = 0; r < reps; ++r)
            for (int i = 0; i < 120; ++i) {
                benchrig::growReply(reply, i, "words through the daemon ");
                const ConversationLog& now = *b.fleet->conversations.box(ref).log;
                Transcript part = now.summary;
                part.generation = now.generation;
                part.entryStart = now.base + static_cast<std::int64_t>(now.entries.size());
                part.liveReply = reply;
                b.timed([&] {
                    preparation->receive(part, true, mode, capacity);
                    // Its worker takes the part in later turns of the main queue: all of them
                    // here, so that none spills into the peer's update.
                    bool settled = false;
                    preparation->whenSettled([&](bool) { settled = true; });
                    for (int turn = 0; turn < 100 && !settled; ++turn)
                        b.main->runFor(0);
                    b.work();
                });
                through.add(b.lastCpu);
                b.draw();
                reply += "and straight " + std::to_string(i) + " ";
                b.timed([&] {
                    benchrig::setLiveReply(*b.fleet, reply);
                    b.work();
                });
                straight.add(b.lastCpu);
                b.draw();
                std::this_thread::sleep_for(std::chrono::microseconds(16'667));
            }
        std::printf("%-34s p50 %8.3f ms  p99 %8.3f ms   peer p50 %7.3f  p99 %7.3f  (%zu updates)\n",
                    "update through the preparation", through.percentile(0.5),
                    through.percentile(0.99), straight.percentile(0.5), straight.percentile(0.99),
                    through.samples.size());
    }
    std::printf("live delegates while streaming: %d\n", benchrig::rowDelegates(*b.window));
    return 0;
}
