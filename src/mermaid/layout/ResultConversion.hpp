#pragma once
// Turns the laid-out kernel graph of a flowchart or state diagram into absolute positioned node,
// edge and group records: split edges joined, routes tidied, end points clipped, labels placed and
// the canvas shifted so nothing lies at a negative coordinate.

#include "mermaid/Diagram.hpp"
#include "mermaid/parse/GraphModel.hpp"

namespace layout {
class Dictionary;
}

namespace mermaid {

class LayoutDeadline;

/// The positioned diagram of a kernel result. Never fails: pieces missing from the result are
/// missing from the records (an edge without a route has no points). layerSpacing is the spacing
/// the layout ran with; nodes closer than 0.6 × it along the flow are aligned as one row. With a
/// deadline, the conversion's steps stop with its time-out once the call's time is up.
PositionedGraph decodeDavResult(const graph::MermaidGraph& graph, const layout::Dictionary& result,
                                DiagramType type, double layerSpacing = 48,
                                const LayoutDeadline* deadline = nullptr);

/// A node's style: its class definition's properties overlaid by its own style properties.
graph::StyleMap nodeInlineStyle(const std::string& nodeId, const graph::MermaidGraph& graph);

/// An edge's link style: the default link style overlaid by the edge's own; nothing without
/// either.
std::optional<graph::StyleMap> edgeInlineStyle(long long edgeIndex,
                                               const graph::MermaidGraph& graph);

} // namespace mermaid
