#include "agentkit/PerfCounters.hpp"

namespace tolvan {

PerfCounters& PerfCounters::shared() {
    // Never destroyed: adders on other threads may still run while the process exits.
    static PerfCounters* instance = new PerfCounters();
    return *instance;
}

void PerfCounters::add(std::string_view name, std::int64_t amount) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto found = counts_.find(name);
    if (found == counts_.end())
        counts_.emplace(std::string(name), amount);
    else
        found->second += amount;
}

PerfCounters::Table PerfCounters::read(bool reset) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!reset)
        return counts_;
    Table copy;
    copy.swap(counts_);
    return copy;
}

JSON PerfCounters::json(bool reset) {
    Table table = read(reset); // the JSON is built after the lock is released
    std::vector<JSON::Object::value_type> members;
    members.reserve(table.size());
    for (auto& [name, count] : table)
        members.emplace_back(name, static_cast<double>(count));
    return JSON(JSON::Object::fromUnsorted(std::move(members)));
}

} // namespace tolvan
