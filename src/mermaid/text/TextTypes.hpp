#pragma once
// The value types of the text output: grid cells, canvas positions, node sides, character roles,
// the colour theme and the flowchart drawing model (nodes, edges, subgraphs, the graph).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace mermaid {
class LayoutDeadline;
}

namespace mermaid::text {

/// A cell of the layout grid.
struct GridCoord {
    long long x = 0;
    long long y = 0;
    bool operator==(const GridCoord&) const = default;
};

/// A character position on a canvas; (0, 0) is the top-left character.
struct DrawingCoord {
    long long x = 0;
    long long y = 0;
    bool operator==(const DrawingCoord&) const = default;
};

/// An offset inside a node's three-by-three block of grid cells (each component 0, 1 or 2): the
/// side or corner where an edge leaves or arrives.
struct Direction {
    long long x = 0;
    long long y = 0;
    bool operator==(const Direction&) const = default;
};

inline constexpr Direction Up{1, 0};
inline constexpr Direction Down{1, 2};
inline constexpr Direction Left{0, 1};
inline constexpr Direction Right{2, 1};
inline constexpr Direction UpperRight{2, 0};
inline constexpr Direction UpperLeft{0, 0};
inline constexpr Direction LowerRight{2, 2};
inline constexpr Direction LowerLeft{0, 2};
inline constexpr Direction Middle{1, 1};

/// The nine named directions, Up first and Middle last.
inline constexpr Direction ALL_DIRECTIONS[] = {Up,        Down,       Left,      Right, UpperRight,
                                               UpperLeft, LowerRight, LowerLeft, Middle};

/// "x,y" in decimal: the key of a cell in the grid map.
std::string gridKey(GridCoord coord);

/// What a drawn character shows; the colour output colours by it.
enum class CharRole { text, border, line, arrow, corner, junction };

/// How the text is coloured.
enum class ColorMode { none, ansi16, ansi256, truecolor, html };

/// The line style of an edge.
enum class AsciiEdgeStyle { solid, dotted, thick };

std::string_view rawValue(CharRole role);
std::string_view rawValue(ColorMode mode);
std::string_view rawValue(AsciiEdgeStyle style);
/// Exact, case-sensitive conversions from the raw texts; nothing for any other text.
std::optional<CharRole> charRoleFromRaw(std::string_view raw);
std::optional<ColorMode> colorModeFromRaw(std::string_view raw);
std::optional<AsciiEdgeStyle> edgeStyleFromRaw(std::string_view raw);

/// One colour text ("#rrggbb") per role; corner and junction fall back to line and border.
struct AsciiTheme {
    std::string fg = "#27272a";
    std::string border = "#a1a1aa";
    std::string line = "#71717a";
    std::string arrow = "#52525b";
    std::optional<std::string> corner;
    std::optional<std::string> junction;
    std::optional<std::string> accent;
    std::optional<std::string> bg;
    bool operator==(const AsciiTheme&) const = default;
};

/// A class definition assigned to a node.
struct AsciiStyleClass {
    std::string name;
    std::map<std::string, std::string> styles;
    bool operator==(const AsciiStyleClass&) const = default;
};

/// Layout settings of a flowchart.
struct AsciiConfig {
    bool useAscii = false;
    long long paddingX = 5;            ///< least width of the free grid column before a node
    long long paddingY = 5;            ///< least height of the free grid row above a node
    long long boxBorderPadding = 1;    ///< room between a node's border and its label
    std::string graphDirection = "TD"; ///< "LR" or "TD"
    /// Laid out top-down and turned upside down once drawn (bottom-to-top): until then each
    /// frame keeps the rows of its title below its members, so that the turn puts them on top.
    bool flipped = false;
    /// The call's deadline, when it has one: the long steps stop with its time-out.
    const LayoutDeadline* deadline = nullptr;
};

/// A canvas: columns left to right, each a list of one-character cells from the top row down.
using Canvas = std::vector<std::vector<std::string>>;
/// One optional role per canvas cell, in the same shape.
using RoleCanvas = std::vector<std::vector<std::optional<CharRole>>>;

/// A node of the flowchart drawing model.
struct AsciiNode {
    std::string name;         ///< the node's id
    std::string displayLabel; ///< may hold line feeds
    std::string shape;        ///< "rectangle", "rounded", ... "state-end"
    long long index = 0;      ///< position in the graph's node list
    std::optional<GridCoord> gridCoord;
    std::optional<DrawingCoord> drawingCoord;
    std::optional<Canvas> drawing;
    bool drawn = false;
    std::string styleClassName;
    AsciiStyleClass styleClass;
    /// Holds the place of a subgraph with nothing inside: its cells give the frame a size and its
    /// edges an end, and nothing of it is drawn.
    bool standIn = false;
};

/// An edge between two nodes, by their positions in the graph's node list.
struct AsciiEdge {
    std::size_t from = 0;
    std::size_t to = 0;
    std::string text; ///< the label, empty when none
    std::vector<GridCoord> path;
    std::vector<GridCoord> labelLine;
    Direction startDir;
    Direction endDir;
    AsciiEdgeStyle style = AsciiEdgeStyle::solid;
    bool hasArrowStart = false;
    bool hasArrowEnd = false;
    std::optional<std::size_t> bundle; ///< the bundle it belongs to, in the graph's bundles
    /// The subgraph (a composite state) the edge leaves or reaches as a whole. `from` or `to`
    /// is then one of its member nodes, which stands in for it in placement and routing; the
    /// drawn line is cut at the subgraph's frame.
    std::optional<std::size_t> fromSubgraph;
    std::optional<std::size_t> toSubgraph;
    /// Between a subgraph and a node of its own (`from` and `to` are then both that node): the
    /// line runs from the subgraph's frame in to the node, or from the node out to the frame.
    bool fromOwnFrame = false;
    bool toOwnFrame = false;
    /// Its own stretch between its other node and the bundle's junction.
    std::optional<std::vector<GridCoord>> pathToJunction;
    /// How far each point of the path is drawn from its cell's centre (one per point), where
    /// the lines of edges through one row or column of cells would otherwise run as one; empty
    /// when every point lies on its cell's centre.
    std::vector<DrawingCoord> laneShift;
};

/// Edges sharing one node, drawn as one shared stretch to a junction and a short stretch per
/// edge from there: "fan-in" (into the shared node) or "fan-out" (out of it).
struct EdgeBundle {
    std::string type;
    std::vector<std::size_t> edges; ///< positions in the graph's edges
    std::size_t sharedNode = 0;
    std::vector<std::size_t> otherNodes;
    std::optional<GridCoord> junctionPoint;
    std::vector<GridCoord> sharedPath;
    Direction junctionDir{1, 1};
    Direction sharedNodeDir{1, 1};
};

/// A subgraph; members, parent and children by position in the graph's lists.
struct AsciiSubgraph {
    std::string name; ///< its label
    std::vector<std::size_t> nodes;
    std::optional<std::size_t> parent;
    std::vector<std::size_t> children;
    long long minX = 0, minY = 0, maxX = 0, maxY = 0; ///< its box on the canvas, inclusive
    std::optional<std::string> direction;             ///< "LR" or "TD" when it sets one
};

/// The whole flowchart: conversion fills the lists, grid placement everything else, drawing the
/// canvases.
struct AsciiGraph {
    std::vector<AsciiNode> nodes;
    std::vector<AsciiEdge> edges;
    Canvas canvas;
    RoleCanvas roleCanvas;
    /// The node occupying each grid cell, keyed by packGridKey.
    std::unordered_map<std::uint64_t, std::size_t> grid;
    std::map<long long, long long> columnWidth;
    std::map<long long, long long> rowHeight;
    /// How far the lanes of a column or row that holds more than one lie beside its middle line.
    std::map<long long, long long> columnLaneReach;
    std::map<long long, long long> rowLaneReach;
    std::vector<AsciiSubgraph> subgraphs; ///< pre-order: a subgraph before its descendants
    AsciiConfig config;
    long long offsetX = 0;
    long long offsetY = 0;
    std::vector<EdgeBundle> bundles; ///< empty unless a caller bundles the placed graph
};

/// The grid map's key of a cell (both coordinates packed into one number).
inline std::uint64_t packGridKey(GridCoord c) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(c.x)) << 32) |
           static_cast<std::uint32_t>(c.y);
}

} // namespace mermaid::text
