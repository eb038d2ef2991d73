// The SVG entry end to end: every diagram kind from text to a well-formed document whose geometry
// is the layout's, detection that agrees with the parse entry, byte-for-byte repeatable output,
// and diagram text that cannot smuggle markup or remote references into the document.
#include "TolvanPaths.hpp"
#include "mermaid/SvgDiagramTable.hpp"
#include "mermaid/SvgXml.hpp"

#include "mermaid/Diagram.hpp"
#include "mermaid/layout/GraphLayout.hpp"
#include "mermaid/layout/SequenceLayout.hpp"
#include "mermaid/parse/ClassDiagram.hpp"
#include "mermaid/parse/LabelText.hpp"
#include "mermaid/parse/MermaidParser.hpp"
#include "mermaid/parse/SequenceDiagramParser.hpp"
#include "mermaid/svg/SvgEntry.hpp"
#include "mermaid/theme/SeriesColors.hpp"
#include "mermaid/theme/Theme.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>

namespace {

using mermaid::renderMermaidSVG;
using mermaid::RenderOptions;
using mermaid::SVGDiagramKind;

// A malformed document is recorded as a failure with the parser's message and the first 2000
// characters, and the caller gets an empty element instead of a null one. The test then runs on,
// and its later checks fail without dereferencing nothing.
svg_xml::Element parsed(const std::string& document) {
    std::string error;
    auto root = svg_xml::parse(document, &error);
    EXPECT_TRUE(root) << error << "\n" << document.substr(0, 2000);
    return root ? *root : svg_xml::Element{};
}

// Compares the whole class attribute, not single words in it: an element with two classes is
// counted only when both are given, in order, as in "xychart-bar xychart-color-0". An element
// without a class never counts.
std::size_t countWithClass(const svg_xml::Element& root, std::string_view name,
                           std::string_view cls) {
    std::size_t count = 0;
    for (const auto* element : root.all(name))
        if (element->attribute("class") == std::string(cls))
            ++count;
    return count;
}

// The search resumes behind the inserted text, so a replacement that contains the pattern is not
// replaced again: "a" to "aa" turns "aba" into "aabaa" and stops. The pattern must not be empty,
// because an empty one is found at every position and the loop would never end.
std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

/// The document with its colour variables replaced by the colours a browser computes for the
/// default bg and fg: rsvg-convert 2.54 knows no color-mix(), so without this every derived colour
/// would be drawn black in the picture.
std::string withLiteralColours(std::string document) {
    // These two must equal the theme's defaults, which OptionsReachTheOpeningElementAndStyle pins
    // to the same values. The function therefore suits only documents rendered with default
    // options, as its callers here do.
    const std::string bg = "#FFFFFF", fg = "#27272A";
    // Done before the series colours are read below, so that a value written through the accent is
    // already plain hex when it is handed to mixHexColors.
    document = replaceAll(document, "var(--accent, #3b82f6)", "#3b82f6");
    // Percentages, divided by 100 before mixing, so 60 is passed as 0.6. The results go only into
    // the pictures and no check compares them, so a table out of step with the document's own
    // mixes would show up only to someone looking at the pictures.
    const std::pair<const char*, int> mixes[] = {
        {"--_text-sec", 60},     {"--_text-muted", 40}, {"--_text-faint", 25},  {"--_line", 50},
        {"--_arrow", 85},        {"--_node-fill", 3},   {"--_node-stroke", 20}, {"--_group-hdr", 5},
        {"--_inner-stroke", 12}, {"--_key-badge", 10}};
    // The closing parenthesis is part of the pattern, which keeps names with a common beginning
    // apart: "var(--_text)" does not match inside "var(--_text-sec)", so the order of these
    // replacements does not matter.
    for (const auto& [name, percent] : mixes)
        document = replaceAll(document, "var(" + std::string(name) + ")",
                              mermaid::mixHexColors(bg, fg, percent / 100.0));
    document = replaceAll(document, "var(--_text)", fg);
    document = replaceAll(document, "var(--_group-fill)", bg);
    for (int n = 0; n < 16; ++n) {
        // The colon and space end the number, so the search for series 1 does not stop at the
        // definition of series 10.
        const std::string key = "--xychart-color-" + std::to_string(n) + ": ";
        const std::size_t at = document.find(key);
        if (at == std::string::npos)
            continue;
        // Takes what stands between the key and the next semicolon. With the 19-character key for
        // series 0 found at 100 and the semicolon at 126, the length is 126 - 100 - 19 = 7, one
        // "#rrggbb" colour.
        const std::string colour =
            document.substr(at + key.size(), document.find(';', at) - at - key.size());
        document = replaceAll(document, "var(--xychart-color-" + std::to_string(n) + ")", colour);
        document = replaceAll(document, "var(--xychart-bar-fill-" + std::to_string(n) + ")",
                              mermaid::mixHexColors(bg, colour, 0.25));
    }
    document = replaceAll(document, "var(--bg)", bg);
    return replaceAll(document, "var(--fg)", fg);
}

// Looks at one fixed path and asks whether it may be executed. A converter installed elsewhere
// counts as absent, and the picture steps are then left out.
bool haveRsvg() {
    return access("/usr/bin/rsvg-convert", X_OK) == 0;
}

// The checks on the document run on every machine; only the conversion to PNG depends on
// rsvg-convert. The SVG files are written before that point, so they exist either way.
TEST(SvgEntry, EveryKindIsWellFormedRenderableAndWrittenForALook) {
    const std::filesystem::path folder = svg_table::picturesFolder();
    for (const auto& diagram : svg_table::diagrams) {
        SCOPED_TRACE(diagram.name);
        const std::string document = renderMermaidSVG(diagram.source, {});
        const svg_xml::Element root = parsed(document);
        EXPECT_EQ(root.name, "svg");
        EXPECT_EQ(root.attribute("xmlns"), "http://www.w3.org/2000/svg");
        EXPECT_GT(std::stod(root.attribute("width").value_or("0")), 0);
        EXPECT_GT(root.all("text").size(), 0u);
        // The document ends with its closing tag, with no newline or other text behind it.
        EXPECT_EQ(document.back(), '>');

        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file. The same pattern below matters more: the converter, a separate process, has to
        // find the literal file complete.
        std::ofstream(folder / (std::string(diagram.name) + ".svg")) << document;
        const auto svgPath = folder / (std::string(diagram.name) + ".literal.svg");
        std::ofstream(svgPath) << withLiteralColours(document);
        if (!haveRsvg())
            continue;
        // A real renderer reads it without complaint: rsvg-convert fails on markup it cannot
        // read and prints what it could not use.
        const auto pngPath = folder / (std::string(diagram.name) + ".png");
        const auto errPath = folder / (std::string(diagram.name) + ".rsvg-errors");
        // The quotes let the paths contain spaces. The error output goes to a file because the
        // exit status alone does not show warnings; the file has to be empty for the test to pass.
        const std::string command = "rsvg-convert --zoom=2 --background-color=white -o '" +
                                    pngPath.string() + "' '" + svgPath.string() + "' 2>'" +
                                    errPath.string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        std::ifstream errors(errPath);
        std::stringstream text;
        text << errors.rdbuf();
        EXPECT_EQ(text.str(), "");
        // Catches a conversion that reports success but leaves next to nothing. If the PNG does
        // not exist at all, file_size throws, which fails the test as well.
        EXPECT_GT(std::filesystem::file_size(pngPath), 1000u);
    }
    // The skip comes after the loop so that each diagram has been rendered and checked by then. A
    // failure recorded earlier still counts as a failure.
    if (!haveRsvg())
        GTEST_SKIP() << "rsvg-convert is not installed (scripts/setup installs librsvg2-bin)";
}

// Lays the diagram out a second time, apart from the rendering, and expects the same numbers in
// the markup. This works only while parsing and layout give the same result for the same text.
TEST(SvgEntry, FlowchartGeometryIsTheLayoutsGeometry) {
    // The tests pick diagrams by position: 0 and 1 are flowcharts, 3 the sequence, 4 the class, 5
    // the ER diagram and 6 the vertical chart. A new entry has to go behind those, or these
    // indices must change with it.
    const std::string_view source = svg_table::diagrams[0].source;
    const auto layout = mermaid::layoutGraphSync(mermaid::parseDiagram(source), RenderOptions{});
    // A reference into the layout, which must outlive it; std::get throws if the layout holds
    // another kind of diagram.
    const auto& content = std::get<mermaid::FlowchartContent>(layout.content);
    const svg_xml::Element root = parsed(renderMermaidSVG(source, {}));
    // An exact comparison of doubles: the size has to survive being written as text and read back.
    EXPECT_EQ(std::stod(root.attribute("width").value_or("0")), layout.width);
    EXPECT_EQ(std::stod(root.attribute("height").value_or("0")), layout.height);

    // Pointers into the parsed tree, so root has to stay alive and unchanged while they are used.
    std::vector<const svg_xml::Element*> nodes;
    for (const auto* g : root.all("g"))
        if (g->attribute("class") == "node")
            nodes.push_back(g);
    // Has to stop the test on a mismatch, because the loop uses one index for both lists. It also
    // relies on the writer keeping the layout's node order.
    ASSERT_EQ(nodes.size(), content.nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const auto& node = content.nodes[i];
        SCOPED_TRACE(node.id);
        EXPECT_EQ(nodes[i]->attribute("data-id"), node.id);
        EXPECT_EQ(nodes[i]->attribute("data-shape"), node.shape);
        // The label sits at the box's centre whatever the shape.
        const auto* label =
            nodes[i]->children.back().name == "text" ? &nodes[i]->children.back() : nullptr;
        // The label has to be the last child of its group: SVG paints later elements over earlier
        // ones, so a shape written after the text would cover it.
        ASSERT_NE(label, nullptr);
        // Both sides are compared as formatted text, so they round alike. A node at x 40 with
        // width 100 needs its label at 90.
        EXPECT_EQ(label->attribute("x"), mermaid::formatNumber(node.x + node.width * 0.5));
        EXPECT_EQ(label->attribute("y"), mermaid::formatNumber(node.y + node.height * 0.5));
        // Only these two shapes are compared with the edges of the layout's box; the other shapes
        // are held to the label position alone.
        if (node.shape == "rectangle" || node.shape == "rounded") {
            const auto& rect = nodes[i]->children.front();
            EXPECT_EQ(rect.attribute("x"), mermaid::formatNumber(node.x));
            EXPECT_EQ(rect.attribute("width"), mermaid::formatNumber(node.width));
        }
    }
    // Collects polylines of every class in document order, so the edges have to come before any
    // other polyline. The count after the loop then shows that no edge line is left over.
    std::vector<const svg_xml::Element*> lines = root.all("polyline");
    std::size_t routed = 0;
    for (const auto& edge : content.edges) {
        // An edge with fewer than two points draws no line, so routed can fall behind the position
        // in content.edges and has to be counted separately.
        if (edge.points.size() < 2)
            continue;
        ASSERT_LT(routed, lines.size());
        // Rebuilds the attribute as the writer has to spell it: a comma within a pair, one space
        // between pairs and none in front, such as "1,2 3,4".
        std::string points;
        for (const auto& p : edge.points)
            points += (points.empty() ? "" : " ") + mermaid::formatNumber(p.x) + "," +
                      mermaid::formatNumber(p.y);
        EXPECT_EQ(lines[routed]->attribute("points"), points);
        ++routed;
    }
    EXPECT_EQ(routed, countWithClass(root, "polyline", "edge"));
    std::size_t groups = 0;
    // Counts a group and its direct children, which covers the two levels of this diagram: outer
    // plus inner gives 2. A third level would need a recursive count.
    for (const auto& group : content.groups)
        groups += 1 + group.children.size();
    EXPECT_EQ(countWithClass(root, "g", "subgraph"), groups);
}

TEST(SvgEntry, OtherKindsDrawWhatTheirLayoutsPlaced) {
    const auto sequenceSource = svg_table::diagrams[3].source;
    // The parse result is a temporary that lives until the end of this statement, so the reference
    // into its payload is valid during the layout call. The cast throws if the payload is not a
    // sequence diagram.
    const auto sequence =
        mermaid::layoutSequenceDiagram(std::any_cast<const mermaid::SequenceDiagram&>(
                                           mermaid::parseDiagram(sequenceSource).payload),
                                       {});
    const auto seq = parsed(renderMermaidSVG(sequenceSource, {}));
    EXPECT_EQ(countWithClass(seq, "g", "actor"), sequence.actors.size());
    EXPECT_EQ(countWithClass(seq, "g", "message"), sequence.messages.size());
    EXPECT_EQ(countWithClass(seq, "g", "note"), sequence.notes.size());
    EXPECT_EQ(countWithClass(seq, "g", "block"), sequence.blocks.size());
    EXPECT_EQ(countWithClass(seq, "line", "lifeline"), sequence.lifelines.size());
    EXPECT_EQ(countWithClass(seq, "rect", "activation"), sequence.activations.size());
    // A fixed number beside the comparisons above, which would also hold if the layout and the
    // document were both empty.
    EXPECT_EQ(countWithClass(seq, "g", "actor"), 3u);
    // Only A is declared as an actor; U and T are participants and get no icon.
    EXPECT_EQ(seq.all("path").size(), 3u) << "one person icon of three outlines";

    const auto cls = parsed(renderMermaidSVG(svg_table::diagrams[4].source, {}));
    // Three classes are declared, and Food, Address and Living exist only because a relation names
    // them.
    EXPECT_EQ(countWithClass(cls, "g", "class-node"), 6u);
    EXPECT_EQ(countWithClass(cls, "polyline", "class-relationship"), 5u);

    const auto er = parsed(renderMermaidSVG(svg_table::diagrams[5].source, {}));
    // LINE-ITEM and DELIVERY-ADDRESS have no attribute block and are still drawn.
    EXPECT_EQ(countWithClass(er, "g", "entity"), 4u);
    EXPECT_EQ(countWithClass(er, "polyline", "er-relationship"), 3u);
    // One title for each of the two attributes that carry a quoted comment.
    EXPECT_EQ(er.all("title").size(), 2u);

    const auto xy = parsed(renderMermaidSVG(svg_table::diagrams[6].source, {}));
    EXPECT_EQ(countWithClass(xy, "path", "xychart-bar xychart-color-0"), 6u);
    EXPECT_EQ(countWithClass(xy, "path", "xychart-line xychart-color-1"), 1u);
    EXPECT_EQ(countWithClass(xy, "path", "xychart-line xychart-color-2"), 1u);
    // The attribute holds the last series index, not the number of series: three series give 2.
    EXPECT_EQ(xy.attribute("data-xychart-colors"), "2");
}

TEST(SvgEntry, ClassMemberMarkersDrawUnderlineAndItalicTogether) {
    // "$" underlines a static member and "*" sets an abstract one in italics; the two together
    // do both, and neither shows in the type.
    const auto document = parsed(renderMermaidSVG(
        "classDiagram\nclass Job {\n  +run(x)$* Void\n  +stop()$ int\n  +area()* double\n"
        "  +plain() int\n}\n",
        {}));
    struct Row {
        const char* text;
        bool italic, underline;
    };
    // The expected text also fixes the layout of a member: a space after the visibility sign, and
    // the type moved behind a colon.
    const Row rows[] = {{"+ run(x): Void", true, true},
                        {"+ stop(): int", false, true},
                        {"+ area(): double", true, false},
                        {"+ plain(): int", false, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const svg_xml::Element* found = nullptr;
        for (const auto* text : document.all("text"))
            if (text->allText() == row.text)
                found = text;
        // Stops here if no text matches, since the next lines dereference the pointer.
        ASSERT_TRUE(found);
        // A missing attribute is read as an empty string, so a plain member must not carry a
        // style.
        EXPECT_EQ(found->attribute("font-style").value_or(""), row.italic ? "italic" : "");
        EXPECT_EQ(found->attribute("text-decoration").value_or(""),
                  row.underline ? "underline" : "");
    }
}

// Detection and rendering are checked separately for the same text. The right kind alone would not
// show that the parser chose the same one, so the document must also contain a class that belongs
// to that kind's writer.
TEST(SvgEntry, DetectionAgreesWithTheParseEntry) {
    struct Case {
        std::string_view text;
        SVGDiagramKind kind;
        std::string_view marker; ///< an element class only that kind's writer writes
    };
    // The headers come after comments, blank lines or indentation, in capitals, and with
    // statements on the same line after a semicolon. State diagrams count as flowcharts, which is
    // why two rows share the marker "node".
    const Case cases[] = {
        {"%% a comment first\nsequenceDiagram\nA->>B: hi", SVGDiagramKind::sequence, "message"},
        {"  \n\n  CLASSDIAGRAM\nclass A", SVGDiagramKind::classDiagram, "class-node"},
        {"erDiagram; A ||--o{ B : has", SVGDiagramKind::er, "entity"},
        {"classDiagram; class A; class B", SVGDiagramKind::classDiagram, "class-node"},
        {"XYCHART-BETA horizontal\nbar [1, 2]", SVGDiagramKind::xyChart, "xychart-label"},
        {"%% c\ngraph TD; A-->B", SVGDiagramKind::flowchart, "node"},
        {"stateDiagram-v2\n[*] --> A", SVGDiagramKind::flowchart, "node"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(mermaid::detectSVGDiagramKind(c.text), c.kind);
        const std::string document = renderMermaidSVG(c.text, {});
        // The quotes are part of the search, so "node" is not found inside "class-node".
        EXPECT_NE(document.find("class=\"" + std::string(c.marker) + "\""), std::string::npos);
    }
    // Statements split at ";" only outside brackets and quotes: one message keeps its label.
    const auto root = parsed(renderMermaidSVG("sequenceDiagram; A->>B: f(a;b); B->>A: ok", {}));
    std::vector<std::string> labels;
    for (const auto* g : root.all("g"))
        if (g->attribute("class") == "message")
            labels.push_back(g->attribute("data-label").value_or("?"));
    // Two messages, not three: the semicolon in "f(a;b)" lies inside parentheses, the one after it
    // does not.
    EXPECT_EQ(labels, (std::vector<std::string>{"f(a;b)", "ok"}));
    EXPECT_EQ(
        countWithClass(parsed(renderMermaidSVG("erDiagram; A ||--o{ B : has", {})), "g", "entity"),
        2u);
    // A title after the header keeps the kind: the sequence reader refuses the header line.
    EXPECT_EQ(mermaid::detectSVGDiagramKind("sequenceDiagram Title\nA->>B: x"),
              SVGDiagramKind::sequence);
    // Detection looks only for the kind and does not validate the rest of the header, so the error
    // comes from the sequence reader with its own type.
    EXPECT_THROW(renderMermaidSVG("sequenceDiagram Title\nA->>B: x", {}),
                 mermaid::SequenceParserError);
}

// An unknown or absent header gives the general parse error; a header of a known kind with a wrong
// ending gives that kind's own error. EXPECT_THROW also accepts types derived from the one named,
// so it does not tell a base class from its children.
TEST(SvgEntry, ParseErrorsReachTheCallerUnchanged) {
    EXPECT_THROW(renderMermaidSVG("pie title x\n\"a\": 1", {}), mermaid::MermaidParseError);
    EXPECT_THROW(renderMermaidSVG("   \n%% only a comment\n", {}), mermaid::MermaidParseError);
    EXPECT_THROW(renderMermaidSVG("classDiagram-v2\nA --> B", {}), mermaid::ClassParserError);
    EXPECT_THROW(renderMermaidSVG("erDiagram LR", {}), mermaid::ErParserError);
    mermaid::ParseLimits limits;
    // The source below is 14 bytes long: 8 for "graph TD", one newline and 5 for the edge. That
    // puts it over the limit of 10.
    limits.maxSourceBytes = 10;
    EXPECT_THROW(renderMermaidSVG("graph TD\nA-->B", {}, limits, {}), mermaid::MermaidParseError);
    // An ER diagram without entities is an empty document, not an error.
    const auto empty = parsed(renderMermaidSVG("erDiagram", {}));
    EXPECT_EQ(empty.attribute("width"), "0");
    EXPECT_TRUE(empty.all("g").empty());
}

// Guards against output that depends on earlier calls or on the order of an unordered container.
TEST(SvgEntry, SameInputGivesSameBytesWithColoursInFirstUseOrder) {
    // The style lines are out of order on purpose. Edge 0 is red, edges 1 and 2 are green, and
    // green is the first colour in the text.
    const std::string source = "graph LR\nA-->B\nB-->C\nC-->D\n"
                               "linkStyle 2 stroke:#00aa00\nlinkStyle 0 stroke:#ff0000\n"
                               "linkStyle 1 stroke:#00aa00\n";
    const std::string first = renderMermaidSVG(source, {});
    EXPECT_EQ(renderMermaidSVG(source, {}), first);
    const auto root = parsed(first);
    std::vector<std::string> markers;
    for (const auto* marker : root.all("marker"))
        markers.push_back(marker->attribute("id").value_or(""));
    // Red comes before green because edge 0 uses it first; the order of the linkStyle lines does
    // not count. The two green edges share one pair of markers. Each colour gets an end and a
    // start marker, although none of these edges has an arrow at its start.
    EXPECT_EQ(markers,
              (std::vector<std::string>{"arrowhead", "arrowhead-start", "arrowhead-23ff0000",
                                        "arrowhead-start-23ff0000", "arrowhead-2300aa00",
                                        "arrowhead-start-2300aa00"}));

    // Hover groups of points come in the order their x first appears.
    RenderOptions interactive;
    interactive.interactive = true;
    const std::string chart = "xychart-beta\nx-axis [a, b, c]\nline [1, 2, 3]\nline [3, 2, 1]";
    const std::string once = renderMermaidSVG(chart, interactive);
    EXPECT_EQ(renderMermaidSVG(chart, interactive), once);
    std::vector<std::string> titles;
    const auto chartRoot = parsed(once);
    for (const auto* g : chartRoot.all("g"))
        if (g->attribute("class") == "xychart-dot-group")
            titles.push_back(g->all("title").front()->text);
    // Points of both lines at the same x share one title, with the values in series order: at a
    // the first line has 1 and the second 3.
    EXPECT_EQ(titles,
              (std::vector<std::string>{"a: 1 \u00B7 3", "b: 2 \u00B7 2", "c: 3 \u00B7 1"}));
}

// Each property is judged on its own: a refused value falls back to the default, while the
// accepted values of the same statement still apply.
TEST(SvgEntry, StyleValuesReachMarkupOnlyAsColoursAndLengths) {
    // Pairs refused values with accepted ones. A has a url fill and a calc width around a plain
    // stroke, the class bad has a quote inside its fill before a plain width, and the links have a
    // url stroke and an oversized width.
    const std::string source =
        "graph TD\nA[a] --> B[b]\nB --> C[c]\n"
        "style A fill:url(https://example.com/x.svg#p),stroke:#123456,stroke-width:calc(1px)\n"
        "classDef bad fill:red\" onload=\"alert(1),color:expression(x),stroke-width:3px\n"
        "class B bad\n"
        "linkStyle 0 stroke:url(#steal),stroke-width:2em\n"
        "linkStyle 1 stroke:rgb(0 0 255),stroke-width:1e9px\n";
    const std::string document = renderMermaidSVG(source, {});
    const auto root = parsed(document);
    // The only references allowed are those to the document's own arrow markers. The comparison
    // covers the 13 characters of "url(#arrowhea", enough to tell a marker from anything else.
    // Moving on by one character visits each occurrence.
    for (std::size_t at = document.find("url("); at != std::string::npos;
         at = document.find("url(", at + 1))
        EXPECT_EQ(document.compare(at, 13, "url(#arrowhea"), 0) << document.substr(at, 40);
    EXPECT_EQ(document.find("onload"), std::string::npos);
    EXPECT_EQ(document.find("expression"), std::string::npos);
    EXPECT_EQ(document.find("calc("), std::string::npos);

    std::map<std::string, const svg_xml::Element*> shapes;
    // The shape is the first child of its node group, so the map leads from a node id to the
    // element that carries the fill and stroke.
    for (const auto* g : root.all("g"))
        if (g->attribute("class") == "node")
            shapes[*g->attribute("data-id")] = &g->children.front();
    // The fill is refused and becomes the theme's variable, the stroke is kept, and the width
    // falls back to 0.75.
    EXPECT_EQ(shapes.at("A")->attribute("fill"), "var(--_node-fill)");
    EXPECT_EQ(shapes.at("A")->attribute("stroke"), "#123456");
    EXPECT_EQ(shapes.at("A")->attribute("stroke-width"), "0.75");
    EXPECT_EQ(shapes.at("B")->attribute("stroke-width"), "3px");
    const auto edges = root.all("polyline");
    ASSERT_EQ(edges.size(), 2u);
    // The refused stroke leaves the default line colour and also the default marker, so no
    // coloured arrowhead is made for it. The width 2em is accepted.
    EXPECT_EQ(edges[0]->attribute("stroke"), "var(--_line)");
    EXPECT_EQ(edges[0]->attribute("stroke-width"), "2em");
    EXPECT_EQ(edges[0]->attribute("marker-end"), "url(#arrowhead)");
    EXPECT_EQ(edges[1]->attribute("stroke-width"), "1.0");
}

TEST(SvgEntry, CharactersXmlRefusesAreReplacedBeforeTheyReachMarkup) {
    // A hex escape in a C++ literal takes in every hex digit that follows, so each one here is
    // followed by a space, a bracket or another escape. The bytes after "utf8" encode a surrogate,
    // which valid UTF-8 does not allow.
    std::string source =
        "graph TD\nA[bell\x07 and \x1b escape] --> B[bad \xff\xfe utf8 \xed\xa0\x80]\n"
        "B --> C[\"quote & <tag> 'apos'\"]";
    // The zero byte is added as a single character, because a string built from a literal would
    // end at it and lose the rest.
    source += std::string("\nC --> D[nul ") + '\0' + " here]";
    source += "\r\nD --> E[tab\there]\rE --> F";
    const std::string document = renderMermaidSVG(source, {});
    const auto root = parsed(document);
    // The parser has already resolved the entities, so the text is compared with the characters of
    // the source, not with their escaped form.
    const std::string text = root.allText();
    EXPECT_NE(text.find("bell\uFFFD and"), std::string::npos);
    EXPECT_NE(text.find("quote & <tag> 'apos'"), std::string::npos);
    EXPECT_NE(text.find("tab here"), std::string::npos);
    EXPECT_EQ(std::count(document.begin(), document.end(), '\r'), 0);
    // Read as unsigned, so the bytes of multi-byte characters are 0x80 or more and pass; as a
    // signed char they would be negative and fail. Newline is the only control character allowed,
    // so a raw tab fails too.
    for (unsigned char c : document)
        EXPECT_TRUE(c >= 0x20 || c == '\n') << int(c);
}

TEST(SvgEntry, OptionsReachTheOpeningElementAndStyle) {
    const std::string plain = renderMermaidSVG("graph TD\nA-->B", {});
    // The muted text colour the default theme leaves out is written at a readable shade.
    EXPECT_NE(
        plain.find("style=\"--bg:#FFFFFF;--fg:#27272A;--muted:#69696B;background:var(--bg)\""),
        std::string::npos);
    EXPECT_NE(plain.find("font-family: 'Inter'"), std::string::npos);

    RenderOptions options;
    options.bg = "#1a1b26";
    options.fg = "#a9b1d6";
    options.accent = "#7aa2f7";
    // Not a colour, so it must not reach the markup: the expected style below goes straight from
    // the accent to the muted colour. diagramColors still returns it unchanged, as the last check
    // shows.
    options.line = "url(x)";
    options.font = "JetBrains Mono";
    options.transparent = true;
    const std::string themed = renderMermaidSVG("graph TD\nA-->B", options);
    // The expected text ends at "#" because the muted shade depends on the two base colours and is
    // not fixed here.
    EXPECT_NE(themed.find("style=\"--bg:#1a1b26;--fg:#a9b1d6;--accent:#7aa2f7;--muted:#"),
              std::string::npos)
        << themed.substr(0, 300);
    EXPECT_NE(themed.find("font-family: 'JetBrains Mono'"), std::string::npos);
    EXPECT_EQ(mermaid::diagramColors({}).bg, "#FFFFFF");
    EXPECT_EQ(mermaid::diagramColors({}).fg, "#27272A");
    EXPECT_EQ(mermaid::diagramColors(options).line, "url(x)") << "passed on; checked at markup";
}

// All three calls are started before a result is taken, so renderings may overlap. The error must
// be kept until get(): thrown by the call itself, it would escape EXPECT_THROW and fail the test.
TEST(SvgEntry, AsynchronousFormsGiveTheSameResultOrError) {
    const std::string source(svg_table::diagrams[1].source);
    auto first = mermaid::renderMermaidSVGAsync(source, {});
    auto second = mermaid::renderMermaid(source, {});
    auto failing = mermaid::renderMermaidSVGAsync("pie", {});
    const std::string expected = mermaid::renderMermaidSync(source, {});
    EXPECT_EQ(first.get(), expected);
    EXPECT_EQ(second.get(), expected);
    EXPECT_THROW(failing.get(), mermaid::MermaidParseError);
}

} // namespace

namespace er_loops {

// A rectangle given by its edges in SVG coordinates, where y grows downwards and top is therefore
// the smaller value.
struct Box {
    double left, top, right, bottom;
    bool overlaps(const Box& other) const {
        // Strict comparisons, so boxes that only touch do not overlap: one that ends at x 10 and
        // one that begins there give 10 < 10, which is false.
        return left < other.right && other.left < right && top < other.bottom && other.top < bottom;
    }
};

double number(const svg_xml::Element& element, std::string_view key) {
    // A missing attribute becomes NaN instead of 0, so it cannot pass for a real coordinate at the
    // origin.
    return std::stod(element.attribute(key).value_or("nan"));
}

// Turns position and size into edges: x 10 with width 80 gives left 10 and right 90.
Box boxOf(const svg_xml::Element& rect) {
    const double x = number(rect, "x"), y = number(rect, "y");
    return {x, y, x + number(rect, "width"), y + number(rect, "height")};
}

// Splits at whitespace and then at the comma, so "10,20 30,20" gives (10, 20) and (30, 20). A pair
// must have no space inside it. A missing attribute gives an empty list.
std::vector<std::pair<double, double>> pointsOf(const svg_xml::Element& polyline) {
    std::vector<std::pair<double, double>> out;
    std::istringstream in(polyline.attribute("points").value_or(""));
    std::string pair;
    while (in >> pair) {
        const auto comma = pair.find(',');
        out.emplace_back(std::stod(pair.substr(0, comma)), std::stod(pair.substr(comma + 1)));
    }
    return out;
}

/// The segment's own box, widened by half the line's width: the routes are orthogonal, so that
/// box is the ink of the line.
Box segmentBox(std::pair<double, double> a, std::pair<double, double> b) {
    // A segment may run in either direction, so the smaller and larger coordinates are picked for
    // each axis. From (20, 5) to (0, 5) the box is -0.5 to 20.5 across and 4.5 to 5.5 down.
    return {std::min(a.first, b.first) - 0.5, std::min(a.second, b.second) - 0.5,
            std::max(a.first, b.first) + 0.5, std::max(a.second, b.second) + 0.5};
}

} // namespace er_loops

// A relation of an entity to itself was drawn as a loop 10 off the box's corner, with its label
// over the loop and the markers at both ends run into one another.
TEST(SvgEntry, ErSelfRelationsLeaveTheirLabelsAndMarkersInSight) {
    namespace el = er_loops;
    struct Case {
        const char* name;
        const char* source;
    };
    // Each text needs at least one relation of an entity to itself, or the count of loops at the
    // end fails. The name labels the failure and also becomes the file name of the picture.
    const Case cases[] = {
        {"alone", "erDiagram\nPERSON ||--o{ PERSON : manages"},
        {"beside another", "erDiagram\nPERSON ||--o{ PERSON : manages\nPERSON ||--o{ CAR : owns"},
        {"two on one box",
         "erDiagram\nPERSON ||--o{ PERSON : manages\nPERSON }o--o| PERSON : mentors\n"
         "PERSON ||--o{ CAR : owns"},
        {"exactly one", "erDiagram\nNODE ||--|| NODE : mirrors"},
        {"zero or one", "erDiagram\nNODE |o--o| NODE : follows"},
        {"one or more", "erDiagram\nNODE }|--|{ NODE : links"},
        {"zero or more, not identifying", "erDiagram\nNODE }o..o{ NODE : \"refers to\""},
        {"with attributes and neighbours",
         "erDiagram\nEMPLOYEE {\n string name\n int id PK\n int boss FK\n}\n"
         "EMPLOYEE |o--o{ EMPLOYEE : supervises\nDEPARTMENT ||--|{ EMPLOYEE : employs\n"
         "EMPLOYEE }o--|| SITE : \"works at\"\nSITE ||--o{ SITE : contains"},
    };
    // A crow's foot and its circle reach 24 along the line from the box.
    constexpr double markerLength = 24;
    const std::filesystem::path folder = svg_table::picturesFolder();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string document = renderMermaidSVG(c.source, {});
        const svg_xml::Element root = parsed(document);
        std::map<std::string, el::Box> entities;
        // The first rect in an entity's group is taken as its outer box.
        for (const auto* group : root.all("g"))
            if (group->attribute("class") == std::string("entity"))
                entities[group->attribute("data-id").value_or("")] =
                    el::boxOf(*group->all("rect").front());
        std::vector<const svg_xml::Element*> relations, labelled;
        std::vector<el::Box> labels;
        // Visits only the direct children of the root, so rects inside the entity groups are
        // passed over. Among the rest, a label's background is recognised by its corner radius of
        // 2.
        for (const auto& child : root.children) {
            if (child.name == "polyline" &&
                child.attribute("class") == std::string("er-relationship")) {
                relations.push_back(&child);
                if (child.attribute("data-label"))
                    labelled.push_back(&child);
            }
            if (child.name == "rect" && child.attribute("rx") == std::string("2"))
                labels.push_back(el::boxOf(child));
        }
        // Labels and relations are matched by position: label i belongs to the i-th relation that
        // has a label. That holds only if the writer emits both in the same order, and this line
        // checks just that the counts agree.
        ASSERT_EQ(labels.size(), labelled.size());
        std::size_t loops = 0;
        for (std::size_t i = 0; i < labelled.size(); ++i) {
            const svg_xml::Element& loop = *labelled[i];
            const std::string owner = loop.attribute("data-entity1").value_or("");
            // Relations between two different entities are not examined themselves, but their
            // lines and labels remain obstacles for the loops below.
            if (owner != loop.attribute("data-entity2"))
                continue;
            ++loops;
            SCOPED_TRACE(loop.attribute("data-label").value_or(""));
            const el::Box& label = labels[i];
            const auto points = el::pointsOf(loop);
            // Leaving a box and coming back to it with right-angled turns takes three segments,
            // hence four points. The checks of the first and last segment also rely on this
            // minimum.
            ASSERT_GE(points.size(), 4u);
            // The loop's own entity is included, so the label has to lie clear of the box it
            // belongs to.
            for (const auto& [id, box] : entities)
                EXPECT_FALSE(label.overlaps(box)) << "the label lies over " << id;
            // The loop's own line is included too. A route of n points gives n - 1 segments, each
            // tested by its own box.
            for (const auto* relation : relations) {
                const auto route = el::pointsOf(*relation);
                for (std::size_t k = 1; k < route.size(); ++k)
                    EXPECT_FALSE(label.overlaps(el::segmentBox(route[k - 1], route[k])))
                        << "the label lies over the line of "
                        << relation->attribute("data-label").value_or("");
            }
            for (std::size_t j = 0; j < labels.size(); ++j)
                if (j != i)
                    EXPECT_FALSE(label.overlaps(labels[j]))
                        << "the label lies over "
                        << labelled[j]->attribute("data-label").value_or("");
            // Each end leaves the box straight for at least a marker's length, so the two markers
            // stand apart, each on a line of its own.
            const auto length = [](std::pair<double, double> a, std::pair<double, double> b) {
                return std::hypot(a.first - b.first, a.second - b.second);
            };
            EXPECT_GE(length(points[0], points[1]), markerLength);
            // The last segment is measured from its end at the box back to the turn before it.
            EXPECT_GE(length(points[points.size() - 1], points[points.size() - 2]), markerLength);
            // at() throws for an unknown owner, where operator[] would add an empty box and
            // measure against that.
            const el::Box& own = entities.at(owner);
            // The farthest any point lies beyond any side of the entity's box. For a right edge at
            // 100, a point at x 130 gives 30. Points inside give negative distances and leave the
            // 0.
            double reach = 0;
            for (const auto& [x, y] : points)
                reach = std::max({reach, own.left - x, x - own.right, own.top - y, y - own.bottom});
            EXPECT_GE(reach, markerLength);
        }
        // Without this, a document with no self relation would pass, because the loop above would
        // have skipped everything.
        EXPECT_GT(loops, 0u);
        // Spaces become hyphens: "two on one box" is written as er-self-two-on-one-box.
        const std::string file = "er-self-" + replaceAll(c.name, " ", "-");
        std::ofstream(folder / (file + ".literal.svg")) << withLiteralColours(document);
        // The picture is only for looking at, so the converter's exit status is not checked here.
        if (haveRsvg())
            std::system(("rsvg-convert --zoom=2 --background-color=white -o '" +
                         (folder / (file + ".png")).string() + "' '" +
                         (folder / (file + ".literal.svg")).string() + "'")
                            .c_str());
    }
}

namespace {

// Frames that begin together stood at one place when a note came first: "opt [inner]" was
// written over "loop [outer]" and the inner frame's border over the outer one's.
TEST(SvgEntry, FramesThatBeginTogetherStandOneInsideTheOther) {
    struct Case {
        const char* name;
        const char* body;
    };
    // In each case the inner frames open directly after the outer one, with no message or note
    // between them, and the note belongs to the innermost frame. The checks below depend on both.
    const Case cases[] = {
        {"a note first", "loop outer\nopt inner\nNote over A,B: checks\nB->>A: m\nend\nend"},
        {"a message first", "loop outer\nopt inner\nB->>A: m\nNote over A,B: checks\nend\nend"},
        {"three, a note first",
         "loop outer\nalt middle\nopt inner\nNote over A: checks\nA->>B: m\nend\nelse no\n"
         "B->>A: n\nend\nend"},
        {"after a message", "A->>B: hi\nloop outer\nopt inner\nNote right of B: checks\n"
                            "B->>A: m\nend\nend"},
        {"only notes", "loop outer\nopt inner\nNote over A,B: checks\nend\nend"},
    };
    const std::filesystem::path folder = svg_table::picturesFolder();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declaring the participants first fixes A to the left of B, whichever of them the body
        // names first.
        const std::string source =
            std::string("sequenceDiagram\nparticipant A\nparticipant B\n") + c.body + "\n";
        const std::string document = renderMermaidSVG(source, {});
        std::ofstream(folder / (std::string("frames-together-") + c.name + ".svg")) << document;
        const svg_xml::Element root = parsed(document);
        // A frame as drawn: its border, the lower edge of its title tab, and its title, which is
        // used only in failure messages.
        struct Frame {
            double x, y, width, height, tabBottom;
            std::string title;
        };
        std::vector<Frame> frames;
        std::vector<std::pair<double, double>> notes; // top and bottom
        const auto number = [](const svg_xml::Element* e, const char* name) {
            return std::stod(e->attribute(name).value_or("nan"));
        };
        for (const auto* g : root.all("g")) {
            if (g->attribute("class") == std::string("block")) {
                // The first rect is the border and the second the title tab, so tabBottom is the
                // second one's y plus its height. The check that follows protects both indices; if
                // it fails, it ends the whole test, not just this case.
                const auto rects = g->all("rect");
                ASSERT_GE(rects.size(), 2u);
                frames.push_back({number(rects[0], "x"), number(rects[0], "y"),
                                  number(rects[0], "width"), number(rects[0], "height"),
                                  number(rects[1], "y") + number(rects[1], "height"),
                                  g->all("text").empty() ? "" : g->all("text")[0]->allText()});
            } else if (g->attribute("class") == std::string("note")) {
                const auto* rect = g->all("rect").at(0);
                notes.emplace_back(number(rect, "y"), number(rect, "y") + number(rect, "height"));
            }
        }
        ASSERT_GE(frames.size(), 2u);
        // Listed innermost first (each frame's "end" comes before its parent's).
        for (std::size_t i = 0; i + 1 < frames.size(); ++i) {
            const Frame& inner = frames[i];
            const Frame& outer = frames[i + 1];
            // The inner frame has to begin below the outer title tab, not merely below the outer
            // border, or the two titles would be written over each other.
            EXPECT_GE(inner.y, outer.tabBottom) << inner.title << " in " << outer.title;
            // Shared edges are allowed here and in the next two checks: the inner frame may be
            // flush with the outer one but must not stick out.
            EXPECT_GE(inner.x, outer.x) << inner.title;
            EXPECT_LE(inner.y + inner.height, outer.y + outer.height) << inner.title;
            EXPECT_LE(inner.x + inner.width, outer.x + outer.width) << inner.title;
        }
        // Every note stands below the innermost title, inside the innermost frame.
        for (const auto& [top, bottom] : notes) {
            // frames[0] is the innermost frame, because that one is closed first.
            EXPECT_GE(top, frames[0].tabBottom) << c.body;
            EXPECT_LE(bottom, frames[0].y + frames[0].height) << c.body;
        }
    }
}

} // namespace
