// The find bar's fast matcher against the general one: every text and query must give the same
// matches, offsets, lines and columns. The texts mix what terminals print around ASCII: CR LF,
// combining marks, wide and astral characters, emoji with modifiers, broken UTF-8, and the
// characters whose case folding spells ASCII letters.

#include "app/terminal/TerminalFindMatcher.hpp"

#include <gtest/gtest.h>

#include <random>

using namespace tolvan;

namespace {

void expectSame(const std::string& text, const std::string& query) {
    EXPECT_EQ(TerminalFindMatcher::matches(text, query),
              TerminalRecentOutputMatcher::matches(text, query))
        << "text '" << text << "' query '" << query << "'";
}

} // namespace

TEST(TerminalFindMatcher, MatchesTheGeneralMatcherOnChosenTexts) {
    const std::pair<std::string, std::string> cases[] = {
        {"Build ok\nbuild failed\nBUILD", "build"},
        {"a\r\nb\r\nab", "b"},   // CR LF is one character and ends no line
        {"a\r\nb", "\nb"},       // a hit from inside a CR LF
        {"x\r\n\xcc\x81y", "y"}, // a combining mark after CR LF
        {"e\xcc\x81 e", "e"},    // a hit inside a character
        {"\xe6\x97\xa5\xe6\x9c\xac ok\n\xe6\x97\xa5 ok", "ok"},
        {"\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd done", "done"},
        {"bad \xff\xfe bytes \xe6\x97 cut", "bytes"},
        {"\xe2\x84\xaa is kelvin, k is k", "k"}, // the general matcher decides
        {"stra\xc3\x9f"
         "e strasse",
         "ss"},
        {"aaaa", "aa"}, // no overlap
        {"abc", "abcd"},
        {"end\n", "\n"},
        {"\n\n", "\n"},
        {"1\xef\xb8\x8f\xe2\x83\xa3 keycap 1", "1"},
        {"\xd8\x80"
         "1 prepended",
         "1"}, // a prepended mark leans on the next character
    };
    for (const auto& [text, query] : cases)
        expectSame(text, query);
}

TEST(TerminalFindMatcher, MatchesTheGeneralMatcherOnMixedRandomTexts) {
    const std::vector<std::string> pieces{
        "a",
        "A",
        "b",
        "B",
        "ab",
        " ",
        "\n",
        "\r",
        "\r\n",
        "\t",
        "x",
        "\xc3\xa9",         // é
        "\xcc\x81",         // combining acute
        "\xe6\x97\xa5",     // 日
        "\xf0\x9f\x91\x8d", // 👍
        "\xf0\x9f\x8f\xbd", // skin tone
        "\xe2\x80\x8d",     // zero-width joiner
        "\xf0\x9f\x87\xa9", // regional indicator
        "\xff",
        "\xe6\x97", // broken UTF-8
        "\xd8\x80", // a prepended mark
        "\xc5\xbf",
        "\xe2\x84\xaa", // long s, Kelvin sign
    };
    const std::vector<std::string> queries{"a", "ab", "B", "ba", "a\nb", "\n", "\r\n", " a", "x"};
    std::mt19937 random(59);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const int length = static_cast<int>(random() % 24);
        // Most texts without the folding traps, so the fast road is the one compared.
        const std::size_t choices = round % 5 == 0 ? pieces.size() : pieces.size() - 2;
        for (int i = 0; i < length; ++i)
            text += pieces[random() % choices];
        expectSame(text, queries[random() % queries.size()]);
        if (HasFailure())
            return;
    }
}
