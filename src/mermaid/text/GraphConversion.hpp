#pragma once
// A parsed flowchart or state diagram turned into the text output's working graph: nodes with
// shape names, edges between known nodes, the subgraph tree in pre-order with each node kept in
// one branch only, and assigned style classes.

#include "mermaid/text/TextTypes.hpp"

namespace mermaid::graph {
struct MermaidGraph;
}

namespace mermaid::text {

/// The working graph of a parsed diagram with the given configuration. Edges to unknown nodes,
/// subgraph members that name no node and unknown class assignments are left out silently.
AsciiGraph convertToAsciiGraph(const graph::MermaidGraph& parsed, const AsciiConfig& config);

} // namespace mermaid::text
