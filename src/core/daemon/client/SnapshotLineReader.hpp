#pragma once
// Reads the daemon's snapshot events of one subscription. A machine's snapshot line carries the
// whole machine (about 600 bytes an agent: 1.2 MB at 2,000 agents) and comes again on every
// status change, with nearly every element as the last line wrote it. Parsing the whole line
// into a JSON value and decoding every element cost tens of milliseconds a line; here the line
// is only scanned for where its elements begin and end, and an element whose bytes are those of
// one the last snapshot held is that element again (the very one, shared: the fleet's
// comparisons of two snapshots then pass over it without looking inside). Only the elements that
// differ are parsed and decoded.

#include "core/attention/AttentionRecords.hpp"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan {

class SnapshotLineReader {
public:
    /// What `read` made of a line.
    struct Read {
        /// False when the line is not a snapshot event this reader takes apart (another event,
        /// another shape, bytes that are not JSON): it is to be read as any other line.
        bool taken = false;
        /// The snapshot; nothing when the line was taken and its snapshot does not decode, as
        /// MachineSnapshot::decode would refuse it.
        std::optional<MachineSnapshot> snapshot;
        /// The elements of its lists that were parsed and decoded (the others were the last
        /// snapshot's).
        std::size_t decoded = 0;
    };

    /// Reads one line of the subscription. A snapshot taken keeps the line (moved out of
    /// `line`) and its elements for the next one; any other outcome leaves `line` as it was.
    Read read(std::string& line);

    /// Forgets the last snapshot (a new connection starts afresh).
    void reset();

private:
    /// The elements of one list as the last snapshot held them, beside the bytes they were
    /// decoded from (views into the kept line).
    template <typename T> struct Kept {
        std::vector<std::string_view> texts;
        std::vector<std::shared_ptr<const T>> values;
        /// The positions decoded afresh by the read that made these.
        std::vector<std::size_t> fresh;
    };
    using StatusEntry = std::pair<const std::string, StatusLine>;

    std::string line_;
    Kept<PanexAgent> agents_;
    Kept<AttentionItem> queue_;
    Kept<PanexWorkspace> workspaces_;
    Kept<PanexTab> tabs_;
    Kept<TabLayout> layouts_;
    Kept<StatusEntry> statusLines_;
    /// The last snapshot's status lines, which the next one's are made from.
    std::optional<SharedMap<std::string, StatusLine>> statusMap_;

    template <typename T> friend struct SnapshotListReading;
};

} // namespace tolvan
