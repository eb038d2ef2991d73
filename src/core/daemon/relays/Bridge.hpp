#pragma once
// `tolvand bridge`: the forced command of SSH sessions. It relays the session's standard input
// and output to the daemon socket, after registering the caller's forwarded SSH agent.

#include "core/daemon/LineSocket.hpp"

#include <memory>
#include <string>

namespace tolvan::Bridge {

/// The request id of the agent registration, whose reply is not relayed.
inline constexpr const char* agentRegistrationID = "bridge-ssh-agent";

/// Connects to the daemon and, inside an SSH session with a forwarded agent, registers that
/// agent (a refusal is reported on standard error and the bridge goes on without it).
std::shared_ptr<LineSocket> connect(const std::string& socketPath, double timeout);
/// The exit status of a bridge that cannot reach the daemon.
inline constexpr int unreachableStatus = 1;
/// The line a bridge prints on standard error when the daemon cannot be reached: it starts with
/// "tolvand bridge: cannot reach " and says whether no daemon socket is there, nothing answers on
/// it, or what else the connect said.
std::string unreachable(const std::string& socketPath, const std::exception& error);
/// Relays descriptors `in` and `out` to the socket until the daemon's side ends; 0 then,
/// unreachableStatus when the socket cannot be reached (after its line on standard error).
int run(const std::string& socketPath, int in = 0, int out = 1);

} // namespace tolvan::Bridge
