#pragma once
// A switchable trace of what the in-process SSH client does, for finding out why a machine cannot
// be reached: one line per step on standard error, on only when TOLVAN_SSH_DEBUG is set (to
// anything, the empty value included). Decided once per process, on first use.

#include <functional>
#include <string>

namespace tolvan {

/// True when the trace is on.
bool sshDebugEnabled();
/// Writes "ssh: <message>\n" to standard error in one write when the trace is on.
void sshDebug(const std::string& message);
/// The same, building the message only when the trace is on.
void sshDebug(const std::function<std::string()>& message);

} // namespace tolvan
