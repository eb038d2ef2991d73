// One flowchart or state node as an SVG group: its shape from the shape name and box, then its
// label.
#include "mermaid/svg/FlowchartSvg.hpp"
#include "mermaid/svg/SvgMarkup.hpp"

#include <algorithm>
#include <fmt/format.h>

namespace mermaid {

namespace node_shape_svg {

/// The node's paint from its inline styles; values that are not colour or length syntax are
/// replaced by the defaults.
struct Paint {
    std::string fill, stroke, strokeWidth, text;

    // Values go in as they are because paintOf has already escaped them. The text colour is left
    // out: it belongs to the label, and flowchartNodeLabel reads it on its own.
    std::string attributes() const {
        return fmt::format(R"~(fill="{}" stroke="{}" stroke-width="{}")~", fill, stroke,
                           strokeWidth);
    }
};

// Called for the shape and again for the label, so both take their colours from the same inline
// style. Escaping happens once, here; escaping a value again further on would turn "&amp;" into
// "&amp;amp;".
Paint paintOf(const SvgNode& node) {
    const auto color = [&](std::string_view key, std::string_view fallback) {
        auto value = svg::styleColor(node.inlineStyle, key);
        return value ? svg::escapeAttribute(*value) : std::string(fallback);
    };
    auto width = svg::styleLength(node.inlineStyle, "stroke-width");
    return Paint{color("fill", "var(--_node-fill)"), color("stroke", "var(--_node-stroke)"),
                 width ? svg::escapeAttribute(*width) : std::string("0.75"),
                 color("color", "var(--_text)")};
}

struct Pt {
    double x, y;
};

// SVG closes a polygon by itself, so callers list each corner once, in order around the outline.
std::string polygon(std::initializer_list<Pt> points, const Paint& paint) {
    return fmt::format(R"~(<polygon points="{}" {} />)~", svg::pointList(points),
                       paint.attributes());
}

} // namespace node_shape_svg

// Returns one or more elements separated by newlines and without indentation, which
// flowchartNodeGroup adds. The box starts at its top left corner (x, y). Names are compared
// exactly, and later elements paint over earlier ones, so their order matters.
std::string flowchartNodeShape(const SvgNode& node) {
    using node_shape_svg::Pt;
    using svg::number;
    const node_shape_svg::Paint paint = node_shape_svg::paintOf(node);
    const double x = node.x, y = node.y, w = node.width, h = node.height;
    // Circles take their radius from the shorter side m so that they stay inside a box that is not
    // square: 60 by 40 gives a radius of 20.
    const double cx = x + w * 0.5, cy = y + h * 0.5, m = std::min(w, h);
    const std::string& shape = node.shape;
    const std::string box = fmt::format(R"~(x="{}" y="{}" width="{}" height="{}")~", number(x),
                                        number(y), number(w), number(h));
    if (shape == "diamond")
        return node_shape_svg::polygon(
            {{cx, cy - h * 0.5}, {w * 0.5 + cx, cy}, {cx, h * 0.5 + cy}, {cx - w * 0.5, cy}},
            paint);
    if (shape == "rounded")
        return fmt::format(R"~(<rect {} rx="6" ry="6" {} />)~", box, paint.attributes());
    // A corner radius of half the height turns the ends into semicircles, 20 for a height of 40.
    // SVG limits rx to half the width, so a narrow box still gives a valid shape.
    if (shape == "stadium")
        return fmt::format(R"~(<rect {} rx="{}" ry="{}" {} />)~", box, number(h * 0.5),
                           number(h * 0.5), paint.attributes());
    if (shape == "circle")
        return fmt::format(R"~(<circle cx="{}" cy="{}" r="{}" {} />)~", number(cx), number(cy),
                           number(m * 0.5), paint.attributes());
    if (shape == "subroutine") {
        // One vertical bar over the full height. With x = 10 and w = 100 the two bars stand at 18
        // and 102.
        const auto side = [&](double lx) {
            return fmt::format(R"~(<line x1="{0}" y1="{1}" x2="{0}" y2="{2}" stroke="{3}" )~"
                               R"~(stroke-width="{4}" />)~",
                               number(lx), number(y), number(y + h), paint.stroke,
                               paint.strokeWidth);
        };
        // The filled rectangle has to come first, otherwise it would cover the bars.
        return fmt::format(R"~(<rect {} rx="0" ry="0" {} />)~", box, paint.attributes()) + "\n" +
               side(x + 8) + "\n" + side((x + w) - 8);
    }
    if (shape == "doublecircle") {
        const auto ring = [&](double r) {
            return fmt::format(R"~(<circle cx="{}" cy="{}" r="{}" {} />)~", number(cx), number(cy),
                               number(r), paint.attributes());
        };
        // Both rings are filled, so the larger one goes first and the smaller one stays visible on
        // top. The shorter side must exceed 10 for the inner radius to be positive.
        return ring(m * 0.5) + "\n" + ring(m * 0.5 - 5);
    }
    if (shape == "hexagon") {
        // The slant depends on the height alone, so wide hexagons keep the same pointed ends: 10
        // for a height of 40.
        const double i = h * 0.25;
        return node_shape_svg::polygon({{x + i, y},
                                        {(x + w) - i, y},
                                        {x + w, y + h * 0.5},
                                        {(x + w) - i, y + h},
                                        {x + i, y + h},
                                        {x, y + h * 0.5}},
                                       paint);
    }
    if (shape == "cylinder") {
        // The cap is the vertical radius of both ellipses. The literal 7.0 in the ellipse and the
        // 14 taken off the heights are the same measure and its double, so all three change
        // together.
        const double cap = 7;
        const auto side = [&](double lx) {
            return fmt::format(R"~(<line x1="{0}" y1="{1}" x2="{0}" y2="{2}" stroke="{3}" )~"
                               R"~(stroke-width="{4}" />)~",
                               number(lx), number(y + cap), number(((y + cap) + h) - 14),
                               paint.stroke, paint.strokeWidth);
        };
        const auto ellipse = [&](double ey) {
            return fmt::format(R"~(<ellipse cx="{}" cy="{}" rx="{}" ry="7.0" {} />)~", number(cx),
                               number(ey), number(w * 0.5), paint.attributes());
        };
        // For y = 0 and h = 50 the body and side lines run from 7 to 43, and the ellipses span 36
        // to 50 and 0 to 14. The body has no stroke, because its straight top and bottom edges
        // would show across the caps. The top ellipse comes last to lie over the body.
        return fmt::format(R"~(<rect x="{}" y="{}" width="{}" height="{}" fill="{}" )~"
                           R"~(stroke="none" />)~",
                           number(x), number(y + cap), number(w), number(h - 14), paint.fill) +
               "\n" + side(x) + "\n" + side(x + w) + "\n" + ellipse((y + h) - cap) + "\n" +
               ellipse(y + cap);
    }
    if (shape == "asymmetric")
        return node_shape_svg::polygon(
            {{x + 12, y}, {x + w, y}, {x + w, y + h}, {x + 12, y + h}, {x, y + h * 0.5}}, paint);
    if (shape == "trapezoid") {
        const double i = w * 0.15;
        return node_shape_svg::polygon({{x + i, y}, {(x + w) - i, y}, {x + w, y + h}, {x, y + h}},
                                       paint);
    }
    if (shape == "trapezoid-alt") {
        const double i = w * 0.15;
        return node_shape_svg::polygon({{x, y}, {x + w, y}, {(x + w) - i, y + h}, {x + i, y + h}},
                                       paint);
    }
    if (shape == "lean-right" || shape == "lean-left") {
        const double i = w * 0.15;
        // One of a and b is the inset and the other is zero. For w = 100, lean-right has its top
        // edge from 15 to 100 and its bottom edge from 0 to 85; lean-left mirrors that.
        const double a = shape == "lean-right" ? i : 0, b = i - a;
        return node_shape_svg::polygon(
            {{x + a, y}, {x + w - b, y}, {(x + w) - a, y + h}, {x + b, y + h}}, paint);
    }
    // The start and end markers use the diagram's text colour and ignore the node's inline styles.
    if (shape == "state-start")
        return fmt::format(
            R"~(<circle cx="{}" cy="{}" r="{}" fill="var(--_text)" stroke="none" />)~", number(cx),
            number(cy), number(m * 0.5 - 2));
    if (shape == "state-end") {
        // For a 28 by 28 box the ring has radius 12 and the dot 8, which leaves a visible gap
        // between them.
        const double r = m * 0.5 - 2;
        return fmt::format(
            R"~(<circle cx="{0}" cy="{1}" r="{2}" fill="none" stroke="var(--_text)" )~"
            R"~(stroke-width="1.5" />)~"
            "\n"
            R"~(<circle cx="{0}" cy="{1}" r="{3}" fill="var(--_text)" stroke="none" />)~",
            number(cx), number(cy), number(r), number(r - 4));
    }
    // A shape name matched by none of the cases above is drawn as a square-cornered box.
    return fmt::format(R"~(<rect {} rx="0" ry="0" {} />)~", box, paint.attributes());
}

// Centres the text on the box. The result is empty for a start or end marker without a label, and
// flowchartNodeGroup then writes no label line.
std::string flowchartNodeLabel(const SvgNode& node) {
    if ((node.shape == "state-start" || node.shape == "state-end") && node.label.empty())
        return {};
    const node_shape_svg::Paint paint = node_shape_svg::paintOf(node);
    return svg::labelText(
        node.label, node.x + node.width * 0.5, node.y + node.height * 0.5, 13,
        fmt::format(R"~(text-anchor="middle" font-size="13.0" font-weight="500" fill="{}")~",
                    paint.text));
}

// The data attributes carry the node's own id, label and shape name, even where the shape was
// drawn as the fallback box. Shape and label may span several lines, so each is indented as a
// block.
std::string flowchartNodeGroup(const SvgNode& node) {
    std::string out = fmt::format(R"~(<g class="node" data-id="{}" data-label="{}" )~"
                                  R"~(data-shape="{}">)~",
                                  svg::escapeAttribute(node.id), svg::escapeAttribute(node.label),
                                  svg::escapeAttribute(node.shape));
    out += "\n  ";
    out += svg::indentLines(flowchartNodeShape(node), "  ");
    const std::string label = flowchartNodeLabel(node);
    if (!label.empty()) {
        out += "\n  ";
        out += svg::indentLines(label, "  ");
    }
    out += "\n</g>";
    return out;
}

} // namespace mermaid
