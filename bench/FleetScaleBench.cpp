// The whole road at scale: N scripted agents spread over M tolvand instances on this machine
// (each with its own panex-sim and data folder), and the app's fleet linking every one of them
// as it links machines. For each (N, M) it reports:
//   change → model   p50/p99 from an agent's status report to the multiplexer until the app's
//                    fleet holds a snapshot showing it (the fleet's state, which the views'
//                    models are refreshed from), beside its floor: a bare decode of one
//                    machine's snapshot as received (parse and decode), taken between changes;
//   at rest          CPU per second of the app and of each tolvand (mean, max), resident memory
//                    of each, and bytes a second on each link while nothing happens;
//   per change       bytes a change moves on its link.
// Repetitions are interleaved: every change alternates with a floor sample, and the machines
// take the changes in turn. The drawn frame is not measured here (window_bench measures a frame
// following a snapshot at 200 agents).
//
// Not a Google Benchmark program: one run per configuration, one after another.
//   fleet_scale_bench [--configs=200x1,1000x1,2000x1,2000x10] [--changes=40] [--rest=10]

#include "LeaveNothing.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/MainQueue.hpp"
#include "core/config/TolvanConfig.hpp"
#include "core/daemon/LineSocket.hpp"
#include "e2e/Rig.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace tolvan;
using Clock = std::chrono::steady_clock;

namespace {

/// Bytes the app read on one machine's channels.
struct LinkBytes {
    std::atomic<long long> read{0};
};

class CountingChannel : public LineChannel {
public:
    CountingChannel(std::shared_ptr<LineChannel> inner, std::shared_ptr<LinkBytes> bytes)
        : inner_(std::move(inner)), bytes_(std::move(bytes)) {}
    void writeLine(const std::string& line) override { inner_->writeLine(line); }
    std::optional<std::string> readLine() override {
        std::optional<std::string> line = inner_->readLine();
        if (line)
            bytes_->read.fetch_add(static_cast<long long>(line->size()) + 1);
        return line;
    }
    void close() override { inner_->close(); }

private:
    std::shared_ptr<LineChannel> inner_;
    std::shared_ptr<LinkBytes> bytes_;
};

class CountingOpener : public LineChannelOpener {
public:
    CountingOpener(std::string socket, std::shared_ptr<LinkBytes> bytes)
        : inner_(std::move(socket)), bytes_(std::move(bytes)) {}
    std::shared_ptr<LineChannel> open(double timeout) const override {
        return std::make_shared<CountingChannel>(inner_.open(timeout), bytes_);
    }
    std::string label() const override { return inner_.label(); }

private:
    SocketOpener inner_;
    std::shared_ptr<LinkBytes> bytes_;
};

/// CPU seconds (user and system) of a process from /proc/PID/stat; "self" for this one.
double cpuSeconds(const std::string& process) {
    std::ifstream in("/proc/" + process + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double user = 0, system = 0;
    // Fields 14 and 15 (utime, stime), counted from the state, which is field 3.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            user = std::atof(field.c_str());
        if (i == 15)
            system = std::atof(field.c_str());
    }
    return (user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

/// Resident memory in MB from /proc/PID/status.
double residentMB(const std::string& process) {
    std::ifstream in("/proc/" + process + "/status");
    std::string key;
    while (in >> key) {
        if (key == "VmRSS:") {
            double kb = 0;
            in >> kb;
            return kb / 1024;
        }
        std::string rest;
        std::getline(in, rest);
    }
    return 0;
}

double percentile(std::vector<double> samples, double p) {
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    auto at = static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1) + 0.5);
    return samples[std::min(at, samples.size() - 1)];
}

double loadAverage() {
    double load[1] = {0};
    return ::getloadavg(load, 1) == 1 ? load[0] : 0;
}

struct Config {
    int agents = 0;
    int machines = 0;
};

struct Options {
    std::vector<Config> configs = {{200, 1}, {1000, 1}, {2000, 1}, {2000, 10}};
    int changes = 40;
    double rest = 10;
};

std::optional<Options> parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--configs=", 0) == 0) {
            options.configs.clear();
            std::stringstream list(arg.substr(10));
            for (std::string piece; std::getline(list, piece, ',');) {
                const std::size_t x = piece.find('x');
                if (x == std::string::npos)
                    return std::nullopt;
                Config c{std::atoi(piece.substr(0, x).c_str()),
                         std::atoi(piece.substr(x + 1).c_str())};
                if (c.agents < 1 || c.machines < 1 || c.machines > c.agents)
                    return std::nullopt;
                options.configs.push_back(c);
            }
        } else if (arg.rfind("--changes=", 0) == 0) {
            options.changes = std::max(2, std::atoi(arg.substr(10).c_str()));
        } else if (arg.rfind("--rest=", 0) == 0) {
            options.rest = std::max(1.0, std::atof(arg.substr(7).c_str()));
        } else {
            return std::nullopt;
        }
    }
    return options;
}

/// One configuration: its systems, the fleet linking them, its figures printed. False when the
/// agents did not settle.
bool run(const Config& config, const Options& options, const std::string& scenario) {
    std::printf("\n== %d agents on %d tolvand (load %.1f)\n", config.agents, config.machines,
                loadAverage());
    const auto setUp = Clock::now();
    std::vector<std::unique_ptr<e2e::System>> systems;
    for (int m = 0; m < config.machines; ++m) {
        const int count =
            config.agents / config.machines + (m < config.agents % config.machines ? 1 : 0);
        std::vector<e2e::PaneSpec> panes;
        for (int i = 0; i < count; ++i)
            panes.push_back(e2e::agentPane("agent " + std::to_string(i), scenario));
        systems.push_back(std::make_unique<e2e::System>(panes, 4, 8));
        bench::LeaveNothing::instance().folder(systems.back()->dir());
        systems.back()->daemon().start(std::chrono::seconds(900));
        bench::LeaveNothing::instance().process(systems.back()->daemon().pid());
    }

    auto main = std::make_shared<ManualMainQueue>();
    const std::string dir = systems.front()->dir();
    std::ofstream(dir + "/app-config.toml") << "";
    Fleet fleet(TolvanConfig(dir + "/app-config.toml"), main, "here");
    fleet.presence.linksOutput = [](const std::string&) {};
    std::vector<std::shared_ptr<LinkBytes>> bytes;
    std::vector<std::string> names;
    for (int m = 0; m < config.machines; ++m) {
        bytes.push_back(std::make_shared<LinkBytes>());
        names.push_back("m" + std::to_string(m));
    }
    fleet.openerFactory = [&](const Endpoint& endpoint) {
        for (int m = 0; m < config.machines; ++m)
            if (endpoint.socketPath() == systems[static_cast<std::size_t>(m)]->daemon().socket())
                return std::make_shared<CountingOpener>(endpoint.socketPath(),
                                                        bytes[static_cast<std::size_t>(m)]);
        return std::make_shared<CountingOpener>(endpoint.socketPath(),
                                                std::make_shared<LinkBytes>());
    };
    for (int m = 0; m < config.machines; ++m)
        fleet.add(names[static_cast<std::size_t>(m)],
                  Endpoint::local(systems[static_cast<std::size_t>(m)]->daemon().socket()));
    auto settled = [&] {
        int idle = 0;
        for (const std::string& name : names) {
            MachineState* state = fleet.machine(name);
            if (!state || !state->link || !state->snapshot())
                continue;
            for (const PanexAgent& agent : state->snapshot()->agents)
                if (agent.isAgent() && (agent.status.kind == panex::AgentStatus::Case::idle ||
                                        agent.status.kind == panex::AgentStatus::Case::done))
                    ++idle;
        }
        return idle;
    };
    if (!main->runUntil([&] { return settled() == config.agents; }, 1200)) {
        std::fprintf(stderr, "only %d of %d agents settled\n", settled(), config.agents);
        return false;
    }
    std::printf("set up in %.0f s\n", std::chrono::duration<double>(Clock::now() - setUp).count());

    // At rest: a short settling, then the window.
    main->runFor(3);
    std::vector<std::string> daemons;
    for (const auto& system : systems)
        daemons.push_back(std::to_string(system->daemon().pid()));
    std::vector<double> daemonCPU;
    for (const std::string& pid : daemons)
        daemonCPU.push_back(cpuSeconds(pid));
    std::vector<long long> restBytes;
    for (const auto& b : bytes)
        restBytes.push_back(b->read.load());
    const double appCPU = cpuSeconds("self");
    const auto restStart = Clock::now();
    main->runFor(options.rest);
    const double restSeconds = std::chrono::duration<double>(Clock::now() - restStart).count();
    const double appRest = (cpuSeconds("self") - appCPU) / restSeconds * 100;
    double daemonMean = 0, daemonMax = 0, bytesMean = 0, bytesMax = 0;
    for (std::size_t m = 0; m < daemons.size(); ++m) {
        const double share = (cpuSeconds(daemons[m]) - daemonCPU[m]) / restSeconds * 100;
        daemonMean += share / static_cast<double>(daemons.size());
        daemonMax = std::max(daemonMax, share);
        const double rate = static_cast<double>(bytes[m]->read.load() - restBytes[m]) / restSeconds;
        bytesMean += rate / static_cast<double>(daemons.size());
        bytesMax = std::max(bytesMax, rate);
    }
    double daemonRSS = 0;
    for (const std::string& pid : daemons)
        daemonRSS = std::max(daemonRSS, residentMB(pid));

    // Changes, each followed by its floor: the machine's snapshot decoded as received.
    std::vector<double> latency, floor, perChange;
    std::vector<std::vector<std::string>> panes(names.size());
    std::vector<std::vector<bool>> working(names.size());
    for (std::size_t m = 0; m < names.size(); ++m) {
        for (const PanexAgent& agent : fleet.machine(names[m])->snapshot()->agents)
            if (agent.isAgent())
                panes[m].push_back(agent.paneID);
        working[m].assign(panes[m].size(), false);
    }
    std::int64_t seq = 1000000;
    bool lost = false;
    for (int c = 0; c < options.changes; ++c) {
        const std::size_t m = static_cast<std::size_t>(c) % names.size();
        const std::size_t p = (static_cast<std::size_t>(c) * 37 + 11) % panes[m].size();
        // Working and blocked follow each other as reported, so the status to wait for is known.
        const panex::AgentStatus::Case want =
            working[m][p] ? panex::AgentStatus::Case::blocked : panex::AgentStatus::Case::working;
        working[m][p] = !working[m][p];
        const std::string& pane = panes[m][p];
        auto shows = [&] {
            MachineState* state = fleet.machine(names[m]);
            if (!state || !state->snapshot())
                return false;
            for (const PanexAgent& agent : state->snapshot()->agents)
                if (agent.paneID == pane)
                    return agent.status.kind == want;
            return false;
        };
        const long long before = bytes[m]->read.load();
        const auto changed = Clock::now();
        systems[m]->sim().call(
            "pane.report_agent",
            panex::PanexJSON::object(
                {{"pane_id", pane},
                 {"source", "panex:claude"},
                 {"agent", "claude"},
                 {"state", want == panex::AgentStatus::Case::working ? "working" : "blocked"},
                 {"seq", ++seq}}));
        if (!main->runUntil(shows, 30)) {
            lost = true;
            continue;
        }
        latency.push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - changed).count());
        main->runFor(0.2); // what else the change brings on the link
        perChange.push_back(static_cast<double>(bytes[m]->read.load() - before));
        // The floor, from the same snapshot's text.
        const std::string text = fleet.machine(names[m])->snapshot()->encode().serialized();
        const auto decodeStart = Clock::now();
        MachineSnapshot decoded = MachineSnapshot::decode(JSON::parse(text));
        floor.push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - decodeStart).count());
        if (decoded.agents.empty())
            std::fprintf(stderr, "empty decode\n");
    }
    std::printf("change → fleet model: p50 %.1f ms, p99 %.1f ms  (floor, one snapshot decoded: "
                "p50 %.1f ms, p99 %.1f ms; %zu changes%s)\n",
                percentile(latency, 0.5), percentile(latency, 0.99), percentile(floor, 0.5),
                percentile(floor, 0.99), latency.size(), lost ? ", some not seen within 30 s" : "");
    std::printf("at rest: app %.2f%% of a core; tolvand %.2f%% mean, %.2f%% max; links %.0f B/s "
                "mean, %.0f B/s max\n",
                appRest, daemonMean, daemonMax, bytesMean, bytesMax);
    std::printf("per change: %.0f B on its link (median); resident: app %.0f MB, tolvand %.0f MB "
                "max (load %.1f)\n",
                percentile(perChange, 0.5), residentMB("self"), daemonRSS, loadAverage());
    return !lost;
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::optional<Options> options = parse(argc, argv);
    if (!options) {
        std::fprintf(stderr, "usage: fleet_scale_bench [--configs=200x1,1000x1,2000x1,2000x10] "
                             "[--changes=40] [--rest=10]\n");
        return 2;
    }
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    e2e::Scratch scenarios;
    bench::LeaveNothing::instance().folder(scenarios.path());
    const std::string scenario = scenarios.path() + "/claude.json";
    e2e::writeFile(scenario, R"({"agent":"claude","title":"Waiting","steps":[{"do":"finish"}]})");
    std::printf("fleet scale: %d changes per configuration, %.0f s at rest, %ld CPUs\n",
                options->changes, options->rest, ::sysconf(_SC_NPROCESSORS_ONLN));
    bool ok = true;
    for (const Config& config : options->configs)
        ok = run(config, *options, scenario) && ok;
    return ok ? 0 : 1;
}
