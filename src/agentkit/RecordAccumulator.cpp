#include "agentkit/RecordAccumulator.hpp"

#include <algorithm>
#include <optional>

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
            // The newest entry stays whatever its size (as in the list's own walk).
            drop = std::max(drop, i + 1 < n ? i + 1 : i);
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

std::size_t briefStart(const EntryList& entries) {
    const std::size_t n = entries.size();
    const auto brief = static_cast<std::size_t>(RecordRetention::briefEntries);
    std::size_t start = n > brief ? n - brief : 0;
    // The last entry of a turn: events (but scheduled runs) do not end one.
    for (std::size_t i = n; i-- > 0;) {
        const TranscriptEntry& entry = entries[i];
        if (entry.role != EntryRole::event ||
            (entry.event && entry.event->kind == RecordEvent::Kind::scheduledRun)) {
            start = std::min(start, i);
            break;
        }
    }
    // The steps since the last user entry (all of them when there is none).
    std::optional<std::size_t> firstStep;
    for (std::size_t i = n; i-- > 0;) {
        const TranscriptEntry& entry = entries[i];
        if (entry.role == EntryRole::user)
            break;
        if (entry.role == EntryRole::tool)
            firstStep = i;
    }
    if (firstStep)
        start = std::min(start, *firstStep);
    // Links: a card finds them only in assistant text that holds "http".
    const auto scan = static_cast<std::size_t>(RecordRetention::linkScanEntries);
    for (std::size_t i = n > scan ? n - scan : 0; i < start; ++i) {
        const TranscriptEntry& entry = entries[i];
        if (entry.role == EntryRole::assistant && entry.text.find("http") != std::string::npos) {
            start = i;
            break;
        }
    }
    return start;
}

} // namespace tolvan
