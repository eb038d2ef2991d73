// The daemon's CPU per status change, at 200 agents and at 2,000, side by side in one run. Each
// fleet is panex-sim with that many agent panes (eight to a tab, five tabs to a space) and a
// daemon of its own: this program started again as a daemon host, which runs tolvand's service
// (TolvanDaemon over an AttentionEngine with the settings' defaults, as tolvand's main makes
// them) with its reconcile loop slowed to once an hour, so that the CPU measured is what the
// changes cost and no full refresh falls into it. One subscriber reads each daemon's pushed
// snapshots.
//
// A change: one agent's status is reported to the multiplexer (working and blocked in turn);
// the daemon's CPU is read from before the report until its subscriber holds a snapshot showing
// it and the daemon's own look at the pane has run (the event's patch, the push, the look, its
// publish). The wire carries the whole snapshot on every change, so its write must cost the
// line's bytes: the host counts the CPU its threads spend in sendmsg (every write to a client),
// reported as the daemon's writes, and the rest apart. Beside them, measured right after the
// change in the same fleet:
//   write floor  a line as long as the one the subscriber received, written once to each
//                subscriber's socket (one here) for every line the change pushed (two: the
//                event's status, then the look's card and queue), this thread's CPU;
//   look floor   the look at that one pane alone: an engine of this program, whose last look
//                holds the pane's former status, looking at the pane (AttentionEngine's
//                refreshPanes), this process's CPU;
//   at rest      the daemon's CPU over a window as long as the change's with nothing reported.
// Target: the daemon's work per change but its writes, at 2,000 agents within 1.5x of the same
// at 200; its writes beside the write floor.
// Repetitions are interleaved: the fleets take the changes in turn.
//
// Not a Google Benchmark program:
//   daemon_change_bench [--agents=200,2000] [--changes=60]
// Profile the daemon of the largest fleet with `perf record -g -p PID` (its pid is printed).

#include "DaemonRuns.hpp"
#include "LeaveNothing.hpp"
#include "agentkit/PerfCounters.hpp"
#include "core/attention/AttentionEngine.hpp"
#include "core/config/TolvanConfig.hpp"
#include "core/daemon/LineSocket.hpp"
#include "core/daemon/TolvanDaemon.hpp"
#include "core/daemon/client/DaemonClient.hpp"
#include "core/plugins/claude/BuiltInAgentExtensions.hpp"
#include "core/records/RecordLocator.hpp"
#include "panexkit/PanexConnection.hpp"
#include "panexkit/PanexJSON.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace tolvan;
using Clock = std::chrono::steady_clock;

namespace {

double cpuClock(clockid_t clock) {
    timespec t{};
    ::clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

/// CPU nanoseconds the daemon host's threads spent in sendmsg: the daemon's writes to its
/// clients (LineSocket writes every line with it), which this program's own definition below
/// counts before it hands the call on.
std::atomic<std::int64_t> sendCPU{0};

} // namespace

extern "C" ssize_t sendmsg(int fd, const struct msghdr* message, int flags) {
    using Send = ssize_t (*)(int, const struct msghdr*, int);
    static const Send next = reinterpret_cast<Send>(::dlsym(RTLD_NEXT, "sendmsg"));
    const double began = cpuClock(CLOCK_THREAD_CPUTIME_ID);
    const ssize_t sent = next(fd, message, flags);
    sendCPU += static_cast<std::int64_t>((cpuClock(CLOCK_THREAD_CPUTIME_ID) - began) * 1e9);
    return sent;
}

namespace {

/// The daemon host: tolvand's service over the multiplexer at `panexSocket`. Its standard input
/// asks for its CPU time: each byte read is answered on standard output with the process's CPU
/// seconds and those of its writes to clients, a line.
int hostDaemon(const std::string& panexSocket, const std::string& socket,
               const std::string& records) {
    std::signal(SIGPIPE, SIG_IGN);
    auto panex = std::make_shared<const PanexClient>(panexSocket);
    // The settings' defaults, as tolvand reads them from a missing file.
    TolvanConfig config(TolvanConfig::defaultPath());
    auto engine = std::make_shared<AttentionEngine>(panex, "bench", config.queueOptions(),
                                                    std::make_shared<RecordLocator>(records),
                                                    builtInAgentExtensions(records));
    auto daemon = TolvanDaemon::make(engine, socket);
    daemon->mirror().options = config.panexMirror();
    daemon->reconcileInterval = 3600;
    daemon->log = [](const std::string&) {};
    auto listener = daemon->start();
    std::thread([] {
        char byte = 0;
        while (::read(0, &byte, 1) == 1) {
            const std::string line = std::to_string(cpuClock(CLOCK_PROCESS_CPUTIME_ID)) + " " +
                                     std::to_string(static_cast<double>(sendCPU.load()) / 1e9) +
                                     "\n";
            if (::write(1, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
                break;
        }
        // The bench is gone: so is its daemon.
        ::_exit(0);
    }).detach();
    daemon->acceptLoop(listener);
    return 0;
}

/// Starts `argv` with `extra` added to this program's environment; its standard input and output
/// on the given descriptors when not -1.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extra,
            int in = -1, int out = -1) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry)
        env.emplace_back(*entry);
    env.insert(env.end(), extra.begin(), extra.end());
    std::vector<char*> cargv, cenv;
    for (const std::string& a : argv)
        cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);
    for (const std::string& e : env)
        cenv.push_back(const_cast<char*>(e.c_str()));
    cenv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (in >= 0)
        posix_spawn_file_actions_adddup2(&actions, in, 0);
    if (out >= 0)
        posix_spawn_file_actions_adddup2(&actions, out, 1);
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), cenv.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0)
        throw std::runtime_error("cannot start " + argv[0]);
    bench::LeaveNothing::instance().process(pid);
    return pid;
}

/// An even split of `count` cat panes, the labels numbered from `first`.
std::string splitOf(int first, int count, bool right) {
    if (count == 1)
        return R"({"type":"pane","label":"a)" + std::to_string(first) +
               R"(","command":["/bin/cat"]})";
    const int half = count / 2;
    return std::string(R"({"type":"split","direction":")") + (right ? "right" : "down") +
           R"(","ratio":)" + std::to_string(static_cast<double>(half) / count) + R"(,"first":)" +
           splitOf(first, half, !right) + R"(,"second":)" +
           splitOf(first + half, count - half, !right) + "}";
}

/// `agents` panes, eight to a tab, five tabs to a space.
std::string layoutOf(int agents, const std::string& cwd) {
    constexpr int perTab = 8, tabsPerSpace = 5;
    std::string spaces;
    for (int pane = 0, tab = 0; pane < agents; ++tab) {
        if (tab % tabsPerSpace == 0)
            spaces += std::string(spaces.empty() ? "" : "]},") + R"({"label":"s)" +
                      std::to_string(tab / tabsPerSpace) + R"(","cwd":")" + cwd + R"(","tabs":[)";
        else
            spaces += ",";
        const int count = std::min(perTab, agents - pane);
        spaces += R"({"label":"t)" + std::to_string(tab) + R"(","root":)" +
                  splitOf(pane, count, true) + "}";
        pane += count;
    }
    return R"({"workspaces":[)" + spaces + "]}]}";
}

double mean(const std::vector<double>& samples) {
    double sum = 0;
    for (double s : samples)
        sum += s;
    return samples.empty() ? 0 : sum / static_cast<double>(samples.size());
}

/// One fleet: its multiplexer, its daemon host, a subscriber and the floors' engine.
struct World {
    int agents;
    std::string dir, panexSocket, socket;
    pid_t sim = -1, daemon = -1;
    int ask = -1, answer = -1; // the daemon host's CPU pipe
    std::vector<std::string> panes;
    std::vector<bool> working;
    std::int64_t seq = 1;
    std::unique_ptr<AttentionEngine> floorEngine;

    std::shared_ptr<LineSocket> subscriber;
    std::thread reader;
    std::mutex lock;
    std::condition_variable arrived;
    std::string lastLine;    // lock
    std::uint64_t lines = 0; // lock
    bool ended = false;      // lock
    std::atomic<bool> stopping{false};

    std::vector<double> change, writes, lookFloor, writeFloor, rest, pushes;
    std::size_t lineBytes = 0;

    explicit World(int count) : agents(count) {
        char pattern[] = "/tmp/tvdcb.XXXXXX";
        dir = ::mkdtemp(pattern);
        bench::LeaveNothing::instance().folder(dir);
        std::filesystem::create_directories(dir + "/work");
        std::filesystem::create_directories(dir + "/records");
        std::ofstream(dir + "/layout.json") << layoutOf(agents, dir + "/work");
        panexSocket = dir + "/panex.sock";
        socket = dir + "/d.sock";
        sim = spawn({PANEX_SIM_BIN, "server", "--layout", dir + "/layout.json", "--cols", "120",
                     "--rows", "40"},
                    {"PANEX_SOCKET_PATH=" + panexSocket});
        if (!bench::waitFor(
                [&] {
                    panex::PanexJSON list = panex::PanexConnection(panexSocket)
                                                .call("pane.list", panex::PanexJSON::Object{}, 30);
                    panes.clear();
                    for (const auto& pane : *list.member("panes")->asArray())
                        panes.push_back(*pane.member("pane_id")->asString());
                    return panes.size() == static_cast<std::size_t>(agents);
                },
                std::chrono::seconds(600)))
            throw std::runtime_error("panex-sim did not open its panes");
        working.assign(panes.size(), false);
        for (std::size_t i = 0; i < panes.size(); ++i)
            report(i, "idle");

        int toHost[2], fromHost[2];
        if (::pipe(toHost) != 0 || ::pipe(fromHost) != 0)
            throw std::runtime_error("no pipe");
        daemon = spawn({"/proc/self/exe", "--host", panexSocket, socket, dir + "/records"},
                       {"TOLVAN_DATA_DIR=" + dir + "/data", "TOLVAN_CONFIG=" + dir + "/c.toml"},
                       toHost[0], fromHost[1]);
        ::close(toHost[0]);
        ::close(fromHost[1]);
        ask = toHost[1];
        answer = fromHost[0];
        if (!bench::waitFor(
                [&] { return DaemonClient(socket).snapshot().agents.size() == panes.size(); },
                std::chrono::seconds(600)))
            throw std::runtime_error("the daemon did not see the agents");

        auto client = std::make_shared<const PanexClient>(panexSocket);
        floorEngine = std::make_unique<AttentionEngine>(
            client, "floor", QueueOptions{}, std::make_shared<RecordLocator>(dir + "/records"),
            builtInAgentExtensions(dir + "/records"));
        floorEngine->snapshot();

        subscriber = LineSocket::connect(socket);
        subscriber->writeLine(R"({"id":1,"method":"subscribe","params":{}})");
        reader = std::thread([this] {
            try {
                while (!stopping) {
                    auto line = subscriber->readLine();
                    if (!line)
                        break;
                    if (line->find("\"event\":\"snapshot\"") == std::string::npos)
                        continue;
                    std::lock_guard guard(lock);
                    lastLine = std::move(*line);
                    ++lines;
                    arrived.notify_all();
                }
            } catch (const std::exception&) {
            }
            std::lock_guard guard(lock);
            ended = true;
            arrived.notify_all();
        });
        std::unique_lock guard(lock);
        if (!arrived.wait_for(guard, std::chrono::seconds(60), [&] { return lines > 0; }))
            throw std::runtime_error("no first snapshot pushed");
        std::printf("%d agents: panex-sim %d, daemon %d, snapshot line %zu bytes\n", agents, sim,
                    daemon, lastLine.size());
    }

    ~World() {
        stopping = true;
        if (subscriber)
            subscriber->close();
        if (reader.joinable())
            reader.join();
        floorEngine.reset();
        for (pid_t pid : {daemon, sim})
            if (pid > 0) {
                ::kill(pid, SIGTERM);
                ::waitpid(pid, nullptr, 0);
                bench::LeaveNothing::instance().forget(pid);
            }
        if (ask >= 0)
            ::close(ask);
        if (answer >= 0)
            ::close(answer);
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    void report(std::size_t pane, const std::string& state) {
        panex::PanexConnection(panexSocket)
            .call("pane.report_agent",
                  panex::PanexJSON::object({{"pane_id", panes[pane]},
                                            {"source", "panex:claude"},
                                            {"agent", "claude"},
                                            {"state", state},
                                            {"agent_session_id", "bench-" + panes[pane]},
                                            {"seq", ++seq}}),
                  30);
    }

    /// The daemon host's CPU seconds so far, all and in its writes to clients.
    std::pair<double, double> daemonCPU() {
        if (::write(ask, "?", 1) != 1)
            throw std::runtime_error("the daemon host is gone");
        std::string text;
        char c = 0;
        while (::read(answer, &c, 1) == 1 && c != '\n')
            text += c;
        std::istringstream fields(text);
        double all = 0, writes = 0;
        fields >> all >> writes;
        return {all, writes};
    }

    std::int64_t paneLooks() {
        JSON counters = DaemonClient(socket).call("counters", {}, 30);
        return counters.intMember("snapshot.panes").value_or(0);
    }

    /// One change and its floors; false when the push did not come.
    bool once(std::size_t index) {
        const std::size_t p = (index * 37 + 11) % panes.size();
        const std::string status = working[p] ? "blocked" : "working";
        working[p] = !working[p];
        const std::int64_t looksBefore = paneLooks();
        std::uint64_t seen;
        {
            std::lock_guard guard(lock);
            seen = lines;
        }
        const auto began = Clock::now();
        const auto [before, writesBefore] = daemonCPU();
        report(p, status);
        {
            std::unique_lock guard(lock);
            if (!arrived.wait_for(guard, std::chrono::seconds(60), [&] {
                    return ended || (lines > seen && bench::shows(lastLine, panes[p], status));
                }))
                return false;
            if (ended)
                return false;
            lineBytes = lastLine.size();
        }
        // The look the event asked for follows the push by a few milliseconds; the window
        // closes well after it.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        const auto [after, writesAfter] = daemonCPU();
        const auto window = Clock::now() - began;
        if (!bench::waitFor([&] { return paneLooks() > looksBefore; }, std::chrono::seconds(60)))
            return false;
        // Anything the look published is sent before the next window opens.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        {
            std::lock_guard guard(lock);
            pushes.push_back(static_cast<double>(lines - seen));
        }
        change.push_back((after - before) * 1e3);
        writes.push_back((writesAfter - writesBefore) * 1e3);

        // The look at the one pane alone.
        const double lookBegan = cpuClock(CLOCK_PROCESS_CPUTIME_ID);
        if (!floorEngine->refreshPanes({panes[p]}))
            floorEngine->snapshot(); // counted: it should not happen
        lookFloor.push_back((cpuClock(CLOCK_PROCESS_CPUTIME_ID) - lookBegan) * 1e3);

        // The wire's whole snapshot, once to the one subscriber for every line pushed.
        double written = 0;
        for (double line = 0; line < pushes.back(); ++line)
            written += writeOnce(lineBytes);
        writeFloor.push_back(written);

        // The daemon at rest over a window as long.
        const double restBefore = daemonCPU().first;
        std::this_thread::sleep_for(window);
        rest.push_back((daemonCPU().first - restBefore) * 1e3);
        return true;
    }

    /// CPU ms of this thread to write a line of `bytes` to a socket read at its other end.
    static double writeOnce(std::size_t bytes) {
        static const std::string kept(8u << 20, 'x');
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
            return 0;
        std::thread drain([fd = pair[1]] {
            char chunk[65536];
            while (::read(fd, chunk, sizeof chunk) > 0) {
            }
        });
        const std::string_view line(kept.data(), std::min(bytes + 1, kept.size()));
        const double began = cpuClock(CLOCK_THREAD_CPUTIME_ID);
        std::size_t done = 0;
        while (done < line.size()) {
            const ssize_t n = ::send(pair[0], line.data() + done, line.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        const double took = (cpuClock(CLOCK_THREAD_CPUTIME_ID) - began) * 1e3;
        ::close(pair[0]);
        drain.join();
        ::close(pair[1]);
        return took;
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--host")
        return hostDaemon(argv[2], argv[3], argv[4]);
    std::vector<int> sizes = {200, 2000};
    int changes = 60;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--agents=", 0) == 0) {
            sizes.clear();
            std::stringstream list(arg.substr(9));
            for (std::string piece; std::getline(list, piece, ',');)
                if (std::atoi(piece.c_str()) > 0)
                    sizes.push_back(std::atoi(piece.c_str()));
        } else if (arg.rfind("--changes=", 0) == 0) {
            changes = std::max(2, std::atoi(arg.substr(10).c_str()));
        } else {
            std::fprintf(stderr, "usage: daemon_change_bench [--agents=200,2000] [--changes=60]\n");
            return 2;
        }
    }
    std::signal(SIGPIPE, SIG_IGN);
    // Each fleet's pids as soon as it stands, for a profiler to attach to.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    try {
        std::vector<std::unique_ptr<World>> worlds;
        for (int size : sizes)
            worlds.push_back(std::make_unique<World>(size));
        for (int c = 0; c < changes; ++c)
            for (auto& world : worlds)
                if (!world->once(static_cast<std::size_t>(c))) {
                    std::fprintf(stderr, "%d agents: the change was not pushed\n", world->agents);
                    return 1;
                }
        double load[1] = {0};
        ::getloadavg(load, 1);
        std::printf("\n%d changes per fleet, interleaved (load %.1f); CPU ms per change, "
                    "p50 / mean / p90\n",
                    changes, load[0]);
        std::vector<double> net;
        for (auto& w : worlds) {
            std::vector<double> less;
            for (std::size_t i = 0; i < w->change.size(); ++i)
                less.push_back(w->change[i] - w->writes[i]);
            net.push_back(bench::percentile(less, 0.5));
            std::printf("%5d agents (line %zu B, %.2f lines a change): daemon %.2f / %.2f / %.2f, "
                        "of it writing to "
                        "the subscriber %.2f / %.2f (write floor %.2f / %.2f), the rest %.2f / "
                        "%.2f / %.2f; look floor %.2f / %.2f / %.2f; the daemon at rest %.2f / "
                        "%.2f\n",
                        w->agents, w->lineBytes, mean(w->pushes), bench::percentile(w->change, 0.5),
                        mean(w->change), bench::percentile(w->change, 0.9),
                        bench::percentile(w->writes, 0.5), mean(w->writes),
                        bench::percentile(w->writeFloor, 0.5), mean(w->writeFloor),
                        bench::percentile(less, 0.5), mean(less), bench::percentile(less, 0.9),
                        bench::percentile(w->lookFloor, 0.5), mean(w->lookFloor),
                        bench::percentile(w->lookFloor, 0.9), bench::percentile(w->rest, 0.5),
                        mean(w->rest));
        }
        if (worlds.size() >= 2 && net.front() > 0)
            std::printf("the daemon's work per change but its writes, %d agents against %d: "
                        "%.2fx (target 1.5x)\n",
                        worlds.back()->agents, worlds.front()->agents, net.back() / net.front());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "daemon_change_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
