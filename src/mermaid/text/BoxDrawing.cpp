#include "mermaid/text/BoxDrawing.hpp"

#include "mermaid/text/Canvas.hpp"
#include "mermaid/text/NodeShapes.hpp"

#include <algorithm>

namespace mermaid::text {

namespace box_drawing_cpp {

long long sizeAt(const std::map<long long, long long>& sizes, long long key) {
    const auto found = sizes.find(key);
    return found == sizes.end() ? 0 : found->second;
}

void put(Canvas& canvas, long long x, long long y, const std::string& ch) {
    if (x < 0 || y < 0 || x >= static_cast<long long>(canvas.size()) ||
        y >= static_cast<long long>(canvas[0].size()))
        return;
    canvas[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)] = ch;
}

} // namespace box_drawing_cpp

Canvas drawMultiBox(const std::vector<std::vector<std::string>>& sections, bool useAscii,
                    long long padding) {
    using box_drawing_cpp::put;
    const long long p = std::max(padding, 0LL);
    long long widest = 0;
    for (const auto& section : sections)
        for (const std::string& line : section)
            widest = std::max(widest, charCount(line));
    const long long R = widest + 2 * p + 1;
    long long inner = 0;
    for (std::size_t i = 0; i < sections.size(); ++i)
        inner +=
            std::max<long long>(static_cast<long long>(sections[i].size()), 1) + (i > 0 ? 1 : 0);
    const long long B = inner + 1;
    Canvas canvas = mkCanvas(R, B);
    const std::string h = useAscii ? "-" : "─";
    const std::string v = useAscii ? "|" : "│";
    put(canvas, 0, 0, useAscii ? "+" : "┌");
    put(canvas, R, 0, useAscii ? "+" : "┐");
    put(canvas, 0, B, useAscii ? "+" : "└");
    put(canvas, R, B, useAscii ? "+" : "┘");
    for (long long x = 1; x < R; ++x) {
        put(canvas, x, 0, h);
        put(canvas, x, B, h);
    }
    for (long long y = 1; y < B; ++y) {
        put(canvas, 0, y, v);
        put(canvas, R, y, v);
    }
    long long row = 1;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const auto& section = sections[i];
        if (section.empty()) {
            ++row;
        }
        for (const std::string& line : section) {
            const std::vector<std::string> chars = characters(line);
            for (std::size_t j = 0; j < chars.size(); ++j) {
                const long long x = p + 1 + static_cast<long long>(j);
                if (x < R)
                    put(canvas, x, row, chars[j]);
            }
            ++row;
        }
        if (i + 1 < sections.size()) {
            put(canvas, 0, row, useAscii ? "+" : "├");
            put(canvas, R, row, useAscii ? "+" : "┤");
            for (long long x = 1; x < R; ++x)
                put(canvas, x, row, h);
            ++row;
        }
    }
    return canvas;
}

BoxReach boxReach(const AsciiGraph& graph, GridCoord g) {
    using box_drawing_cpp::sizeAt;
    // The box starts in the middle of its first cell and ends as far into its last one, so that
    // it is centred on its block; but never past that last cell's middle, where the lines of its
    // edges start. A label may widen a first cell far beyond the last one: the box would then
    // run over the cells after its block, into a node or a frame lying there.
    auto reach = [](const std::map<long long, long long>& sizes, long long first) {
        const long long a = sizeAt(sizes, first);
        return a - a / 2 + sizeAt(sizes, first + 1) + std::min(a / 2, sizeAt(sizes, first + 2) / 2);
    };
    return {reach(graph.columnWidth, g.x), reach(graph.rowHeight, g.y)};
}

Canvas drawBox(const AsciiNode& node, const AsciiGraph& graph, bool withLabel) {
    using box_drawing_cpp::put;
    if (!node.gridCoord)
        return mkCanvas(0, 0);
    const GridCoord g = *node.gridCoord;
    const BoxReach reach = boxReach(graph, g);
    const long long w = reach.across;
    const long long h = reach.down;
    if (w < 1 || h < 1)
        return mkCanvas(0, 0);
    if (node.standIn)
        return mkCanvas(w, h);
    const bool ascii = graph.config.useAscii;
    Canvas canvas = mkCanvas(w, h);
    std::string hor, ver;
    CornerChars corners;
    // The start and end states are their small pictures stretched to the block: a rounded
    // frame around a dot, a double frame around a ring. Their labels are empty; the mark is.
    const bool start = node.shape == "state-start";
    const bool end = node.shape == "state-end";
    if (end) {
        hor = ascii ? "=" : "═";
        ver = ascii ? "#" : "║";
        corners = ascii ? CornerChars{"#", "#", "#", "#"} : CornerChars{"╔", "╗", "╚", "╝"};
    } else if (start) {
        hor = ascii ? "-" : "─";
        ver = ascii ? "|" : "│";
        corners = ascii ? CornerChars{".", ".", "'", "'"} : CornerChars{"╭", "╮", "╰", "╯"};
    } else {
        hor = ascii ? "-" : "─";
        ver = ascii ? "|" : "│";
        corners = getCorners(node.shape, ascii);
    }
    for (long long x = 1; x < w; ++x) {
        put(canvas, x, 0, hor);
        put(canvas, x, h, hor);
    }
    for (long long y = 1; y < h; ++y) {
        put(canvas, 0, y, ver);
        put(canvas, w, y, ver);
    }
    put(canvas, 0, 0, corners.tl);
    put(canvas, w, 0, corners.tr);
    put(canvas, 0, h, corners.bl);
    put(canvas, w, h, corners.br);
    if (!withLabel)
        return canvas;
    if (start || end) {
        put(canvas, w / 2, h / 2, ascii ? "*" : start ? "●" : "◎");
        return canvas;
    }
    const std::vector<std::string> lines = splitLines(node.displayLabel);
    const long long n = static_cast<long long>(lines.size());
    const long long firstRow = h / 2 - (n - 1) / 2;
    for (long long i = 0; i < n; ++i) {
        const std::vector<std::string> chars = characters(lines[static_cast<std::size_t>(i)]);
        const long long len = static_cast<long long>(chars.size());
        const long long start = w / 2 - (len + 1) / 2;
        for (long long j = 1; j <= len; ++j)
            put(canvas, start + j, firstRow + i, chars[static_cast<std::size_t>(j - 1)]);
    }
    return canvas;
}

} // namespace mermaid::text
