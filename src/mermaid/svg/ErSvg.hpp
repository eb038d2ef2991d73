#pragma once
// ER diagrams as SVG: relationship polylines, entity boxes with attribute rows, then the crow's
// foot cardinality markers and the relationship labels.

#include "mermaid/parse/ErDiagram.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace mermaid {

struct DiagramColors;

/// The document of a laid-out ER diagram. Never fails.
std::string renderErSvg(const PositionedErDiagram& diagram, const DiagramColors& colors,
                        std::string_view font, bool transparent);
/// A relationship's polyline, or empty text for fewer than two points.
std::string erRelationshipLine(const PositionedErRelationship& relationship);
/// An entity's group: box, header band, label, divider and attribute rows.
std::string erEntityGroup(const PositionedErEntity& entity);
/// One attribute row at left x, centre y, entity width (lines joined with line feeds); a comment
/// makes the row a group titled with it.
std::string erAttributeRow(const ErAttribute& attribute, double x, double y, double width);
/// The markers of both ends of a relationship, or empty text.
std::string erCardinalityMarkers(const PositionedErRelationship& relationship);
/// The marker of one cardinality ("one", "zero-one", "many", "zero-many") at end point p with
/// neighbour q; empty text for any other text or when p and q coincide.
std::string erCardinalityMarker(std::string_view cardinality, const ErPoint& p, const ErPoint& q);
/// A relationship's label box and text, or empty text.
std::string erRelationshipLabel(const PositionedErRelationship& relationship);
/// The point halfway along the points by length; (0, 0) for none.
ErPoint erPolylineMidpoint(const std::vector<ErPoint>& points);

} // namespace mermaid
