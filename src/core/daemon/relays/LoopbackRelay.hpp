#pragma once
// The loopback relay: an SSH forced-command request "tolvan-web <host> <port>" connects to a web
// server on this machine's loopback interface and relays the SSH session's input and output to
// it. Only loopback destinations are ever reached.

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace tolvan::LoopbackRelay {

inline constexpr const char* command = "tolvan-web";

/// (host, port) when the text is a loopback relay request: the command word, then "localhost",
/// "::1" or a numeric 127.0.0.0/8 address, then a port 1...65535.
std::optional<std::pair<std::string, int>> request(const std::string& text);
/// A connected TCP descriptor, or the error text. Connects only when every address the host
/// resolves to is a loopback address.
std::variant<int, std::string> open(const std::string& host, int port);
/// Prints "ok" or "error: ..." on `out`, then relays `in` and `out` to the connection; 0 after a
/// relay, 1 when the port cannot be reached.
int run(const std::string& host, int port, int in = 0, int out = 1);

} // namespace tolvan::LoopbackRelay
