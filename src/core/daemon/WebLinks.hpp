#pragma once
// Web addresses in agent output: finding them in a text so they can be followed, recognising
// those that point at the agent's own machine, and rewriting such an address to go through a
// port relayed to that machine. Pure text work; no state.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvan {

/// An absolute address split into its parts: scheme ":" ["//" [user "@"] host [":" port]] path
/// ["?" query] ["#" fragment]. Only addresses that read by the generic address grammar parse.
struct WebAddress {
    std::string scheme;
    bool hasAuthority = false;
    std::optional<std::string> user;
    /// As written; an IPv6 address keeps its brackets.
    std::string host;
    std::optional<int> port;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    /// Nothing for a text that is not an absolute address (no scheme, a character the grammar
    /// does not allow, a bad port or IPv6 literal).
    static std::optional<WebAddress> parse(std::string_view text);
    /// The address as text again.
    std::string text() const;

    bool operator==(const WebAddress&) const = default;
};

/// An address found in a text: the byte range it covers and the address (for a bare
/// "localhost:3000", "http://" in front).
struct WebLink {
    std::size_t start = 0;
    std::size_t end = 0;
    std::string url;

    bool operator==(const WebLink&) const = default;
};

namespace WebLinks {

/// The "http://" and "https://" addresses and the bare local addresses ("localhost:",
/// "127.0.0.1:", "0.0.0.0:" and a port) of a UTF-8 text, ordered by where they start.
std::vector<WebLink> find(std::string_view text);

/// (host, port) when the address is an http or https address of this machine ("localhost",
/// a name ending in ".localhost", "0.0.0.0", "::1" or a name beginning with "127."); the port
/// defaults to 443 or 80. "0.0.0.0" and ".localhost" names come back as "localhost".
std::optional<std::pair<std::string, int>> localTarget(std::string_view address);

/// The address with its port replaced, and a wildcard or IPv6 loopback host made "localhost";
/// an address that does not parse comes back unchanged.
std::string url(std::string_view address, int throughPort);

} // namespace WebLinks

} // namespace tolvan
