// The main window at 200 agents on 5 machines (40 agents in 8 spaces each, a quarter of them
// waiting on a question): one machine's snapshot arrives with an agent's status changed, and the
// window follows. Three cases, one inside the next, so each figure stands beside its floor:
//   Projection      the sidebar projection of the changed machine alone (the floor);
//   Models          the snapshot applied to the fleet and every view-model refreshed (nothing
//                   selected: the agents panel lists all 200);
//   ModelsAndViews  the same, then the QML views' bindings, delegates and polish brought up to
//                   date and one frame drawn, as the next display frame would.
// Target: ModelsAndViews under one frame (16 ms) of main-thread work per snapshot.
// Runs on the offscreen platform; the views are read from the source tree.

#include "MainWindowRig.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/shell/ui/WindowModels.hpp"
#include "app/sidebar/WorkspaceProjection.hpp"
#include "core/config/TolvanConfig.hpp"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

using namespace tolvan;

constexpr int machineCount = 5;
constexpr int spacesPerMachine = 8;
constexpr int agentsPerSpace = 5;

MachineSnapshot snapshotOf(const std::string& machine, int generation) {
    MachineSnapshot snapshot;
    snapshot.machine = machine;
    snapshot.takenAt = std::chrono::system_clock::now();
    for (int s = 0; s < spacesPerMachine; ++s) {
        PanexWorkspace space;
        space.workspaceID = machine + "-w" + std::to_string(s);
        space.label = (s % 3 == 0 ? "api-" : "site-") + std::to_string(s);
        space.number = s + 1;
        space.status = panex::AgentStatus::Case::working;
        snapshot.workspaces.push_back(space);
        for (int a = 0; a < agentsPerSpace; ++a) {
            PanexAgent agent;
            agent.paneID = machine + "-p" + std::to_string(s * agentsPerSpace + a);
            agent.workspaceID = space.workspaceID;
            agent.tabID = space.workspaceID + "-t1";
            agent.agent = "claude";
            agent.name = "agent " + std::to_string(s) + "." + std::to_string(a);
            agent.cwd = "/src/" + space.label;
            bool waiting = a == 0 || (a == 1 && s % 2 == 0);
            // The agent whose status flips with every snapshot.
            if (s == 0 && a == 2)
                waiting = generation % 2 == 1;
            agent.status =
                waiting ? panex::AgentStatus::Case::blocked : panex::AgentStatus::Case::working;
            snapshot.agents.push_back(agent);
            if (!waiting)
                continue;
            AttentionItem item;
            item.kind = AttentionKind::question;
            item.fingerprint = {machine, agent.paneID, 1, AttentionKind::question,
                                "q-" + agent.paneID};
            item.card.machine = machine;
            item.card.paneID = agent.paneID;
            item.card.title = agent.name.value_or("");
            item.card.status = agent.status;
            item.waitingSince = std::chrono::system_clock::now();
            item.choices = {"Yes", "No"};
            snapshot.queue.push_back(item);
        }
    }
    return snapshot;
}

/// One application and one fleet of five offline machines for the whole program.
struct Bench : benchrig::MainWindowRig {
    int generation = 0;
    /// The first machine's two snapshots, built once: they differ in one agent's status.
    MachineSnapshot snapshots[2] = {snapshotOf("machine0", 0), snapshotOf("machine0", 1)};

    Bench()
        : MainWindowRig("window_bench", [](Fleet& fleet, const std::string& dir) {
              for (int m = 0; m < machineCount; ++m) {
                  std::string machine = "machine" + std::to_string(m);
                  fleet.add(machine, Endpoint::local(dir + "/nobody.sock"));
                  fleet.applySnapshot(snapshotOf(machine, 0), machine);
              }
          }) {}

    bool openWindow() {
        if (window)
            return true;
        if (!load())
            return false;
        drawFrame();
        return true;
    }

    /// A snapshot of the first machine with one agent's status flipped.
    void arrive() {
        ++generation;
        fleet->applySnapshot(snapshots[generation % 2], "machine0");
    }

    /// What the next display frame does on the main thread: posted events, polish of every
    /// item (lists make their delegates here), then the scene drawn.
    void drawFrame() {
        updateItems();
        benchmark::DoNotOptimize(window->grabWindow());
    }
};

std::unique_ptr<Bench>& made() {
    static std::unique_ptr<Bench> instance;
    return instance;
}

Bench& bench() {
    if (!made())
        made() = std::make_unique<Bench>();
    return *made();
}

void Projection(benchmark::State& state) {
    Bench& b = bench();
    WorkspaceProjectionConfiguration config =
        WorkspaceProjectionConfiguration::read(b.fleet->config());
    for (auto _ : state) {
        const MachineSnapshot& snapshot = b.snapshots[++b.generation % 2];
        WorkspaceProjectionCache cache;
        cache.noteSnapshot(&snapshot);
        benchmark::DoNotOptimize(cache.projectionFor(&snapshot, config));
    }
}
BENCHMARK(Projection)->Unit(benchmark::kMillisecond);

void Models(benchmark::State& state) {
    Bench& b = bench();
    for (auto _ : state)
        b.arrive();
}
BENCHMARK(Models)->Unit(benchmark::kMillisecond);

/// Argument 0: nothing selected, the agents panel lists all 200 agents. Argument 1: a waiting
/// pane selected, its space's agents listed and its reply strip and composer shown.
void ModelsAndViews(benchmark::State& state) {
    Bench& b = bench();
    if (!b.openWindow()) {
        state.SkipWithError("the window did not load");
        return;
    }
    if (state.range(0) == 1) {
        b.fleet->activate({"machine0", "machine0-p0"});
        b.drawFrame();
    }
    for (auto _ : state) {
        b.arrive();
        b.drawFrame();
    }
}
BENCHMARK(ModelsAndViews)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The engine, its window and the fleet go while the application still stands: a static's
    // destructor runs after Qt's own globals are gone, and the QML engine's teardown then reaches
    // freed state (the crash this bench had at exit).
    made().reset();
    return 0;
}
