// The remembered row heights: one table per text style, the most recently used style first, at
// most eight styles and 50,000 heights a table, and launch restores that never overwrite what
// was measured since.

#include "app/fleet/conversations/RowHeightStore.hpp"

#include <gtest/gtest.h>

namespace rowheightstoretest {

using namespace tolvan;
using Style = RowHeightStore::Style;

std::vector<Style> order(const RowHeightStore& store) {
    std::vector<Style> out;
    for (const auto& [style, table] : store.tables)
        out.push_back(style);
    return out;
}

TEST(RowHeightStore, StylesAreSeparateAndTheLeastRecentlyUsedGoes) {
    // Any difference makes another style: half a point of width, the diffs key, raw text.
    const Style base{600, "13.0|Mono|Glyphs|regular", false};
    const Style variants[] = {base,
                              {600.5, base.layout, false},
                              {600, base.layout + "|diffs", false},
                              {600, base.layout, true}};
    RowHeightStore store;
    for (std::size_t i = 0; i < std::size(variants); ++i)
        store.table(variants[i]).record(10.0 + static_cast<double>(i), 7);
    ASSERT_EQ(store.tables.size(), 4u);
    for (std::size_t i = 0; i < std::size(variants); ++i)
        EXPECT_EQ(store.table(variants[i]).heights.at(7), 10.0 + static_cast<double>(i));

    // Asking moves a style to the front; the ninth style pushes out the one used longest ago.
    RowHeightStore lru;
    for (int i = 0; i < 9; ++i)
        lru.table({static_cast<double>(100 + i), "l", false}).record(1, 1);
    EXPECT_EQ(lru.tables.size(), RowHeightStore::styleLimit);
    EXPECT_EQ(lru.tables.front().first.width, 108);
    EXPECT_EQ(lru.tables.back().first.width, 101);
    lru.table({101, "l", false});
    EXPECT_EQ(lru.tables.front().first.width, 101);
    EXPECT_EQ(lru.tables.size(), RowHeightStore::styleLimit);
    // The first style asked for is gone: asking again gives an empty table, and pushes out the
    // one now used longest ago.
    EXPECT_TRUE(lru.table({100, "l", false}).heights.empty());
    EXPECT_EQ(lru.tables.back().first.width, 103);
}

TEST(RowHeightStore, AFullTableEmptiesWholeForANewRow) {
    RowHeightStore::Table full;
    for (std::uint64_t f = 1; f <= RowHeightStore::tableLimit; ++f)
        full.heights.emplace(f, 20);
    struct Case {
        const char* what;
        std::uint64_t fingerprint;
        std::size_t size;
    };
    const Case cases[] = {
        {"a known row replaces its height, the rest stay", 5, RowHeightStore::tableLimit},
        {"a new row empties the table first", RowHeightStore::tableLimit + 1, 1},
        {"no fingerprint is never kept", 0, RowHeightStore::tableLimit},
    };
    for (const auto& c : cases) {
        RowHeightStore::Table table = full;
        table.record(33, c.fingerprint);
        EXPECT_EQ(table.heights.size(), c.size) << c.what;
        if (c.fingerprint != 0)
            EXPECT_EQ(table.heights.at(c.fingerprint), 33) << c.what;
        else
            EXPECT_FALSE(table.heights.contains(0)) << c.what;
    }
}

TEST(RowHeightStore, RestoringKeepsMeasuredHeightsAndOrdersStyles) {
    const Style a{500, "a", false}, b{500, "b", false}, c{500, "c", false};
    RowHeightStore store;
    store.table(a).record(40, 1);
    store.table(b);
    store.table(c);
    // a is known in full, b's saved list is empty: neither adds a height, both move forward, the
    // last of the list frontmost.
    store.restore({{a, {{1, 99}}}, {b, {}}});
    EXPECT_EQ(order(store), (std::vector<Style>{b, a, c}));
    EXPECT_EQ(store.table(a).heights, (std::map<std::uint64_t, double>{{1, 40}}));
    EXPECT_TRUE(store.table(b).heights.empty());
    // New rows of a known style go in beside the measured ones; a new style is made.
    const Style d{640, "a", false};
    store.restore({{a, {{1, 99}, {2, 50}}}, {d, {{3, 60}}}});
    EXPECT_EQ(store.table(a).heights, (std::map<std::uint64_t, double>{{1, 40}, {2, 50}}));
    EXPECT_EQ(store.table(d).heights.at(3), 60);
    // More than eight styles restored leave the last eight.
    std::vector<RowHeightStore::Saved> many;
    for (int i = 0; i < 10; ++i)
        many.push_back({{static_cast<double>(i), "m", false}, {{1, 1}}});
    RowHeightStore fresh;
    fresh.restore(many);
    ASSERT_EQ(fresh.tables.size(), RowHeightStore::styleLimit);
    EXPECT_EQ(fresh.tables.front().first.width, 9);
    EXPECT_EQ(fresh.tables.back().first.width, 2);
}

} // namespace rowheightstoretest
