#pragma once
// Builds the layout kernel's JSON graph of a parsed flowchart or state diagram: measured nodes,
// edges with their label boxes, subgraphs as compound nodes, and the option sets. Three forms:
// flat (no subgraphs), included-children and separate-hierarchy (subgraphs), plus the flat
// fallback used when a first run failed.

#include "mermaid/parse/GraphModel.hpp"

#include <map>
#include <optional>
#include <set>
#include <string>

namespace layout {
class Dictionary;
}

namespace mermaid {

struct NodeSize {
    double width = 0;
    double height = 0;
};

/// The box of a node: its label measured at 13 px weight 500, padded, adjusted by shape, at least
/// 60 × 36 (start and end states are 28 × 28).
NodeSize estimateNodeSize(std::string_view label, graph::NodeShape shape);

/// The box of a subgraph with nothing inside: its title (12 px weight 600, drawn 12 px in) with
/// 12 px either side, at least 60 wide; the 28 px header and as much again below it.
NodeSize emptySubgraphSize(std::string_view label);

/// "DOWN", "RIGHT", "UP" or "LEFT".
std::string_view kernelDirection(graph::Direction direction);

/// The flat form (no subgraphs) or the separate-hierarchy form (with subgraphs).
layout::Dictionary buildDavGraph(const graph::MermaidGraph& graph);

/// The included-children form: subgraphs as compound nodes, crossing edges kept whole at the root.
layout::Dictionary buildDavGraphIncludingChildren(const graph::MermaidGraph& graph);

/// The fallback form: every node at the root without labels, no compound nodes, a fixed seed.
layout::Dictionary buildFlatDavGraph(const graph::MermaidGraph& graph);

/// The edge element "e<index>" with its label box when the label is not empty.
layout::Dictionary buildDavEdge(std::size_t index, const graph::MermaidEdge& edge);

/// The id of the deepest subgraph that lists the node (the earlier among siblings), or nothing.
std::optional<std::string> findSubgraph(std::string_view nodeId,
                                        const graph::SubgraphList& subgraphs);

/// True when the subgraph or a descendant lists the node.
bool subgraphContainsNode(const graph::MermaidSubgraph& subgraph, std::string_view nodeId);

/// Every node id the subgraph and its descendants list.
std::set<std::string> collectSubgraphNodeIds(const graph::MermaidSubgraph& subgraph);

/// For every subgraph of the tree, the node ids it and its descendants list.
std::map<std::string, std::set<std::string>>
subgraphNodeIdsById(const graph::SubgraphList& subgraphs);

} // namespace mermaid
