#pragma once
// Edge routing on the layout grid: the sides where an edge leaves and enters its nodes, the path
// between them, and the stretch of the path that carries the label.

#include "mermaid/text/PathFinder.hpp"
#include "mermaid/text/TextTypes.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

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
/// The lines routed so far, cell by cell, and the room they leave to a new edge's line. Lines of
/// edges that meet at a node and are drawn alike may run as one (they go to one place anyway);
/// any other line is only crossed straight, or the drawing reads as one line with a junction and
/// loses which source feeds which target.
class RoutedLines {
public:
    explicit RoutedLines(const AsciiGraph& graph) : graph_(graph) {}
    /// Takes the routed edge's line in.
    void add(std::size_t edge);
    /// The room the lines taken in leave to the edge's line.
    LineRooms roomFor(std::size_t edge) const;

private:
    const AsciiGraph& graph_;
    /// The edges passing each cell, with how each passes it (level, upright, turning).
    std::unordered_map<std::uint64_t, std::vector<std::pair<std::size_t, std::uint8_t>>> passes_;
};

/// Sets the edge's sides and path: the shorter (in corners) of the preferred and the alternative
/// route, or the two cells beside the nodes on the preferred sides when neither is found. Given
/// the room other lines leave, a route that would run along one of them or turn on it is searched
/// again round them, and kept when no other is found.
void determinePath(const AsciiGraph& graph, AsciiEdge& edge, const SearchBounds& bounds,
                   const LineRooms* lines = nullptr);
/// Sets the edge's label line and widens the middle column of that stretch to fit the label.
void determineLabelLine(AsciiGraph& graph, AsciiEdge& edge);

} // namespace mermaid::text
