#pragma once
// A device's start-up runner: one set-up step and two periodic steps (finding machines, reading
// cards) on the calling thread until the caller asks it to stop.

#include <chrono>
#include <functional>
#include <stop_token>

namespace tolvan {

namespace DeviceStartup {

using Step = std::function<void()>;

/// Runs `setup` once, then `discover` and `cards` each at once and again `interval` after the
/// end of each of its own passes, until `stop` is requested. All three run on the calling thread,
/// one at a time, so passes of a step never overlap and a step longer than `interval` never runs
/// back to back. A stop already requested still runs `setup` but neither periodic step; a stop
/// requested during a pass lets that pass finish. Rests are measured on the monotonic clock and
/// end at once when a stop is requested.
void run(std::chrono::steady_clock::duration interval, const Step& setup, const Step& discover,
         const Step& cards, std::stop_token stop);

} // namespace DeviceStartup

} // namespace tolvan
