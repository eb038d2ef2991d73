#pragma once
// One agent pane as a relay reply carries it, and its fitting to a byte budget: texts clipped to
// keep their ends, diffs cut to a line limit, a long screen shortened, and the oldest entries
// dropped in batches until the pane's JSON fits.

#include "agentkit/JSON.hpp"
#include "agentkit/StatusLine.hpp"
#include "agentkit/TranscriptEntry.hpp"
#include "core/attention/AttentionRecords.hpp"
#include "core/relay/WatchFleet.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolvan {

struct WatchPane {
    std::optional<WatchAgent> agent;
    std::optional<std::vector<WatchPendingQuestion>> questions;
    std::vector<TranscriptEntry> entries;
    std::vector<std::string> outgoing;
    std::optional<std::string> error;
    std::optional<std::string> screen;
    bool working = false;
    std::optional<StatusLine> statusLine;
    std::optional<std::string> activity;
    std::optional<Date> turnStarted;
    std::optional<std::vector<WatchOutgoing>> pending;
    std::optional<bool> zoomed;
    std::optional<std::string> branch;
    std::optional<std::vector<OutputWatch>> outputWatches;

    bool operator==(const WatchPane&) const = default;

    /// A copy cut toward `bytes` of relay JSON: every entry clipped (texts to `entryLimit`
    /// characters keeping their ends, diffs to `diffLimit` lines), a screen over half the budget
    /// cut to its last quarter, then the oldest eighth of the entries (at least one) dropped
    /// until it fits or none are left. Only entries and the screen shrink, so the result can
    /// still exceed the budget: `fits` says whether it does not. Negative limits count as 0.
    WatchPane fitting(std::int64_t bytes, std::int64_t entryLimit, std::int64_t diffLimit,
                      bool* fits = nullptr) const;

    /// Clips a text to its last `limit` characters behind "…" when it has more.
    static std::string clipped(const std::string& text, std::size_t limit);

    JSON encode() const;
    /// "entries", "outgoing" and "working" are required.
    static WatchPane decode(const JSON& json);
};

} // namespace tolvan
