#pragma once
// What the desktop benches share: an X server of their own for the xcb platform with Qt Quick's
// threaded render loop, and a clock of the window's frames from both threads.

#include "FrameFigures.hpp"
#include "LeaveNothing.hpp"
#include "platform/Process.hpp"

#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QObject>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace benchrig {

/// Xvfb on a display it picks (1920x1080), made the display Qt connects to, and the render loop
/// QSG_RENDER_LOOP's (threaded when unset). Before the application is made. Null, said on
/// standard error, when the server did not start; the server ends with the returned process.
inline std::unique_ptr<tolvan::Process> startDesktop() {
    // Xvfb picks a free display and writes its number on its output.
    auto x = std::make_unique<tolvan::Process>(
        "/usr/bin/Xvfb", std::vector<std::string>{"-displayfd", "1", "-nolisten", "tcp", "-screen",
                                                  "0", "1920x1080x24"});
    x->setStandardOutput(tolvan::Process::Output::pipe);
    x->start();
    // Stopped by a signal, the bench still ends its server (the Process's destructor would not
    // run).
    bench::LeaveNothing::instance().process(x->pid());
    std::string display;
    while (display.find('\n') == std::string::npos &&
           x->readOutput(display, std::chrono::seconds(20)) == tolvan::Process::ReadResult::data) {
    }
    if (display.find('\n') == std::string::npos) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return nullptr;
    }
    ::setenv("DISPLAY", (":" + display.substr(0, display.find('\n'))).c_str(), 1);
    ::setenv("QSG_RENDER_LOOP",
             std::getenv("QSG_RENDER_LOOP") ? std::getenv("QSG_RENDER_LOOP") : "threaded", 1);
    return x;
}

/// Times the window's frames from both threads: the main thread's polish-and-sync (an update
/// request handled inside this filter, so its end is seen) and the render thread's signals.
class FrameClock : public QObject {
public:
    explicit FrameClock(QQuickWindow& window) : window_(window) {
        window.installEventFilter(this);
        // The render thread's signals, taken on the thread that emits them.
        connect(
            &window, &QQuickWindow::beforeSynchronizing, this,
            [this] {
                syncStart_ = wallMs();
                renderThread_ = QThread::currentThread();
            },
            Qt::DirectConnection);
        connect(
            &window, &QQuickWindow::afterSynchronizing, this,
            [this] {
                syncEnd_ = wallMs();
                std::lock_guard lock(mutex_);
                ++syncs_;
                synced_ += syncEnd_ - syncStart_;
            },
            Qt::DirectConnection);
        connect(
            &window, &QQuickWindow::frameSwapped, this,
            [this] {
                const double now = wallMs();
                std::lock_guard lock(mutex_);
                ++frames_;
                ++presented_;
                sync_ += syncEnd_ - syncStart_;
                draw_ += now - syncEnd_;
                presentedSyncStart_ = syncStart_;
            },
            Qt::DirectConnection);
    }

    /// What happened since the last take (times in ms, added up).
    struct Totals {
        /// The frames presented, with the synchronisation and drawing of each.
        int frames = 0;
        double polishSyncWall = 0, polishSyncCpu = 0, sync = 0, draw = 0;
        /// The synchronisations that ended, whichever frame they were for: the main thread was
        /// blocked for them in this time, though the frame may be presented after it.
        int syncs = 0;
        double synced = 0;
    };
    Totals take() {
        std::lock_guard lock(mutex_);
        Totals t{frames_, polishSyncWall_, polishSyncCpu_, sync_, draw_, syncs_, synced_};
        frames_ = syncs_ = 0;
        polishSyncWall_ = polishSyncCpu_ = sync_ = draw_ = synced_ = 0;
        return t;
    }
    QThread* renderThread() const { return renderThread_.load(); }
    /// Frames presented since the clock was made.
    int presented() const { return presented_.load(); }

    /// Runs the event loop until a frame whose synchronisation began after `since` (wallMs())
    /// is presented: the first frame that shows what the main thread changed before `since`.
    /// False when none was within `timeoutMs`.
    bool untilPresentedAfter(double since, int timeoutMs) {
        if (!presentedOnMain_)
            // Told on the main thread after the render thread's own handler above has counted
            // the frame (slots run in the order they were connected).
            presentedOnMain_ = connect(
                &window_, &QQuickWindow::frameSwapped, this,
                [this] {
                    if (waiting_ && shows(waitingSince_))
                        waiting_->quit();
                },
                Qt::QueuedConnection);
        if (shows(since))
            return true;
        QEventLoop loop;
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        waiting_ = &loop;
        waitingSince_ = since;
        loop.exec();
        waiting_ = nullptr;
        return shows(since);
    }

protected:
    bool eventFilter(QObject* target, QEvent* event) override {
        if (target != &window_ || event->type() != QEvent::UpdateRequest || inside_)
            return false;
        inside_ = true;
        const double wall = wallMs(), cpu = threadCpuMs();
        static_cast<QObject&>(window_).event(event);
        const double wallAfter = wallMs(), cpuAfter = threadCpuMs();
        inside_ = false;
        std::lock_guard lock(mutex_);
        polishSyncWall_ += wallAfter - wall;
        polishSyncCpu_ += cpuAfter - cpu;
        return true;
    }

private:
    bool shows(double since) {
        std::lock_guard lock(mutex_);
        return presentedSyncStart_ > since;
    }

    QQuickWindow& window_;
    bool inside_ = false;
    std::mutex mutex_;
    // Guarded by mutex_.
    int frames_ = 0, syncs_ = 0;
    double polishSyncWall_ = 0, polishSyncCpu_ = 0, sync_ = 0, draw_ = 0, synced_ = 0;
    /// When the synchronisation of the last frame presented began.
    double presentedSyncStart_ = 0;
    // Written on the render thread only, between its own signals.
    double syncStart_ = 0, syncEnd_ = 0;
    std::atomic<QThread*> renderThread_{nullptr};
    std::atomic<int> presented_{0};
    // The main thread's own.
    std::optional<QMetaObject::Connection> presentedOnMain_;
    QEventLoop* waiting_ = nullptr;
    double waitingSince_ = 0;
};

inline const char* apiName(QSGRendererInterface::GraphicsApi api) {
    switch (api) {
    case QSGRendererInterface::Software:
        return "software";
    case QSGRendererInterface::OpenGL:
        return "OpenGL";
    case QSGRendererInterface::Vulkan:
        return "Vulkan";
    default:
        return "other";
    }
}

/// How the window's frames are made: the platform, the render loop, the graphics API and the
/// thread the scene was drawn on (once it has drawn), so a run that fell back to drawing on the
/// main thread shows.
inline std::string renderingLine(QQuickWindow& window, const FrameClock& clock) {
    QThread* render = clock.renderThread();
    const char* loop = std::getenv("QSG_RENDER_LOOP");
    return "platform " + QGuiApplication::platformName().toStdString() +
           ", QSG_RENDER_LOOP=" + (loop ? loop : "(unset)") + ", graphics API " +
           apiName(window.rendererInterface()->graphicsApi()) + ", scene drawn on " +
           (!render                              ? "no thread seen"
            : render == QThread::currentThread() ? "the main thread"
                                                 : "a render thread");
}

} // namespace benchrig
