#include "mermaid/text/GraphDrawing.hpp"

#include "mermaid/layout/GraphLayout.hpp"
#include "mermaid/text/BoxDrawing.hpp"
#include "mermaid/text/Canvas.hpp"
#include "mermaid/text/EdgeBundling.hpp"
#include "mermaid/text/EdgeDrawing.hpp"
#include "mermaid/text/LabelPlacement.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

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

/// Writes one cell of a node's label after the drawing is turned. A space over a line blanks
/// it; over anything else (a letter, a border) it changes nothing. An arrowhead stays.
void writeLabelCell(AsciiGraph& graph, long long x, long long y, const std::string& ch) {
    std::string& old = graph.canvas[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)];
    std::optional<CharRole> was;
    if (x < static_cast<long long>(graph.roleCanvas.size()) &&
        y < static_cast<long long>(graph.roleCanvas[static_cast<std::size_t>(x)].size()))
        was = graph.roleCanvas[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)];
    if (was == CharRole::arrow && old != " ")
        return;
    if (ch == " ") {
        if (was == CharRole::line || was == CharRole::corner || was == CharRole::junction)
            old = " ";
        else
            return;
    } else {
        mergeCell(old, ch, graph.config.useAscii);
    }
    setRole(graph.roleCanvas, x, y, CharRole::text);
}

void mergeLayer(AsciiGraph& graph, const EdgeLayer& layer, CharRole role) {
    increaseSize(graph.canvas, layer.maxX, layer.maxY);
    for (const EdgeLayer::Cell* cell : layer.finalCells()) {
        const std::string& ch = cell->ch;
        if (ch == " ")
            continue;
        const long long x = cell->x;
        const long long y = cell->y;
        if (x < 0 || y < 0 || x >= static_cast<long long>(graph.canvas.size()) ||
            y >= static_cast<long long>(graph.canvas[0].size()))
            continue;
        mergeCell(graph.canvas[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)], ch,
                  graph.config.useAscii);
        setRole(graph.roleCanvas, x, y, role);
    }
}

// The characters of a label with their canvas cells and roles, kept aside while the structure
// is turned.
struct LabelCell {
    long long x = 0, y = 0;
    std::string ch;
    CharRole role = CharRole::text;
};
using Label = std::vector<LabelCell>;

std::string_view mirrored(std::string_view ch) {
    static const std::unordered_map<std::string_view, std::string_view> map = {
        {"◄", "►"},  {"►", "◄"},  {"┌", "┐"}, {"┐", "┌"}, {"└", "┘"}, {"┘", "└"},
        {"├", "┤"},  {"┤", "├"},  {"◤", "◥"}, {"◥", "◤"}, {"◣", "◢"}, {"◢", "◣"},
        {"<", ">"},  {">", "<"},  {"▷", "◁"}, {"◁", "▷"}, {"(", ")"}, {")", "("},
        {"/", "\\"}, {"\\", "/"}, {"⌜", "⌝"}, {"⌝", "⌜"}, {"⌞", "⌟"}, {"⌟", "⌞"},
        {"╭", "╮"},  {"╮", "╭"},  {"╰", "╯"}, {"╯", "╰"}, {"╟", "╢"}, {"╢", "╟"},
        {"╔", "╗"},  {"╗", "╔"},  {"╚", "╝"}, {"╝", "╚"}, {"╴", "╶"}, {"╶", "╴"}};
    const auto found = map.find(ch);
    return found == map.end() ? ch : found->second;
}

void mirrorCanvas(Canvas& canvas) {
    std::reverse(canvas.begin(), canvas.end());
    for (auto& column : canvas)
        for (std::string& cell : column)
            cell = std::string(mirrored(cell));
}

// Moves a label to its place in the turned drawing without turning its text: vertically its
// lines keep their order, horizontally each line keeps its reading direction.
void turnLabel(Label& label, DrawingOrientation orientation, long long maxX, long long maxY) {
    if (label.empty())
        return;
    if (orientation.flipVertically) {
        long long top = label.front().y, bottom = label.front().y;
        for (const LabelCell& c : label) {
            top = std::min(top, c.y);
            bottom = std::max(bottom, c.y);
        }
        for (LabelCell& c : label)
            c.y = maxY - bottom + (c.y - top);
    }
    if (orientation.mirrorHorizontally) {
        std::map<long long, std::pair<long long, long long>> rows;
        for (const LabelCell& c : label) {
            auto [it, fresh] = rows.try_emplace(c.y, c.x, c.x);
            it->second.first = std::min(it->second.first, c.x);
            it->second.second = std::max(it->second.second, c.x);
        }
        for (LabelCell& c : label) {
            const auto [left, right] = rows[c.y];
            c.x = maxX - right + (c.x - left);
        }
    }
}

void writeLabel(AsciiGraph& graph, const Label& label) {
    for (const LabelCell& c : label) {
        if (c.x < 0 || c.y < 0 || c.x >= static_cast<long long>(graph.canvas.size()) ||
            c.y >= static_cast<long long>(graph.canvas[0].size()))
            continue;
        if (c.role == CharRole::text) {
            writeLabelCell(graph, c.x, c.y, c.ch);
            continue;
        }
        mergeCell(graph.canvas[static_cast<std::size_t>(c.x)][static_cast<std::size_t>(c.y)], c.ch,
                  graph.config.useAscii);
        setRole(graph.roleCanvas, c.x, c.y, c.role);
    }
}

Label canvasLabel(const Canvas& canvas, long long ox, long long oy) {
    Label label;
    for (std::size_t x = 0; x < canvas.size(); ++x)
        for (std::size_t y = 0; y < canvas[x].size(); ++y)
            if (canvas[x][y] != " ")
                label.push_back({ox + static_cast<long long>(x), oy + static_cast<long long>(y),
                                 canvas[x][y], CharRole::text});
    return label;
}

/// The top-left cell of a label's first line as the edge drawing put it, if it put it anywhere.
std::optional<std::pair<long long, long long>> firstCell(const Label& label) {
    if (label.empty())
        return std::nullopt;
    long long top = label.front().y;
    for (const LabelCell& c : label)
        top = std::min(top, c.y);
    std::optional<long long> left;
    for (const LabelCell& c : label)
        if (c.y == top)
            left = left ? std::min(*left, c.x) : c.x;
    return std::pair{*left, top};
}

} // namespace graph_drawing_cpp

Canvas drawSubgraphBox(const AsciiSubgraph& subgraph, bool useAscii) {
    // An inverted box (nothing inside) is compared, never subtracted: its bounds lie near the
    // ends of the integer range.
    if (subgraph.maxX <= subgraph.minX || subgraph.maxY <= subgraph.minY)
        return mkCanvas(0, 0);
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
    if (subgraph.maxX <= subgraph.minX || subgraph.maxY <= subgraph.minY)
        return mkCanvas(0, 0);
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

const Canvas& drawGraph(AsciiGraph& graph, DrawingOrientation orientation) {
    using namespace graph_drawing_cpp;
    const bool ascii = graph.config.useAscii;
    const bool turned = orientation.flipVertically || orientation.mirrorHorizontally;
    std::vector<Label> deferred; // labels written after turning, in drawing order
    std::vector<std::size_t> order;
    for (std::size_t s = 0; s < graph.subgraphs.size(); ++s)
        if (!graph.subgraphs[s].parent)
            order.push_back(s);
    for (std::size_t s = 0; s < graph.subgraphs.size(); ++s)
        if (graph.subgraphs[s].parent)
            order.push_back(s);
    // A box that encloses nothing (no member was drawn) would only grow the canvas by a blank
    // cell far away; it is left out.
    auto drawable = [](const AsciiSubgraph& s) {
        return !s.nodes.empty() && s.maxX > s.minX && s.maxY > s.minY;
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
        const DrawingCoord at = *node.drawingCoord;
        if (turned) {
            // The frame now, the label (the cells the label changes) after turning.
            const Canvas frame = drawBox(node, graph, false);
            Label label;
            for (std::size_t x = 0; x < frame.size() && x < node.drawing->size(); ++x)
                for (std::size_t y = 0; y < frame[x].size() && y < (*node.drawing)[x].size(); ++y) {
                    const std::string& ch = (*node.drawing)[x][y];
                    if (ch != frame[x][y] && ch != " ")
                        label.push_back({at.x + static_cast<long long>(x),
                                         at.y + static_cast<long long>(y), ch,
                                         isNodeBorderChar(ch) ? CharRole::border : CharRole::text});
                }
            mergeInto(graph.canvas, at, ascii, frame);
            setNodeRoles(graph.roleCanvas, frame, at.x, at.y);
            deferred.push_back(std::move(label));
        } else {
            mergeInto(graph.canvas, at, ascii, *node.drawing);
            setNodeRoles(graph.roleCanvas, *node.drawing, at.x, at.y);
        }
        node.drawn = true;
    }
    // Kinds in merge order: paths, corners, junctions, arrow heads, box starts, start arrow
    // heads. drawArrow gives path, box start, end arrow, start arrow, corners, label.
    // Paths come first and in edge order, so each is merged as soon as it is drawn: the long
    // runs of many edges are never held at once, only their cells and the few cells of the
    // other kinds. Labels are placed once everything else stands (LabelPlacer).
    enum Kind { paths, corners, junctions, heads, boxStarts, startHeads };
    std::array<std::vector<EdgeLayer>, 6> kinds;
    std::vector<bool> bundleDrawn(graph.bundles.size(), false);
    std::vector<std::vector<std::pair<long long, long long>>> lineCells(graph.edges.size());
    std::vector<EdgeLayer> labelLayers;
    // The cells each edge drew (line, turns, ends), so that its label finds its own line.
    const auto own = [&](std::size_t e, const EdgeLayer& layer) {
        for (const EdgeLayer::Cell* cell : layer.finalCells())
            if (cell->ch != " ")
                lineCells[e].push_back({cell->x, cell->y});
    };
    const auto mergePath = [&](std::size_t e, const EdgeLayer& layer) {
        own(e, layer);
        mergeLayer(graph, layer, CharRole::line);
    };
    // A box start is the junction on the node's side and, where the line starts cells away from
    // that side, the run between them: that run is line, merged with the paths, so another
    // edge's arrowhead on it stays drawn ("│ N4 ├─────" lost the head of a line into N4 there).
    const auto boxStartRun = [](EdgeLayer& boxStart) {
        EdgeLayer run = boxStart;
        run.cells.clear();
        std::erase_if(boxStart.cells, [&run](const EdgeLayer::Cell& cell) {
            if (cell.ch == "├" || cell.ch == "┤" || cell.ch == "┬" || cell.ch == "┴")
                return false;
            run.cells.push_back(cell);
            return true;
        });
        return run;
    };
    for (std::size_t e = 0; e < graph.edges.size(); ++e) {
        const AsciiEdge& edge = graph.edges[e];
        if (graph.config.deadline)
            graph.config.deadline->check();
        if (edge.bundle && *edge.bundle < graph.bundles.size() && edge.pathToJunction) {
            const EdgeBundle& bundle = graph.bundles[*edge.bundle];
            std::array<EdgeLayer, 6> parts = drawPathToJunction(graph, edge, bundle.type);
            mergePath(e, parts[0]);
            mergePath(e, boxStartRun(parts[1]));
            own(e, parts[4]);
            own(e, parts[1]);
            kinds[corners].push_back(std::move(parts[4]));
            kinds[boxStarts].push_back(std::move(parts[1]));
            labelLayers.push_back(std::move(parts[5]));
            // The shared parts once per bundle.
            if (!bundleDrawn[*edge.bundle]) {
                bundleDrawn[*edge.bundle] = true;
                std::array<EdgeLayer, 2> shared = drawSharedPath(graph, bundle);
                mergeLayer(graph, shared[0], CharRole::line);
                kinds[corners].push_back(std::move(shared[1]));
                if (bundle.type == "fan-in")
                    kinds[heads].push_back(drawFanInArrowHead(graph, bundle));
                kinds[junctions].push_back(drawJunction(graph, bundle));
            }
            if (bundle.type == "fan-out" && edge.hasArrowEnd)
                kinds[heads].push_back(drawFanOutArrowHead(graph, edge));
            continue;
        }
        std::array<EdgeLayer, 6> layers = drawArrow(graph, edge);
        mergePath(e, layers[0]);
        mergePath(e, boxStartRun(layers[1]));
        for (std::size_t k = 1; k < 5; ++k)
            own(e, layers[k]);
        kinds[corners].push_back(std::move(layers[4]));
        kinds[heads].push_back(std::move(layers[2]));
        kinds[boxStarts].push_back(std::move(layers[1]));
        kinds[startHeads].push_back(std::move(layers[3]));
        labelLayers.push_back(std::move(layers[5]));
    }
    constexpr CharRole roles[] = {CharRole::line,  CharRole::corner,   CharRole::junction,
                                  CharRole::arrow, CharRole::junction, CharRole::arrow};
    for (std::size_t k = 0; k < kinds.size(); ++k)
        for (const EdgeLayer& layer : kinds[k])
            mergeLayer(graph, layer, roles[k]);
    // Where each label was drawn, in the finished drawing's cells.
    std::vector<Label> edgeLabels;
    for (const EdgeLayer& layer : labelLayers) {
        Label label;
        for (const EdgeLayer::Cell* cell : layer.finalCells())
            if (cell->ch != " ")
                label.push_back({cell->x, cell->y, cell->ch, CharRole::text});
        edgeLabels.push_back(std::move(label));
    }
    {
        const auto [maxX, maxY] = getCanvasSize(graph.canvas);
        increaseRoleCanvasSize(graph.roleCanvas, maxX, maxY);
    }
    LabelPlacer placer(graph, graph.edges.size());
    for (std::size_t e = 0; e < lineCells.size(); ++e)
        for (const auto& [x, y] : lineCells[e])
            placer.ownCell(e, x, y);
    lineCells.clear();
    // Each title whole on its frame's first inner row, clear of the lines that cross that row;
    // the frame widens where it is too narrow for it.
    if (!turned)
        for (std::size_t s : order)
            if (drawable(graph.subgraphs[s]))
                placer.placeTitle(s);
    if (turned) {
        const auto [maxX, maxY] = getCanvasSize(graph.canvas);
        if (orientation.flipVertically) {
            flipCanvasVertically(graph.canvas);
            flipRoleCanvasVertically(graph.roleCanvas);
        }
        if (orientation.mirrorHorizontally) {
            mirrorCanvas(graph.canvas);
            std::reverse(graph.roleCanvas.begin(), graph.roleCanvas.end());
        }
        placer.turn(orientation.flipVertically, orientation.mirrorHorizontally, maxX, maxY);
        for (Label& label : deferred) {
            turnLabel(label, orientation, maxX, maxY);
            writeLabel(graph, label);
        }
        // The frames where the turned drawing has them, so each title goes whole on its frame's
        // first inner row there too, the frame widening for it: drawn into the frame before
        // turning, a title wider than the frame was cut at its border.
        for (AsciiSubgraph& subgraph : graph.subgraphs) {
            if (orientation.flipVertically)
                std::tie(subgraph.minY, subgraph.maxY) =
                    std::pair(maxY - subgraph.maxY, maxY - subgraph.minY);
            if (orientation.mirrorHorizontally)
                std::tie(subgraph.minX, subgraph.maxX) =
                    std::pair(maxX - subgraph.maxX, maxX - subgraph.minX);
        }
        for (std::size_t s : order)
            if (drawable(graph.subgraphs[s]))
                placer.placeTitle(s);
        for (Label& label : edgeLabels)
            turnLabel(label, orientation, maxX, maxY);
    }
    for (std::size_t e = 0; e < graph.edges.size() && e < edgeLabels.size(); ++e) {
        if (graph.config.deadline)
            graph.config.deadline->check();
        placer.place(e, graph.edges[e].text, firstCell(edgeLabels[e]));
    }
    return graph.canvas;
}

} // namespace mermaid::text
