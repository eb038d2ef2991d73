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
    /// A restored height goes into a table only while it holds at most this many.
    static constexpr std::size_t tableLimit = 49'999;

    struct Style {
        double width = 0;
        std::string layout;
        bool raw = false;
        bool operator==(const Style&) const = default;
    };
    struct Table {
        std::map<std::uint64_t, double> heights;
        bool operator==(const Table&) const = default;
    };
    /// The heights of one style as the archive keeps them.
    struct Saved {
        Style style;
        std::map<std::uint64_t, double> heights;
        bool operator==(const Saved&) const = default;
    };

    /// In the order the styles were first used.
    std::vector<std::pair<Style, Table>> tables;

    /// The style's table, made when missing.
    Table& table(const Style& style);
    /// Each saved style's table takes the heights it does not hold yet; a table that already
    /// holds more than tableLimit heights is emptied before such a height goes in.
    void restore(const std::vector<Saved>& saved);
    /// Per style, in the store's order, the heights of the given fingerprints; styles with none
    /// are left out.
    std::vector<Saved> selection(const std::vector<std::uint64_t>& fingerprints) const;
};

} // namespace tolvan
