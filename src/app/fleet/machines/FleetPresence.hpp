#pragma once
// This device's presence: how it introduces itself to the daemons, with one link per machine of
// the fleet and the links it has besides them (the phone's relay). The fleet holds one
// (`fleet.presence`) and publishes it when a machine is added, connects or loses its link.
//
// Threads: the main thread's, like the fleet; the box is the one value machine workers read, under
// its own lock.

#include "app/fleet/machines/MachineWorker.hpp"

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan {

class Fleet;
class MainQueue;

class FleetPresence {
public:
    explicit FleetPresence(const Fleet& fleet) : fleet_(fleet) {}
    FleetPresence(const FleetPresence&) = delete;
    FleetPresence& operator=(const FleetPresence&) = delete;

    /// This device as it introduces itself to daemons.
    DevicePresence thisDevice;
    /// This device's presence with one link per machine.
    DevicePresence current() const;
    /// Stores and sends this device's presence to every linked machine.
    void publish();
    /// Stores this device's presence without sending it, for the links that open later.
    void store();
    const std::shared_ptr<PresenceBox>& box() const { return box_; }
    /// Links of this device besides its machines; a different list publishes the presence.
    const std::vector<DevicePresence::Link>& relayLinks() const { return relayLinks_; }
    void setRelayLinks(std::vector<DevicePresence::Link> links);
    /// The build this device reports for the app's version: "local" when there is none, or it
    /// is "1" (an unversioned build).
    static std::string buildOf(std::string_view version);
    /// Which cloud store this device uses: "off" while the relay is off; else "unknown" until
    /// `read`, run on a thread of its own, names the store ("development" when it names none),
    /// which `main` then sets and publishes while `alive` holds. Once, at start.
    void resolveCloudStore(bool enabled, std::function<std::optional<std::string>()> read,
                           const std::shared_ptr<MainQueue>& main, std::weak_ptr<bool> alive);
    /// Where the links line (LinksLine.hpp) goes whenever this device's links change; standard
    /// output by default.
    std::function<void(const std::string&)> linksOutput = [](const std::string& line) {
        std::fprintf(stdout, "%s\n", line.c_str());
        std::fflush(stdout);
    };

private:
    const Fleet& fleet_;
    std::shared_ptr<PresenceBox> box_ = std::make_shared<PresenceBox>();
    std::vector<DevicePresence::Link> relayLinks_;
};

} // namespace tolvan
