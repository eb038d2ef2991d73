// canvas_bench's divider drag as a desktop runs it: the real main window on an X server of the
// bench's own (Xvfb, the xcb platform) with Qt Quick's threaded render loop, the outer divider of
// a tab of 16 panes (each showing its live conversation) dragged by pointer events at 60 a second,
// and a stacked divider of its first column the same way.
// Per frame it reports the main thread's work apart from the render thread's:
//   main      everything the main thread computes (its CPU time: the pointer events, bindings,
//             animations, polish) plus the render thread's synchronisation of the scene, during
//             which the main thread is blocked;
//   waited    the rest of the time the main thread was blocked handing the frame over: the render
//             thread was still drawing the frame before. That is the speed of the drawing (here
//             Mesa's software OpenGL on a loaded machine, where a desktop has a graphics card),
//             not work of the main thread's;
//   render    the render thread drawing and presenting a frame;
//   event     (per pointer event) the event's own handling on the main thread, part of main.
// beside the floor in the same run: the window asked for a frame 60 times a second with nothing
// changed. Each drag runs twice: at 60 events a second whatever the frames (where the drawing
// cannot keep up a frame takes in the moves of more than one event, as the last column, the main
// thread's work shared out over the events, shows), and at one event a frame (a tick whose event
// has no frame yet sends none, as a desktop merges the moves a slow frame misses): the main
// thread's work of a frame that shows one move. The floor and the drags run again with every
// cell's agent waiting for the user on a question with choices ("all waiting"). Repetitions run
// the cases in random order, so all see the same load.
// Goal: the drag's main-thread work under 4 ms a frame.
// Usage: canvas_desktop_bench [repetitions, default 8] [seconds a repetition, default 2]
// The render loop is QSG_RENDER_LOOP's (threaded when unset); the graphics API and the thread the
// scene is drawn on are printed, so a run that fell back to drawing on the main thread shows.

#include "CanvasGrid.hpp"
#include "DesktopFrames.hpp"
#include "MainWindowRig.hpp"
#include "app/canvas/ui/SpaceCanvasModel.hpp"
#include "app/onboarding/FeedbackMotion.hpp"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace tolvan;

using benchrig::FrameClock;
using benchrig::threadCpuMs;

struct Repetition {
    int events = 0, frames = 0;
    double seconds = 0;
    double mainCpu = 0, sync = 0, waited = 0, draw = 0; // per frame, ms
    double eventCpu = 0; // per event, ms: the pointer event's own handling
    double main() const { return mainCpu + sync; }
    /// The main thread's work over the repetition shared out over its events.
    double mainPerEvent() const { return main() * frames / std::max(1, events); }
};

/// The item under `root` (itself included) of that object name, through the visual children.
QQuickItem* named(QQuickItem* root, const QString& name) {
    if (root->objectName() == name)
        return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = named(child, name))
            return found;
    return nullptr;
}

/// A divider the bench drags: where it is grabbed and the way it moves (across its line).
struct Divider {
    QPoint grab;
    QPoint across;
};

struct Bench : benchrig::MainWindowRig {
    SpaceCanvasModel* canvas = nullptr;
    std::unique_ptr<FrameClock> clock;
    // The outer divider, side by side: half the cells change their width. A stacked one of the
    // first column: four cells change their height.
    Divider columns, rows;
    int step = 0;

    Bench() : MainWindowRig("canvas_desktop_bench", canvasgrid::fill, "xcb") {}

    bool open() {
        FeedbackMotion::claimLaunchMoment();
        if (!load())
            return false;
        fleet->show({"m", "p0"});
        canvas = qobject_cast<SpaceCanvasModel*>(window->property("spaceCanvas").value<QObject*>());
        if (!canvas || !QTest::qWaitForWindowExposed(window, 20'000))
            return false;
        clock = std::make_unique<FrameClock>(*window);
        canvasgrid::waitUntilLaidOut(*canvas, [] { QTest::qWait(16); });
        std::vector<QQuickItem*> dividers;
        collect(window->contentItem(), dividers);
        auto leftOf = [](QQuickItem* a, QQuickItem* b) {
            return a->mapToScene(QPointF()).x() < b->mapToScene(QPointF()).x() - 1;
        };
        auto nearerTheMiddle = [&](QQuickItem* a, QQuickItem* b) {
            const double middle = window->height() / 2.0;
            return std::abs(a->mapToScene(QPointF()).y() - middle) <
                   std::abs(b->mapToScene(QPointF()).y() - middle);
        };
        QQuickItem* outer = nullptr;
        QQuickItem* stacked = nullptr;
        for (QQuickItem* d : dividers) {
            const bool sideBySide = d->property("sideBySide").toBool();
            if (d->objectName() ==
                QString::fromStdString("canvas-divider-" + canvasgrid::outerSplit()))
                outer = d;
            else if (!sideBySide && (!stacked || leftOf(d, stacked) ||
                                     (!leftOf(stacked, d) && nearerTheMiddle(d, stacked))))
                stacked = d;
        }
        if (!outer || !stacked) {
            std::fprintf(stderr, "no dividers to drag\n");
            return false;
        }
        // Grabbed three eighths along: clear of the knobs where other dividers meet it (at a
        // quarter, a half and three quarters), which would make it a corner's drag.
        auto of = [](QQuickItem* d) {
            const bool sideBySide = d->property("sideBySide").toBool();
            const QPointF along = sideBySide ? QPointF(d->width() / 2, d->height() * 0.375)
                                             : QPointF(d->width() * 0.375, d->height() / 2);
            return Divider{d->mapToScene(along).toPoint(),
                           sideBySide ? QPoint(1, 0) : QPoint(0, 1)};
        };
        columns = of(outer);
        rows = of(stacked);
        return true;
    }

    /// How many cells show their full reply area and how many a light one: what the frames
    /// measured carry.
    std::pair<int, int> replyAreas() const { return canvasgrid::replyAreas(window->contentItem()); }

    /// Every cell's agent waiting (or none), the cells' reply areas made and settled, before a
    /// case runs.
    void setWaiting(bool waiting) {
        if (waiting == waitingNow)
            return;
        waitingNow = waiting;
        canvasgrid::setWaiting(*fleet, waiting);
        canvasgrid::untilReplyAreasSettle(window->contentItem(), [] { QTest::qWait(16); });
    }
    bool waitingNow = false;

    static void collect(QQuickItem* item, std::vector<QQuickItem*>& out) {
        if (item->objectName().startsWith("canvas-divider-"))
            out.push_back(item);
        for (QQuickItem* child : item->childItems())
            collect(child, out);
    }

    /// One pointer event on the held divider: it sweeps 100 points either side of where it
    /// was grabbed, across its line, 10 points an event.
    void dragOnce(const Divider& d) {
        const int phase = step++ % 40;
        const int offset = phase < 20 ? -100 + 10 * phase : 300 - 10 * phase;
        QTest::mouseMove(window, d.grab + d.across * offset);
    }

    /// `seconds` of events at 60 a second, each a pointer event on `drag` (or, with none, for
    /// the floor, a frame asked for with nothing changed), the event loop running between them as
    /// it does on a desktop. A drag presses first and is let go where it was grabbed once
    /// measured, and its cells settle before the next repetition. `framePaced`: an event only
    /// once the previous one's frame is presented, so each frame has exactly one.
    Repetition run(const Divider* drag, double seconds, bool framePaced = false) {
        Repetition r;
        const int events = static_cast<int>(seconds * 60);
        QEventLoop loop;
        QElapsedTimer since;
        int sent = 0, ticks = 0, shownAt = -1;
        double eventCpu = 0;
        if (drag) {
            QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, drag->grab);
            step = 0;
        }
        std::function<void()> next = [&] {
            if (ticks == events) {
                // The last event's frame is drawn before the repetition ends.
                QTimer::singleShot(50, &loop, &QEventLoop::quit);
                return;
            }
            // Paced, a tick whose previous event has not been presented yet sends nothing, as a
            // desktop's pointer merges the moves a slow frame misses into one.
            if (!framePaced || clock->presented() > shownAt) {
                shownAt = clock->presented();
                const double before = threadCpuMs();
                if (drag)
                    dragOnce(*drag);
                else
                    window->update();
                eventCpu += threadCpuMs() - before;
                ++sent;
            }
            ++ticks;
            const double due = ticks * 1000.0 / 60;
            QTimer::singleShot(std::max(0, static_cast<int>(due - since.elapsed())),
                               Qt::PreciseTimer, &loop, next);
        };
        clock->take();
        const double cpu = threadCpuMs();
        since.start();
        QTimer::singleShot(0, &loop, next);
        loop.exec();
        const double mainCpu = threadCpuMs() - cpu;
        const FrameClock::Totals t = clock->take();
        if (drag) {
            QTest::mouseMove(window, drag->grab);
            QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, drag->grab);
            QTest::qWait(500);
        }
        r.events = sent;
        r.eventCpu = eventCpu / std::max(1, sent);
        r.frames = t.frames;
        r.seconds = since.elapsed() / 1e3;
        const double frames = std::max(1, t.frames);
        r.mainCpu = mainCpu / frames;
        r.sync = t.sync / frames;
        // Blocked handing frames over, less the synchronisations themselves.
        r.waited = std::max(0.0, t.polishSyncWall - t.polishSyncCpu - t.sync) / frames;
        r.draw = t.draw / frames;
        return r;
    }
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty()      ? 0
           : v.size() % 2 ? v[v.size() / 2]
                          : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void print(const char* name, const Repetition& r) {
    std::printf("%-30s %4d events %4d frames in %4.2f s | main %5.2f ms (cpu %5.2f + sync %5.2f) | "
                "event %5.2f ms | waited %5.2f ms | render %5.2f ms\n",
                name, r.events, r.frames, r.seconds, r.main(), r.mainCpu, r.sync, r.eventCpu,
                r.waited, r.draw);
}

void summary(const char* name, const std::vector<Repetition>& runs) {
    auto of = [&](double (*field)(const Repetition&)) {
        std::vector<double> v;
        for (const Repetition& r : runs)
            v.push_back(field(r));
        return median(v);
    };
    std::printf("%-30s median of %zu | main %5.2f ms (cpu %5.2f + sync %5.2f) | event %5.2f ms | "
                "waited %5.2f ms | render %5.2f ms | %.0f frames of %.0f events | main per event "
                "%5.2f ms\n",
                name, runs.size(), of([](const Repetition& r) { return r.main(); }),
                of([](const Repetition& r) { return r.mainCpu; }),
                of([](const Repetition& r) { return r.sync; }),
                of([](const Repetition& r) { return r.eventCpu; }),
                of([](const Repetition& r) { return r.waited; }),
                of([](const Repetition& r) { return r.draw; }),
                of([](const Repetition& r) { return double(r.frames); }),
                of([](const Repetition& r) { return double(r.events); }),
                of([](const Repetition& r) { return r.mainPerEvent(); }));
}

} // namespace

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 8;
    const double seconds = argc > 2 ? std::max(0.5, std::atof(argv[2])) : 2.0;
    const auto x = benchrig::startDesktop();
    if (!x)
        return 1;
    int status = 0;
    {
        Bench bench;
        if (!bench.open()) {
            std::fprintf(stderr, "the window did not load\n");
            status = 1;
        } else {
            // Half a second of each first: the render thread is known once it has drawn.
            bench.run(nullptr, 0.5);
            bench.run(&bench.columns, 0.5);
            std::printf("%s, window %dx%d, %d cells, %zu conversations, reply areas %d full and "
                        "%d light\n",
                        benchrig::renderingLine(*bench.window, *bench.clock).c_str(),
                        bench.window->width(), bench.window->height(), canvasgrid::paneCount,
                        bench.canvas->conversationsMade(), bench.replyAreas().first,
                        bench.replyAreas().second);
            // The floor, the outer divider (widths) and a stacked one (heights), at 60 events a
            // second and at one a frame, in random order.
            struct Case {
                const char* name;
                const Divider* drag;
                bool framePaced;
                bool waiting;
                std::vector<Repetition> runs;
            };
            std::vector<Case> cases{
                {"floor", nullptr, false, false, {}},
                {"columns", &bench.columns, false, false, {}},
                {"rows", &bench.rows, false, false, {}},
                {"columns, a frame an event", &bench.columns, true, false, {}},
                {"rows, a frame an event", &bench.rows, true, false, {}},
                {"floor, all waiting", nullptr, false, true, {}},
                {"columns, all waiting", &bench.columns, false, true, {}},
                {"columns, frame/event, waiting", &bench.columns, true, true, {}}};
            std::mt19937 order(std::random_device{}());
            for (int i = 0; i < repetitions; ++i) {
                std::vector<Case*> turn;
                for (Case& c : cases)
                    turn.push_back(&c);
                std::shuffle(turn.begin(), turn.end(), order);
                for (Case* c : turn) {
                    bench.setWaiting(c->waiting);
                    c->runs.push_back(bench.run(c->drag, seconds, c->framePaced));
                    print(c->name, c->runs.back());
                }
            }
            for (const Case& c : cases)
                summary(c.name, c.runs);
            bench.setWaiting(true);
            std::printf("all waiting: reply areas %d full and %d light\n", bench.replyAreas().first,
                        bench.replyAreas().second);
        }
    }
    return status;
}
