#pragma once
// The relay's summary of the fleet: the compact state the companion relay, the live activity and
// the intents publish, rebuilt from the fleet's current state on each read.

#include "app/fleet/Fleet.hpp"
#include "core/notifications/FleetGlance.hpp"

#include <vector>

namespace tolvan {

/// Reads the fleet's summary for the phone, the watch and the companion relay.
/// Threads: main thread only, like the fleet. A controller holds nothing of its own: make one
/// where it is needed (`RelayController(fleet).glance()`).
class RelayController {
public:
    explicit RelayController(const Fleet& fleet) : fleet_(fleet) {}

    // The compact summary the companion relay and the live activity publish; each read rebuilds
    // it from the current state, so readers call it when they are about to publish.
    /// Each machine's freshness, in fleet order; waiting counts only on a live link.
    std::vector<FleetSourceState> sourceStates() const;
    FleetActivityState activityState() const;
    /// The summary stamped with the present time.
    FleetGlance glance() const;

private:
    const Fleet& fleet_;
};

} // namespace tolvan
