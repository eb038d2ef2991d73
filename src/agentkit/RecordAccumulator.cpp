#include "agentkit/RecordAccumulator.hpp"

namespace tolvan {
namespace {

std::size_t limitOf(std::int64_t value) {
    return value < 0 ? 0 : static_cast<std::size_t>(value);
}

} // namespace

TrimResult trimEntries(EntryList& entries, std::int64_t maxEntries, std::int64_t maxBytes) {
    const std::size_t drop = entries.frontExcess(limitOf(maxEntries), maxBytes);
    if (drop == 0)
        return {};
    std::int64_t users = 0;
    for (std::size_t i = 0; i < drop; ++i)
        if (entries[i].role == EntryRole::user)
            ++users;
    entries.eraseFront(drop);
    return {static_cast<std::int64_t>(drop), users};
}

TrimResult trimEntries(std::vector<TranscriptEntry>& entries, std::int64_t maxEntries,
                       std::int64_t maxBytes) {
    const std::size_t n = entries.size();
    std::size_t drop = n > limitOf(maxEntries) ? n - limitOf(maxEntries) : 0;
    std::int64_t total = 0;
    for (std::size_t i = n; i-- > 0;) {
        total += entries[i].retainedBytes();
        if (total > maxBytes) {
            drop = std::max(drop, i + 1);
            break;
        }
    }
    if (drop == 0)
        return {};
    std::int64_t users = 0;
    for (std::size_t i = 0; i < drop; ++i)
        if (entries[i].role == EntryRole::user)
            ++users;
    entries.erase(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(drop));
    return {static_cast<std::int64_t>(drop), users};
}

} // namespace tolvan
