// A conversation view's row heights: what a change of style forgets, where a height is looked up,
// which measurements are remembered, and the rows the reader changed.

#include "app/conversation/rows/ConversationRowHeights.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace conversationrowheightstest {

using namespace tolvan;

using Style = ConversationRowHeights::Style;

Style base() {
    return {{"studio", "%1"}, 3, 800, "13.0|mono|system|regular|diffs", "dark", false};
}

TEST(ConversationRowHeights, ChangingTheStyleForgetsWhatNoLongerHolds) {
    struct Case {
        const char* what;
        void (*change)(Style&);
        bool keepsChangedRows;
        bool keepsMeasured;
        bool knowsTheMeasuredRow;
    };
    const Case cases[] = {
        {"colours", [](Style& s) { s.colours = "light"; }, true, true, true},
        {"width", [](Style& s) { s.width = 640; }, true, true, true},
        {"raw", [](Style& s) { s.raw = true; }, true, false, false},
        {"text size", [](Style& s) { s.layout = "15.0|mono|system|regular|diffs"; }, true, false,
         false},
        // A new conversation in the pane, or another pane: the same store style still answers
        // from its table.
        {"epoch", [](Style& s) { s.epoch = 4; }, false, false, true},
        {"pane", [](Style& s) { s.ref.pane = "%2"; }, false, false, true},
    };
    for (const auto& c : cases) {
        RowHeightStore store;
        ConversationRowHeights heights(store);
        heights.use(base());
        heights.record(100, 7, 3, 800);
        // Measured at another width only: known through what was measured since the reset.
        heights.record(50, 8, 4, 999);
        heights.keep(5);
        Style next = base();
        c.change(next);
        heights.use(next);
        EXPECT_EQ(heights.isKept(5), c.keepsChangedRows) << c.what;
        EXPECT_EQ(heights.height(8), c.keepsMeasured ? std::optional(50.0) : std::nullopt)
            << c.what;
        EXPECT_EQ(heights.height(7), c.knowsTheMeasuredRow ? std::optional(100.0) : std::nullopt)
            << c.what;
    }
}

TEST(ConversationRowHeights, TheCurrentTableAnswersFirstThenTheMeasuredThenTheFirstTable) {
    RowHeightStore store;
    ConversationRowHeights heights(store);
    heights.use(base());
    heights.record(100, 7, 3, 800);
    // A later measurement at another width changes what was measured, not the current table.
    heights.record(60, 7, 3, 500);
    EXPECT_EQ(heights.height(7), 100);
    EXPECT_EQ(heights.table(), (RowHeightStore::Style{800, base().layout, false}));

    // Resized: the new width's table has nothing yet, the last measurement answers.
    Style narrow = base();
    narrow.width = 640;
    heights.use(narrow);
    EXPECT_EQ(heights.height(7), 60);
    EXPECT_EQ(heights.placementTable(), (RowHeightStore::Style{800, base().layout, false}));
    heights.record(80, 7, 3, 640);
    EXPECT_EQ(heights.height(7), 80);
    EXPECT_FALSE(heights.height(0));
    EXPECT_FALSE(heights.height(9));
}

TEST(ConversationRowHeights, OnlyUnchangedRowsWithFingerprintsAtARealWidthAreRemembered) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        std::uint64_t fingerprint;
        std::int64_t row;
        double width;
        bool inStore;
        bool known;
    };
    const Case cases[] = {
        {"a row at the visible width", 7, 3, 800, true, true},
        {"a row the reader changed", 7, 5, 800, false, false},
        {"a row without a fingerprint", 0, 3, 800, false, false},
        {"no width", 7, 3, 0, false, true},
        {"a negative width", 7, 3, -10, false, true},
        {"an infinite width", 7, 3, inf, false, true},
        {"a width that is no number", 7, 3, nan, false, true},
    };
    for (const auto& c : cases) {
        RowHeightStore store;
        ConversationRowHeights heights(store);
        heights.use(base());
        heights.keep(5);
        heights.record(120, c.fingerprint, c.row, c.width);
        std::size_t stored = 0;
        for (const auto& [style, table] : store.tables)
            stored += table.heights.size();
        EXPECT_EQ(stored, c.inStore ? 1u : 0u) << c.what;
        EXPECT_EQ(heights.height(c.fingerprint).has_value(), c.known) << c.what;
    }
}

TEST(ConversationRowHeights, ARowKeptBeforeItChangesKeepsItsEarlierHeightOnly) {
    RowHeightStore store;
    ConversationRowHeights heights(store);
    heights.use(base());
    // Folded, the row measures 30; the reader opens it (keeping it first), and it measures 400.
    heights.record(30, 7, 3, 800);
    RowKeeper{&heights, 3}.keep();
    heights.record(400, 7, 3, 800);
    EXPECT_EQ(heights.height(7), 30);
    EXPECT_EQ(store.tables.front().second.heights.at(7), 30);
    // A keeper outside a conversation keeps nothing.
    RowKeeper{}.keep();
    EXPECT_EQ(heights.kept(), (std::set<std::int64_t>{3}));
    // The same conversation at another style still knows the row as changed.
    Style wide = base();
    wide.width = 1200;
    heights.use(wide);
    EXPECT_TRUE(heights.isKept(3));
}

TEST(ConversationRowHeights, TablesAreFoundByStyleWhateverOrderOtherViewsLeaveTheStoreIn) {
    RowHeightStore store;
    ConversationRowHeights first(store);
    ConversationRowHeights second(store);
    Style other = base();
    other.width = 500;
    first.use(base());
    first.record(100, 7, 3, 800);
    second.use(other);
    second.record(70, 7, 3, 500);
    // Other views' styles move these tables down the store's order.
    for (int i = 0; i < 3; ++i) {
        Style more = base();
        more.width = 300 + i;
        store.table({more.width, more.layout, false});
    }
    EXPECT_EQ(first.height(7), 100);
    EXPECT_EQ(second.height(7), 70);
    // As many again as the store keeps push both out.
    for (std::size_t i = 0; i < RowHeightStore::styleLimit; ++i)
        store.table({1000.0 + static_cast<double>(i), base().layout, false});
    // Both tables are gone; what each view measured since its reset still answers.
    EXPECT_EQ(first.height(7), 100);
    EXPECT_EQ(second.height(7), 70);
}

TEST(ConversationRowHeights, WhatWasMeasuredIsBounded) {
    RowHeightStore store;
    ConversationRowHeights heights(store);
    heights.use(base());
    for (std::uint64_t f = 1; f <= ConversationRowHeights::measuredLimit; ++f)
        heights.record(10, f, 0, 0);
    EXPECT_EQ(heights.height(1), 10);
    // One more row empties it first; a row already held replaces its height in place.
    heights.record(20, 2, 0, 0);
    EXPECT_EQ(heights.height(1), 10);
    heights.record(30, ConversationRowHeights::measuredLimit + 1, 0, 0);
    EXPECT_FALSE(heights.height(1));
    EXPECT_EQ(heights.height(ConversationRowHeights::measuredLimit + 1), 30);
}

} // namespace conversationrowheightstest
