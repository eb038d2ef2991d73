// Following the newest row: a reader scrolling up stops it, growing content keeps the view at the
// bottom, reaching the end again starts it; and the prompt the top of the view belongs to.

#include "app/conversation/rows/ConversationFollowing.hpp"

#include <gtest/gtest.h>

#include <set>

namespace conversationfollowingtest {

using namespace tolvan;
using Geometry = ConversationFollowing::Geometry;

/// A 400-point view over `content` points of rows, scrolled so that its top is at `top`.
Geometry at(double top, double content) {
    return {600, 400, content, 0, top, top + 400};
}

TEST(ConversationFollowing, TheReaderScrollingUpStopsFollowingAndOffersTheJump) {
    ConversationFollowing f;
    EXPECT_FALSE(f.geometryChanged(at(600, 1000)));
    f.setReaderScrolling(true);
    // Less than a point up: still following.
    f.geometryChanged(at(599.5, 1000));
    EXPECT_TRUE(f.following());
    // 100 points up, 100 from the end: following stops and the jump is offered.
    f.geometryChanged(at(500, 1000));
    EXPECT_FALSE(f.following());
    EXPECT_TRUE(f.canJumpToLatest());
    // Text streams in while the reader reads: the view stays where the reader is.
    EXPECT_FALSE(f.geometryChanged(at(500, 1200)));
    EXPECT_FALSE(f.following());
    // A fling that ends within 40 points of the end follows again.
    f.geometryChanged(at(770, 1200));
    EXPECT_TRUE(f.following());
    EXPECT_FALSE(f.canJumpToLatest());
}

TEST(ConversationFollowing, GrowingContentKeepsAnUntouchedViewAtTheBottom) {
    ConversationFollowing f;
    f.geometryChanged(at(600, 1000));
    // New rows, nobody touching the view: scroll to the new end.
    EXPECT_TRUE(f.geometryChanged(at(600, 1300)));
    EXPECT_TRUE(f.following());
    EXPECT_FALSE(f.canJumpToLatest());
    // The scroll that follows reaches the end: nothing more to do.
    EXPECT_FALSE(f.geometryChanged(at(900, 1300)));
}

TEST(ConversationFollowing, ALayoutChangeWhileTheReaderScrollsNeverPullsTheViewToTheEnd) {
    ConversationFollowing f;
    f.geometryChanged(at(600, 1000));
    f.setReaderScrolling(true);
    // The reader's first points up, and the list re-estimating its height on the way: still
    // within reach of the end, following, but the view stays where the reader has it.
    EXPECT_FALSE(f.geometryChanged(at(590, 1000)));
    EXPECT_FALSE(f.geometryChanged(at(590, 1020)));
    EXPECT_TRUE(f.following());
    // The scroll stops short of the end: now it catches up; stopping at the end needs nothing.
    EXPECT_TRUE(f.setReaderScrolling(false));
    f.geometryChanged(at(620, 1020));
    f.setReaderScrolling(true);
    EXPECT_FALSE(f.setReaderScrolling(false));

    // A layout change that leaves the end out of reach while the reader scrolls stops following,
    // and the scroll's end does not bring it back.
    f.setReaderScrolling(true);
    EXPECT_FALSE(f.geometryChanged(at(620, 1500)));
    EXPECT_FALSE(f.following());
    EXPECT_FALSE(f.setReaderScrolling(false));
    // Snapping (a new pane, the newest-message request) follows again.
    f.snapToBottom();
    EXPECT_TRUE(f.following());
    EXPECT_FALSE(f.readerScrolling());
    EXPECT_TRUE(f.geometryChanged(at(600, 1600)));
}

TEST(ConversationFollowing, AnEndOnlyGuessedIsNeverTheBottom) {
    ConversationFollowing f;
    f.geometryChanged(at(600, 1000));
    // A jump up to a prompt: the list, not having built its last row, guesses the end just
    // under the visible bottom. That is not the bottom: following stays off, nothing pulls the
    // view there, and the jump to the newest row is offered.
    f.stopFollowing();
    Geometry guessed = at(300, 720);
    guessed.endKnown = false;
    EXPECT_FALSE(f.geometryChanged(guessed));
    EXPECT_FALSE(f.following());
    EXPECT_FALSE(f.atBottom());
    EXPECT_TRUE(f.canJumpToLatest());
    // The same place with the last row built and really ending there is the bottom.
    EXPECT_FALSE(f.geometryChanged(at(320, 720)));
    EXPECT_TRUE(f.following());

    // Following, a new row comes in below and is not built yet: the view still goes to the end.
    Geometry grown = at(320, 900);
    grown.endKnown = false;
    EXPECT_TRUE(f.geometryChanged(grown));
    EXPECT_TRUE(f.following());
}

TEST(ConversationFollowing, PromptPlaceAndThePreviousPromptJump) {
    const std::set<std::int64_t> prompts{12, 20, 21};
    auto isPrompt = [&](std::int64_t n) { return prompts.contains(n); };
    using Place = ConversationFollowing::PromptPlace;
    struct Case {
        std::int64_t top;
        std::optional<Place> place;
        std::optional<std::int64_t> previous;
    };
    const Case cases[] = {
        {11, std::nullopt, std::nullopt},     // no prompt at or above the top row
        {12, Place{12, false}, std::nullopt}, // the very first prompt: nothing above it
        {15, Place{12, true}, 12},            // inside a prompt's rows: its start
        {20, Place{20, false}, 12},           // at a prompt's first row: the one before
        {21, Place{21, false}, 20},
        {30, Place{21, true}, 21},
    };
    for (const auto& c : cases) {
        const auto place = ConversationFollowing::promptPlace(c.top, 10, isPrompt);
        EXPECT_EQ(place, c.place) << c.top;
        EXPECT_EQ(ConversationFollowing::previousPrompt(place, 10, isPrompt), c.previous) << c.top;
    }
    // Rows before the first listed one are not searched.
    EXPECT_FALSE(ConversationFollowing::promptPlace(15, 13, isPrompt));
}

TEST(ConversationFollowing, TheHeaderNamesAPromptOnlyPastItsOwnMessage) {
    // Rows 12-14 are one message (its time, the prompt, its attachments), 15 the answer.
    const auto entryOf = [](std::int64_t n) -> std::int64_t { return n <= 14 ? 7 : n - 7; };
    using Place = ConversationFollowing::PromptPlace;
    const struct {
        std::optional<Place> place;
        std::int64_t top;
        bool shown;
    } cases[] = {
        {std::nullopt, 12, false},     // no prompt at or above the top row
        {Place{13, false}, 13, false}, // on the prompt's own row
        {Place{13, true}, 14, false},  // on its attachments, its page opened under a chip
        {Place{13, true}, 15, true},   // on the answer
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConversationFollowing::headerShown(c.place, c.top, entryOf), c.shown) << c.top;
}

} // namespace conversationfollowingtest
