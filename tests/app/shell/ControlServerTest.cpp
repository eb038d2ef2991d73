// The app's control socket as a careless or hostile local client meets it: lines never finished,
// silent connections, more connections than it serves, requests sent back to back, lines that are
// not JSON, a server closed under its clients, and a process out of descriptors.

#include "app/shell/ControlServer.hpp"
#include "app/ScriptedDaemon.hpp"
#include "core/daemon/GreedyLine.hpp"
#include "core/editor/DaemonError.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace tolvan;

namespace {

/// Far beyond any fault a test catches: what a loaded machine may take to answer.
constexpr double patience = 20;

/// Holds the "block" method until opened. Shared with the server's handler: a worker woken by
/// release() may still be leaving pass() when the rig is gone.
struct Gate {
    std::mutex lock;
    std::condition_variable opened;
    bool open = false;
    int waiting = 0;
    void pass() {
        std::unique_lock<std::mutex> guard(lock);
        ++waiting;
        opened.notify_all();
        opened.wait(guard, [&] { return open; });
    }
    bool waitFor(int count) {
        std::unique_lock<std::mutex> guard(lock);
        return opened.wait_for(guard, std::chrono::duration<double>(patience),
                               [&] { return waiting >= count; });
    }
    void release() {
        std::lock_guard<std::mutex> guard(lock);
        open = true;
        opened.notify_all();
    }
};

class ControlRig {
public:
    explicit ControlRig(ControlServer::Limits limits = {})
        : server_(
              dir_.path() + "/app.sock",
              [](const std::string& method, const JSON& params) -> JSON {
                  if (method == "ping")
                      return JSON::Object{{"pong", true}};
                  if (method == "echo")
                      return params;
                  throw DaemonError::unknownMethod(method);
              },
              [](const std::function<void()>& work) { work(); },
              [gate = gate_](const std::string& method, const JSON& id,
                             const JSON&) -> std::optional<JSON> {
                  if (method != "block")
                      return std::nullopt;
                  gate->pass();
                  return JSON::Object{{"id", id}, {"result", "unblocked"}};
              }) {
        server_.setLimits(limits);
        server_.setLog([this](const std::string& text) {
            std::lock_guard<std::mutex> guard(logLock_);
            log_.push_back(text);
        });
        EXPECT_TRUE(server_.start());
    }
    ~ControlRig() {
        gate_->release();
        server_.close();
    }

    std::shared_ptr<LineSocket> connect() {
        auto socket = LineSocket::connect(server_.path(), patience);
        socket->setReadTimeout(patience);
        socket->setWriteTimeout(patience);
        return socket;
    }
    /// One request and its reply on the connection.
    static std::optional<JSON> call(LineSocket& socket, const std::string& method,
                                    JSON params = JSON::Object{}) {
        socket.writeJSON(JSON::Object{{"id", 1}, {"method", method}, {"params", params}});
        return socket.readJSON();
    }
    bool logged(const std::string& part) {
        std::lock_guard<std::mutex> guard(logLock_);
        for (const std::string& line : log_)
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }
    /// Waits (boundedly) until the server holds `count` connections (at most `count`, when
    /// `orFewer`).
    bool holds(std::size_t count, bool orFewer = false) {
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(patience);
        while (orFewer ? server_.connections() > count : server_.connections() != count) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    ControlServer& server() { return server_; }
    Gate& gate() { return *gate_; }

private:
    apptest::TempDir dir_;
    std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
    std::mutex logLock_;
    std::vector<std::string> log_; // logLock_
    ControlServer server_;
};

std::string errorMessage(const std::optional<JSON>& reply) {
    if (!reply)
        return "(no reply)";
    const JSON* error = reply->member("error");
    const auto* message = error ? error->stringMember("message") : nullptr;
    return message ? std::string(*message) : "(no error)";
}

std::size_t threadCount() {
    std::size_t count = 0;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (dirent* entry = ::readdir(tasks))
            if (entry->d_name[0] != '.')
                ++count;
        ::closedir(tasks);
    }
    return count;
}

} // namespace

TEST(ControlServer, AnswersRequestsSentBackToBackInOrderAndEndsAtALineThatIsNotJSON) {
    ControlRig rig;
    auto socket = rig.connect();
    // Three lines in one write: the second and third wait in the connection's buffer while the
    // first is answered, and must not be forgotten there; a JSON value that is no object names
    // no method.
    std::string lines = R"({"id":1,"method":"echo","params":{"n":1}})"
                        "\n"
                        "[1, 2]\n"
                        R"({"id":3,"method":"echo","params":{"n":3}})";
    socket->writeLine(lines);
    std::optional<JSON> first = socket->readJSON();
    std::optional<JSON> second = socket->readJSON();
    std::optional<JSON> third = socket->readJSON();
    ASSERT_TRUE(first && second && third);
    EXPECT_EQ(first->member("result")->intMember("n").value_or(-1), 1);
    EXPECT_EQ(errorMessage(second), "unknown method ");
    EXPECT_TRUE(second->member("id")->isNull());
    EXPECT_EQ(third->member("result")->intMember("n").value_or(-1), 3);
    // A line that is no JSON gets no reply: the connection ends there, and the request after it
    // on the same connection is not read.
    auto garbled = rig.connect();
    garbled->writeLine("this is not JSON\n"
                       R"({"id":4,"method":"echo","params":{"n":4}})");
    EXPECT_EQ(garbled->readLine(), std::nullopt);
    // Another connection is served as before.
    ASSERT_TRUE(ControlRig::call(*rig.connect(), "ping"));
    // A NUL inside the method stays in the reply's error text, whole.
    std::optional<JSON> odd = ControlRig::call(*socket, std::string("pi\0ng", 5));
    EXPECT_EQ(errorMessage(odd), std::string("unknown method pi\0ng", 20));
}

TEST(ControlServer, EndsLinesThatNeverFinishAndConnectionsThatStaySilent) {
    ControlServer::Limits limits;
    limits.lineTimeout = 0.3;
    limits.idleTimeout = 0.3;
    ControlRig rig(limits);
    auto slow = rig.connect();
    auto silent = rig.connect();
    const std::string half = R"({"id":1,"method":"pi)";
    ASSERT_EQ(::send(slow->fd(), half.data(), half.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(half.size()));
    // The rest of the line never comes: the client is told, then closed.
    std::optional<std::string> told = slow->readLine();
    ASSERT_TRUE(told);
    EXPECT_EQ(errorMessage(JSON::parse(*told)), "line not finished within 0.3 seconds");
    EXPECT_EQ(slow->readLine(), std::nullopt);
    EXPECT_EQ(silent->readLine(), std::nullopt);
    // A client that keeps talking stays.
    auto talking = rig.connect();
    for (int i = 0; i < 5; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_TRUE(ControlRig::call(*talking, "ping")) << i;
    }
}

TEST(ControlServer, UnfinishedLinesShareOneBudgetThatComesBackWhenTheirClientsLeave) {
    ControlServer::Limits limits;
    limits.unfinishedLineBytes = 1 << 20;
    ControlRig rig(limits);
    // Each sends 256 KiB without a newline: together they are over the budget, and whoever
    // crosses it is told and closed rather than the app holding what they send.
    std::vector<std::shared_ptr<LineSocket>> greedy;
    const std::string chunk(256 << 10, 'x');
    for (int i = 0; i < 8; ++i) {
        auto socket = rig.connect();
        for (std::size_t sent = 0; sent < chunk.size();) {
            ssize_t n =
                ::send(socket->fd(), chunk.data() + sent, chunk.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break; // refused and closed already
            sent += static_cast<std::size_t>(n);
        }
        greedy.push_back(socket);
    }
    // Every byte is sent; once the server has read them, no more than four lines of 256 KiB
    // can remain in 1 MiB, and what it said to the others waits in their sockets.
    ASSERT_TRUE(rig.holds(4, true));
    int refused = 0;
    for (auto& socket : greedy) {
        socket->setReadTimeout(0.2);
        try {
            std::optional<std::string> line = socket->readLine();
            if (!line || errorMessage(JSON::parse(*line)).find("too much unfinished input") !=
                             std::string::npos)
                ++refused;
        } catch (const SocketError& error) {
            if (error.code() != EAGAIN && error.code() != EWOULDBLOCK)
                ++refused; // closed before it could be told
        }
    }
    EXPECT_GE(refused, 4);
    // The clients that were still sending leave: what they held is given back at once.
    for (auto& socket : greedy)
        socket->close();
    auto other = rig.connect();
    std::optional<JSON> pong = ControlRig::call(*other, "ping");
    ASSERT_TRUE(pong);
    EXPECT_TRUE(pong->member("result")) << pong->serialized();
}

TEST(ControlServer, AShortLineIsReadBesideALineThatHoldsTheWholeBudget) {
    // One client's 10 MiB line fills the budget (the default one) again and again; a ping on a
    // fresh connection beside it is answered each time, and the sender is the one told.
    ControlRig rig;
    greedyline::Sender sender([&] { return rig.connect(); });
    std::vector<std::string> refused =
        greedyline::pingsBeside([&] { return rig.connect(); }, sender, 10, patience);
    sender.stop();
    EXPECT_TRUE(refused.empty()) << ::testing::PrintToString(refused);
    std::vector<std::string> told = sender.told();
    ASSERT_GE(told.size(), 9u) << ::testing::PrintToString(told);
    for (const std::string& text : told)
        EXPECT_EQ(text, "too much unfinished input on the app's control connections; send the "
                        "line again later");
}

TEST(ControlServer, IdleConnectionsCostNoThreadAndMakeRoomWhenTheCapIsReached) {
    ControlServer::Limits limits;
    limits.connections = 100;
    ControlRig rig(limits);
    const std::size_t before = threadCount();
    const auto opened = std::chrono::steady_clock::now();
    std::vector<std::shared_ptr<LineSocket>> idle;
    for (int i = 0; i < 100; ++i)
        idle.push_back(rig.connect());
    ASSERT_TRUE(rig.holds(100));
    EXPECT_LT(threadCount(), before + 5);
    // A connection opened a moment ago may have its request on the way: one more is told the
    // cap. Once they have stayed silent a while, one more takes the place of the idlest.
    {
        auto early = rig.connect();
        try {
            early->writeJSON(JSON::Object{{"id", 1}, {"method", "ping"}});
        } catch (const std::exception&) { // told and closed before the request was written
        }
        std::optional<std::string> line = early->readLine();
        ASSERT_TRUE(line);
        // (A machine too slow to open them all within that moment lets it take a place.)
        if (std::chrono::steady_clock::now() - opened <
            std::chrono::milliseconds(static_cast<int>(ControlServer::answeredInUse * 1000)))
            EXPECT_EQ(errorMessage(JSON::parse(*line)), "too many connections (at most 100)");
    }
    std::this_thread::sleep_for(
        std::chrono::milliseconds(static_cast<int>(ControlServer::answeredInUse * 1000) + 100));
    auto late = rig.connect();
    std::optional<JSON> pong = ControlRig::call(*late, "ping");
    ASSERT_TRUE(pong);
    EXPECT_TRUE(pong->member("result"));
    EXPECT_EQ(idle.front()->readLine(), std::nullopt);
    EXPECT_TRUE(rig.holds(100));
}

TEST(ControlServer, ConnectionsThatAllWaitAreNotClosedForANewcomer) {
    ControlServer::Limits limits;
    limits.connections = 2;
    ControlRig rig(limits);
    auto a = rig.connect();
    auto b = rig.connect();
    a->writeJSON(JSON::Object{{"id", 1}, {"method", "block"}});
    b->writeJSON(JSON::Object{{"id", 2}, {"method", "block"}});
    ASSERT_TRUE(rig.gate().waitFor(2));
    auto c = rig.connect();
    std::optional<std::string> told = c->readLine();
    ASSERT_TRUE(told);
    EXPECT_EQ(errorMessage(JSON::parse(*told)), "too many connections (at most 2)");
    rig.gate().release();
    std::optional<JSON> answer = a->readJSON();
    ASSERT_TRUE(answer);
    ASSERT_TRUE(answer->stringMember("result"));
    EXPECT_EQ(*answer->stringMember("result"), "unblocked");
}

TEST(ControlServer, TheCapHoldsUnderABurstFromTwoClients) {
    // Two clients open connections as fast as they can, each sending its request at once, and
    // keep them. Every connection gets one line, its answer or the refusal: none is closed
    // unanswered for a newcomer while its request waits unread. No more than the cap are served
    // at once: asked again at the end, at most the cap answer.
    ControlRig rig;
    constexpr int perClient = 100;
    struct Client {
        std::vector<std::shared_ptr<LineSocket>> sockets;
        std::vector<std::string> first;
        std::thread thread;
    };
    std::vector<Client> clients(2);
    std::atomic<std::size_t> most{0};
    std::atomic<bool> bursting{true};
    std::thread watcher([&] {
        while (bursting.load()) {
            std::size_t now = rig.server().connections();
            if (now > most.load())
                most.store(now);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    for (Client& client : clients)
        client.thread = std::thread([&rig, &client] {
            for (int i = 0; i < perClient; ++i) {
                auto socket = rig.connect();
                // A connection refused at the cap may be told and closed before its request is
                // written: the write then fails, and the refusal still waits to be read.
                try {
                    socket->writeJSON(JSON::Object{{"id", i}, {"method", "ping"}});
                } catch (const std::exception&) {
                }
                client.sockets.push_back(socket);
            }
            for (auto& socket : client.sockets) {
                std::optional<std::string> line;
                try {
                    line = socket->readLine();
                } catch (const std::exception&) {
                }
                client.first.push_back(line.value_or("(closed with no byte)"));
            }
        });
    for (Client& client : clients)
        client.thread.join();
    bursting.store(false);
    watcher.join();
    std::size_t answered = 0, told = 0, stillServed = 0;
    std::map<std::string, int> other;
    for (Client& client : clients)
        for (std::size_t i = 0; i < client.sockets.size(); ++i) {
            const std::string& line = client.first[i];
            std::optional<JSON> reply = JSON::parse(line, std::nothrow);
            if (reply && reply->member("result")) {
                ++answered;
                // Still served: it answers a second request.
                try {
                    if (ControlRig::call(*client.sockets[i], "ping"))
                        ++stillServed;
                } catch (const std::exception&) {
                }
            } else if (reply && errorMessage(reply) == "too many connections (at most 64)") {
                ++told;
            } else {
                ++other[line];
            }
        }
    for (const auto& [line, count] : other)
        ADD_FAILURE() << count << " connections got: " << line;
    EXPECT_EQ(answered + told, 2u * perClient);
    EXPECT_LE(most.load(), ControlServer::maxConnections);
    EXPECT_LE(stillServed, ControlServer::maxConnections);
    EXPECT_GE(answered, 1u);
}

TEST(ControlServer, APathAnotherServerAnswersOnStaysThatServers) {
    // A second app started while the first runs must not take the first one's socket over, nor
    // delete it when it quits; a socket file a crashed app left behind is taken.
    ControlRig rig;
    const std::string path = rig.server().path();
    std::vector<std::string> secondLog;
    ControlServer second(
        path, [](const std::string&, const JSON&) -> JSON { return JSON::Object{}; },
        [](const std::function<void()>& work) { work(); },
        [](const std::string&, const JSON&, const JSON&) { return std::optional<JSON>(); });
    second.setLog([&](const std::string& text) { secondLog.push_back(text); });
    EXPECT_FALSE(second.start());
    ASSERT_EQ(secondLog.size(), 1u);
    EXPECT_NE(secondLog[0].find("served by another process"), std::string::npos);
    second.close();
    EXPECT_TRUE(std::filesystem::exists(path));
    auto socket = rig.connect();
    EXPECT_EQ(ControlRig::call(*socket, "ping")->member("result")->boolMember("pong"),
              std::optional<bool>(true));

    // The first server's file replaced by another one's (a newer app took the path once this
    // one stopped answering): closing leaves the newcomer's file where it is.
    const std::string moved = path + ".old";
    std::filesystem::rename(path, moved);
    { std::ofstream replacement(path); }
    rig.server().close();
    EXPECT_TRUE(std::filesystem::exists(path));
    std::filesystem::remove(path);

    // A file nobody answers on is left over from a crash: a new server takes it.
    ControlServer third(
        moved,
        [](const std::string&, const JSON&) -> JSON {
            return JSON::Object{{"n", 3}};
        },
        [](const std::function<void()>& work) { work(); },
        [](const std::string&, const JSON&, const JSON&) { return std::optional<JSON>(); });
    ASSERT_TRUE(third.start());
    auto again = LineSocket::connect(moved, patience);
    again->setReadTimeout(patience);
    EXPECT_EQ(ControlRig::call(*again, "any")->member("result")->intMember("n"),
              std::optional<std::int64_t>(3));
    third.close();
    EXPECT_FALSE(std::filesystem::exists(moved));
}

TEST(ControlServer, EveryConnectionIsClosedWhenCloseReturns) {
    // Whatever the server held must be gone by then, not closed a moment later under whoever
    // runs next: a descriptor given back late is one another part counted as taken (or finds
    // free), and a log call late reaches an owner that is gone.
    ControlRig rig;
    auto idle = rig.connect();
    auto halfway = rig.connect();
    auto waiting = rig.connect();
    const std::string half = R"({"id":1,"method":"pi)";
    ASSERT_EQ(::send(halfway->fd(), half.data(), half.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(half.size()));
    waiting->writeJSON(JSON::Object{{"id", 2}, {"method", "block"}});
    ASSERT_TRUE(rig.gate().waitFor(1));
    ASSERT_TRUE(rig.holds(3));
    rig.server().close();
    EXPECT_EQ(rig.server().connections(), 0u);
    for (LineSocket* client : {idle.get(), halfway.get(), waiting.get()}) {
        char byte = 0;
        ssize_t n = ::recv(client->fd(), &byte, 1, MSG_DONTWAIT);
        // The end (or a reset), never "nothing yet": that would mean the server's side is open.
        EXPECT_TRUE(n == 0 || (n < 0 && errno == ECONNRESET))
            << "read " << n << ", " << std::strerror(errno);
    }
    EXPECT_THROW(LineSocket::connect(rig.server().path(), patience), SocketError);
}

namespace {

/// Takes every descriptor the process may open while a client waits to be accepted, gives them
/// back once the server said accept failed, and checks that the client is then served; what
/// went wrong, or nothing.
std::string servedOnceDescriptorsComeBack() {
    ControlRig rig;
    // Served first, so that while descriptors are out only the server's idle loop and its failing
    // accept run. A thread's first pass through code may take a descriptor for a moment in the
    // sanitizer build: UBSan's vptr check reads an object's type information through a pipe it
    // makes whenever its cache has not seen the type yet. With no descriptor left that check
    // fails a sound object (a report, and the run ends); with its pipe made just before they ran
    // out and closed after, it leaves two free and the accept succeeds.
    auto warm = rig.connect();
    for (int i = 0; i < 2; ++i)
        if (!ControlRig::call(*warm, "ping"))
            return "no answer before descriptors ran out";
    // The client's socket is made first; then the process runs out of descriptors, so the
    // server's accept fails with EMFILE while the client waits in the backlog.
    int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (client < 0)
        return std::string("socket: ") + std::strerror(errno);
    auto socket = std::make_shared<LineSocket>(client);
    rlimit saved{};
    if (::getrlimit(RLIMIT_NOFILE, &saved) != 0)
        return std::string("getrlimit: ") + std::strerror(errno);
    std::vector<int> held;
    {
        rlimit low = saved;
        int highest = 0;
        if (DIR* fds = ::opendir("/proc/self/fd")) {
            while (dirent* entry = ::readdir(fds))
                highest = std::max(highest, std::atoi(entry->d_name));
            ::closedir(fds);
        }
        low.rlim_cur = static_cast<rlim_t>(highest + 16);
        if (::setrlimit(RLIMIT_NOFILE, &low) != 0)
            return std::string("setrlimit: ") + std::strerror(errno);
        for (;;) {
            int fd = ::dup(client);
            if (fd < 0)
                break;
            held.push_back(fd);
        }
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", rig.server().path().c_str());
    int connected = ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    bool exhausted = false;
    for (int i = 0; i < 2000 && !exhausted; ++i) {
        exhausted = rig.logged("Too many open files");
        if (!exhausted)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::size_t servedMeanwhile = rig.server().connections();
    for (int fd : held)
        ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    if (connected != 0)
        return std::string("connect: ") + std::strerror(errno);
    if (!exhausted)
        return "the server never said accept failed (it holds " + std::to_string(servedMeanwhile) +
               " connections)";
    socket->setReadTimeout(patience);
    std::optional<JSON> pong = ControlRig::call(*socket, "ping");
    if (!pong || !pong->member("result"))
        return "no answer once descriptors came back: " + errorMessage(pong);
    return {};
}

} // namespace

TEST(ControlServer, AcceptsAgainOnceDescriptorsComeBack) {
    // Descriptors are the whole process's. In the shared run, threads that other tests left
    // behind take and give back descriptors meanwhile (so the accept may find one free) or fail
    // for want of one, and their first passes through code meet the sanitizer's check above: the
    // case runs in a process of its own, started afresh ("threadsafe") rather than forked from
    // this one with every descriptor and lock the other tests' threads hold.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::string failure;
            try {
                failure = servedOnceDescriptorsComeBack();
            } catch (const std::exception& error) {
                failure = error.what();
            }
            std::fprintf(stderr, "%s\n", failure.c_str());
            std::_Exit(failure.empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}
