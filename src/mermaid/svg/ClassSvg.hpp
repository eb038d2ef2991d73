#pragma once
// Class diagrams as SVG: four marker definitions, relationship polylines, class boxes with their
// member rows, then relationship labels and cardinalities.

#include "mermaid/parse/ClassDiagram.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace mermaid {

struct DiagramColors;

/// The document of a laid-out class diagram. Never fails.
std::string renderClassSvg(const PositionedClassDiagram& diagram, const DiagramColors& colors,
                           std::string_view font, bool transparent);
/// A relationship's polyline, or empty text for fewer than two points.
std::string classRelationshipLine(const PositionedClassRelationship& relationship);
/// A class's group: box, header band, annotation, name, dividers and member rows.
std::string classNodeGroup(const PositionedClassNode& node);
/// A relationship's label and cardinality texts, or empty text.
std::string classRelationshipLabelTexts(const PositionedClassRelationship& relationship);
/// One member row as a text element anchored at (x, y).
std::string classMemberRow(const ClassMember& member, double x, double y);
/// "cls-inherit", "cls-composition", "cls-aggregation" or "cls-arrow" by the lower-cased type;
/// nothing for other types.
std::optional<std::string> classMarkerId(std::string_view type);
/// The marker-start or marker-end attribute (with its leading space), or empty text.
std::string classMarkerAttribute(std::string_view type, std::string_view markerAt);

} // namespace mermaid
