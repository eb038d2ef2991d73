#pragma once
// The drawing of a placed flowchart or state diagram: subgraph boxes, node boxes, the layers of
// every edge and the subgraph labels, each merged onto the graph's canvas in that order, with the
// role of every character recorded beside it for colouring.

#include "mermaid/text/TextTypes.hpp"

namespace mermaid::text {

/// Draws the whole graph onto its canvas and role canvas; returns the canvas.
const Canvas& drawGraph(AsciiGraph& graph);

/// The rectangle of a subgraph's bounds on a canvas of its own (one blank cell when empty).
Canvas drawSubgraphBox(const AsciiSubgraph& subgraph, bool useAscii);
/// The subgraph's name centred in the first row inside its box, on a canvas of the box's size.
Canvas drawSubgraphLabel(const AsciiSubgraph& subgraph);

} // namespace mermaid::text
