// The whole daemon at 200 agents: the stand-in multiplexer with 200 agent panes, a tolvand
// process and 20 subscribed clients. Each iteration measures, one after another so that the
// figures share the machine's state:
//   floor   - one multiplexer round trip (its agent list) plus one encoding of the current
//             snapshot, the least any pushed change can cost;
//   event   - a pane's status changes in the multiplexer until a subscriber holds a pushed
//             snapshot that shows it;
//   refresh - a one-shot "snapshot" request, which builds a fresh snapshot.
// Medians and 99th percentiles are reported as counters in milliseconds, with the daemon's
// resident memory after the run.

#include "DaemonRuns.hpp"
#include "LeaveNothing.hpp"
#include "agentkit/JSON.hpp"
#include "core/attention/AttentionRecords.hpp"
#include "core/daemon/LineSocket.hpp"
#include "core/daemon/TolvanDaemon.hpp"
#include "core/daemon/client/DaemonClient.hpp"
#include "panex-sim/SimProcess.hpp"
#include "panexkit/PanexConnection.hpp"
#include "panexkit/PanexJSON.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using tolvan::JSON;

constexpr int agents = 200;
constexpr int clients = 20;

long memoryOf(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::atol(line.c_str() + field.size() + 1);
    return -1;
}

/// An even split of panes [from, to) of tab `tab`, alternating the direction with depth.
std::string splitOf(int tab, int from, int to, bool right) {
    if (to - from == 1)
        return R"({"type":"pane","label":"a)" + std::to_string(tab * 20 + from + 1) +
               R"(","command":["/bin/cat"]})";
    int middle = from + (to - from) / 2;
    return std::string(R"({"type":"split","direction":")") + (right ? "right" : "down") +
           R"(","ratio":)" + std::to_string(static_cast<double>(middle - from) / (to - from)) +
           R"(,"first":)" + splitOf(tab, from, middle, !right) + R"(,"second":)" +
           splitOf(tab, middle, to, !right) + "}";
}

std::string paneLayout(const std::string& cwd) {
    // Ten tabs of twenty panes.
    std::string tabs;
    for (int t = 0; t < agents / 20; ++t)
        tabs += (tabs.empty() ? "" : ",") + std::string(R"({"label":"t)") + std::to_string(t) +
                R"(","root":)" + splitOf(t, 0, 20, true) + "}";
    return R"({"workspaces":[{"label":"bench","cwd":")" + cwd + R"(","tabs":[)" + tabs + "]}]}";
}

/// The multiplexer, the daemon and the subscribers, made once for the whole run.
struct Fleet {
    Fleet() {
        rlimit files{};
        if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
            files.rlim_cur = files.rlim_max;
            ::setrlimit(RLIMIT_NOFILE, &files);
        }
        char tmpl[] = "/tmp/tve2eb.XXXXXX";
        dir = ::mkdtemp(tmpl);
        bench::LeaveNothing::instance().folder(dir);
        std::filesystem::create_directories(dir + "/work");
        std::ofstream(dir + "/layout.json") << paneLayout(dir + "/work");
        panexSocket = dir + "/panex.sock";
        std::map<std::string, std::string> env{{"PANEX_SOCKET_PATH", panexSocket},
                                               {"TOLVAN_RECORDS_HOME", dir + "/records"},
                                               {"TOLVAN_DATA_DIR", dir + "/data"},
                                               {"TOLVAN_CONFIG", dir + "/config.toml"}};
        sim = simtest::spawnProcess({PANEX_SIM_BIN, "server", "--layout", dir + "/layout.json",
                                     "--cols", "200", "--rows", "60"},
                                    env);
        bench::LeaveNothing::instance().process(sim);
        if (!bench::waitFor(
                [&] {
                    panex::PanexJSON list =
                        panex().call("pane.list", panex::PanexJSON::Object{}, 10);
                    panes.clear();
                    for (const auto& pane : *list.member("panes")->asArray())
                        panes.push_back(*pane.member("pane_id")->asString());
                    return panes.size() == static_cast<std::size_t>(agents);
                },
                std::chrono::seconds(120)))
            throw std::runtime_error("panex-sim did not open its panes");
        for (std::size_t i = 0; i < panes.size(); ++i)
            report(i, "idle");
        socket = dir + "/d.sock";
        daemon = simtest::spawnProcess(
            {TOLVAND_BIN, "--socket", socket, "--machine", "bench", "--log", dir + "/d.log"}, env);
        bench::LeaveNothing::instance().process(daemon);
        if (!bench::waitFor([&] { return client().snapshot().agents.size() == panes.size(); },
                            std::chrono::seconds(120)))
            throw std::runtime_error("tolvand did not see the agents");
        for (int c = 0; c < clients - 1; ++c) {
            auto subscriber = client().subscribe(std::nullopt);
            drains.emplace_back(
                [s = std::shared_ptr<tolvan::DaemonSubscription>(std::move(subscriber)), this] {
                    while (!stopping)
                        if (!s->next())
                            return;
                });
        }
        watcher = tolvan::LineSocket::connect(socket);
        watcher->setReadTimeout(30);
        watcher->writeLine(R"({"id":1,"method":"subscribe","params":{}})");
    }
    ~Fleet() {
        stopping = true;
        ::kill(daemon, SIGTERM);
        ::waitpid(daemon, nullptr, 0);
        for (auto& drain : drains)
            drain.join();
        ::kill(sim, SIGTERM);
        ::waitpid(sim, nullptr, 0);
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    panex::PanexConnection panex() const { return panex::PanexConnection(panexSocket); }
    tolvan::DaemonClient client() const { return tolvan::DaemonClient(socket); }

    void report(std::size_t pane, const std::string& state) {
        panex().call("pane.report_agent",
                     panex::PanexJSON::object({{"pane_id", panes[pane]},
                                               {"source", "panex:claude"},
                                               {"agent", "claude"},
                                               {"state", state},
                                               {"agent_session_id", "bench-" + panes[pane]},
                                               {"seq", ++seq}}),
                     10);
    }

    /// Reads pushed snapshots until one shows the pane with the status; the time it arrived.
    Clock::time_point pushedShowing(const std::string& pane, const std::string& status) {
        for (;;) {
            auto line = watcher->readLine();
            if (!line)
                throw std::runtime_error("the daemon ended the subscription");
            const auto arrived = Clock::now();
            JSON event = JSON::parse(*line);
            const auto* kind = event.stringMember("event");
            if (!kind || *kind != "snapshot")
                continue;
            for (const JSON& agent : *event.member("snapshot")->arrayMember("agents"))
                if (agent.stringMember("paneID") && *agent.stringMember("paneID") == pane &&
                    agent.stringMember("status") && *agent.stringMember("status") == status)
                    return arrived;
        }
    }

    std::string dir, panexSocket, socket;
    pid_t sim = -1, daemon = -1;
    std::vector<std::string> panes;
    std::int64_t seq = 1;
    std::atomic<bool> stopping{false};
    std::vector<std::thread> drains;
    std::shared_ptr<tolvan::LineSocket> watcher;
};

double percentile(std::vector<double> samples, double p) {
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    auto at = static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1) + 0.5);
    return samples[std::min(at, samples.size() - 1)];
}

double millisecondsSince(Clock::time_point start, Clock::time_point end = Clock::now()) {
    return std::chrono::duration<double, std::milli>(end - start).count();
}

void BM_EventToPushedSnapshotAt200Agents(benchmark::State& state) {
    static Fleet fleet;
    std::vector<double> floor, event, refresh;
    std::size_t pane = 0;
    // Working and blocked follow each other as reported (an idle report after a turn would read
    // back as done), so the status to wait for is known.
    static std::vector<bool> working(fleet.panes.size(), false);
    for (auto _ : state) {
        // A fresh snapshot on request: the refresh cost, as a client sees it.
        auto refreshStart = Clock::now();
        JSON fresh = fleet.client().call("snapshot", {}, 30);
        refresh.push_back(millisecondsSince(refreshStart));
        const tolvan::MachineSnapshot current = tolvan::MachineSnapshot::decode(fresh);

        // The floor: one round trip to the multiplexer and one encoding of that snapshot.
        auto roundTripStart = Clock::now();
        benchmark::DoNotOptimize(fleet.panex().call("agent.list", panex::PanexJSON::Object{}, 10));
        double roundTrip = millisecondsSince(roundTripStart);
        auto encodeStart = Clock::now();
        benchmark::DoNotOptimize(tolvan::TolvanDaemon::snapshotEvent(current));
        floor.push_back(roundTrip + millisecondsSince(encodeStart));

        // One pane's status flips; the time until a subscriber holds a snapshot showing it.
        pane = (pane + 37) % fleet.panes.size();
        const std::string status = working[pane] ? "blocked" : "working";
        working[pane] = !working[pane];
        auto changed = Clock::now();
        fleet.report(pane, status);
        double took = millisecondsSince(changed, fleet.pushedShowing(fleet.panes[pane], status));
        event.push_back(took);
        state.SetIterationTime(took / 1000);
    }
    state.counters["event_p50_ms"] = percentile(event, 0.5);
    state.counters["event_p99_ms"] = percentile(event, 0.99);
    state.counters["floor_p50_ms"] = percentile(floor, 0.5);
    state.counters["floor_p99_ms"] = percentile(floor, 0.99);
    state.counters["refresh_p50_ms"] = percentile(refresh, 0.5);
    state.counters["refresh_p99_ms"] = percentile(refresh, 0.99);
    state.counters["rss_MB"] = static_cast<double>(memoryOf(fleet.daemon, "VmRSS")) / 1024;
    state.counters["peak_rss_MB"] = static_cast<double>(memoryOf(fleet.daemon, "VmHWM")) / 1024;
}
BENCHMARK(BM_EventToPushedSnapshotAt200Agents)
    ->Iterations(40)
    ->Repetitions(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
