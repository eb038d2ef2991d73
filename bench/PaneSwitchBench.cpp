// Selecting panes on the main thread: Fleet::show between two panes of a space, which remembers
// the last pane of the space and of the tab in the remembered values on disk (defaults.json in a
// scratch folder), and a remembered value set alone. The figure is the calling thread's time per
// switch; the disk's work, when it is written behind, is not on it.

#include "app/fleet/Fleet.hpp"
#include "app/fleet/MainQueue.hpp"
#include "app/fleet/UserDefaults.hpp"
#include "core/config/TolvanConfig.hpp"
#include "core/daemon/LineSocket.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

using namespace tolvan;

namespace {

struct Scratch {
    Scratch() {
        char pattern[] = "/tmp/pane-switch-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

/// Machine "A": one space, one tab and `panes` agents in it.
MachineSnapshot spaceOf(int panes) {
    MachineSnapshot snapshot;
    snapshot.machine = "A";
    snapshot.takenAt = std::chrono::system_clock::now();
    PanexWorkspace space;
    space.workspaceID = "w1";
    space.label = "Space";
    snapshot.workspaces.push_back(space);
    for (int i = 0; i < panes; ++i) {
        PanexAgent agent;
        agent.paneID = "p" + std::to_string(i);
        agent.workspaceID = "w1";
        agent.tabID = "t1";
        agent.agent = "claude";
        agent.name = agent.paneID;
        snapshot.agents.push_back(agent);
    }
    return snapshot;
}

void BM_FleetShowSwitchesPanes(benchmark::State& state) {
    Scratch scratch;
    std::ofstream(scratch.path + "/config.toml") << "";
    auto main = std::make_shared<ManualMainQueue>();
    Fleet fleet(TolvanConfig(scratch.path + "/config.toml"), main, "here");
    fleet.presence.linksOutput = [](const std::string&) {};
    const std::string nobody = scratch.path + "/nobody.sock";
    fleet.openerFactory = [nobody](const Endpoint&) {
        return std::make_shared<SocketOpener>(nobody);
    };
    fleet.add("A", Endpoint::local("unused"));
    fleet.applySnapshot(spaceOf(16), "A");
    fleet.useDefaults(std::make_shared<UserDefaults>(scratch.path + "/defaults.json"));
    bool other = false;
    for (auto _ : state) {
        fleet.show({"A", other ? "p1" : "p0"});
        other = !other;
    }
}
BENCHMARK(BM_FleetShowSwitchesPanes)->Unit(benchmark::kMicrosecond);

void BM_RememberedValueSet(benchmark::State& state) {
    Scratch scratch;
    UserDefaults defaults(scratch.path + "/defaults.json");
    double height = 0;
    for (auto _ : state)
        defaults.set("sidebar.agents_height", JSON(height += 1));
}
BENCHMARK(BM_RememberedValueSet)->Unit(benchmark::kMicrosecond);

} // namespace
