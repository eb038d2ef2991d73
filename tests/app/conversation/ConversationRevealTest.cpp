// The streaming reveal of the newest reply: a new pane's reply shows whole, an extended reply
// keeps what was shown, another reply starts from nothing, and the share of the row drawn.

#include "app/conversation/ConversationReveal.hpp"

#include <gtest/gtest.h>

namespace conversationrevealtest {

using namespace tolvan;

const AgentRef pane{"m", "%1"};
const AgentRef other{"m", "%2"};

TEST(ConversationReveal, ANewPanesReplyShowsWholeAndAnExtendedOneKeepsWhatWasShown) {
    ConversationReveal r;
    EXPECT_FALSE(r.start(pane, false, std::string("ignored")));
    EXPECT_FALSE(r.ref);
    EXPECT_FALSE(r.start(pane, true, std::string("Hello there, reader.")));
    EXPECT_EQ(r.shown, r.text.size());
    EXPECT_FALSE(r.fraction(pane, r.text));

    // The reply grows: the old part stays shown, the rest streams in word by word.
    const std::string longer = "Hello there, reader. Here is more text that arrives later on.";
    EXPECT_TRUE(r.start(pane, true, longer));
    EXPECT_EQ(r.shown, 20u);
    ASSERT_TRUE(r.fraction(pane, longer));
    EXPECT_DOUBLE_EQ(*r.fraction(pane, longer), 20.0 / static_cast<double>(longer.size()));
    std::size_t steps = 0;
    while (r.step()) {
        ++steps;
        EXPECT_TRUE(r.shown == longer.size() || longer[r.shown] == ' ') << r.shown;
    }
    EXPECT_GT(steps, 1u);
    EXPECT_EQ(r.shown, longer.size());
    EXPECT_FALSE(r.fraction(pane, longer));
}

TEST(ConversationReveal, AnotherReplyStartsFromNothing) {
    ConversationReveal r;
    r.start(pane, true, std::string("First answer."));
    EXPECT_TRUE(r.start(pane, true, std::string("Something else entirely.")));
    EXPECT_EQ(r.shown, 0u);
    EXPECT_EQ(r.fraction(pane, "Something else entirely."), 0.0);
    // A text without letters or digits never continues.
    r.start(pane, true, std::string("..."));
    r.shown = 3;
    EXPECT_TRUE(r.start(pane, true, std::string("...!")));
    EXPECT_EQ(r.shown, 0u);
}

TEST(ConversationReveal, RowsOfOtherPanesAndOtherKindsAreDrawnWhole) {
    ConversationReveal r;
    r.start(pane, true, std::string("Answer"));
    r.start(pane, true, std::string("Answer that goes on"));
    EXPECT_FALSE(r.fraction(other, "Answer that goes on"));
    EXPECT_FALSE(r.fraction(pane, ""));
    // The last row is no longer a reply: the state stays with its pane and text.
    EXPECT_FALSE(r.start(pane, true, std::nullopt));
    EXPECT_EQ(r.text, "Answer that goes on");
    // Another pane without a reply takes the state over, empty.
    r.start(other, true, std::nullopt);
    EXPECT_EQ(r.ref, other);
    EXPECT_EQ(r.text, "");
}

} // namespace conversationrevealtest
