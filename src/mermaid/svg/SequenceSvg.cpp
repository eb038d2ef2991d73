/*
 * Turns a sequence diagram that already has its positions into SVG text. renderSequenceSvg gathers
 * the pieces in paint order, since SVG draws later elements over earlier ones, and joins them into
 * the document. Blocks, messages, notes and actors each become a group element built by their own
 * function, while lifelines and activation bars are written directly. Messages refer by id to the
 * arrow heads that sequenceMarkerDefs defines, so those ids must agree in both places. Colours are
 * mostly var() references, so the opening tag and style block have to come with the groups.
 */
#include "mermaid/svg/SequenceSvg.hpp"

#include "mermaid/layout/TextMetrics.hpp"
#include "mermaid/svg/SvgMarkup.hpp"
#include "mermaid/theme/Theme.hpp"

#include <fmt/format.h>
#include <vector>

namespace mermaid {

namespace sequence_svg {

// Leaves the first and last entries, the group's opening and closing tags, at the margin and
// indents those between by two spaces. Needs at least one entry, because front() on an empty
// vector is undefined; a single entry comes back as it is. Only the first line of an entry is
// indented, so an entry with several lines must bring its own spaces for the rest.
std::string joinIndented(const std::vector<std::string>& lines) {
    std::string out = lines.front();
    for (std::size_t i = 1; i + 1 < lines.size(); ++i)
        out += "\n  " + lines[i];
    if (lines.size() > 1)
        out += "\n" + lines.back();
    return out;
}

// Shared by straight messages and notes, whose text is centred. Self messages and divider labels
// start at their x instead and spell out their own attributes.
constexpr const char* mutedAttrs =
    R"~(font-size="11.0" text-anchor="middle" font-weight="400" fill="var(--_text-muted)")~";

} // namespace sequence_svg

// The reference point (8, 2.5) is the tip of the head, so the tip lands exactly on the end of the
// line, and the orientation turns it to follow the line's direction. Marker sizes scale with the
// stroke width by default; at the width of 1.0 used by messages a head is 8 by 5.
std::string sequenceMarkerDefs() {
    return "  <marker id=\"seq-arrow\" markerWidth=\"8.0\" markerHeight=\"5.0\" refX=\"8.0\" "
           "refY=\"2.5\" orient=\"auto-start-reverse\">\n"
           "    <polygon points=\"0 0, 8.0 2.5, 0 5.0\" fill=\"var(--_arrow)\" />\n"
           "  </marker>\n"
           "  <marker id=\"seq-arrow-open\" markerWidth=\"8.0\" markerHeight=\"5.0\" "
           "refX=\"8.0\" refY=\"2.5\" orient=\"auto-start-reverse\">\n"
           "    <polyline points=\"0 0, 8.0 2.5, 0 5.0\" fill=\"none\" stroke=\"var(--_arrow)\" "
           "stroke-width=\"1\" />\n"
           "  </marker>";
}

// A "rect" block returns early with a background only; other types get a frame, a title tab and
// their dividers.
std::string sequenceBlockGroup(const PositionedSequenceBlock& b) {
    using svg::number;
    std::vector<std::string> lines;
    std::string start =
        fmt::format(R"~(<g class="block" data-type="{}")~", svg::escapeAttribute(b.type));
    if (!b.label.empty())
        start += fmt::format(R"~( data-label="{}")~", svg::escapeAttribute(b.label));
    lines.push_back(start + ">");
    if (b.type == "rect") {
        // "rect rgb(...)" highlights a stretch of the diagram: a background in its colour, no
        // frame and no title. A label that is not colour syntax gets the group fill.
        const std::string fill =
            isColorSyntax(b.label) ? svg::escapeAttribute(b.label) : "var(--_group-fill)";
        lines.push_back(fmt::format(R"~(<rect x="{}" y="{}" width="{}" height="{}" rx="0" ry="0" )~"
                                    R"~(fill="{}" stroke="none" />)~",
                                    number(b.x), number(b.y), number(b.width), number(b.height),
                                    fill));
        lines.emplace_back("</g>");
        return sequence_svg::joinIndented(lines);
    }
    // The frame has no fill, so the lifelines and activation bars painted before it stay visible
    // inside.
    lines.push_back(
        fmt::format(R"~(<rect x="{}" y="{}" width="{}" height="{}" rx="0" ry="0" )~"
                    R"~(fill="none" stroke="var(--_node-stroke)" stroke-width="1.0" />)~",
                    number(b.x), number(b.y), number(b.width), number(b.height)));
    // Type "loop" with label "until ok" reads "loop [until ok]"; without a label the type stands
    // alone.
    const std::string title = b.label.empty() ? b.type : b.type + " [" + b.label + "]";
    // The tab is sized from the first line only. Without a newline, find returns npos and substr
    // takes the whole title.
    const std::string firstLine = title.substr(0, title.find('\n'));
    // The text starts 6 from the left edge, so 10 of the 16 remain on its right: a measured width
    // of 40 gives a tab of 56. Size 11 and weight 600 must match the title's font attributes
    // below, or the tab would no longer fit the text.
    const double tab = 16 + measureTextWidth(firstLine, 11, 600);
    lines.push_back(fmt::format(R"~(<rect x="{}" y="{}" width="{}" height="18.0" )~"
                                R"~(fill="var(--_group-hdr)" stroke="var(--_node-stroke)" )~"
                                R"~(stroke-width="1.0" />)~",
                                number(b.x), number(b.y), number(tab)));
    // The tab is 18 high, so y + 9 is its middle.
    lines.push_back(
        svg::labelText(title, b.x + 6, b.y + 9, 11,
                       R"~(font-size="11.0" font-weight="600" fill="var(--_text-sec)")~"));
    // Each divider is a dashed line across the full width of the frame, with its label, if there
    // is one, 14 below the line.
    for (const auto& divider : b.dividers) {
        lines.push_back(fmt::format(R"~(<line x1="{0}" y1="{2}" x2="{1}" y2="{2}" )~"
                                    R"~(stroke="var(--_line)" stroke-width="0.75" )~"
                                    R"~(stroke-dasharray="6 4" />)~",
                                    number(b.x), number(b.x + b.width), number(divider.y)));
        if (!divider.label.empty())
            lines.push_back(svg::labelText("[" + divider.label + "]", b.x + 8, divider.y + 14, 11,
                                           R"~(font-size="11.0" text-anchor="start" )~"
                                           R"~(font-weight="400" fill="var(--_text-muted)")~"));
    }
    lines.emplace_back("</g>");
    return sequence_svg::joinIndented(lines);
}

std::string sequenceMessageGroup(const PositionedSequenceMessage& m) {
    using svg::number;
    std::vector<std::string> lines;
    // Line styles and arrow heads are the parser's words today, but everything that reaches
    // markup is escaped, so a looser parser can never open an attribute.
    lines.push_back(fmt::format(
        R"~(<g class="message" data-from="{}" data-to="{}" data-label="{}" )~"
        R"~(data-line-style="{}" data-arrow-head="{}" data-self="{}">)~",
        svg::escapeAttribute(m.from), svg::escapeAttribute(m.to), svg::escapeAttribute(m.label),
        svg::escapeAttribute(m.lineStyle), svg::escapeAttribute(m.arrowHead), m.isSelf));
    // Only "dashed" gives a dash pattern, and other line styles are drawn solid. The leading space
    // separates the attribute from the one before it, as the format string has none there.
    const std::string dash = m.lineStyle == "dashed" ? R"~( stroke-dasharray="6 4")~" : "";
    // Arrow heads other than "filled" use the open marker. Both names must be ids from
    // sequenceMarkerDefs, otherwise the reference finds nothing and the line has no head.
    const std::string marker = m.arrowHead == "filled" ? "seq-arrow" : "seq-arrow-open";
    if (m.isSelf) {
        struct Pt {
            double x, y;
        };
        // The loop goes 30 to the right, 20 down and back to x2. From x1 = 100 and y = 50 it
        // passes (130, 50) and (130, 70), and the head points left when x2 is below 130.
        const Pt points[] = {
            {m.x1, m.y}, {m.x1 + 30, m.y}, {m.x1 + 30, m.y + 20}, {m.x2, m.y + 20}};
        lines.push_back(fmt::format(R"~(<polyline points="{}" fill="none" stroke="var(--_line)" )~"
                                    R"~(stroke-width="1.0"{} marker-end="url(#{})" />)~",
                                    svg::pointList(points), dash, marker));
        // Placed 8 to the right of the loop and halfway down it: x = 138 and y = 60 for the loop
        // above.
        lines.push_back(
            svg::labelText(m.label, m.x1 + 30 + 8, m.y + 10, 11,
                           R"~(font-size="11.0" text-anchor="start" font-weight="400" )~"
                           R"~(fill="var(--_text-muted)")~"));
    } else {
        lines.push_back(
            fmt::format(R"~(<line x1="{}" y1="{}" x2="{}" y2="{}" stroke="var(--_line)" )~"
                        R"~(stroke-width="1.0"{} marker-end="url(#{})" />)~",
                        number(m.x1), number(m.y), number(m.x2), number(m.y), dash, marker));
        // The midpoint is the same whichever way the message runs, so a leftward message with x2
        // below x1 needs no special case. The height comes from messageLabelCentre rather than
        // from a fixed offset here.
        lines.push_back(svg::labelText(m.label, (m.x1 + m.x2) / 2, messageLabelCentre(m), 11,
                                       sequence_svg::mutedAttrs));
    }
    lines.emplace_back("</g>");
    return sequence_svg::joinIndented(lines);
}

// Builds one string with the indentation written into it instead of using joinIndented. The
// position and actors attributes are left out when empty.
std::string sequenceNoteGroup(const PositionedSequenceNote& n) {
    using svg::number;
    std::string out = R"~(<g class="note")~";
    if (!n.position.empty())
        out += fmt::format(R"~( data-position="{}")~", svg::escapeAttribute(n.position));
    if (!n.actors.empty()) {
        // Actors "A" and "B" become "A,B". The list is joined first and escaped once as a whole.
        std::string actors;
        for (const std::string& actor : n.actors) {
            if (!actors.empty())
                actors += ',';
            actors += actor;
        }
        out += fmt::format(R"~( data-actors="{}")~", svg::escapeAttribute(actors));
    }
    out += '>';
    out += fmt::format("\n  <rect x=\"{}\" y=\"{}\" width=\"{}\" height=\"{}\" "
                       "fill=\"var(--_group-hdr)\" stroke=\"var(--_node-stroke)\" "
                       "stroke-width=\"0.75\" />",
                       number(n.x), number(n.y), number(n.width), number(n.height));
    struct Pt {
        double x, y;
    };
    // The folded corner is a triangle at the top right. With x = 0, y = 0 and width 100 its points
    // are (94, 0), (100, 6) and (94, 6). It is written after the note's rectangle, whose fill
    // would otherwise hide it.
    const Pt fold[] = {
        {n.x + n.width - 6, n.y}, {n.x + n.width, n.y + 6}, {n.x + n.width - 6, n.y + 6}};
    out += fmt::format("\n  <polygon points=\"{}\" fill=\"var(--_inner-stroke)\" />",
                       svg::pointList(fold));
    out += "\n  ";
    out +=
        svg::labelText(n.text, n.x + n.width / 2, n.y + n.height / 2, 11, sequence_svg::mutedAttrs);
    out += "\n</g>";
    return out;
}

// The actor's x is the horizontal centre and y the top edge, unlike blocks and notes, whose x is
// the left edge.
std::string sequenceActorGroup(const PositionedSequenceActor& a) {
    using svg::number;
    std::vector<std::string> lines;
    lines.push_back(fmt::format(
        R"~(<g class="actor" data-id="{}" data-label="{}" data-type="{}">)~",
        svg::escapeAttribute(a.id), svg::escapeAttribute(a.label), svg::escapeAttribute(a.type)));
    // The name sits in the middle of the box unless the figure below moves it.
    double nameY = a.y + a.height / 2;
    if (a.type == "actor") {
        // The outlines are drawn on a 24 by 24 grid and scaled to 90% of the actor's height. A
        // height of 40 gives s = 1.5, a figure 36 high with 2 free above and below. The height
        // must be above zero, since the stroke width divides by s.
        const double s = a.height / 24 * 0.9;
        static constexpr const char* outlines[] = {
            "M21 12C21 16.9706 16.9706 21 12 21C7.02944 21 3 16.9706 3 12C3 7.02944 7.02944 3 12 "
            "3C16.9706 3 21 7.02944 21 12Z",
            "M15 10C15 11.6569 13.6569 13 12 13C10.3431 13 9 11.6569 9 10C9 8.34315 10.3431 7 12 "
            "7C13.6569 7 15 8.34315 15 10Z",
            "M5.62842 18.3563C7.08963 17.0398 9.39997 16 12 16C14.6 16 16.9104 17.0398 18.3716 "
            "18.3563"};
        // The translation stands before the scale, so its offsets are in diagram units and are not
        // scaled themselves.
        std::string icon =
            fmt::format(R"~(<g transform="translate({},{}) scale({})">)~", number(a.x - 12 * s),
                        number(a.y + (a.height - 24 * s) / 2), number(s));
        // The group's scale also multiplies stroke widths, so 1 / s brings the drawn line back to
        // a width of about 1. These lines carry their own indentation because joinIndented treats
        // the icon as one entry.
        for (const char* d : outlines)
            icon += fmt::format("\n    <path d=\"{}\" fill=\"none\" stroke=\"var(--_line)\" "
                                "stroke-width=\"{}\" />",
                                d, number(1 / s));
        icon += "\n  </g>";
        lines.push_back(std::move(icon));
        // The figure fills the actor's height, so its name goes below it.
        nameY = a.y + a.height + 14;
    } else {
        lines.push_back(fmt::format(R"~(<rect x="{}" y="{}" width="{}" height="{}" rx="4" ry="4" )~"
                                    R"~(fill="var(--_node-fill)" stroke="var(--_node-stroke)" )~"
                                    R"~(stroke-width="1.0" />)~",
                                    number(a.x - a.width / 2), number(a.y), number(a.width),
                                    number(a.height)));
    }
    lines.push_back(svg::labelText(
        a.label, a.x, nameY, 13,
        R"~(font-size="13.0" text-anchor="middle" font-weight="500" fill="var(--_text)")~"));
    lines.emplace_back("</g>");
    return sequence_svg::joinIndented(lines);
}

// The order of the loops decides what covers what, so moving one changes the picture even though
// the elements stay the same. Blocks are walked twice for that reason, once for the highlights and
// once for the frames.
std::string renderSequenceSvg(const PositionedSequenceDiagram& d, const DiagramColors& colors,
                              std::string_view font, bool transparent) {
    using svg::number;
    std::vector<std::string> pieces;
    pieces.push_back(svgOpenTag(d.width, d.height, colors, transparent));
    pieces.push_back(buildStyleBlock(font, false));
    pieces.emplace_back("<defs>");
    pieces.push_back(sequenceMarkerDefs());
    pieces.emplace_back("</defs>");
    // Highlighted stretches first, under everything.
    for (const auto& block : d.blocks)
        if (block.type == "rect")
            pieces.push_back(sequenceBlockGroup(block));
    // Lifelines come before the activation bars, whose fill hides the dashed line running behind
    // them.
    for (const auto& l : d.lifelines)
        pieces.push_back(fmt::format(
            R"~(<line class="lifeline" data-actor="{}" x1="{}" y1="{}" x2="{}" y2="{}" )~"
            R"~(stroke="var(--_line)" stroke-width="0.75" stroke-dasharray="6 4" />)~",
            svg::escapeAttribute(l.actorId), number(l.x), number(l.topY), number(l.x),
            number(l.bottomY)));
    // The bar's height is the difference of its ends, so bottomY must not lie above topY; SVG does
    // not allow a negative height.
    for (const auto& a : d.activations)
        pieces.push_back(fmt::format(
            R"~(<rect class="activation" data-actor="{}" x="{}" y="{}" width="{}" height="{}" )~"
            R"~(fill="var(--_node-fill)" stroke="var(--_node-stroke)" stroke-width="0.75" />)~",
            svg::escapeAttribute(a.actorId), number(a.x), number(a.topY), number(a.width),
            number(a.bottomY - a.topY)));
    // Frames after the activation bars, so that a bar never covers a frame's title tab.
    for (const auto& block : d.blocks)
        if (block.type != "rect")
            pieces.push_back(sequenceBlockGroup(block));
    // Messages follow the bars and frames so that their lines and heads are not covered where they
    // meet them.
    for (const auto& message : d.messages)
        pieces.push_back(sequenceMessageGroup(message));
    // Notes have a filled background and cover the lifelines and messages they overlap.
    for (const auto& note : d.notes)
        pieces.push_back(sequenceNoteGroup(note));
    // Actors come last, so a filled actor box hides whatever part of a lifeline reaches into it.
    for (const auto& actor : d.actors)
        pieces.push_back(sequenceActorGroup(actor));
    pieces.emplace_back("</svg>");
    return svg::joinLines(pieces);
}

} // namespace mermaid
