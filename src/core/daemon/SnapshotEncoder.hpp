#pragma once
// The snapshot event line a daemon pushes to its subscribers, made from what changed since the
// last line. Every list of the snapshot (agents, queue items, spaces, tabs, layouts, status
// lines) is held in runs of elements shared between snapshots (see SharedList): the text of each
// run is kept, and a run the last line had already is not looked at again; in a run that is new,
// each element's kept text is used when the element is the one encoded before (or equal to it),
// and only what changed is encoded again. What is left (the machine, the time, the output
// watches) is encoded whole: it is a few fields. The line is handed out as those kept texts, not
// joined: a status change costs its agent's text, its run's and a pointer per run, not an
// encoding or a copy of the fleet. Joined, the line is byte for byte the one
// TolvanDaemon::snapshotEvent makes.
//
// Threads: one caller at a time (the daemon's push queue).

#include "core/attention/AttentionRecords.hpp"
#include "core/daemon/LineSocket.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

namespace tolvan {

class SnapshotEncoder {
public:
    SnapshotEncoder();

    /// The `{"event":"snapshot","snapshot":...}` line of `snapshot`, as the pieces it is
    /// written from: the kept texts of the lists' runs, shared, and the bytes between them.
    std::shared_ptr<const SharedLine> line(const MachineSnapshot& snapshot);
    /// The same line as one string.
    std::string eventLine(const MachineSnapshot& snapshot) { return line(snapshot)->joined(); }
    /// How many elements of the lists the last line encoded afresh (the rest came from what
    /// was kept).
    std::size_t encodedLast() const { return encodedLast_; }

    /// The kept texts of one list's elements, joined.
    template <typename Value> class ListText {
    public:
        using Key = std::function<std::string(const Value&)>;
        using Encode = std::function<std::string(const Value&)>;
        ListText(Key key, Encode encode) : key_(std::move(key)), encode_(std::move(encode)) {}

        /// Appends the elements' texts, separated by commas, to `out` (a piece per run, shared
        /// with what is kept); adds the number encoded afresh to `encoded`.
        void append(SharedLine& out, const SharedList<Value>& list, std::size_t& encoded);
        /// Lets go of everything kept (the list is absent from the snapshot).
        void clear() {
            runs_.clear();
            elements_.clear();
        }

    private:
        using Run = typename SharedList<Value>::Run;
        struct KeptRun {
            /// Held so that the run is not changed in place nor its address used again.
            std::shared_ptr<const Run> run;
            /// The run's elements' texts, each after a comma.
            std::shared_ptr<const std::string> text;
            std::uint64_t seen = 0;
        };
        struct KeptElement {
            std::shared_ptr<const Value> value;
            std::string text;
        };
        /// The kept text of `value`, encoded again when it differs from what was encoded.
        const std::string& textOf(const std::shared_ptr<const Value>& value, std::size_t& encoded);

        Key key_;
        Encode encode_;
        std::uint64_t generation_ = 0;
        std::unordered_map<const Run*, KeptRun> runs_;
        std::unordered_map<std::string, KeptElement> elements_;
    };

private:
    ListText<PanexAgent> agents_;
    ListText<AttentionItem> queue_;
    ListText<PanexWorkspace> workspaces_;
    ListText<PanexTab> tabs_;
    ListText<TabLayout> layouts_;
    ListText<std::pair<const std::string, StatusLine>> statusLines_;
    std::size_t encodedLast_ = 0;
    /// A stand-in for the lists in the encoded rest, unlike any text a snapshot holds.
    std::string standIn_;
};

} // namespace tolvan
