#pragma once
// What the benches that drive a daemon over panex-sim share: a bounded wait, a percentile, the
// machine's load, and whether a pushed snapshot line shows an agent's status.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace bench {

/// Polls `condition` (a throw counts as false) until it holds or `patience` ends.
inline bool waitFor(const std::function<bool()>& condition, std::chrono::seconds patience) {
    const auto end = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < end) {
        try {
            if (condition())
                return true;
        } catch (const std::exception&) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

/// The nearest-rank percentile `p` (0 to 1) of the samples; 0 without any.
inline double percentile(std::vector<double> samples, double p) {
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    auto at = static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1) + 0.5);
    return samples[std::min(at, samples.size() - 1)];
}

/// The machine's load average over the last minute; 0 when it cannot be read.
inline double loadAverage() {
    double load[1] = {0};
    return ::getloadavg(load, 1) == 1 ? load[0] : 0;
}

/// Whether a pushed snapshot line shows `pane` with `status` (the agent's keys are written
/// sorted: its status follows its pane).
inline bool shows(const std::string& line, const std::string& pane, const std::string& status) {
    const std::string key = "\"paneID\":\"" + pane + "\"";
    for (std::size_t at = line.find(key); at != std::string::npos; at = line.find(key, at + 1)) {
        const std::size_t next = line.find("\"paneID\":", at + key.size());
        const std::size_t said = line.find("\"status\":\"" + status + "\"", at + key.size());
        if (said != std::string::npos && (next == std::string::npos || said < next))
            return true;
    }
    return false;
}

} // namespace bench
