#pragma once
// The row heights one conversation view works with: which remembered table answers for the rows
// at the current style and width, the heights measured since the conversation or its layout last
// changed, and the rows the reader changed (opened, folded, expanded, selected in). A changed
// row's height belongs to its changed state, not to the row as it is made anew, so it is never
// remembered; the view keeps such a row's state and draws it as the reader left it.
//
// Tables are looked up by style on each use, never held by address: the store reorders them as
// other views use theirs.
//
// Threads: the main thread only, like the view that owns it.

#include "app/fleet/FleetTypes.hpp"
#include "app/fleet/conversations/RowHeightStore.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

namespace tolvan {

class ConversationRowHeights {
public:
    /// What a measured height depends on besides the row itself.
    struct Style {
        AgentRef ref;
        /// The conversation's epoch: a new one is a new conversation in the same pane.
        std::int64_t epoch = -1;
        /// The visible width; 0 before the view has one.
        double width = 0;
        /// The layout key (RowHeightStyle::layout): text size, fonts, density, diffs.
        std::string layout;
        /// The theme's colours: changing them alone changes no height.
        std::string colours;
        bool raw = false;
        bool operator==(const Style&) const = default;
    };

    /// lastMeasured holds at most this many heights; a new one past it empties it first.
    static constexpr std::size_t measuredLimit = 50'000;

    explicit ConversationRowHeights(RowHeightStore& store) : store_(store) {}

    /// Called each time the view builds its rows. Another pane or epoch forgets the changed
    /// rows; another pane, epoch, raw mode or layout also forgets the heights measured so far.
    void use(const Style& style);
    /// The height known for the row: the current width's table, then what was measured since
    /// the last reset, then the first table used since then. Nothing for fingerprint 0.
    std::optional<double> height(std::uint64_t fingerprint) const;
    /// A laid-out row's height at `width`. Dropped for fingerprint 0 and for a changed row; kept
    /// in the store only for a positive finite width.
    void record(double height, std::uint64_t fingerprint, std::int64_t row, double width);
    /// The reader is about to change the row: from now on its heights are not remembered.
    void keep(std::int64_t row) { kept_.insert(row); }
    bool isKept(std::int64_t row) const { return kept_.contains(row); }
    const std::set<std::int64_t>& kept() const { return kept_; }
    const std::optional<Style>& style() const { return style_; }
    /// The store style of the current table; nothing while the width is 0.
    const std::optional<RowHeightStore::Style>& table() const { return table_; }
    const std::optional<RowHeightStore::Style>& placementTable() const { return placement_; }

private:
    const RowHeightStore::Table* find(const RowHeightStore::Style& style) const;
    RowHeightStore::Style storeStyle(double width) const;

    RowHeightStore& store_;
    std::optional<Style> style_;
    std::optional<RowHeightStore::Style> table_;
    std::optional<RowHeightStore::Style> placement_;
    std::unordered_map<std::uint64_t, double> lastMeasured_;
    std::set<std::int64_t> kept_;
};

/// The handle a row's views use to tell the conversation's heights that the reader changes the
/// row; absent (a null `heights`) outside a conversation, where keeping does nothing.
struct RowKeeper {
    ConversationRowHeights* heights = nullptr;
    std::int64_t number = -1;
    void keep() const {
        if (heights != nullptr)
            heights->keep(number);
    }
    bool operator==(const RowKeeper&) const = default;
};

} // namespace tolvan
