// Images written into a message's Markdown, in the real main window: a transcript or a user's
// prompt that names an image on a host must not make the app ask that host for anything, and
// one that names a local path must not make the app read it (a FIFO there would hold the main
// thread until a writer came). The message shows the image's alt text instead.

#ifdef TOLVAN_WITH_APP

#include "app/WindowRig.hpp"
#include "app/conversation/ui/ConversationViewModel.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/shell/ui/WindowModels.hpp"

#include <gtest/gtest.h>

#include <QQuickWindow>
#include <QtGlobal>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace tolvan;
using windowtest::WindowRig;

namespace conversationimageswindowtest {

/// A TCP listener on the loopback that counts the connections made to it and what they sent
/// (all but the local server scan's probe).
class Listener {
public:
    Listener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 16);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~Listener() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    int port() const { return port_; }
    int connections() const { return connections_; }
    std::string received() {
        std::lock_guard lock(mutex_);
        return received_;
    }

private:
    void run() {
        while (!stop_) {
            pollfd ready{fd_, POLLIN, 0};
            if (::poll(&ready, 1, 50) <= 0)
                continue;
            int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            pollfd data{client, POLLIN, 0};
            char chunk[1024];
            std::string request;
            if (::poll(&data, 1, 1000) > 0) {
                ssize_t n = ::read(client, chunk, sizeof chunk);
                if (n > 0)
                    request.assign(chunk, static_cast<std::size_t>(n));
            }
            ::close(client);
            // A tolvand of another test on this machine looks at every local listener for a
            // development server with this probe; it is not the app fetching an image.
            if (request.rfind("HEAD / HTTP/1.0\r\nHost: localhost\r\n", 0) == 0)
                continue;
            ++connections_;
            std::lock_guard lock(mutex_);
            received_ += request;
        }
    }

    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::mutex mutex_;
    std::string received_; // guarded by mutex_
    std::thread thread_;
};

/// The QML warnings written while it lives.
class Warnings {
public:
    Warnings() {
        seen().clear();
        previous_ = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext&, const QString& message) {
                if (type == QtWarningMsg || type == QtCriticalMsg)
                    seen().push_back(message.toStdString());
            });
    }
    ~Warnings() { qInstallMessageHandler(previous_); }
    static std::vector<std::string>& seen() {
        static std::vector<std::string> lines;
        return lines;
    }

private:
    QtMessageHandler previous_ = nullptr;
};

TEST(ConversationImagesWindow, AMessagesImagesAreNeitherFetchedNorReadButShownAsTheirText) {
    Listener listener;
    WindowRig rig;
    const std::string fifo = rig.dir() + "/image.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Anything that opens the FIFO to read it waits there for a writer: this one comes at once
    // (a writer's open that does not wait succeeds only while a reader is there), so the test
    // fails rather than hangs, and says so.
    std::atomic<bool> released{false};
    struct Watchdog {
        std::atomic<bool> done{false};
        std::thread thread;
        ~Watchdog() {
            done = true;
            if (thread.joinable())
                thread.join();
        }
    } watchdog;
    watchdog.thread = std::thread([&] {
        while (!watchdog.done) {
            int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0) {
                released = true;
                ::close(writer);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });

    Warnings warnings;
    rig.fleet().holdLaunchJump();
    rig.addMachine(windowtest::oneAgentMachine("studio", "%5", "notes-service", "notes", "codex"));
    const AgentRef ref{"studio", "%5"};
    const std::string host = "http://127.0.0.1:" + std::to_string(listener.port());
    Transcript t;
    const Date at = std::chrono::system_clock::now() - std::chrono::minutes(5);
    t.entries.push_back(TranscriptEntry(
        EntryRole::user, "Why is ![the chart](" + host + "/mine.png) flat?", std::nullopt, at));
    t.entries.push_back(TranscriptEntry(
        EntryRole::assistant,
        "It is not:\n\n![the beacon](" + host + "/beacon.png \"a title\")\n\nand here:\n\n" +
            "![the local file](file://" + fifo + ")\n\n| a | b |\n|---|---|\n| ![cell](" + host +
            "/cell.png) | b |\n\nThe end of the answer.\n\n<img src=\"" + host + "/html.png\">",
        std::nullopt, at + std::chrono::seconds(5)));
    t.lastActivity = at;
    t.turnFinished = true;
    rig.fleet().conversations.setLog(
        ConversationLog(t, 0, ConversationLog::ToolMode::grouped, 2'000), ref);
    ASSERT_TRUE(rig.open());
    rig.fleet().show(ref);
    auto& view = rig.models().conversation();
    ASSERT_TRUE(rig.settleUntil([&] { return view.pane() == "%5" && view.laidOutRows() > 0; }, 30));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visibleText("The end of the answer."); }, 30));
    EXPECT_TRUE(rig.visibleText("the beacon"));
    EXPECT_TRUE(rig.visibleText("the local file"));
    EXPECT_TRUE(rig.visibleText("the chart"));
    // The rows are drawn a few times over (a grab renders the whole scene) and the app is given
    // a while, far longer than a fetch takes on the loopback, to ask for anything.
    for (int i = 0; i < 5; ++i) {
        rig.window()->grabWindow();
        rig.settle(0.2);
    }
    rig.picture("conversation-images.png");
    EXPECT_EQ(listener.connections(), 0) << listener.received();
    EXPECT_FALSE(released) << "something opened the FIFO named as an image and waited on it";
    // The row list's height binding loop is the view's own (every conversation window writes
    // it) and is not about what a message holds.
    for (const std::string& line : Warnings::seen())
        if (line.find("ConversationView.qml:99:19: QML ConversationRowView: Binding loop") ==
            std::string::npos)
            EXPECT_EQ(line.find("qml"), std::string::npos) << line;
}

} // namespace conversationimageswindowtest

#endif
