#pragma once
// The parsed model of a flowchart or a state diagram: nodes, edges, subgraphs (composite states),
// class definitions and styles. The flowchart and state layouts and the renderers read it.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace mermaid::graph {

/// The flow direction of a graph or subgraph.
enum class Direction { TD, TB, LR, BT, RL };

/// The drawn shape of a node.
enum class NodeShape {
    rectangle,
    rounded,
    diamond,
    stadium,
    circle,
    subroutine,
    doublecircle,
    hexagon,
    cylinder,
    asymmetric,
    trapezoid,
    trapezoidAlt,
    stateStart,
    stateEnd,
    leanRight, ///< [/text/], a parallelogram leaning right
    leanLeft   ///< [\text\], a parallelogram leaning left
};

/// The line style of an edge.
enum class EdgeStyle { solid, dotted, thick };

/// The raw texts ("TD", "trapezoid-alt", "dotted", ...).
std::string_view rawValue(Direction value);
std::string_view rawValue(NodeShape value);
std::string_view rawValue(EdgeStyle value);

/// Exact, case-sensitive conversions from the raw texts; nothing for any other text.
std::optional<Direction> directionFromRaw(std::string_view raw);
std::optional<NodeShape> nodeShapeFromRaw(std::string_view raw);
std::optional<EdgeStyle> edgeStyleFromRaw(std::string_view raw);

/// A position.
struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

/// A map of style properties (such as "fill", "stroke", "stroke-width") to their value texts.
using StyleMap = std::map<std::string, std::string>;

struct MermaidNode {
    std::string id;
    std::string label;
    NodeShape shape = NodeShape::rectangle;
};

struct MermaidEdge {
    std::string source;
    std::string target;
    std::optional<std::string> label;
    EdgeStyle style = EdgeStyle::solid;
    bool hasArrowStart = false;
    bool hasArrowEnd = true;
    std::optional<StyleMap> inlineStyle;
};

/// A subgraph (flowchart) or composite state (state diagram). Held by shared pointer: while the
/// reader works, the same object sits on its stack of open subgraphs and later in its parent.
struct MermaidSubgraph {
    std::string id;
    std::string label;
    std::vector<std::string> nodeIds; ///< direct members, in order of first placement
    std::vector<std::shared_ptr<MermaidSubgraph>> children;
    std::optional<Direction> direction;
};

using SubgraphList = std::vector<std::shared_ptr<MermaidSubgraph>>;

struct NodeEntry {
    std::string id;
    MermaidNode node;
};

/// A parsed flowchart or state diagram.
struct MermaidGraph {
    Direction direction = Direction::TD;
    std::vector<NodeEntry> nodesInOrder; ///< every node once, in order of first appearance
    std::vector<MermaidEdge> edges;      ///< in source order; the position is the edge index
    SubgraphList subgraphs;              ///< the outermost subgraphs, in closing order
    std::map<std::string, StyleMap> classDefs;
    std::map<std::string, std::string> classAssignments;
    std::map<std::string, StyleMap> nodeStyles;
    std::map<long long, StyleMap> linkStyles; ///< -1 holds the default link style

    /// Node id to node, built on every call; a later duplicate id wins.
    std::unordered_map<std::string, MermaidNode> nodesById() const;
};

/// A node after layout (top-left corner and size).
struct PositionedNode {
    std::string id;
    std::string label;
    NodeShape shape = NodeShape::rectangle;
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    std::optional<StyleMap> inlineStyle;
};

/// An edge after layout.
struct PositionedEdge {
    std::string source;
    std::string target;
    std::optional<std::string> label;
    EdgeStyle style = EdgeStyle::solid;
    bool hasArrowStart = false;
    bool hasArrowEnd = true;
    std::vector<Point> points;
    std::optional<Point> labelPosition;
    std::optional<StyleMap> inlineStyle;
};

/// Rendering options of the flowchart model; every field optional.
struct RenderOptions {
    std::optional<std::string> bg, fg, line, accent, muted, surface, border, font;
    std::optional<double> padding, nodeSpacing, layerSpacing, componentSpacing;
    std::optional<bool> transparent;
};

} // namespace mermaid::graph
