/*
 * Computes how many cells a node shape needs for its label, and draws the shape and label on a
 * canvas of that size. Sizing first reduces the shape name to one of a few border layouts, and the
 * drawing code relies on the border thickness that layout reserved. Borders are painted first and
 * the label after them, with cell writes passing through one bounds-checked helper. A second
 * route, getBoxDimensions followed by renderBox, takes its corners from the caller and rounds
 * differently, so sizes from one route should not be assumed to match the other. Attachment points
 * are derived from the same dimensions, and the only lasting state is a constant corner table.
 */
#include "mermaid/text/NodeShapes.hpp"

#include "mermaid/text/Canvas.hpp"

#include <algorithm>
#include <unordered_map>

namespace mermaid::text {

namespace node_shapes_cpp {

// The border layouts that sizing distinguishes: one cell on every side, two columns left and
// right, two rows above and below, or a fixed size that ignores the label.
enum class Frame { box, wide, tall, state };

// Must agree with the dispatch in renderShape. If "subroutine" were sized as a box with padding 0,
// a label of 5 cells would get width 7 and start at column 1, but renderSubroutine writes only
// columns 2 to 4, so its first and last characters would be lost. Unknown names fall through to
// the box.
Frame frameOf(std::string_view shape) {
    if (shape == "subroutine")
        return Frame::wide;
    if (shape == "cylinder")
        return Frame::tall;
    if (shape == "state-start" || shape == "state-end")
        return Frame::state;
    return Frame::box;
}

// Canvases are indexed column first, then row. The test of x against canvas.size() comes before
// canvas[0] is read, so an empty canvas returns early instead of being indexed. Writes outside are
// dropped silently, which lets callers compute positions without checking them.
void put(Canvas& canvas, long long x, long long y, const std::string& ch) {
    if (x < 0 || y < 0 || x >= static_cast<long long>(canvas.size()) ||
        y >= static_cast<long long>(canvas[0].size()))
        return;
    canvas[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)] = ch;
}

// The label's lines centred on the canvas (row half of h minus half the extra lines, column
// half of w minus half the line), written only inside the given area.
void centredLabel(Canvas& canvas, std::string_view label, long long w, long long h, long long minX,
                  long long maxX, long long minY, long long maxY, long long middleRow) {
    const std::vector<std::string> lines = splitLines(label);
    const long long n = static_cast<long long>(lines.size());
    for (long long i = 0; i < n; ++i) {
        const std::vector<std::string> chars = characters(lines[static_cast<std::size_t>(i)]);
        // With three lines and middle row 3 the rows are 2, 3 and 4. An even count puts the extra
        // line below the middle: two lines take rows 3 and 4.
        const long long row = middleRow - (n - 1) / 2 + i;
        // Each line is centred by itself, by its count of characters() entries rather than bytes.
        // In a width of 9, a line of 5 starts at 4 - 2 = 2 and a line of 2 at 4 - 1 = 3.
        const long long start = w / 2 - static_cast<long long>(chars.size()) / 2;
        for (std::size_t j = 0; j < chars.size(); ++j) {
            const long long x = start + static_cast<long long>(j);
            // The label is painted after the border, so this clip is what keeps an overlong line
            // from overwriting it.
            if (x >= minX && x <= maxX && row >= minY && row <= maxY)
                put(canvas, x, row, chars[j]);
        }
    }
    (void)h;
}

// A frame of "─" rows and "│" columns between four corners.
void frame(Canvas& canvas, long long w, long long h, const CornerChars& corners, bool ascii) {
    // The edge loops stop short of the corners, so each border cell is written once when width and
    // height are at least 2.
    for (long long x = 1; x < w - 1; ++x) {
        put(canvas, x, 0, ascii ? "-" : "─");
        put(canvas, x, h - 1, ascii ? "-" : "─");
    }
    for (long long y = 1; y < h - 1; ++y) {
        put(canvas, 0, y, ascii ? "|" : "│");
        put(canvas, w - 1, y, ascii ? "|" : "│");
    }
    put(canvas, 0, 0, corners.tl);
    put(canvas, w - 1, 0, corners.tr);
    put(canvas, 0, h - 1, corners.bl);
    put(canvas, w - 1, h - 1, corners.br);
}

Canvas renderFramed(std::string_view shape, std::string_view label, const ShapeDimensions& d,
                    bool ascii) {
    const long long w = d.width;
    const long long h = d.height;
    // mkCanvas is given the last column and row index, not the counts, hence the minus one here
    // and in the other renderers.
    Canvas canvas = mkCanvas(w - 1, h - 1);
    // The default corners, kept for "rectangle" and any name not tested below. These sets are
    // separate from the getCorners table: the Unicode trapezoid has ◸ and ◹ here but slashes
    // there, so a change to one does not reach the other.
    CornerChars corners = ascii ? CornerChars{"+", "+", "+", "+"} : CornerChars{"┌", "┐", "└", "┘"};
    if (shape == "doublecircle")
        corners = ascii ? CornerChars{"@", "@", "@", "@"} : CornerChars{"◎", "◎", "◎", "◎"};
    else if (shape == "asymmetric")
        corners = ascii ? CornerChars{">", "+", ">", "+"} : CornerChars{"▷", "┐", "▷", "┘"};
    else if (shape == "trapezoid")
        corners = ascii ? CornerChars{"/", "\\", "+", "+"} : CornerChars{"◸", "◹", "└", "┘"};
    else if (shape == "trapezoid-alt")
        corners = ascii ? CornerChars{"+", "+", "\\", "/"} : CornerChars{"┌", "┐", "◺", "◿"};
    else if (shape == "lean-right")
        corners = ascii ? CornerChars{"/", "/", "/", "/"} : CornerChars{"◸", "┐", "└", "◿"};
    else if (shape == "lean-left")
        corners = ascii ? CornerChars{"\\", "\\", "\\", "\\"} : CornerChars{"┌", "◹", "◺", "┘"};
    frame(canvas, w, h, corners, ascii);
    centredLabel(canvas, label, w, h, 1, w - 2, 1, h - 2, h / 2);
    return canvas;
}

Canvas renderSubroutine(std::string_view label, const ShapeDimensions& d, bool ascii) {
    const long long w = d.width;
    const long long h = d.height;
    Canvas canvas = mkCanvas(w - 1, h - 1);
    const std::string hor = ascii ? "-" : "─";
    const std::string ver = ascii ? "|" : "│";
    for (long long x = 2; x <= w - 3; ++x) {
        put(canvas, x, 0, hor);
        put(canvas, x, h - 1, hor);
    }
    // Both border columns on each side run through the interior rows; the four cells at each end
    // of the top and bottom rows are filled below with corners and junctions.
    for (long long y = 1; y <= h - 2; ++y)
        for (const long long x : {0LL, 1LL, w - 2, w - 1})
            put(canvas, x, y, ver);
    put(canvas, 0, 0, ascii ? "+" : "┌");
    put(canvas, 1, 0, ascii ? "+" : "┬");
    put(canvas, w - 2, 0, ascii ? "+" : "┬");
    put(canvas, w - 1, 0, ascii ? "+" : "┐");
    put(canvas, 0, h - 1, ascii ? "+" : "└");
    put(canvas, 1, h - 1, ascii ? "+" : "┴");
    put(canvas, w - 2, h - 1, ascii ? "+" : "┴");
    put(canvas, w - 1, h - 1, ascii ? "+" : "┘");
    centredLabel(canvas, label, w, h, 2, w - 3, 1, h - 2, h / 2);
    return canvas;
}

Canvas renderCylinder(std::string_view label, const ShapeDimensions& d, bool ascii) {
    const long long w = d.width;
    const long long h = d.height;
    Canvas canvas = mkCanvas(w - 1, h - 1);
    const std::string hor = ascii ? "-" : "─";
    const std::string ver = ascii ? "|" : "│";
    // Two horizontal rows at the top and two at the bottom match the {2, H, 2} row split of the
    // tall layout. The label is therefore limited to rows 2 to h - 3.
    for (long long x = 1; x <= w - 2; ++x)
        for (const long long y : {0LL, 1LL, h - 2, h - 1})
            put(canvas, x, y, hor);
    for (long long y = 1; y <= h - 2; ++y) {
        put(canvas, 0, y, ver);
        put(canvas, w - 1, y, ver);
    }
    put(canvas, 0, 0, ascii ? "." : "╭");
    put(canvas, w - 1, 0, ascii ? "." : "╮");
    put(canvas, 0, h - 1, ascii ? "'" : "╰");
    put(canvas, w - 1, h - 1, ascii ? "'" : "╯");
    centredLabel(canvas, label, w, h, 1, w - 2, 2, h - 3, h / 2);
    return canvas;
}

Canvas renderStadium(std::string_view label, const ShapeDimensions& d, bool ascii) {
    const long long w = d.width;
    const long long h = d.height;
    Canvas canvas = mkCanvas(w - 1, h - 1);
    if (h == 3) {
        put(canvas, 0, 1, "(");
        put(canvas, w - 1, 1, ")");
    } else if (ascii) {
        for (long long y = 0; y < h; ++y) {
            put(canvas, 0, y, "(");
            put(canvas, w - 1, y, ")");
        }
        for (long long x = 1; x <= w - 2; ++x) {
            put(canvas, x, 0, "-");
            put(canvas, x, h - 1, "-");
        }
    } else {
        frame(canvas, w, h, {"╭", "╮", "╰", "╯"}, false);
    }
    centredLabel(canvas, label, w, h, 1, w - 2, 0, h - 1, h / 2);
    return canvas;
}

// Draws a fixed 5 by 3 marker without a label; the end state differs from the start by its heavier
// border and, in Unicode, its centre symbol.
Canvas renderState(bool end, const ShapeDimensions& d, bool ascii) {
    // The minimum last indices 4 and 2 keep the constant coordinates below on the canvas even for
    // smaller dimensions.
    Canvas canvas = mkCanvas(std::max(d.width - 1, 4LL), std::max(d.height - 1, 2LL));
    const std::string hor = end ? (ascii ? "=" : "═") : (ascii ? "-" : "─");
    const std::string side = end ? (ascii ? "#" : "║") : (ascii ? "|" : "│");
    for (long long x = 1; x <= 3; ++x) {
        put(canvas, x, 0, hor);
        put(canvas, x, 2, hor);
    }
    put(canvas, 0, 0, end ? (ascii ? "#" : "╔") : (ascii ? "." : "╭"));
    put(canvas, 4, 0, end ? (ascii ? "#" : "╗") : (ascii ? "." : "╮"));
    put(canvas, 0, 2, end ? (ascii ? "#" : "╚") : (ascii ? "'" : "╰"));
    put(canvas, 4, 2, end ? (ascii ? "#" : "╝") : (ascii ? "'" : "╯"));
    put(canvas, 0, 1, side);
    put(canvas, 4, 1, side);
    put(canvas, d.width / 2, 1, end ? (ascii ? "*" : "◎") : (ascii ? "*" : "●"));
    return canvas;
}

} // namespace node_shapes_cpp

// In each case the grid columns add up to the width and the grid rows to the height, which must
// stay true when a border changes. For one line of 5 cells and padding 1, a box is 9 by 5 with
// columns {1, 7, 1}, a subroutine 11 by 5 with {2, 7, 2}, and a cylinder 9 by 7 with rows {2, 3,
// 2}.
ShapeDimensions getShapeDimensions(std::string_view shape, std::string_view label,
                                   const ShapeRenderOptions& options) {
    const long long p = options.padding;
    const long long n = lineCount(label);
    const long long m = maxLineWidth(label);
    const long long W = m + 2 * p;
    const long long H = n + 2 * p;
    ShapeDimensions d;
    switch (node_shapes_cpp::frameOf(shape)) {
    case node_shapes_cpp::Frame::box: {
        // At least one text row is reserved, even if the line count is zero.
        const long long interior = std::max(n, 1LL) + 2 * p;
        d = {W + 2, interior + 2, {p + 1, p + 1, m, std::max(n, 1LL)}, {1, W, 1}, {1, interior, 1}};
        break;
    }
    case node_shapes_cpp::Frame::wide:
        d = {W + 4, H + 2, {p + 2, p + 1, m, n}, {2, W, 2}, {1, H, 1}};
        break;
    case node_shapes_cpp::Frame::tall:
        d = {W + 2, H + 4, {p + 1, p + 2, m, n}, {1, W, 1}, {2, H, 2}};
        break;
    case node_shapes_cpp::Frame::state:
        d = {5, 3, {2, 1, 1, 1}, {1, 3, 1}, {1, 1, 1}};
        break;
    }
    return d;
}

CornerChars getCorners(std::string_view shape, bool useAscii) {
    struct Entry {
        CornerChars unicode;
        CornerChars ascii;
    };
    // Built once, on the first call. The string_view keys are sound because they refer to string
    // literals, which live as long as the program.
    static const std::unordered_map<std::string_view, Entry> table = {
        {"rectangle", {{"┌", "┐", "└", "┘"}, {"+", "+", "+", "+"}}},
        {"rounded", {{"╭", "╮", "╰", "╯"}, {".", ".", "'", "'"}}},
        {"circle", {{"◯", "◯", "◯", "◯"}, {"o", "o", "o", "o"}}},
        {"doublecircle", {{"◎", "◎", "◎", "◎"}, {"@", "@", "@", "@"}}},
        {"diamond", {{"◇", "◇", "◇", "◇"}, {"<", ">", "<", ">"}}},
        {"hexagon", {{"⌜", "⌝", "⌞", "⌟"}, {"*", "*", "*", "*"}}},
        {"stadium", {{"(", ")", "(", ")"}, {"(", ")", "(", ")"}}},
        {"subroutine", {{"╟", "╢", "╟", "╢"}, {"|", "|", "|", "|"}}},
        {"cylinder", {{"╭", "╮", "╰", "╯"}, {".", ".", "'", "'"}}},
        {"asymmetric", {{"▷", "┐", "▷", "┘"}, {">", "+", ">", "+"}}},
        {"trapezoid", {{"/", "\\", "└", "┘"}, {"/", "\\", "+", "+"}}},
        {"trapezoid-alt", {{"┌", "┐", "\\", "/"}, {"+", "+", "\\", "/"}}},
        {"lean-right", {{"◸", "┐", "└", "◿"}, {"/", "/", "/", "/"}}},
        {"lean-left", {{"┌", "◹", "◺", "┘"}, {"\\", "\\", "\\", "\\"}}},
        {"state-start", {{"●", "●", "●", "●"}, {"*", "*", "*", "*"}}},
        {"state-end", {{"◉", "◉", "◉", "◉"}, {"@", "@", "@", "@"}}},
    };
    const auto found = table.find(shape);
    if (found == table.end())
        return useAscii ? CornerChars{"+", "+", "+", "+"} : CornerChars{"┌", "┐", "└", "┘"};
    return useAscii ? found->second.ascii : found->second.unicode;
}

} // namespace mermaid::text

namespace mermaid::text {

ShapeDimensions getBoxDimensions(std::string_view label, const ShapeRenderOptions& options) {
    const long long p = options.padding;
    const long long n = lineCount(label);
    const long long m = maxLineWidth(label);
    const long long W = m + 2 * p;
    // Setting the lowest bit rounds an even height up by one: two lines with padding 1 give 4,
    // which becomes 5, for a total height of 7. getShapeDimensions leaves the same interior at 4.
    const long long H = (n + 2 * p) | 1;
    return {W + 2, H + 2, {p + 1, p + 1, m, n}, {1, W, 1}, {1, H, 1}};
}

Canvas renderBox(std::string_view label, const ShapeDimensions& d, const CornerChars& corners,
                 bool useAscii) {
    using node_shapes_cpp::put;
    const long long w = d.width;
    const long long h = d.height;
    Canvas canvas = mkCanvas(w - 1, h - 1);
    // Drawn before the label, which is not clipped to the interior here: a line too long for the
    // dimensions overwrites the side borders.
    node_shapes_cpp::frame(canvas, w, h, corners, useAscii);
    const std::vector<std::string> lines = splitLines(label);
    const long long n = static_cast<long long>(lines.size());
    for (long long i = 0; i < n; ++i) {
        const std::vector<std::string> chars = characters(lines[static_cast<std::size_t>(i)]);
        const long long len = static_cast<long long>(chars.size());
        const long long row = (h - 1) / 2 - (n - 1) / 2 + i;
        // Rounds differently from centredLabel when line and width differ in parity. In a width of
        // 8, a line of 3 starts at 3 - 2 + 1 = 2 here but at 3 there; when both are even or both
        // odd, the two agree.
        const long long start = (w - 1) / 2 - (len + 1) / 2 + 1;
        for (long long j = 0; j < len; ++j)
            put(canvas, start + j, row, chars[static_cast<std::size_t>(j)]);
    }
    return canvas;
}

Canvas renderShape(std::string_view shape, std::string_view label,
                   const ShapeRenderOptions& options) {
    using namespace node_shapes_cpp;
    const ShapeDimensions d = getShapeDimensions(shape, label, options);
    const bool ascii = options.useAscii;
    if (shape == "subroutine")
        return renderSubroutine(label, d, ascii);
    if (shape == "cylinder")
        return renderCylinder(label, d, ascii);
    if (shape == "state-start" || shape == "state-end")
        return renderState(shape == "state-end", d, ascii);
    // The plain box, also for the box-like names: they differ only in the corners that node
    // drawing takes from getCorners.
    const bool special = shape == "doublecircle" || shape == "asymmetric" || shape == "trapezoid" ||
                         shape == "trapezoid-alt" || shape == "lean-right" || shape == "lean-left";
    // "rectangle" matches none of the special names in renderFramed, so every other shape gets
    // plain corners.
    return renderFramed(special ? shape : "rectangle", label, d, ascii);
}

// The name is ignored, so every shape attaches like its bounding box. Side points lie on the
// border cell itself: a 9 by 5 shape at (0, 0) gives (4, 0) for Up, (4, 4) for Down and (8, 2) for
// Right. An even width takes the cell right of the middle.
DrawingCoord getShapeAttachmentPoint(std::string_view, Direction dir, const ShapeDimensions& d,
                                     DrawingCoord origin) {
    const long long cx = origin.x + d.width / 2;
    const long long cy = origin.y + d.height / 2;
    if (dir == Up)
        return {cx, origin.y};
    if (dir == Down)
        return {cx, origin.y + d.height - 1};
    if (dir == Left)
        return {origin.x, cy};
    if (dir == Right)
        return {origin.x + d.width - 1, cy};
    return {cx, cy};
}

DrawingCoord getBoxAttachmentPoint(Direction dir, const ShapeDimensions& d, DrawingCoord origin) {
    // The last column and row that belong to the box, not the first ones past it.
    const long long r = origin.x + d.width - 1;
    const long long b = origin.y + d.height - 1;
    if (dir == UpperLeft)
        return {origin.x, origin.y};
    if (dir == UpperRight)
        return {r, origin.y};
    if (dir == LowerLeft)
        return {origin.x, b};
    if (dir == LowerRight)
        return {r, b};
    return getShapeAttachmentPoint("", dir, d, origin);
}

} // namespace mermaid::text
