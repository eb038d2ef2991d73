#pragma once
// A headless fleet linked to a real tolvand of a test's system: its main queue, its outbox in the
// system's folder, and the daemon's machine added over the local socket.

#include "app/fleet/Fleet.hpp"
#include "e2e/Rig.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace apptest {

struct DaemonFleet {
    explicit DaemonFleet(e2e::System& system);

    /// Runs the main queue until the machine is linked and one of its agents is settled (idle or
    /// done) and taken by `accept`; nothing after 60 seconds.
    std::optional<tolvan::PanexAgent>
    settledAgent(const std::function<bool(const tolvan::PanexAgent&)>& accept = nullptr);
    /// Runs the main queue until the machine is linked and shows an agent pane, whatever its
    /// status; nothing after 60 seconds.
    std::optional<tolvan::PanexAgent> agentPane();

    std::shared_ptr<tolvan::ManualMainQueue> main;
    tolvan::Fleet fleet;
    std::string name;
};

/// A fleet with an empty configuration file in `dir` whose machine "A" shows `snapshot` and whose
/// links never open (their socket has no listener), for tests of the fleet's own rules. Each
/// machine's worker reports its refused link at once and again at every retry, on its own
/// thread's time; `openers`, when given, makes the machines' openers in place of that socket's.
std::unique_ptr<tolvan::Fleet> offlineFleet(const std::string& dir,
                                            std::shared_ptr<tolvan::ManualMainQueue> main,
                                            const tolvan::MachineSnapshot& snapshot,
                                            tolvan::Fleet::OpenerFactory openers = {});

} // namespace apptest
