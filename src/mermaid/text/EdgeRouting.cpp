#include "mermaid/text/EdgeRouting.hpp"

#include "mermaid/text/Canvas.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>

namespace mermaid::text {

namespace edge_routing_cpp {

GridCoord cellOf(const AsciiNode& node) {
    return node.gridCoord.value_or(GridCoord{0, 0});
}

bool holds(const AsciiSubgraph& subgraph, std::size_t node) {
    return std::find(subgraph.nodes.begin(), subgraph.nodes.end(), node) != subgraph.nodes.end();
}

long long widthAt(const std::map<long long, long long>& sizes, long long key) {
    const auto found = sizes.find(key);
    return found == sizes.end() ? 0 : found->second;
}

// Whether another edge routed already, between the same two nodes, runs along the given route
// (in either direction). Edges are routed in order, so those after this one have no route yet,
// unless this one is routed again to make way for another.
bool coversTwin(const AsciiGraph& graph, const AsciiEdge& edge,
                const std::vector<GridCoord>& path) {
    for (const AsciiEdge& other : graph.edges) {
        if (&other == &edge || other.path.empty())
            continue;
        if (!((other.from == edge.from && other.to == edge.to) ||
              (other.from == edge.to && other.to == edge.from)))
            continue;
        if (other.path == path ||
            std::equal(other.path.rbegin(), other.path.rend(), path.begin(), path.end()))
            return true;
    }
    return false;
}

} // namespace edge_routing_cpp

std::pair<std::uint64_t, std::uint64_t> lineEnds(const AsciiEdge& edge) {
    const auto end = [&edge](std::size_t node, const std::optional<std::size_t>& subgraph) {
        const std::uint64_t at = subgraph ? *subgraph * 2 + 1 : node * 2;
        return at * 4 + static_cast<std::uint64_t>(edge.style);
    };
    return {end(edge.from, edge.fromSubgraph), end(edge.to, edge.toSubgraph)};
}

Direction determineDirection(GridCoord from, GridCoord to) {
    if (from.x == to.x)
        return from.y < to.y ? Down : Up;
    if (from.x < to.x)
        return from.y == to.y ? Right : from.y < to.y ? LowerRight : UpperRight;
    return from.y == to.y ? Left : from.y < to.y ? LowerLeft : UpperLeft;
}

Direction getOpposite(Direction dir) {
    if (dir == Up)
        return Down;
    if (dir == Down)
        return Up;
    if (dir == Left)
        return Right;
    if (dir == Right)
        return Left;
    if (dir == UpperRight)
        return LowerLeft;
    if (dir == LowerLeft)
        return UpperRight;
    if (dir == UpperLeft)
        return LowerRight;
    if (dir == LowerRight)
        return UpperLeft;
    return Middle;
}

GridCoord gridCoordDirection(GridCoord coord, Direction dir) {
    return {coord.x + dir.x, coord.y + dir.y};
}

std::optional<std::size_t> getNodeSubgraph(const AsciiGraph& graph, std::size_t node) {
    std::optional<std::size_t> answer;
    for (std::size_t s = 0; s < graph.subgraphs.size(); ++s) {
        if (!edge_routing_cpp::holds(graph.subgraphs[s], node))
            continue;
        if (!answer) {
            answer = s;
            continue;
        }
        for (auto parent = graph.subgraphs[s].parent; parent;
             parent = graph.subgraphs[*parent].parent)
            if (*parent == *answer) {
                answer = s;
                break;
            }
    }
    return answer;
}

std::array<Direction, 4> determineStartAndEndDir(const AsciiGraph& graph, const AsciiEdge& edge,
                                                 std::string_view graphDirection) {
    const bool lr = graphDirection == "LR";
    if (edge.from == edge.to)
        return lr ? std::array{Right, Down, Down, Right} : std::array{Down, Right, Right, Down};
    const Direction d = determineDirection(edge_routing_cpp::cellOf(graph.nodes[edge.from]),
                                           edge_routing_cpp::cellOf(graph.nodes[edge.to]));
    if (d == Right)
        return {Right, Left, Right, Left};
    if (d == Left)
        return lr ? std::array{Down, Down, Left, Right} : std::array{Left, Right, Left, Right};
    if (d == Down)
        return {Down, Up, Down, Up};
    if (d == Up)
        return lr ? std::array{Up, Down, Up, Down} : std::array{Right, Right, Up, Down};
    if (d == LowerRight)
        return lr ? std::array{Down, Left, Right, Up} : std::array{Right, Up, Down, Left};
    if (d == UpperRight)
        return lr ? std::array{Up, Left, Right, Down} : std::array{Right, Down, Up, Left};
    if (d == LowerLeft)
        return lr ? std::array{Down, Down, Left, Up} : std::array{Left, Up, Down, Right};
    // Upper left.
    return lr ? std::array{Down, Down, Left, Down} : std::array{Right, Right, Up, Right};
}

namespace edge_routing_cpp {

// An edge between a subgraph and a node of its own runs straight between the node and the free
// cell beside the subgraph's block where the frame's line lies, on the first side with no other
// node in between (coming in: the top, where the title leaves the most room, then the left,
// the right, the bottom; going out the other way round). Drawing keeps the part inside the
// frame. A node closed in on every side is reached round the others from the top.
void routeWithinFrame(const AsciiGraph& graph, AsciiEdge& edge, const SearchBounds& bounds) {
    const std::size_t subgraph = edge.fromOwnFrame ? *edge.fromSubgraph : *edge.toSubgraph;
    const GridCoord node = cellOf(graph.nodes[edge.from]);
    long long top = node.y, left = node.x, bottom = node.y + 2, right = node.x + 2;
    for (std::size_t member : graph.subgraphs[subgraph].nodes)
        if (const auto& at = graph.nodes[member].gridCoord) {
            top = std::min(top, at->y);
            left = std::min(left, at->x);
            bottom = std::max(bottom, at->y + 2);
            right = std::max(right, at->x + 2);
        }
    struct Side {
        GridCoord outside;
        Direction side;
    };
    const Side up{{node.x + 1, top - 1}, Up}, down{{node.x + 1, bottom + 1}, Down};
    const Side west{{left - 1, node.y + 1}, Left}, east{{right + 1, node.y + 1}, Right};
    const std::array<Side, 4> sides =
        edge.fromOwnFrame ? std::array{up, west, east, down} : std::array{down, east, west, up};
    const auto clear = [&](GridCoord from, GridCoord to) {
        for (long long x = std::min(from.x, to.x); x <= std::max(from.x, to.x); ++x)
            for (long long y = std::min(from.y, to.y); y <= std::max(from.y, to.y); ++y) {
                const auto taken = graph.grid.find(packGridKey({x, y}));
                if (taken != graph.grid.end() && taken->second != edge.from)
                    return false;
            }
        return true;
    };
    for (const Side& s : sides) {
        const GridCoord at = gridCoordDirection(node, s.side);
        if (!clear(s.outside, at))
            continue;
        edge.startDir = edge.fromOwnFrame ? getOpposite(s.side) : s.side;
        edge.endDir = edge.fromOwnFrame ? s.side : getOpposite(s.side);
        edge.path = edge.fromOwnFrame ? std::vector{s.outside, at} : std::vector{at, s.outside};
        return;
    }
    const GridCoord side = gridCoordDirection(node, Up);
    const auto path = edge.fromOwnFrame ? getPath(graph.grid, up.outside, side, bounds)
                                        : getPath(graph.grid, side, up.outside, bounds);
    edge.startDir = edge.fromOwnFrame ? Down : Up;
    edge.endDir = edge.fromOwnFrame ? Up : Down;
    if (path)
        edge.path = mergePath(*path);
    else
        edge.path =
            edge.fromOwnFrame ? std::vector{up.outside, side} : std::vector{side, up.outside};
}

} // namespace edge_routing_cpp

void determinePath(const AsciiGraph& graph, AsciiEdge& edge, const SearchBounds& bounds,
                   const LineGrid* lines) {
    // Between a subgraph and one nested in it the line lies in the room between the two frames,
    // which no grid cell of its own holds: drawing puts it there.
    if ((edge.fromOwnFrame && edge.toSubgraph) || (edge.toOwnFrame && edge.fromSubgraph)) {
        edge.path.clear();
        return;
    }
    if ((edge.fromOwnFrame && edge.fromSubgraph && *edge.fromSubgraph < graph.subgraphs.size()) ||
        (edge.toOwnFrame && edge.toSubgraph && *edge.toSubgraph < graph.subgraphs.size())) {
        edge_routing_cpp::routeWithinFrame(graph, edge, bounds);
        return;
    }
    std::string_view direction = graph.config.graphDirection;
    const auto fromSubgraph = getNodeSubgraph(graph, edge.from);
    const auto toSubgraph = getNodeSubgraph(graph, edge.to);
    if (fromSubgraph && toSubgraph && *fromSubgraph == *toSubgraph &&
        graph.subgraphs[*fromSubgraph].direction)
        direction = *graph.subgraphs[*fromSubgraph].direction;
    const auto [prefStart, prefEnd, altStart, altEnd] =
        determineStartAndEndDir(graph, edge, direction);
    const GridCoord fromCell = edge_routing_cpp::cellOf(graph.nodes[edge.from]);
    const GridCoord toCell = edge_routing_cpp::cellOf(graph.nodes[edge.to]);
    const GridCoord prefFrom = gridCoordDirection(fromCell, prefStart);
    const GridCoord prefTo = gridCoordDirection(toCell, prefEnd);
    const GridCoord altFrom = gridCoordDirection(fromCell, altStart);
    const GridCoord altTo = gridCoordDirection(toCell, altEnd);
    const auto preferred = getPath(graph.grid, prefFrom, prefTo, bounds);
    // The alternative only wins with fewer points. Any route between two cells in neither one
    // row nor one column bends at least once (three points), one between two distinct cells has
    // two: when the preferred route is already that short, the second search cannot change the
    // choice and is skipped (a straight edge between stacked nodes needs one search).
    const std::size_t fewestAlternative = altFrom == altTo                               ? 1
                                          : altFrom.x != altTo.x && altFrom.y != altTo.y ? 3
                                                                                         : 2;
    std::vector<GridCoord> a = preferred ? mergePath(*preferred) : std::vector<GridCoord>{};
    const bool settled =
        preferred && a.size() <= fewestAlternative && !edge_routing_cpp::coversTwin(graph, edge, a);
    const auto alternative = settled ? std::nullopt : getPath(graph.grid, altFrom, altTo, bounds);
    const auto take = [&edge](Direction start, Direction end, std::vector<GridCoord> path) {
        edge.startDir = start;
        edge.endDir = end;
        edge.path = std::move(path);
    };
    if (preferred && alternative) {
        std::vector<GridCoord> b = mergePath(*alternative);
        // A route lying on an earlier edge between the same two nodes (its way back, as a
        // stacked pair's straight line) would draw the two edges as one line: the other wins.
        const bool aTaken = edge_routing_cpp::coversTwin(graph, edge, a);
        const bool bTaken = edge_routing_cpp::coversTwin(graph, edge, b);
        if (aTaken != bTaken ? aTaken : b.size() < a.size())
            take(altStart, altEnd, std::move(b));
        else
            take(prefStart, prefEnd, std::move(a));
    } else if (preferred) {
        take(prefStart, prefEnd, std::move(a));
    } else if (alternative) {
        take(altStart, altEnd, mergePath(*alternative));
    } else {
        take(prefStart, prefEnd, {prefFrom, prefTo});
    }
    const auto [fromEnd, toEnd] = lineEnds(edge);
    if (!lines || !lines->meets(edge.path, fromEnd, toEnd))
        return;
    const auto preferredApart =
        getPathAvoiding(graph.grid, prefFrom, prefTo, bounds, *lines, fromEnd, toEnd);
    const auto alternativeApart =
        getPathAvoiding(graph.grid, altFrom, altTo, bounds, *lines, fromEnd, toEnd);
    std::vector<GridCoord> p =
        preferredApart ? mergePath(*preferredApart) : std::vector<GridCoord>{};
    std::vector<GridCoord> q =
        alternativeApart ? mergePath(*alternativeApart) : std::vector<GridCoord>{};
    if (alternativeApart && (!preferredApart || q.size() < p.size()))
        take(altStart, altEnd, std::move(q));
    else if (preferredApart)
        take(prefStart, prefEnd, std::move(p));
}

bool runsOnTwin(const AsciiGraph& graph, const AsciiEdge& edge) {
    return edge_routing_cpp::coversTwin(graph, edge, edge.path);
}

void determineLabelLine(AsciiGraph& graph, AsciiEdge& edge) {
    if (edge.text.empty() || edge.path.size() < 2)
        return;
    const long long length = charCount(edge.text);
    struct Segment {
        GridCoord a, b;
        long long width = 0;
        std::size_t index = 0;
    };
    std::vector<Segment> segments;
    for (std::size_t i = 1; i < edge.path.size(); ++i) {
        const GridCoord a = edge.path[i - 1];
        const GridCoord b = edge.path[i];
        long long width = 0;
        for (long long x = std::min(a.x, b.x); x <= std::max(a.x, b.x); ++x)
            width += edge_routing_cpp::widthAt(graph.columnWidth, x);
        segments.push_back({a, b, width, i});
    }
    const Segment* chosen = nullptr;
    // A run along the label's own direction holds it without the line crossing it; a label on
    // the last upright stretch would sit on the arrowhead.
    for (const Segment& s : segments)
        if (s.width >= length && s.index >= 2 && s.a.y == s.b.y && s.a.x != s.b.x)
            chosen = &s;
    if (!chosen)
        for (const Segment& s : segments)
            if (s.width >= length && s.index >= 2)
                chosen = &s;
    if (!chosen)
        for (const Segment& s : segments)
            if (s.width >= length)
                chosen = &s;
    if (!chosen)
        for (const Segment& s : segments)
            if (!chosen || s.width > chosen->width)
                chosen = &s;
    const long long middle =
        std::min(chosen->a.x, chosen->b.x) + std::llabs(chosen->a.x - chosen->b.x) / 2;
    long long& column = graph.columnWidth[middle];
    column = std::max(column, length + 2);
    edge.labelLine = {chosen->a, chosen->b};
}

} // namespace mermaid::text
