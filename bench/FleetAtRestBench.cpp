// The fleet at rest with many scripted agents: panex-sim with idle agents, a real tolvand, and the
// app's fleet linked to it with the prompt mirror reading the selected pane and the machine
// archive kept, as the app runs them. After a warm-up, it counts over a window what the fleet
// does while nothing happens: connections it opens to tolvand, connections tolvand opens to the
// multiplexer (as panex-sim counts them, by method), threads started in this process and in
// tolvand, machine archive writes and bytes written to storage (/proc/PID/io write_bytes).
// Every count should be zero but tolvand's full looks, one every reconcile interval.
//
// Not a Google Benchmark program: one soak per run.
//   fleet_at_rest_bench [agents (200)] [warm-up seconds (60)] [window seconds (600)]

#include "app/CountedChannels.hpp"
#include "app/composer/PromptController.hpp"
#include "app/fleet/machines/FleetArchive.hpp"
#include "e2e/Rig.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>

using namespace tolvan;

namespace {

/// A counter of /proc/PID/io ("write_bytes", "wchar"); 0 when unreadable.
long long ioCounter(const std::string& process, const std::string& name) {
    std::ifstream in("/proc/" + process + "/io");
    std::string key;
    long long value = 0;
    while (in >> key >> value)
        if (key == name + ":")
            return value;
    return 0;
}

/// The thread identifiers of a process seen during a window, beyond those it had at its start.
struct NewThreads {
    std::string process;
    std::set<std::string> before = apptest::threadIDs(process);
    std::set<std::string> started;
    void look() {
        for (const std::string& id : apptest::threadIDs(process))
            if (!before.contains(id))
                started.insert(id);
    }
};

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int agents = argc > 1 ? std::atoi(argv[1]) : 200;
    const double warmUp = argc > 2 ? std::atof(argv[2]) : 60;
    const double window = argc > 3 ? std::atof(argv[3]) : 600;
    if (agents < 1 || warmUp < 0 || window <= 0) {
        std::fprintf(stderr, "usage: fleet_at_rest_bench [agents] [warm-up s] [window s]\n");
        return 2;
    }
    // A third of the agents finished a turn, the others (Claude and Codex) wait at their first
    // prompt, as in the fleet test whose snapshots keep coming with new screen revisions.
    e2e::Scratch scenarios;
    const std::string claude = scenarios.path() + "/claude.json";
    const std::string codex = scenarios.path() + "/codex.json";
    e2e::writeFile(claude, R"({"agent":"claude","title":"Waiting","steps":[{"do":"finish"}]})");
    e2e::writeFile(codex, R"({"agent":"codex","title":"Waiting","steps":[{"do":"finish"}]})");
    const std::string scenarioOf[] = {ATTENTION_BENCH_SCENARIO, claude, codex};
    std::vector<e2e::PaneSpec> panes;
    for (int i = 0; i < agents; ++i)
        panes.push_back(e2e::agentPane("agent " + std::to_string(i), scenarioOf[i % 3]));
    e2e::System system(panes, 4, 8);
    system.daemon().start();

    auto counts = std::make_shared<apptest::ChannelCounts>();
    auto main = std::make_shared<ManualMainQueue>();
    std::ofstream(system.dir() + "/config.toml") << "";
    Fleet fleet(TolvanConfig(system.dir() + "/config.toml"), main, "here");
    fleet.commands.keepCommands(system.dir() + "/command-outbox.sqlite");
    fleet.presence.linksOutput = [](const std::string&) {};
    fleet.openerFactory = [&](const Endpoint& endpoint) {
        return std::make_shared<apptest::CountedOpener>(endpoint.socketPath(), counts);
    };
    auto archive = std::make_shared<MachineArchive>(system.dir() + "/machines.json");
    fleet.archive.keepMachines(archive);
    const std::string name = system.daemon().machine();
    fleet.add(name, Endpoint::local(system.daemon().socket()));

    std::printf("fleet at rest: %d agents, warm-up %.0f s, window %.0f s\n", agents, warmUp,
                window);
    auto idleAgents = [&] {
        MachineState* state = fleet.machine(name);
        int idle = 0;
        if (state && state->link && state->snapshot())
            for (const PanexAgent& agent : state->snapshot()->agents)
                if (agent.isAgent() && (agent.status.kind == panex::AgentStatus::Case::idle ||
                                        agent.status.kind == panex::AgentStatus::Case::done))
                    ++idle;
        return idle;
    };
    if (!main->runUntil([&] { return idleAgents() == agents; }, 600)) {
        std::fprintf(stderr, "only %d of %d agents settled within 600 s\n", idleAgents(), agents);
        return 1;
    }
    std::string selected;
    for (const PanexAgent& agent : fleet.machine(name)->snapshot()->agents)
        if (agent.isAgent()) {
            selected = agent.paneID;
            fleet.show(AgentRef{name, agent.paneID});
            break;
        }
    PromptController(fleet).startPromptMirror();
    main->runFor(warmUp);

    const std::string daemonProcess = std::to_string(system.daemon().pid());
    NewThreads app{"self"}, daemon{daemonProcess};
    const int opened = counts->opened.load();
    const int written = archive->writes();
    const long long appBytes = ioCounter("self", "write_bytes");
    const long long daemonBytes = ioCounter(daemonProcess, "write_bytes");
    const std::size_t reads = counts->count("agent_prompt") + counts->count("editor.status");
    const std::map<std::string, std::int64_t> simBefore = system.sim().connections();
    auto selectedReads = [&] {
        std::int64_t total = 0;
        for (const auto& [method, count] : system.sim().connections(selected))
            total += count;
        return total;
    };
    const std::int64_t selectedBefore = selectedReads();
    std::optional<Date> seen = fleet.machine(name)->observedAt;
    int snapshots = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(window);
    main->runUntil(
        [&] {
            app.look();
            daemon.look();
            if (fleet.machine(name)->observedAt != seen) {
                seen = fleet.machine(name)->observedAt;
                ++snapshots;
            }
            return std::chrono::steady_clock::now() >= end;
        },
        window + 60);
    PromptController(fleet).stopPromptMirror();
    // Read before anything is printed: the report's own lines are writes too.
    const long long appWritten = ioCounter("self", "write_bytes") - appBytes;
    const long long daemonWritten = ioCounter(daemonProcess, "write_bytes") - daemonBytes;
    const std::size_t windowReads =
        counts->count("agent_prompt") + counts->count("editor.status") - reads;
    std::int64_t toPanex = 0, paneReads = 0;
    std::string byMethod;
    for (const auto& [method, count] : system.sim().connections()) {
        const std::int64_t opened = count - (simBefore.contains(method) ? simBefore.at(method) : 0);
        if (opened == 0)
            continue;
        toPanex += opened;
        if (method == "pane.read" || method == "pane.get")
            paneReads += opened;
        byMethod += " " + method + " " + std::to_string(opened);
    }

    std::printf("in the window: %d snapshots, %zu prompt mirror reads\n", snapshots, windowReads);
    std::printf("app: %d connections opened, %zu threads started, %d archive writes, "
                "%lld bytes written to storage\n",
                counts->opened.load() - opened, app.started.size(), archive->writes() - written,
                appWritten);
    std::printf("tolvand: %zu threads started, %lld bytes written to storage\n",
                daemon.started.size(), daemonWritten);
    std::printf("tolvand to the multiplexer: %lld connections opened (%.2f a second), %lld of "
                "them pane reads, %lld about the selected pane;%s\n",
                static_cast<long long>(toPanex), static_cast<double>(toPanex) / window,
                static_cast<long long>(paneReads),
                static_cast<long long>(selectedReads() - selectedBefore), byMethod.c_str());
    return 0;
}
