#pragma once
// The real system the canvas's window tests drive: panex-sim with five scripted agents that each
// stop at a question (four in one tab, the fifth in a second tab of the same space) and tolvand.

#ifdef TOLVAN_WITH_APP

#include "app/WindowRig.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/machines/MachineState.hpp"
#include "e2e/Rig.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace canvastest {

struct CanvasSystem {
    CanvasSystem()
        : system({e2e::agentPane("one", scenario()), e2e::agentPane("two", scenario()),
                  e2e::agentPane("three", scenario()), e2e::agentPane("four", scenario()),
                  e2e::agentPane("five", scenario())},
                 4, 4) {
        system.daemon().start();
    }
    static std::string scenario() {
        return std::string(TOLVAN_SOURCE_DIR) + "/tools/panex-sim/scenarios/question.json";
    }
    /// The app's layouts of the system's machine, most panes first.
    std::vector<tolvan::TabLayout> layouts(windowtest::WindowRig& rig) {
        tolvan::MachineState* state = rig.fleet().machine(system.daemon().machine());
        if (!state || !state->snapshot() || !state->snapshot()->layouts)
            return {};
        std::vector<tolvan::TabLayout> out = *state->snapshot()->layouts;
        std::stable_sort(out.begin(), out.end(),
                         [](const tolvan::TabLayout& a, const tolvan::TabLayout& b) {
                             return a.panes.size() > b.panes.size();
                         });
        return out;
    }
    /// The app's layout of the tab with the most panes.
    std::optional<tolvan::TabLayout> appLayout(windowtest::WindowRig& rig) {
        std::vector<tolvan::TabLayout> all = layouts(rig);
        if (all.empty())
            return std::nullopt;
        return all.front();
    }
    /// Links the rig's fleet to the system and opens the window; the four-pane tab once the app
    /// shows both tabs, nothing when it did not within a minute.
    std::optional<tolvan::TabLayout> open(windowtest::WindowRig& rig) {
        rig.fleet().holdLaunchJump();
        rig.fleet().add(system.daemon().machine(),
                        tolvan::Endpoint::local(system.daemon().socket()));
        if (!rig.open() || !rig.settleUntil(
                               [&] {
                                   std::vector<tolvan::TabLayout> all = layouts(rig);
                                   return all.size() == 2 && all[0].panes.size() == 4;
                               },
                               60))
            return std::nullopt;
        return appLayout(rig);
    }
    /// The tab the multiplexer has the pane in.
    std::string simTab(const std::string& pane) {
        std::optional<tolvan::TabLayout> layout = windowtest::simLayout(system.sim(), pane);
        return layout ? layout->tabID : std::string();
    }
    e2e::System system;
};

} // namespace canvastest

#endif
