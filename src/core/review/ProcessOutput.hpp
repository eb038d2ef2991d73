#pragma once
// Running a review tool (git, gh) as a child whose every outside cost is bounded: both output
// pipes are read together so neither fills up and stalls it, the output it may write is capped,
// and a child past its time is terminated, then killed, and always reaped.

#include "platform/Process.hpp"

#include <chrono>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>

namespace tolvan::ProcessOutput {

using Clock = std::chrono::steady_clock;

enum class Drained {
    ended,    ///< both pipes reached their end
    timedOut, ///< the deadline passed first
    tooLarge  ///< more than the limit arrived on the two pipes together
};

/// Appends what the child writes to `out` and `err` until both pipes end, the deadline passes
/// or more than `limit` bytes arrived in all.
Drained drain(Process& process, std::string& out, std::string& err, Clock::time_point deadline,
              std::size_t limit = std::numeric_limits<std::size_t>::max());

/// Waits for the child to exit until the deadline; its exit status, or nothing when it still
/// runs.
std::optional<int> waitUntil(Process& process, Clock::time_point deadline);

/// Asks the child to terminate (SIGTERM), gives it `grace` to exit, then kills it (SIGKILL) and
/// reaps it. A child already gone is only reaped.
void stop(Process& process, Clock::duration grace);

} // namespace tolvan::ProcessOutput
