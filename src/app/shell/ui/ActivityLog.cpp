/*
 * Appends stamped lines about the running app to a file named by the environment. Callers get one
 * shared log, or null, from fromEnvironment() and then hook it to the application's events or a
 * window's frames. Both hooks end in write(), which other code also calls directly.
 */
#include "app/shell/ui/ActivityLog.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QQuickWindow>
#include <QTimer>

#include <cstdlib>
#include <ctime>

namespace tolvan {

ActivityLog* ActivityLog::fromEnvironment() {
    // Decided once, on the first call: a null result is kept too, so setting the variable later
    // has no effect.
    static ActivityLog* log = []() -> ActivityLog* {
        const char* path = std::getenv("TOLVAN_ACTIVITY_LOG");
        if (path == nullptr || *path == '\0')
            return nullptr;
        std::FILE* file = std::fopen(path, "a");
        if (file == nullptr)
            return nullptr;
        // Kept for the life of the process: the render thread may swap a last frame while the
        // application object goes.
        return new ActivityLog(file);
    }();
    return log;
}

ActivityLog::ActivityLog(std::FILE* file) : file_(file) {}

ActivityLog::~ActivityLog() {
    std::fclose(file_);
}

long long ActivityLog::now() {
    timespec clock{};
    ::clock_gettime(CLOCK_MONOTONIC, &clock);
    // Whole microseconds, the rest cut off: 2 s and 5000999 ns give 2005000.
    return static_cast<long long>(clock.tv_sec) * 1000000 + clock.tv_nsec / 1000;
}

void ActivityLog::write(const char* kind, const std::string& detail) {
    // Taken before waiting for the lock, so lines from two threads can land slightly out of stamp
    // order.
    long long stamp = now();
    std::lock_guard<std::mutex> writing(lock_);
    if (detail.empty())
        std::fprintf(file_, "%s %lld\n", kind, stamp);
    else
        std::fprintf(file_, "%s %lld %s\n", kind, stamp, detail.c_str());
    // Read while the app runs, and the app may be killed: every line reaches the file at once.
    std::fflush(file_);
}

void ActivityLog::watchTimers() {
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

void ActivityLog::watchFrames(QQuickWindow& window) {
    // Direct, so the stamp is taken on the thread that swaps, not when the main loop gets round to
    // it.
    QObject::connect(
        &window, &QQuickWindow::frameSwapped, this, [this] { write("frame"); },
        Qt::DirectConnection);
}

bool ActivityLog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Timer && watched != nullptr) {
        std::string who = watched->metaObject()->className();
        if (!watched->objectName().isEmpty())
            who += "/" + watched->objectName().toStdString();
        // An unnamed 200 ms QTimer owned by the QApplication reads "QTimer 200ms < QApplication".
        if (auto* timer = qobject_cast<QTimer*>(watched))
            who += " " + std::to_string(timer->interval()) + "ms";
        if (QObject* parent = watched->parent())
            who += std::string(" < ") + parent->metaObject()->className();
        write("timer", who);
    }
    // False lets the event go on to its receiver; true would stop the app's timers.
    return false;
}

} // namespace tolvan

#include "moc_ActivityLog.cpp"
