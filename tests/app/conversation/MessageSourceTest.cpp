// Text operations on a message's Markdown source, code colouring and colour blending.

#include "app/conversation/MessageSource.hpp"
#include "app/conversation/CodeHighlighter.hpp"
#include "app/conversation/ColourBlend.hpp"

#include <gtest/gtest.h>

namespace messagesourcetest {

using namespace tolvan;

TEST(MessageSource, FencedIsAlwaysLongerThanAnyBacktickRunInside) {
    EXPECT_EQ(MessageSource::fenced("plain"), "```\nplain\n```");
    EXPECT_EQ(MessageSource::fenced("a ```` b"), "`````\na ```` b\n`````");
    EXPECT_EQ(MessageSource::fenced(""), "```\n\n```");
}

TEST(MessageSource, CodeBlocks) {
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"text\n```cpp\nint a;\n  int b;\n```\nmore", {"int a;\n  int b;"}},
        {"~~~\nx\n~~~\n```\ny\n`````", {"x", "y"}}, // a longer run closes
        {"```\nx\n``\n~~~\n```", {"x\n``\n~~~"}},   // shorter runs and the other fence do not
        {"```\nx\n``` not a close\n```", {"x\n``` not a close"}},
        {"```\nnever closed", {}},
        {"   ```\n\n```", {""}},
    };
    for (const auto& [text, blocks] : cases)
        EXPECT_EQ(MessageSource::codeBlocks(text), blocks) << text;
}

TEST(MessageSource, LinksAreListedOnceWithShortLabels) {
    const auto links =
        MessageSource::links("See https://example.com/a/b?q=1#f and http://localhost:3000/ and "
                             "https://example.com/a/b?q=1#f again, https://example.com/");
    ASSERT_EQ(links.size(), 3u);
    EXPECT_EQ(links[0].label, "example.com/a/b");
    EXPECT_EQ(links[1].label, "localhost:3000");
    EXPECT_EQ(links[2].label, "example.com");
    const auto longOne = MessageSource::links("https://example.com/" + std::string(60, 'x'));
    ASSERT_EQ(longOne.size(), 1u);
    EXPECT_EQ(longOne[0].label, "example.com/" + std::string(35, 'x') + "\u2026");
}

TEST(MessageSource, QuotedAndKeptLineBreaks) {
    EXPECT_EQ(MessageSource::quoted("  one\n\ntwo \n"), "> one\n>\n> two\n\n");
    EXPECT_EQ(MessageSource::keepingLineBreaks("a\nb\n\nc"), "a  \nb\n\nc");
    // Code keeps its lines; before a list the spaces only end the paragraph.
    EXPECT_EQ(MessageSource::keepingLineBreaks("```\nx\ny\n```\nz\n- i"),
              "```\nx\ny\n```\nz  \n- i");
}

// A reply read from the agent's screen keeps its numbered and bulleted lines lines where Markdown
// would run them on in the paragraph above; what Markdown reads as lines already is left alone.
TEST(MessageSource, AReplyFromTheScreenKeepsItsListLines) {
    const struct {
        const char* screen;
        const char* markdown;
    } cases[] = {
        // The screen's top is a wrapped item's end: each numbered line below begins a line of
        // its own, its number as written.
        {"ck A \u2714\n12. Sailing 12: 52 cars\nloaded \u2714\n13. Sailing 13",
         "ck A \u2714  \n12\\. Sailing 12: 52 cars\nloaded \u2714  \n13\\. Sailing 13"},
        // A list that does not start at 1, right under a line of text.
        {"Deck B:\n7) seven\n8) eight", "Deck B:  \n7\\) seven  \n8\\) eight"},
        // The agent's own bullets, each a line.
        {"Done:\n\u2022 one\n\u2022 two", "Done:  \n\u2022 one  \n\u2022 two"},
        // Already lists, a heading, a blank line, a fence: unchanged.
        {"1. one\n2. two\n- three", "1. one\n2. two\n- three"},
        {"## Title\n4. four", "## Title\n4. four"},
        {"text\n\n5. five", "text\n\n5. five"},
        {"```\nx\n9. nine\n```\ny", "```\nx\n9. nine\n```\ny"},
        {"one line", "one line"},
        {"a year\n2024 was long", "a year\n2024 was long"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MessageSource::fromScreen(c.screen), c.markdown) << c.screen;
}

TEST(ColourBlend, BlendsComponentsOfTheShorterLength) {
    EXPECT_EQ(blendComponents({1, 0.5, 0, 1}, {0, 0.5, 1}, 1), (std::vector<double>{1, 0.5, 0}));
    EXPECT_EQ(blendComponents({1, 0.5, 0}, {0, 0.25, 1}, 0), (std::vector<double>{0, 0.25, 1}));
    EXPECT_EQ(blendComponents({}, {1}, 0.5), std::vector<double>{});
    EXPECT_EQ(blendComponents({1}, {0.5}, 2), std::vector<double>{1.5});
    EXPECT_EQ(blendComponents({1}, {1}, 0.18)[0], 0.18 * 1 + (1 - 0.18) * 1);
}

} // namespace messagesourcetest

namespace codehighlightertest {

using namespace tolvan;
using tolvan::CodeHighlighter::Kind;

/// The spans as "kind:text" for reading the cases.
std::vector<std::string> spans(std::string_view code, std::string_view language) {
    static const char* names[] = {"keyword",  "string", "number",  "comment",
                                  "function", "type",   "constant"};
    std::vector<std::string> out;
    for (const auto& t : CodeHighlighter::tokens(code, language))
        out.push_back(std::string(names[static_cast<int>(t.kind)]) + ":" +
                      std::string(code.substr(t.start, t.length)));
    return out;
}

TEST(CodeHighlighter, ColoursTheShapesLanguagesShare) {
    using V = std::vector<std::string>;
    EXPECT_EQ(spans("return parse(\"a\\\"b\", 42); // done", "cpp"),
              (V{"keyword:return", "function:parse", "string:\"a\\\"b\"", "number:42",
                 "comment:// done"}));
    EXPECT_EQ(spans("Widget w = nullptr; /* a\nb */ x", ""),
              (V{"type:Widget", "constant:nullptr", "comment:/* a\nb */"}));
    EXPECT_EQ(
        spans("def f(x): # note\n  return None", "python"),
        (V{"keyword:def", "function:f", "comment:# note", "keyword:return", "constant:None"}));
    // A hash inside a word is no comment in a shell; an unclosed string ends at its line.
    EXPECT_EQ(spans("echo a#b 'open\nfi", "bash"),
              (V{"keyword:echo", "string:'open", "keyword:fi"}));
    EXPECT_EQ(spans("<b>if</b>", "html"), V{});
    // Digits inside a name are not a number.
    EXPECT_EQ(spans("x2 = 3.5e2", "js"), (V{"number:3.5e2"}));
}

} // namespace codehighlightertest
