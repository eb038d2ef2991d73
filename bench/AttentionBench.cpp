// One refresh of the attention engine over idle Claude Code agents in panex-sim (200, or
// ATTENTION_BENCH_AGENTS), each with a 1 MiB record: when nothing changed, and when one record
// grew by a line. Next to them, the floor of any refresh: one stat call per record and one
// session listing. Targets: nothing changed within 2x the floor, one record grown within 3x. A
// status event's look at the one pane it names is measured beside its own floor: the four
// multiplexer calls the look makes for that pane and one stat of its record (target: within 1.5x
// of it, at 200 agents as at 2,000); once as the pane stands, and once after its agent reported
// another state (the look then is made afresh and set among the others), each floor then
// reporting the state too.
// Repetitions are interleaved so every case sees the same machine weather; their number is the
// command line's (--benchmark_repetitions). Besides wall time each case reports the CPU time per
// refresh of this process (the engine's side) and of panex-sim (the multiplexer's side), which
// other load on the machine does not inflate the way it does wall time; the multiplexer's CPU
// while nothing is asked is measured beside them.

#include "BenchSupport.hpp"
#include "LeaveNothing.hpp"
#include "core/attention/AttentionEngine.hpp"
#include "core/records/RecordLocator.hpp"
#include "panexkit/PanexJSON.hpp"
#include "panexkit/generated/PanexAPI.hpp"

#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace {

using panex::PanexJSON;
using namespace tolvan;

const int agentCount = bench::countFromEnvironment("ATTENTION_BENCH_AGENTS", 200);
constexpr std::size_t recordBytes = 1 << 20;

/// Polls `condition` every `every` until it holds or `timeout` passes.
bool waitUntil(const std::function<bool()>& condition, std::chrono::seconds timeout,
               std::chrono::milliseconds every = std::chrono::milliseconds(20)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (condition())
            return true;
        std::this_thread::sleep_for(every);
    }
    return condition();
}

/// A panex-sim server of its own, stopped with the object.
struct Sim {
    std::string socket;
    pid_t pid = -1;

    Sim(const std::string& folder, const std::string& layout) {
        socket = folder + "/panex.sock";
        std::vector<std::string> env;
        for (char** entry = environ; *entry; ++entry)
            env.emplace_back(*entry);
        env.push_back("PANEX_SOCKET_PATH=" + socket);
        env.push_back("PANEX_SIM_SPEED=8");
        env.push_back("TOLVAN_RECORDS_HOME=" + folder);
        std::vector<std::string> argv = {PANEX_SIM_BIN, "server",   "--rows",
                                         "30",          "--layout", layout};
        std::vector<char*> cargv, cenv;
        for (auto& a : argv)
            cargv.push_back(a.data());
        cargv.push_back(nullptr);
        for (auto& e : env)
            cenv.push_back(e.data());
        cenv.push_back(nullptr);
        pid = ::fork();
        if (pid == 0) {
            ::execve(PANEX_SIM_BIN, cargv.data(), cenv.data());
            ::_exit(127);
        }
        bench::LeaveNothing::instance().process(pid);
        PanexClient client(socket);
        if (!waitUntil(
                [&] {
                    try {
                        client.ping();
                        return true;
                    } catch (...) {
                        return false;
                    }
                },
                // It starts every pane of the layout before it answers: up to a thousand agents.
                std::chrono::seconds(900)))
            throw std::runtime_error("panex-sim did not start");
    }
    ~Sim() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
    }
};

struct World {
    std::string folder;
    std::unique_ptr<Sim> sim;
    std::unique_ptr<AttentionEngine> engine;
    std::shared_ptr<PanexClient> client;
    std::vector<std::string> records;
    std::string growLine;
    std::size_t grown = 0;
    std::string eventPane; // an agent's pane, the one a status event names

    World() {
        rlimit files{};
        if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
            files.rlim_cur = files.rlim_max;
            ::setrlimit(RLIMIT_NOFILE, &files);
        }
        char pattern[] = "/tmp/tabXXXXXX";
        folder = ::mkdtemp(pattern);
        bench::LeaveNothing::instance().folder(folder);
        const std::string work = folder + "/work";
        std::filesystem::create_directories(work);
        PanexJSON::Array workspaces;
        for (int i = 0; i < agentCount; ++i) {
            PanexJSON pane = PanexJSON::object(
                {{"type", "pane"},
                 {"label", "agent-" + std::to_string(i)},
                 {"command", PanexJSON::array({"{self}", "agent", "--scenario",
                                               std::string(ATTENTION_BENCH_SCENARIO)})}});
            workspaces.push_back(PanexJSON::object(
                {{"label", "space-" + std::to_string(i)},
                 {"cwd", work},
                 {"tabs",
                  PanexJSON::array({PanexJSON::object({{"label", "t"}, {"root", pane}})})}}));
        }
        std::ofstream(folder + "/layout.json")
            << PanexJSON::object({{"workspaces", workspaces}}).serialized();
        sim = std::make_unique<Sim>(folder, folder + "/layout.json");
        client = std::make_shared<PanexClient>(sim->socket);
        engine = std::make_unique<AttentionEngine>(
            client, "bench", QueueOptions{}, std::make_shared<RecordLocator>(folder), std::nullopt);
        // Wait until every pane reports its agent, every agent has finished its turn and every
        // record is written: a fleet that is partly shells would measure fewer agents than it
        // names.
        std::string lastSeen = "no snapshot";
        const bool settled = waitUntil(
            [&] {
                try {
                    MachineSnapshot snapshot = engine->snapshot();
                    std::size_t files = 0;
                    if (std::filesystem::exists(folder + "/.claude/projects"))
                        for (const auto& entry : std::filesystem::recursive_directory_iterator(
                                 folder + "/.claude/projects"))
                            files += entry.path().extension() == ".jsonl";
                    std::size_t agents = 0, finished = 0;
                    std::map<std::string, int> statuses;
                    for (const PanexAgent& agent : snapshot.agents) {
                        agents += agent.isAgent() && agent.agent == "claude";
                        finished += agent.isAgent() &&
                                    agent.status.kind != panex::AgentStatus::Case::working;
                        ++statuses[std::string(agent.status.text())];
                    }
                    lastSeen = std::to_string(snapshot.agents.size()) + " panes, " +
                               std::to_string(agents) + " agents, " +
                               std::to_string(snapshot.queue.size()) + " items, " +
                               std::to_string(files) + " records;";
                    for (const auto& [status, count] : statuses)
                        lastSeen += " " + status + " " + std::to_string(count);
                    const auto all = static_cast<std::size_t>(agentCount);
                    return snapshot.agents.size() == all && agents == all && finished == all &&
                           files == all;
                } catch (const std::exception&) {
                    return false; // the server is still starting its panes
                }
            },
            // A snapshot reads every screen; polled back to back it would crowd out the agents'
            // own status reports, so look once a second. Starting a thousand agents on a busy
            // machine takes minutes.
            std::chrono::seconds(900), std::chrono::seconds(1));
        if (!settled)
            throw std::runtime_error("the agents did not settle: " + lastSeen);
        for (const auto& entry :
             std::filesystem::recursive_directory_iterator(folder + "/.claude/projects"))
            if (entry.is_regular_file() && entry.path().extension() == ".jsonl")
                records.push_back(entry.path());
        if (records.size() != static_cast<std::size_t>(agentCount))
            throw std::runtime_error("expected one record per agent");
        // Grow every record to 1 MiB with copies of its own assistant line.
        for (const std::string& path : records) {
            std::ifstream in(path);
            std::string line, assistant;
            while (std::getline(in, line))
                if (line.find("\"type\":\"assistant\"") != std::string::npos)
                    assistant = line;
            if (assistant.empty())
                throw std::runtime_error("no assistant line in " + path);
            growLine = assistant + "\n";
            std::string padding;
            while (padding.size() + std::filesystem::file_size(path) < recordBytes)
                padding += growLine;
            std::ofstream(path, std::ios::app) << padding;
        }
        MachineSnapshot first = engine->snapshot(); // the first read of every grown record
        std::size_t agents = 0;
        for (const PanexAgent& agent : first.agents) {
            agents += agent.isAgent();
            if (agent.isAgent() && eventPane.empty())
                eventPane = agent.paneID;
        }
        if (agents != static_cast<std::size_t>(agentCount))
            throw std::runtime_error("only " + std::to_string(agents) + " of " +
                                     std::to_string(agentCount) + " panes report their agent");
        std::cerr << "attention bench: " << first.agents.size() << " panes, " << agents
                  << " agents, " << first.queue.size() << " items, " << records.size()
                  << " records of 1 MiB\n";
    }

    ~World() {
        engine.reset();
        sim.reset();
        std::filesystem::remove_all(folder);
    }

    void growOne() { std::ofstream(records[grown++ % records.size()], std::ios::app) << growLine; }
};

World& world() {
    static World instance;
    return instance;
}

double seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

/// CPU seconds (user and system) this process has used.
double ownCPU() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

/// CPU seconds (user and system) a child process has used, from /proc.
double processCPU(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The fields after the command name (which may hold spaces) start after its ')'.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15) {
            stime = std::stoull(field);
            break;
        }
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

/// Counts the CPU time per iteration of this process and of panex-sim into the case's counters.
struct CPUCount {
    benchmark::State& state;
    double own = ownCPU();
    double sim = processCPU(world().sim->pid);
    ~CPUCount() {
        const double iterations =
            static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
        state.counters["cpu_ms"] = (ownCPU() - own) * 1e3 / iterations;
        state.counters["sim_cpu_ms"] = (processCPU(world().sim->pid) - sim) * 1e3 / iterations;
    }
};

void BM_RefreshUnchanged(benchmark::State& state) {
    World& w = world();
    CPUCount count{state};
    for (auto _ : state)
        benchmark::DoNotOptimize(w.engine->snapshot());
}

void BM_RefreshOneRecordGrew(benchmark::State& state) {
    World& w = world();
    CPUCount count{state};
    for (auto _ : state) {
        w.growOne();
        benchmark::DoNotOptimize(w.engine->snapshot());
    }
}

// What a status event costs: a look at the one agent pane it names (its rows in the
// multiplexer, its record and screen), set among the others of the last snapshot. A look that
// gives way to a full refresh is an error: it would measure something else.
void BM_RefreshOnePaneOfAnEvent(benchmark::State& state) {
    World& w = world();
    w.engine->snapshot();
    CPUCount count{state};
    for (auto _ : state)
        if (!w.engine->refreshPanes({w.eventPane})) {
            state.SkipWithError("the look at one pane gave way to a full refresh");
            break;
        }
}

// The floor of an event's look: what it asks the multiplexer of its pane (the agent, the pane,
// its space and its tab) and one stat of a record, without setting anything among the others.
void BM_FloorOnePaneRequests(benchmark::State& state) {
    World& w = world();
    panex::AgentGetRequest agent;
    agent.params.target = w.eventPane;
    panex::PaneGetRequest pane;
    pane.params.paneId = w.eventPane;
    const panex::PaneInfo info = w.client->send(pane, 10).pane;
    panex::WorkspaceGetRequest space;
    space.params.workspaceId = info.workspaceId;
    panex::TabGetRequest tab;
    tab.params.tabId = info.tabId;
    CPUCount count{state};
    for (auto _ : state) {
        benchmark::DoNotOptimize(w.client->send(agent, 10));
        benchmark::DoNotOptimize(w.client->send(pane, 10));
        benchmark::DoNotOptimize(w.client->send(space, 10));
        benchmark::DoNotOptimize(w.client->send(tab, 10));
        struct stat record {};
        benchmark::DoNotOptimize(::stat(w.records.front().c_str(), &record));
    }
}

/// Reports the event pane's agent as working and idle in turn, a new state each time.
void reportAnotherState(World& w) {
    static std::int64_t seq = 1000000;
    ++seq;
    w.client->request("pane.report_agent",
                      JSON(JSON::Object{{"pane_id", w.eventPane},
                                        {"source", "panex:claude"},
                                        {"agent", "claude"},
                                        {"state", seq % 2 ? "working" : "idle"},
                                        {"seq", seq}}),
                      10);
}

void BM_RefreshOnePaneAfterItsStatusChanged(benchmark::State& state) {
    World& w = world();
    w.engine->snapshot();
    CPUCount count{state};
    for (auto _ : state) {
        reportAnotherState(w);
        if (!w.engine->refreshPanes({w.eventPane})) {
            state.SkipWithError("the look at one pane gave way to a full refresh");
            break;
        }
    }
}

void BM_FloorOnePaneRequestsAfterItsStatusChanged(benchmark::State& state) {
    World& w = world();
    panex::AgentGetRequest agent;
    agent.params.target = w.eventPane;
    panex::PaneGetRequest pane;
    pane.params.paneId = w.eventPane;
    const panex::PaneInfo info = w.client->send(pane, 10).pane;
    panex::WorkspaceGetRequest space;
    space.params.workspaceId = info.workspaceId;
    panex::TabGetRequest tab;
    tab.params.tabId = info.tabId;
    CPUCount count{state};
    for (auto _ : state) {
        reportAnotherState(w);
        benchmark::DoNotOptimize(w.client->send(agent, 10));
        benchmark::DoNotOptimize(w.client->send(pane, 10));
        benchmark::DoNotOptimize(w.client->send(space, 10));
        benchmark::DoNotOptimize(w.client->send(tab, 10));
        struct stat record {};
        benchmark::DoNotOptimize(::stat(w.records.front().c_str(), &record));
    }
}

void BM_FloorStatsAndSessionListing(benchmark::State& state) {
    World& w = world();
    CPUCount count{state};
    for (auto _ : state) {
        for (const std::string& path : w.records) {
            struct stat info {};
            benchmark::DoNotOptimize(::stat(path.c_str(), &info));
        }
        benchmark::DoNotOptimize(w.client->send(panex::SessionSnapshotRequest{}, 10));
    }
}

// Nothing asked for 20 ms: what panex-sim spends meanwhile on its agents' screens, which is part
// of every other case's sim_cpu_ms in proportion to its time.
void BM_MultiplexerAtRest(benchmark::State& state) {
    CPUCount count{state};
    for (auto _ : state)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

/// This process's resident set in MiB.
double residentMiB() {
    std::ifstream in("/proc/self/statm");
    long pages = 0, resident = 0;
    in >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) /
           (1024.0 * 1024.0);
}

// Refreshes back to back for ATTENTION_BENCH_SOAK_SECONDS while one record grows before each:
// the resident set after the first minute and at the end (target: no growth above 5 MB).
void BM_SoakResidentSet(benchmark::State& state) {
    World& w = world();
    const double soak = std::atof(std::getenv("ATTENTION_BENCH_SOAK_SECONDS"));
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double atStart = residentMiB();
        double afterMinute = 0;
        long refreshes = 0;
        while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() <
               soak) {
            w.growOne();
            benchmark::DoNotOptimize(w.engine->snapshot());
            ++refreshes;
            if (afterMinute == 0 &&
                std::chrono::steady_clock::now() - start >= std::chrono::minutes(1))
                afterMinute = residentMiB();
        }
        state.counters["rss_mb_at_start"] = atStart;
        state.counters["rss_mb_after_1min"] = afterMinute;
        state.counters["rss_mb_at_end"] = residentMiB();
        state.counters["refreshes"] = static_cast<double>(refreshes);
    }
}

BENCHMARK(BM_FloorStatsAndSessionListing)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RefreshUnchanged)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RefreshOneRecordGrew)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RefreshOnePaneOfAnEvent)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FloorOnePaneRequests)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RefreshOnePaneAfterItsStatusChanged)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FloorOnePaneRequestsAfterItsStatusChanged)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_MultiplexerAtRest)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    bench::initializeInterleaved(argc, argv);
    if (const char* soak = std::getenv("ATTENTION_BENCH_SOAK_SECONDS"); soak && std::atof(soak) > 0)
        benchmark::RegisterBenchmark("BM_SoakResidentSet", BM_SoakResidentSet)
            ->Iterations(1)
            ->Repetitions(1)
            ->Unit(benchmark::kSecond)
            ->UseRealTime();
    try {
        world();
    } catch (const std::exception& error) {
        // Caught so that what the world had started (panex-sim and its agents) is stopped as
        // the exception leaves its constructor; uncaught, nothing need unwind.
        std::cerr << "attention bench: " << error.what() << "\n";
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
