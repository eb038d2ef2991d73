// The server stays up whatever its clients do: capped connections, idle connections let go,
// threads that cannot be started, and a process out of descriptors.

#include "SimProcess.hpp"
#include "SimServer.hpp"
#include "ThreadStart.hpp"

#include "panexkit/PanexEndpointConnection.hpp"
#include "panexkit/generated/PanexAPI.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <system_error>
#include <unistd.h>

using namespace panex;
using simtest::SimProcess;

namespace {

/// A server in this process, without programs in its panes, on a private socket.
struct LocalServer {
    // The options come by value, so the socket path and the switch for programs can be set here
    // while the limits a test chose are kept.
    explicit LocalServer(panexsim::ModelOptions options) {
        // A writable array, because mkdtemp replaces the six X characters in place with the name
        // it picked.
        char tmpl[] = "/tmp/pxlsXXXXXX";
        dir = mkdtemp(tmpl);
        options.socketPath = dir + "/panex.sock";
        options.spawnPrograms = false;
        server = std::make_unique<panexsim::SimServer>(options);
        server->start();
    }
    ~LocalServer() {
        // The server has to stop before the directory that holds its socket is removed.
        server->stop();
        (void)!std::system(("rm -rf '" + dir + "'").c_str());
    }
    std::string dir;
    std::unique_ptr<panexsim::SimServer> server;
};

// Returns a connected descriptor that the caller must close, or -1.
int connectTo(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    // Without a receive timeout, a server that stays silent would hang the test in recv instead of
    // failing it.
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

/// The next line on the descriptor ("" at the end, on error or after five seconds).
std::string readLine(int fd) {
    // Taking one byte at a time leaves later lines in the socket for the next call. The newline
    // itself is dropped.
    std::string line;
    char c;
    while (::recv(fd, &c, 1, 0) == 1 && c != '\n')
        line.push_back(c);
    return line;
}

// Makes one connection for one request and one reply line. A failed connection gives an empty
// reply, so callers can search the result for a word, or poll, without handling errors apart.
std::string askOnce(const std::string& path, const std::string& request) {
    int fd = connectTo(path);
    if (fd < 0)
        return "";
    std::string line = request + "\n";
    (void)!::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
    std::string reply = readLine(fd);
    ::close(fd);
    return reply;
}

const char* const kPing = R"({"id":1,"method":"ping"})";

// Takes the place of the function that starts threads and throws the error std::thread gives when
// the system has none to spare. The body is dropped without being run.
std::thread failingStarter(std::function<void()>) {
    throw std::system_error(EAGAIN, std::generic_category(), "Resource temporarily unavailable");
}

// Ties the failing starter to a scope, so that it is removed even when an ASSERT returns from the
// test early.
struct FailingThreads {
    FailingThreads() { panexsim::setThreadStarterForTesting(failingStarter); }
    ~FailingThreads() { panexsim::setThreadStarterForTesting(nullptr); }
};

} // namespace

TEST(PanexSimLimits, ConnectionsPastTheCapAreRefusedWithAReason) {
    panexsim::ModelOptions options;
    // The four held connections below use up this cap, which leaves the one askOnce opens as the
    // fifth.
    options.maxConnections = 4;
    LocalServer local(options);
    const std::string& path = local.server->socketPath();
    std::vector<int> held;
    for (int i = 0; i < 4; ++i)
        held.push_back(connectTo(path));
    // Polled, because the server accepts the held connections in its own time and may still have
    // room at the first try.
    ASSERT_TRUE(simtest::waitUntil([&] {
        std::string reply = askOnce(path, kPing);
        return reply.find("too_many_connections") != std::string::npos;
    }));
    for (int fd : held)
        ::close(fd);
    // Once the held connections go there is room again.
    EXPECT_TRUE(
        simtest::waitUntil([&] { return askOnce(path, kPing).find("pong") != std::string::npos; }));
}

namespace {

// Atomic because the server may start threads from a thread other than the test's.
std::atomic<int> threadStarts{0};

// Counts the start and then really starts the thread, so the server works as usual.
std::thread countingStarter(std::function<void()> body) {
    ++threadStarts;
    return std::thread(std::move(body));
}

struct CountingThreads {
    CountingThreads() { panexsim::setThreadStarterForTesting(countingStarter); }
    ~CountingThreads() { panexsim::setThreadStarterForTesting(nullptr); }
};

} // namespace

TEST(PanexSimLimits, ConnectionsOneAfterAnotherReuseTheServersThreads) {
    LocalServer local(panexsim::ModelOptions{});
    const std::string& path = local.server->socketPath();
    // Installed once the server is running, so threads begun during its start are not counted. It
    // is also destroyed before the server.
    CountingThreads counting;
    for (int i = 0; i < 300; ++i)
        ASSERT_NE(askOnce(path, kPing).find("pong"), std::string::npos) << i;
    // A thread per connection would be 300 starts. A connection that arrives while the last
    // one's worker is still finishing needs one more worker, which a loaded machine makes
    // common; but workers stay while fewer than 32 wait idle, so the starts stop well before 50.
    EXPECT_LE(threadStarts.load(), 50);
}

TEST(PanexSimLimits, ASubscriptionMayNameThousandsOfPanes) {
    LocalServer local(panexsim::ModelOptions{});
    const std::string& path = local.server->socketPath();
    // Builds a list with one entry more than the number of panes, so 4096 makes 4097
    // subscriptions. The pane ids p0, p1 and so on are made up: the test creates no such panes.
    auto subscribe = [&](std::size_t panes) {
        PanexJSON::Array list;
        list.push_back(PanexJSON::object({{"type", "workspace.created"}}));
        for (std::size_t i = 0; i < panes; ++i)
            list.push_back(PanexJSON::object(
                {{"type", "pane.agent_status_changed"}, {"pane_id", "p" + std::to_string(i)}}));
        return askOnce(path,
                       PanexJSON::object({{"id", 1},
                                          {"method", "events.subscribe"},
                                          {"params", PanexJSON::object({{"subscriptions", list}})}})
                           .serialized());
    };
    // Accepted on one side and refused on the other: the limit lies somewhere between 4097 and
    // 9001 entries.
    EXPECT_NE(subscribe(4096).find("subscription_started"), std::string::npos);
    EXPECT_NE(subscribe(9000).find("invalid_params"), std::string::npos);
}

TEST(PanexSimLimits, IdleConnectionsAreLetGoButSubscriptionsStay) {
    panexsim::ModelOptions options;
    options.idleTimeoutMs = 200;
    LocalServer local(options);
    const std::string& path = local.server->socketPath();

    int idle = connectTo(path);
    // Nothing was sent on this connection; the server speaks first to say why it is closing.
    EXPECT_NE(readLine(idle).find("idle_timeout"), std::string::npos);
    char c;
    // Zero means the other side closed. A connection left open but silent would give -1 after the
    // receive timeout.
    EXPECT_EQ(::recv(idle, &c, 1, 0), 0); // then closed
    ::close(idle);

    int subscribed = connectTo(path);
    std::string subscribe =
        R"({"id":1,"method":"events.subscribe","params":{"subscriptions":[{"type":"workspace.created"}]}})"
        "\n";
    (void)!::send(subscribed, subscribe.data(), subscribe.size(), MSG_NOSIGNAL);
    EXPECT_NE(readLine(subscribed).find("subscription_started"), std::string::npos);
    std::this_thread::sleep_for(std::chrono::milliseconds(600)); // three idle periods
    // Sent on a separate connection, so that the subscribed one stays without requests and gets
    // only the event.
    askOnce(path, R"({"id":2,"method":"workspace.create","params":{"label":"late"}})");
    EXPECT_NE(readLine(subscribed).find("workspace_created"), std::string::npos);
    ::close(subscribed);

    // The client-shell endpoint: idle without a subscription is let go too.
    int endpoint = connectTo(panexsim::SimServer::endpointPath(path));
    // Without waiting, recv gives -1 while the connection is open and silent. Bytes the server
    // sent first are taken one per try and give 1, so only the close ends the polling.
    EXPECT_TRUE(simtest::waitUntil([&] { return ::recv(endpoint, &c, 1, MSG_DONTWAIT) == 0; }));
    ::close(endpoint);
}

TEST(PanexSimLimits, AThreadThatCannotStartEndsOnlyItsRequest) {
    LocalServer local(panexsim::ModelOptions{});
    const std::string& path = local.server->socketPath();
    // Connected before the failing starter is installed, so that this session exists and only its
    // later requests meet the failure.
    auto endpoint = PanexEndpointConnection::connect(path, 5.0);
    ASSERT_NE(endpoint, nullptr);
    // Taken off first, so that the reads below see nothing but responses.
    ASSERT_TRUE(endpoint->read().has_value()); // the session snapshot
    {
        FailingThreads failing;
        std::string reply = askOnce(path, kPing);
        EXPECT_NE(reply.find("server_busy"), std::string::npos) << reply;

        // Many subscriptions on one client-shell connection, none of which can get a thread.
        const int count = 300;
        // All 300 go out before a reply is read, so the refusals have to queue up on the one
        // connection without ending it.
        for (int i = 0; i < count; ++i) {
            endpoint->send(
                "s" + std::to_string(i), "boot-1", PanexMethod::eventsSubscribe,
                PanexJSON::object({{"subscriptions", PanexJSON::array({PanexJSON::object(
                                                         {{"type", "workspace.created"}})})}}));
        }
        int refused = 0;
        for (int i = 0; i < count; ++i) {
            auto message = endpoint->read();
            ASSERT_TRUE(message.has_value());
            auto* chunk = std::get_if<PanexEndpointResponseChunk>(&*message);
            ASSERT_NE(chunk, nullptr);
            // A refusal adds one, so a total equal to the count proves that no subscription got
            // through.
            refused += chunk->data.find("server_busy") != std::string::npos ? 1 : 0;
        }
        EXPECT_EQ(refused, count);
    }
    // The normal starter is back once the scope has ended. Both a new connection and the session
    // that was refused 300 times must work again.
    EXPECT_NE(askOnce(path, kPing).find("pong"), std::string::npos);
    endpoint->send("p", "boot-1", PanexMethod::ping, PanexJSON::Object{});
    auto pong = endpoint->read();
    ASSERT_TRUE(pong.has_value());
    auto* chunk = std::get_if<PanexEndpointResponseChunk>(&*pong);
    ASSERT_NE(chunk, nullptr);
    EXPECT_NE(chunk->data.find("pong"), std::string::npos);
}

TEST(PanexSimLimits, RunningOutOfDescriptorsOnlyPausesAccepting) {
    // A separate process, because the descriptor limit applies to a whole process and would
    // otherwise starve the test as well.
    SimProcess sim;
    // Counts the entries of the process's descriptor directory and takes off "." and "..": 14
    // entries mean 12 open descriptors.
    auto openDescriptors = [&] {
        int n = 0;
        DIR* dir = opendir(("/proc/" + std::to_string(sim.pid()) + "/fd").c_str());
        while (dir && readdir(dir))
            ++n;
        if (dir)
            closedir(dir);
        return n - 2;
    };
    // The server answers before its descriptors run short: what it does once, it has done.
    ASSERT_TRUE(simtest::waitUntil(
        [&] { return askOnce(sim.socket(), kPing).find("pong") != std::string::npos; },
        std::chrono::seconds(5)));
    // Leave the server room for two more descriptors, then hold more connections than that.
    rlimit limit{};
    ASSERT_EQ(prlimit(sim.pid(), RLIMIT_NOFILE, nullptr, &limit), 0);
    // The original is kept to be put back later. Only the soft limit is lowered, since raising it
    // again up to the hard limit needs no privilege.
    rlimit tight = limit;
    // The limit is one above the highest descriptor number allowed. With 0 to 11 open it becomes
    // 14, which leaves 12 and 13.
    tight.rlim_cur = static_cast<rlim_t>(openDescriptors() + 2);
    ASSERT_EQ(prlimit(sim.pid(), RLIMIT_NOFILE, &tight, nullptr), 0);
    std::vector<int> held;
    // Connecting to a Unix socket succeeds once the connection is queued, so the client can hold
    // more of them than the server is able to accept.
    for (int i = 0; i < 6; ++i)
        held.push_back(connectTo(sim.socket()));
    // Gives the server time to run into the limit while the connections are still held.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (int fd : held)
        ::close(fd);
    ASSERT_EQ(prlimit(sim.pid(), RLIMIT_NOFILE, &limit, nullptr), 0);
    EXPECT_TRUE(simtest::waitUntil(
        [&] { return askOnce(sim.socket(), kPing).find("pong") != std::string::npos; },
        std::chrono::seconds(5)));
}
