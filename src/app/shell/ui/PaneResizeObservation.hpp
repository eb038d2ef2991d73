#pragma once
// A diagnostic of how the registered resize probes move on screen, frame by frame, while the user
// drags a divider or a corner, and how regularly frames come meanwhile. Off unless the app was
// started with TOLVAN_RESIZE_PROBE=1; an outside tool drives it through the control socket
// ("resize_probe") and reads everything back as JSON.
//
// Frames are the frameSwapped signal of the first probe's window, which is asked to draw again
// after each one so frames keep coming while sampling; left mouse presses, releases and drags are
// counted by an application-wide event filter.
//
// Threads: the main thread only: the control requests, the frames (queued to it when the scene
// graph renders on its own thread), the event filter and the probes.

#include "agentkit/JSON.hpp"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

class QQuickWindow;

namespace tolvan {

class PaneResizeObservation : public QObject {
    Q_OBJECT
public:
    /// The app's one observation, made on first use; enabled when TOLVAN_RESIZE_PROBE is exactly
    /// "1" at that moment.
    static PaneResizeObservation& shared();
    /// Whether a value of TOLVAN_RESIZE_PROBE (null when unset) turns the observation on: only
    /// exactly "1" does.
    static bool enabledBy(const char* value);
    /// An observation whose flag is given rather than read from the environment.
    explicit PaneResizeObservation(bool enabled, QObject* parent = nullptr);
    ~PaneResizeObservation() override;

    /// Whether probes are placed and requests answered; fixed for the object's life.
    bool enabled() const { return enabled_; }

    /// Handles one "resize_probe" request: "prepare", "start", "stop" or none, then the state
    /// reply. Failures are replies: {"error": "resize observation is not enabled"} when disabled,
    /// {"error": "no pane views"} when "start" finds no probe in a window.
    JSON control(const JSON& params);

    /// Stores a scroll view's geometry under `key` in the shared observation, replacing what the
    /// key held; nothing when it is disabled.
    static void recordViewport(const std::string& key, double visibleBottom, double contentBottom,
                               double height);

    /// The registered probes that are in a window and visible (no hidden ancestor), each as
    /// {"key", "across", "x", "y", "width", "height"}.
    static JSON::Array geometry();

    /// One frame of the sampled window: the first after a start only sets the reference.
    void tick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void prepare();
    /// False when no probe is in a window (the event filter stays installed).
    bool start();
    void stop();
    void stopLink();
    void stopMonitor();
    JSON state() const;

    const bool enabled_;
    QPointer<QQuickWindow> link_;
    QMetaObject::Connection linkConnection_;
    JSON::Array samples_;
    std::optional<double> last_;
    double start_ = 0;
    bool monitoring_ = false;
    std::map<std::string, std::int64_t> events_;
    JSON::Object viewports_;
};

} // namespace tolvan
