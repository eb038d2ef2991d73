// Where a streaming reply is cut into a settled part and the rest: only before a top-level line
// after a blank line, never inside a fence, and never next to a list, quote, table or indented
// block (which a blank line does not end).

#include "app/conversation/rows/StreamedText.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace streamedtexttest {

using namespace tolvan;

TEST(StreamedText, TheCutFallsBeforeTheLastParagraphThatFollowsABlankLine) {
    const std::string two = "First paragraph.\n\nSecond one";
    const struct {
        const char* what;
        std::string text;
        std::size_t cut;
    } cases[] = {
        {"one paragraph", "Only this, still growing", 0},
        {"a second paragraph starts", two, 18},
        {"a last line still growing", "First.\n\nSec", 8},
        {"a blank last line", "First.\n\n", 0},
        {"three paragraphs: the last cut wins", "A.\n\nB.\n\nC", 8},
        {"a heading starts a block", "A.\n\n## Title\n", 4},
        {"inside an open fence", "A.\n\n```\nx\n\ny\n", 4},
        {"after a closed fence", "A.\n\n```\nx\n\ny\n```\n\nAfter", 18},
        {"a longer fence closes, a shorter one does not", "````\n```\n\nz\n````\n\nEnd", 18},
        {"not after a list", "- one\n- two\n\nAfter", 0},
        {"not before a list", "Lead.\n\n- one", 0},
        {"not before an ordered item", "Lead.\n\n2. two", 0},
        {"not around a quote", "> quoted\n\nAfter", 0},
        {"not around a table", "| a |\n|---|\n\nAfter", 0},
        {"not before indented text", "Lead.\n\n    code\n", 0},
        {"not before HTML", "Lead.\n\n<div>\n", 0},
        {"a link definition anywhere stops every cut", "A [x][1].\n\nB.\n\n[1]: http://e.com\n", 0},
        {"blank lines of spaces count as blank", "A.\n  \nB", 6},
        {"an empty text", "", 0},
    };
    for (const auto& c : cases) {
        // The last of all the cuts is the settled end.
        const auto all = StreamedText::cuts(c.text);
        EXPECT_EQ(all.empty() ? 0 : all.back(), c.cut) << c.what;
    }
}

TEST(StreamedText, EveryCutIsFoundInOrderAndEarlierOnesStayAsTheTextGrows) {
    const std::string text = "A.\n\n- item\n\nB.\n\n```\nx\n\ny\n```\n\nC.\n\nD";
    const std::vector<std::size_t> all{16, 30, 34};
    EXPECT_EQ(StreamedText::cuts(text), all);
    // A cut depends only on the text before it and the first letter of its line.
    for (std::size_t length = 0; length <= text.size(); ++length)
        for (std::size_t cut : StreamedText::cuts(std::string_view(text).substr(0, length)))
            EXPECT_NE(std::find(all.begin(), all.end(), cut), all.end()) << length << " " << cut;
}

} // namespace streamedtexttest
