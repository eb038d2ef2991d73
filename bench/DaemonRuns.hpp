#pragma once
// What the benches that drive a daemon over panex-sim share: a bounded wait, a percentile, the
// machine's load, a process's CPU time, the open-files limit raised for thousands of panes, and
// whether a pushed snapshot line shows an agent's status.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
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

/// A process's CPU seconds so far (user and system) from /proc/PROCESS/stat ("self" for this
/// one); 0 when it cannot be read.
inline double cpuSeconds(const std::string& process) {
    std::ifstream in("/proc/" + process + "/stat");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name may hold spaces: the fields are counted after its closing parenthesis.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long long ticks = 0;
    // utime and stime are fields 14 and 15; the state after the name is field 3.
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i >= 14)
            ticks += std::atoll(field.c_str());
    return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

/// Lets this process (and the children it starts) open every file the system allows: thousands
/// of panes each hold a few.
inline void raiseOpenFiles() {
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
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
