#pragma once
// Reading both output pipes of a child process together, so that neither fills up and stalls it.

#include "platform/Process.hpp"

#include <chrono>
#include <string>

namespace tolvan::ProcessOutput {

/// Appends what the child writes to `out` and `err` until both pipes end (true) or the deadline
/// passes (false).
bool drain(Process& process, std::string& out, std::string& err,
           std::chrono::steady_clock::time_point deadline);

} // namespace tolvan::ProcessOutput
