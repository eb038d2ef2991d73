// Prompt boxes on screens: faint text told from typed text, rules, cleaning, matching and the
// keystrokes between two typed texts.

#include "core/plugins/AgentPromptText.hpp"

#include <gtest/gtest.h>

namespace pt = tolvan::AgentPromptText;

TEST(AgentPromptText, FaintTextIsVisibleButNotTyped) {
    struct Case {
        std::string line, plain, typed;
    } cases[] = {
        {"ab\x1b[2mcd\x1b[0me", "abcde", "abe"},
        {"a\x1b[38;5;2mb", "ab", "ab"},      // the 2 is a palette index
        {"a\x1b[38;2;1;2;3;2mb", "ab", "a"}, // the last 2 is a code of its own
        {"\x1b[2ma\x1b[mb", "ab", "b"},      // an empty rendition resets
        {"\x1b[2ma\x1b[22mb", "ab", "b"},
        {"\x1b]0;title\x07x", "x", "x"},   // window title ended by BEL
        {"\x1b]0;title\x1b\\x", "x", "x"}, // ... or by ESC backslash
        {"\x1b(Bx", "Bx", "Bx"},           // charset selection: the B stays
        {"x\x1b", "x", "x"},
        {"x\x1b[12", "x", "x"}, // unfinished sequence ends the walk
        {"\x1b[2Kx", "x", "x"}, // other final bytes are ignored
    };
    for (const auto& c : cases) {
        auto line = pt::visible(c.line);
        EXPECT_EQ(line.plain, c.plain) << c.line;
        EXPECT_EQ(line.typed, c.typed) << c.line;
    }
}

TEST(AgentPromptText, RulesAndSpaces) {
    std::string rule19, rule20;
    for (int i = 0; i < 19; ++i)
        rule19 += "─";
    rule20 = rule19 + "─";
    EXPECT_FALSE(pt::isRule(rule19));
    EXPECT_TRUE(pt::isRule(rule20));
    EXPECT_TRUE(pt::isRule("╭" + rule20 + rule20 + "╮"));
    EXPECT_TRUE(pt::isRule("─── ↑ 2 more " + rule20));

    EXPECT_EQ(pt::leadingSpaces("  x"), 2u);
    EXPECT_EQ(pt::leadingSpaces("\u00A0\u00A0x"), 0u);
    EXPECT_EQ(pt::droppingLeadingSpace("\u00A0x"), "x");
    EXPECT_EQ(pt::droppingLeadingSpace("  x"), " x");
    EXPECT_EQ(pt::droppingLeadingSpace("x "), "x ");
    EXPECT_EQ(pt::droppingLeadingSpace(""), "");
    // A space carrying a combining mark is another character: it stays.
    EXPECT_EQ(pt::droppingLeadingSpace(" \u0301x"), " \u0301x");
}

TEST(AgentPromptText, CleaningAndMatching) {
    EXPECT_EQ(pt::clean({"abc  ", "", ""}, false), "abc");
    EXPECT_EQ(pt::clean({"abc  ", "", ""}, true), "abc\n\n");
    EXPECT_EQ(pt::clean({""}, false), "");
    EXPECT_EQ(pt::clean({"", ""}, false), "");
    EXPECT_EQ(pt::clean({" a\u00A0 ", "b"}, false), " a\nb");

    EXPECT_TRUE(pt::matches("fix", "fix   \n\n", false));
    EXPECT_FALSE(pt::matches("fix", "fix   \n\n", true));
    EXPECT_TRUE(pt::matches("fix\n\n", "fix   \n\n", true));
    EXPECT_FALSE(pt::matches("fix ", "fix", false));
}

TEST(AgentPromptText, Keystrokes) {
    EXPECT_EQ(pt::keystrokes("hello", "help me", "\n"), "\x7f\x7fp me");
    EXPECT_EQ(pt::keystrokes("a", "a", "\n"), "");
    EXPECT_EQ(pt::keystrokes("", "x\ny", "\x1b\r"), "x\x1b\ry");
    // One delete per user-perceived character, whatever its bytes.
    EXPECT_EQ(pt::keystrokes("ok 👍🏽", "ok", "\n"), "\x7f\x7f");
    // e and e with a combining accent differ: the whole character goes.
    EXPECT_EQ(pt::keystrokes("cafe\u0301", "cafe", "\n"), "\x7f"
                                                          "e");
}

TEST(AgentPromptText, Message) {
    EXPECT_EQ(pt::message("", {"/a"}), "/a");
    EXPECT_EQ(pt::message("hi", {}), "hi");
    EXPECT_EQ(pt::message("fix it", {"/tmp/a.png", "", "/tmp/b.txt"}),
              "fix it\n/tmp/a.png\n/tmp/b.txt");
}
