#include "mermaid/text/GridPlacement.hpp"

#include "mermaid/layout/GraphLayout.hpp"
#include "mermaid/text/BlockPlacement.hpp"
#include "mermaid/text/BoxDrawing.hpp"
#include "mermaid/text/Canvas.hpp"
#include "mermaid/text/EdgeLanes.hpp"
#include "mermaid/text/EdgeRouting.hpp"
#include "mermaid/text/NodeShapes.hpp"
#include "mermaid/text/PathFinder.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <unordered_set>

namespace mermaid::text {

namespace grid_placement_cpp {

// How far past the occupied grid a route may wander. Routes turn in the free column and row
// right of and below the last blocks; a few more cells leave room for detours around them.
constexpr long long kSearchMargin = 8;

long long sizeAt(const std::map<long long, long long>& sizes, long long key) {
    const auto found = sizes.find(key);
    return found == sizes.end() ? 0 : found->second;
}

void raise(std::map<long long, long long>& sizes, long long key, long long value) {
    long long& entry = sizes[key];
    entry = std::max(entry, value);
}

// The positions across the direction that the next node of each level asks for. It grows with
// the levels in use, so a chain of any length keeps its own entries.
class LevelTable {
public:
    long long& operator[](long long level) {
        const auto index = static_cast<std::size_t>(std::max(level, 0LL));
        if (index >= next_.size())
            next_.resize(std::max(index + 1, next_.size() * 2), 0);
        return next_[index];
    }

private:
    std::vector<long long> next_ = std::vector<long long>(100, 0);
};

bool holds(const AsciiSubgraph& subgraph, std::size_t node) {
    return std::find(subgraph.nodes.begin(), subgraph.nodes.end(), node) != subgraph.nodes.end();
}

std::vector<std::optional<std::size_t>> innermostSubgraphs(const AsciiGraph& graph) {
    std::vector<std::optional<std::size_t>> innermost(graph.nodes.size());
    if (graph.subgraphs.empty())
        return innermost;
    for (std::size_t n = 0; n < graph.nodes.size(); ++n)
        innermost[n] = getNodeSubgraph(graph, n);
    return innermost;
}

std::string effectiveDirection(const AsciiGraph& graph, std::size_t node,
                               const std::vector<std::optional<std::size_t>>& innermost) {
    const auto subgraph = innermost[node];
    if (subgraph && graph.subgraphs[*subgraph].direction)
        return *graph.subgraphs[*subgraph].direction;
    return graph.config.graphDirection;
}

void setColumnWidth(AsciiGraph& graph, std::size_t index) {
    const AsciiNode& node = graph.nodes[index];
    if (!node.gridCoord)
        return;
    const GridCoord g = *node.gridCoord;
    const ShapeDimensions d = getShapeDimensions(
        node.shape, node.displayLabel, {graph.config.useAscii, graph.config.boxBorderPadding});
    for (std::size_t i = 0; i < d.gridColumns.size(); ++i)
        raise(graph.columnWidth, g.x + static_cast<long long>(i), d.gridColumns[i]);
    for (std::size_t i = 0; i < d.gridRows.size(); ++i)
        raise(graph.rowHeight, g.y + static_cast<long long>(i), d.gridRows[i]);
    if (g.x > 0)
        raise(graph.columnWidth, g.x - 1, graph.config.paddingX);
    if (g.y > 0)
        raise(graph.rowHeight, g.y - 1, graph.config.paddingY);
}

// The edges between two members run inside the frame too, or a detour around a member (and the
// label on it) would cross the frame. The frame grows for them only where it then stays clear
// of every other node and of the frame room around it: a node is inside exactly the frames it
// belongs to.
} // namespace grid_placement_cpp

std::pair<long long, long long> frameRows(const AsciiConfig& config) {
    return config.flipped ? std::pair{2LL, 4LL} : std::pair{4LL, 2LL};
}

namespace grid_placement_cpp {

void takeInMemberEdges(const AsciiGraph& graph, std::size_t index, long long& minX, long long& minY,
                       long long& maxX, long long& maxY) {
    const auto& members = graph.subgraphs[index].nodes;
    auto member = [&members](std::size_t node) {
        return std::find(members.begin(), members.end(), node) != members.end();
    };
    long long eMinX = minX, eMinY = minY, eMaxX = maxX, eMaxY = maxY;
    const std::pair<long long, long long> rows = frameRows(graph.config);
    const long long above = rows.first, below = rows.second;
    for (const AsciiEdge& edge : graph.edges) {
        if (edge.fromSubgraph || edge.toSubgraph || !member(edge.from) || !member(edge.to))
            continue;
        // The frame holds all the lanes of the lines its edges run along: another edge's line
        // in a lane beside them would otherwise lie on the frame's side.
        for (const GridCoord cell : edge.path) {
            const DrawingCoord at = gridToDrawingCoord(graph, cell);
            const long long across = sizeAt(graph.columnLaneReach, cell.x);
            const long long down = sizeAt(graph.rowLaneReach, cell.y);
            eMinX = std::min(eMinX, at.x - across);
            eMinY = std::min(eMinY, at.y - down);
            eMaxX = std::max(eMaxX, at.x + across);
            eMaxY = std::max(eMaxY, at.y + down);
        }
        if (edge.labelLine.size() == 2 && !edge.text.empty()) {
            const DrawingCoord a = gridToDrawingCoord(graph, edge.labelLine[0]);
            const DrawingCoord b = gridToDrawingCoord(graph, edge.labelLine[1]);
            long long width = 0;
            for (const std::string& line : splitLines(edge.text))
                width = std::max(width, charCount(line));
            const long long middle = std::min(a.x, b.x) + std::llabs(a.x - b.x) / 2;
            eMinX = std::min(eMinX, middle - width / 2);
            eMaxX = std::max(eMaxX, middle - width / 2 + width - 1);
        }
    }
    // Every frame lies 2 columns beside what it holds, 4 rows above and 2 below (the other way
    // round in a drawing turned upside down afterwards), and each frame
    // around this one as much again: the frames of this subgraph and of its ancestors that a
    // node does not belong to must all stay clear of it, and so must the frames of its own
    // subgraphs that do not hold this one.
    auto enclosing = [&graph, index](std::size_t s) {
        for (std::optional<std::size_t> up = index; up; up = graph.subgraphs[*up].parent)
            if (*up == s)
                return true;
        return false;
    };
    // The frames from this one up without the node: how many, and the outermost of them.
    auto outside = [&graph, index](std::size_t node) {
        long long count = 0;
        std::size_t outermost = index;
        for (std::optional<std::size_t> up = index; up && !holds(graph.subgraphs[*up], node);
             up = graph.subgraphs[*up].parent) {
            ++count;
            outermost = *up;
        }
        return std::pair{count, outermost};
    };
    // What a frame's own members take of the drawing (its descendants' members are its too).
    auto membersExtent = [&graph](std::size_t subgraph) {
        long long x0 = std::numeric_limits<long long>::max(), y0 = x0;
        long long x1 = std::numeric_limits<long long>::min(), y1 = x1;
        for (std::size_t n : graph.subgraphs[subgraph].nodes) {
            const AsciiNode& node = graph.nodes[n];
            if (!node.drawingCoord || !node.drawing || node.drawing->empty())
                continue;
            x0 = std::min(x0, node.drawingCoord->x);
            y0 = std::min(y0, node.drawingCoord->y);
            x1 = std::max(x1,
                          node.drawingCoord->x + static_cast<long long>(node.drawing->size()) - 1);
            y1 = std::max(y1, node.drawingCoord->y +
                                  static_cast<long long>((*node.drawing)[0].size()) - 1);
        }
        return std::array<long long, 4>{x0, y0, x1, y1};
    };
    auto framed = [&](std::size_t node) { // its own frames that do not hold this subgraph
        long long count = 0;
        for (std::size_t s = 0; s < graph.subgraphs.size(); ++s)
            if (holds(graph.subgraphs[s], node) && !enclosing(s))
                ++count;
        return count;
    };
    auto clear = [&](long long x0, long long y0, long long x1, long long y1) {
        for (std::size_t n = 0; n < graph.nodes.size(); ++n) {
            const AsciiNode& node = graph.nodes[n];
            if (member(n) || !node.drawingCoord || !node.drawing || node.drawing->empty())
                continue;
            const long long w = static_cast<long long>(node.drawing->size());
            const long long h = static_cast<long long>((*node.drawing)[0].size());
            const DrawingCoord at = *node.drawingCoord;
            const auto [mine, outermost] = outside(n);
            const long long its = framed(n);
            // The outermost of those frames spans the grown extent and its other members: a
            // frame that grows along one side of them (a loop below a member) may reach under
            // another member, where a node outside it lies.
            long long fx0 = x0 - 2 * mine, fy0 = y0 - above * mine;
            long long fx1 = x1 + 2 * mine, fy1 = y1 + below * mine;
            if (const auto m = membersExtent(outermost); m[0] <= m[2]) {
                fx0 = std::min(fx0, m[0] - 2), fy0 = std::min(fy0, m[1] - above);
                fx1 = std::max(fx1, m[2] + 2), fy1 = std::max(fy1, m[3] + below);
            }
            if (fx0 <= at.x + w - 1 + 2 * its && at.x - 2 * its <= fx1 &&
                fy0 <= at.y + h - 1 + below * its && at.y - above * its <= fy1)
                return false;
        }
        return true;
    };
    if (clear(eMinX, eMinY, eMaxX, eMaxY)) {
        minX = eMinX, minY = eMinY, maxX = eMaxX, maxY = eMaxY;
    } else if (clear(eMinX, minY, eMaxX, maxY)) {
        minX = eMinX, maxX = eMaxX;
    } else if (clear(minX, eMinY, maxX, eMaxY)) {
        minY = eMinY, maxY = eMaxY;
    }
}

void calculateBox(AsciiGraph& graph, std::size_t index, int depth) {
    if (graph.subgraphs[index].nodes.empty() || depth > 1000)
        return;
    long long minX = std::numeric_limits<long long>::max();
    long long minY = std::numeric_limits<long long>::max();
    long long maxX = std::numeric_limits<long long>::min();
    long long maxY = std::numeric_limits<long long>::min();
    const std::vector<std::size_t> children = graph.subgraphs[index].children;
    for (std::size_t child : children) {
        calculateBox(graph, child, depth + 1);
        const AsciiSubgraph& c = graph.subgraphs[child];
        if (c.nodes.empty())
            continue;
        minX = std::min(minX, c.minX);
        minY = std::min(minY, c.minY);
        maxX = std::max(maxX, c.maxX);
        maxY = std::max(maxY, c.maxY);
    }
    for (std::size_t member : graph.subgraphs[index].nodes) {
        const AsciiNode& node = graph.nodes[member];
        if (!node.drawingCoord || !node.drawing || node.drawing->empty())
            continue;
        const long long w = static_cast<long long>(node.drawing->size());
        const long long h = static_cast<long long>((*node.drawing)[0].size());
        minX = std::min(minX, node.drawingCoord->x);
        minY = std::min(minY, node.drawingCoord->y);
        maxX = std::max(maxX, node.drawingCoord->x + w - 1);
        maxY = std::max(maxY, node.drawingCoord->y + h - 1);
    }
    if (minX <= maxX)
        takeInMemberEdges(graph, index, minX, minY, maxX, maxY);
    AsciiSubgraph& s = graph.subgraphs[index];
    // An empty extent stays inverted (it encloses nothing); the arithmetic must not overflow.
    auto shifted = [](long long v, long long by) {
        if (by < 0 && v < std::numeric_limits<long long>::min() - by)
            return v;
        if (by > 0 && v > std::numeric_limits<long long>::max() - by)
            return v;
        return v + by;
    };
    s.minX = shifted(minX, -2);
    const auto [above, below] = frameRows(graph.config);
    s.minY = shifted(minY, -above);
    s.maxX = shifted(maxX, 2);
    s.maxY = shifted(maxY, below);
}

void placeNode(AsciiGraph& graph, std::size_t node, GridCoord requested,
               const std::string& direction) {
    GridCoord cell = requested;
    while (graph.grid.count(packGridKey(cell))) {
        if (direction == "LR")
            cell.y += 4;
        else
            cell.x += 4;
    }
    for (long long dx = 0; dx < 3; ++dx)
        for (long long dy = 0; dy < 3; ++dy)
            graph.grid[packGridKey({cell.x + dx, cell.y + dy})] = node;
    graph.nodes[node].gridCoord = cell;
}

} // namespace grid_placement_cpp

GridCoord reserveSpotInGrid(AsciiGraph& graph, std::size_t node, GridCoord requested,
                            const std::optional<std::string>& effectiveDir) {
    const std::string direction =
        effectiveDir ? *effectiveDir
                     : grid_placement_cpp::effectiveDirection(
                           graph, node, grid_placement_cpp::innermostSubgraphs(graph));
    grid_placement_cpp::placeNode(graph, node, requested, direction);
    return *graph.nodes[node].gridCoord;
}

DrawingCoord gridToDrawingCoord(const AsciiGraph& graph, GridCoord cell,
                                std::optional<Direction> dir) {
    if (dir)
        cell = {cell.x + dir->x, cell.y + dir->y};
    long long x = 0;
    for (auto it = graph.columnWidth.begin(); it != graph.columnWidth.end() && it->first < cell.x;
         ++it)
        if (it->first >= 0)
            x += it->second;
    long long y = 0;
    for (auto it = graph.rowHeight.begin(); it != graph.rowHeight.end() && it->first < cell.y; ++it)
        if (it->first >= 0)
            y += it->second;
    x += grid_placement_cpp::sizeAt(graph.columnWidth, cell.x) / 2 + graph.offsetX;
    y += grid_placement_cpp::sizeAt(graph.rowHeight, cell.y) / 2 + graph.offsetY;
    return {x, y};
}

void setColumnWidth(AsciiGraph& graph, std::size_t node) {
    grid_placement_cpp::setColumnWidth(graph, node);
}

void increaseGridSizeForPath(AsciiGraph& graph, const std::vector<GridCoord>& path) {
    for (const GridCoord cell : path) {
        graph.columnWidth.try_emplace(cell.x, graph.config.paddingX / 2);
        graph.rowHeight.try_emplace(cell.y, graph.config.paddingY / 2);
    }
}

void calculateSubgraphBoundingBox(AsciiGraph& graph, std::size_t subgraph) {
    grid_placement_cpp::calculateBox(graph, subgraph, 0);
}

void ensureSubgraphSpacing(AsciiGraph& graph) {
    std::vector<std::size_t> tops;
    for (std::size_t s = 0; s < graph.subgraphs.size(); ++s)
        if (!graph.subgraphs[s].parent && !graph.subgraphs[s].nodes.empty())
            tops.push_back(s);
    for (std::size_t i = 0; i < tops.size(); ++i)
        for (std::size_t j = i + 1; j < tops.size(); ++j) {
            AsciiSubgraph& a = graph.subgraphs[tops[i]];
            AsciiSubgraph& b = graph.subgraphs[tops[j]];
            if (a.minX < b.maxX && b.minX < a.maxX) {
                if (a.maxY >= b.minY - 1 && a.minY < b.minY)
                    b.minY = a.maxY + 2;
                else if (b.maxY >= a.minY - 1 && b.minY < a.minY)
                    a.minY = b.maxY + 2;
            }
            if (a.minY < b.maxY && b.minY < a.maxY) {
                if (a.maxX >= b.minX - 1 && a.minX < b.minX)
                    b.minX = a.maxX + 2;
                else if (b.maxX >= a.minX - 1 && b.minX < a.minX)
                    a.minX = b.maxX + 2;
            }
        }
}

void offsetDrawingForSubgraphs(AsciiGraph& graph) {
    if (graph.subgraphs.empty())
        return;
    long long mx = 0;
    long long my = 0;
    for (const AsciiSubgraph& s : graph.subgraphs) {
        // A subgraph without nodes keeps the box it was created with (all 0).
        mx = std::min(mx, s.minX);
        my = std::min(my, s.minY);
    }
    const long long ox = -mx;
    const long long oy = -my;
    if (ox == 0 && oy == 0)
        return;
    graph.offsetX = ox;
    graph.offsetY = oy;
    for (AsciiSubgraph& s : graph.subgraphs) {
        if (s.minX > s.maxX || s.minY > s.maxY)
            continue; // an inverted box encloses nothing; shifting it could overflow
        s.minX += ox;
        s.maxX += ox;
        s.minY += oy;
        s.maxY += oy;
    }
    for (AsciiNode& node : graph.nodes)
        if (node.drawingCoord) {
            node.drawingCoord->x += ox;
            node.drawingCoord->y += oy;
        }
}

namespace grid_placement_cpp {

// The placement of a diagram without subgraphs: roots on level 0 across the direction, each
// child one level (four cells) further along it, at the next free place of its level.
void placeByLevels(AsciiGraph& graph) {
    const std::string& D = graph.config.graphDirection;
    const bool lr = D == "LR";
    LevelTable next;

    std::vector<std::vector<std::size_t>> children(graph.nodes.size());
    {
        // Children follow the edges of every node with the same name, in edge order.
        std::unordered_map<std::string, std::vector<std::size_t>> byName;
        for (const AsciiEdge& edge : graph.edges)
            byName[graph.nodes[edge.from].name].push_back(edge.to);
        for (std::size_t n = 0; n < graph.nodes.size(); ++n) {
            const auto found = byName.find(graph.nodes[n].name);
            if (found != byName.end())
                children[n] = found->second;
        }
    }

    // Roots: a node is a root unless a node listed before it has an edge to it.
    std::vector<std::size_t> roots;
    {
        std::unordered_set<std::string> seen;
        for (std::size_t n = 0; n < graph.nodes.size(); ++n) {
            if (!seen.count(graph.nodes[n].name))
                roots.push_back(n);
            seen.insert(graph.nodes[n].name);
            for (std::size_t c : children[n])
                seen.insert(graph.nodes[c].name);
        }
    }
    for (std::size_t r : roots) {
        const long long position = next[0];
        placeNode(graph, r, lr ? GridCoord{0, position} : GridCoord{position, 0}, D);
        next[0] = position + 4;
    }
    std::size_t placed = roots.size();

    // Placement passes over every node until none is left (a chain listed backwards takes one
    // pass per node) and routing searches the grid once per edge: both look at the call's
    // deadline as they go.
    const LayoutDeadline* deadline = graph.config.deadline;
    auto placeChildren = [&] {
        while (placed < graph.nodes.size()) {
            const std::size_t before = placed;
            for (std::size_t p = 0; p < graph.nodes.size(); ++p) {
                if (deadline)
                    deadline->tick();
                if (!graph.nodes[p].gridCoord)
                    continue;
                for (std::size_t c : children[p]) {
                    if (graph.nodes[c].gridCoord)
                        continue;
                    const GridCoord pc = *graph.nodes[p].gridCoord;
                    const long long level = lr ? pc.x + 4 : pc.y + 4;
                    const long long position = next[level];
                    placeNode(graph, c,
                              lr ? GridCoord{level, position} : GridCoord{position, level}, D);
                    next[level] = position + 4;
                    ++placed;
                }
            }
            if (placed == before)
                return;
        }
    };
    placeChildren();
    // Nodes that no placed node reaches (a cycle whose members all lost their root status) are
    // placed as further roots, so that no node of the diagram is left out of the drawing.
    while (placed < graph.nodes.size()) {
        if (deadline)
            deadline->check();
        std::size_t orphan = 0;
        while (graph.nodes[orphan].gridCoord)
            ++orphan;
        const long long position = next[0];
        placeNode(graph, orphan, lr ? GridCoord{0, position} : GridCoord{position, 0}, D);
        next[0] = position + 4;
        ++placed;
        placeChildren();
    }
}

// An edge whose route still runs along (or turns on) the lines of one or two edges routed before
// it, sharing no end with them, often found every way closed because those lines took the only
// side of a node it could leave by, where another side would have done for them (a solid edge
// down from a node, where a dotted one to the same side has no other way). Those edges are lifted
// and the edge routed without them, then they are routed again round it; when one of them finds
// no route apart, everything goes back as it was. The edge's line is not taken in, and the moved
// edges' columns and label lines are left to the caller.
bool moveLinesInTheWay(AsciiGraph& graph, std::size_t e, const SearchBounds& bounds,
                       LineGrid& lines) {
    AsciiEdge& edge = graph.edges[e];
    const auto [from, to] = lineEnds(edge);
    const std::vector<std::size_t> met = lines.linesMet(edge.path, from, to);
    if (met.empty() || met.size() > 2)
        return false;
    struct Route {
        std::vector<GridCoord> path, labelLine;
        Direction startDir, endDir;
    };
    const auto routeOf = [&graph](std::size_t i) {
        const AsciiEdge& a = graph.edges[i];
        return Route{a.path, a.labelLine, a.startDir, a.endDir};
    };
    const auto restore = [&graph](std::size_t i, const Route& r) {
        AsciiEdge& a = graph.edges[i];
        a.path = r.path;
        a.labelLine = r.labelLine;
        a.startDir = r.startDir;
        a.endDir = r.endDir;
    };
    const Route first = routeOf(e);
    std::vector<Route> before;
    // A lifted edge has no route: none of the others takes it for a twin's.
    for (std::size_t m : met) {
        before.push_back(routeOf(m));
        lines.remove(graph.edges[m].path, m);
        graph.edges[m].path.clear();
    }
    const auto putBack = [&] {
        restore(e, first);
        for (std::size_t k = 0; k < met.size(); ++k) {
            restore(met[k], before[k]);
            const auto [mFrom, mTo] = lineEnds(graph.edges[met[k]]);
            lines.add(graph.edges[met[k]].path, mFrom, mTo, met[k]);
        }
        return false;
    };
    // Two edges between the same nodes may share a line by the grid's rules, yet one lying on
    // the other's route reads as a single line with two heads: a move that leaves that is none.
    const auto onTwin = [&graph](std::size_t i) { return runsOnTwin(graph, graph.edges[i]); };
    determinePath(graph, edge, bounds, &lines);
    if (lines.meets(edge.path, from, to) || onTwin(e))
        return putBack();
    lines.add(edge.path, from, to, e);
    std::size_t routed = 0;
    for (; routed < met.size(); ++routed) {
        AsciiEdge& other = graph.edges[met[routed]];
        determinePath(graph, other, bounds, &lines);
        const auto [mFrom, mTo] = lineEnds(other);
        if (lines.meets(other.path, mFrom, mTo) || onTwin(met[routed]))
            break;
        lines.add(other.path, mFrom, mTo, met[routed]);
    }
    lines.remove(edge.path, e);
    if (routed < met.size()) {
        for (std::size_t k = 0; k < routed; ++k)
            lines.remove(graph.edges[met[k]].path, met[k]);
        return putBack();
    }
    return true;
}

} // namespace grid_placement_cpp

std::vector<std::pair<std::size_t, std::size_t>> nodesInForeignFrames(const AsciiGraph& graph) {
    std::vector<std::pair<std::size_t, std::size_t>> found;
    for (std::size_t s = 0; s < graph.subgraphs.size(); ++s) {
        const AsciiSubgraph& frame = graph.subgraphs[s];
        if (frame.maxX <= frame.minX || frame.maxY <= frame.minY)
            continue; // not drawn
        // A subgraph's member list holds its descendants' members too.
        const std::unordered_set<std::size_t> members(frame.nodes.begin(), frame.nodes.end());
        for (std::size_t n = 0; n < graph.nodes.size(); ++n) {
            const AsciiNode& node = graph.nodes[n];
            if (members.contains(n) || !node.drawingCoord || !node.drawing || node.drawing->empty())
                continue;
            const long long x0 = node.drawingCoord->x, y0 = node.drawingCoord->y;
            const long long x1 = x0 + static_cast<long long>(node.drawing->size()) - 1;
            const long long y1 = y0 + static_cast<long long>(node.drawing->front().size()) - 1;
            if (x0 <= frame.maxX && x1 >= frame.minX && y0 <= frame.maxY && y1 >= frame.minY)
                found.emplace_back(n, s);
        }
    }
    return found;
}

void createMapping(AsciiGraph& graph) {
    using namespace grid_placement_cpp;
    const auto innermost = innermostSubgraphs(graph);
    // Subgraphs are placed as blocks of their own, so that no frame takes in a foreign node.
    const bool framed = std::any_of(graph.subgraphs.begin(), graph.subgraphs.end(),
                                    [](const AsciiSubgraph& s) { return !s.nodes.empty(); });
    FrameCells frames;
    if (framed)
        frames = placeInSubgraphBlocks(graph, innermost);
    else
        placeByLevels(graph);
    const LayoutDeadline* deadline = graph.config.deadline;

    for (std::size_t n = 0; n < graph.nodes.size(); ++n)
        grid_placement_cpp::setColumnWidth(graph, n);
    if (framed)
        reserveFrameRoom(graph, frames);

    const SearchBounds bounds = searchBounds(graph.grid, kSearchMargin);
    LineGrid lines(bounds);
    std::size_t moves = 0;
    // The widths before any route widened them: once a line has moved, the columns its first
    // route widened (a label's, as wide as the label) are set again from the routes drawn.
    const auto columnWidth = graph.columnWidth;
    const auto rowHeight = graph.rowHeight;
    for (std::size_t e = 0; e < graph.edges.size(); ++e) {
        AsciiEdge& edge = graph.edges[e];
        if (deadline)
            deadline->check();
        determinePath(graph, edge, bounds, &lines);
        // Each drawing moves at most as many lines as it has edges: a move costs a few searches.
        if (moves < graph.edges.size() && moveLinesInTheWay(graph, e, bounds, lines))
            ++moves;
        const auto [from, to] = lineEnds(edge);
        lines.add(edge.path, from, to, e);
        increaseGridSizeForPath(graph, edge.path);
        determineLabelLine(graph, edge);
    }
    if (moves > 0) {
        graph.columnWidth = columnWidth;
        graph.rowHeight = rowHeight;
        for (AsciiEdge& edge : graph.edges) {
            edge.labelLine.clear();
            increaseGridSizeForPath(graph, edge.path);
            determineLabelLine(graph, edge);
        }
    }
    if (framed)
        fitRoutesBesideFrames(graph, frames);
    separateEdgeLanes(graph);

    for (AsciiNode& node : graph.nodes) {
        if (!node.gridCoord)
            continue;
        node.drawingCoord = gridToDrawingCoord(graph, *node.gridCoord);
        node.drawing = drawBox(node, graph);
    }
    setCanvasSizeToGrid(graph.canvas, graph.columnWidth, graph.rowHeight);
    {
        const auto [maxX, maxY] = getCanvasSize(graph.canvas);
        graph.roleCanvas = mkRoleCanvas(maxX, maxY);
    }
    for (std::size_t s = 0; s < graph.subgraphs.size(); ++s)
        calculateSubgraphBoundingBox(graph, s);
    ensureSubgraphSpacing(graph);
    offsetDrawingForSubgraphs(graph);
    // The shift moves everything right and down: the canvas grows with it, or the far columns
    // and rows (an edge's detour right of the last block) would be cut off.
    if (graph.offsetX > 0 || graph.offsetY > 0) {
        const auto [maxX, maxY] = getCanvasSize(graph.canvas);
        increaseSize(graph.canvas, maxX + graph.offsetX, maxY + graph.offsetY);
        graph.roleCanvas = mkRoleCanvas(maxX + graph.offsetX, maxY + graph.offsetY);
    }
}

} // namespace mermaid::text
