// tolvand at rest and per change with many scripted agents on one machine: panex-sim with that
// many Claude agents that have finished their turn (each with its record), and the real tolvand
// program over it with the reconcile refresh it runs every 2 s. After the agents settle and a
// warm-up:
//   at rest      tolvand's CPU (utime + stime of the process) over a window with nothing
//                happening, as a share of one core and per refresh (the window's CPU over the
//                refreshes it held, so every other cost at rest counts in it too);
//   floor        the multiplexer's session snapshot a refresh asks for, asked from this process
//                and its reply parsed (PanexConnection), this thread's CPU: what any refresh that
//                reads the whole session pays in its own process;
//   per change   one agent's status reported to the multiplexer (working, each change another
//                agent's: a state that stays as it is and asks nothing of the user, where a
//                finished turn moves on by itself and a wait has tolvand mark its space), then
//                the snapshot lines a subscriber receives until 1.5 s after the first one that
//                shows it (beyond the status push's hold and the look at the pane): lines and
//                bytes per change.
// Targets at 2,000 agents: a refresh at most 5 ms, tolvand at rest at most 0.5 % of a core, one
// snapshot line per change.
//
// Not a Google Benchmark program:
//   daemon_refresh_bench [agents (2000)] [window seconds (30)] [changes (10)]
// With DAEMON_REFRESH_BENCH_PROGRAMS=before=PATH:after=PATH (and DAEMON_REFRESH_BENCH_ROUNDS=3)
// those programs take turns over the same agents, each turn measured as above; the changes are
// sent in the last round.
// Profile tolvand with `perf record -g -p PID` during the window (its pid is printed).

#include "DaemonRuns.hpp"
#include "LeaveNothing.hpp"
#include "core/daemon/LineSocket.hpp"
#include "core/daemon/client/DaemonClient.hpp"
#include "e2e/Rig.hpp"
#include "panex-sim/SimProcess.hpp"
#include "panexkit/PanexConnection.hpp"
#include "panexkit/PanexJSON.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

using namespace tolvan;
using Clock = std::chrono::steady_clock;

namespace {

double threadCPU() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

/// A subscriber's snapshot lines, kept as they arrive.
struct Subscriber {
    std::shared_ptr<LineSocket> socket;
    std::thread reader;
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<std::pair<Clock::time_point, std::string>> lines; // lock

    explicit Subscriber(const std::string& path) : socket(LineSocket::connect(path)) {
        socket->writeLine(R"({"id":1,"method":"subscribe","params":{}})");
        reader = std::thread([this] {
            try {
                while (auto line = socket->readLine()) {
                    if (line->find("\"event\":\"snapshot\"") == std::string::npos)
                        continue;
                    std::lock_guard guard(lock);
                    lines.emplace_back(Clock::now(), std::move(*line));
                    arrived.notify_all();
                }
            } catch (const std::exception&) {
            }
        });
    }
    ~Subscriber() {
        socket->close();
        reader.join();
    }
    std::size_t count() {
        std::lock_guard guard(lock);
        return lines.size();
    }
};

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int agents = argc > 1 ? std::atoi(argv[1]) : 2000;
    const double window = argc > 2 ? std::atof(argv[2]) : 30;
    const int changes = argc > 3 ? std::atoi(argv[3]) : 10;
    if (agents < 1 || window <= 0 || changes < 0) {
        std::fprintf(stderr, "usage: daemon_refresh_bench [agents] [window s] [changes]\n");
        return 2;
    }
    e2e::Scratch scenarios;
    bench::LeaveNothing::instance().folder(scenarios.path());
    ::setenv("XDG_RUNTIME_DIR", scenarios.path().c_str(), 1);
    const std::string scenario = scenarios.path() + "/claude.json";
    e2e::writeFile(scenario, R"({"agent":"claude","title":"Waiting","steps":[)"
                             R"({"do":"user","text":"Summarise the service"},)"
                             R"({"do":"say","text":"It stores notes and serves them."},)"
                             R"({"do":"finish"}]})");
    std::vector<e2e::PaneSpec> panes;
    for (int i = 0; i < agents; ++i)
        panes.push_back(e2e::agentPane("agent " + std::to_string(i), scenario));
    const auto setUp = Clock::now();
    // The multiplexer is started here rather than by the tests' rig: with thousands of agent
    // processes to start it answers only after minutes on a loaded machine.
    e2e::Scratch scratch;
    bench::LeaveNothing::instance().folder(scratch.path());
    const std::string dir = scratch.path();
    const std::string records = dir + "/records";
    const std::string panexSocket = dir + "/panex.sock";
    std::filesystem::create_directories(dir + "/work");
    e2e::writeFile(dir + "/layout.json", e2e::layoutJSON(panes, dir + "/work", 8, 5));
    const pid_t sim = simtest::spawnProcess({PANEX_SIM_BIN, "server", "--layout",
                                             dir + "/layout.json", "--cols", "200", "--rows", "60"},
                                            {{"PANEX_SOCKET_PATH", panexSocket},
                                             {"TOLVAN_RECORDS_HOME", records},
                                             {"PANEX_SIM_SPEED", "4"}});
    bench::LeaveNothing::instance().process(sim);
    // A normal exit ends the multiplexer and its thousands of terminals too.
    struct EndSim {
        pid_t pid;
        ~EndSim() {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
            bench::LeaveNothing::instance().forget(pid);
        }
    } endSim{sim};
    if (!bench::waitFor(
            [&] {
                panex::PanexConnection(panexSocket).call("ping", panex::PanexJSON::Object{}, 30);
                return true;
            },
            std::chrono::seconds(1200))) {
        std::fprintf(stderr, "panex-sim did not start\n");
        return 1;
    }
    // One program's turn: started on the agents at rest, its CPU over the window, the floor
    // beside it, and in the last round what a change sends a subscriber; stopped at the end.
    std::vector<std::string> paneIDs;
    std::map<std::string, std::string> sessions;
    std::map<std::string, std::vector<double>> atRest, perRefresh;
    std::vector<double> floor;
    std::size_t replyBytes = 0;
    // The reports' sequence, rising over every turn: the multiplexer drops a report older than
    // one it took.
    std::int64_t seq = 1000000;
    auto measure = [&](const std::string& label, const std::optional<std::string>& program,
                       bool withChanges) -> int {
        e2e::Daemon tolvand(dir, panexSocket, records);
        tolvand.program = program;
        tolvand.start(std::chrono::seconds(900));
        const pid_t daemon = tolvand.pid();
        bench::LeaveNothing::instance().process(daemon);

        auto settled = [&] {
            MachineSnapshot snapshot = DaemonClient(tolvand.socket()).snapshot();
            std::size_t idle = 0;
            paneIDs.clear();
            for (const PanexAgent& agent : snapshot.agents) {
                paneIDs.push_back(agent.paneID);
                if (agent.sessionID)
                    sessions[agent.paneID] = *agent.sessionID;
                if (agent.isAgent() && agent.sessionID &&
                    (agent.status.kind == panex::AgentStatus::Case::idle ||
                     agent.status.kind == panex::AgentStatus::Case::done))
                    ++idle;
            }
            return idle == static_cast<std::size_t>(agents);
        };
        if (!bench::waitFor(settled, std::chrono::seconds(1200))) {
            std::fprintf(stderr, "the agents did not settle\n");
            return 1;
        }
        std::printf("%s, %d agents: panex-sim %d, tolvand %d, set up in %.0f s\n", label.c_str(),
                    agents, sim, daemon,
                    std::chrono::duration<double>(Clock::now() - setUp).count());
        // Every record read once and the first refreshes past.
        std::this_thread::sleep_for(std::chrono::seconds(8));

        const double before = bench::cpuSeconds(std::to_string(daemon));
        const auto began = Clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(window));
        const double spent = bench::cpuSeconds(std::to_string(daemon)) - before;
        const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
        const double refreshes = seconds / 2.0;
        std::printf("at rest: tolvand %.2f %% of a core over %.0f s, %.1f ms per refresh (%.0f "
                    "refreshes)\n",
                    100 * spent / seconds, seconds, 1000 * spent / refreshes, refreshes);
        atRest[label].push_back(100 * spent / seconds);
        perRefresh[label].push_back(1000 * spent / refreshes);

        std::vector<double> turnFloor;
        for (int i = 0; i < 10; ++i) {
            panex::PanexConnection connection(panexSocket);
            const double at = threadCPU();
            panex::PanexJSON reply =
                connection.call("session.snapshot", panex::PanexJSON::Object{}, 60);
            turnFloor.push_back(threadCPU() - at);
            if (i == 0)
                replyBytes = reply.serialized().size();
        }
        std::printf("floor: session.snapshot asked and parsed, p50 %.1f ms CPU (%zu bytes)\n",
                    1000 * bench::percentile(turnFloor, 0.5), replyBytes);
        floor.insert(floor.end(), turnFloor.begin(), turnFloor.end());
        if (!withChanges)
            return 0;

        Subscriber subscriber(tolvand.socket());
        if (!bench::waitFor([&] { return subscriber.count() > 0; }, std::chrono::seconds(60))) {
            std::fprintf(stderr, "no first snapshot pushed\n");
            return 1;
        }
        std::vector<double> linesPerChange, bytesPerChange, latency;
        auto report = [&](const std::string& pane, const std::string& state) {
            panex::PanexConnection(panexSocket)
                .call("pane.report_agent",
                      panex::PanexJSON::object({{"pane_id", pane},
                                                {"source", "panex:claude"},
                                                {"agent", "claude"},
                                                {"agent_session_id", sessions[pane]},
                                                {"state", state},
                                                {"seq", ++seq}}),
                      30);
        };
        for (int c = 0; c < changes; ++c) {
            const std::string pane = paneIDs[static_cast<std::size_t>(c * 37) % paneIDs.size()];
            const std::string state = "working";
            const std::size_t from = subscriber.count();
            const auto reported = Clock::now();
            report(pane, state);

            std::unique_lock guard(subscriber.lock);
            std::size_t seen = from;
            const bool shown = subscriber.arrived.wait_for(guard, std::chrono::seconds(20), [&] {
                for (; seen < subscriber.lines.size(); ++seen)
                    if (bench::shows(subscriber.lines[seen].second, pane, state))
                        return true;
                return false;
            });
            if (!shown) {
                std::fprintf(stderr, "change %d never pushed\n", c);
                return 1;
            }
            latency.push_back(
                std::chrono::duration<double>(subscriber.lines[seen].first - reported).count());
            guard.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            guard.lock();
            std::size_t bytes = 0;
            for (std::size_t i = from; i < subscriber.lines.size(); ++i)
                bytes += subscriber.lines[i].second.size() + 1;
            linesPerChange.push_back(static_cast<double>(subscriber.lines.size() - from));
            // A change that sent more than one line: where the later ones differ from the first.
            for (std::size_t i = from + 1; i < subscriber.lines.size(); ++i) {
                const std::string& a = subscriber.lines[i - 1].second;
                const std::string& b = subscriber.lines[i].second;
                std::size_t at = 0;
                while (at < a.size() && at < b.size() && a[at] == b[at])
                    ++at;
                const std::size_t start = at > 120 ? at - 120 : 0;
                std::printf("change %d line %zu differs at %zu: ...%s... / ...%s...\n", c, i - from,
                            at, a.substr(start, 200).c_str(), b.substr(start, 200).c_str());
            }
            bytesPerChange.push_back(static_cast<double>(bytes));
            guard.unlock();

            // Back at rest, for the next change and the next program's turn.
            report(pane, "idle");
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        }
        if (changes > 0)
            std::printf(
                "per change (%d): snapshot lines p50 %.0f, max %.0f; bytes p50 %.0f; pushed "
                "after p50 %.1f ms\n",
                changes, bench::percentile(linesPerChange, 0.5),
                bench::percentile(linesPerChange, 1), bench::percentile(bytesPerChange, 0.5),
                1000 * bench::percentile(latency, 0.5));
        return 0;
    };
    // The tolvand programs measured, in turns over the same multiplexer and agents: the one
    // built beside the bench, or those DAEMON_REFRESH_BENCH_PROGRAMS names (label=path, split by
    // ':'), DAEMON_REFRESH_BENCH_ROUNDS times over (a build before a change and one after it,
    // measured beside each other).
    std::vector<std::pair<std::string, std::optional<std::string>>> programs;
    if (const char* named = std::getenv("DAEMON_REFRESH_BENCH_PROGRAMS")) {
        std::stringstream list(named);
        for (std::string each; std::getline(list, each, ':');)
            if (auto equals = each.find('='); equals != std::string::npos)
                programs.emplace_back(each.substr(0, equals), each.substr(equals + 1));
    }
    if (programs.empty())
        programs.emplace_back("tolvand", std::nullopt);
    const char* roundsText = std::getenv("DAEMON_REFRESH_BENCH_ROUNDS");
    const int rounds = std::max(1, roundsText ? std::atoi(roundsText) : 1);
    for (int round = 0; round < rounds; ++round)
        for (const auto& [label, program] : programs) {
            const bool last = round + 1 == rounds;
            if (int code = measure(label, program, last))
                return code;
        }
    if (rounds > 1 || programs.size() > 1) {
        for (const auto& [label, program] : programs) {
            std::string shares, costs;
            char figure[32];
            for (double share : atRest[label]) {
                std::snprintf(figure, sizeof figure, "%s%.2f", shares.empty() ? "" : " / ", share);
                shares += figure;
            }
            for (double cost : perRefresh[label]) {
                std::snprintf(figure, sizeof figure, "%s%.1f", costs.empty() ? "" : " / ", cost);
                costs += figure;
            }
            std::printf("%s: at rest %s %% of a core, %s ms per refresh\n", label.c_str(),
                        shares.c_str(), costs.c_str());
        }
        std::printf("floor: p50 %.1f ms CPU over all rounds (%zu bytes)\n",
                    1000 * bench::percentile(floor, 0.5), replyBytes);
    }
    return 0;
}
