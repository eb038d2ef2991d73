// The browser window in the real main window, offscreen: an agent's link opens the sheet with
// its title and controls; a page review captures the page and shows its target and errors, and
// sending it without an agent behind the page says so. Each machine's pages get a profile of
// their own, off the record; where the web engine runs here, a cookie one machine's localhost
// set never reaches another machine's page. Where it cannot run, only the page drawing is
// skipped.

#if TOLVAN_WITH_APP

#include "app/browser/ui/BrowserWindow.hpp"
#include "app/StandInOpener.hpp"
#include "app/WindowRig.hpp"
#include "app/shell/ui/WindowModels.hpp"

#include <QColor>
#include <QFont>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>

#if TOLVAN_WITH_WEBENGINE
#include <QQuickWebEngineProfile>
#endif

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace tolvan;
using windowtest::WindowRig;

namespace browserwindow {

/// A loopback HTTP server: "/set" sets a cookie, every page shows a button; it records the
/// Cookie header of each request by path.
class PageServer {
public:
    PageServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd_, 16) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("page server cannot listen");
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~PageServer() {
        stopping_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }
    int port() const { return port_; }
    std::string url(const std::string& path) const {
        return "http://localhost:" + std::to_string(port_) + path;
    }
    /// The Cookie header of the last request of `path` ("" without one); nothing when none came.
    std::optional<std::string> cookieOf(const std::string& path) {
        std::lock_guard guard(lock_);
        auto found = cookies_.find(path);
        if (found == cookies_.end())
            return std::nullopt;
        return found->second;
    }

private:
    void serve() {
        for (;;) {
            int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0 || stopping_) {
                if (client >= 0)
                    ::close(client);
                return;
            }
            timeval limit{10, 0};
            ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            std::string path =
                request.size() > 4 ? request.substr(4, request.find(' ', 4) - 4) : "";
            std::string cookie;
            if (auto at = request.find("\r\nCookie: "); at != std::string::npos)
                cookie = request.substr(at + 10, request.find("\r\n", at + 10) - at - 10);
            {
                std::lock_guard guard(lock_);
                cookies_[path] = cookie;
            }
            std::string body = "<html><body style='font: 20px sans-serif'><h1>Shop</h1>"
                               "<p class='lead'>Fresh bread every morning.</p>"
                               "<button id='buy'>Buy</button></body></html>";
            std::string reply = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n";
            if (path == "/set")
                reply += "Set-Cookie: machine=secret; Path=/\r\n";
            reply += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
            ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
            ::close(client);
        }
    }

    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    std::mutex lock_;
    std::map<std::string, std::string> cookies_;
};

BrowserWindow* browserOf(WindowRig& rig) {
    return qobject_cast<BrowserWindow*>(rig.window()->property("browser").value<QObject*>());
}

MachineSnapshot machineNamed(const std::string& name) {
    MachineSnapshot snapshot;
    snapshot.machine = name;
    snapshot.takenAt = std::chrono::system_clock::now();
    return snapshot;
}

TEST(BrowserWindow, LinkOpensTheSheetAndAReviewCapturesThePage) {
    PageServer server;
    WindowRig rig;
    rig.addMachine(machineNamed("here"));
    ASSERT_TRUE(rig.open());
    rig.window()->resize(1100, 760);
    BrowserWindow* browser = browserOf(rig);
    ASSERT_NE(browser, nullptr);
    std::vector<std::string> external;
    browser->openExternally = [&](const std::string& url) { external.push_back(url); };

    ASSERT_TRUE(rig.fleet().openLink);
    rig.fleet().openLink(server.url("/"), {"here", "%1"});
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("browser-review"); }, 10));
    EXPECT_TRUE(rig.visible("browser-pick-target"));
    EXPECT_TRUE(rig.visibleText("localhost:" + std::to_string(server.port())));

    rig.click(rig.itemWithText("Open in System Browser"));
    EXPECT_EQ(external, std::vector{server.url("/")});
    // Share hands the page's own address on (here: to the clipboard) and says so.
    QGuiApplication::clipboard()->clear();
    rig.click(rig.item("browser-share"));
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), server.url("/"));
    EXPECT_TRUE(rig.settleUntil([&] { return rig.visibleText("Link copied"); }, 5));

    bool drawn =
        BrowserWindow::engineProblem().isEmpty() &&
        rig.settleUntil([&] { return server.cookieOf("/").has_value(); }, 30) &&
        rig.settleUntil(
            [&] { return !browser->model()->address()->empty() && browser->title().size() > 0; },
            5);
    if (!BrowserWindow::engineProblem().isEmpty())
        EXPECT_TRUE(rig.visibleText(BrowserWindow::engineProblem().toStdString()));

    // The review: whatever the engine drew (an empty page where it draws nothing), with the
    // page's target and errors, to the page's agent.
    browser->model()->appendError("console.error: stock feed 503");
    browser->model()->receivePick({{"selector", "button#buy"}, {"tag", "button"}},
                                  browser->model()->address());
    rig.click(rig.item("browser-review"));
    ASSERT_TRUE(rig.settleUntil([&] { return browser->reviewing(); }, 10));
    EXPECT_EQ(browser->reviewTarget(), "button#buy");
    EXPECT_EQ(browser->reviewAddress().toStdString(), server.url("/"));
    EXPECT_TRUE(rig.visibleText("Target: button#buy"));
    rig.picture("browser-review.png");
    // No agent runs in the pane: nothing to send the review to, and the window says so.
    rig.click(rig.item("browser-review-send"));
    EXPECT_TRUE(
        rig.settleUntil([&] { return rig.visibleText("No agent to send this review to"); }, 5));
    rig.click(rig.itemWithText("Cancel"));
    EXPECT_FALSE(browser->reviewing());

    // A capture whose snapshot failed, or whose document moved on meanwhile, opens no review.
    BrowserDocumentIdentity before = browser->model()->documentIdentity("");
    struct Case {
        bool navigate;
        QImage image;
        std::string note;
    };
    QImage some(4, 4, QImage::Format_ARGB32);
    some.fill(Qt::white);
    for (const Case& c : std::vector<Case>{{false, QImage(), "Couldn't capture the page"},
                                           {true, some, "Page changed; capture again"}}) {
        if (c.navigate)
            browser->committed(QString::fromStdString(server.url("/")), false, false);
        browser->captured(before, c.image);
        EXPECT_FALSE(browser->reviewing()) << c.note;
        EXPECT_EQ(browser->note().toStdString(), c.note);
    }
    // The flash leaves by itself; a note set meanwhile stays.
    browser->flashSeconds = 0.01;
    browser->flash("first");
    browser->startPicking();
    rig.settle(0.2);
    EXPECT_EQ(browser->note(), "Tap a page element");

    rig.picture("browser-page.png");
    rig.window()->resize(800, 600);
    rig.picture("browser-page-800.png");
    if (!drawn)
        GTEST_SKIP() << "the web engine drew no page here; the model and routing were checked";
}

// "Open in System Browser" hands the page to the desktop's opener; where the desktop has no
// browser, the window says so instead of nothing: in its notice, and at the button itself.
TEST(BrowserWindow, OpenInSystemBrowserSaysSoWhenTheDesktopHasNoBrowser) {
    PageServer server;
    for (const bool browser : {true, false}) {
        SCOPED_TRACE(browser ? "a browser" : "no browser");
        WindowRig rig;
        rig.addMachine(machineNamed("here"));
        ASSERT_TRUE(rig.open());
        rig.window()->resize(1100, 760);
        windowtest::StandInOpener opener(rig.dir() + "/desktop", browser ? 0 : 3);
        rig.fleet().openLink(server.url("/"), {"here", "%1"});
        ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("browser-review"); }, 10));
        rig.click(rig.itemWithText("Open in System Browser"));
        ASSERT_TRUE(rig.settleUntil([&] { return !opener.opened().empty(); }, 30));
        EXPECT_EQ(opener.opened(), server.url("/"));
        const std::string said = "No browser to open " + server.url("/");
        QQuickItem* button = rig.item("browser-system-browser");
        ASSERT_NE(button, nullptr);
        QObject* problem = button->findChild<QObject*>("browser-system-browser-problem");
        ASSERT_NE(problem, nullptr);
        if (browser) {
            rig.settle(0.5);
            EXPECT_FALSE(rig.visibleText("No browser to open"));
            EXPECT_FALSE(problem->property("opened").toBool());
        } else {
            // At the button: over it or just above, where the pointer that clicked it is.
            EXPECT_TRUE(rig.settleUntil([&] { return problem->property("opened").toBool(); }, 30));
            EXPECT_EQ(problem->property("text").toString().toStdString(), said);
            const QRectF at(problem->property("x").toDouble(), problem->property("y").toDouble(),
                            problem->property("width").toDouble(),
                            problem->property("height").toDouble());
            EXPECT_LT(at.bottom(), 8) << "below the button";
            EXPECT_GT(at.bottom(), -16) << "far above the button";
            EXPECT_TRUE(at.right() > 0 && at.left() < button->width())
                << "beside the button, not over it";
            EXPECT_TRUE(rig.settleUntil([&] { return rig.visibleText(said); }, 30));
            // Over the sheet the button is on, not under it: the topmost of the window's layers
            // that show something there (the send capsule's empty band takes no input; the
            // popups' layer shows only the button's note, far from there).
            QQuickItem* notice = rig.item("notice");
            ASSERT_NE(notice, nullptr);
            const QPointF middle =
                notice->mapToItem(notice->parentItem(), QPointF(notice->width() / 2, 8));
            QQuickItem* top = nullptr;
            for (QQuickItem* layer : notice->parentItem()->childItems())
                if (layer->isVisible() && layer->isEnabled() && layer->opacity() > 0 &&
                    !layer->inherits("QQuickOverlay") &&
                    layer->contains(layer->mapFromItem(notice->parentItem(), middle)) &&
                    (!top || layer->z() >= top->z()))
                    top = layer;
            EXPECT_EQ(top, notice) << (top ? top->objectName().toStdString() : "nothing");
            rig.picture("browser-no-system-browser.png");
            for (const QSize size : {QSize(800, 600), QSize(2560, 1440)}) {
                rig.window()->resize(size);
                rig.settle(0.2);
                rig.pictures("browser-no-system-browser-" + std::to_string(size.width()));
            }
        }
    }
}

// The bars as the user sees them: Done and Reload in the accent colour, the bottom bar's
// controls a point over the text size in the secondary colour, Review white on an accent
// capsule. The note slides down from the page's top edge and fades in, and goes the same way.
// A move within the shown document (a fragment, the page's own route) keeps its token and
// errors; a load that begins and lands elsewhere is a new document.
TEST(BrowserWindow, TheBarsWearTheAccentAndTheNoteSlidesInAndOut) {
    PageServer server;
    WindowRig rig;
    rig.addMachine(machineNamed("here"));
    ASSERT_TRUE(rig.open());
    rig.window()->resize(1100, 760);
    rig.fleet().openLink(server.url("/"), {"here", "%1"});
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("browser-review"); }, 10));
    auto* browser =
        qobject_cast<BrowserWindow*>(rig.window()->property("browser").value<QObject*>());
    ASSERT_NE(browser, nullptr);
    ASSERT_TRUE(rig.settleUntil([&] { return browser->model() != nullptr; }, 10));
    const QVariantMap theme = rig.window()->property("theme").toMap();
    const int textSize = theme.value("textSize").toInt();
    auto colour = [&](const char* name) { return theme.value(name).value<QColor>().name(); };
    auto words = [&](const std::string& name) {
        QQuickItem* button = rig.item(name);
        return button ? button->property("contentItem").value<QQuickItem*>() : nullptr;
    };
    for (const char* name : {"browser-done", "browser-reload"}) {
        QQuickItem* w = words(name);
        ASSERT_TRUE(w) << name;
        EXPECT_EQ(w->property("color").value<QColor>().name(), colour("accent")) << name;
    }
    for (const char* name : {"browser-system-browser", "browser-share", "browser-pick-target"}) {
        QQuickItem* w = words(name);
        ASSERT_TRUE(w) << name;
        EXPECT_EQ(w->property("color").value<QColor>().name(), colour("secondary")) << name;
        EXPECT_EQ(w->property("font").value<QFont>().pixelSize(), textSize + 1) << name;
    }
    {
        QQuickItem* review = rig.item("browser-review");
        QQuickItem* w = words("browser-review");
        ASSERT_TRUE(review && w);
        EXPECT_EQ(w->property("color").value<QColor>(), QColor("white"));
        auto* capsule = review->property("background").value<QQuickItem*>();
        ASSERT_TRUE(capsule);
        EXPECT_EQ(capsule->property("color").value<QColor>().name(), colour("accent"));
        EXPECT_DOUBLE_EQ(capsule->property("radius").toDouble(), capsule->height() / 2);
        EXPECT_EQ(review->property("leftPadding").toDouble(), 18);
        EXPECT_EQ(review->property("topPadding").toDouble(), 10);
    }

    // The note comes down and fades in, stands 10 below the page's top, and leaves upwards.
    QQuickItem* note = rig.item("browser-note");
    ASSERT_TRUE(note);
    EXPECT_FALSE(note->isVisible());
    browser->flashSeconds = 0.8;
    browser->flash("Sent to fixer");
    bool between = false;
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            const double o = note->opacity();
            between = between || (o > 0.05 && o < 0.95 && note->y() < 10);
            return o == 1 && note->y() == 10;
        },
        5));
    EXPECT_TRUE(between) << "the note appeared at once rather than coming in";
    rig.picture("browser-note.png");
    between = false;
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            const double o = note->opacity();
            between = between || (o > 0.05 && o < 0.95 && note->y() < 10);
            return !note->isVisible();
        },
        10));
    EXPECT_TRUE(between) << "the note vanished at once rather than leaving";
    EXPECT_LT(note->y(), 0);

    // Moving within the document keeps what a review takes of it.
    BrowserModel& model = *browser->model();
    const std::string address = server.url("/");
    browser->loadStarted(QString::fromStdString(server.url("/app")));
    browser->addressChanged(QString::fromStdString(server.url("/app")), true, false);
    browser->finished(QString::fromStdString(server.url("/app")), true, false);
    browser->consoleMessage(2, "TypeError: x is undefined", 3, QString::fromStdString(address));
    const BrowserDocumentIdentity shown = model.documentIdentity("");
    ASSERT_FALSE(model.errors().empty());
    for (const char* move : {"/app#total", "/app/cart"}) {
        browser->addressChanged(QString::fromStdString(server.url(move)), true, false);
        EXPECT_EQ(model.documentToken(), shown.documentToken) << move;
        EXPECT_FALSE(model.errors().empty()) << move;
        EXPECT_TRUE(model.isCurrent(shown)) << move;
    }
    browser->loadStarted(QString::fromStdString(server.url("/other")));
    browser->addressChanged(QString::fromStdString(server.url("/other")), true, false);
    EXPECT_NE(model.documentToken(), shown.documentToken);
    EXPECT_TRUE(model.errors().empty());
}

TEST(BrowserWindow, EachMachinesPagesHaveAnOffTheRecordProfileOfTheirOwn) {
    PageServer server;
    WindowRig rig;
    rig.addMachine(machineNamed("one"));
    rig.addMachine(machineNamed("two"));
    ASSERT_TRUE(rig.open());
    BrowserWindow* browser = browserOf(rig);
    ASSERT_NE(browser, nullptr);

    rig.fleet().openLink(server.url("/set"), {"one", "%1"});
    rig.settle();
    bool loads = BrowserWindow::engineProblem().isEmpty() &&
                 rig.settleUntil([&] { return server.cookieOf("/set").has_value(); }, 30);
    QObject* one = browser->profile();
    EXPECT_EQ(browser->profile(), one) << "the same machine keeps its profile";
    rig.fleet().openLink(server.url("/check"), {"two", "%1"});
    rig.settle();
    QObject* two = browser->profile();
    if (!BrowserWindow::engineAvailable())
        GTEST_SKIP() << "built without a web engine: no profiles";
#if TOLVAN_WITH_WEBENGINE
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    EXPECT_NE(one, two);
    for (QObject* profile : {one, two})
        EXPECT_TRUE(qobject_cast<QQuickWebEngineProfile*>(profile)->isOffTheRecord());

    // The real thing, where the engine runs: machine one's localhost sets a cookie, which its
    // next page sends back while machine two's page on the same localhost never gets it.
    if (!loads || !rig.settleUntil([&] { return server.cookieOf("/check").has_value(); }, 30))
        GTEST_SKIP() << "the web engine loads no page here";
    EXPECT_EQ(server.cookieOf("/check"), "");
    rig.fleet().openLink(server.url("/again"), {"one", "%1"});
    ASSERT_TRUE(rig.settleUntil([&] { return server.cookieOf("/again").has_value(); }, 30));
    EXPECT_EQ(server.cookieOf("/again"), "machine=secret");
#endif
}

} // namespace browserwindow

#endif
