/*
 * Pins the estimated text widths to exact numbers, from the relative width of one character up to
 * lines, blocks and monospace text. Character widths are unitless and scale with font size and
 * weight, so changing one shifts each line that contains it. The expected values hold only while
 * no ScopedLineWidthMeasure lives on the thread.
 */
#include "mermaid/layout/DiagramStyles.hpp"
#include "mermaid/layout/TextMetrics.hpp"

#include <gtest/gtest.h>

namespace {

using mermaid::getCharWidth;
using mermaid::measureMultilineText;
using mermaid::measureTextWidth;

TEST(TextMetrics, CharacterWidthClasses) {
    struct Case {
        const char* character;
        double width;
    };
    // A letter with a combining mark leaves its bare letter's class: W drops from 1.5 to 1.2,
    // while a mark alone adds nothing.
    const Case cases[] = {
        {"W", 1.5},        {"w", 1.2},      {"@", 1.2},    {"I", 0.4},        {"1", 0.4},
        {"2", 1.0},        {"(", 0.5},      {"`", 0.5},    {"r", 0.8},        {"A", 1.2},
        {"a", 1.0},        {" ", 0.3},      {"\u0301", 0}, {"i\u0301", 1.0},  {"W\u0301", 1.2},
        {"\u6F22", 2},     {"\uD55C", 2},   {"\uFF21", 2}, {"\U0001F600", 2}, {"\u00A9", 2},
        {"\U00020000", 2}, {"\u00E9", 1.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(getCharWidth(c.character), c.width) << c.character;
}

TEST(TextMetrics, WidthFollowsWeightAndEmptyTextHasAFloor) {
    EXPECT_DOUBLE_EQ(measureTextWidth("", 13, 500), 1.95);
    // Width is size * 0.15 plus size * factor * character widths; the factor steps from 0.54 to
    // 0.57 at weight 500 and to 0.60 at 600.
    EXPECT_DOUBLE_EQ(measureTextWidth("a", 10, 499), 1.5 + 5.4);
    EXPECT_DOUBLE_EQ(measureTextWidth("a", 10, 500), 1.5 + 5.7);
    EXPECT_DOUBLE_EQ(measureTextWidth("a", 10, 599), 1.5 + 5.7);
    EXPECT_DOUBLE_EQ(measureTextWidth("a", 10, 600), 1.5 + 6.0);
    // Clusters, not bytes or code points: an accented letter is one character.
    EXPECT_DOUBLE_EQ(measureTextWidth("e\u0301e", 10, 400), measureTextWidth("ee", 10, 400));
    EXPECT_DOUBLE_EQ(mermaid::estimateTextWidth("yes", 11, 400), measureTextWidth("yes", 11, 400));
}

TEST(TextMetrics, MultilineSplitsAtLineFeedsAndIgnoresFormattingTags) {
    auto m = measureMultilineText("a\nbb", 10, 400);
    ASSERT_EQ(m.lines.size(), 2u);
    EXPECT_DOUBLE_EQ(m.lineHeight, 13);
    EXPECT_DOUBLE_EQ(m.height, 26);
    EXPECT_DOUBLE_EQ(m.width, measureTextWidth("bb", 10, 400));

    auto bold = measureMultilineText("<b>Bold</b>", 13, 500);
    EXPECT_DOUBLE_EQ(bold.width, measureTextWidth("Bold", 13, 500));
    EXPECT_EQ(bold.lines[0], "<b>Bold</b>");
    EXPECT_GT(measureTextWidth("<b>Bold</b>", 13, 500), bold.width);
    // Unlike <b>, <br> is not dropped here and counts as four characters.
    EXPECT_DOUBLE_EQ(measureMultilineText("<br>", 13, 500).width,
                     measureTextWidth("<br>", 13, 500));
    EXPECT_EQ(measureMultilineText("\n\n", 10, 400).lines.size(), 3u);
}

TEST(TextMetrics, MonospaceWidthCountsCharacters) {
    EXPECT_DOUBLE_EQ(mermaid::estimateMonoTextWidth("abc", 10), 18);
    EXPECT_DOUBLE_EQ(mermaid::estimateMonoTextWidth("e\u0301", 10), 6);
    EXPECT_TRUE(mermaid::containsEmoji("go \U0001F680"));
    // Unicode gives digits and # the Emoji property, yet plain ones must not count.
    EXPECT_FALSE(mermaid::containsEmoji("go 123 #"));
    EXPECT_TRUE(mermaid::isFullWidthCodePoint(0x4E00));
    EXPECT_FALSE(mermaid::isFullWidthCodePoint('A'));
}

} // namespace
