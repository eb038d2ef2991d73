#pragma once
// The result of a one-off request the app makes of a machine's daemon or multiplexer: the
// result, or a failure the caller can show. These calls never throw.

#include "agentkit/JSON.hpp"

#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace tolvan {

/// Why a one-off request failed: the text shown to the user, and the machine-readable code the
/// daemon or multiplexer gave (such as "agent_pane_busy"), when it gave one.
struct PanexCallFailure {
    std::string description;
    std::optional<std::string> code;
    bool operator==(const PanexCallFailure&) const = default;
};

/// A one-off request's result or its failure.
using CallResult = std::variant<JSON, PanexCallFailure>;
using CallDone = std::function<void(const CallResult&)>;

/// The failure for an error reply of a daemon (`code`, `message`). A multiplexer refusal the
/// daemon passed on as its own text, "panex <code>: <reason>", gives that reason and code; the
/// daemon's generic "failed" is no code; an empty message shows the code.
PanexCallFailure daemonFailure(const std::string& code, const std::string& message);

/// The failure of a result, or nothing when it succeeded.
inline const PanexCallFailure* callFailure(const CallResult& result) {
    return std::get_if<PanexCallFailure>(&result);
}

} // namespace tolvan
