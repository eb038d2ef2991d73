// The whole road at scale: N scripted agents spread over M tolvand instances on this machine
// (each with its own panex-sim and data folder), and the app's fleet linking every one of them
// as it links machines. For each (N, M) it reports:
//   change → model   p50/p99 from an agent's status report to the multiplexer until the app's
//                    fleet holds a snapshot showing it (the fleet's state, which the views'
//                    models are refreshed from), beside its floor: a bare decode of one
//                    machine's snapshot as received (parse and decode), taken between changes;
//   at rest          CPU per second of the app and of each tolvand (mean, max), resident memory
//                    of each at the window's start and end (target: flat within 5 MB), and bytes
//                    a second on each link while nothing happens;
//   per change       bytes a change moves on its link.
//   change → frame   p50/p99 from the same status report until the app's main window (the real
//                    Main.qml, on the offscreen platform, its fleet the one measured) has drawn
//                    a frame after the fleet showed it: the views' bindings, delegates and polish
//                    brought up to date and the scene drawn; beside the model figure (target at
//                    2,000 agents on 10 tolvand: 50 ms p50, 100 ms p99);
// Repetitions are interleaved: every change alternates with a floor sample, and the machines
// take the changes in turn.
//
// With --soak=S (seconds; off by default), after the changes: S seconds while the agents append
// to their records, about 60 lines a second of 572 bytes in all, sampling the resident memory of
// the app and of each tolvand; it reports each one's first sample after a minute's warming beside
// its last and its highest (target: flat within 5 MB), and the bytes appended meanwhile.
// With --long-line=MB (off by default), at the end: one agent's record grows by one line of that
// many MB (a pasted image), and it reports the resident memory and the peak of that agent's
// tolvand beside its resident memory before (target: at most 3 times the line on top of it).
//
// Not a Google Benchmark program: one run per configuration, one after another.
//   fleet_scale_bench [--configs=200x1,1000x1,2000x1,2000x10] [--changes=40] [--rest=10]
//                     [--soak=600] [--long-line=52]

#include "DaemonRuns.hpp"
#include "LeaveNothing.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/MainQueue.hpp"
#include "app/shell/ui/WindowModels.hpp"
#include "core/config/TolvanConfig.hpp"
#include "core/daemon/LineSocket.hpp"
#include "e2e/Rig.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace tolvan;
using Clock = std::chrono::steady_clock;

namespace {

using bench::cpuSeconds;
using bench::loadAverage;
using bench::percentile;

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

/// A memory figure in MB from /proc/PID/status ("VmRSS:", the resident memory, or "VmHWM:",
/// its highest so far).
double memoryMB(const std::string& process, const std::string& field) {
    std::ifstream in("/proc/" + process + "/status");
    std::string key;
    while (in >> key) {
        if (key == field) {
            double kb = 0;
            in >> kb;
            return kb / 1024;
        }
        std::string rest;
        std::getline(in, rest);
    }
    return 0;
}

double residentMB(const std::string& process) {
    return memoryMB(process, "VmRSS:");
}

/// The app's main window over the fleet: the real Main.qml, drawn on demand.
class MainWindow {
public:
    explicit MainWindow(Fleet& fleet) : models_(std::make_unique<WindowModels>(fleet)) {
        fleet.addObserver([this](FleetProperty property) {
            if (models_)
                models_->fleetChanged(property);
        });
        engine_ = std::make_unique<QQmlApplicationEngine>();
        models_->expose(*engine_);
        engine_->load(QUrl("qrc:/Tolvan/Main.qml"));
        if (!engine_->rootObjects().isEmpty())
            window_ = qobject_cast<QQuickWindow*>(engine_->rootObjects().first());
        if (window_) {
            window_->show();
            draw();
        }
    }
    ~MainWindow() {
        engine_.reset();
        models_.reset();
    }
    bool loaded() const { return window_ != nullptr; }

    /// What the next display frame does on the main thread: posted events, polish of every
    /// item (lists make their delegates here), then the scene drawn.
    void draw() {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        std::function<void(QQuickItem*)> polish = [&](QQuickItem* item) {
            item->ensurePolished();
            for (QQuickItem* child : item->childItems())
                polish(child);
        };
        polish(window_->contentItem());
        const QImage frame = window_->grabWindow();
        if (frame.isNull())
            std::fprintf(stderr, "no frame drawn\n");
    }

private:
    std::unique_ptr<WindowModels> models_;
    std::unique_ptr<QQmlApplicationEngine> engine_;
    QQuickWindow* window_ = nullptr;
};

struct Config {
    int agents = 0;
    int machines = 0;
};

struct Options {
    std::vector<Config> configs = {{200, 1}, {1000, 1}, {2000, 1}, {2000, 10}};
    int changes = 40;
    double rest = 10;
    double soak = 0;
    double longLineMB = 0;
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
        } else if (arg.rfind("--soak=", 0) == 0) {
            options.soak = std::max(0.0, std::atof(arg.substr(7).c_str()));
        } else if (arg.rfind("--long-line=", 0) == 0) {
            options.longLineMB = std::max(0.0, std::atof(arg.substr(12).c_str()));
        } else {
            return std::nullopt;
        }
    }
    return options;
}

/// An assistant line of a record as the agents write them, `bytes` long with its newline.
std::string recordLine(std::size_t bytes, int n) {
    std::string line = R"({"type":"assistant","timestamp":"2025-01-02T03:04:06Z","uuid":"soak-)" +
                       std::to_string(n) + R"(","message":{"content":[{"type":"text","text":")";
    const std::string end = R"("}]}})";
    line.append(bytes > line.size() + end.size() + 1 ? bytes - line.size() - end.size() - 1 : 0,
                'x');
    return line + end + "\n";
}

/// Agents append to their records for `seconds`, about 60 lines a second of 572 bytes, each
/// line to the next record in turn; the resident memory of the app and of each tolvand is
/// sampled every 10 seconds.
void soak(double seconds, const std::vector<std::vector<std::string>>& records,
          const std::vector<std::string>& daemons, ManualMainQueue& main) {
    std::vector<const std::string*> all;
    for (const auto& machine : records)
        for (const std::string& record : machine)
            all.push_back(&record);
    if (all.empty())
        return;
    struct Samples {
        double first = 0, last = 0, highest = 0;
        void add(double mb, bool warm) {
            if (!warm)
                return;
            if (first == 0)
                first = mb;
            last = mb;
            highest = std::max(highest, mb);
        }
    };
    Samples app;
    std::vector<Samples> daemon(daemons.size());
    const std::size_t lineBytes = 572;
    const auto start = Clock::now();
    auto nextSample = start;
    long long lines = 0;
    // Lines appended by the first sample after warming: the growth per line counts from there.
    long long linesWarm = -1;
    while (true) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        if (elapsed >= seconds)
            break;
        // Lines due so far at 60 a second.
        const auto due = static_cast<long long>(elapsed * 60);
        for (; lines < due; ++lines)
            std::ofstream(*all[static_cast<std::size_t>(lines) % all.size()], std::ios::app)
                << recordLine(lineBytes, static_cast<int>(lines));
        if (Clock::now() >= nextSample) {
            // The first minute warms the caches; samples count from then on.
            const bool warm = elapsed >= std::min(60.0, seconds / 2);
            if (warm && linesWarm < 0)
                linesWarm = lines;
            app.add(residentMB("self"), warm);
            for (std::size_t m = 0; m < daemons.size(); ++m)
                daemon[m].add(residentMB(daemons[m]), warm);
            nextSample += std::chrono::seconds(10);
        }
        main.runFor(0.05);
    }
    std::printf(
        "soak %.0f s, %lld lines of %zu bytes appended: app resident %.1f MB after warming, "
        "%.1f MB at the end, %.1f MB at most\n",
        seconds, lines, lineBytes, app.first, app.last, app.highest);
    // What a daemon keeps of each line beside the line itself (what a held transcript must keep
    // of its text at most): its growth over the lines appended after warming, shared by all.
    const long long grownOver = std::max(1LL, lines - std::max(0LL, linesWarm));
    for (std::size_t m = 0; m < daemons.size(); ++m)
        std::printf("  tolvand %zu resident %.1f MB after warming, %.1f MB at the end, %.1f MB at "
                    "most (end - warm %+.1f MB; %.0f B kept per line appended since, beside the "
                    "line's %zu B)\n",
                    m, daemon[m].first, daemon[m].last, daemon[m].highest,
                    daemon[m].last - daemon[m].first,
                    (daemon[m].last - daemon[m].first) * 1024 * 1024 *
                        static_cast<double>(daemons.size()) / static_cast<double>(grownOver),
                    lineBytes);
}

/// One record grows by a line of `megabytes` MB (a pasted image as a data URL); the daemon's
/// resident memory and peak after it read the line, beside its resident memory before.
void longLine(double megabytes, const std::string& record, const std::string& daemon,
              ManualMainQueue& main) {
    main.runFor(2);
    const double before = residentMB(daemon);
    // Its peak from now on.
    std::ofstream("/proc/" + daemon + "/clear_refs") << "5";
    const auto bytes = static_cast<std::size_t>(megabytes * 1024 * 1024);
    std::string line = R"({"type":"user","timestamp":"2025-01-02T03:04:05Z","uuid":"long-1",)"
                       R"("message":{"content":[{"type":"image","source":{"type":"base64",)"
                       R"("media_type":"image/png","data":")";
    line.append(bytes, 'A');
    line += R"("}},{"type":"text","text":"what is this?"}]}})";
    line += "\n";
    std::ofstream(record, std::ios::app) << line;
    main.runFor(10); // read on the next refreshes
    std::printf("one line of %.0f MB: tolvand resident %.0f MB before, %.0f MB after (%+.0f MB, "
                "%.1f times the line), %.0f MB at most meanwhile\n",
                megabytes, before, residentMB(daemon), residentMB(daemon) - before,
                (residentMB(daemon) - before) / megabytes, memoryMB(daemon, "VmHWM:"));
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
    MainWindow window(fleet);
    if (!window.loaded()) {
        std::fprintf(stderr, "the main window did not load\n");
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
    // Resident memory at the window's start and end (target: flat within 5 MB).
    const double appResidentBefore = residentMB("self");
    std::vector<double> daemonResidentBefore;
    for (const std::string& pid : daemons)
        daemonResidentBefore.push_back(residentMB(pid));
    const auto restStart = Clock::now();
    main->runFor(options.rest);
    const double appResidentAfter = residentMB("self");
    // The tolvand whose resident memory moved the most over the window, and by how much.
    double daemonDrift = 0;
    std::size_t drifted = 0;
    for (std::size_t m = 0; m < daemons.size(); ++m)
        if (const double drift = residentMB(daemons[m]) - daemonResidentBefore[m];
            std::abs(drift) > std::abs(daemonDrift) || m == 0) {
            daemonDrift = drift;
            drifted = m;
        }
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
    std::vector<double> latency, drawn, floor, perChange;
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
        window.draw();
        drawn.push_back(std::chrono::duration<double, std::milli>(Clock::now() - changed).count());
        main->runFor(0.2); // what else the change brings on the link
        window.draw();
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
    std::printf("change → drawn frame: p50 %.1f ms, p99 %.1f ms  (beside the model's p50 %.1f ms, "
                "p99 %.1f ms)\n",
                percentile(drawn, 0.5), percentile(drawn, 0.99), percentile(latency, 0.5),
                percentile(latency, 0.99));
    std::printf("at rest: app %.2f%% of a core; tolvand %.2f%% mean, %.2f%% max; links %.0f B/s "
                "mean, %.0f B/s max\n",
                appRest, daemonMean, daemonMax, bytesMean, bytesMax);
    std::printf("resident over the %.0f s at rest: app %.1f MB to %.1f MB (%+.1f MB); tolvand %zu, "
                "the one that moved most, %.1f MB to %.1f MB (%+.1f MB)\n",
                restSeconds, appResidentBefore, appResidentAfter,
                appResidentAfter - appResidentBefore, drifted, daemonResidentBefore[drifted],
                daemonResidentBefore[drifted] + daemonDrift, daemonDrift);
    std::printf("per change: %.0f B on its link (median); resident: app %.0f MB, tolvand %.0f MB "
                "max (load %.1f)\n",
                percentile(perChange, 0.5), residentMB("self"), daemonRSS, loadAverage());

    // The records of every agent, for the soak and the long line.
    std::vector<std::vector<std::string>> records(names.size());
    for (std::size_t m = 0; m < names.size(); ++m)
        for (const PanexAgent& agent : fleet.machine(names[m])->snapshot()->agents)
            if (agent.isAgent())
                if (std::string record = e2e::recordOf(systems[m]->recordsHome(), agent);
                    !record.empty())
                    records[m].push_back(std::move(record));
    if (options.soak > 0)
        soak(options.soak, records, daemons, *main);
    if (options.longLineMB > 0 && !records.front().empty())
        longLine(options.longLineMB, records.front().front(), daemons.front(), *main);
    return !lost;
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::optional<Options> options = parse(argc, argv);
    if (!options) {
        std::fprintf(stderr, "usage: fleet_scale_bench [--configs=200x1,1000x1,2000x1,2000x10] "
                             "[--changes=40] [--rest=10] [--soak=600] [--long-line=52]\n");
        return 2;
    }
    bench::raiseOpenFiles();
    e2e::Scratch scenarios;
    bench::LeaveNothing::instance().folder(scenarios.path());
    // The main window's platform and folders, as the app's window benches set them.
    ::setenv("TOLVAN_DATA_DIR", (scenarios.path() + "/data").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("XDG_RUNTIME_DIR", scenarios.path().c_str(), 1);
    ::setenv("QT_QUICK_CONTROLS_STYLE", "Basic", 1);
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);
    const std::string scenario = scenarios.path() + "/claude.json";
    e2e::writeFile(scenario, R"({"agent":"claude","title":"Waiting","steps":[{"do":"finish"}]})");
    std::printf("fleet scale: %d changes per configuration, %.0f s at rest, %ld CPUs\n",
                options->changes, options->rest, ::sysconf(_SC_NPROCESSORS_ONLN));
    bool ok = true;
    for (const Config& config : options->configs)
        ok = run(config, *options, scenario) && ok;
    return ok ? 0 : 1;
}
