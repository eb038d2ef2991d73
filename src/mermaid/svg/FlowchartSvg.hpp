#pragma once
// Flowcharts and state diagrams as SVG: marker definitions (a default pair and one pair per edge
// colour), subgraph groups, edge polylines, edge label groups and node groups, in that order, so
// nodes lie on top.

#include "mermaid/layout/PositionedRecords.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace mermaid {

struct PositionedGraph;
struct DiagramColors;

using SvgNode = PositionedNodePayload;
using SvgEdge = PositionedEdgePayload;
using SvgGroup = PositionedGroupPayload;
using SvgPoint = PositionedPointPayload;

/// The document of a laid-out flowchart or state diagram; content of any other kind is written as
/// a diagram without nodes, edges or groups. Never fails. Inline style values that are not colour
/// (fill, stroke, color) or length (stroke-width) syntax are left out and the defaults used.
std::string renderSvg(const PositionedGraph& graph, const DiagramColors& colors,
                      std::string_view font, bool transparent);

/// The default arrow-head marker pair ("arrowhead", "arrowhead-start"), six lines.
std::string flowchartArrowMarkers();
/// The marker pair of an edge colour (ids suffixed with "-" and the colour's marker key).
std::string flowchartColorArrowMarkers(std::string_view color);
/// A subgraph's group with its nested groups.
std::string flowchartSubgraphGroup(const SvgGroup& group);
/// An edge's polyline, or empty text for fewer than two points.
std::string flowchartEdgeLine(const SvgEdge& edge);
/// The label group of an edge whose label is present (its backing and text).
std::string flowchartEdgeLabelGroup(const SvgEdge& edge);
/// A node's group: its shape and, unless it is an unlabelled state pseudostate, its label.
std::string flowchartNodeGroup(const SvgNode& node);
/// A node's shape markup, one or more elements separated by line feeds.
std::string flowchartNodeShape(const SvgNode& node);
/// A node's label text element, or empty text.
std::string flowchartNodeLabel(const SvgNode& node);
/// The text that names a colour in marker ids: letters and digits kept, every other character as
/// its code point in lower-case hexadecimal ("#FF0000" gives "23FF0000").
std::string arrowMarkerKey(std::string_view color);
/// The point halfway along the polyline by length; (0, 0) for no points.
SvgPoint polylineMidpoint(const std::vector<SvgPoint>& points);

} // namespace mermaid
