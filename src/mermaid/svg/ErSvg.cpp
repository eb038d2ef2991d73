/*
 * Builds the SVG text of a laid-out ER diagram by joining strings. renderErSvg calls the other
 * functions in painting order, and since SVG paints later elements over earlier ones, entity boxes
 * cover the relationship lines while cardinality markers and labels stay on top. The builders
 * share no state: each reads one record and returns its markup, with empty text meaning there is
 * nothing to draw. Diagram text is escaped where it is put into an attribute or element, so a new
 * field needs the same treatment.
 */
#include "mermaid/svg/ErSvg.hpp"

#include "mermaid/layout/TextMetrics.hpp"
#include "mermaid/parse/LabelText.hpp"
#include "mermaid/parse/LineText.hpp"
#include "mermaid/svg/SvgMarkup.hpp"
#include "mermaid/theme/Theme.hpp"

#include <cmath>
#include <fmt/format.h>

namespace mermaid {

namespace er_svg {

std::string segment(double x1, double y1, double x2, double y2) {
    return fmt::format(R"~(<line x1="{}" y1="{}" x2="{}" y2="{}" stroke="var(--_line)" )~"
                       R"~(stroke-width="1.25" />)~",
                       svg::number(x1), svg::number(y1), svg::number(x2), svg::number(y2));
}

} // namespace er_svg

// Writes one open tag in steps: the optional attributes must be appended before the closing " />"
// at the end.
std::string erRelationshipLine(const PositionedErRelationship& r) {
    if (r.points.size() < 2)
        return {};
    // Cardinalities come from the diagram text through the parser; they are escaped like every
    // other text, whatever the parser lets through.
    std::string out = fmt::format(
        R"~(<polyline class="er-relationship" data-entity1="{}" data-entity2="{}" )~"
        R"~(data-cardinality1="{}" data-cardinality2="{}" data-identifying="{}")~",
        svg::escapeAttribute(r.entity1), svg::escapeAttribute(r.entity2),
        svg::escapeAttribute(r.cardinality1), svg::escapeAttribute(r.cardinality2), r.identifying);
    if (!r.label.empty())
        out += fmt::format(R"~( data-label="{}")~", svg::escapeAttribute(r.label));
    out += fmt::format(R"~( points="{}" fill="none" stroke="var(--_line)" stroke-width="1.0")~",
                       svg::pointList(r.points));
    // Identifying relationships stay solid; the others are dashed, 6 units drawn and 4 left out.
    if (!r.identifying)
        out += R"~( stroke-dasharray="6 4")~";
    out += " />";
    return out;
}

// Lays the row out from both edges: the key badge and type run from the left, the name ends 8
// units before the right edge. With x 100, width 200 and no keys, the type starts at 108 and the
// name ends at 292.
std::string erAttributeRow(const ErAttribute& a, double x, double c, double width) {
    using svg::number;
    std::vector<std::string> lines;
    // This one flag decides both the opening and the closing of the group, which keeps the tags
    // balanced.
    const bool titled = a.comment && !a.comment->empty();
    // Break tags are replaced before escaping; once escaped they would no longer be recognised.
    // The title holds plain text, so a break becomes a line feed.
    if (titled)
        lines.push_back("<g><title>" + escapeXml(linetext::replaceBreakTags(*a.comment, "\n")) +
                        "</title>");
    double typeX = x + 8;
    if (!a.keys.empty()) {
        std::string keys;
        for (const std::string& key : a.keys) {
            if (!keys.empty())
                keys += ',';
            keys += key;
        }
        // The size 9 and weight 600 must match the text element below, or the badge no longer fits
        // its text. The extra 8 gives 4 units of padding on each side.
        const double badge = measureTextWidth(keys, 9, 600) + 8;
        lines.push_back(fmt::format(R"~(<rect x="{}" y="{}" width="{}" height="14" rx="2" ry="2" )~"
                                    R"~(fill="var(--_key-badge)" />)~",
                                    number(x + 6), number(c - 7), number(badge)));
        lines.push_back(
            fmt::format(R"~(<text x="{}" y="{}" text-anchor="middle" dy="0.35em" font-size="9.0" )~"
                        R"~(font-weight="600" fill="var(--_text-sec)">{}</text>)~",
                        number((x + 6) + badge / 2), number(c), escapeXml(keys)));
        // The badge starts at x + 6, so this leaves 8 units after it: with x 100 and a badge 20
        // wide, the badge spans 106 to 126 and the type starts at 134.
        typeX = (x + 8) + (badge + 6);
    }
    lines.push_back(fmt::format(
        R"~(<text x="{}" y="{}" class="mono" dy="0.35em" font-size="11.0" font-weight="400">)~"
        R"~(<tspan fill="var(--_text-muted)">{}</tspan></text>)~",
        number(typeX), number(c), escapeXml(a.type)));
    lines.push_back(fmt::format(
        R"~(<text x="{}" y="{}" class="mono" text-anchor="end" dy="0.35em" font-size="11.0" )~"
        R"~(font-weight="400"><tspan fill="var(--_text-sec)">{}</tspan></text>)~",
        number((x + width) - 8), number(c), escapeXml(a.name)));
    if (titled)
        lines.emplace_back("</g>");
    return svg::joinLines(lines);
}

std::string erEntityGroup(const PositionedErEntity& e) {
    using svg::number;
    const double x = e.x, y = e.y, w = e.width, hh = e.headerHeight, rh = e.rowHeight;
    std::string out = fmt::format(R"~(<g class="entity" data-id="{}" data-label="{}">)~",
                                  svg::escapeAttribute(e.id), svg::escapeAttribute(e.label));
    // The full box and the header band share this corner and width and differ in height; the band
    // is painted second, over the top of the box.
    const std::string box =
        fmt::format(R"~(x="{}" y="{}" width="{}")~", number(x), number(y), number(w));
    out += fmt::format("\n  <rect {} height=\"{}\" rx=\"0\" ry=\"0\" fill=\"var(--_node-fill)\" "
                       "stroke=\"var(--_node-stroke)\" stroke-width=\"1.0\" />",
                       box, number(e.height));
    out += fmt::format("\n  <rect {} height=\"{}\" rx=\"0\" ry=\"0\" fill=\"var(--_group-hdr)\" "
                       "stroke=\"var(--_node-stroke)\" stroke-width=\"1.0\" />",
                       box, number(hh));
    out += "\n  ";
    out += svg::labelText(
        e.label, x + w / 2, y + hh / 2, 13,
        R"~(text-anchor="middle" font-size="13.0" font-weight="700" fill="var(--_text)")~");
    out += fmt::format("\n  <line x1=\"{0}\" y1=\"{2}\" x2=\"{1}\" y2=\"{2}\" "
                       "stroke=\"var(--_node-stroke)\" stroke-width=\"0.75\" />",
                       number(x), number(x + w), number(y + hh));
    // Rows stack below the header, each placed by its centre. With y 10, header height 30 and row
    // height 20, row 0 is centred at 50 and row 1 at 70.
    for (std::size_t k = 0; k < e.attributes.size(); ++k) {
        out += "\n  ";
        out +=
            svg::indentLines(erAttributeRow(e.attributes[k], x,
                                            ((y + hh) + static_cast<double>(k) * rh) + rh / 2, w),
                             "  ");
    }
    // The placeholder sits where the centre of row 0 would be, so it relies on the layout leaving
    // one row height below the header.
    if (e.attributes.empty())
        out += fmt::format("\n  <text x=\"{}\" y=\"{}\" text-anchor=\"middle\" dy=\"0.35em\" "
                           "font-size=\"11.0\" fill=\"var(--_text-faint)\" font-style=\"italic\">"
                           "(no attributes)</text>",
                           number(x + w / 2), number((y + hh) + rh / 2));
    out += "\n</g>";
    return out;
}

// Works in a frame of its own so that lines of any direction share the same code: u is the unit
// vector from q towards p, n is u turned by a quarter, and distances are measured back from p. For
// p (100, 50) and q (60, 50), u is (1, 0), n is (0, 1) and b is (96, 50).
std::string erCardinalityMarker(std::string_view cardinality, const ErPoint& p, const ErPoint& q) {
    const double dx = p.x - q.x, dy = p.y - q.y;
    const double length = std::hypot(dx, dy);
    // Without a direction the divisions below would give coordinates that are not numbers.
    if (length == 0 || !std::isfinite(length))
        return {};
    const bool bars = cardinality == "one" || cardinality == "zero-one";
    const bool crow = cardinality == "many" || cardinality == "zero-many";
    // The circle is an addition to bars or crow's foot, never a marker by itself.
    const bool circle = cardinality == "zero-one" || cardinality == "zero-many";
    if (!bars && !crow)
        return {};
    const double ux = dx / length, uy = dy / length;
    const double nx = -uy, ny = ux;
    const double bx = p.x - 4 * ux, by = p.y - 4 * uy;
    std::vector<std::string> parts;
    // Two parallel bars 12 units long, 4 and 8 units back from p. In the example they stand at x
    // 96 and x 92, from y 56 to y 44.
    if (bars) {
        parts.push_back(er_svg::segment(bx + 6 * nx, by + 6 * ny, bx - 6 * nx, by - 6 * ny));
        const double cx = bx - 4 * ux, cy = by - 4 * uy;
        parts.push_back(er_svg::segment(cx + 6 * nx, cy + 6 * ny, cx - 6 * nx, cy - 6 * ny));
    }
    // Three lines fan out from an apex 16 units back to feet 4 units back, spread 7 to each side.
    // In the example they run from (84, 50) to (96, 57), (96, 50) and (96, 43).
    if (crow) {
        const double ax = p.x - 16 * ux, ay = p.y - 16 * uy;
        parts.push_back(er_svg::segment(bx + 7 * nx, by + 7 * ny, ax, ay));
        parts.push_back(er_svg::segment(bx, by, ax, ay));
        parts.push_back(er_svg::segment(bx - 7 * nx, by - 7 * ny, ax, ay));
    }
    if (circle) {
        // With radius 4 the circle just touches the part before it: 20 is the apex at 16 plus 4,
        // and 12 is the second bar at 8 plus 4. Its background fill hides the relationship line,
        // which is why it must be painted later than the line.
        const double v = crow ? 20 : 12;
        parts.push_back(fmt::format(R"~(<circle cx="{}" cy="{}" r="4" fill="var(--bg)" )~"
                                    R"~(stroke="var(--_line)" stroke-width="1.25" />)~",
                                    svg::number(p.x - v * ux), svg::number(p.y - v * uy)));
    }
    return svg::joinLines(parts);
}

// Each end is paired with its own neighbour, so both markers point outwards along their last
// segment even when the line bends.
std::string erCardinalityMarkers(const PositionedErRelationship& r) {
    const std::size_t n = r.points.size();
    if (n < 2)
        return {};
    std::vector<std::string> parts;
    std::string first = erCardinalityMarker(r.cardinality1, r.points[0], r.points[1]);
    if (!first.empty())
        parts.push_back(std::move(first));
    std::string last = erCardinalityMarker(r.cardinality2, r.points[n - 1], r.points[n - 2]);
    if (!last.empty())
        parts.push_back(std::move(last));
    return svg::joinLines(parts);
}

// Measures the whole length first, then walks to half of it and interpolates. For (0, 0), (10, 0),
// (10, 30) the half is 20; the first segment uses 10, so the result lies a third along the second,
// at (10, 10).
ErPoint erPolylineMidpoint(const std::vector<ErPoint>& points) {
    if (points.empty())
        return {};
    if (points.size() == 1)
        return points.front();
    double total = 0;
    for (std::size_t i = 1; i < points.size(); ++i)
        total += std::hypot(points[i].x - points[i - 1].x, points[i].y - points[i - 1].y);
    if (total == 0)
        return points.front();
    const double half = total / 2;
    double walked = 0;
    for (std::size_t i = 1; i < points.size(); ++i) {
        const ErPoint& s = points[i - 1];
        const ErPoint& e = points[i];
        const double length = std::hypot(e.x - s.x, e.y - s.y);
        if (walked + length >= half) {
            const double t = length > 0 ? (half - walked) / length : 0;
            return {s.x + (e.x - s.x) * t, s.y + (e.y - s.y) * t};
        }
        walked += length;
    }
    // Reached when no comparison above succeeds, as with coordinates that are not numbers.
    return points.back();
}

std::string erRelationshipLabel(const PositionedErRelationship& r) {
    using svg::number;
    if (r.label.empty() || r.points.size() < 2)
        return {};
    // A centre set by the layout wins over the midpoint of the line.
    const ErPoint m = r.labelCentre.value_or(erPolylineMidpoint(r.points));
    // Size 11 and weight 400 must stay the same as in the label's attributes below, since the box
    // is sized from this measurement.
    const MultilineMetrics metrics = measureMultilineText(r.label, 11, 400);
    const double w = metrics.width, h = metrics.height;
    // Padding is 4 units at the sides and 3 above and below: text 40 by 14 centred at (100, 50)
    // gives a box 48 by 20 at (76, 40).
    std::string out = fmt::format(
        R"~(<rect x="{}" y="{}" width="{}" height="{}" rx="2" ry="2" fill="var(--bg)" )~"
        R"~(stroke="var(--_inner-stroke)" stroke-width="0.5" />)~",
        number(m.x - (w + 8) / 2), number(m.y - (h + 6) / 2), number(w + 8), number(h + 6));
    out += '\n';
    out += svg::labelText(
        r.label, m.x, m.y, 11,
        R"~(text-anchor="middle" font-size="11.0" font-weight="400" fill="var(--_text-muted)")~");
    return out;
}

std::string renderErSvg(const PositionedErDiagram& diagram, const DiagramColors& colors,
                        std::string_view font, bool transparent) {
    std::vector<std::string> pieces;
    pieces.push_back(svgOpenTag(diagram.width, diagram.height, colors, transparent));
    pieces.push_back(buildStyleBlock(font, true));
    // The definitions stay empty because cardinality markers are drawn as plain lines and circles,
    // not referenced by id.
    pieces.emplace_back("<defs>");
    pieces.emplace_back("</defs>");
    for (const auto& relationship : diagram.relationships)
        pieces.push_back(erRelationshipLine(relationship));
    for (const auto& entity : diagram.entities)
        pieces.push_back(erEntityGroup(entity));
    // Relationships are walked again, after the entities, so that a box cannot cover a marker; a
    // third walk puts labels above the markers of every relationship.
    for (const auto& relationship : diagram.relationships)
        pieces.push_back(erCardinalityMarkers(relationship));
    for (const auto& relationship : diagram.relationships)
        pieces.push_back(erRelationshipLabel(relationship));
    pieces.emplace_back("</svg>");
    return svg::joinLines(pieces);
}

} // namespace mermaid
