#pragma once
// The drawing of a placed flowchart or state diagram: subgraph boxes, node boxes, the layers of
// every edge and the subgraph labels, each merged onto the graph's canvas in that order, with the
// role of every character recorded beside it for colouring.

#include "mermaid/text/TextTypes.hpp"

namespace mermaid::text {

/// How the finished drawing is turned: a bottom-to-top diagram is flipped upside down, a
/// right-to-left one mirrored. Only the structure turns: labels are written afterwards, each
/// where its turned place is, reading as written.
struct DrawingOrientation {
    bool flipVertically = false;
    bool mirrorHorizontally = false;
};

/// Draws the whole graph onto its canvas and role canvas; returns the canvas.
const Canvas& drawGraph(AsciiGraph& graph, DrawingOrientation orientation = {});

/// The rectangle of a subgraph's bounds on a canvas of its own (one blank cell when empty).
Canvas drawSubgraphBox(const AsciiSubgraph& subgraph, bool useAscii);
/// The subgraph's name centred in the first row inside its box, on a canvas of the box's size.
Canvas drawSubgraphLabel(const AsciiSubgraph& subgraph);

} // namespace mermaid::text
