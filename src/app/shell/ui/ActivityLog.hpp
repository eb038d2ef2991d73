#pragma once
// What the app does on its own, written to the file TOLVAN_ACTIVITY_LOG names: a line for each
// frame the main window swaps, for each timer the main thread wakes for and for each change of the
// fleet's machines (a snapshot taken in among them), each stamped with the monotonic clock in
// microseconds. A bench or a test outside the process reads it to tell the frame that drew a change
// from frames drawn at rest, and a timer that wakes while nothing changes from the work a change
// brings.
//
//   frame <us>
//   timer <us> <receiver's class>[/<its objectName>][ <interval>ms][ < <its parent's class>]
//   machines <us>
//
// Threads: frames are written from the render thread, the rest from the main thread; each line
// is written whole under the log's lock.

#include <QObject>

#include <cstdio>
#include <mutex>
#include <string>

class QQuickWindow;

namespace tolvan {

class ActivityLog : public QObject {
    Q_OBJECT
public:
    /// The log the environment asks for, opened on first use; nullptr when it asks for none or
    /// the file cannot be written.
    static ActivityLog* fromEnvironment();
    ~ActivityLog() override;

    /// Starts writing the main thread's timer wake-ups (the application's events pass here).
    void watchTimers();
    /// Writes a line for each frame `window` swaps.
    void watchFrames(QQuickWindow& window);
    /// Writes one line of `kind` with `detail`, stamped now.
    void write(const char* kind, const std::string& detail = {});

    /// The monotonic clock in microseconds, as the lines are stamped.
    static long long now();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit ActivityLog(std::FILE* file);

    std::mutex lock_;
    std::FILE* file_;
};

} // namespace tolvan
