#pragma once
// Lanes inside a row or column of grid cells. Every route runs along the middle line of the
// cells it passes, so two edges through one gap between nodes, where no route apart was found,
// would share that line and read as one line with a junction. Each straight run of a route gets
// a lane of its row or column instead: lines that may run as one (they share an end) share a
// lane, any other two whose runs overlap get lanes two characters apart, and the row or column
// grows for the lanes beside its middle line.

#include "mermaid/text/TextTypes.hpp"

#include <cstddef>

namespace mermaid::text {

/// Gives the routed edges their lanes (each edge's laneShift) and widens the columns and rows
/// that hold more than one; edges that need none keep their drawing. Runs after routing and
/// before the nodes get their canvas positions.
void separateEdgeLanes(AsciiGraph& graph);

/// The canvas position of the edge's path point: its cell's centre moved by the point's lane.
DrawingCoord pathPointCoord(const AsciiGraph& graph, const AsciiEdge& edge, std::size_t point);

} // namespace mermaid::text
