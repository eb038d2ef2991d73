#pragma once
// How a scripted agent tells the server its status. A report that is lost leaves the pane
// showing a state the agent has left (a turn that never ends), so a report that gets no reply
// is sent again; reports carry the whole state, so applying one twice changes nothing.

#include "panexkit/PanexJSON.hpp"

#include <string>

namespace panexsim {

/// Sends one report ("pane.report_agent" or "pane.report_agent_session"), trying with 10 s
/// each and a growing pause (50 ms up to 1 s) between tries for as long as the process that
/// started the agent lives, at most 10 minutes; returns false when no attempt got a reply (the
/// server went away).
bool sendStatusReport(const std::string& socketPath, const std::string& method,
                      const panex::PanexJSON& params);

} // namespace panexsim
