/*
 * Writes a class diagram that already has its positions as one SVG text. renderClassSvg puts the
 * pieces together in paint order: relationship lines first, then class boxes over them, then
 * relationship texts on top. Boxes, lines and compartments use the coordinates they are given, and
 * only small fixed offsets for text are added here. Relationship types and marker ends are
 * compared in lower case, and a type that is not recognised still gets a line, just without a
 * head.
 */
#include "mermaid/svg/ClassSvg.hpp"

#include "mermaid/parse/LabelText.hpp"
#include "mermaid/svg/SvgMarkup.hpp"
#include "mermaid/theme/Theme.hpp"

#include <cmath>
#include <fmt/format.h>
#include <vector>

namespace mermaid {

namespace class_svg {

// Changes only ASCII letters, independent of the locale; bytes of multi-byte characters stay as
// they are.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Treats a missing text and an empty one alike, so neither leaves an empty data attribute or text
// element behind.
bool present(const std::optional<std::string>& text) {
    return text && !text->empty();
}

// Every head's reference point is its far end, so it lies on the line and ends where the line
// ends, at the box's edge. (A diamond referenced at its near corner would lie beyond the end
// point, under the class box drawn after it, and never be seen.)
const char* const markers =
    "  <marker id=\"cls-inherit\" markerWidth=\"12\" markerHeight=\"10\" refX=\"12\" refY=\"5\" "
    "orient=\"auto-start-reverse\">\n"
    "    <polygon points=\"0 0, 12 5, 0 10\" fill=\"var(--bg)\" stroke=\"var(--_arrow)\" "
    "stroke-width=\"1.5\" />\n"
    "  </marker>\n"
    "  <marker id=\"cls-composition\" markerWidth=\"12\" markerHeight=\"10\" refX=\"12\" "
    "refY=\"5\" orient=\"auto-start-reverse\">\n"
    "    <polygon points=\"6 0, 12 5, 6 10, 0 5\" fill=\"var(--_arrow)\" "
    "stroke=\"var(--_arrow)\" stroke-width=\"1\" />\n"
    "  </marker>\n"
    "  <marker id=\"cls-aggregation\" markerWidth=\"12\" markerHeight=\"10\" refX=\"12\" "
    "refY=\"5\" orient=\"auto-start-reverse\">\n"
    "    <polygon points=\"6 0, 12 5, 6 10, 0 5\" fill=\"var(--bg)\" stroke=\"var(--_arrow)\" "
    "stroke-width=\"1.5\" />\n"
    "  </marker>\n"
    "  <marker id=\"cls-arrow\" markerWidth=\"8\" markerHeight=\"6\" refX=\"8\" refY=\"3\" "
    "orient=\"auto-start-reverse\">\n"
    "    <polyline points=\"0 0, 8 3, 0 6\" fill=\"none\" stroke=\"var(--_arrow)\" "
    "stroke-width=\"1.5\" />\n"
    "  </marker>";

// The size appears twice, as the argument 11 and as font-size in the attribute text; change both
// together.
std::string smallText(std::string_view text, double x, double y) {
    return svg::labelText(
        text, x, y, 11,
        R"~(font-size="11.0" text-anchor="middle" font-weight="400" fill="var(--_text-muted)")~");
}

} // namespace class_svg

// The ids returned must match those in `markers`, or the url reference finds nothing. Types that
// share a head are told apart by the dashes classRelationshipLine adds: realization is a dashed
// inheritance, dependency a dashed association.
std::optional<std::string> classMarkerId(std::string_view type) {
    const std::string t = class_svg::lower(type);
    if (t == "inheritance" || t == "realization")
        return "cls-inherit";
    if (t == "composition")
        return "cls-composition";
    if (t == "aggregation")
        return "cls-aggregation";
    if (t == "association" || t == "dependency")
        return "cls-arrow";
    return std::nullopt;
}

// The result starts with a space so that it can be appended straight after another attribute, and
// it is empty for a type without a head. Any value of markerAt other than "from" puts the head at
// the end. One marker serves both ends because orient="auto-start-reverse" turns it round at the
// start.
std::string classMarkerAttribute(std::string_view type, std::string_view markerAt) {
    const auto id = classMarkerId(type);
    if (!id)
        return {};
    return fmt::format(R"~( {}="url(#{})")~",
                       class_svg::lower(markerAt) == "from" ? "marker-start" : "marker-end", *id);
}

std::string classRelationshipLine(const PositionedClassRelationship& r) {
    if (r.points.size() < 2)
        return {};
    // Uses the same rule as classMarkerAttribute, so data-marker-at agrees with the end that
    // carries the head. It is written as "from" or "to" whatever the input's case, while data-type
    // keeps the type as given.
    const bool atFrom = class_svg::lower(r.markerAt) == "from";
    std::string out = fmt::format(
        R"~(<polyline class="class-relationship" data-from="{}" data-to="{}" data-type="{}" )~"
        R"~(data-marker-at="{}")~",
        svg::escapeAttribute(r.from), svg::escapeAttribute(r.to), svg::escapeAttribute(r.type),
        atFrom ? "from" : "to");
    if (class_svg::present(r.label))
        out += fmt::format(R"~( data-label="{}")~", svg::escapeAttribute(*r.label));
    if (class_svg::present(r.fromCardinality))
        out += fmt::format(R"~( data-from-cardinality="{}")~",
                           svg::escapeAttribute(*r.fromCardinality));
    if (class_svg::present(r.toCardinality))
        out +=
            fmt::format(R"~( data-to-cardinality="{}")~", svg::escapeAttribute(*r.toCardinality));
    out += fmt::format(R"~( points="{}" fill="none" stroke="var(--_line)" stroke-width="1.0")~",
                       svg::pointList(r.points));
    const std::string type = class_svg::lower(r.type);
    if (type == "dependency" || type == "realization")
        out += R"~( stroke-dasharray="6 4")~";
    out += classMarkerAttribute(r.type, r.markerAt);
    out += " />";
    return out;
}

// Builds one row from up to three coloured parts. A method with visibility "+", name "add", params
// "int x" and type "bool" reads `+ add(int x): bool`; without params it reads `+ add(): bool`. The
// dy of 0.35em lowers the baseline so that y is roughly the middle of the text.
std::string classMemberRow(const ClassMember& member, double x, double y) {
    std::string out =
        fmt::format(R"~(<text x="{}" y="{}" class="mono" dy="0.35em" font-size="11.0" )~"
                    R"~(font-weight="400")~",
                    svg::number(x), svg::number(y));
    if (member.isAbstract)
        out += R"~( font-style="italic")~";
    if (member.isStatic)
        out += R"~( text-decoration="underline")~";
    out += '>';
    if (!member.visibility.empty())
        out += fmt::format(R"~(<tspan fill="var(--_text-faint)">{} </tspan>)~",
                           escapeXml(member.visibility));
    // Joined first and escaped as a whole afterwards, so that characters such as "<" in a name or
    // parameter list cannot break the markup.
    const std::string main =
        member.isMethod ? member.name + "(" + member.params.value_or("") + ")" : member.name;
    out += fmt::format(R"~(<tspan fill="var(--_text-sec)">{}</tspan>)~", escapeXml(main));
    if (member.type && !member.type->empty())
        out += fmt::format(R"~(<tspan fill="var(--_text-faint)">: </tspan>)~"
                           R"~(<tspan fill="var(--_text-muted)">{}</tspan>)~",
                           escapeXml(*member.type));
    out += "</text>";
    return out;
}

// Draws the box from top to bottom: header of headerHeight, attributes of attrHeight, then
// methods. Rows are placed at a fixed pitch and not fitted to the compartments, so the heights in
// the node must leave room for 20 units per row plus the padding.
std::string classNodeGroup(const PositionedClassNode& node) {
    using svg::number;
    const double x = node.x, y = node.y, w = node.width;
    const double hh = node.headerHeight, ha = node.attrHeight;
    std::vector<std::string> lines;
    std::string start =
        fmt::format(R"~(<g class="class-node" data-id="{}" data-label="{}")~",
                    svg::escapeAttribute(node.id), svg::escapeAttribute(node.label));
    if (node.annotation)
        start += fmt::format(R"~( data-annotation="{}")~", svg::escapeAttribute(*node.annotation));
    start += '>';
    lines.push_back(std::move(start));
    const std::string box =
        fmt::format(R"~(x="{}" y="{}" width="{}")~", number(x), number(y), number(w));
    lines.push_back(fmt::format(R"~(<rect {} height="{}" rx="0" ry="0" fill="var(--_node-fill)" )~"
                                R"~(stroke="var(--_node-stroke)" stroke-width="1.0" />)~",
                                box, number(node.height)));
    // Painted after the full-height rectangle, so the header's fill covers its top part.
    lines.push_back(fmt::format(R"~(<rect {} height="{}" rx="0" ry="0" fill="var(--_group-hdr)" )~"
                                R"~(stroke="var(--_node-stroke)" stroke-width="1.0" />)~",
                                box, number(hh)));
    if (node.annotation)
        lines.push_back(fmt::format(
            R"~(<text x="{}" y="{}" text-anchor="middle" dy="0.35em" font-size="10.0" )~"
            R"~(font-weight="500" font-style="italic" fill="var(--_text-muted)">&lt;&lt;{}&gt;&gt;</text>)~",
            number(x + w / 2), number(y + 12), escapeXml(*node.annotation)));
    // With an annotation above it, the label moves 6 down. For y = 100 and a header of 40 the
    // label sits at 126 and the annotation at 112; without one the label is centred at 120.
    lines.push_back(svg::labelText(
        node.label, x + w / 2, y + hh / 2 + (node.annotation ? 6 : 0), 13,
        R"~(text-anchor="middle" font-size="13.0" font-weight="700" fill="var(--_text)")~"));
    // dy is an absolute y coordinate, not an offset from the box.
    const auto divider = [&](double dy) {
        return fmt::format(R"~(<line x1="{0}" y1="{2}" x2="{1}" y2="{2}" )~"
                           R"~(stroke="var(--_node-stroke)" stroke-width="0.75" />)~",
                           number(x), number(x + w), number(dy));
    };
    lines.push_back(divider(y + hh));
    // Each row is 20 high after a padding of 4, and 10 more reaches its middle. With y = 100 and a
    // header of 40, the rows lie at 154, 174 and so on.
    for (std::size_t i = 0; i < node.attributes.size(); ++i)
        lines.push_back(classMemberRow(node.attributes[i], x + 8,
                                       ((y + hh) + 4 + static_cast<double>(i) * 20) + 10));
    // Drawn even when there are no attributes or methods; the method rows below repeat the
    // attribute spacing from this line. An attrHeight of 48 in the same example puts the line at
    // 188 and the first method at 202.
    lines.push_back(divider(y + hh + ha));
    for (std::size_t i = 0; i < node.methods.size(); ++i)
        lines.push_back(classMemberRow(node.methods[i], x + 8,
                                       ((y + hh + ha) + 4 + static_cast<double>(i) * 20) + 10));
    // The opening tag was pushed first, so front() exists. It stays unindented, and the entries
    // after it get two spaces.
    std::string out = lines.front();
    for (std::size_t i = 1; i < lines.size(); ++i)
        out += "\n  " + lines[i];
    out += "\n</g>";
    return out;
}

std::string classRelationshipLabelTexts(const PositionedClassRelationship& r) {
    const std::size_t n = r.points.size();
    const bool any = class_svg::present(r.label) || class_svg::present(r.fromCardinality) ||
                     class_svg::present(r.toCardinality);
    if (!any || n < 2)
        return {};
    std::vector<std::string> texts;
    if (class_svg::present(r.label)) {
        // Without a position of its own, the label goes to the point at index n / 2, the third of
        // five, and is then raised by 8 to clear the line.
        const ClassPoint anchor = r.labelPosition ? *r.labelPosition : r.points[n / 2];
        texts.push_back(class_svg::smallText(*r.label, anchor.x, anchor.y - 8));
    }
    // e is the end being labelled and q its neighbour on the line. On a mostly horizontal segment
    // the text moves 14 towards q and 10 up: e (100, 50) and q (200, 50) give (114, 40).
    // Otherwise, an exact diagonal included, it moves 14 left and 14 up or down towards q: q (100,
    // 120) gives (86, 64).
    const auto cardinality = [&](const std::string& text, const ClassPoint& e,
                                 const ClassPoint& q) {
        const double dx = q.x - e.x, dy = q.y - e.y;
        const bool horizontal = std::fabs(dy) < std::fabs(dx);
        const double ax = e.x + (horizontal && dx > 0 ? 14 : -14);
        const double ay = e.y + (horizontal ? -10 : (dy > 0 ? 14 : -14));
        texts.push_back(class_svg::smallText(text, ax, ay));
    };
    if (class_svg::present(r.fromCardinality))
        cardinality(*r.fromCardinality, r.points[0], r.points[1]);
    // The points are passed in reverse so that the offset again leads from the end back along the
    // line. The check for two points above makes n - 2 valid.
    if (class_svg::present(r.toCardinality))
        cardinality(*r.toCardinality, r.points[n - 1], r.points[n - 2]);
    return svg::joinLines(texts);
}

std::string renderClassSvg(const PositionedClassDiagram& diagram, const DiagramColors& colors,
                           std::string_view font, bool transparent) {
    std::vector<std::string> pieces;
    pieces.push_back(svgOpenTag(diagram.width, diagram.height, colors, transparent));
    pieces.push_back(buildStyleBlock(font, true));
    pieces.emplace_back("<defs>");
    pieces.emplace_back(class_svg::markers);
    pieces.emplace_back("</defs>");
    // Relationships with fewer than two points are left out here, as classRelationshipLine would
    // return an empty text and add an empty piece.
    for (const auto& relationship : diagram.relationships)
        if (relationship.points.size() >= 2)
            pieces.push_back(classRelationshipLine(relationship));
    for (const auto& node : diagram.classes)
        pieces.push_back(classNodeGroup(node));
    // A separate pass after the boxes: SVG paints in document order, so texts written along with
    // the lines could be covered by a class box.
    for (const auto& relationship : diagram.relationships) {
        std::string texts = classRelationshipLabelTexts(relationship);
        if (!texts.empty())
            pieces.push_back(std::move(texts));
    }
    pieces.emplace_back("</svg>");
    return svg::joinLines(pieces);
}

} // namespace mermaid
