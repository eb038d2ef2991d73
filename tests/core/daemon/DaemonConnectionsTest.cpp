// The daemon's connections under careless and hostile clients: idle ones make room and time out,
// unfinished lines are bounded in memory and time, the largest advertised files fit one line,
// and upload parameters are refused with their own errors. A daemon in this process accepts on
// a private socket; no multiplexer is needed for any of it.

#include "core/attention/AttentionEngine.hpp"
#include "core/daemon/LineSocket.hpp"
#include "core/daemon/TolvanDaemon.hpp"
#include "core/daemon/client/DaemonClient.hpp"
#include "core/records/Attachments.hpp"
#include "core/records/RecordLocator.hpp"
#include "platform/Base64.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace tolvan;

namespace {

class DaemonConnections : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char tmpl[] = "/tmp/tvdc.XXXXXX";
        work_ = new std::string(::mkdtemp(tmpl));
        ::setenv("TOLVAN_DATA_DIR", (*work_ + "/data").c_str(), 1);
        auto panex = std::make_shared<const PanexClient>(*work_ + "/no-panex.sock");
        auto engine = std::make_shared<AttentionEngine>(
            panex, "testbox", QueueOptions{}, std::make_shared<RecordLocator>(*work_ + "/home"),
            AgentExtensions{});
        daemon_ = new std::shared_ptr<TolvanDaemon>(TolvanDaemon::make(engine, *work_ + "/d.sock"));
        (*daemon_)->log = [](const std::string&) {};
        listener_ = new std::shared_ptr<LineSocket>(LineSocket::listen(*work_ + "/d.sock"));
        accepting_ = new std::thread([] { (*daemon_)->acceptLoop(*listener_); });
    }
    static void TearDownTestSuite() {
        (*listener_)->close();
        accepting_->join();
        delete accepting_;
        delete listener_;
        delete daemon_;
        ::unsetenv("TOLVAN_DATA_DIR");
        std::string cmd = "rm -rf '" + *work_ + "'";
        (void)!std::system(cmd.c_str());
        delete work_;
    }
    void SetUp() override {
        daemon().connectionLimit = TolvanDaemon::maxConnections;
        daemon().idleTimeout = 60;
        daemon().unfinishedLineTimeout = 300;
        daemon().unfinishedLines().setLimit(TolvanDaemon::unfinishedLineBytes);
    }

    static TolvanDaemon& daemon() { return **daemon_; }
    static std::shared_ptr<LineSocket> connect() {
        auto socket = LineSocket::connect(*work_ + "/d.sock", 10);
        socket->setReadTimeout(30);
        return socket;
    }
    /// Sends raw bytes without a newline; false when the daemon hung up first.
    static bool sendRaw(const std::shared_ptr<LineSocket>& socket, const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n =
                ::send(socket->fd(), bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
    /// True when the daemon ends the connection within the time, after any lines it sends.
    static bool closedWithin(const std::shared_ptr<LineSocket>& socket, double seconds,
                             std::vector<JSON>* lines = nullptr) {
        socket->setReadTimeout(seconds);
        try {
            while (auto line = socket->readJSON())
                if (lines)
                    lines->push_back(*line);
            return true;
        } catch (const SocketError& error) {
            // A daemon that hangs up on unread input resets the connection after its last line.
            return error.kind() != SocketError::Kind::io ||
                   (error.code() != EAGAIN && error.code() != EWOULDBLOCK);
        }
    }
    static bool waitFor(const std::function<bool()>& condition) {
        for (int i = 0; i < 400; ++i) {
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return condition();
    }

    static std::string* work_;
    static std::shared_ptr<TolvanDaemon>* daemon_;
    static std::shared_ptr<LineSocket>* listener_;
    static std::thread* accepting_;
};

std::string* DaemonConnections::work_ = nullptr;
std::shared_ptr<TolvanDaemon>* DaemonConnections::daemon_ = nullptr;
std::shared_ptr<LineSocket>* DaemonConnections::listener_ = nullptr;
std::thread* DaemonConnections::accepting_ = nullptr;

} // namespace

TEST_F(DaemonConnections, IdleConnectionsNeverLockOutANewClient) {
    // Every slot taken by connections that send nothing: the next client is still served, each
    // time, because the idlest connection makes room. (A smaller limit than the daemon's own
    // keeps the test light; the rule is the same.)
    daemon().connectionLimit = 16;
    std::vector<std::shared_ptr<LineSocket>> idle;
    for (std::size_t i = 0; i < 16; ++i)
        idle.push_back(connect());
    for (int round = 0; round < 3; ++round) {
        auto client = connect();
        client->writeLine(R"({"id":1,"method":"devices"})");
        auto reply = client->readJSON();
        ASSERT_TRUE(reply) << round;
        EXPECT_EQ(reply->serialized(), R"({"id":1,"result":[]})") << round;
        idle.push_back(client);
    }
    // The oldest idle connections were the ones closed.
    EXPECT_TRUE(closedWithin(idle.front(), 10));
    for (auto& socket : idle)
        socket->close();
}

TEST_F(DaemonConnections, AnIdleConnectionTimesOutUnlessItWaitsForSomething) {
    daemon().idleTimeout = 0.4;
    auto quiet = connect();
    auto answered = connect();
    answered->writeLine(R"({"id":1,"method":"devices"})");
    ASSERT_TRUE(answered->readJSON());
    auto subscribed = connect();
    subscribed->writeLine(R"({"id":1,"method":"subscribe","params":{}})");
    ASSERT_TRUE(subscribed->readJSON());

    EXPECT_TRUE(closedWithin(quiet, 10));
    EXPECT_TRUE(closedWithin(answered, 10));
    // A subscriber stays however long it is silent.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    subscribed->writeLine(R"({"id":2,"method":"devices"})");
    std::optional<JSON> reply;
    while ((reply = subscribed->readJSON()) && reply->intMember("id") != 2) {
    }
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->serialized(), R"({"id":2,"result":[]})");
}

TEST_F(DaemonConnections, UnfinishedLinesAreBoundedInMemoryAndTime) {
    // Across connections: the one that would take the total past the budget is told and closed,
    // and its bytes are given back.
    daemon().unfinishedLines().setLimit(4u << 20);
    auto first = connect();
    auto second = connect();
    ASSERT_TRUE(sendRaw(first, R"({"id":1,"method":"devices","params":{"pad":")" +
                                   std::string(3u << 20, 'a')));
    ASSERT_TRUE(waitFor([&] { return daemon().unfinishedLines().used() >= (3u << 20); }));
    sendRaw(second, std::string(3u << 20, 'b')); // may be cut short by the daemon hanging up
    std::vector<JSON> told;
    EXPECT_TRUE(closedWithin(second, 20, &told));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(*told[0].member("error")->stringMember("message"),
              "too much unfinished input on tolvand's connections; send the line again later");
    // The first line can still end, and is answered.
    ASSERT_TRUE(sendRaw(first, "\"}}\n"));
    auto reply = first->readJSON();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->intMember("id"), 1);
    EXPECT_TRUE(waitFor([&] { return daemon().unfinishedLines().used() == 0; }))
        << daemon().unfinishedLines().used();

    // In time: a line begun and never ended is refused once its time is up, even while bytes
    // keep trickling in.
    daemon().unfinishedLineTimeout = 0.6;
    auto slow = connect();
    auto start = std::chrono::steady_clock::now();
    told.clear();
    std::thread trickle([&] {
        for (int i = 0; i < 40; ++i) {
            if (::send(slow->fd(), "x", 1, MSG_NOSIGNAL) <= 0)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    EXPECT_TRUE(closedWithin(slow, 20, &told));
    trickle.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(*told[0].member("error")->stringMember("message"),
              "line not finished within 0.6 seconds");
    EXPECT_TRUE(waitFor([&] { return daemon().unfinishedLines().used() == 0; }));
}

TEST_F(DaemonConnections, TheLargestAdvertisedFilesFitOneLine) {
    // The methods that carry a whole file in one line, at the limit they advertise: the longest
    // request ("cache.put"; "attach" carries the same data under shorter names) goes in, and the
    // longest reply ("cache.get") comes back through a client with the same line cap.
    const std::string data(static_cast<std::size_t>(AttachmentLimits::maxFileBytes), 'q');
    const std::string digest = Attachments::sha256(data);
    // The client writes its request out whole before the first byte leaves, which on a loaded
    // machine takes longer than the usual idle limit: the connection is not idle, only slow.
    daemon().idleTimeout = 600;
    DaemonClient client(*work_ + "/d.sock");
    JSON cached = client.call(
        "cache.put", {{"machine", "other"}, {"artifact_id", digest}, {"data", base64Encode(data)}},
        600);
    EXPECT_EQ(cached.boolMember("cached"), true);
    JSON fetched = client.call("cache.get", {{"machine", "other"}, {"artifact_id", digest}}, 600);
    ASSERT_NE(fetched.stringMember("data"), nullptr);
    EXPECT_EQ(fetched.stringMember("data")->size(), (data.size() + 2) / 3 * 4);
    EXPECT_EQ(client.call("devices", {}, 10).serialized(), "[]");
}

TEST_F(DaemonConnections, ErrorTextsKeepWhatAClientWroteAfterANul) {
    auto socket = connect();
    ASSERT_TRUE(sendRaw(socket, R"({"id":1,"method":"no\u0000pe"})"
                                "\n"
                                R"({"id":2,"method":"review.file","params":)"
                                R"({"snapshot":"a\u0000b","pane":"p","file":"f"}})"
                                "\n"));
    std::vector<std::string> messages;
    for (int i = 0; i < 2; ++i) {
        std::optional<JSON> reply = socket->readJSON();
        ASSERT_TRUE(reply);
        const JSON* error = reply->member("error");
        ASSERT_NE(error, nullptr) << reply->serialized();
        messages.emplace_back(*error->stringMember("message"));
    }
    using namespace std::string_literals;
    EXPECT_EQ(messages,
              (std::vector<std::string>{"unknown method no\0pe"s,
                                        "Review snapshot a\0b is no longer available."s}));
}

TEST_F(DaemonConnections, UploadParametersAreRefusedWithTheirOwnErrors) {
    auto failure = [](const std::string& method, const JSON& params) -> std::string {
        try {
            return "no error but " + daemon().handle(method, params).serialized();
        } catch (const std::exception& error) {
            return error.what();
        }
    };
    daemon().handle("attachment.begin", JSON::Object{{"id", "p4"}, {"name", "a"}, {"size", 4}});
    struct Case {
        std::string method;
        JSON params;
        std::string message;
    };
    std::vector<Case> cases{
        {"attachment.begin", JSON::Object{{"name", "a"}, {"size", 9223372036854775807.0}},
         "file is 9223372036854775807 bytes; Tolvan accepts up to 104857600 bytes"},
        {"attachment.begin", JSON::Object{{"name", "a"}, {"size", 1.5}},
         "invalid parameter: size: not a whole number"},
        {"attachment.begin", JSON::Object{{"name", "a"}, {"size", "4"}},
         "missing parameter: name, size"},
        {"attachment.chunk", JSON::Object{{"id", "p4"}, {"offset", -1}, {"data", "eA=="}},
         "invalid attachment transfer: chunk offset -1 is negative"},
        {"attachment.chunk", JSON::Object{{"id", "p4"}, {"offset", 0.5}, {"data", "eA=="}},
         "invalid parameter: offset: not a whole number"},
        {"attachment.chunk",
         JSON::Object{{"id", "p4"}, {"offset", 0}, {"data", base64Encode("123456789")}},
         "invalid attachment transfer: chunk at offset 0 ends at byte 9, past the upload's size "
         "of 4 bytes"},
        {"artifact.get", JSON::Object{{"id", "x"}, {"offset", 2.5}},
         "invalid parameter: offset: not a whole number"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failure(c.method, c.params), c.message) << c.params.serialized();
    EXPECT_EQ(Attachments::acknowledgedBytes("p4"), 0);
}
