#pragma once
// The snapshot event line a daemon pushes to its subscribers, made from what changed since the
// last line: each agent's and each queue item's text is kept and encoded again only when that
// agent or item changed, and the rest of the snapshot (spaces, tabs, layouts, status lines) is
// encoded whole. The line is byte for byte the one TolvanDaemon::snapshotEvent makes.
//
// Threads: one caller at a time (the daemon's push queue).

#include "core/attention/AttentionRecords.hpp"

#include <memory>
#include <string>
#include <unordered_map>

namespace tolvan {

class SnapshotEncoder {
public:
    SnapshotEncoder();

    /// The `{"event":"snapshot","snapshot":...}` line of `snapshot`.
    std::string eventLine(const MachineSnapshot& snapshot);
    /// How many agents and items the last line encoded afresh (the rest came from the cache).
    std::size_t encodedLast() const { return encodedLast_; }

private:
    template <typename Value> struct Kept {
        /// Shared with the snapshot it was encoded from: the same element again is known
        /// without comparing it.
        std::shared_ptr<const Value> value;
        std::string text;
        std::uint64_t seen = 0;
    };
    /// The cached text of `value` under `key`, encoded again when the value differs.
    template <typename Value>
    const std::string& textOf(std::unordered_map<std::string, Kept<Value>>& cache,
                              const std::string& key, const std::shared_ptr<const Value>& value);

    std::unordered_map<std::string, Kept<PanexAgent>> agents_;   // by pane
    std::unordered_map<std::string, Kept<AttentionItem>> items_; // by fingerprint
    std::uint64_t generation_ = 0;
    std::size_t encodedLast_ = 0;
    /// Stand-ins for the two lists in the encoded rest, unlike any text a snapshot holds, and
    /// their encoded text.
    std::string agentsStandIn_, queueStandIn_;
    std::string agentsMark_, queueMark_;
};

} // namespace tolvan
