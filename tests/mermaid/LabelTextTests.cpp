/*
 * Checks how label text goes from diagram source to SVG. Normalising turns line break tags and
 * Markdown marks into newlines and a small set of tags, which inline rendering then turns into
 * tspans with the remaining text escaped. The multiline renderers place the finished lines around
 * an anchor point, with a background box if wanted.
 */
#include "mermaid/parse/LabelText.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using mermaid::normalizeBrTags;

TEST(LabelText, NormalisesSourceLabels) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"\"Hello\"", "Hello"},
        {"\"", "\""},
        {"one<br/>two", "one\ntwo"},
        {"one<BR >two<br>three", "one\ntwo\nthree"},
        {"one\\ntwo", "one\ntwo"},
        {"one\\\ntwo", "one\ntwo"}, // a line ending in a backslash breaks there, once
        {"a\\b\\", "a\\b\\"},       // a backslash anywhere else stays
        {"H<sub>2</sub>O", "H2O"},
        {"a **bold** b", "a <b>bold</b> b"},
        {"a *it* b", "a <i>it</i> b"},
        {"a * b * c", "a * b * c"},
        {"~~gone~~", "<s>gone</s>"},
        {"**a\nb**", "*<i>a\nb</i>*"}, // bold stays on one line, italics may span lines
        {"***x**", "<b>*x</b>"},
        {"*x\ny*", "<i>x\ny</i>"}, // italics may span a line break
    };
    // The input is printed on failure, since all cases share this one check.
    for (const auto& c : cases)
        EXPECT_EQ(normalizeBrTags(c.in), c.out) << c.in;
}

TEST(LabelText, EscapesAndStrips) {
    EXPECT_EQ(mermaid::escapeXml("\"a\" & 'b' <c>"), "&quot;a&quot; &amp; &#39;b&#39; &lt;c&gt;");
    // Existing entities are escaped again, so text must pass through here only once.
    EXPECT_EQ(mermaid::escapeXml("&amp;"), "&amp;amp;");
    // Tag names match whole and in any case: <sx> is not taken for <s>, and <br> is no formatting
    // tag.
    EXPECT_EQ(mermaid::stripFormattingTags("<B>x</b> <strong >y</strong> <br> <sx>"),
              "x y <br> <sx>");
}

TEST(LabelText, InlineFormattingBecomesTspans) {
    using mermaid::renderInlineFormatting;
    EXPECT_EQ(renderInlineFormatting("a <b>b</b> c"), "a <tspan font-weight=\"bold\">b</tspan> c");
    EXPECT_EQ(renderInlineFormatting("<B>x</B>"), "<tspan font-weight=\"bold\">x</tspan>");
    // Nested decorations share one attribute.
    EXPECT_EQ(renderInlineFormatting("<u><s>x</s></u>"),
              "<tspan text-decoration=\"underline line-through\">x</tspan>");
    // An unclosed tag runs to the end of the text; a stray closing tag is dropped.
    EXPECT_EQ(renderInlineFormatting("<b>x"), "<tspan font-weight=\"bold\">x</tspan>");
    EXPECT_EQ(renderInlineFormatting("</b>x"), "x");
    EXPECT_EQ(renderInlineFormatting("x < y"), "x &lt; y");
}

TEST(LabelText, MultilineTextIsCentredOnTheAnchor) {
    // The shift is 13 * 0.35 = 4.55.
    EXPECT_EQ(mermaid::renderMultilineText("Hi", 10, 20, 13, "text-anchor=\"middle\"", 0.35),
              "<text x=\"10.0\" y=\"20.0\" text-anchor=\"middle\" dy=\"4.55\">Hi</text>");
    std::string three = mermaid::renderMultilineText("a\nb\nc", 0, 0, 13, "", 0.35);
    // Lines are 13 * 1.3 = 16.9 apart, so three of them start one line higher: 4.55 - 16.9 =
    // -12.35. The long decimals pin the exact double output.
    EXPECT_NE(three.find("dy=\"-12.350000000000001\">a<"), std::string::npos) << three;
    EXPECT_NE(three.find("dy=\"16.900000000000002\">b<"), std::string::npos) << three;
    std::string boxed = mermaid::renderMultilineTextWithBackground("x", 100, 50, 40, 20, 13, 4,
                                                                   "a=\"1\"", "b=\"2\"");
    // Padding goes on both sides: x = 100 - 40 / 2 - 4 = 76 and width = 40 + 2 * 4 = 48.
    EXPECT_EQ(boxed.substr(0, boxed.find('\n')),
              "<rect x=\"76.0\" y=\"36.0\" width=\"48.0\" height=\"28.0\" b=\"2\" />");
}

} // namespace
