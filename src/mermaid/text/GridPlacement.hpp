#pragma once
// Grid placement of a flowchart or state diagram: every node gets a three-by-three block of grid
// cells (roots on level 0, each child one level, four cells, further along the direction), then
// the columns and rows get their sizes, every edge is routed, the nodes get their canvas
// positions and boxes, and the subgraphs their boxes.

#include "mermaid/text/TextTypes.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mermaid::text {

/// Lays the converted graph out in place.
void createMapping(AsciiGraph& graph);

/// Reserves the node's block at the requested cell or, when that top-left cell is taken, four
/// cells further across the direction; returns the cell it got.
GridCoord reserveSpotInGrid(AsciiGraph& graph, std::size_t node, GridCoord requested,
                            const std::optional<std::string>& effectiveDir);

/// The canvas position of a cell's centre (moved by the direction first when one is given).
DrawingCoord gridToDrawingCoord(const AsciiGraph& graph, GridCoord cell,
                                std::optional<Direction> dir = std::nullopt);

/// Raises the sizes of the node's block and of the free column and row before it.
void setColumnWidth(AsciiGraph& graph, std::size_t node);
/// Gives every column and row of the path without a size half the padding.
void increaseGridSizeForPath(AsciiGraph& graph, const std::vector<GridCoord>& path);
/// The rows a frame takes above and below its members, borders included: its title's rows on
/// the side that ends up on top once the drawing is turned.
std::pair<long long, long long> frameRows(const AsciiConfig& config);
/// The box of the subgraph (its descendants first): its nodes' drawings, 2 columns wider on each
/// side, `frameRows` higher and lower.
void calculateSubgraphBoundingBox(AsciiGraph& graph, std::size_t subgraph);
/// Moves the top or left edge of overlapping top-level boxes to leave one free row or column.
void ensureSubgraphSpacing(AsciiGraph& graph);
/// Shifts boxes and nodes so that no box starts left of column 0 or above row 0.
void offsetDrawingForSubgraphs(AsciiGraph& graph);

/// The (node, subgraph) pairs of a laid-out graph where the node's box touches the frame of a
/// subgraph it does not belong to: none, when the placement kept every subgraph to itself.
std::vector<std::pair<std::size_t, std::size_t>> nodesInForeignFrames(const AsciiGraph& graph);

} // namespace mermaid::text
