#pragma once
// Running a shell command the user bound to a key in the multiplexer's configuration. Only a
// command named there runs: a client can choose among the user's bindings, never write one.

#include "agentkit/JSON.hpp"
#include "platform/Environment.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tolvan::BoundShell {

/// True when the configuration text binds exactly `command` as a custom command of type
/// "shell". An absent or unreadable text binds nothing.
bool isBound(const std::optional<std::string>& configText, std::string_view command);

/// Starts "/bin/sh" "-c" `command` with `environment`, the null device as its input and output,
/// and `cwd` as its folder when that exists. Waits up to `wait` for it: {"started": true,
/// "finished": true, "status": exit status (128 + signal when killed)} when it ended, else
/// {"started": true, "finished": false}; a command still running is reaped by a thread of its
/// own when it ends, so it never lingers as a zombie. Throws std::system_error when it cannot
/// be started.
JSON run(const std::string& command, const std::optional<std::string>& cwd,
         const Environment& environment, std::chrono::milliseconds wait);

} // namespace tolvan::BoundShell
