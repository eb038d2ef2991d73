// The streaming reveal of the newest reply: a new pane's reply shows whole, an extended reply
// keeps what was shown, another reply starts from nothing, and the share of the row drawn.

#include "app/conversation/rows/ConversationReveal.hpp"

#include "core/records/Characters.hpp"
#include "core/terminal/LiveReply.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace conversationrevealtest {

using namespace tolvan;

const AgentRef pane{"m", "%1"};
const AgentRef other{"m", "%2"};

/// The share of `text` drawn when its first `shown` bytes are revealed: the characters that
/// start within them over all its characters.
double characterShare(std::size_t shown, const std::string& text) {
    const std::vector<std::string_view> all = characters::split(text);
    std::size_t seen = 0;
    for (std::string_view c : all)
        seen += static_cast<std::size_t>(c.data() - text.data()) < shown ? 1 : 0;
    return static_cast<double>(seen) / static_cast<double>(all.size());
}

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

TEST(ConversationReveal, AReplyOfCharactersOfSeveralBytesIsRevealedToItsLastByteAtWhitespace) {
    // The pacing counts characters and the count is kept as an offset in the reply's bytes: a
    // reply with dashes, CJK characters or emoji reaches its end, each step at a character's
    // start before whitespace, and is then drawn whole.
    struct Case {
        const char* name;
        std::string reply;
    };
    std::string list = "## Seventy lines";
    for (int line = 1; line <= 70; ++line)
        list += "\n- line " + std::to_string(line) +
                ": the quick brown fox jumps over the lazy dog \xe2\x80\x94 \xe8\xa1\x8c " +
                std::to_string(line);
    list += "\n\nThat is the whole list \xf0\x9f\x8e\x89";
    const std::vector<Case> cases{
        {"a short reply ending in an emoji", "Done \xe2\x80\x94 all green \xe2\x9c\x85"},
        {"a list of CJK lines", list},
        {"CR LF line ends", "First line\r\nSecond line \xc3\xa9t\xc3\xa9\r\nThird"}};
    for (const Case& c : cases) {
        ConversationReveal r;
        ASSERT_FALSE(r.start(pane, true, std::string("Hello")));
        // Another reply of the same pane starts from nothing.
        ASSERT_TRUE(r.start(pane, true, c.reply)) << c.name;
        ASSERT_EQ(r.shown, 0u) << c.name;
        int steps = 0;
        while (r.step()) {
            ASSERT_LT(++steps, 10000) << c.name << ": the reveal never reaches the end";
            ASSERT_LT(r.shown, c.reply.size()) << c.name;
            EXPECT_TRUE(c.reply[r.shown] == ' ' || c.reply[r.shown] == '\n' ||
                        c.reply[r.shown] == '\r')
                << c.name << " at " << r.shown;
        }
        EXPECT_EQ(r.shown, c.reply.size()) << c.name;
        EXPECT_FALSE(r.fraction(pane, r.text)) << c.name << ": still under the fade";
    }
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

TEST(ConversationReveal, AReplyTallerThanTheScreenKeepsWhatWasSeenOfItAsItsStartScrollsAway) {
    auto lines = [](int from, int to) {
        std::string out;
        for (int line = from; line <= to; ++line)
            out += (line > from ? "\n\n" : "") + std::string("Line ") + std::to_string(line) +
                   " of the long reply.";
        return out;
    };
    ConversationReveal r;
    r.start(pane, true, lines(1, 20));
    // The screen now holds only the reply's newest lines: what was seen of them stays shown and
    // only the lines after it are revealed.
    const std::string tail = lines(5, 24);
    EXPECT_TRUE(r.start(pane, true, tail));
    EXPECT_EQ(r.shown, tail.find("Line 20 of the long reply.") + 26);
    while (r.step()) {
    }
    // Once recorded, the whole reply shows at once up to the line last seen.
    const std::string whole = lines(1, 30);
    EXPECT_TRUE(r.start(pane, true, whole));
    EXPECT_EQ(r.shown, whole.find("Line 24 of the long reply.") + 26);
    while (r.step()) {
    }
    EXPECT_FALSE(r.fraction(pane, whole));
    EXPECT_FALSE(r.start(pane, true, whole));
}

TEST(ConversationReveal, AReplyTallerThanTheScreenKeepsItsPlaceWhereverTheRevealStoodInIt) {
    // The screen moves on by a line or more while the reveal stands anywhere in what it shows:
    // inside a word's run of a line, after a line too short to tell from another (a piece of a
    // line wrapped in a narrow pane), at a list item's wrapped end. The reader keeps the place.
    struct Case {
        const char* name;
        std::string before, after;
        std::string seen; // the end of what was shown of `before`
    };
    const Case cases[] = {
        {"mid line", "Line 1 of it.\n\nLine 2 of it.\n\nLine 3 of it.",
         "Line 2 of it.\n\nLine 3 of it.\n\nLine 4 of it.", "Line 3 of"},
        {"short wrapped piece", "Line 1 of the long\n reply.\n\nLine 2 of the long\n reply.",
         "Line 2 of the long\n reply.\n\nLine 3 of the long\n reply.",
         "Line 2 of the long\n reply."},
        {"two lines gone",
         "- item 1 \u2014\n\u884c 1\n- item 2 \u2014\n\u884c 2\n- item 3 \u2014\n\u884c 3",
         "- item 3 \u2014\n\u884c 3\n- item 4 \u2014\n\u884c 4", "\u884c 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConversationReveal r;
        r.start(pane, true, c.before);
        r.shown = c.before.find(c.seen) + c.seen.size();
        EXPECT_TRUE(r.start(pane, true, c.after));
        EXPECT_EQ(r.shown, c.after.find(c.seen) + c.seen.size());
    }
    // What was seen has all gone above: the newer text is new to the reader.
    ConversationReveal r;
    r.start(pane, true, std::string("Line 1 of it.\n\nLine 2 of it.\n\nLine 3 of it."));
    r.shown = 5;
    EXPECT_TRUE(r.start(pane, true, std::string("Line 3 of it.\n\nLine 4 of it.")));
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

TEST(ConversationReveal, ItAnswersAsTheContinuationRuleOverAnyOrderOfTexts) {
    // The reveal keeps the letters form of the texts it compared last: whatever order texts
    // come in (growing, rewritten, going back to an older one, equal ones), each start and each
    // share read must come out as the rule itself says.
    const std::vector<std::string> texts = {
        "Hello",        "Hello there", "hello, THERE friend",
        "Other words",  "...",         "",
        "Hello there!", "ΟΔΟΣ",        "οδοσ και",
        "Hello",
    };
    ConversationReveal r;
    r.start(pane, true, texts[0]);
    unsigned pick = 7;
    for (int i = 0; i < 200; ++i) {
        pick = pick * 1103515245u + 12345u;
        const std::string& next = texts[(pick >> 8) % texts.size()];
        const std::string before = r.text;
        r.shown = 3;
        const bool continued = StreamReveal::continues(before, next);
        // The share read before the new text is taken.
        const auto share = r.fraction(pane, next);
        const std::size_t count = before == next || continued ? 3 : 0;
        if (next.empty() || count >= next.size())
            EXPECT_FALSE(share) << i;
        else
            EXPECT_EQ(share, characterShare(count, next)) << i;
        r.start(pane, true, next);
        EXPECT_EQ(r.shown, continued ? std::min<std::size_t>(3, next.size()) : 0)
            << i << " " << before << " -> " << next;
    }
}

TEST(ConversationReveal, AReplyGrowingInChunksIsComparedAsTheWholeTextWouldBe) {
    // A streaming reply reduces only what follows its last whitespace: chunks that end inside
    // a word, inside a multi-byte character, on a capital sigma (whose lower case depends on
    // the letter after it) or on whitespace must be judged as the whole text would be.
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        /// The last chunk is a new text of its own, not one more piece.
        bool lastReplaces = false;
    };
    const std::vector<Case> cases = {
        {"words", {"The parser ", "now skips", " blank", " lines\n\n", "and keeps"}},
        {"a sigma ending a chunk", {"Η ΟΔΟΣ", "Α ΜΕΝΕΙ ", "ΟΔΟΣ", " και ΟΔΟΣ", "Σ"}},
        {"a character cut in two", {"caf\xc3", "\xa9 cr\xc3\xa8", "me ", "\xc3\x89t\xc3", "\xa9"}},
        {"whitespace only", {"   ", "\n\n", " \t", "word"}},
        {"no whitespace at all", {"abc", "DEF", "ghi"}},
        {"a rewrite after growing", {"first words ", "more", "", "first WORDS more and on"}, true},
        {"another reply after growing", {"first words ", "more", "Second answer"}, true},
    };
    for (const auto& c : cases) {
        ConversationReveal r;
        r.start(pane, true, std::string("x"));
        std::string text;
        for (std::size_t i = 0; i < c.chunks.size(); ++i) {
            const std::string& chunk = c.chunks[i];
            text = c.lastReplaces && i + 1 == c.chunks.size() ? chunk : text + chunk;
            const std::string before = r.text;
            r.shown = 1;
            const bool continued = StreamReveal::continues(before, text);
            const auto share = r.fraction(pane, text);
            const std::size_t count = before == text || continued ? 1 : 0;
            if (text.empty() || count >= text.size())
                EXPECT_FALSE(share) << c.name << " " << i;
            else
                EXPECT_EQ(share, characterShare(count, text)) << c.name << " " << i;
            r.start(pane, true, text);
            EXPECT_EQ(r.shown, continued ? std::min<std::size_t>(1, text.size()) : 0)
                << c.name << " " << i << ": " << before << " -> " << text;
        }
    }
}

TEST(ConversationReveal, ALongReplyIsComparedAsTheRuleSaysWithoutItsLettersKept) {
    // Over a MiB (a reply recorded after it streamed in, a long line without a break) the
    // letters form is made and compared a piece at a time: every way two such texts differ or
    // agree must come out as the rule says.
    const std::string line(3 << 19, 'x');
    std::string sigmas;
    for (int i = 0; i < 200'000; ++i)
        sigmas += "ΟΔΟΣ";
    const struct Case {
        const char* what;
        std::string older, newer;
    } cases[] = {
        {"the same line", line, line},
        {"the line grown", line, line + "yz and the end"},
        {"its last letter other", line + "a", line + "b"},
        {"upper case and marks differ only", line + "Done.", line + "done!"},
        {"the newer shorter", line + "and more", line},
        {"a short reply then the long one recorded", "Here it is: xxxx", "Here it is: " + line},
        {"a short reply then another long one", "Here it is: xxxx", "Something else " + line},
        {"sigmas across the pieces", sigmas, sigmas + " και"},
        {"a sigma made final", sigmas + " και", sigmas},
    };
    for (const Case& c : cases) {
        ConversationReveal r;
        const SharedString older(c.older);
        r.start(pane, true, older);
        r.shown = 5;
        const bool continued = StreamReveal::continues(c.older, c.newer);
        // The share read before the newer text is taken, and the newer taken.
        const auto share = r.fraction(pane, SharedString(c.newer));
        ASSERT_TRUE(share) << c.what;
        EXPECT_EQ(*share, continued ? 5.0 / static_cast<double>(c.newer.size()) : 0) << c.what;
        r.start(pane, true, SharedString(c.newer));
        EXPECT_EQ(r.shown, continued ? std::min<std::size_t>(5, c.newer.size()) : 0) << c.what;
        EXPECT_FALSE(r.keeps(older)) << c.what;
    }
}

TEST(ConversationReveal, ItKeepsTheNewestReplyAsTheRowHoldsItAndLetsTheOneBeforeGo) {
    // A long answer written again under its id, tens of MiB each time: the reveal held its own
    // copy of the newest and, in the letters it compares by, copies of the newest and the one
    // before it.
    const std::string body(256 * 1024, 'a');
    const SharedString before("Here is the table: " + body);
    const SharedString newest("Here is the table: " + body + " and its last row.");
    ConversationReveal r;
    EXPECT_FALSE(r.start(pane, true, before));
    EXPECT_EQ(static_cast<const void*>(r.text.data()), static_cast<const void*>(before.data()));
    // The newer form continues the one shown: the two are compared, then the newer is taken.
    EXPECT_TRUE(r.start(pane, true, newest));
    EXPECT_EQ(r.shown, before.size());
    EXPECT_EQ(static_cast<const void*>(r.text.data()), static_cast<const void*>(newest.data()))
        << "the reveal holds a copy of the row's text";
    EXPECT_FALSE(r.keeps(before)) << "the form before is still held";
    // The share drawn is read from the row's text as before.
    ASSERT_TRUE(r.fraction(pane, newest));
    EXPECT_DOUBLE_EQ(*r.fraction(pane, newest),
                     static_cast<double>(before.size()) / static_cast<double>(newest.size()));
    EXPECT_FALSE(r.keeps(before));
}

TEST(ConversationReveal, TheShareDrawnIsOfTheCharactersShownNotOfTheirBytes) {
    // Each reply continues its first words; the share of the row drawn is the characters shown
    // over the reply's characters (its bytes' share ran ahead of the words revealed).
    struct Case {
        const char* name;
        std::string shown;
        std::string rest;
        std::size_t shownCharacters;
        std::size_t allCharacters;
    };
    const std::vector<Case> cases{
        {"plain ASCII", "Hello there.", " More words follow here.", 12, 36},
        {"accented letters", "D\xc3\xa9j\xc3\xa0 vu.", " \xc3\x89t\xc3\xa9 caf\xc3\xa9.", 8, 18},
        {"CJK", "\xe8\xa1\x8c \xe8\xa1\x8c", " \xe8\xa1\x8c\xe8\xa1\x8c\xe8\xa1\x8c", 3, 7},
        {"a flag and a skin tone", "Go \xf0\x9f\x87\xab\xf0\x9f\x87\xb7",
         " \xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd done", 4, 11},
        {"CR LF line breaks", "One\r\nTwo", "\r\nThree", 7, 13},
    };
    for (const Case& c : cases) {
        ConversationReveal r;
        EXPECT_FALSE(r.start(pane, true, c.shown)) << c.name;
        const std::string whole = c.shown + c.rest;
        EXPECT_TRUE(r.start(pane, true, whole)) << c.name;
        EXPECT_EQ(r.shown, c.shown.size()) << c.name;
        const auto share = r.fraction(pane, whole);
        ASSERT_TRUE(share) << c.name;
        EXPECT_DOUBLE_EQ(*share, static_cast<double>(c.shownCharacters) /
                                     static_cast<double>(c.allCharacters))
            << c.name;
    }
}

} // namespace conversationrevealtest
