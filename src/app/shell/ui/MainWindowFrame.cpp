#include "app/shell/ui/MainWindowFrame.hpp"

#include "app/fleet/UserDefaults.hpp"
#include "app/shell/MainWindowPlacement.hpp"
#include "platform/Numbers.hpp"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <memory>

namespace tolvan {

namespace {

constexpr const char* widthKey = "window.main.width";
constexpr const char* heightKey = "window.main.height";
constexpr const char* maximizedKey = "window.main.maximized";
constexpr const char* xKey = "window.main.x";
constexpr const char* yKey = "window.main.y";

std::optional<int> storedEdge(const UserDefaults& defaults, const char* key) {
    const std::optional<double> value = defaults.value(key).asDouble();
    if (!value)
        return std::nullopt;
    return clampToInteger<int>(*value);
}

std::optional<int> storedLength(const UserDefaults& defaults, const char* key) {
    const double value = defaults.number(key, 0);
    if (value <= 0)
        return std::nullopt;
    return clampToInteger<int>(value);
}

bool normal(const QWindow& window) {
    return (window.windowStates() &
            (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)) == 0;
}

} // namespace

void MainWindowFrame::attach(QWindow& window, UserDefaults& defaults) {
    QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    const QRect area = screen->availableGeometry();
    StoredWindow stored{storedLength(defaults, widthKey), storedLength(defaults, heightKey),
                        defaults.boolean(maximizedKey, false), storedEdge(defaults, xKey),
                        storedEdge(defaults, yKey)};
    const MainWindowPlacement placement =
        MainWindowPlacement::initial({area.x(), area.y(), area.width(), area.height()}, stored);
    window.setMinimumSize(QSize(placement.minimumWidth, placement.minimumHeight));
    window.setGeometry(
        QRect(placement.rect.x, placement.rect.y, placement.rect.width, placement.rect.height));
    if (placement.maximized) {
        // After the first show has settled: a QML window shows itself as it completes, and the
        // platform's report of that first (normal) state, arriving later, would undo a state
        // set at once.
        QTimer::singleShot(0, &window, [&window] { window.setWindowState(Qt::WindowMaximized); });
    }

    // A window manager may report a maximised frame a moment before the state that explains it;
    // the size is read once things are quiet, so the normal size is never taken from a
    // maximised frame.
    auto* settle = new QTimer(&window);
    settle->setSingleShot(true);
    settle->setInterval(300);
    // Once the window manager's frame is known (after the first show), the opening place is
    // brought in so that the frame too stands inside the work area. Only the opening size: one
    // given since (by the user, a script, the window's own controls) is kept as given.
    auto framed = std::make_shared<bool>(false);
    const int minimumWidth = placement.minimumWidth;
    const int minimumHeight = placement.minimumHeight;
    const QSize opening(placement.rect.width, placement.rect.height);
    QObject::connect(
        settle, &QTimer::timeout, &window,
        [&window, &defaults, framed, minimumWidth, minimumHeight, opening] {
            if (!window.isVisible() || !normal(window))
                return;
            if (const QMargins margins = window.frameMargins(); !*framed && !margins.isNull()) {
                *framed = true;
                QScreen* on = window.screen();
                if (on && window.size() == opening) {
                    const QRect area = on->availableGeometry();
                    const QRect at = window.geometry();
                    const WindowRect fitted = MainWindowPlacement::framedInside(
                        {area.x(), area.y(), area.width(), area.height()},
                        {at.x(), at.y(), at.width(), at.height()},
                        {margins.left(), margins.top(), margins.right(), margins.bottom()},
                        minimumWidth, minimumHeight);
                    if (fitted != WindowRect{at.x(), at.y(), at.width(), at.height()}) {
                        // A window manager holds a window to the least size it asks for: a
                        // minimum left larger than the room inside the frame would grow the
                        // window back under the panel.
                        window.setMinimumSize(QSize(std::min(minimumWidth, fitted.width),
                                                    std::min(minimumHeight, fitted.height)));
                        // (Its new place is stored once it has settled there.)
                        window.setGeometry(QRect(fitted.x, fitted.y, fitted.width, fitted.height));
                        return;
                    }
                }
            }
            defaults.set(widthKey, JSON(static_cast<double>(window.width())));
            defaults.set(heightKey, JSON(static_cast<double>(window.height())));
            defaults.set(xKey, JSON(static_cast<double>(window.x())));
            defaults.set(yKey, JSON(static_cast<double>(window.y())));
        });
    QObject::connect(&window, &QWindow::xChanged, settle, qOverload<>(&QTimer::start));
    QObject::connect(&window, &QWindow::yChanged, settle, qOverload<>(&QTimer::start));
    QObject::connect(&window, &QWindow::widthChanged, settle, qOverload<>(&QTimer::start));
    QObject::connect(&window, &QWindow::heightChanged, settle, qOverload<>(&QTimer::start));
    QObject::connect(&window, &QWindow::windowStateChanged, &window,
                     [&window, &defaults](Qt::WindowState state) {
                         // Hiding (closing, quitting) and minimising leave the state the
                         // window had on screen.
                         if (!window.isVisible() || state == Qt::WindowMinimized)
                             return;
                         defaults.set(maximizedKey, JSON(state == Qt::WindowMaximized));
                     });
}

} // namespace tolvan
