// The daemon's connections under careless and hostile clients: idle ones make room and time out,
// unfinished lines are bounded in memory and time, the largest advertised files fit one line,
// and upload parameters are refused with their own errors. A daemon in this process accepts on
// a private socket; no multiplexer is needed for any of it.

#include "core/attention/AttentionEngine.hpp"
#include "core/daemon/GreedyLine.hpp"
#include "core/daemon/LineSocket.hpp"
#include "core/daemon/TolvanDaemon.hpp"
#include "core/daemon/client/DaemonClient.hpp"
#include "core/records/Attachments.hpp"
#include "core/records/RecordLocator.hpp"
#include "platform/Base64.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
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
        daemon().processConnectionLimit = 64;
        daemon().reservedConnections = 8;
        daemon().stalledSubscriberTime = 10;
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

    /// Another process that opens `count` connections and subscribes on each; it never reads a
    /// line, or, when it `drains`, reads every byte it is sent (a well-behaved watcher). It lives
    /// until end() and is ready once every connection has been made.
    struct Flood {
        pid_t pid = -1;
        bool ready = false;
        void end() {
            if (pid > 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
            pid = -1;
        }
        ~Flood() { end(); }
    };
    static void flood(Flood& flood, std::size_t count, bool drains = false) {
        static constexpr std::size_t most = 512;
        ASSERT_LE(count, most);
        const std::string path = *work_ + "/d.sock";
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, path.data(), path.size());
        static constexpr char line[] = "{\"id\":1,\"method\":\"subscribe\",\"params\":{}}\n";
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        flood.pid = ::fork();
        ASSERT_GE(flood.pid, 0);
        if (flood.pid == 0) {
            // Only calls that are safe in the child of a threaded process.
            ::close(ready[0]);
            pollfd fds[most];
            for (std::size_t i = 0; i < count; ++i) {
                int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0)
                    ::_exit(1);
                (void)!::send(fd, line, sizeof(line) - 1, MSG_NOSIGNAL);
                fds[i] = pollfd{fd, POLLIN, 0};
            }
            char bytes[4096];
            // A watcher is ready once the daemon has answered each connection (subscribed,
            // refused or closed to make room): its state is then what the test looks at.
            for (std::size_t i = 0; drains && i < count; ++i)
                if (::poll(&fds[i], 1, 60'000) == 1 &&
                    ::read(fds[i].fd, bytes, sizeof bytes) <= 0) {
                    ::close(fds[i].fd);
                    fds[i].fd = -1;
                }
            (void)!::write(ready[1], "r", 1);
            if (!drains)
                for (;;)
                    ::pause();
            // Read everything, until the daemon closes a connection (to make room for another).
            for (;;) {
                if (::poll(fds, count, -1) <= 0)
                    continue;
                for (std::size_t i = 0; i < count; ++i)
                    if (fds[i].fd >= 0 && fds[i].revents != 0 &&
                        ::read(fds[i].fd, bytes, sizeof bytes) <= 0) {
                        ::close(fds[i].fd);
                        fds[i].fd = -1;
                    }
            }
        }
        ::close(ready[1]);
        pollfd wait{ready[0], POLLIN, 0};
        char byte = 0;
        flood.ready = ::poll(&wait, 1, 60'000) == 1 && ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
    }
    /// The reply to one request on a new connection, read within the time.
    static std::string answer(const std::string& request, double seconds) {
        auto socket = connect();
        socket->setReadTimeout(seconds);
        try {
            socket->writeLine(request);
            auto reply = socket->readJSON();
            return reply ? reply->serialized() : "(closed)";
        } catch (const std::exception& error) {
            return error.what();
        }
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
    // Across connections: over the budget, the connection that holds the most is told and
    // closed, its bytes are given back, and the other reads on.
    daemon().unfinishedLines().setLimit(4u << 20);
    auto first = connect();
    auto second = connect();
    ASSERT_TRUE(sendRaw(first, R"({"id":1,"method":"devices","params":{"pad":")" +
                                   std::string(3u << 20, 'a')));
    ASSERT_TRUE(waitFor([&] { return daemon().unfinishedLines().used() >= (3u << 20); }));
    ASSERT_TRUE(sendRaw(second, R"({"id":2,"method":"devices","params":{"pad":")" +
                                    std::string(1u << 20, 'b')));
    std::vector<JSON> told;
    EXPECT_TRUE(closedWithin(first, 20, &told));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(*told[0].member("error")->stringMember("message"),
              "too much unfinished input on tolvand's connections; send the line again later");
    // The second line can still end, and is answered.
    ASSERT_TRUE(sendRaw(second, "\"}}\n"));
    auto reply = second->readJSON();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->intMember("id"), 2);
    EXPECT_TRUE(waitFor([&] { return daemon().unfinishedLines().used() == 0; }))
        << daemon().unfinishedLines().used();
    // A line that alone would take the budget past its limit is its own sender's to lose.
    auto alone = connect();
    sendRaw(alone, std::string(5u << 20, 'c')); // may be cut short by the daemon hanging up
    told.clear();
    EXPECT_TRUE(closedWithin(alone, 20, &told));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(*told[0].member("error")->stringMember("message"),
              "too much unfinished input on tolvand's connections; send the line again later");
    EXPECT_TRUE(waitFor([&] { return daemon().unfinishedLines().used() == 0; }));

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

TEST_F(DaemonConnections, AShortLineIsReadBesideALineThatHoldsTheWholeBudget) {
    // One client's 10 MiB line fills the budget again and again; a ping on a fresh connection
    // beside it is answered each time, and the sender is the one told.
    daemon().unfinishedLines().setLimit(4u << 20);
    greedyline::Sender sender([] { return connect(); });
    std::vector<std::string> refused =
        greedyline::pingsBeside([] { return connect(); }, sender, 10, 30);
    sender.stop();
    EXPECT_TRUE(refused.empty()) << ::testing::PrintToString(refused);
    std::vector<std::string> told = sender.told();
    ASSERT_GE(told.size(), 9u) << ::testing::PrintToString(told);
    for (const std::string& text : told)
        EXPECT_EQ(text,
                  "too much unfinished input on tolvand's connections; send the line again later");
    EXPECT_TRUE(waitFor([&] { return daemon().unfinishedLines().used() == 0; }))
        << daemon().unfinishedLines().used();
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
        {"attachment.chunk", JSON::Object{{"id", "p4"}, {"offset", 0.5}, {"data", "eA=="}},
         "invalid parameter: offset: not a whole number"},
        {"attachment.chunk",
         JSON::Object{{"id", "p4"}, {"offset", 0}, {"data", base64Encode("123456789")}},
         "file is 9 bytes; Tolvan accepts up to 104857600 bytes"},
        {"artifact.get", JSON::Object{{"id", "x"}, {"offset", 2.5}},
         "invalid parameter: offset: not a whole number"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failure(c.method, c.params), c.message) << c.params.serialized();
    // A chunk below the acknowledged offset, a negative one too, is one that came before: it
    // writes nothing and is told where to go on from.
    const JSON again = daemon().handle(
        "attachment.chunk", JSON::Object{{"id", "p4"}, {"offset", -1}, {"data", "eA=="}});
    EXPECT_EQ(again.intMember("acknowledgedBytes"), 0) << again.serialized();
    EXPECT_EQ(Attachments::acknowledgedBytes("p4"), 0);
}

TEST_F(DaemonConnections, SubscribersThatNeverReadNeverShutOutANewClient) {
    // Processes that open connections, subscribe and never read: a ping and a subscription from
    // another process are answered at once, and once the stalled subscribers' bound is past they
    // make room even when every slot is theirs; subscribers that read are never the ones closed.
    struct Case {
        std::string name;
        std::size_t limit;
        std::size_t perProcess;
        std::size_t kept;
        double stalled;
        std::vector<std::size_t> floods; // connections each flooding process opens
    };
    const std::vector<Case> cases{
        {"one process opens more than the whole limit", 256, 64, 8, 600, {260}},
        {"several processes together fill all but the kept slots",
         256,
         64,
         8,
         600,
         {60, 60, 60, 60, 60}},
        {"stalled subscribers hold every slot", 16, 64, 0, 0.3, {14}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        daemon().connectionLimit = c.limit;
        daemon().processConnectionLimit = c.perProcess;
        daemon().reservedConnections = c.kept;
        daemon().stalledSubscriberTime = c.stalled;
        // Two subscribers of this process that read everything they are sent.
        std::vector<std::shared_ptr<LineSocket>> readers;
        for (int i = 0; i < 2; ++i) {
            readers.push_back(connect());
            readers.back()->writeLine(R"({"id":1,"method":"subscribe","params":{}})");
            auto granted = readers.back()->readJSON();
            ASSERT_TRUE(granted);
            ASSERT_EQ(granted->intMember("id"), 1) << granted->serialized();
        }
        std::vector<std::unique_ptr<Flood>> floods;
        std::size_t taken = readers.size();
        for (std::size_t count : c.floods) {
            floods.push_back(std::make_unique<Flood>());
            flood(*floods.back(), count);
            ASSERT_TRUE(floods.back()->ready);
            taken += std::min(count, c.perProcess);
        }
        // Every flooding connection the daemon keeps has been taken in.
        taken = std::min(taken, c.limit - c.kept);
        EXPECT_TRUE(waitFor([&] { return daemon().connectionCount() >= taken; }))
            << daemon().connectionCount() << " of " << taken;
        // Read what the daemon sent the readers so far, so that they are drained.
        for (auto& reader : readers) {
            reader->writeLine(R"({"id":7,"method":"devices"})");
            std::optional<JSON> line;
            while ((line = reader->readJSON()) && line->intMember("id") != 7) {
            }
            ASSERT_TRUE(line);
        }
        // A new client may have to wait for the stalled bound, never for the floods to end.
        std::string ping;
        const auto start = std::chrono::steady_clock::now();
        while ((ping = answer(R"({"id":2,"method":"ping"})", 10)).find("\"result\"") ==
                   std::string::npos &&
               std::chrono::steady_clock::now() - start < std::chrono::seconds(20))
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_NE(ping.find("\"result\""), std::string::npos)
            << ping << " with " << daemon().connectionCount() << " connections";
        // So may a subscription after it: the room the ping was given went with it, and a stalled
        // subscriber sent a line since then is not past its bound yet.
        std::string subscribed;
        const auto asked = std::chrono::steady_clock::now();
        while ((subscribed = answer(R"({"id":3,"method":"subscribe","params":{}})", 10))
                       .find("\"subscribed\":true") == std::string::npos &&
               std::chrono::steady_clock::now() - asked < std::chrono::seconds(20))
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_NE(subscribed.find("\"subscribed\":true"), std::string::npos)
            << subscribed << " with " << daemon().connectionCount() << " connections";
        // The readers still hold their subscriptions.
        for (auto& reader : readers) {
            reader->writeLine(R"({"id":8,"method":"devices"})");
            std::optional<JSON> line;
            try {
                while ((line = reader->readJSON()) && line->intMember("id") != 8) {
                }
            } catch (const SocketError&) {
                line.reset();
            }
            EXPECT_TRUE(line) << "a subscriber that reads was closed";
            reader->close();
        }
        for (auto& f : floods)
            f->end();
        EXPECT_TRUE(waitFor([] { return daemon().connectionCount() == 0; }))
            << daemon().connectionCount();
    }
}

TEST_F(DaemonConnections, WatchersSpreadOverManyProcessesNeverShutOutANewClient) {
    // A hundred processes with three subscriptions each, every one reading every byte it is
    // sent (a status line per pane, say): more than the daemon serves at once, and none idle.
    // A new client is answered at once, on its first try, and so is a subscription; a process
    // that already holds its share is turned away, and told why as the reply to its request.
    const std::size_t limit = TolvanDaemon::maxConnections;
    std::vector<std::unique_ptr<Flood>> watchers;
    for (int i = 0; i < 100; ++i) {
        watchers.push_back(std::make_unique<Flood>());
        flood(*watchers.back(), 3, true);
        ASSERT_TRUE(watchers.back()->ready) << i;
    }
    EXPECT_TRUE(waitFor([&] { return daemon().connectionCount() >= limit; }))
        << daemon().connectionCount();

    const std::string ping = answer(R"({"id":2,"method":"ping"})", 10);
    EXPECT_NE(ping.find(R"("id":2,"result")"), std::string::npos) << ping;
    std::vector<std::shared_ptr<LineSocket>> readers;
    for (int i = 0; i < 2; ++i) {
        readers.push_back(connect());
        readers.back()->writeLine(R"({"id":1,"method":"subscribe","params":{}})");
        auto granted = readers.back()->readJSON();
        ASSERT_TRUE(granted);
        EXPECT_NE(granted->serialized().find(R"("subscribed":true)"), std::string::npos)
            << granted->serialized();
    }

    // This process holds two now, as many as the watchers that lost one to make room: a third is
    // refused, and the client hears why.
    try {
        DaemonClient(*work_ + "/d.sock").call("ping", {}, 10);
        ADD_FAILURE() << "a third connection of a process with its share was served";
    } catch (const std::exception& error) {
        EXPECT_NE(std::string(error.what()).find("too many connections (at most 256)"),
                  std::string::npos)
            << error.what();
    }
    for (auto& reader : readers)
        reader->close();
    for (auto& watcher : watchers)
        watcher->end();
    EXPECT_TRUE(waitFor([] { return daemon().connectionCount() == 0; }))
        << daemon().connectionCount();
}
