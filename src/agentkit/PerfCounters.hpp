#pragma once
// The process-wide table of named work counters ("record.parse", "record.append_bytes", ...):
// costly work adds to them, and the daemon's `counters` method hands the table to a client.

#include "agentkit/JSON.hpp"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace tolvan {

class PerfCounters {
public:
    using Table = std::map<std::string, std::int64_t, std::less<>>;

    PerfCounters() = default;
    PerfCounters(const PerfCounters&) = delete;
    PerfCounters& operator=(const PerfCounters&) = delete;

    /// The one instance every adder in the process uses; lives as long as the process.
    static PerfCounters& shared();

    /// Adds `amount` to the counter `name`, creating it at 0 first.
    void add(std::string_view name, std::int64_t amount);
    /// A copy of the table; with `reset` the table is emptied in the same locked step.
    Table read(bool reset);
    /// The same as read(), as a JSON object of numbers.
    JSON json(bool reset);

private:
    std::mutex mutex_;
    Table counts_; // guarded by mutex_
};

} // namespace tolvan
