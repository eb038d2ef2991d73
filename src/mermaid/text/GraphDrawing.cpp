#include "mermaid/text/GraphDrawing.hpp"

#include "mermaid/text/Canvas.hpp"
#include "mermaid/text/EdgeDrawing.hpp"

#include <algorithm>
#include <array>
#include <unordered_set>

namespace mermaid::text {

namespace graph_drawing_cpp {

bool isNodeBorderChar(const std::string& ch) {
    static const std::unordered_set<std::string> set = {
        "┌", "┐", "└", "┘", "├", "┤", "┬", "┴", "┼", "│", "─", "╭", "╮", "╰", "╯",
        "+", "-", "|", "'", ":", ".", "╟", "╢", "╔", "╗", "╚", "╝", "═", "║", "◯",
        "◎", "◇", "⌜", "⌝", "⌞", "⌟", "(", ")", "●", "◉", "▷", "/", "\\"};
    return set.count(ch) > 0;
}

void setRolesForCanvas(RoleCanvas& roles, const Canvas& layer, long long ox, long long oy,
                       CharRole role) {
    for (std::size_t x = 0; x < layer.size(); ++x)
        for (std::size_t y = 0; y < layer[x].size(); ++y)
            if (layer[x][y] != " ")
                setRole(roles, ox + static_cast<long long>(x), oy + static_cast<long long>(y),
                        role);
}

void setNodeRoles(RoleCanvas& roles, const Canvas& drawing, long long ox, long long oy) {
    for (std::size_t x = 0; x < drawing.size(); ++x)
        for (std::size_t y = 0; y < drawing[x].size(); ++y)
            if (drawing[x][y] != " ")
                setRole(roles, ox + static_cast<long long>(x), oy + static_cast<long long>(y),
                        isNodeBorderChar(drawing[x][y]) ? CharRole::border : CharRole::text);
}

void mergeLayer(AsciiGraph& graph, const EdgeLayer& layer, CharRole role) {
    increaseSize(graph.canvas, layer.maxX, layer.maxY);
    for (const auto& [at, ch] : layer.cells) {
        if (ch == " ")
            continue;
        const auto [x, y] = at;
        if (x < 0 || y < 0 || x >= static_cast<long long>(graph.canvas.size()) ||
            y >= static_cast<long long>(graph.canvas[0].size()))
            continue;
        mergeCell(graph.canvas[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)], ch,
                  graph.config.useAscii);
        setRole(graph.roleCanvas, x, y, role);
    }
}

} // namespace graph_drawing_cpp

Canvas drawSubgraphBox(const AsciiSubgraph& subgraph, bool useAscii) {
    const long long width = subgraph.maxX - subgraph.minX;
    const long long height = subgraph.maxY - subgraph.minY;
    if (width < 1 || height < 1)
        return mkCanvas(0, 0);
    Canvas box = mkCanvas(width, height);
    auto at = [&box](long long x, long long y) -> std::string& {
        return box[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)];
    };
    for (long long x = 1; x < width; ++x)
        at(x, 0) = at(x, height) = useAscii ? "-" : "─";
    for (long long y = 1; y < height; ++y)
        at(0, y) = at(width, y) = useAscii ? "|" : "│";
    at(0, 0) = useAscii ? "+" : "┌";
    at(width, 0) = useAscii ? "+" : "┐";
    at(0, height) = useAscii ? "+" : "└";
    at(width, height) = useAscii ? "+" : "┘";
    return box;
}

Canvas drawSubgraphLabel(const AsciiSubgraph& subgraph) {
    const long long width = subgraph.maxX - subgraph.minX;
    const long long height = subgraph.maxY - subgraph.minY;
    if (width < 1 || height < 1)
        return mkCanvas(0, 0);
    Canvas canvas = mkCanvas(width, height);
    const long long centre = width / 2;
    const std::vector<std::string> lines = splitLines(subgraph.name);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const long long row = static_cast<long long>(i) + 1;
        const std::vector<std::string> chars = characters(lines[i]);
        const long long start = std::max(1LL, centre - static_cast<long long>(chars.size()) / 2);
        for (std::size_t j = 0; j < chars.size(); ++j) {
            const long long x = start + static_cast<long long>(j);
            if (x < width && row < height)
                canvas[static_cast<std::size_t>(x)][static_cast<std::size_t>(row)] = chars[j];
        }
    }
    return canvas;
}

const Canvas& drawGraph(AsciiGraph& graph) {
    using namespace graph_drawing_cpp;
    const bool ascii = graph.config.useAscii;
    std::vector<std::size_t> order;
    for (std::size_t s = 0; s < graph.subgraphs.size(); ++s)
        if (!graph.subgraphs[s].parent)
            order.push_back(s);
    for (std::size_t s = 0; s < graph.subgraphs.size(); ++s)
        if (graph.subgraphs[s].parent)
            order.push_back(s);
    // A box that encloses nothing (no member was drawn) would only grow the canvas by a blank
    // cell far away; it is left out.
    auto drawable = [&graph](const AsciiSubgraph& s) {
        return !s.nodes.empty() && s.maxX - s.minX >= 1 && s.maxY - s.minY >= 1;
    };
    for (std::size_t s : order) {
        const AsciiSubgraph& subgraph = graph.subgraphs[s];
        if (!drawable(subgraph))
            continue;
        const Canvas box = drawSubgraphBox(subgraph, ascii);
        mergeInto(graph.canvas, {subgraph.minX, subgraph.minY}, ascii, box);
        setRolesForCanvas(graph.roleCanvas, box, subgraph.minX, subgraph.minY, CharRole::border);
    }
    for (AsciiNode& node : graph.nodes) {
        if (node.drawn || !node.drawingCoord || !node.drawing)
            continue;
        mergeInto(graph.canvas, *node.drawingCoord, ascii, *node.drawing);
        setNodeRoles(graph.roleCanvas, *node.drawing, node.drawingCoord->x, node.drawingCoord->y);
        node.drawn = true;
    }
    // Kinds in merge order: paths, corners, (junctions of bundles), arrow heads, box starts,
    // start arrow heads, labels. drawArrow gives path, box start, end arrow, start arrow,
    // corners, label.
    std::array<std::vector<EdgeLayer>, 6> kinds;
    for (const AsciiEdge& edge : graph.edges) {
        std::array<EdgeLayer, 6> layers = drawArrow(graph, edge);
        kinds[0].push_back(std::move(layers[0]));
        kinds[1].push_back(std::move(layers[4]));
        kinds[2].push_back(std::move(layers[2]));
        kinds[3].push_back(std::move(layers[1]));
        kinds[4].push_back(std::move(layers[3]));
        kinds[5].push_back(std::move(layers[5]));
    }
    constexpr CharRole roles[] = {CharRole::line,     CharRole::corner, CharRole::arrow,
                                  CharRole::junction, CharRole::arrow,  CharRole::text};
    for (std::size_t k = 0; k < kinds.size(); ++k)
        for (const EdgeLayer& layer : kinds[k])
            mergeLayer(graph, layer, roles[k]);
    for (std::size_t s : order) {
        const AsciiSubgraph& subgraph = graph.subgraphs[s];
        if (!drawable(subgraph))
            continue;
        const Canvas label = drawSubgraphLabel(subgraph);
        mergeInto(graph.canvas, {subgraph.minX, subgraph.minY}, ascii, label);
        setRolesForCanvas(graph.roleCanvas, label, subgraph.minX, subgraph.minY, CharRole::text);
    }
    return graph.canvas;
}

} // namespace mermaid::text
