/*
 * Samples where the registered probes lie at each frame swap and hands the result back as JSON.
 * control() is the way in: it acts on the request's action, and state() then builds the reply from
 * what has gathered. Between start() and stop(), frameSwapped runs tick(), which records a sample
 * and asks for the next frame, while eventFilter() counts mouse events into events_. Samples and
 * counts outlive stop() and are emptied by the next start(); recordViewport() fills viewports_
 * independently of both.
 */
#include "app/shell/ui/PaneResizeObservation.hpp"

#include "app/shell/ui/PaneResizeProbe.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QQuickWindow>
#include <QScreen>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace tolvan {

namespace PaneResizeObservationParts {

// Seconds on the steady clock, which never runs backwards. Its epoch is arbitrary, so only the
// difference between two readings means anything.
double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

/// The window of the first registered probe that is in one.
QQuickWindow* firstWindow() {
    for (PaneResizeProbe* probe : PaneResizeProbe::registered())
        if (QQuickWindow* window = probe->window())
            return window;
    return nullptr;
}

// Gives 0 when there is no window or it has no screen; tick() tests for that before dividing.
double refreshRate(const QQuickWindow* window) {
    const QScreen* screen = window ? window->screen() : nullptr;
    return screen ? screen->refreshRate() : 0;
}

} // namespace PaneResizeObservationParts

PaneResizeObservation& PaneResizeObservation::shared() {
    // Never freed: it may be asked for until the process ends, after the application is gone.
    static auto* observation =
        new PaneResizeObservation(enabledBy(std::getenv("TOLVAN_RESIZE_PROBE")));
    return *observation;
}

bool PaneResizeObservation::enabledBy(const char* value) {
    // strcmp needs a real string, so null is ruled out first. Values such as "10" or "true" leave
    // the observation off.
    return value != nullptr && std::strcmp(value, "1") == 0;
}

PaneResizeObservation::PaneResizeObservation(bool enabled, QObject* parent)
    : QObject(parent), enabled_(enabled) {}

PaneResizeObservation::~PaneResizeObservation() {
    stop();
}

JSON PaneResizeObservation::control(const JSON& params) {
    if (!enabled_)
        return JSON::Object{{"error", "resize observation is not enabled"}};
    // A request whose action is missing or unknown matches none of the names below and simply gets
    // the state.
    const auto* action = params.stringMember("action");
    const std::string name = action ? std::string(*action) : std::string();
    if (name == "prepare")
        prepare();
    if (name == "start" && !start())
        return JSON::Object{{"error", "no pane views"}};
    if (name == "stop")
        stop();
    return state();
}

void PaneResizeObservation::recordViewport(const std::string& key, double visibleBottom,
                                           double contentBottom, double height) {
    PaneResizeObservation& observation = shared();
    if (!observation.enabled_)
        return;
    observation.viewports_.insert_or_assign(key, JSON::Object{{"visible_bottom", visibleBottom},
                                                              {"content_bottom", contentBottom},
                                                              {"height", height}});
}

JSON::Array PaneResizeObservation::geometry() {
    JSON::Array list;
    for (PaneResizeProbe* probe : PaneResizeProbe::registered()) {
        // isVisible() is the effective visibility: false also under a hidden ancestor.
        if (probe->window() == nullptr || !probe->isVisible())
            continue;
        const QRectF frame = probe->screenFrame();
        list.push_back(JSON::Object{{"key", probe->key().toStdString()},
                                    {"across", probe->across()},
                                    {"x", frame.x()},
                                    {"y", frame.y()},
                                    {"width", frame.width()},
                                    {"height", frame.height()}});
    }
    return list;
}

void PaneResizeObservation::tick() {
    // link_ is empty after stopLink() or once the window is destroyed. A frame signal already
    // queued by then can still arrive, and is dropped here.
    if (!link_)
        return;
    const double time = PaneResizeObservationParts::now();
    if (last_) {
        // The frame interval the window's screen promises, as the display link's own
        // timestamps would give it.
        const double rate = PaneResizeObservationParts::refreshRate(link_);
        // With start_ at 10.000, the previous frame at 10.010 and this one at 10.026, elapsed_ms
        // is 26 and callback_ms is 16; on a 60 Hz screen display_ms is about 16.7. An unknown rate
        // is reported as 0.
        samples_.push_back(JSON::Object{{"elapsed_ms", (time - start_) * 1000},
                                        {"callback_ms", (time - *last_) * 1000},
                                        {"display_ms", rate > 0 ? 1000 / rate : 0.0},
                                        {"geometry", geometry()}});
    }
    last_ = time;
    // A window draws only when something changed: ask for the next frame so frames keep coming
    // as they would on every refresh.
    link_->update();
}

bool PaneResizeObservation::eventFilter(QObject* watched, QEvent* event) {
    // A mouse event reaches the window and then each item it is delivered to; counting it at the
    // window counts it once. A double click's second press still arrives as a press (and then as
    // a separate double-click event, not counted).
    const QEvent::Type kind = event->type();
    if (watched->isWindowType() &&
        (kind == QEvent::MouseButtonPress || kind == QEvent::MouseButtonRelease ||
         kind == QEvent::MouseMove)) {
        const auto* mouse = static_cast<const QMouseEvent*>(event);
        // Stays null for events that are not counted. A move has no single button that caused it,
        // so the buttons held are tested instead: a move with the left one down counts as "6", a
        // left press as "1" and a left release as "2".
        const char* type = nullptr;
        if (kind == QEvent::MouseMove)
            type = (mouse->buttons() & Qt::LeftButton) ? "6" : nullptr;
        else if (mouse->button() == Qt::LeftButton)
            type = kind == QEvent::MouseButtonPress ? "1" : "2";
        if (type)
            ++events_[type];
    }
    return QObject::eventFilter(watched, event);
}

void PaneResizeObservation::prepare() {
    QQuickWindow* window = PaneResizeObservationParts::firstWindow();
    if (window == nullptr)
        return;
    // When no screen reaches 120 Hz the window is left exactly as it was.
    const QList<QScreen*> screens = QGuiApplication::screens();
    auto fast = std::find_if(screens.begin(), screens.end(),
                             [](const QScreen* screen) { return screen->refreshRate() >= 120; });
    if (fast == screens.end())
        return;
    const QRect visible = (*fast)->availableGeometry();
    // An available area of 1920 by 1040 gives a content size of 1400 by 850; one of 1280 by 760
    // gives 1280 by 720.
    const QSize content(std::min(visible.width(), 1400), std::min(visible.height() - 40, 850));
    window->resize(content);
    const QMargins margins = window->frameMargins();
    const QSize frame(content.width() + margins.left() + margins.right(),
                      content.height() + margins.top() + margins.bottom());
    // The frame is centred, not the content. With 1400 by 850 content, a top margin of 30 and no
    // others, the frame is 1400 by 880 and stands 260 across and 80 down inside a 1920 by 1040
    // area.
    window->setFramePosition(QPoint(visible.x() + (visible.width() - frame.width()) / 2,
                                    visible.y() + (visible.height() - frame.height()) / 2));
    window->raise();
    window->requestActivate();
}

bool PaneResizeObservation::start() {
    // Cuts the earlier link first: a second start would otherwise leave two frameSwapped
    // connections and run tick() twice per frame.
    stopLink();
    samples_.clear();
    events_.clear();
    stopMonitor();
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->installEventFilter(this);
        monitoring_ = true;
    }
    // Without this reset the first tick would record the whole pause since the previous run as one
    // frame's callback_ms.
    last_.reset();
    start_ = PaneResizeObservationParts::now();
    QQuickWindow* window = PaneResizeObservationParts::firstWindow();
    if (window == nullptr)
        return false;
    link_ = window;
    // Queued to this object's (the main) thread when the scene graph renders on its own.
    linkConnection_ = connect(window, &QQuickWindow::frameSwapped, this, [this] { tick(); });
    // An idle window swaps no frames, so without this request tick() might never get its first
    // call.
    window->update();
    return true;
}

void PaneResizeObservation::stop() {
    stopLink();
    stopMonitor();
}

void PaneResizeObservation::stopLink() {
    disconnect(linkConnection_);
    linkConnection_ = {};
    link_.clear();
}

void PaneResizeObservation::stopMonitor() {
    if (monitoring_)
        if (QCoreApplication* app = QCoreApplication::instance())
            app->removeEventFilter(this);
    monitoring_ = false;
}

JSON PaneResizeObservation::state() const {
    JSON::Object events;
    // An event type that was not seen is absent from the reply rather than reported as 0.
    for (const auto& [type, count] : events_)
        events.insert_or_assign(type, count);
    return JSON::Object{{"geometry", geometry()},
                        {"samples", samples_},
                        {"viewports", viewports_},
                        {"mouse_events", events},
                        {"screen_max_fps", PaneResizeObservationParts::refreshRate(
                                               PaneResizeObservationParts::firstWindow())}};
}

} // namespace tolvan

#include "moc_PaneResizeObservation.cpp"
