// What a conversation search shows of a message: its Markdown as the text reads, and the part
// around a match.

#include "agentkit/SearchText.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace tolvan;

// Block marks (heading hashes, quote signs, bullets, list numbers, task boxes) vanish and blocks
// are joined by one space, while table cells are joined by a middle dot. Fenced text keeps its own
// characters, so the arrow in `A <|-- B` survives, but the fence's language word does not. Marks
// that open no emphasis stay as typed, as in `a*b` and `snake_case_name`.
TEST(SearchText, MarkdownReadsAsItsText) {
    struct Case {
        const char* markdown;
        const char* plain;
    };
    const Case cases[] = {
        {"## Part 8\n\nThe **diagram** (class):", "Part 8 The diagram (class):"},
        {"| Name | Memo |\n|---|:---:|\n| a | 日本語のメモ 8 |", "Name · Memo a · 日本語のメモ 8"},
        {"```mermaid\nclassDiagram\n  A <|-- B\n```\nAfter", "classDiagram A <|-- B After"},
        {"> quoted *words*\n- item one\n* [x] done\n1. first",
         "quoted words item one done 1. first"},
        {"See [the log](https://example.org/x) and ![chart](c.png)", "See the log and chart"},
        {"`code` and __strong__ and ~~gone~~ and snake_case_name",
         "code and strong and gone and snake_case_name"},
        {"2 * 3 = 6, a*b", "2 * 3 = 6, a*b"},
        {"Note[^1]\n\n---\n\n[^1]: The footnote.", "Note : The footnote."},
        {"a \\| b", "a | b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SearchText::plain(c.markdown), c.plain) << c.markdown;
}

TEST(SearchText, ASnippetStartsFortyCharactersBeforeTheMatch) {
    const std::string text = std::string(100, 'x') + "match" + std::string(200, 'y');
    const std::string shown = SearchText::snippet(text, 100, 40, 140);
    // The match at 100 gives a start of 60, and 40 + 5 + 95 characters fill the 140 allowed.
    EXPECT_EQ(shown, std::string(40, 'x') + "match" + std::string(95, 'y'));
    // Characters, not bytes: a match after wide characters.
    const std::string wide = "日本語のメモ match";
    // `find` returns a byte offset, 19 here (six 3-byte characters and a space), yet the 3 steps
    // back count characters.
    EXPECT_EQ(SearchText::snippet(wide, wide.find("match"), 3, 140), "メモ match");
}
