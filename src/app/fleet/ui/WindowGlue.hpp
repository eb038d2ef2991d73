#pragma once
// What the app's windows tell the rest of the app, and how they are marked.
//
// A watcher reports one window's life: it became the key (active) window, it is closing, it
// entered or left full screen; the full-screen state is also reported once when the watcher
// first sees the window. Marking a window: the main window carries the identifier "main" (its
// object name), which the main-window lookup finds. Translucent "glass" windows and a per-window
// light or dark appearance have no counterpart here: every window is the platform's plain
// window, and the theme's colours are drawn by the views themselves.

#include <QObject>

#include <functional>
#include <optional>

class QWindow;

namespace tolvan {

struct WindowEvents {
    std::function<void()> onKey;
    std::function<void()> onClose;
    std::function<void(bool fullScreen)> onFullScreen;
};

class WindowWatcher : public QObject {
public:
    /// Reports `window`'s events; the first full-screen report comes from the event loop.
    WindowWatcher(QWindow* window, WindowEvents events);
    ~WindowWatcher() override;
    /// Replaces the callbacks.
    void setEvents(WindowEvents events) { events_ = std::move(events); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void visibility();

    QWindow* window_;
    WindowEvents events_;
    std::optional<bool> fullScreen_;
};

/// Marks the window: the main window's identifier is "main".
void configureWindow(QWindow& window, bool isMain);

} // namespace tolvan
