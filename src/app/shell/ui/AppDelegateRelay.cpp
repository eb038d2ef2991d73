// The companion relay's place in the launch: made only on the hub and only when the cloud is
// enabled (TOLVAN_CLOUD), so a user who did not ask for it gets no store, no thread and no push.

#include "app/relay/CloudRelay.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/shell/ui/AppDelegate.hpp"
#include "app/shell/PhoneDeviceAccess.hpp"

#include <cstdio>

namespace tolvan {

void AppDelegate::startRelay() {
    if (relay_ || !CloudSchema::enabled())
        return;
    // Both run on the relay's thread and start ssh, ssh-keyscan, tailscale and the multiplexer's
    // tool; they read the tools' places once, here.
    CloudRelay::Options options;
    auto tools = std::make_shared<const PhoneDeviceAccess::Tools>(
        PhoneDeviceAccess::Tools::forThisComputer());
    options.machineRecords = [tools](const std::set<std::string>& excluded) {
        return PhoneDeviceAccess::bridgeTargets(*tools, excluded, std::chrono::system_clock::now());
    };
    options.authorizeDevice = [tools](const std::string& key, const std::string& comment) {
        return PhoneDeviceAccess::authorize(*tools, key, comment);
    };
    try {
        relay_ = CloudRelay::forApp(*fleet_, std::move(options));
    } catch (const std::exception& error) {
        fleet_->setCloudStatus("Cloud store unavailable: " + CloudRelay::describeCloudError(error));
        return;
    }
    cloudConnected_ = true;
    relay_->start();
}

} // namespace tolvan
