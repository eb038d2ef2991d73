// conversation_view_bench's scroll and streaming reply as a desktop makes their frames: the real
// main window (1320x840) over the same generated conversation of 10,000 rows, on an X server of
// the bench's own (Xvfb, the xcb platform) with Qt Quick's threaded render loop, so the scene is
// drawn on a render thread and the main thread's share of a frame stands apart:
//   main      the main thread's processor time from the change (a move of the list, a growth of
//             the reply) to the frame that shows it presented: the fleet's work that came due,
//             events, timers, bindings, polish and the delegates the list makes; plus the
//             render thread's synchronisation of the scene, during which the main thread is
//             blocked;
//   waited    the rest of the time the main thread was blocked handing the frame over: the
//             render thread was still drawing the frame before (Mesa's software OpenGL here,
//             where a desktop has a graphics card), not work of the main thread's;
//   render    the render thread drawing and presenting the frame.
// Each beside its floor in the same run: the same window asked for a frame with nothing changed.
//   scroll     the list moved from its end to its start and back over the rows laid out, by half
//              its height a move (ten times as far as the fastest fling), growth going on; each
//              move waits for the frame that shows the one before, as a desktop moves a list once a
//              frame; an empty frame before each move is the floor's;
//   fling      the fastest fling the list takes (its maximum flick velocity at 60 frames a
//              second; the wheel flings it too) in `--stretches` stretches (20) of `--moves`
//              moves (60) each, spread evenly from the list's start to its end, up and down in
//              turn: a whole pass would take some 28,000 frames;
//   delegates  the live row delegates at their most while scrolling, and while streaming;
//   streaming  the live reply growing by a few words 60 times a second, a paragraph every eight
//              updates, due 1/60 s apart whatever the frames (as a feed's messages come); each
//              update's figure is the whole of its sixtieth of a second: the update, the frame
//              the render loop makes when it can, the reveal's steps and their frames. Where
//              the drawing cannot keep up, a frame takes in more than one update. The floor:
//              the same sixtieths with a frame asked for and nothing changed. Each repetition
//              runs the two in random order, so both see the same load.
// Per frame, 50th and 99th percentiles (each column's own).
// Usage: conversation_desktop_bench [--reps N] [--rows N] [--grow-seconds S] [--updates N]
//                                   [--stretches N] [--moves N] [--only scroll|fling|stream]
// The render loop is QSG_RENDER_LOOP's (threaded when unset); the graphics API and the thread the
// scene is drawn on are printed, so a run that fell back to drawing on the main thread shows.

#include "ConversationRecord.hpp"
#include "DesktopFrames.hpp"
#include "FrameFigures.hpp"
#include "MainWindowRig.hpp"
#include "app/conversation/ui/ConversationViewModel.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/shell/ui/WindowModels.hpp"

#include <QCoreApplication>
#include <QEventLoop>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace tolvan;
using benchrig::Figures;
using benchrig::FrameClock;
using benchrig::threadCpuMs;
using benchrig::wallMs;

/// What a measured span cost (ms): the main thread's processor time, the synchronisations it
/// was blocked for and the rest of its time blocked handing frames over, and the drawing of the
/// frames presented in it.
struct Span {
    double cpu = 0, sync = 0, waited = 0, render = 0;
    int frames = 0, syncs = 0;
    /// Whether the frame that shows the span's change was presented in it.
    bool shown = true;
    double main() const { return cpu + sync; }
};

/// A case's spans, as percentiles.
struct Measured {
    Figures main, cpu, sync, waited, render;
    int spans = 0, frames = 0, syncs = 0, unshown = 0;
    void add(const Span& s) {
        main.add(s.main());
        cpu.add(s.cpu);
        sync.add(s.sync);
        waited.add(s.waited);
        render.add(s.render);
        ++spans;
        frames += s.frames;
        syncs += s.syncs;
        unshown += s.shown ? 0 : 1;
    }
};

/// Longer than any frame of a loaded machine: a frame not presented by then is counted as not
/// shown, and the bench goes on.
constexpr int presentedWithinMs = 10'000;

struct Bench : benchrig::MainWindowRig {
    std::unique_ptr<FrameClock> clock;
    double cpuMark = 0;

    Bench() : MainWindowRig("conversation_desktop_bench", benchrig::fillStudio, "xcb") {}

    bool open() {
        if (!load())
            return false;
        window->resize(1320, 840);
        if (!QTest::qWaitForWindowExposed(window, 20'000))
            return false;
        clock = std::make_unique<FrameClock>(*window);
        // Past the launch moment of the run's first window (an animation over the whole window
        // for about 2.4 s), which would weigh on the cases and their floors alike.
        idle(3);
        return window->width() == 1320 && window->height() == 840;
    }

    /// `seconds` unmeasured, a frame asked for every sixtieth of a second as a display's
    /// refresh would, whether the drawing keeps up or not, and the fleet's timed work run
    /// between them as conversation_view_bench runs it between its unmeasured frames.
    void idle(double seconds) {
        Measured unmeasured;
        ticks(static_cast<int>(seconds * 60), nothing(), unmeasured, 0.004);
    }
    std::function<void()> nothing() {
        return [this] { window->update(); };
    }

    /// Starts a span: the frame clock's totals so far put aside, the main thread's time marked.
    void begin() {
        clock->take();
        cpuMark = threadCpuMs();
    }
    /// Ends the span begun last.
    Span end(bool shown) {
        Span s;
        s.cpu = threadCpuMs() - cpuMark;
        const FrameClock::Totals t = clock->take();
        s.shown = shown;
        s.frames = t.frames;
        s.syncs = t.syncs;
        s.sync = t.synced;
        s.render = t.draw;
        // Blocked handing frames over, less the synchronisations themselves.
        s.waited = std::max(0.0, t.polishSyncWall - t.polishSyncCpu - t.synced);
        return s;
    }

    /// A frame: `what`, the fleet's posted work (the bench's queue runs only when called: each
    /// frame runs what was posted, as conversation_view_bench's frames do, so growth goes on at
    /// the same pace), then the event loop until the frame that shows it is presented.
    Span frame(const std::function<void()>& what) {
        begin();
        what();
        main->runFor(0);
        const bool shown = clock->untilPresentedAfter(wallMs(), presentedWithinMs);
        return end(shown);
    }

    /// `updates` sixtieths of a second, each `what` and the fleet's posted work, then the event
    /// loop until the next is due: all the main thread does in it, the frames the render loop
    /// makes when it can and the timers' work included. They are due 1/60 s apart from the
    /// first, whatever the frames: one that comes late (the main thread blocked handing a frame
    /// over) starts at once, as a feed's messages wait for a busy main thread. `fleetSeconds`:
    /// how long each may also run the fleet's timed work (the layout budget's grants). The rate
    /// they came at, a second.
    double ticks(int updates, const std::function<void()>& what, Measured& into,
                 double fleetSeconds = 0) {
        const double start = wallMs();
        for (int i = 0; i < updates; ++i) {
            begin();
            what();
            main->runFor(fleetSeconds);
            if (const double left = start + (i + 1) * 1000.0 / 60 - wallMs(); left > 0) {
                QEventLoop loop;
                QTimer::singleShot(static_cast<int>(std::ceil(left)), Qt::PreciseTimer, &loop,
                                   &QEventLoop::quit);
                loop.exec();
            }
            into.add(end(true));
        }
        return updates * 1000.0 / std::max(1.0, wallMs() - start);
    }
};

void row(const char* name, Figures& c, Figures& floor) {
    std::printf("  %-12s p50 %7.3f ms  p99 %7.3f ms   floor p50 %7.3f  p99 %7.3f\n", name,
                c.percentile(0.5), c.percentile(0.99), floor.percentile(0.5),
                floor.percentile(0.99));
}

void print(const char* name, Measured& c, Measured& floor, const char* per) {
    std::printf("%s (%d %s, floor %d)\n", name, c.spans, per, floor.spans);
    row("main", c.main, floor.main);
    row("  cpu", c.cpu, floor.cpu);
    row("  sync", c.sync, floor.sync);
    row("waited", c.waited, floor.waited);
    row("render", c.render, floor.render);
    auto perSpan = [](const Measured& m, int n) { return m.spans ? double(n) / m.spans : 0.0; };
    std::printf("  frames presented per %s %.2f (floor %.2f), synchronised %.2f (floor %.2f); "
                "not shown within %d ms: %d (floor %d)\n",
                per, perSpan(c, c.frames), perSpan(floor, floor.frames), perSpan(c, c.syncs),
                perSpan(floor, floor.syncs), presentedWithinMs, c.unshown, floor.unshown);
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const benchrig::ConversationBenchFlags flags(argc, argv);
    const int reps = flags.reps;
    const int updates = std::max(1, std::atoi(flags.other("--updates", "120").c_str()));
    const int stretches = std::max(1, std::atoi(flags.other("--stretches", "20").c_str()));
    const int moves = std::max(1, std::atoi(flags.other("--moves", "60").c_str()));
    const auto x = benchrig::startDesktop();
    if (!x)
        return 1;
    Bench b;
    const std::size_t bytes = benchrig::record(*b.fleet, flags.rows);
    if (!b.open()) {
        std::fprintf(stderr, "the window did not load at 1320x840\n");
        return 1;
    }
    auto& view = b.models->conversation();

    b.fleet->show(benchrig::recordedPane);
    b.frame(b.nothing());
    std::printf("%s, window %dx%d\n", benchrig::renderingLine(*b.window, *b.clock).c_str(),
                b.window->width(), b.window->height());
    std::printf(
        "conversation: %d rows, %.1f MiB of text; %d repetitions\n",
        static_cast<int>(b.fleet->conversations.box(benchrig::recordedPane).log->rows.size()),
        static_cast<double>(bytes) / (1024.0 * 1024.0), reps);
    // Growth for a while at its own pace (a row a frame).
    const double growthEnds = wallMs() + flags.growSeconds * 1000;
    while (wallMs() < growthEnds && view.laidOutRows() < view.totalRows())
        b.idle(0.1);
    std::printf("rows laid out after %.0f s of growth: %d of %d\n", flags.growSeconds,
                view.laidOutRows(), view.totalRows());

    QQuickItem* list = benchrig::conversationList(*b.window);
    if (!list) {
        std::fprintf(stderr, "the conversation's list is not shown\n");
        return 1;
    }
    // Growth goes on while the list scrolls (rows keep arriving above).
    Measured scroll, scrollFloor;
    int most = 0, mostPooled = 0;
    benchrig::scrollEndToEnd(view, *list, flags.runs("scroll") ? reps : 0, [&](double to) {
        scrollFloor.add(b.frame(b.nothing()));
        scroll.add(b.frame([&] { list->setProperty("contentY", to); }));
        most = std::max(most, benchrig::rowDelegates(*b.window));
        mostPooled = std::max(mostPooled, benchrig::rowDelegates(*b.window, true));
    });
    if (flags.runs("scroll")) {
        print("scroll end to end, a move a frame", scroll, scrollFloor, "move");
        std::printf("live delegates while scrolling: at most %d (pooled for reuse: at most %d)\n",
                    most, mostPooled);
        std::printf("rows laid out after the scroll: %d\n", view.laidOutRows());
    }

    // The fastest fling, in stretches over the whole list; each stretch's start is reached by
    // a jump and its frames, untimed.
    Measured fling, flingFloor;
    int flingMost = 0;
    const double stride = benchrig::flingStride(*list);
    if (flags.runs("fling")) {
        benchrig::flingStretches(
            view, *list, stretches, moves,
            [&](double to) {
                b.frame([&] { list->setProperty("contentY", to); });
                b.idle(0.2);
            },
            [&](double to) {
                flingFloor.add(b.frame(b.nothing()));
                fling.add(b.frame([&] { list->setProperty("contentY", to); }));
                flingMost = std::max(flingMost, benchrig::rowDelegates(*b.window));
            });
        std::printf("the fastest fling: %.0f points a second, %.1f a move\n", stride * 60, stride);
        print("fling at its fastest, a move a frame", fling, flingFloor, "move");
        std::printf("live delegates while flinging: at most %d\n", flingMost);
    }

    // Streaming: the live reply grows by a few words 60 times a second.
    view.jumpToLatest();
    b.idle(0.5);
    Measured stream, streamFloor;
    std::vector<double> rate, floorRate;
    std::string reply;
    int grown = 0;
    std::mt19937 order(std::random_device{}());
    for (int r = 0; r < (flags.runs("stream") ? reps : 0); ++r) {
        const bool floorFirst = std::uniform_int_distribution<int>(0, 1)(order) == 1;
        for (int part = 0; part < 2; ++part) {
            if ((part == 0) == floorFirst)
                floorRate.push_back(b.ticks(updates, b.nothing(), streamFloor));
            else
                rate.push_back(b.ticks(
                    updates,
                    [&] {
                        benchrig::growReply(reply, grown++, "streamed words arrive here ");
                        benchrig::setLiveReply(*b.fleet, reply);
                    },
                    stream));
            // The reveal's last steps after the updates stop, outside both.
            b.idle(0.5);
        }
    }
    if (flags.runs("stream")) {
        print("streaming reply at 60 updates a second", stream, streamFloor, "update");
        auto low = [](const std::vector<double>& v) {
            return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
        };
        std::printf("  updates a second: at least %.1f (floor's sixtieths: at least %.1f)\n",
                    low(rate), low(floorRate));
    }
    std::printf("live delegates while streaming: %d\n", benchrig::rowDelegates(*b.window));
    return 0;
}
