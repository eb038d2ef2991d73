// The main window's place on a desktop with a panel, walked on the real app under a private X
// server (skipped where Xvfb is not installed). Xvfb has no window manager, so the test plays the
// parts of one that the window's place depends on, from outside as any X client may: the root
// window gives the work area left beside the panel (_NET_WORKAREA), each new window is told the
// frame (title bar and borders) drawn round it (_NET_FRAME_EXTENTS), and a window is held to the
// smallest size it asks for (WM_NORMAL_HINTS), as every window manager holds it.

#ifdef TOLVAN_WITH_APP

#include "app/shell/AppScene.hpp"
#include "app/shell/MainWindowPlacement.hpp"
#include "e2e/Rig.hpp"
#include "panex-sim/SimProcess.hpp"

#include <QImage>
#include <QPainter>
#include <QRegion>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <optional>
#include <poll.h>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <thread>

using namespace tolvan;

namespace workarea {

using Rect = WindowRect;

bool contains(const Rect& outer, const Rect& inner) {
    return inner.x >= outer.x && inner.y >= outer.y &&
           inner.x + inner.width <= outer.x + outer.width &&
           inner.y + inner.height <= outer.y + outer.height;
}

/// The window's own area `client` with the frame round it.
Rect around(const Rect& client, const FrameMargins& frame) {
    return {client.x - frame.left, client.y - frame.top, client.width + frame.left + frame.right,
            client.height + frame.top + frame.bottom};
}

std::string text(const std::optional<Rect>& rect) {
    if (!rect)
        return "none";
    return std::to_string(rect->width) + "x" + std::to_string(rect->height) + "+" +
           std::to_string(rect->x) + "+" + std::to_string(rect->y);
}

/// A window that is gone between the listing and the question is no fault of the test's.
int ignoreErrors(Display*, XErrorEvent*) {
    return 0;
}

/// The window manager's part of a desktop with a panel, on the X display `display`, from the
/// moment it is made to the moment it is destroyed: the work area on the root window, and a
/// thread of its own that frames each new window and holds it to its minimum size. The test's
/// thread asks and moves through a connection of its own.
class DesktopStandIn {
public:
    DesktopStandIn(const std::string& display, const Rect& workArea, const FrameMargins& frame)
        : frame_(frame), workArea_(workArea) {
        previousHandler_ = XSetErrorHandler(ignoreErrors);
        calls_ = XOpenDisplay(display.c_str());
        events_ = XOpenDisplay(display.c_str());
        if (!calls_ || !events_)
            return;
        const Window root = DefaultRootWindow(calls_);
        // Set before the app starts: it learns of the window manager's ways as it connects.
        Atom supported[] = {XInternAtom(calls_, "_NET_WORKAREA", False),
                            XInternAtom(calls_, "_NET_FRAME_EXTENTS", False)};
        XChangeProperty(calls_, root, XInternAtom(calls_, "_NET_SUPPORTED", False), XA_ATOM, 32,
                        PropModeReplace, reinterpret_cast<unsigned char*>(supported), 2);
        long area[] = {workArea.x, workArea.y, workArea.width, workArea.height};
        XChangeProperty(calls_, root, supported[0], XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(area), 4);
        XSync(calls_, False);
        extents_ = XInternAtom(events_, "_NET_FRAME_EXTENTS", False);
        XSelectInput(events_, DefaultRootWindow(events_), SubstructureNotifyMask);
        XSync(events_, False);
        thread_ = std::thread([this] { serve(); });
    }
    ~DesktopStandIn() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (events_)
            XCloseDisplay(events_);
        if (calls_)
            XCloseDisplay(calls_);
        XSetErrorHandler(previousHandler_);
    }
    DesktopStandIn(const DesktopStandIn&) = delete;
    DesktopStandIn& operator=(const DesktopStandIn&) = delete;

    bool ready() const { return thread_.joinable(); }

    /// The app's main window (the largest shown one) in the screen's coordinates, without its
    /// frame; none while no window is shown.
    std::optional<Rect> mainWindow() {
        std::set<Window> shown;
        {
            std::lock_guard lock(mutex_);
            shown = mapped_;
        }
        std::optional<Rect> largest;
        for (Window window : shown) {
            XWindowAttributes attributes{};
            if (!XGetWindowAttributes(calls_, window, &attributes) ||
                attributes.map_state != IsViewable)
                continue;
            const Rect rect{attributes.x, attributes.y, attributes.width, attributes.height};
            if (!largest || rect.width * rect.height > largest->width * largest->height)
                largest = rect;
        }
        return largest;
    }

    /// Moves the main window's own area to (`x`, `y`), as a window manager does when the user
    /// drags the window's title bar.
    void moveMainWindow(int x, int y) {
        std::set<Window> shown;
        {
            std::lock_guard lock(mutex_);
            shown = mapped_;
        }
        const std::optional<Rect> main = mainWindow();
        for (Window window : shown) {
            XWindowAttributes attributes{};
            if (main && XGetWindowAttributes(calls_, window, &attributes) &&
                Rect{attributes.x, attributes.y, attributes.width, attributes.height} == *main)
                XMoveWindow(calls_, window, x, y);
        }
        XSync(calls_, False);
    }

    /// Writes the screen as the user sees it to `path`: the panel in grey and the main window's
    /// frame in blue, drawn on the root window under the window.
    bool picture(const std::string& path) {
        const Window root = DefaultRootWindow(calls_);
        XWindowAttributes screen{};
        XGetWindowAttributes(calls_, root, &screen);
        XImage* shot = XGetImage(calls_, root, 0, 0, static_cast<unsigned>(screen.width),
                                 static_cast<unsigned>(screen.height), AllPlanes, ZPixmap);
        if (!shot)
            return false;
        QImage image(screen.width, screen.height, QImage::Format_RGB32);
        for (int y = 0; y < screen.height; ++y)
            for (int x = 0; x < screen.width; ++x)
                image.setPixel(x, y, static_cast<QRgb>(XGetPixel(shot, x, y)));
        XDestroyImage(shot);
        QPainter painter(&image);
        const QRegion panel =
            QRegion(0, 0, screen.width, screen.height)
                .subtracted(QRegion(workArea_.x, workArea_.y, workArea_.width, workArea_.height));
        for (const QRect& part : panel)
            painter.fillRect(part, QColor(128, 128, 128, 200));
        if (const std::optional<Rect> main = mainWindow()) {
            const Rect framed = around(*main, frame_);
            const QRegion bar =
                QRegion(framed.x, framed.y, framed.width, framed.height)
                    .subtracted(QRegion(main->x, main->y, main->width, main->height));
            for (const QRect& part : bar)
                painter.fillRect(part, QColor(40, 90, 200, 200));
        }
        painter.end();
        return image.save(QString::fromStdString(path));
    }

private:
    void serve() {
        while (!stop_) {
            pollfd wait{ConnectionNumber(events_), POLLIN, 0};
            ::poll(&wait, 1, 50);
            while (!stop_ && XPending(events_) > 0) {
                XEvent event;
                XNextEvent(events_, &event);
                handle(event);
            }
        }
    }

    void handle(const XEvent& event) {
        switch (event.type) {
        case CreateNotify:
            // Told before it is shown, as a window manager tells it as it frames the window.
            if (!event.xcreatewindow.override_redirect) {
                long extents[] = {frame_.left, frame_.right, frame_.top, frame_.bottom};
                XChangeProperty(events_, event.xcreatewindow.window, extents_, XA_CARDINAL, 32,
                                PropModeReplace, reinterpret_cast<unsigned char*>(extents), 4);
                XFlush(events_);
            }
            break;
        case MapNotify:
            if (!event.xmap.override_redirect) {
                std::lock_guard lock(mutex_);
                mapped_.insert(event.xmap.window);
            }
            holdToMinimum(event.xmap.window);
            break;
        case ConfigureNotify:
            holdToMinimum(event.xconfigure.window);
            break;
        case UnmapNotify: {
            std::lock_guard lock(mutex_);
            mapped_.erase(event.xunmap.window);
            break;
        }
        case DestroyNotify: {
            std::lock_guard lock(mutex_);
            mapped_.erase(event.xdestroywindow.window);
            break;
        }
        default:
            break;
        }
    }

    /// A window smaller than the least it asks for is grown to it.
    void holdToMinimum(Window window) {
        {
            std::lock_guard lock(mutex_);
            if (!mapped_.contains(window))
                return;
        }
        XSizeHints hints{};
        long supplied = 0;
        XWindowAttributes attributes{};
        if (!XGetWMNormalHints(events_, window, &hints, &supplied) ||
            (hints.flags & PMinSize) == 0 || !XGetWindowAttributes(events_, window, &attributes))
            return;
        if (attributes.width >= hints.min_width && attributes.height >= hints.min_height)
            return;
        XResizeWindow(events_, window,
                      static_cast<unsigned>(std::max(attributes.width, hints.min_width)),
                      static_cast<unsigned>(std::max(attributes.height, hints.min_height)));
        XFlush(events_);
    }

    const FrameMargins frame_;
    const Rect workArea_;
    XErrorHandler previousHandler_ = nullptr;
    Display* calls_ = nullptr;  // the test's thread only
    Display* events_ = nullptr; // the stand-in's thread only
    Atom extents_ = None;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::set<Window> mapped_; // guarded by mutex_
    std::thread thread_;
};

/// The place the app keeps for its main window in the defaults file at `path`; none while it
/// keeps no whole place.
std::optional<Rect> storedPlace(const std::string& path) {
    try {
        const JSON stored = JSON::parse(e2e::readFile(path));
        auto number = [&](const char* key) -> std::optional<int> {
            const JSON* value = stored.member(key);
            const std::optional<double> number = value ? value->asDouble() : std::nullopt;
            if (!number)
                return std::nullopt;
            return static_cast<int>(*number);
        };
        const auto x = number("window.main.x"), y = number("window.main.y");
        const auto width = number("window.main.width"), height = number("window.main.height");
        if (!x || !y || !width || !height)
            return std::nullopt;
        return Rect{*x, *y, *width, *height};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

/// The frames the app's activity log says it swapped.
int framesDrawn(const std::string& log) {
    std::istringstream in(e2e::readFile(log));
    int frames = 0;
    for (std::string line; std::getline(in, line);)
        frames += line.rfind("frame ", 0) == 0 ? 1 : 0;
    return frames;
}

/// A desktop, the place the app starts from, and where its window should stand.
struct Desk {
    const char* name;
    const char* screen;
    Rect workArea;
    /// The defaults the app starts from.
    const char* stored;
    /// Where the window's own area opens.
    Rect opens;
    /// Where the user then drags it (its own area's corner), if anywhere.
    std::optional<std::pair<int, int>> dragTo;
};

/// A themed title bar and thin borders.
constexpr FrameMargins frame{4, 28, 4, 4};

const Desk desks[] = {
    {"OnATrayBarAt800x600",
     "800x600x24",
     {0, 0, 800, 568},
     R"({"window.main.x": 0, "window.main.y": 40})",
     // The frame fills the work area: the window is as large as the screen lets it be.
     {4, 28, 792, 536},
     std::nullopt},
    {"UnderATopBar",
     "1280x800x24",
     {0, 32, 1280, 768},
     R"({"window.main.x": 100, "window.main.y": 40, "window.main.width": 1000,)"
     R"( "window.main.height": 600})",
     {100, 60, 1000, 600},
     std::make_pair(200, 150)},
    {"InsideTheWorkAreaAboveATrayBar",
     "1280x800x24",
     {0, 0, 1280, 768},
     R"({"window.main.x": 150, "window.main.y": 120, "window.main.width": 1000,)"
     R"( "window.main.height": 600})",
     {150, 120, 1000, 600},
     std::make_pair(276, 164)},
};

class MainWindowOnDesktop : public testing::TestWithParam<Desk> {};

} // namespace workarea

using workarea::MainWindowOnDesktop;

// A place saved where the panel now stands (under the tray bar of an 800x600 screen, under a top
// bar) opens with the window's frame, title bar and all, inside the work area, at a size the
// window manager lets it keep; a place the user left inside the work area comes back as it was,
// after the window was dragged there too.
TEST_P(MainWindowOnDesktop, OpensWithItsFrameInsideTheWorkAreaAndComesBackWhereTheUserLeftIt) {
    if (!std::filesystem::exists("/usr/bin/Xvfb"))
        GTEST_SKIP() << "Xvfb is not installed";
    using workarea::frame;
    using workarea::Rect;
    const workarea::Desk& desk = GetParam();
    e2e::Scratch scene;
    appscene::Servers servers;
    ASSERT_TRUE(appscene::startAsking(scene.path(), servers));
    simtest::PrivateDisplay display(desk.screen);
    ASSERT_FALSE(display.x.display.empty()) << "Xvfb did not start";
    workarea::DesktopStandIn desktop(":" + display.x.display, desk.workArea, frame);
    ASSERT_TRUE(desktop.ready()) << "no connection to the private X server";
    const std::string dir = scene.path() + "/app";
    std::filesystem::create_directories(dir + "/runtime");
    ::chmod((dir + "/runtime").c_str(), 0700);
    const std::string defaults = dir + "/defaults.json";
    e2e::writeFile(defaults, desk.stored);
    const std::string errors = scene.path() + "/app-errors.log";

    // Started, looked at once it has settled where it keeps, and ended, as the user quits;
    // whether it stood where it should have.
    auto launch = [&](const char* when, const Rect& expected,
                      const std::optional<std::pair<int, int>>& drag) {
        SCOPED_TRACE(when);
        const std::string log = scene.path() + "/activity.log";
        std::filesystem::remove(log);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        simtest::Reaper app{simtest::spawnProcess(
            {appscene::script(), scene.path(), "app", TOLVAN_APP_BIN, PANEX_SIM_BIN},
            {{"QT_QPA_PLATFORM", "xcb"},
             {"DISPLAY", ":" + display.x.display},
             {"XDG_RUNTIME_DIR", dir + "/runtime"},
             {"TOLVAN_ACTIVITY_LOG", log},
             // Qt's X11 event thread is not built with ThreadSanitizer.
             {"TSAN_OPTIONS", "report_bugs=0"}},
            &actions)};
        posix_spawn_file_actions_destroy(&actions);
        if (!simtest::waitUntil([&] { return desktop.mainWindow().has_value(); },
                                std::chrono::seconds(60))) {
            ADD_FAILURE() << "the window never showed\n" << e2e::readFile(errors);
            return false;
        }
        // Shown where it stays, and kept there: a window manager's last word on its size comes
        // before the app stores it.
        auto settledAt = [&](const Rect& place) {
            return simtest::waitUntil(
                [&] {
                    return desktop.mainWindow() == place &&
                           workarea::storedPlace(defaults) == place;
                },
                std::chrono::seconds(30));
        };
        const bool settled = settledAt(expected);
        const std::optional<Rect> shown = desktop.mainWindow();
        EXPECT_TRUE(settled) << "the window stands at " << workarea::text(shown)
                             << " and is kept at "
                             << workarea::text(workarea::storedPlace(defaults)) << ", not at "
                             << workarea::text(expected) << "\n"
                             << e2e::readFile(errors);
        if (shown) {
            EXPECT_TRUE(workarea::contains(desk.workArea, workarea::around(*shown, frame)))
                << "the frame " << workarea::text(workarea::around(*shown, frame))
                << " reaches past the work area " << workarea::text(desk.workArea);
        }
        // The picture once the window has drawn itself at the size it settled at.
        const int before = workarea::framesDrawn(log);
        simtest::waitUntil([&] { return workarea::framesDrawn(log) >= before + 2; },
                           std::chrono::seconds(30));
        EXPECT_TRUE(desktop.picture(std::string(TOLVAN_BINARY_DIR) + "/window-work-area-" +
                                    desk.name + "-" + when + ".png"));
        bool stood = settled;
        if (settled && drag) {
            desktop.moveMainWindow(drag->first, drag->second);
            const Rect dragged{drag->first, drag->second, expected.width, expected.height};
            stood = settledAt(dragged);
            EXPECT_TRUE(stood) << "dragged to " << workarea::text(dragged)
                               << ", the window stands at " << workarea::text(desktop.mainWindow())
                               << " and is kept at "
                               << workarea::text(workarea::storedPlace(defaults));
        }
        simtest::endProcess(app.pid);
        app.pid = -1;
        // A QML warning names its view's file.
        const std::string said = e2e::readFile(errors);
        EXPECT_EQ(said.find(".qml:"), std::string::npos) << said;
        // The next launch is not to be taken for this one's window, still shown a moment after.
        EXPECT_TRUE(
            simtest::waitUntil([&] { return !desktop.mainWindow(); }, std::chrono::seconds(30)))
            << "the window stayed after the app ended";
        return stood;
    };
    if (!launch("first", desk.opens, desk.dragTo))
        return;
    const Rect left = desk.dragTo ? Rect{desk.dragTo->first, desk.dragTo->second, desk.opens.width,
                                         desk.opens.height}
                                  : desk.opens;
    EXPECT_EQ(workarea::storedPlace(defaults), left) << "the place kept as the app quit";
    // The next launch: where the user left it, as it was.
    launch("again", left, std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Desks, MainWindowOnDesktop, testing::ValuesIn(workarea::desks),
                         [](const testing::TestParamInfo<workarea::Desk>& info) {
                             return std::string(info.param.name);
                         });

#endif
