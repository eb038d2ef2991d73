/*
 * Turns a window's Qt signals and events into optional callbacks. Activation and visibility arrive
 * as signals, closing through an event filter, and a callback left empty is skipped. The last
 * full-screen state is remembered, so repeats are dropped.
 */
#include "app/fleet/ui/WindowGlue.hpp"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWindow>

namespace tolvan {

WindowWatcher::WindowWatcher(QWindow* window, WindowEvents events)
    : QObject(window), window_(window), events_(std::move(events)) {
    window->installEventFilter(this);
    QObject::connect(window, &QWindow::activeChanged, this, [this] {
        if (window_->isActive() && events_.onKey)
            events_.onKey();
    });
    QObject::connect(window, &QWindow::visibilityChanged, this, [this] { visibility(); });
    // The state the window has when first seen, once, from the event loop.
    QTimer::singleShot(0, this, [this] { visibility(); });
}

WindowWatcher::~WindowWatcher() {
    if (window_)
        window_->removeEventFilter(this);
}

void WindowWatcher::visibility() {
    bool now = window_->visibility() == QWindow::FullScreen;
    // fullScreen_ starts empty, which equals neither true nor false, so the first call gets
    // through even for a normal window. Later, going from maximized to minimized gives false again
    // and stops here.
    if (fullScreen_ == now)
        return;
    fullScreen_ = now;
    if (events_.onFullScreen)
        events_.onFullScreen(now);
}

bool WindowWatcher::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::Close && events_.onClose)
        events_.onClose();
    // The close is only observed: the base filter returns false, so the window still receives the
    // event.
    return QObject::eventFilter(watched, event);
}

void configureWindow(QWindow& window, bool isMain) {
    if (isMain)
        window.setObjectName(QStringLiteral("main"));
}

} // namespace tolvan
