// The rows a conversation view builds: the first screen by weight, the carried-over range after
// new rows and trims, and the order in which growth adds rows.

#include "app/conversation/rows/ConversationWindow.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

namespace conversationwindowtest {

using namespace tolvan;
using namespace tolvan::ConversationWindow;

TEST(ConversationWindowRules, FirstScreenTakesTheNewestRowsPastTheWeight) {
    struct Case {
        std::vector<std::int64_t> weights;
        std::int64_t start;
    };
    const Case cases[] = {
        {{}, 0},
        {{4'000, 3'000, 2'500}, 0}, // 5,500 after two rows is still within: all three
        {{1'000, 6'000, 10}, 1},    // 6,010 after two rows: the oldest is left to growth
        {{9, 5'990, 10}, 1},        // exactly 6,000 passes the weight already
        {{1, 2, 6'000}, 2},         // one heavy newest row passes alone
        {{100, 100, 100}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(firstScreenStart(c.weights), c.start) << c.weights.size();
}

TEST(ConversationWindowRules, StoredRangeFollowsItsRowsAcrossTrimsPanesAndEpochs) {
    const AgentRef pane{"m", "%1"}, other{"m", "%2"};
    const auto stored = absolute(pane, 3, 100, 10, 20, 20); // rows 110..120 of 120
    EXPECT_EQ(relative(stored, pane, 3, 100), (Range{10, 20, 20}));
    // Trimming five rows keeps the range on the same rows.
    EXPECT_EQ(relative(stored, pane, 3, 105), (Range{5, 15, 15}));
    // Every row trimmed away: an empty range at the front.
    EXPECT_EQ(relative(stored, pane, 3, 500), (Range{0, 0, 0}));
    EXPECT_FALSE(relative(stored, other, 3, 100));
    EXPECT_FALSE(relative(stored, pane, 4, 100));
    EXPECT_FALSE(relative(std::nullopt, pane, 3, 100));
}

TEST(ConversationWindowRules, RowsToBuild) {
    const std::vector<std::int64_t> twelve(12, 1'000);
    struct Case {
        std::optional<Range> current;
        std::pair<std::int64_t, std::int64_t> rows;
    };
    const Case cases[] = {
        {std::nullopt, {6, 12}},       // the first screen
        {Range{4, 10, 10}, {4, 12}},   // reached the newest row then: follows the two new ones
        {Range{4, 8, 10}, {4, 8}},     // ended earlier: keeps its upper bound
        {Range{20, 30, 30}, {12, 12}}, // more than the log holds now: cut to the rows there are
        {Range{5, 3, 10}, {5, 5}},     // never an upside-down range
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rowsToBuild(c.current, twelve), c.rows);
        EXPECT_EQ(rowsShown(c.current, twelve, false), c.rows);
        // A view told to wait shows nothing until a range is stored, then the same rows.
        const std::pair<std::int64_t, std::int64_t> nothingYet{12, 12};
        EXPECT_EQ(rowsShown(c.current, twelve, true), c.current ? c.rows : nothingYet);
    }
    EXPECT_EQ(rowsToBuild(std::nullopt, {}), (std::pair<std::int64_t, std::int64_t>{0, 0}));
    EXPECT_EQ(rowsShown(std::nullopt, {}, true), (std::pair<std::int64_t, std::int64_t>{0, 0}));
}

TEST(ConversationWindowRules, GrowthAddsNewerRowsFirstThenOlderOnesUntilAllAreBuilt) {
    std::pair<std::int64_t, std::int64_t> range{3, 4};
    std::vector<std::int64_t> order;
    while (auto row = nextRow(range, 6)) {
        order.push_back(*row);
        range = grown(range, 6);
    }
    EXPECT_EQ(order, (std::vector<std::int64_t>{4, 5, 2, 1, 0}));
    EXPECT_EQ(range, (std::pair<std::int64_t, std::int64_t>{0, 6}));
    EXPECT_FALSE(nextRow({0, 0}, 0));
}

TEST(ConversationWindowRules, ALongMessagesRunIsLaidOutNearTheShownPartOrAboveItAndThenStays) {
    // The row's shown part is [1000, 1600); the list builds rows 300 out of it.
    struct Case {
        const char* name;
        double top, bottom;
        bool following, laidOut, exact, expected;
    };
    const Case cases[] = {
        {"shown", 1100, 1300, false, false, false, true},
        {"shown, at its exact height", 1100, 1300, false, false, true, true},
        {"across the top edge", 900, 1100, false, false, false, true},
        {"within reach above", 500, 700, false, false, false, true},
        // While the view follows its newest row (it keeps to the end), one above waits for the
        // frames between.
        {"within reach above, following", 500, 700, true, false, false, false},
        {"across the top edge, following", 900, 1100, true, false, false, true},
        // At the height it will take, it waits for the frames between (nextPieceNear) unless
        // it is shown.
        {"within reach above, at its exact height", 500, 700, false, false, true, false},
        {"within reach below, at its exact height", 1700, 1900, false, false, true, false},
        {"across the top edge, at its exact height", 900, 1100, false, false, true, true},
        {"across the bottom edge, at its exact height", 1500, 1700, true, false, true, true},
        {"within reach below", 1900, 2400, false, false, false, true},
        {"beyond reach below", 1950, 2400, false, false, false, false},
        // Above, growing would move the text shown: laid out at once, unless the view follows
        // its newest row (it keeps to the end; those are laid out a frame at a time) or the
        // piece already stands at the height it will take.
        {"beyond reach above", 100, 650, false, false, false, true},
        {"beyond reach above, following", 100, 650, true, false, false, false},
        {"beyond reach above, at its exact height", 100, 650, false, false, true, false},
        {"laid out before, far below now", 5000, 6000, false, true, false, true},
        {"laid out before, far above now", 0, 100, false, true, true, true},
        // Up to four reaches above at once; beyond that a message of thousands of runs would be
        // laid out whole in one frame.
        {"four reaches above", 100, 450, false, false, false, true},
        {"beyond four reaches above", -800, -300, false, false, false, false},
        // One at its height that the reader left more than four reaches behind goes again (it
        // then stands at that height): only the pieces around the shown part stay drawn.
        {"laid out before, at its height, left far above", -2000, -300, false, true, true, false},
        {"laid out before, at its height, left far below", 2900, 3500, true, true, true, false},
        {"laid out before, at its height, four reaches below", 2800, 3000, false, true, true, true},
        {"laid out before, not measured, left far above", -2000, -300, false, true, false, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pieceLaidOut(c.top, c.bottom, 1000, 1600, 300, c.following, c.laidOut, c.exact),
                  c.expected)
            << c.name;
    // Nothing told about the list: every piece; a row not placed yet (NaN): none.
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(pieceLaidOut(1e9, 1e9 + 10, -inf, inf, 0, false, false));
    EXPECT_FALSE(pieceLaidOut(0, 400, nan, nan, 300, false, false));
    EXPECT_FALSE(pieceLaidOut(0, 400, nan, nan, 300, true, false));
    // A row not placed for a moment lets go of none it laid out.
    EXPECT_TRUE(pieceLaidOut(0, 400, nan, nan, 300, false, true, true));
}

TEST(ConversationWindowRules, BetweenFramesThePiecesWithinReachAreLaidOutNearestFirst) {
    using Spans = std::vector<Span>;
    // The shown part is [1000, 1600) and the reach 300.
    struct Case {
        const char* name;
        Spans pieces;
        int expected;
    };
    const Case cases[] = {
        {"none", {}, -1},
        {"the nearer of one above and one below", {{600, 300, false}, {1650, 300, false}}, 1},
        {"the nearer of one below and one above", {{650, 300, false}, {1750, 300, false}}, 0},
        {"a shown one first", {{500, 400, false}, {1200, 300, false}}, 1},
        {"laid out ones are skipped", {{1200, 300, true}, {1700, 200, false}}, 1},
        {"beyond reach is left alone", {{0, 600, false}, {1950, 400, false}}, -1},
        {"every one laid out", {{900, 200, true}, {1100, 300, true}}, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nextPieceNear(c.pieces, 1000, 1600, 300), c.expected) << c.name;
}

TEST(ConversationWindowRules, WhileFollowingThePiecesAboveAreLaidOutNearestFirst) {
    using Spans = std::vector<Span>;
    struct Case {
        const char* name;
        Spans pieces;
        double shownTop;
        int expected;
    };
    const Case cases[] = {
        {"the nearest above the shown part", {{0, 400}, {410, 400}, {820, 400, true}}, 900, 1},
        {"across the edge counts as above", {{0, 400}, {410, 400}}, 500, 1},
        {"then the next one up", {{0, 400}, {410, 400, true}, {820, 400, true}}, 900, 0},
        {"none left above", {{0, 400, true}, {410, 400, true}, {820, 400}}, 800, -1},
        {"only below", {{0, 400}, {410, 400}}, -100, -1},
        {"measured ones have their heights already",
         {{0, 400}, {410, 400, false, true}, {820, 400, true}},
         900,
         0},
        {"no pieces", {}, 900, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nextPieceAbove(c.pieces, c.shownTop), c.expected) << c.name;
}

/// A stack of `count` pieces of 100 points with 10 between, none measured.
PieceStack even(std::size_t count) {
    return PieceStack(std::vector<PieceStack::Piece>(count, {100, 10}));
}

TEST(ConversationWindowRules, AStackPlacesItsPiecesAndMovesOnlyThoseBelowAMeasuredOne) {
    PieceStack stack = even(5);
    EXPECT_DOUBLE_EQ(stack.top(0), 0);
    EXPECT_DOUBLE_EQ(stack.top(3), 330);
    EXPECT_DOUBLE_EQ(stack.extent(), 550);
    EXPECT_TRUE(stack.measured(2, 250));
    EXPECT_DOUBLE_EQ(stack.top(2), 220);
    EXPECT_DOUBLE_EQ(stack.top(3), 480);
    EXPECT_DOUBLE_EQ(stack.extent(), 700);
    // The same height again moves nothing.
    EXPECT_FALSE(stack.measured(2, 250));
    EXPECT_FALSE(stack.measured(9, 50));
}

TEST(ConversationWindowRules, AStackLaysOutOnlyThePiecesNearTheShownPart) {
    // A stack of 100,000 pieces, 110 points a piece, shown 50,000 pieces down: what is laid out
    // is within reach of the shown part, not counted from the top.
    constexpr double reach = 300;
    PieceStack stack = even(100'000);
    const double top = 50'000 * 110.0;
    const std::vector<int> laid = stack.laid(top, top + 600, reach, false);
    ASSERT_FALSE(laid.empty());
    EXPECT_TRUE(std::is_sorted(laid.begin(), laid.end()));
    // Up to four reaches above (not following: they would move the text shown), one reach below.
    EXPECT_EQ(laid.front(), 50'000 - 11);
    EXPECT_EQ(laid.back(), 50'000 + 8);
    // Following, none above the shown part: they come a frame at a time (step), nearest first.
    PieceStack followed = even(100'000);
    const std::vector<int> near = followed.laid(top, top + 600, reach, true);
    EXPECT_EQ(near.front(), 50'000);
    EXPECT_EQ(followed.step(top, top + 600, reach, false), 50'000 - 1);
    EXPECT_EQ(near.back(), 50'000 + 8);
    // A piece once laid out and not measured stays laid out wherever the reader goes; measured,
    // it goes once the reader has left it four reaches behind, and comes back within them.
    PieceStack read = even(1'000);
    read.laid(0, 600, reach, true);
    read.measured(0, 100);
    EXPECT_EQ(read.laid(50'000, 50'600, reach, true).front(), 1);
    EXPECT_EQ(read.laid(1'000, 1'600, reach, true).front(), 0);
    // A piece always laid out (a code block) is, however far away; nothing new is laid out
    // while the row is not placed.
    std::vector<PieceStack::Piece> pieces(1'000, {100, 10});
    pieces[900].always = true;
    PieceStack mixed(std::move(pieces));
    EXPECT_EQ(mixed.laid(0, 600, reach, true).back(), 900);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Asked first while unplaced, then placed: each call lays out, so each is a statement.
    const std::size_t unplaced = mixed.laid(nan, nan, reach, true).size();
    EXPECT_EQ(unplaced, mixed.laid(0, 600, reach, true).size());
}

TEST(ConversationWindowRules, AStackLaysOutItsWaitingPiecesOneAStepNearestFirst) {
    constexpr double reach = 300;
    std::vector<PieceStack::Piece> pieces(20, {100, 10, true});
    PieceStack stack(pieces);
    // Measured pieces wait unless shown: the shown ones at once, then one a step within reach,
    // the nearest first, until none is left.
    const std::vector<int> shown = stack.laid(1'100, 1'300, reach, true);
    EXPECT_EQ(shown, (std::vector<int>{10, 11}));
    std::vector<int> steps;
    for (int next; (next = stack.step(1'100, 1'300, reach, false)) >= 0;)
        steps.push_back(next);
    EXPECT_EQ(steps, (std::vector<int>{9, 12, 8, 13, 7, 14}));
    // Above the shown part while following: the pieces not measured yet, nearest first.
    pieces.assign(20, {100, 10});
    pieces[16].exact = true;
    PieceStack above(pieces);
    EXPECT_EQ(above.laid(2'000, 2'200, 0, true), (std::vector<int>{18, 19}));
    EXPECT_EQ(above.step(2'000, 2'200, 0, true), 17);
    EXPECT_EQ(above.step(2'000, 2'200, 0, true), 15);
}

} // namespace conversationwindowtest
