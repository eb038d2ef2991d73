#pragma once
// The clocks the window benches time a frame with, and the percentiles of their per-frame
// figures.

#include <algorithm>
#include <cstddef>
#include <ctime>
#include <vector>

namespace benchrig {

/// The calling thread's processor time, in ms: its own work, without the time it waited for a
/// core on a loaded machine or was blocked.
inline double threadCpuMs() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

/// The monotonic clock, in ms: the same on every thread, so one thread's stamp can be set
/// beside another's.
inline double wallMs() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

/// One figure per frame, read as percentiles.
struct Figures {
    std::vector<double> samples;
    void add(double ms) { samples.push_back(ms); }
    /// The sample at `p` (0 to 1) of the sorted samples, the nearest one; 0 with none.
    double percentile(double p) {
        if (samples.empty())
            return 0;
        std::sort(samples.begin(), samples.end());
        const auto at = static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1) + 0.5);
        return samples[std::min(at, samples.size() - 1)];
    }
};

} // namespace benchrig
