/*
 * Builds the SVG text shared by flowcharts and state diagrams. renderSvg picks the node, edge and
 * group lists out of the graph's content, writes the arrow markers those edges will refer to, and
 * then appends the drawn parts from back to front. Edges and markers are linked only by id: both
 * sides derive the id suffix from the edge's own colour through arrowMarkerKey, so they must keep
 * using the same colour text. A colour that fails the syntax check counts as absent on both sides,
 * which leads the edge to the default pair.
 */
#include "mermaid/svg/FlowchartSvg.hpp"

#include "mermaid/Diagram.hpp"
#include "mermaid/layout/TextMetrics.hpp"
#include "mermaid/parse/LineText.hpp"
#include "mermaid/svg/SvgMarkup.hpp"
#include "mermaid/theme/Theme.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fmt/format.h>

namespace mermaid {

namespace flowchart_svg {

const std::map<std::string, std::string> noStyle;

/// The edge's inline styles when present and not empty.
const std::map<std::string, std::string>* edgeStyle(const SvgEdge& edge) {
    // The pointer leads into the edge itself and is valid only as long as the edge is; null stands
    // for both absent and empty styles, so callers need one test.
    return edge.inlineStyle && !edge.inlineStyle->empty() ? &*edge.inlineStyle : nullptr;
}

/// The edge's own stroke colour, when it has one that is colour syntax.
std::optional<std::string> edgeColor(const SvgEdge& edge) {
    const auto* style = edgeStyle(edge);
    return style ? svg::styleColor(*style, "stroke") : std::nullopt;
}

// Both markers share the suffix and the paint. The paint is written into the attributes as it is,
// so callers must pass text that is already escaped. By SVG's default marker units the size
// follows the stroke width: an edge 2 wide gets a head twice as large.
std::string markerPair(std::string_view suffix, std::string_view paint) {
    std::string p = fmt::format(R"~(fill="{0}" stroke="{0}" stroke-width="0.75" )~"
                                R"~(stroke-linejoin="round")~",
                                paint);
    return fmt::format(
        "  <marker id=\"arrowhead{0}\" markerWidth=\"8.0\" markerHeight=\"5.0\" refX=\"7.0\" "
        "refY=\"2.5\" orient=\"auto\">\n"
        "    <polygon points=\"0 0, 8.0 2.5, 0 5.0\" {1} />\n"
        "  </marker>\n"
        // auto-start-reverse turns the start marker to point back along the line, so it is
        // drawn like the end marker: pointing forward, its tip on the source's outline.
        "  <marker id=\"arrowhead-start{0}\" markerWidth=\"8.0\" markerHeight=\"5.0\" "
        "refX=\"7.0\" refY=\"2.5\" orient=\"auto-start-reverse\">\n"
        "    <polygon points=\"0 0, 8.0 2.5, 0 5.0\" {1} />\n"
        "  </marker>",
        suffix, p);
}

// Appends to one shared string while recursing, so nested groups end up inside their parent's
// element, after its rectangles and title, and are painted over them. No transform is written, so
// a child's coordinates are those of the whole diagram.
void appendGroup(std::string& out, const SvgGroup& group) {
    using svg::number;
    out += fmt::format(R"~(<g class="subgraph" data-id="{}" data-label="{}">)~",
                       svg::escapeAttribute(group.id), svg::escapeAttribute(group.label));
    const std::string box = fmt::format(R"~(x="{}" y="{}" width="{}")~", number(group.x),
                                        number(group.y), number(group.width));
    out += fmt::format("\n  <rect {} height=\"{}\" rx=\"0\" ry=\"0\" fill=\"var(--_group-fill)\" "
                       "stroke=\"var(--_node-stroke)\" stroke-width=\"1.0\" />",
                       box, number(group.height));
    // The header is 28 high, and the title below is placed at half of that, 14; the two numbers
    // must change together.
    out += fmt::format("\n  <rect {} height=\"28.0\" rx=\"0\" ry=\"0\" fill=\"var(--_group-hdr)\" "
                       "stroke=\"var(--_node-stroke)\" stroke-width=\"1.0\" />",
                       box);
    out += "\n  ";
    out += svg::labelText(group.label, group.x + 12, group.y + 14, 12,
                          R"~(font-size="12.0" font-weight="600" fill="var(--_text-sec)")~");
    for (const SvgGroup& child : group.children) {
        out += '\n';
        appendGroup(out, child);
    }
    out += "\n</g>";
}

} // namespace flowchart_svg

// The empty suffix gives the plain ids that edges without a colour of their own refer to.
std::string flowchartArrowMarkers() {
    return flowchart_svg::markerPair("", "var(--_arrow)");
}

// The key is made from the raw colour and only the paint is escaped. flowchartEdgeLine also takes
// the key from the raw colour, so escaping it first here would break the reference.
std::string flowchartColorArrowMarkers(std::string_view color) {
    return flowchart_svg::markerPair("-" + arrowMarkerKey(color), svg::escapeAttribute(color));
}

// Works by code point, not byte, so a letter of several bytes is kept whole. Punctuation that
// would be awkward in an id or url() becomes hexadecimal: "rgb(1,2,3)" gives "rgb2812c22c329".
// Letter case is kept, so "#F00" and "#f00" have different keys.
std::string arrowMarkerKey(std::string_view color) {
    std::string key;
    for (std::size_t at = 0; at < color.size();) {
        const auto point = linetext::decodeAt(color, at);
        const UChar32 c = static_cast<UChar32>(point.value);
        const int8_t type = u_charType(c);
        // Covers number characters of other scripts too, not only 0 to 9.
        const bool number =
            type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
        if (u_isalpha(c) || number)
            key.append(color.substr(at, point.length));
        else
            key += fmt::format("{:x}", static_cast<std::uint32_t>(point.value));
        at += point.length;
    }
    return key;
}

// Counts half the length down segment by segment. For (0, 0), (10, 0), (10, 30) it starts at 20,
// has 10 left after the first segment and stops a third along the second, at (10, 10).
SvgPoint polylineMidpoint(const std::vector<SvgPoint>& points) {
    if (points.empty())
        return {};
    if (points.size() == 1)
        return points.front();
    double total = 0;
    for (std::size_t i = 1; i < points.size(); ++i)
        total += std::hypot(points[i].x - points[i - 1].x, points[i].y - points[i - 1].y);
    double remaining = total / 2;
    for (std::size_t i = 1; i < points.size(); ++i) {
        const SvgPoint& a = points[i - 1];
        const SvgPoint& b = points[i];
        const double length = std::hypot(b.x - a.x, b.y - a.y);
        if (length >= remaining) {
            // When all points coincide, the first segment already matches with length 0; the test
            // avoids dividing by zero and yields the first point.
            const double t = length > 0 ? remaining / length : 0;
            return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
        }
        remaining -= length;
    }
    return points.back();
}

std::string flowchartSubgraphGroup(const SvgGroup& group) {
    std::string out;
    flowchart_svg::appendGroup(out, group);
    return out;
}

// Inline style values win over the defaults one by one, so an edge may set its colour and still
// take its width from its line style.
std::string flowchartEdgeLine(const SvgEdge& edge) {
    if (edge.points.size() < 2)
        return {};
    const auto* style = flowchart_svg::edgeStyle(edge);
    const std::optional<std::string> color = flowchart_svg::edgeColor(edge);
    const std::optional<std::string> width =
        style ? svg::styleLength(*style, "stroke-width") : std::nullopt;
    std::string out =
        fmt::format(R"~(<polyline class="edge" data-from="{}" data-to="{}" data-style="{}" )~"
                    R"~(data-arrow-start="{}" data-arrow-end="{}")~",
                    svg::escapeAttribute(edge.source), svg::escapeAttribute(edge.target),
                    svg::escapeAttribute(edge.style), edge.hasArrowStart, edge.hasArrowEnd);
    // A label that is present but empty is still written, which differs from having no label.
    if (edge.label)
        out += fmt::format(R"~( data-label="{}")~", svg::escapeAttribute(*edge.label));
    // Without a valid inline width, "thick" gives 2 and every other style gives 1.
    out += fmt::format(
        R"~( points="{}" fill="none" stroke="{}" stroke-width="{}")~", svg::pointList(edge.points),
        color ? svg::escapeAttribute(*color) : "var(--_line)",
        width ? svg::escapeAttribute(*width) : svg::number(edge.style == "thick" ? 2.0 : 1.0));
    if (edge.style == "dotted")
        out += R"~( stroke-dasharray="4 4")~";
    // Must match the ids written by flowchartColorArrowMarkers: the colour "#f00" leads to
    // "arrowhead-23f00". A reference to an id that is not defined would leave the line without its
    // head.
    const std::string suffix = color ? "-" + arrowMarkerKey(*color) : "";
    if (edge.hasArrowEnd)
        out += fmt::format(R"~( marker-end="url(#arrowhead{})")~", suffix);
    if (edge.hasArrowStart)
        out += fmt::format(R"~( marker-start="url(#arrowhead-start{})")~", suffix);
    out += " />";
    return out;
}

std::string flowchartEdgeLabelGroup(const SvgEdge& edge) {
    using svg::number;
    const std::string label = edge.label.value_or("");
    // The position chosen by the layout is preferred; the midpoint is the fallback, and is (0, 0)
    // for an edge without points.
    const SvgPoint anchor =
        edge.labelPosition ? *edge.labelPosition : polylineMidpoint(edge.points);
    // Size 11 and weight 400 repeat the text attributes below; if they differ, the backing no
    // longer fits the text.
    const MultilineMetrics metrics = measureMultilineText(label, 11, 400);
    // Padding is 8 units on each side: a label 50 by 14 at (100, 50) gets a backing 66 by 30 whose
    // corner is at (67, 35).
    const double bw = metrics.width + 16;
    const double bh = metrics.height + 16;
    std::string out = fmt::format(R"~(<g class="edge-label" data-from="{}" data-to="{}" )~"
                                  R"~(data-label="{}">)~",
                                  svg::escapeAttribute(edge.source),
                                  svg::escapeAttribute(edge.target), svg::escapeAttribute(label));
    out += fmt::format("\n  <rect x=\"{}\" y=\"{}\" width=\"{}\" height=\"{}\" rx=\"2\" ry=\"2\" "
                       "fill=\"var(--bg)\" stroke=\"var(--_inner-stroke)\" stroke-width=\"1\" />",
                       number(anchor.x - bw * 0.5), number(anchor.y - bh * 0.5), number(bw),
                       number(bh));
    out += "\n  ";
    out += svg::labelText(
        label, anchor.x, anchor.y, 11,
        R"~(text-anchor="middle" font-size="11.0" font-weight="400" fill="var(--_text-sec)")~");
    out += "\n</g>";
    return out;
}

std::string renderSvg(const PositionedGraph& graph, const DiagramColors& colors,
                      std::string_view font, bool transparent) {
    // These empty lists give the pointers something valid to refer to when the content is of
    // another kind; being static, they outlive the pointers.
    static const std::vector<SvgNode> noNodes;
    static const std::vector<SvgEdge> noEdges;
    static const std::vector<SvgGroup> noGroups;
    const std::vector<SvgNode>* nodes = &noNodes;
    const std::vector<SvgEdge>* edges = &noEdges;
    const std::vector<SvgGroup>* groups = &noGroups;
    // Both kinds of content hold the same record types, so everything after this choice is common
    // to them. The lists are borrowed from the graph, not copied.
    if (const auto* flow = std::get_if<FlowchartContent>(&graph.content)) {
        nodes = &flow->nodes;
        edges = &flow->edges;
        groups = &flow->groups;
    } else if (const auto* state = std::get_if<StateDiagramContent>(&graph.content)) {
        nodes = &state->nodes;
        edges = &state->edges;
        groups = &state->groups;
    }
    std::vector<std::string> pieces;
    pieces.push_back(svgOpenTag(graph.width, graph.height, colors, transparent));
    pieces.push_back(buildStyleBlock(font, false));
    pieces.emplace_back("<defs>");
    pieces.push_back(flowchartArrowMarkers());
    // One pair per distinct edge colour, in order of first use, so the same diagram always gives
    // the same bytes.
    std::vector<std::string> seen;
    // Colours are compared as text, so "red" and "#f00" each get a pair. Skipping repeats keeps
    // marker ids from being defined twice for the same text.
    for (const SvgEdge& edge : *edges) {
        std::optional<std::string> color = flowchart_svg::edgeColor(edge);
        if (!color || std::find(seen.begin(), seen.end(), *color) != seen.end())
            continue;
        pieces.push_back(flowchartColorArrowMarkers(*color));
        // The colour is moved away only after its markers have been written from it.
        seen.push_back(std::move(*color));
    }
    pieces.emplace_back("</defs>");
    for (const SvgGroup& group : *groups)
        pieces.push_back(flowchartSubgraphGroup(group));
    for (const SvgEdge& edge : *edges)
        pieces.push_back(flowchartEdgeLine(edge));
    // Labels follow in a separate pass after all lines; in a single pass, a later edge could run
    // across an earlier label.
    for (const SvgEdge& edge : *edges)
        if (edge.label)
            pieces.push_back(flowchartEdgeLabelGroup(edge));
    for (const SvgNode& node : *nodes)
        pieces.push_back(flowchartNodeGroup(node));
    pieces.emplace_back("</svg>");
    return svg::joinLines(pieces);
}

} // namespace mermaid
