#pragma once
// Edge routing on the layout grid: the sides where an edge leaves and enters its nodes, the path
// between them, and the stretch of the path that carries the label.

#include "mermaid/text/PathFinder.hpp"
#include "mermaid/text/TextTypes.hpp"

#include <array>
#include <optional>

namespace mermaid::text {

/// The direction from the first cell towards the second (equal cells give Up).
Direction determineDirection(GridCoord from, GridCoord to);
/// Up/Down, Left/Right and the diagonals swapped; anything else gives Middle.
Direction getOpposite(Direction dir);
/// The cell moved by the direction's components.
GridCoord gridCoordDirection(GridCoord coord, Direction dir);
/// The innermost subgraph that holds the node, or nothing.
std::optional<std::size_t> getNodeSubgraph(const AsciiGraph& graph, std::size_t node);
/// Preferred start and end sides, then the alternative ones, for a direction "LR" or "TD".
std::array<Direction, 4> determineStartAndEndDir(const AsciiGraph& graph, const AsciiEdge& edge,
                                                 std::string_view graphDirection);
/// Sets the edge's sides and path: the shorter (in corners) of the preferred and the alternative
/// route, or the two cells beside the nodes on the preferred sides when neither is found.
void determinePath(const AsciiGraph& graph, AsciiEdge& edge, const SearchBounds& bounds);
/// Sets the edge's label line and widens the middle column of that stretch to fit the label.
void determineLabelLine(AsciiGraph& graph, AsciiEdge& edge);

} // namespace mermaid::text
