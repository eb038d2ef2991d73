// The companion relay's place in the launch: made only on the hub and only when the cloud is
// enabled (TOLVAN_CLOUD), so a user who did not ask for it gets no store, no thread and no push.

#include "app/devices/AppearanceSync.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/relay/CloudRelay.hpp"
#include "app/shell/PhoneDeviceAccess.hpp"
#include "app/shell/ui/AppDelegate.hpp"
#include "core/library/LocalCloudStore.hpp"

#include <cstdio>
#include <cstdlib>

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

void AppDelegate::startAppearanceSync() {
    // A test's or a second configuration (TOLVAN_CONFIG, TOLVAN_UI_TEST) must not change the
    // user's other computers.
    if (appearance_ || !CloudSchema::enabled() || std::getenv("TOLVAN_CONFIG") ||
        std::getenv("TOLVAN_UI_TEST"))
        return;
    try {
        std::shared_ptr<LocalCloudStore> store = CloudSchema::openStore();
        appearance_ = std::make_unique<AppearanceFollower>(
            *fleet_, std::make_shared<CloudKeyValueStore>(store));
    } catch (const std::exception& error) {
        std::printf("TOLVAN_THEME could not synchronize appearance: %s\n", error.what());
        std::fflush(stdout);
        return;
    }
    // The store file has no change notification: it is asked every few seconds.
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [this, alive = std::weak_ptr<bool>(alive_), weakPoll = std::weak_ptr(poll)] {
        if (!alive.lock() || !appearance_)
            return;
        appearance_->poll();
        if (auto next = weakPoll.lock())
            main_->postAfter(3, [next] { (*next)(); });
    };
    pollAppearance_ = poll;
    main_->postAfter(3, [poll] { (*poll)(); });
}

} // namespace tolvan
