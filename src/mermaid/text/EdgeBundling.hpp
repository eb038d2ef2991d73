#pragma once
// Edge bundling of a placed top-down flowchart: edges into one node (fan-in) or out of one node
// (fan-out) share a stretch between that node and a junction cell. The text output's own road
// does not bundle; a caller may run analyzeEdgeBundles and processBundles after grid placement
// and before drawing, and drawing then draws the bundles.

#include "mermaid/text/EdgeDrawing.hpp"
#include "mermaid/text/TextTypes.hpp"

#include <vector>

namespace mermaid::text {

/// Forms the bundles of a "TD" graph (fan-in first, then fan-out among the edges left) and marks
/// their edges; returns them. Edges with labels, of different styles or crossing a subgraph
/// border are not bundled. Another direction gives no bundles.
std::vector<EdgeBundle> analyzeEdgeBundles(AsciiGraph& graph);
/// The junction cell: just above a fan-in's shared node, just below a fan-out's.
GridCoord calculateJunctionPoint(const AsciiGraph& graph, const EdgeBundle& bundle);
/// Routes the shared stretch and each edge's own stretch and rewrites the edges' paths.
void routeBundledEdges(AsciiGraph& graph, EdgeBundle& bundle);
/// Routes every bundle of the graph's bundles list.
void processBundles(AsciiGraph& graph);

/// The layers of a bundled edge's own stretch, in drawArrow's order; the arrow and label layers
/// stay empty.
std::array<EdgeLayer, 6> drawPathToJunction(const AsciiGraph& graph, const AsciiEdge& edge,
                                            const std::string& type);
/// The path and corner layers of a bundle's shared stretch.
std::array<EdgeLayer, 2> drawSharedPath(const AsciiGraph& graph, const EdgeBundle& bundle);
/// The arrow head in front of a fan-in's shared node.
EdgeLayer drawFanInArrowHead(const AsciiGraph& graph, const EdgeBundle& bundle);
/// The arrow head in front of a fan-out edge's target.
EdgeLayer drawFanOutArrowHead(const AsciiGraph& graph, const AsciiEdge& edge);
/// The character where the stretches of a bundle meet.
EdgeLayer drawJunction(const AsciiGraph& graph, const EdgeBundle& bundle);

} // namespace mermaid::text
