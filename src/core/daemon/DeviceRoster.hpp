#pragma once
// The devices that subscribe to this daemon: who is connected now, and who left within the last
// day. Presences are merged by device id across connections.
//
// Threads: one lock serialises every operation; no other lock is taken while it is held.

#include "agentkit/JSON.hpp"

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tolvan {

struct DevicePresence {
    struct Link {
        std::string machine;
        std::string via;
        bool connected = false;
        std::optional<std::string> problem;
        bool operator==(const Link&) const = default;
    };

    std::string id;
    std::string name;
    std::string kind;
    std::string build;
    std::string cloudStore;
    std::vector<Link> links;

    bool operator==(const DevicePresence&) const = default;

    JSON encode() const;
    /// Every key but a link's "problem" is required; throws JSONError otherwise.
    static DevicePresence decode(const JSON& json);
    /// How a text names a device of `kind` to the user: the desktop app's kind stays "mac" on
    /// the wire, where peers read it, but the machine it runs on here is a computer.
    static std::string kindName(const std::string& kind);
};

struct ConnectedDevice {
    DevicePresence presence;
    bool connected = false;
    Date since;

    bool operator==(const ConnectedDevice&) const = default;

    JSON encode() const;
    static ConnectedDevice decode(const JSON& json);
};

class DeviceRoster {
public:
    /// An opaque key naming one open client connection.
    using Connection = const void*;
    /// How long a departed device stays listed.
    static constexpr std::chrono::seconds memory{86400};

    /// True when the connection's entry is new or changed.
    bool hello(const DevicePresence& presence, Connection connection, Date now);
    /// True when the connection had said hello.
    bool left(Connection connection, Date now);
    /// Connected devices by name, then those that left within a day, newest first. Departures
    /// older than a day are deleted here.
    std::vector<ConnectedDevice> devices(Date now);

private:
    std::mutex lock_;
    std::map<Connection, ConnectedDevice> live_;  // lock_
    std::map<std::string, ConnectedDevice> gone_; // lock_
};

} // namespace tolvan
