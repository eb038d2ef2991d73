// Notifications through a notification service on a private session bus (dbus-daemon and a
// stand-in service): what the service is asked to show, and its signals coming back as
// responses.

#ifdef TOLVAN_WITH_APP

#include "app/shell/ui/DesktopNotifications.hpp"
#include "app/ScriptedDaemon.hpp"
#include "platform/Environment.hpp"
#include "platform/Process.hpp"

#include <gtest/gtest.h>

#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace windowtest::window_rig {
void ensureApplication();
}

using namespace tolvan;

namespace {

/// The next whole line of the process's output, waiting at most five seconds while Qt's events
/// run; empty when none came.
std::string nextLine(Process& process, std::string& buffer) {
    for (int i = 0; i < 250; ++i) {
        // The buffer is searched before the process is read, so a line left over from an earlier
        // read comes back at once. Two lines arriving together are handed out by two calls, which
        // is why each process keeps one buffer for all its calls.
        if (std::size_t end = buffer.find('\n'); end != std::string::npos) {
            std::string line = buffer.substr(0, end);
            buffer.erase(0, end + 1);
            return line;
        }
        // Reads without blocking; the waiting is left to qWait, so D-Bus answers and signals for
        // this thread are still handled between reads.
        process.readOutput(buffer, std::chrono::milliseconds(0));
        QTest::qWait(20);
    }
    return "";
}

} // namespace

TEST(DesktopNotifications, ShowsEscapedTextWithActionsAndReportsResponses) {
    if (::access("/usr/bin/dbus-daemon", X_OK) != 0)
        GTEST_SKIP() << "no dbus-daemon";
    windowtest::window_rig::ensureApplication();
    apptest::TempDir dir;
    // With --nofork the daemon stays this child, so terminate() at the end reaches it. It prints
    // its address on descriptor 1, the piped output.
    Process bus("/usr/bin/dbus-daemon", {"--session", "--nofork", "--print-address=1"});
    bus.setStandardOutput(Process::Output::pipe);
    bus.start();
    std::string busOutput;
    std::string address = nextLine(bus, busOutput);
    ASSERT_FALSE(address.empty());

    const std::string fifo = dir.path() + "/commands";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    Process server(NOTIFICATION_PROBE_BIN, {fifo});
    // Only the child's environment names the private bus; the test itself connects by address
    // below.
    Environment environment = processEnvironment();
    environment["DBUS_SESSION_BUS_ADDRESS"] = address;
    server.setEnvironment(environment);
    server.setStandardOutput(Process::Output::pipe);
    server.start();
    std::string serverOutput;
    ASSERT_EQ(nextLine(server, serverOutput), "ready");

    struct Response {
        std::string action;
        std::optional<std::string> text;
        std::string request;
        JSON userInfo;
    };
    // Declared before the center, whose callback holds it by reference, so it outlives the center.
    std::vector<Response> responses;
    QDBusConnection connection =
        QDBusConnection::connectToBus(QString::fromStdString(address), "notifications-test");
    std::shared_ptr<DesktopNotifications> center = DesktopNotifications::connect(
        connection, [&](const JSON& info, const std::string& action,
                        const std::optional<std::string>& text, const std::string& request) {
            responses.push_back({action, text, request, info});
        });
    ASSERT_TRUE(center);
    // The three actions reach the service changed: TOLVAN_OPEN becomes "default" and comes first,
    // TOLVAN_CHOICE_0 keeps its name, and TOLVAN_REPLY becomes "inline-reply" labelled "Send".
    center->setCategories({{"c1",
                            {{"TOLVAN_CHOICE_0", "Yes", false, false, false, "", ""},
                             {"TOLVAN_REPLY", "Reply", false, false, true, "Send", "Reply"},
                             {"TOLVAN_OPEN", "Open", false, true, false, "", ""}}}});
    NotificationCenter::Request request;
    request.identifier = "tolvan:item";
    request.title = "Claude Code · Question";
    request.subtitle = "box · main · task";
    request.body = "<a href=\"file:///etc\">look</a> & see";
    request.category = "c1";
    request.userInfo = JSON::Object{{"tolvan", JSON::Object{{"pane", "p1"}}}};
    center->add(request);
    EXPECT_EQ(nextLine(server, serverOutput),
              "notify 1 Claude Code · Question|box · main · task\\n&lt;a "
              "href=&quot;file:///etc&quot;&gt;look&lt;/a&gt; &amp; "
              "see|default,Open,TOLVAN_CHOICE_0,Yes,inline-reply,Send|com.ostrel.tolvan|com.ostrel."
              "tolvan");
    QTest::qWait(300); // the service's answer (the notification's number) comes back

    // Opening a fifo for writing blocks until a reader has it open.
    int commands = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(commands, 0);
    // Three commands for two responses: 7 is a number no notification here was given.
    std::string lines = "invoke 1 TOLVAN_CHOICE_0\nreply 1 use sqlite\ninvoke 7 default\n";
    ASSERT_EQ(::write(commands, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    ::close(commands);
    QTRY_COMPARE(responses.size(), std::size_t(2));
    EXPECT_EQ(responses[0].action, "TOLVAN_CHOICE_0");
    EXPECT_EQ(responses[0].request, "tolvan:item");
    EXPECT_EQ(responses[0].userInfo, request.userInfo);
    // The service's reply comes back under the category's own action name, not as "inline-reply".
    EXPECT_EQ(responses[1].action, "TOLVAN_REPLY");
    EXPECT_EQ(responses[1].text, "use sqlite");

    center->removeDelivered({"tolvan:item"});
    EXPECT_EQ(nextLine(server, serverOutput), "close 1");

    // Withdrawn before the service told its number: closed once the number comes. One never
    // posted is not asked to close at all.
    center->removeDelivered({"tolvan:never"});
    request.identifier = "tolvan:late";
    center->add(request);
    // No Qt events run between add and this call.
    center->removeDelivered({"tolvan:late"});
    // A prefix test, as the rest repeats the first text. A close for "tolvan:never" would have
    // been printed before this line.
    EXPECT_EQ(nextLine(server, serverOutput).rfind("notify 2 ", 0), 0u);
    EXPECT_EQ(nextLine(server, serverOutput), "close 2");
    // The same identifier again, after its withdrawal: the earlier withdrawal must not close
    // number 3, so the output stays empty through the wait below.
    center->add(request);
    EXPECT_EQ(nextLine(server, serverOutput).rfind("notify 3 ", 0), 0u);
    QTest::qWait(300);
    server.readOutput(serverOutput, std::chrono::milliseconds(0));
    EXPECT_EQ(serverOutput, "");
    // The center goes before the connection it uses, and the service before its bus.
    center.reset();
    QDBusConnection::disconnectFromBus("notifications-test");
    server.terminate();
    bus.terminate();
}

#endif
