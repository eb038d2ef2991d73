#include "mermaid/text/EdgeLanes.hpp"

#include "mermaid/text/EdgeRouting.hpp"
#include "mermaid/text/GridPlacement.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace mermaid::text {

namespace edge_lanes_cpp {

/// A straight run of one edge's route along a column (upright) or a row (level): the cells from
/// lo to hi of that line, between the path's points first and last.
struct Run {
    std::size_t edge = 0;
    bool upright = false;
    long long line = 0;
    long long lo = 0, hi = 0;
    std::size_t first = 0, last = 0;
    long long offset = 0;
};

// Lanes alternate round the middle line, `step` characters apart: upright lines two, as side by
// side ("││") they nearly touch and a turn of one reads as a junction of both; level lines one,
// as rows of characters lie further apart than columns do.
long long offsetOf(std::size_t lane, long long step) {
    const auto distance = static_cast<long long>((lane + 1) / 2) * step;
    return lane % 2 == 1 ? distance : -distance;
}

std::vector<Run> runsOf(const AsciiGraph& graph) {
    std::vector<Run> runs;
    for (std::size_t e = 0; e < graph.edges.size(); ++e) {
        const std::vector<GridCoord>& path = graph.edges[e].path;
        for (std::size_t i = 0; i + 1 < path.size();) {
            const GridCoord a = path[i], b = path[i + 1];
            const bool upright = a.x == b.x && a.y != b.y;
            const bool level = a.y == b.y && a.x != b.x;
            if (!upright && !level) {
                ++i;
                continue;
            }
            std::size_t j = i + 1;
            while (j + 1 < path.size() &&
                   (upright ? path[j + 1].x == a.x && path[j + 1].y != path[j].y
                            : path[j + 1].y == a.y && path[j + 1].x != path[j].x))
                ++j;
            Run run{e, upright, upright ? a.x : a.y, 0, 0, i, j, 0};
            run.lo = run.hi = upright ? a.y : a.x;
            for (std::size_t k = i; k <= j; ++k) {
                const long long v = upright ? path[k].y : path[k].x;
                run.lo = std::min(run.lo, v);
                run.hi = std::max(run.hi, v);
            }
            runs.push_back(run);
            i = j;
        }
    }
    return runs;
}

} // namespace edge_lanes_cpp

void separateEdgeLanes(AsciiGraph& graph) {
    using namespace edge_lanes_cpp;
    for (AsciiEdge& edge : graph.edges)
        edge.laneShift.clear();
    graph.columnLaneReach.clear();
    graph.rowLaneReach.clear();
    std::vector<Run> runs = runsOf(graph);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ends;
    ends.reserve(graph.edges.size());
    for (const AsciiEdge& edge : graph.edges)
        ends.push_back(lineEnds(edge));
    const auto mayShare = [&ends](std::size_t a, std::size_t b) {
        const auto [a0, a1] = ends[a];
        const auto [b0, b1] = ends[b];
        return a == b || a0 == b0 || a0 == b1 || a1 == b0 || a1 == b1;
    };
    // The runs of each column and each row from its start on: given lanes in that order, each
    // the first one free, runs that overlap get no more lanes than the most that overlap at one
    // cell. A line whose runs all lie apart keeps them on its middle line, as it was drawn.
    std::map<std::pair<bool, long long>, std::vector<std::size_t>> byLine;
    for (std::size_t r = 0; r < runs.size(); ++r)
        byLine[{runs[r].upright, runs[r].line}].push_back(r);
    for (auto& [key, members] : byLine)
        std::stable_sort(members.begin(), members.end(),
                         [&runs](std::size_t a, std::size_t b) { return runs[a].lo < runs[b].lo; });
    // Columns and rows that are a node's middle: lanes there lie on its side, which has room
    // for them up to a character from its corners.
    std::set<long long> middleColumns, middleRows, sideColumns, sideRows;
    for (const AsciiNode& node : graph.nodes)
        if (node.gridCoord) {
            middleColumns.insert(node.gridCoord->x + 1);
            middleRows.insert(node.gridCoord->y + 1);
            for (long long d : {0LL, 2LL}) {
                sideColumns.insert(node.gridCoord->x + d);
                sideRows.insert(node.gridCoord->y + d);
            }
        }
    bool moved = false;
    for (const auto& [key, members] : byLine) {
        if (members.size() < 2)
            continue;
        std::vector<std::size_t> lanes(members.size(), 0);
        std::size_t most = 0;
        for (std::size_t i = 1; i < members.size(); ++i) {
            const Run& run = runs[members[i]];
            std::vector<bool> taken;
            for (std::size_t j = 0; j < i; ++j) {
                const Run& other = runs[members[j]];
                if (other.hi < run.lo || run.hi < other.lo || mayShare(run.edge, other.edge))
                    continue;
                if (lanes[j] >= taken.size())
                    taken.resize(lanes[j] + 1, false);
                taken[lanes[j]] = true;
            }
            std::size_t lane = 0;
            while (lane < taken.size() && taken[lane])
                ++lane;
            lanes[i] = lane;
            most = std::max(most, lane);
        }
        if (most == 0)
            continue;
        moved = true;
        const auto [upright, line] = key;
        long long& size = upright ? graph.columnWidth[line] : graph.rowHeight[line];
        const bool middle = upright ? middleColumns.contains(line) && !sideColumns.contains(line)
                                    : middleRows.contains(line) && !sideRows.contains(line);
        const long long step = upright ? 2 : 1;
        for (std::size_t i = 0; i < members.size(); ++i)
            runs[members[i]].offset = offsetOf(lanes[i], step);
        // The lanes reach this far either side of the middle line.
        const long long reach = std::abs(offsetOf(most + (most % 2 == 1 ? 1 : 0), step));
        // A node's middle cell holds them a character clear of its ends; any other cell grows
        // by the reach on both sides, so that the outer lanes lie as far from its ends (and from
        // a frame's side lying in it) as the middle line did.
        size = middle ? std::max(size, 2 * reach + 3) : size + 2 * reach;
        (upright ? graph.columnLaneReach : graph.rowLaneReach)[line] = reach;
    }
    if (!moved)
        return;
    for (const Run& run : runs) {
        if (run.offset == 0)
            continue;
        AsciiEdge& edge = graph.edges[run.edge];
        if (edge.laneShift.empty())
            edge.laneShift.assign(edge.path.size(), DrawingCoord{});
        for (std::size_t k = run.first; k <= run.last; ++k)
            (run.upright ? edge.laneShift[k].x : edge.laneShift[k].y) = run.offset;
    }
}

DrawingCoord pathPointCoord(const AsciiGraph& graph, const AsciiEdge& edge, std::size_t point) {
    DrawingCoord at = gridToDrawingCoord(graph, edge.path[point]);
    if (point < edge.laneShift.size()) {
        at.x += edge.laneShift[point].x;
        at.y += edge.laneShift[point].y;
    }
    return at;
}

} // namespace mermaid::text
