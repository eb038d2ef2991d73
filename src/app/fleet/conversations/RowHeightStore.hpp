#pragma once
// Remembered heights of conversation rows, one table per text style (width, layout, raw or
// rendered), keyed by the rows' content fingerprints. The conversation archive saves the heights
// of a pane's own rows and restores them at launch, so a restored conversation lays out at once
// at the heights its rows had.
//
// Threads: main thread only.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tolvan {

struct RowHeightStore {
    /// A table at this many heights is emptied whole before a new fingerprint goes in: recording
    /// stays constant-time and memory bounded.
    static constexpr std::size_t tableLimit = 50'000;
    /// Styles kept at once; the least recently used one goes first.
    static constexpr std::size_t styleLimit = 8;

    struct Style {
        double width = 0;
        std::string layout;
        bool raw = false;
        bool operator==(const Style&) const = default;
    };
    struct Table {
        std::map<std::uint64_t, double> heights;
        bool operator==(const Table&) const = default;
        /// The row's height, replacing an earlier one; fingerprint 0 (no fingerprint) is never
        /// kept.
        void record(double height, std::uint64_t fingerprint);
    };
    /// The heights of one style as the archive keeps them.
    struct Saved {
        Style style;
        std::map<std::uint64_t, double> heights;
        bool operator==(const Saved&) const = default;
    };

    /// The most recently used style first; at most styleLimit.
    std::vector<std::pair<Style, Table>> tables;

    /// The style's table, made when missing; either way the style becomes the most recently
    /// used. The reference holds until the next call that changes `tables`.
    Table& table(const Style& style);
    /// Each saved style's table, in list order, takes the heights it does not hold yet (a height
    /// in memory wins over a saved one); a table at tableLimit heights is emptied before such a
    /// height goes in.
    void restore(const std::vector<Saved>& saved);
    /// Per style, in the store's order, the heights of the given fingerprints; styles with none
    /// are left out.
    std::vector<Saved> selection(const std::vector<std::uint64_t>& fingerprints) const;
};

} // namespace tolvan
