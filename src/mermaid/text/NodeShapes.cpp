#include "mermaid/text/NodeShapes.hpp"

#include "mermaid/text/Canvas.hpp"

#include <algorithm>
#include <unordered_map>

namespace mermaid::text {

namespace node_shapes_cpp {

enum class Frame { box, wide, tall, state };

Frame frameOf(std::string_view shape) {
    if (shape == "subroutine")
        return Frame::wide;
    if (shape == "cylinder")
        return Frame::tall;
    if (shape == "state-start" || shape == "state-end")
        return Frame::state;
    return Frame::box;
}

} // namespace node_shapes_cpp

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
        {"state-start", {{"●", "●", "●", "●"}, {"*", "*", "*", "*"}}},
        {"state-end", {{"◉", "◉", "◉", "◉"}, {"@", "@", "@", "@"}}},
    };
    const auto found = table.find(shape);
    if (found == table.end())
        return useAscii ? CornerChars{"+", "+", "+", "+"} : CornerChars{"┌", "┐", "└", "┘"};
    return useAscii ? found->second.ascii : found->second.unicode;
}

} // namespace mermaid::text
