// One refresh of the attention engine over 200 idle Claude Code agents in panex-sim, each
// with a 1 MiB record: when nothing changed, and when one record grew by a line. Next to them,
// the floor of any refresh: one stat call per record and one pane listing. Repetitions are
// interleaved so every case sees the same machine weather.

#include "core/attention/AttentionEngine.hpp"
#include "core/records/RecordLocator.hpp"
#include "panexkit/PanexJSON.hpp"

#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <thread>

namespace {

using panex::PanexJSON;
using namespace tolvan;

constexpr int agentCount = 200;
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
                std::chrono::seconds(20)))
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

    World() {
        rlimit files{};
        if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
            files.rlim_cur = files.rlim_max;
            ::setrlimit(RLIMIT_NOFILE, &files);
        }
        char pattern[] = "/tmp/tabXXXXXX";
        folder = ::mkdtemp(pattern);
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
        // Wait until every agent has finished its turn and written its record.
        std::string lastSeen = "no snapshot";
        const bool settled = waitUntil(
            [&] {
                try {
                    MachineSnapshot snapshot = engine->snapshot();
                    lastSeen = std::to_string(snapshot.agents.size()) + " panes, " +
                               std::to_string(snapshot.queue.size()) + " items";
                    std::size_t files = 0;
                    if (std::filesystem::exists(folder + "/.claude/projects"))
                        for (const auto& entry : std::filesystem::recursive_directory_iterator(
                                 folder + "/.claude/projects"))
                            files += entry.path().extension() == ".jsonl";
                    bool working = false;
                    std::map<std::string, int> statuses;
                    for (const PanexAgent& agent : snapshot.agents) {
                        working = working || agent.status.kind != panex::AgentStatus::Case::idle;
                        ++statuses[std::string(agent.status.text())];
                    }
                    lastSeen += ", " + std::to_string(files) + " records;";
                    for (const auto& [status, count] : statuses)
                        lastSeen += " " + status + " " + std::to_string(count);
                    // A few scripted agents may miss their final status report while 200 of
                    // them start at once; they stay "working", which the engine skips cheaply.
                    (void)working;
                    return files == static_cast<std::size_t>(agentCount) &&
                           snapshot.queue.size() * 10 >= static_cast<std::size_t>(agentCount) * 9;
                } catch (const std::exception&) {
                    return false; // the server is still starting its panes
                }
            },
            // A snapshot reads all 200 screens; polled back to back it would crowd out the
            // agents' own status reports, so look once a second.
            std::chrono::seconds(300), std::chrono::seconds(1));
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
        std::cerr << "attention bench: " << first.agents.size() << " panes, " << first.queue.size()
                  << " items, " << records.size() << " records of 1 MiB\n";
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

void BM_RefreshUnchanged(benchmark::State& state) {
    World& w = world();
    for (auto _ : state)
        benchmark::DoNotOptimize(w.engine->snapshot());
}

void BM_RefreshOneRecordGrew(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) {
        w.growOne();
        benchmark::DoNotOptimize(w.engine->snapshot());
    }
}

void BM_FloorStatsAndPaneList(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) {
        for (const std::string& path : w.records) {
            struct stat info {};
            benchmark::DoNotOptimize(::stat(path.c_str(), &info));
        }
        benchmark::DoNotOptimize(w.client->panes());
    }
}

BENCHMARK(BM_FloorStatsAndPaneList)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_RefreshUnchanged)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_RefreshOneRecordGrew)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

} // namespace

int main(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave.data());
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    world();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
