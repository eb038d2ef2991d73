// Text operations on a message's Markdown source, and colour blending.

#include "app/conversation/ColourBlend.hpp"
#include "app/conversation/MessageSource.hpp"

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
        {"~~~\nx\n~~~\n```\ny\n`````", {"x", "y"}},     // a longer run closes
        {"```\nx\n``\n~~~\n```", {"x\n``\n~~~"}},        // shorter runs and the other fence do not
        {"```\nx\n``` not a close\n```", {"x\n``` not a close"}},
        {"```\nnever closed", {}},
        {"   ```\n\n```", {""}},
    };
    for (const auto& [text, blocks] : cases)
        EXPECT_EQ(MessageSource::codeBlocks(text), blocks) << text;
}

TEST(MessageSource, LinksAreListedOnceWithShortLabels) {
    const auto links = MessageSource::links(
        "See https://example.com/a/b?q=1#f and http://localhost:3000/ and "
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
    EXPECT_EQ(MessageSource::keepingLineBreaks("```\nx\ny\n```\nz\n- i"), "```\nx\ny\n```\nz  \n- i");
}

TEST(ColourBlend, BlendsComponentsOfTheShorterLength) {
    EXPECT_EQ(blendComponents({1, 0.5, 0, 1}, {0, 0.5, 1}, 1), (std::vector<double>{1, 0.5, 0}));
    EXPECT_EQ(blendComponents({1, 0.5, 0}, {0, 0.25, 1}, 0), (std::vector<double>{0, 0.25, 1}));
    EXPECT_EQ(blendComponents({}, {1}, 0.5), std::vector<double>{});
    EXPECT_EQ(blendComponents({1}, {0.5}, 2), std::vector<double>{1.5});
    EXPECT_EQ(blendComponents({1}, {1}, 0.18)[0], 0.18 * 1 + (1 - 0.18) * 1);
}

} // namespace messagesourcetest
