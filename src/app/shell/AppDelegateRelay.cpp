// The companion relay's place in the launch: made only on the hub and only when the cloud is
// enabled (TOLVAN_CLOUD), so a user who did not ask for it gets no store, no thread and no push.

#include "app/fleet/CloudRelay.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/shell/AppDelegate.hpp"

#include <cstdio>

namespace tolvan {

void AppDelegate::startRelay() {
    if (relay_ || !CloudSchema::enabled())
        return;
    try {
        relay_ = CloudRelay::forApp(*fleet_);
    } catch (const std::exception& error) {
        fleet_->setCloudStatus("iCloud unavailable: " + CloudRelay::describeCloudError(error));
        return;
    }
    relay_->start();
}

} // namespace tolvan
