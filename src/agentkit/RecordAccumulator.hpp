#pragma once
// The interface through which a record tail drives any agent kind's record parser, the trimming
// rule every parser uses, the table of tool calls waiting for their results, and the retention
// limits with which every record in the system is read and held.

#include "agentkit/EntryList.hpp"
#include "agentkit/JSON.hpp"
#include "agentkit/Transcript.hpp"

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvan {

/// The limits with which every record file is read and held.
namespace RecordRetention {
/// Bytes read from the start of a record too large to read whole.
inline constexpr std::int64_t headBytes = 524288;
/// Bytes read from the end of such a record.
inline constexpr std::int64_t tailBytes = 4194304;
/// Most entries a held transcript keeps.
inline constexpr std::int64_t maxEntries = 2000;
/// Most retained entry bytes a held transcript keeps.
inline constexpr std::int64_t maxBytes = 16777216;
/// Newest entries a transcript keeps in memory at least while nobody reads it whole; the older
/// ones of its window are read again from the record when asked for (see briefStart).
inline constexpr std::int64_t briefEntries = 16;
/// The newest entries in which a card looks for links (its evidence).
inline constexpr std::int64_t linkScanEntries = 80;
/// Seconds a transcript read whole stays whole in memory after that read.
inline constexpr double wholeSeconds = 120;
} // namespace RecordRetention

/// What a front trim removed: entries, and how many of them had the user role.
struct TrimResult {
    std::int64_t dropped = 0;
    std::int64_t droppedUsers = 0;
    bool operator==(const TrimResult&) const = default;
};

/// Drops entries from the front until at most `maxEntries` stay and the retained bytes of those
/// that stay, summed from the newest, do not exceed `maxBytes` (the newest always stays).
TrimResult trimEntries(EntryList& entries, std::int64_t maxEntries, std::int64_t maxBytes);
TrimResult trimEntries(std::vector<TranscriptEntry>& entries, std::int64_t maxEntries,
                       std::int64_t maxBytes);

/// The first of the entries a transcript keeps while nobody reads it whole: the newest
/// briefEntries, and further back whatever a reading of the newest entries depends on, so that
/// what is derived from a reading (the card's summary, whether the turn finished) is the same as
/// from the whole window: the last entry of a turn (not an event), every tool step since the
/// last user entry, and every assistant entry that may hold a link among the newest
/// linkScanEntries.
std::size_t briefStart(const EntryList& entries);

/// Tool calls opened and still waiting for their results, in the order they were first opened.
template <typename Value> struct OpenCalls {
    std::vector<std::string> order;
    std::map<std::string, Value, std::less<>> values;

    bool operator==(const OpenCalls&) const = default;

    /// Records the call as open; re-opening keeps its place in the order and replaces its value.
    void open(std::string id, Value value) {
        auto found = values.find(id);
        if (found != values.end()) {
            found->second = std::move(value);
            return;
        }
        order.push_back(id);
        values.emplace(std::move(id), std::move(value));
    }

    /// The value of the open call and forgets it; nothing when no such call is open.
    std::optional<Value> close(std::string_view id) {
        auto found = values.find(id);
        if (found == values.end())
            return std::nullopt;
        std::optional<Value> value = std::move(found->second);
        values.erase(found);
        order.erase(std::find(order.begin(), order.end(), id));
        return value;
    }

    /// The call opened most recently, or nothing.
    std::optional<std::pair<std::string, Value>> last() const {
        if (order.empty())
            return std::nullopt;
        return std::pair<std::string, Value>(order.back(), values.find(order.back())->second);
    }

    void removeAll() {
        order.clear();
        values.clear();
    }
};

/// An agent kind's record parser: a plain value whose copy carries the whole parser state.
///  - fresh(lines): a new accumulator for a reading, given every line about to be fed.
///  - feed(line): folds one record line in.
///  - transcript(): the transcript built so far (derived fields filled here); no change.
///  - needsFullReset(): the lines fed since the last full read cannot be applied
///    incrementally; the reader starts over from the start of the record.
///  - clearOpenCallsAtSeam(): forgets open tool calls; called once between the head and the
///    tail of a record read in two pieces.
///  - trimFront(maxEntries, maxBytes): trims the held entries with trimEntries.
template <typename A>
concept RecordAccumulator = std::copyable<A> &&
    requires(A a, const A& constA, const JSON& line, std::span<const JSON> lines,
             std::int64_t limit) {
    { A::fresh(lines) } -> std::same_as<A>;
    a.feed(line);
    { constA.transcript() } -> std::same_as<Transcript>;
    { constA.needsFullReset() } -> std::convertible_to<bool>;
    a.clearOpenCallsAtSeam();
    { a.trimFront(limit, limit) } -> std::same_as<TrimResult>;
};

} // namespace tolvan
