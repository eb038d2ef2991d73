#pragma once
// Grid placement of a flowchart or state diagram with subgraphs: each subgraph is laid out on its
// own, as one block of grid cells that holds its members and nothing else, and then placed in
// the subgraph (or diagram) around it as one piece. Two blocks never share a cell, so a frame
// drawn around a subgraph's members encloses no node of another subgraph.

#include "mermaid/text/TextTypes.hpp"

#include <map>
#include <optional>
#include <vector>

namespace mermaid::text {

/// The free columns and rows the frames lie in: by cell, how many frames nested one in another
/// start right after it, and how many end right before it.
struct FrameCells {
    std::map<long long, long long> startAfterColumn, endBeforeColumn;
    std::map<long long, long long> startAfterRow, endBeforeRow;
    long long lastColumn = 0, lastRow = 0; ///< the free cells after everything
};

/// Gives every node its grid cell (and reserves its three-by-three block in the grid), one
/// subgraph block at a time, innermost first. `innermost` holds each node's innermost subgraph.
/// Inside a block the levels run along the subgraph's own direction when it sets one. Looks at
/// the graph's deadline as it goes; returns the cells the frames need room in.
FrameCells placeInSubgraphBlocks(AsciiGraph& graph,
                                 const std::vector<std::optional<std::size_t>>& innermost);

/// Sizes the free cells around the blocks to hold their frames: two columns either side, four
/// rows above (the title) and two below. Runs after the nodes sized their own cells.
void reserveFrameRoom(AsciiGraph& graph, const FrameCells& frames);

/// Widens the first and last free cells (kept to their frames' room) where a route runs along
/// them, so that the route is drawn beside the frames rather than on them. Runs after routing.
void fitRoutesBesideFrames(AsciiGraph& graph, const FrameCells& frames);

} // namespace mermaid::text
