#pragma once
// How machines are reached inside a tailnet: this computer's own tailnet address, whether a saved
// link's host can be dialled as it is, the repair of links whose host is missing or malformed, and
// what the tailnet client says of this computer and its peers.

#include "app/fleet/machines/FleetArchive.hpp"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan {

namespace Tailnet {

/// Whether the text is a dotted IPv4 address in 100.64.0.0/10. Pieces that do not read as a
/// number from 0 to 255 are dropped before the four numbers are counted, so "100.64.x.1.2"
/// passes: the check only tells tailnet addresses from the other addresses of an interface list.
bool isTailnetAddress(std::string_view text);

/// The first IPv4 address of this computer's interfaces that is a tailnet address; nothing when
/// there is none or the list cannot be read.
std::optional<std::string> interfaceAddress();

/// What the tailnet client's JSON status says of this computer.
struct Status {
    /// This computer's first tailnet IPv4 address.
    std::optional<std::string> address;
    /// Its DNS name without the final dot, e.g. "mini.tail1234.ts.net".
    std::optional<std::string> dnsName;
    /// The tailnet domain ("tail1234.ts.net"), from the status or the DNS name.
    std::optional<std::string> domain;
    bool running = false;

    bool operator==(const Status&) const = default;
    /// Reads the status text; nothing when it is not a JSON object.
    static std::optional<Status> parse(std::string_view json);
};

/// What the devices view shows of the tailnet: the status, or why there is none.
struct Reading {
    std::optional<Status> status;
    /// "No tailnet client installed", "The tailnet client gave no status", ...
    std::string problem;

    /// One row's text: "tailnet 100.64.0.7 · mini.tail1234.ts.net" or the problem.
    std::string row() const;
    bool operator==(const Reading&) const = default;
};

/// The standard places of the tailnet client's command-line tool, tried in order.
std::vector<std::string> standardClients();

/// Runs the first of `clients` that is an executable file with "status --json" (bounded by
/// `timeout`, no shell) and reads its answer.
Reading read(const std::vector<std::string>& clients,
             std::chrono::milliseconds timeout = std::chrono::seconds(5));

} // namespace Tailnet

namespace MachineLinks {

/// A host usable as it is: not empty, and every scalar a Unicode letter, mark or number or one
/// of ". - : _ [ ] %" (so bracketed IPv6 literals with zones pass). Malformed UTF-8 fails.
bool isDialable(std::string_view host);

/// The same links in the same order, every one whose host is not dialable given its label in
/// lower case with spaces as "-", followed by "." and the tailnet domain when one of the dialable
/// hosts ends in ".ts.net" (the first such host lends the part after its first dot).
std::vector<CloudMachine> repaired(const std::vector<CloudMachine>& machines);

} // namespace MachineLinks

} // namespace tolvan
