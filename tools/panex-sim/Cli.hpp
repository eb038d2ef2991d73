#pragma once
// The command-line verbs of panex-sim, the ones the multiplexer's own tool offers to this
// system (server, session delete, pane report-agent[-session], terminal session observe,
// api schema --json, status, machine list) and "agent", which plays a scripted agent.

#include "panexkit/PanexJSON.hpp"

#include <optional>
#include <string>
#include <vector>

namespace panexsim {

/// Runs the verbs in `args` (without the program name); returns the exit status.
int runCli(const std::vector<std::string>& args);

/// The API socket of a session, found the way the multiplexer's client finds it: a named
/// session lives under ~/.config/panex/sessions/NAME; without one PANEX_SOCKET_PATH wins, then
/// PANEX_SESSION, then the default session next to the configuration file.
std::string sessionSocketPath(const std::optional<std::string>& session);

/// One request on its own connection (through the project's client); returns the result.
/// Throws SimError with the server's code for an error reply, or "unreachable" when nothing
/// answers on the socket in time.
panex::PanexJSON callServer(const std::string& socketPath, const std::string& method,
                            const panex::PanexJSON& params, int timeoutMs = 10000);

/// Entry of the scripted agent (agent/ScriptedAgent.cpp).
int runScriptedAgent(const std::vector<std::string>& args);

} // namespace panexsim
