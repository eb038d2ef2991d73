#pragma once
// What the flowchart and the state-diagram readers share: the graph being built, the style and
// link-style rules, and the finishing step. Internal to the parsers.

#include "mermaid/parse/GraphModel.hpp"
#include "mermaid/parse/MermaidParser.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace mermaid::parser {

/// The graph a reader fills, with the bounds it checks as it grows.
struct WorkingGraph {
    graph::Direction direction = graph::Direction::TD;
    std::unordered_map<std::string, graph::MermaidNode> nodesById;
    std::vector<std::string> nodeOrder;
    std::vector<graph::MermaidEdge> edges;
    graph::SubgraphList subgraphs;
    std::map<std::string, graph::StyleMap> classDefs;
    std::map<std::string, std::string> classAssignments;
    std::map<std::string, graph::StyleMap> nodeStyles;
    std::map<long long, graph::StyleMap> linkStyles;

    const ParseLimits* limits = nullptr;
    /// The text the statements are views into; gives errors their line numbers.
    std::string_view source;

    /// Stores a new node (its id appended to the order); throws tooLarge past the node bound.
    void addNode(graph::MermaidNode node);
    /// Appends an edge; throws tooLarge past the edge bound.
    void addEdge(graph::MermaidEdge edge);
    /// The line (from 1) a statement of the source starts on; 0 for text outside the source.
    std::size_t lineOf(std::string_view statement) const;
    /// Throws tooLarge when one more subgraph would nest deeper than the bound.
    void checkDepth(std::size_t openCount) const;

    /// The parsed graph: nodes in order of first appearance. The readers close what is still
    /// open first.
    graph::MermaidGraph finish() &&;
};

/// "a:b, c:d" to {a: b, c: d}; pieces without a colon or with an empty side are skipped.
graph::StyleMap parseStyleProperties(std::string_view text);

/// Merges properties into a map, new values replacing old ones.
void mergeStyle(graph::StyleMap& into, const graph::StyleMap& properties);

/// The link-style statement ("linkStyle" default-or-indexes properties); false when the statement
/// is not one.
bool readLinkStyle(std::string_view statement, WorkingGraph& graph);

/// A "direction XX" statement (any letter case): the direction, else nothing.
std::optional<graph::Direction> readDirectionStatement(std::string_view statement);

/// The offset after keyword and at least one white space at the start of statement, or 0.
std::size_t afterKeyword(std::string_view statement, std::string_view keyword);

/// Reads the statements after a state-diagram header.
graph::MermaidGraph readStateDiagram(std::string_view source,
                                     const std::vector<std::string_view>& statements,
                                     const ParseLimits& limits);

/// Reads the statements of a flowchart (header first); throws invalidHeader.
graph::MermaidGraph readFlowchart(std::string_view source,
                                  const std::vector<std::string_view>& statements,
                                  const ParseLimits& limits);

} // namespace mermaid::parser
