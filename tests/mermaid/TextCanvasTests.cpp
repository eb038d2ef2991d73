// The character canvas, label measuring, colour output and boxes of the text output.

#include "mermaid/text/BoxDrawing.hpp"
#include "mermaid/text/Canvas.hpp"
#include "mermaid/text/CellWidth.hpp"
#include "mermaid/text/ColorOutput.hpp"
#include "mermaid/text/DiagonalCheck.hpp"
#include "mermaid/text/NodeShapes.hpp"
#include "mermaid/theme/Theme.hpp"

#include <gtest/gtest.h>

namespace text_canvas_tests {

using namespace mermaid::text;

// Splits at each newline and keeps empty pieces, so a trailing newline yields a final empty string
// and an empty text yields one empty line. When no newline is left, npos as the length takes the
// rest of the text.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        out.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos)
            return out;
        start = end + 1;
    }
}

// A canvas is indexed column first, canvas[x][y], so one inner vector read in order is a column
// from top to bottom.
std::string column(const Canvas& canvas, std::size_t x) {
    std::string out;
    for (const std::string& cell : canvas[x])
        out += cell;
    return out;
}

// Raw values must match exactly: a capital letter or a leading space already gives nullopt. "none"
// is not a role either; a cell without a role is an empty optional.
TEST(TextTypes, RawValuesAndKeys) {
    EXPECT_EQ(edgeStyleFromRaw("dotted"), AsciiEdgeStyle::dotted);
    EXPECT_EQ(edgeStyleFromRaw("Dotted"), std::nullopt);
    EXPECT_EQ(edgeStyleFromRaw(" dotted"), std::nullopt);
    EXPECT_EQ(charRoleFromRaw("junction"), CharRole::junction);
    EXPECT_EQ(charRoleFromRaw("none"), std::nullopt);
    EXPECT_EQ(rawValue(ColorMode::truecolor), "truecolor");
    EXPECT_EQ(colorModeFromRaw("html"), ColorMode::html);
    EXPECT_EQ(gridKey({0, 0}), "0,0");
    EXPECT_EQ(gridKey({-1, 2}), "-1,2");
    EXPECT_EQ(std::size(ALL_DIRECTIONS), 9u);
    EXPECT_EQ(ALL_DIRECTIONS[0], Up);
    EXPECT_EQ(ALL_DIRECTIONS[8], Middle);
    AsciiTheme a, b;
    b.corner = "";
    EXPECT_NE(a, b);
}

TEST(TextCanvas, SizesGrowthAndPlainText) {
    // mkCanvas takes the highest column and row index, not counts, so (3, 1) prints as two rows of
    // four cells. Negative arguments end at index 0, which getCanvasSize also reports as an index.
    Canvas canvas = mkCanvas(3, 1);
    EXPECT_EQ(canvasToString(canvas), "    \n    ");
    EXPECT_EQ(getCanvasSize(mkCanvas(-4, -1)), (std::pair<long long, long long>{0, 0}));
    // drawText grows first so that the column after the text exists, and keeps non-blank cells.
    Canvas narrow = mkCanvas(1, 0);
    // The text fills columns 4 to 6, and the canvas grows to index 7, one past its end, hence the
    // trailing space in the output.
    drawText(narrow, {4, 0}, "abc", false);
    EXPECT_EQ(getCanvasSize(narrow).first, 7);
    EXPECT_EQ(canvasToString(narrow), "    abc ");
    // Without the last argument set, only X lands, on the blank column 3; Y and Z meet a and b and
    // are dropped. With it set, all three are written and just the c in column 6 survives.
    drawText(narrow, {3, 0}, "XYZ", false);
    EXPECT_EQ(canvasToString(narrow), "   Xabc ");
    drawText(narrow, {3, 0}, "XYZ", true);
    EXPECT_EQ(canvasToString(narrow), "   XYZc ");
    // copyCanvas takes over the dimensions but not the contents: eight columns, all blank.
    EXPECT_EQ(canvasToString(copyCanvas(narrow)), "        ");
}

TEST(TextCanvas, MergingJoinsLinesAndKeepsText) {
    // Each case merges two single cells. Outside ASCII mode, line characters combine by the arms
    // they have: "│" reaches up and down, "┐" left and down, so together they give "┤". In ASCII
    // mode the overlay's line simply replaces the old one. Between two text characters the old one
    // stays, between text and a line the overlay wins, and a blank overlay changes nothing.
    const struct {
        const char* old;
        const char* next;
        bool ascii;
        const char* result;
    } cases[] = {
        {"─", "│", false, "┼"}, {"─", "│", true, "│"},  {"┼", "─", false, "┼"},
        {"─", "╴", false, "─"}, {"┘", "┌", false, "┼"}, {"│", "┐", false, "┤"},
        {"a", "b", false, "a"}, {"a", "─", false, "─"}, {"─", "a", false, "a"},
        {"x", " ", false, "x"}, {"é", "1", false, "é"},
    };
    for (const auto& c : cases) {
        Canvas base = mkCanvas(0, 0);
        base[0][0] = c.old;
        Canvas overlay = mkCanvas(0, 0);
        overlay[0][0] = c.next;
        EXPECT_EQ(mergeCanvases(base, {0, 0}, c.ascii, overlay)[0][0], c.result)
            << c.old << " " << c.next;
    }
    // An overlay reaching past the base enlarges the result; the base is unchanged.
    const Canvas base = mkCanvas(2, 1);
    // The overlay's last cell is (2, 1) and it is placed at (2, 1), so the result must reach (4,
    // 2), which is where the "z" arrives.
    Canvas overlay = mkCanvas(2, 1);
    overlay[2][1] = "z";
    const Canvas merged = mergeCanvases(base, {2, 1}, false, overlay);
    EXPECT_EQ(getCanvasSize(merged), (std::pair<long long, long long>{4, 2}));
    EXPECT_EQ(merged[4][2], "z");
    EXPECT_EQ(getCanvasSize(base), (std::pair<long long, long long>{2, 1}));
}

TEST(TextCanvas, FlipMirrorsStructureAndSparesText) {
    Canvas canvas = mkCanvas(1, 2);
    canvas[0][0] = "┌";
    canvas[0][1] = "│";
    canvas[0][2] = "└";
    canvas[1][0] = "^";
    canvas[1][2] = "v";
    RoleCanvas roles = mkRoleCanvas(1, 2);
    roles[1][2] = CharRole::text; // the "v" is a letter of a label
    // Rows swap places and directional characters are turned as well. Column 0 is reversed to
    // "└│┌", and turning each corner gives "┌│└" again. In column 1 the label's "v" moves to the
    // top unchanged because its role is text, while the "^" moves to the bottom and becomes "v".
    flipCanvasVertically(canvas, &roles);
    EXPECT_EQ(column(canvas, 0), "┌│└");
    EXPECT_EQ(column(canvas, 1), "v v");
}

TEST(TextCanvas, CharactersAreCellsWithoutControls) {
    // A double-width character is followed by the cell it also covers; a combining mark joins
    // its letter; a mark with nothing to sit on covers no cell.
    EXPECT_EQ(charCount("e\u0301🇸🇪x"), 4);
    // The empty string after a wide character is its second cell, so that an index in this vector
    // equals a column on the canvas.
    EXPECT_EQ(characters("中a🚀"), (std::vector<std::string>{"中", "", "a", "🚀", ""}));
    EXPECT_EQ(characters("\u0301a\u200b"), (std::vector<std::string>{"a"}));
    EXPECT_EQ(maxLineWidth("日本語\nabcd"), 6);
    // Escape, DEL and the two-byte U+0085 each become one "?", so a label cannot switch terminal
    // colours; the printable rest of the sequence stays as ordinary text. A tab is replaced too, a
    // newline is kept, and a byte that is not valid UTF-8 becomes U+FFFD.
    EXPECT_EQ(characters("a\x1b[1mb\x7f\xc2\x85"),
              (std::vector<std::string>{"a", "?", "[", "1", "m", "b", "?", "?"}));
    EXPECT_EQ(characters("a\tb"), (std::vector<std::string>{"a", "?", "b"}));
    EXPECT_EQ(characters("a\nb"), (std::vector<std::string>{"a", "\n", "b"}));
    EXPECT_EQ(characters("\xff"), (std::vector<std::string>{"\xEF\xBF\xBD"}));
}

TEST(TextCanvas, CellWidthsOfCodePointsAndClusters) {
    // Several points sit at the edge of a range: 0xD7A3 is the last Hangul syllable and wide,
    // while 0xD7A4 right after it is narrow. 0xFF21 is a fullwidth letter, 0xFF61 a halfwidth
    // mark.
    const struct {
        char32_t c;
        int width;
    } points[] = {
        {U'a', 1},   {0xE9, 1},    {0x0301, 0},  {0x200D, 0},  {0x2500, 1},
        {0x1100, 2}, {0x3042, 2},  {0x4E2D, 2},  {0xAC00, 2},  {0xD7A3, 2},
        {0xD7A4, 1}, {0xFF21, 2},  {0xFF61, 1},  {0x1F1F8, 2}, {0x1F680, 2},
        {0x2764, 1}, {0x20000, 2}, {0x2FFFD, 2}, {0xE000, 1},
    };
    for (const auto& p : points)
        EXPECT_EQ(codePointWidth(p.c), p.width) << std::hex << static_cast<unsigned>(p.c);
    EXPECT_EQ(clusterWidth("\u2764\ufe0f"), 2); // emoji presentation asked for
    EXPECT_EQ(clusterWidth("\u2764"), 1);
    // The skin tone modifier joins the emoji before it, so the cluster takes two cells and not the
    // sum of both code points.
    EXPECT_EQ(clusterWidth("👍🏽"), 2);
    EXPECT_EQ(clusterWidth("e\u0301"), 1);
    EXPECT_EQ(clusterWidth(""), 0);
}

TEST(TextCanvas, HalfCoveredWideCharactersBecomeSpaces) {
    // A line drawn over either cell of a wide character: the row keeps its width.
    Canvas canvas = mkCanvas(5, 0);
    // The text fills columns 0 to 3, two for each character. Writing to column 1 hits the second
    // cell of the first character, so column 0 turns into a space; writing to column 2 replaces
    // the second character, so its leftover cell in column 3 turns into one. The cells are
    // assigned directly, which leaves this repair to canvasToString.
    drawText(canvas, {0, 0}, "中文", true);
    canvas[1][0] = "│";
    canvas[2][0] = "x";
    EXPECT_EQ(canvasToString(canvas), " │x   ");
}

TEST(TextCanvas, LabelLines) {
    EXPECT_EQ(lineCount(""), 1);
    EXPECT_EQ(maxLineWidth(""), 0);
    // A newline separates lines and does not end them, so one at the end adds an empty line and
    // two alone make three.
    EXPECT_EQ(splitLines("a\n"), (std::vector<std::string>{"a", ""}));
    EXPECT_EQ(splitLines("\n\n").size(), 3u);
    // A tag is not a line break at this level: its four characters are counted like any others.
    EXPECT_EQ(maxLineWidth("a<br>b"), 6);
    Canvas canvas = mkCanvas(0, 0);
    // Each line is centred by itself around column 10: "abcd" starts at 10 - 4 / 2 = 8 and "xy" at
    // 10 - 2 / 2 = 9. The two lines take rows 5 and 6.
    drawMultilineTextCentered(canvas, "abcd\nxy", 10, 5);
    EXPECT_EQ(canvas[8][5], "a");
    EXPECT_EQ(canvas[11][5], "d");
    EXPECT_EQ(canvas[9][6], "x");
    // A line starting left of column 0 loses its first characters, the rest stay in place.
    Canvas clipped = mkCanvas(0, 0);
    // The start is 1 - 5 / 2 = -1, so the "a" falls off the canvas and the "b" lands in column 0.
    drawMultilineTextCentered(clipped, "abcde", 1, 0);
    EXPECT_EQ(canvasToString(clipped), "bcde ");
}

TEST(TextColour, ReadingAndMixingColours) {
    // In the short form each digit is doubled, so 3 becomes 0x33 = 51, and a fourth digit or a
    // fourth pair is ignored. Letters that are not hex digits count as 0: "red" reads as 00, ee,
    // dd. A length that fits no form gives black.
    EXPECT_EQ(parseHexRgb("#fff"), (Rgb{255, 255, 255}));
    EXPECT_EQ(parseHexRgb("#3338"), (Rgb{51, 51, 51}));
    EXPECT_EQ(parseHexRgb("red"), (Rgb{0, 238, 221}));
    EXPECT_EQ(parseHexRgb("#12345"), (Rgb{0, 0, 0}));
    EXPECT_EQ(parseHexRgb("#aabbccdd"), (Rgb{170, 187, 204}));
    // The theme mixes the foreground into the background. The expected values match foreground
    // shares of 50 percent for line, 20 for border and 85 for arrow: black on white gives a border
    // of 255 * 0.8 = 204 = 0xcc. With #27272a the red part of line is (39 + 255) / 2 = 147 = 0x93.
    mermaid::DiagramColors colors{"#ffffff", "#000000", {}, {}, {}, {}, {}};
    AsciiTheme theme = diagramColorsToAsciiTheme(colors);
    EXPECT_EQ(theme.line, "#808080");
    EXPECT_EQ(theme.border, "#cccccc");
    EXPECT_EQ(theme.arrow, "#262626");
    colors.fg = "#27272a";
    theme = diagramColorsToAsciiTheme(colors);
    EXPECT_EQ(theme.line, "#939395");
    EXPECT_EQ(theme.border, "#d4d4d4");
    EXPECT_EQ(theme.arrow, "#47474a");
}

TEST(TextColour, AnsiSequences) {
    // A code of -1 leaves that mode unchecked for the colour. In the 256 palette a saturated
    // colour is 16 + 36r + 6g + b with steps from 0 to 5, so #ff8800 is 16 + 180 + 12 = 208, while
    // greys and nearly grey colours fall in the ramp from 232 to 255. #313131 and #323232 lie on
    // either side of the change from 90 to 97.
    const struct {
        const char* color;
        int code16;
        int code256;
    } cases[] = {
        {"#27272a", 90, 236}, {"#a1a1aa", 37, 247}, {"#71717a", 37, 242}, {"#52525b", 97, 240},
        {"#ff0000", 91, 196}, {"#00ff00", 32, 46},  {"#0000ff", 94, 21},  {"#ffffff", 37, 255},
        {"#000000", 90, 232}, {"#646464", 97, -1},  {"#323232", 97, -1},  {"#313131", 90, -1},
        {"#ff8800", -1, 208}, {"#808080", -1, 244}, {"#ffff00", 33, -1},  {"#00ffff", 36, -1},
    };
    for (const auto& c : cases) {
        if (c.code16 >= 0) {
            EXPECT_EQ(colorizeText("x", c.color, ColorMode::ansi16),
                      "\x1b[" + std::to_string(c.code16) + "mx\x1b[0m")
                << c.color;
        }
        if (c.code256 >= 0) {
            EXPECT_EQ(colorizeText("x", c.color, ColorMode::ansi256),
                      "\x1b[38;5;" + std::to_string(c.code256) + "mx\x1b[0m")
                << c.color;
        }
    }
    EXPECT_EQ(colorizeText("x", "#ff8800", ColorMode::truecolor), "\x1b[38;2;255;136;0mx\x1b[0m");
    EXPECT_EQ(getAnsiReset(ColorMode::html), "\x1b[0m");
    EXPECT_EQ(getAnsiColor(CharRole::line, defaultAsciiTheme(), ColorMode::html), "");
}

TEST(TextColour, LinesAreColouredRunByRun) {
    const AsciiTheme& theme = defaultAsciiTheme();
    const std::string line = getAnsiColor(CharRole::line, theme, ColorMode::ansi256);
    const std::string arrow = getAnsiColor(CharRole::arrow, theme, ColorMode::ansi256);
    // Neighbours with the same role share one colour sequence. The space ends the run and is
    // written plain, although it has a role itself.
    EXPECT_EQ(colorizeLine({"a", "b", " ", "c"},
                           {CharRole::line, CharRole::line, CharRole::line, CharRole::arrow}, theme,
                           ColorMode::ansi256),
              line + "ab\x1b[0m " + arrow + "c\x1b[0m");
    // Characters without a role, and those beyond the roles, stay plain.
    EXPECT_EQ(colorizeLine({"a", "b", "c"}, {std::nullopt, std::nullopt}, theme, ColorMode::ansi16),
              "abc");
    // HTML output puts one span around the whole run and escapes the markup characters inside it.
    EXPECT_EQ(colorizeLine({"<", "-", ">"}, {CharRole::arrow, CharRole::arrow, CharRole::arrow},
                           theme, ColorMode::html),
              "<span style=\"color:#52525b\">&lt;-&gt;</span>");
    AsciiTheme hostile = theme;
    // The quote in this value would end the style attribute, so the colour is dropped: no span is
    // written, and the character is still escaped.
    hostile.arrow = "#fff\" onclick=\"x";
    EXPECT_EQ(colorizeLine({">"}, {CharRole::arrow}, hostile, ColorMode::html), "&gt;");
    // Corner and junction fall back to line and border.
    AsciiTheme bare = theme;
    bare.corner.reset();
    bare.junction.reset();
    EXPECT_EQ(roleColor(CharRole::corner, bare), bare.line);
    EXPECT_EQ(roleColor(CharRole::junction, bare), bare.border);
}

TEST(TextShapes, DimensionsAndCorners) {
    // The columns add up to the width and the rows to the height, each listed as border, interior,
    // border. For "ab" with padding 1 the interior is 2 + 2 * 1 = 4 wide and 1 + 2 * 1 = 3 high. A
    // subroutine has side borders of two cells, a cylinder has two rows above and below, and the
    // start state ignores label and padding.
    const struct {
        const char* shape;
        const char* label;
        long long padding;
        long long width, height;
        std::vector<long long> columns, rows;
    } cases[] = {
        {"rectangle", "ab", 1, 6, 5, {1, 4, 1}, {1, 3, 1}},
        {"rectangle", "abcd\nabc", 1, 8, 6, {1, 6, 1}, {1, 4, 1}},
        {"rounded", "", 0, 2, 3, {1, 0, 1}, {1, 1, 1}},
        {"subroutine", "ab", 1, 8, 5, {2, 4, 2}, {1, 3, 1}},
        {"cylinder", "ab", 0, 4, 5, {1, 2, 1}, {2, 1, 2}},
        {"state-start", "anything", 3, 5, 3, {1, 3, 1}, {1, 1, 1}},
        {"ellipse", "ab", 1, 6, 5, {1, 4, 1}, {1, 3, 1}},
    };
    for (const auto& c : cases) {
        const ShapeDimensions d = getShapeDimensions(c.shape, c.label, {false, c.padding});
        EXPECT_EQ(d.width, c.width) << c.shape;
        EXPECT_EQ(d.height, c.height) << c.shape;
        EXPECT_EQ(d.gridColumns, c.columns) << c.shape;
        EXPECT_EQ(d.gridRows, c.rows) << c.shape;
    }
    // The corners come in the order top left, top right, bottom left, bottom right. Shape names
    // are case-sensitive, and an unknown one such as "Rectangle" gets plain box corners.
    EXPECT_EQ(getCorners("diamond", true), (CornerChars{"<", ">", "<", ">"}));
    EXPECT_EQ(getCorners("asymmetric", false), (CornerChars{"▷", "┐", "▷", "┘"}));
    EXPECT_EQ(getCorners("Rectangle", false), (CornerChars{"┌", "┐", "└", "┘"}));
}

TEST(TextShapes, RenderedShapes) {
    EXPECT_EQ(canvasToString(renderShape("cylinder", "ab", {false, 0})), "╭──╮\n"
                                                                         "│──│\n"
                                                                         "│ab│\n"
                                                                         "│──│\n"
                                                                         "╰──╯");
    EXPECT_EQ(canvasToString(renderShape("cylinder", "ab", {true, 0})),
              ".--.\n|--|\n|ab|\n|--|\n'--'");
    EXPECT_EQ(lines(canvasToString(renderShape("subroutine", "ab", {false, 1})))[0], "┌┬────┬┐");
    // The end state draws its own mark, so neither the label nor the padding of 4 affects the
    // result.
    EXPECT_EQ(canvasToString(renderShape("state-end", "whatever", {true, 4})),
              "#===#\n# * #\n#===#");
    EXPECT_EQ(canvasToString(renderShape("doublecircle", "x", {false, 1})), "◎───◎\n"
                                                                            "│   │\n"
                                                                            "│ x │\n"
                                                                            "│   │\n"
                                                                            "◎───◎");
    // The box family makes the interior height odd and may let a long label over the frame.
    const ShapeDimensions two = getBoxDimensions("abcd\nabc", {false, 1});
    EXPECT_EQ(two.height, 7);
    EXPECT_EQ(
        lines(canvasToString(renderBox("abcd\nabc", two, getCorners("rounded", false), false)))[4],
        "│ abc  │");
    // The shape version answers UpperRight with the centre, 10 + 8 / 2 = 14 and 10 + 7 / 2 = 13.
    // The box version gives the real corner, 10 + 8 - 1 = 17 in the top row.
    EXPECT_EQ(getShapeAttachmentPoint("rectangle", UpperRight, two, {10, 10}),
              (DrawingCoord{14, 13}));
    EXPECT_EQ(getBoxAttachmentPoint(UpperRight, two, {10, 10}), (DrawingCoord{17, 10}));
}

TEST(TextDiagonals, ReportsSlashesOutsideBoxes) {
    EXPECT_NO_THROW(assertNoDiagonals("┌─┐\n│a│"));
    // The two searches differ on purpose of use: findDiagonalLines skips what stands between box
    // sides, while hasDiagonalLines reports a slash wherever it is.
    EXPECT_TRUE(findDiagonalLines("│ a/b │").empty());
    EXPECT_TRUE(hasDiagonalLines("│ a/b │"));
    // Only slashes inside boxes: none is reported, and the check fails all the same.
    try {
        assertNoDiagonals("│ a/b │\n│ c\\d │");
        ADD_FAILURE() << "no error";
    } catch (const DiagonalLinesError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Diagonal lines detected. Edges must use orthogonal Manhattan routing (90° "
                  "bends only).\nFound 0 diagonal character(s):\n");
    }
    // Positions count from 1, line first and then column, and the empty first line counts too.
    EXPECT_EQ(findDiagonalLines("\nx\n ╱ |"), (std::vector<DiagonalPosition>{{3, 2, "╱"}}));
    // CR LF is one line end: lines and columns count as with LF.
    EXPECT_EQ(findDiagonalLines("\r\nx\r\n ╱ |\r\n"), (std::vector<DiagonalPosition>{{3, 2, "╱"}}));
    EXPECT_EQ(findDiagonalLines("│a│\r\n/"), (std::vector<DiagonalPosition>{{2, 1, "/"}}));
    try {
        // A given name is quoted in the message. The space between the slashes counts as a column,
        // so they are reported at 1 and 3.
        assertNoDiagonals("/ \\", std::string("flowchart"));
        FAIL();
    } catch (const DiagonalLinesError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Diagonal lines detected in \"flowchart\". Edges must use orthogonal Manhattan "
                  "routing (90° bends only).\nFound 2 diagonal character(s):\n  Line 1, Col 1: "
                  "'/'\n  Line 1, Col 3: '\\'");
        EXPECT_EQ(error.code(), 1);
    }
}

TEST(TextBoxes, SectionedBoxes) {
    // The widest line over all sections sets one width for the box: six characters plus a padding
    // of 1 on each side make 8 between the borders.
    const Canvas box = drawMultiBox({{"Animal"}, {"+name"}, {"+eat()"}}, false, 1);
    EXPECT_EQ(canvasToString(box), "┌────────┐\n"
                                   "│ Animal │\n"
                                   "├────────┤\n"
                                   "│ +name  │\n"
                                   "├────────┤\n"
                                   "│ +eat() │\n"
                                   "└────────┘");
    // A negative padding acts as 0, and an empty section still takes one blank row. With no
    // sections at all, only the top and bottom borders remain, as wide as the padding on both
    // sides.
    EXPECT_EQ(canvasToString(drawMultiBox({{"a"}, {}, {"b"}}, true, -3)), "+-+\n"
                                                                          "|a|\n"
                                                                          "+-+\n"
                                                                          "| |\n"
                                                                          "+-+\n"
                                                                          "|b|\n"
                                                                          "+-+");
    EXPECT_EQ(canvasToString(drawMultiBox({}, false, 1)), "┌──┐\n└──┘");
}

TEST(TextBoxes, NodeBoxOverItsGridCells) {
    AsciiGraph graph;
    graph.config.useAscii = true;
    // The box spans grid columns 0 and 1, so its right border is at 1 + 5 = 6 and its bottom one
    // at 1 + 3 = 4, which makes 7 by 5 characters. The label is centred in that span, and the odd
    // cell and row left over go to its left and above it.
    graph.columnWidth = {{0, 1}, {1, 5}};
    graph.rowHeight = {{0, 1}, {1, 3}};
    AsciiNode node;
    node.shape = "rectangle";
    node.displayLabel = "ab\nc";
    node.gridCoord = GridCoord{0, 0};
    EXPECT_EQ(canvasToString(drawBox(node, graph)), "+-----+\n"
                                                    "|     |\n"
                                                    "|  ab |\n"
                                                    "|  c  |\n"
                                                    "+-----+");
    // The end state is its ring in a double frame stretched over the cells, the start state its
    // dot in a rounded one; neither writes a label.
    node.shape = "state-end";
    EXPECT_EQ(canvasToString(drawBox(node, graph)), "#=====#\n"
                                                    "#     #\n"
                                                    "#  *  #\n"
                                                    "#     #\n"
                                                    "#=====#");
    graph.config.useAscii = false;
    node.shape = "state-start";
    EXPECT_EQ(canvasToString(drawBox(node, graph)), "╭─────╮\n"
                                                    "│     │\n"
                                                    "│  ●  │\n"
                                                    "│     │\n"
                                                    "╰─────╯");
    // A node without a grid position has nowhere to be drawn and yields a single blank cell.
    node.gridCoord.reset();
    EXPECT_EQ(canvasToString(drawBox(node, graph)), " ");
}

} // namespace text_canvas_tests
