#pragma once
// How the app's own SSH client reaches one machine: where to connect, as whom, what to run there
// and which host key to expect.

#include "agentkit/JSON.hpp"

#include <cstddef>
#include <optional>
#include <string>

namespace tolvan {

struct BridgeTarget {
    std::string host;
    int port = 22;
    std::string user;
    /// The remote tolvand's absolute path and " bridge".
    std::string command;
    /// "type base64" (anything after a further space is ignored when keys are compared).
    std::optional<std::string> hostKey;

    bool operator==(const BridgeTarget&) const = default;
    /// {"host","port","user","command"[,"hostKey"]}.
    JSON encode() const;
    /// Throws JSONError when one of the four required members is missing or mistyped; a missing
    /// or null "hostKey" is absent.
    static BridgeTarget decode(const JSON& json);
    std::size_t hash() const;
};

/// Forwards a loopback host and port of another machine to a port on this one.
class PortForwarder {
public:
    virtual ~PortForwarder() = default;
    virtual int forward(const std::string& host, int port) = 0;
};

} // namespace tolvan
