// The scroll bar's extent of the laid-out rows: remembered heights where known, the mean of the
// known ones for the rest, gaps and insets; and a place on the bar back to a row.

#include "app/conversation/rows/ConversationExtent.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace conversationextenttest {

using namespace tolvan;

TEST(ConversationExtent, KnownHeightsPlaceRowsAndUnknownOnesTakeTheMeanOfTheKnown) {
    ConversationExtent e;
    // Rows of 100 and 300, one never measured (counts 200), spacing 8, insets of 14.
    e.reset({100.0, std::nullopt, 300.0}, 8, 14);
    EXPECT_DOUBLE_EQ(e.top(0), 14);
    EXPECT_DOUBLE_EQ(e.top(1), 14 + 100 + 8);
    EXPECT_DOUBLE_EQ(e.top(2), 14 + 100 + 8 + 200 + 8);
    EXPECT_DOUBLE_EQ(e.total(), 14 + 100 + 8 + 200 + 8 + 300 + 14);
    // Measuring the row replaces the estimate.
    e.measured(1, 50);
    EXPECT_DOUBLE_EQ(e.top(2), 14 + 100 + 8 + 50 + 8);
    EXPECT_DOUBLE_EQ(e.total(), 14 + 100 + 8 + 50 + 8 + 300 + 14);
    // Nothing known at all: every row counts the fallback height.
    e.reset({std::nullopt, std::nullopt}, 8, 14);
    EXPECT_DOUBLE_EQ(e.total(), 14 + 2 * ConversationExtent::fallbackHeight + 8 + 14);
    e.reset({}, 8, 14);
    EXPECT_DOUBLE_EQ(e.total(), 28);
    EXPECT_FALSE(e.at(0));
}

TEST(ConversationExtent, APlaceOnTheBarIsARowAndTheDistanceIntoIt) {
    ConversationExtent e;
    e.reset({100.0, 50.0, 300.0}, 8, 14);
    const struct {
        double y;
        std::size_t row;
        double into;
    } cases[] = {
        {0, 0, 0},                               // in the inset above the first row
        {14, 0, 0},  {60, 0, 46}, {118, 0, 104}, // the gap below a row belongs to it
        {122, 1, 0}, {180, 2, 0}, {400, 2, 220}, {10'000, 2, 9'820}, // past the end: the last row
    };
    for (const auto& c : cases) {
        const auto place = e.at(c.y);
        ASSERT_TRUE(place) << c.y;
        EXPECT_EQ(place->first, c.row) << c.y;
        EXPECT_DOUBLE_EQ(place->second, c.into) << c.y;
    }
}

} // namespace conversationextenttest
