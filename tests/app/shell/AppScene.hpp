#pragma once
// The servers of the real app's scene, started as the demo starts them (scripts/demo-scene): the
// stand-in multiplexer on a layout and tolvand linked to it, in the scene's folder, each ended
// with the test.

#include "core/daemon/client/DaemonClient.hpp"
#include "core/panex/PanexClient.hpp"
#include "e2e/Rig.hpp"
#include "panex-sim/Scenarios.hpp"
#include "panex-sim/SimProcess.hpp"

#include <gtest/gtest.h>

#include <string>

namespace appscene {

inline std::string script() {
    return std::string(TOLVAN_SOURCE_DIR) + "/scripts/demo-scene";
}

struct Servers {
    simtest::Reaper server, daemon;
};

/// Starts the stand-in on `layout` (its agents at four times their pace) and tolvand in the
/// scene's folder, each waited for until it answers, a minute at most.
inline testing::AssertionResult start(const std::string& scene, const std::string& layout,
                                      Servers& servers) {
    servers.server.pid = simtest::spawnProcess({script(), scene, "server", PANEX_SIM_BIN, layout},
                                               {{"PANEX_SIM_SPEED", "4"}});
    if (!simtest::waitUntil(
            [&] {
                return simtest::answers([&] {
                    tolvan::PanexClient(scene + "/panex.sock")
                        .request("ping", tolvan::JSON::Object{}, 2);
                });
            },
            std::chrono::seconds(60)))
        return testing::AssertionFailure() << "panex-sim did not answer";
    servers.daemon.pid =
        simtest::spawnProcess({script(), scene, "daemon", TOLVAND_BIN, PANEX_SIM_BIN}, {});
    if (!simtest::waitUntil(
            [&] {
                return simtest::answers(
                    [&] { tolvan::DaemonClient(scene + "/tolvand.sock").call("ping", {}, 2); });
            },
            std::chrono::seconds(60)))
        return testing::AssertionFailure() << "tolvand did not answer:\n"
                                           << e2e::readFile(scene + "/tolvand.log");
    return testing::AssertionSuccess();
}

/// Starts the servers as `start` does on a layout of one agent ("asker") that asks a question.
inline testing::AssertionResult startAsking(const std::string& scene, Servers& servers) {
    const std::string layout = scene + "/layout.json";
    e2e::writeFile(layout,
                   e2e::layoutJSON({e2e::agentPane("asker", simtest::scenario("question.json"))},
                                   scene + "/work", 4));
    return start(scene, layout, servers);
}

} // namespace appscene
