/*
 * Small terminal screens, written as plain or ANSI text, are passed to the functions that read an
 * agent's state off a screen: its mode, its plain text, a faint suggestion, a menu, the text in
 * the prompt box. Most checks are tables whose loops use EXPECT and print the row's screen, so one
 * failing row does not hide the ones after it. The later tests feed one screen to several readers,
 * to show that a menu and a prompt line with the same marker are told apart. The tests share no
 * state.
 */
#include <gtest/gtest.h>

#include "core/attention/ScreenReading.hpp"

namespace tolvan {
namespace {

using ScreenReading::claudeMode;
using ScreenReading::faintAfter;
using ScreenReading::suggestion;

// The mode is the text between the marker and the first " on", so "run on save on" gives "run",
// and a marker followed directly by "on" gives nothing. A marked line without a mode is passed
// over: in the third row the answer comes from the line above it.
TEST(ScreenReading, ClaudeModeFromTheLowestMarkedLine) {
    struct Row {
        const char* screen;
        std::optional<std::string> mode;
    } rows[] = {
        {"output\n  ⏸ alpha mode on (beta)  \n", "alpha mode"},
        {"⏵⏵ alpha mode on (beta)", "alpha mode"},
        {"⏵⏵ accept edits on\n⏸ nothing here", "accept edits"},
        {"⏸ on", std::nullopt},
        {"⏸ run on save on", "run"},
        {"plain on line", std::nullopt},
        {"", std::nullopt},
    };
    for (const Row& row : rows)
        EXPECT_EQ(claudeMode(row.screen), row.mode) << row.screen;
}

// Trailing spaces go from each line, but the newline stays, so a second line of inverse spaces
// leaves "bold\n". Links may end in BEL or in ESC and a backslash. A sequence cut off by the end
// of the text is dropped whole.
TEST(ScreenReading, PlainTextAndLastLinesOfAnAnsiRead) {
    struct Row {
        const char* ansi;
        const char* plain;
    } rows[] = {
        {"\x1b[0;1mbold\x1b[0m  \n\x1b[0;7m   \x1b[0m", "bold\n"},
        // Spaces before a rendition change stay in the ANSI form but not in the plain one.
        {"ab   \x1b[0;7m\x1b[0m\nc", "ab\nc"},
        {"\x1b]8;;https://x.test\x07link\x1b]8;;\x1b\\ end", "link end"},
        {"\x1b(Bx\x1b[?25hy", "xy"},
        {"cut \x1b[38;5", "cut"},
        {"\x1b", ""},
        {"❯ \x1b[2mrun\x1b[22m", "❯ run"},
        {"", ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ScreenReading::plainText(row.ansi), row.plain) << row.ansi;
    EXPECT_EQ(ScreenReading::lastLines("a\nb\nc", 2), "b\nc");
    EXPECT_EQ(ScreenReading::lastLines("a\nb\nc", 3), "a\nb\nc");
    // Asking for more lines than there are returns the whole text.
    EXPECT_EQ(ScreenReading::lastLines("a\nb\nc", 9), "a\nb\nc");
    // An empty line counts as a line, so the result starts with its newline.
    EXPECT_EQ(ScreenReading::lastLines("a\n\nc", 2), "\nc");
    EXPECT_EQ(ScreenReading::lastLines("abc", 0), "");
}

// The first argument is the parameter text of a rendition sequence, the second the faint state
// before it; the result is the state after all its parameters are applied in order.
TEST(ScreenReading, FaintStateAfterRenditionSequences) {
    EXPECT_TRUE(faintAfter("2", false));
    EXPECT_TRUE(faintAfter("1;2", false));
    // No parameters at all mean a reset, just like "0".
    EXPECT_FALSE(faintAfter("", true));
    EXPECT_FALSE(faintAfter("0", true));
    EXPECT_FALSE(faintAfter("22", true));
    EXPECT_TRUE(faintAfter("38;5;245", true));
    EXPECT_TRUE(faintAfter("38;2;1;2;3", true));
    // The colour's own numbers (here a 2 and a 0) are skipped, not read as renditions.
    EXPECT_FALSE(faintAfter("38;2;2;0;0", false));
    // Colour 38;5 takes exactly one number, the 0, so the 2 after it is a rendition again and
    // turns faint on.
    EXPECT_TRUE(faintAfter("38;5;0;2", false));
    EXPECT_TRUE(faintAfter("99", true));
    EXPECT_FALSE(faintAfter("99;x", true)); // a piece that is no number counts as 0
}

// A suggestion counts only if all the text after the marker is faint; typed text before or after
// it gives nothing, though trailing spaces do no harm. A cursor move is dropped without leaving a
// space, so "run" and "it" join. An empty prompt further down hides an older suggestion.
TEST(ScreenReading, SuggestionReadsOnlyTheLowestPromptLine) {
    const std::string faint = "\x1B[2m";
    const std::string plain = "\x1B[22m";
    struct Row {
        std::string screen;
        std::optional<std::string> expected;
    } rows[] = {
        {"❯ " + faint + " run the tests " + plain, "run the tests"},
        {"\x1B[1m❯\x1B[0m " + faint + "fix \x1B[38;5;245mit\x1B[38;2;1;2;3m now" + plain,
         "fix it now"},
        {"❯ " + faint + "run\x1B[5Cit" + plain, "runit"},
        {"❯ typed " + faint + "more" + plain, std::nullopt},
        {"❯ " + faint + "Try \"fix lint errors\"" + plain, std::nullopt},
        {"❯ " + faint + "a\x1B[m  ", "a"},
        {"❯ " + faint + "a\x1B[0mb", std::nullopt},
        {"❯ " + faint + "old" + plain + "\n❯ ", std::nullopt},
        {"no prompt here", std::nullopt},
        {"❯ " + faint + "x\x1B[", "x\x1B["},
    };
    for (const Row& row : rows)
        EXPECT_EQ(suggestion(row.screen), row.expected) << row.screen;
}

} // namespace
} // namespace tolvan

namespace tolvan {
namespace {

TEST(ScreenReading, MenuForwardsAndPromptFallbacks) {
    const std::string screen = "Which one?\n❯ 1. SQLite\n  2. Postgres";
    EXPECT_EQ(ScreenReading::menu(screen).size(), 2u);
    for (AttentionKind kind : allAttentionKinds)
        EXPECT_EQ(ScreenReading::option("Postgres", kind, ScreenReading::menu(screen))->number, 2);
    EXPECT_EQ(ScreenReading::defaultQuestionMarkers(), defaultQuestionMarkers());
    EXPECT_TRUE(ScreenReading::isQuestionScreen("Do you want to proceed?",
                                                ScreenReading::defaultQuestionMarkers()));

    // Kinds without an input plugin: no prompt read, plain comparison and plain keystrokes.
    EXPECT_FALSE(AgentPrompt::read("❯ hello", AgentKind::gemini));
    // The common start "ab" is kept: two deletes remove "cd", then "xy" is typed.
    EXPECT_EQ(AgentPrompt::keystrokes("abcd", "abxy", AgentKind::gemini), "\x7f\x7f"
                                                                          "xy");
    EXPECT_EQ(AgentPrompt::keystrokes("abcd", "abxy", "nobody", AgentInputPlugins{}), "\x7f\x7f"
                                                                                      "xy");
    EXPECT_TRUE(AgentPrompt::shows("hello", "hello", "nobody", AgentInputPlugins{}));
}

} // namespace
} // namespace tolvan

namespace tolvan {
namespace {

TEST(ScreenReading, CodexMenuFooterAndPromptBoxReadLikeTheOtherAgents) {
    const std::string footer = "  gpt-5.1-codex high \u00b7 ~/src/app";
    const std::string menu = "Implement this plan?\n\n"
                             "\u203a 1. Yes, implement this plan  Switch to Default mode\n"
                             "  2. Yes, clear context and implement  Fresh thread\n"
                             "  3. No, stay in Plan mode  Keep planning\n\n" +
                             footer;
    std::optional<Question> question = ScreenReading::codexOperationMenu(menu);
    ASSERT_TRUE(question);
    EXPECT_EQ(question->text, "Implement this plan?");
    EXPECT_EQ(question->options.size(), 3u);
    EXPECT_EQ(ScreenReading::codexModelStatus(menu)->effort, "high");
    // The same marker without numbered options is a prompt line, not a menu.
    EXPECT_FALSE(ScreenReading::codexOperationMenu("\u203a fix the tests\n\n" + footer));

    // The prompt box goes through the Codex input plugin: typed text reads back, and the
    // keys that change it are plain deletes and text.
    const std::string box = "\u203a fix the tests\n\n" + footer;
    EXPECT_EQ(AgentPrompt::read(box, AgentKind::codex), "fix the tests");
    // The reverse also holds: a selected menu option must not read back as typed text.
    EXPECT_FALSE(AgentPrompt::read(menu, AgentKind::codex));
    EXPECT_TRUE(AgentPrompt::shows("fix the tests", "fix the tests", AgentKind::codex));
    EXPECT_EQ(AgentPrompt::keystrokes("fix it", "fix tests", AgentKind::codex), "\x7f\x7ftests");
}

} // namespace
} // namespace tolvan
