#pragma once
// What the devices view and the devices strip show, as plain values: the problems, this device
// with its tailnet row, one section per machine with the devices its daemon reports (this device
// left out) and their links, and the strip's warning sign. The Qt view only lays these out.

#include "app/devices/MachineLinks.hpp"
#include "app/fleet/Fleet.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tolvan {

namespace DevicesFaces {

/// The symbol of a device kind; the comparison is exact ("Mac" is not "mac").
std::string symbol(const std::string& kind);

struct LinkRow {
    std::string machine;
    /// "via " and the route when up, else the problem or "down".
    std::string text;
    bool connected = false;
    bool operator==(const LinkRow&) const = default;
};

struct DeviceRow {
    std::string id;
    std::string name;
    std::string symbol;
    /// "connected 2 min ago · build 7 · cloud store on" or "gone ...".
    std::string status;
    bool connected = false;
    std::vector<LinkRow> links;
    bool operator==(const DeviceRow&) const = default;
};

struct MachineSection {
    std::string id;
    std::string name;
    /// "via " and the route ("this computer" for the local machine).
    std::string via;
    /// "3 agents · panex 0.9" when connected, else the last error or "connecting".
    std::string detail;
    bool connected = false;
    std::vector<DeviceRow> devices;
    /// "No other device connected" when connected and no other device reaches it.
    std::optional<std::string> none;
    bool operator==(const MachineSection&) const = default;
};

struct View {
    std::vector<std::string> warnings;
    /// "This " and the kind.
    std::string header;
    std::string name;
    std::string symbol;
    /// "build 7 · cloud store on".
    std::string detail;
    std::optional<std::string> cloudStatus;
    std::optional<std::string> listLine;
    /// This computer's tailnet address, or why there is none; empty with the cloud store off
    /// and no tailnet client to read, when nothing needs the address.
    std::string tailnet;
    std::vector<MachineSection> machines;
    bool operator==(const View&) const = default;
};

/// The view at `now` (the ages shown and the diagnosis are measured against it).
View view(const Fleet& fleet, const std::optional<Date>& listUpdated, Date now,
          const Tailnet::Reading& tailnet);

/// What this computer says of the cloud store as it starts, before a relay reports: that it is
/// off unless `cloudEnabled`; with it on, on a computer whose hub is another (`hub` not empty),
/// that the hub runs the relay; nothing on a hub with the store on, whose own relay reports.
std::optional<std::string> cloudStatusAtStart(const std::string& hub, bool cloudEnabled);

/// The strip's warning sign: nothing without warnings, else every warning on its own line.
std::optional<std::string> stripWarning(const Fleet& fleet, Date now);

} // namespace DevicesFaces

} // namespace tolvan
