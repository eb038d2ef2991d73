#pragma once
// Edge routing on the layout grid: the sides where an edge leaves and enters its nodes, the path
// between them, and the stretch of the path that carries the label.

#include "mermaid/text/PathFinder.hpp"
#include "mermaid/text/TextTypes.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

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
/// The ends of the edge's line as the line grid tells them apart: its nodes, or the subgraphs it
/// leaves or reaches as a whole, with its style. Lines drawn alike that meet at one end may run
/// as one.
std::pair<std::uint64_t, std::uint64_t> lineEnds(const AsciiEdge& edge);

/// Sets the edge's sides and path: the shorter (in corners) of the preferred and the alternative
/// route, or the two cells beside the nodes on the preferred sides when neither is found. Given
/// the lines routed before, a route that would run along one of them or turn on it is searched
/// again round them, and kept when no other is found.
void determinePath(const AsciiGraph& graph, AsciiEdge& edge, const SearchBounds& bounds,
                   const LineGrid* lines = nullptr);
/// Whether another edge routed between the same two nodes runs along the edge's route.
bool runsOnTwin(const AsciiGraph& graph, const AsciiEdge& edge);
/// Sets the edge's label line and widens the middle column of that stretch to fit the label.
void determineLabelLine(AsciiGraph& graph, AsciiEdge& edge);

} // namespace mermaid::text
