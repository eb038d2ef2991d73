// The SVG writers on positioned values made by hand: the geometry each writer derives (shapes,
// markers, rows, tooltips), its number forms, and escaping of every text that reaches markup.
#include "mermaid/SvgXml.hpp"

#include "mermaid/Diagram.hpp"
#include "mermaid/layout/TextMetrics.hpp"
#include "mermaid/parse/LabelText.hpp"
#include "mermaid/svg/ClassSvg.hpp"
#include "mermaid/svg/ErSvg.hpp"
#include "mermaid/svg/FlowchartSvg.hpp"
#include "mermaid/svg/SequenceSvg.hpp"
#include "mermaid/svg/SvgMarkup.hpp"
#include "mermaid/svg/XYChartSvg.hpp"
#include "mermaid/theme/Theme.hpp"

#include <gtest/gtest.h>

namespace {

using svg_xml::Element;

// Only the first two colours are given; the other five are left empty, so the writers run here
// with nothing but a background and a foreground.
const mermaid::DiagramColors colors{"#FFFFFF", "#27272A", {}, {}, {}, {}, {}};

// A parse failure is recorded with the parser's message and the markup, and an empty Element comes
// back in place of the tree. The tree is returned by value, and the pointers that all() hands out
// lead into it, so a test that keeps such pointers must first keep the Element itself in a
// variable.
Element element(const std::string& markup) {
    std::string error;
    auto root = svg_xml::parse(markup, &error);
    EXPECT_TRUE(root) << error << "\n" << markup;
    return root ? *root : Element{};
}

// Splits at each newline and also keeps what follows the last one, even when that is empty. The
// count is therefore the number of newlines plus one: an empty text gives one empty line, and
// "a\n" gives "a" and "". Tests that count lines also notice a trailing newline this way.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        out.push_back(text.substr(start, end - start));
    out.push_back(text.substr(start));
    return out;
}

// The id is fixed at "n" and the label defaults to "n", so expected markup can spell both out.
// Pass an empty label for a shape without text.
mermaid::SvgNode node(std::string shape, double x, double y, double w, double h,
                      std::string label = "n") {
    mermaid::SvgNode n;
    n.id = "n";
    n.label = std::move(label);
    n.shape = std::move(shape);
    n.x = x, n.y = y, n.width = w, n.height = h;
    return n;
}

TEST(FlowchartSvg, EmptyDiagramIsTheFrameAndDefaultMarkers) {
    mermaid::PositionedGraph graph;
    graph.content = mermaid::FlowchartContent{};
    const std::string document = mermaid::renderSvg(graph, colors, "Inter", false);
    const auto all = lines(document);
    // The style block is measured with the writer's own builder, called with the same font and
    // flag as the render above, so a change to the styles leaves this sum right. The other ten
    // lines are fixed; one line more or less in the frame or the markers fails here.
    EXPECT_EQ(all.size(), 1 + lines(mermaid::buildStyleBlock("Inter", false)).size() + 1 + 6 + 2);
    EXPECT_EQ(all.back(), "</svg>");
    EXPECT_EQ(element(document).all("marker").size(), 2u);
}

TEST(FlowchartSvg, StartAndEndArrowheadsPointOutOfTheLine) {
    // orient="auto-start-reverse" already turns the start marker back along the line, so both
    // markers draw one arrowhead pointing forward, its tip at the line's end.
    mermaid::PositionedGraph graph;
    graph.content = mermaid::FlowchartContent{};
    const Element document = element(mermaid::renderSvg(graph, colors, "Inter", false));
    const auto markers = document.all("marker");
    ASSERT_EQ(markers.size(), 2u);
    // The arrowhead's tip is at x 8.0 and the reference point at 7.0, so the tip reaches one
    // marker unit past the point where the line ends. Both markers must keep the same numbers,
    // since only their orient differs.
    for (const auto* marker : markers) {
        EXPECT_EQ(marker->attribute("refX"), "7.0") << *marker->attribute("id");
        EXPECT_EQ(marker->children.front().attribute("points"), "0 0, 8.0 2.5, 0 5.0");
    }
    // The end marker comes first in the document and the start marker second; the indexes rely on
    // that order.
    EXPECT_EQ(markers[0]->attribute("orient"), "auto");
    EXPECT_EQ(markers[1]->attribute("orient"), "auto-start-reverse");
}

TEST(FlowchartSvg, NodeShapesFollowTheBox) {
    struct Case {
        std::string shape;
        double w, h;
        std::string element, attribute, value;
    };
    // Unequal sides show which one a value comes from. The circle in a 100 by 60 box has radius
    // 30, half the shorter side, and the stadium's corner radius of 20 is half its height of 40.
    // "Circle" with a capital gets the plain rectangle: shape names are matched by exact case, and
    // an unknown one falls back to a box.
    const Case cases[] = {
        {"rectangle", 100, 40, "rect", "rx", "0"},
        {"diamond", 100, 60, "polygon", "points", "50.0,0.0 100.0,30.0 50.0,60.0 0.0,30.0"},
        {"hexagon", 100, 40, "polygon", "points",
         "10.0,0.0 90.0,0.0 100.0,20.0 90.0,40.0 10.0,40.0 0.0,20.0"},
        {"circle", 100, 60, "circle", "r", "30.0"},
        {"stadium", 100, 40, "rect", "rx", "20.0"},
        {"Circle", 100, 60, "rect", "rx", "0"},
        {"trapezoid", 100, 40, "polygon", "points", "15.0,0.0 85.0,0.0 100.0,40.0 0.0,40.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shape);
        const Element g = element(mermaid::flowchartNodeGroup(node(c.shape, 0, 0, c.w, c.h)));
        ASSERT_FALSE(g.children.empty());
        EXPECT_EQ(g.children.front().name, c.element);
        // The attribute is optional, so a missing one compares unequal and fails the check instead
        // of throwing.
        EXPECT_EQ(g.children.front().attribute(c.attribute), c.value);
    }
    const Element doubled =
        element(mermaid::flowchartNodeGroup(node("doublecircle", 0, 0, 100, 60)));
    // The second circle is the inner ring: half the shorter side is 30, and the ring lies 5 units
    // inside that.
    EXPECT_EQ(doubled.children[1].attribute("r"), "25.0");
    // Half of 28 is 14, and the inner dot is 6 less, so 8. The empty label must add no text
    // element, which leaves exactly two children.
    const Element end = element(mermaid::flowchartNodeGroup(node("state-end", 0, 0, 28, 28, "")));
    ASSERT_EQ(end.children.size(), 2u) << "no label line for an unlabelled pseudostate";
    EXPECT_EQ(end.children[1].attribute("r"), "8.0");

    // The text is anchored at the centre of the box: 10 + 100 / 2 = 60 and 20 + 40 / 2 = 40. The
    // dy of 4.55 is 0.35 of the font size 13 and lowers the baseline so that the letters look
    // centred.
    const std::string rect = mermaid::flowchartNodeGroup(node("rectangle", 10, 20, 100, 40));
    EXPECT_NE(rect.find(R"~(<text x="60.0" y="40.0" text-anchor="middle" font-size="13.0" )~"
                        R"~(font-weight="500" fill="var(--_text)" dy="4.55">n</text>)~"),
              std::string::npos);
    // Every element of a many-element shape is indented inside the group.
    for (const auto& line : lines(mermaid::flowchartNodeGroup(node("cylinder", 0, 0, 80, 60)))) {
        if (line != "</g>" && !line.starts_with("<g ")) {
            EXPECT_TRUE(line.starts_with("  <")) << line;
        }
    }
    // Two lines are centred as a block. The line step is 1.3 * 13 = 16.9, and the first line moves
    // up by half of it from the usual 4.55, to -3.9. The expected strings hold every digit of the
    // doubles, so reordering the arithmetic in the writer can change the last digits and fail
    // here.
    const Element twoLines =
        element(mermaid::flowchartNodeGroup(node("rectangle", 0, 0, 80, 60, "a\nb")));
    const auto tspans = twoLines.all("tspan");
    ASSERT_EQ(tspans.size(), 2u);
    EXPECT_EQ(tspans[0]->attribute("dy"), "-3.9000000000000012");
    EXPECT_EQ(tspans[1]->attribute("dy"), "16.900000000000002");
}

TEST(FlowchartSvg, EdgesAndTheirLabels) {
    mermaid::SvgEdge edge;
    edge.source = "a\"&";
    edge.target = "b'";
    edge.style = "thick";
    edge.hasArrowEnd = true;
    edge.points = {{0, 0}, {10, 0}, {10, 10}};
    edge.label = "x";
    Element line = element(mermaid::flowchartEdgeLine(edge));
    // Reading the attribute back through the parser shows that escaping loses nothing. The raw
    // markup is checked further down as well, because there the quote and the ampersand must be
    // entities while the apostrophe stays as it is inside double quotes.
    EXPECT_EQ(line.attribute("data-from"), "a\"&");
    EXPECT_EQ(line.attribute("stroke-width"), "2.0");
    EXPECT_FALSE(line.attribute("stroke-dasharray"));
    EXPECT_NE(mermaid::flowchartEdgeLine(edge).find("data-from=\"a&quot;&amp;\" data-to=\"b'\""),
              std::string::npos);
    // The midpoint is measured along the path, not between its ends: the two segments are 10 long
    // each, so half of 20 falls exactly on the corner at (10, 0).
    EXPECT_EQ(mermaid::polylineMidpoint(edge.points).x, 10.0);
    EXPECT_EQ(mermaid::polylineMidpoint(edge.points).y, 0.0);
    EXPECT_EQ(mermaid::polylineMidpoint({{0, 0}, {0, 10}}).y, 5.0);

    // Styles are matched by exact case, so "Dotted" draws a solid line.
    edge.style = "Dotted";
    EXPECT_FALSE(element(mermaid::flowchartEdgeLine(edge)).attribute("stroke-dasharray"));
    edge.style = "dotted";
    EXPECT_EQ(element(mermaid::flowchartEdgeLine(edge)).attribute("stroke-dasharray"), "4 4");

    // One point makes no line, so the edge's markup is empty, yet its label is still written, at
    // that point.
    edge.points = {{5, 7}};
    EXPECT_EQ(mermaid::flowchartEdgeLine(edge), "");
    const Element label = element(mermaid::flowchartEdgeLabelGroup(edge));
    EXPECT_EQ(label.all("text").front()->attribute("x"), "5.0");
    edge.label = "one\ntwo";
    const Element twoLines = element(mermaid::flowchartEdgeLabelGroup(edge));
    const auto tspans = twoLines.all("tspan");
    ASSERT_EQ(tspans.size(), 2u);
    // The same centring as in a node, with font size 11: 0.35 * 11 = 3.85, less half of the line
    // step 14.3, gives -3.3.
    EXPECT_EQ(tspans[0]->attribute("dy"), "-3.3000000000000007");

    // Characters other than letters and digits become their two-digit hex codes, so that the key
    // can stand inside an id: "#" turns into 23, "(" into 28, "," into 2c and ")" into 29.
    EXPECT_EQ(mermaid::arrowMarkerKey("#FF0000"), "23FF0000");
    EXPECT_EQ(mermaid::arrowMarkerKey("rgb(0,0,255)"), "rgb2802c02c25529");
}

TEST(FlowchartSvg, NestedSubgraphsAreWrittenInsideTheirParent) {
    mermaid::SvgGroup outer;
    outer.id = "o";
    outer.label = "Outer\nTitle";
    outer.width = outer.height = 100;
    // The copy is taken before anything is pushed into the outer group, so the inner one has no
    // children of its own and the nesting is one level deep.
    mermaid::SvgGroup inner = outer;
    inner.id = "i";
    inner.label = "Inner";
    outer.children.push_back(inner);
    const std::string text = mermaid::flowchartSubgraphGroup(outer);
    const Element g = element(text);
    // The nested group comes after the parent's own shapes and title, as the last child, so it is
    // painted over them.
    ASSERT_EQ(g.children.back().name, "g");
    EXPECT_EQ(g.children.back().attribute("data-id"), "i");
    // Font size 12 here: 4.2 less half of 15.6 is -3.6.
    EXPECT_EQ(g.all("tspan").front()->attribute("dy"), "-3.6000000000000014");
    EXPECT_EQ(lines(text).size(), 11u);
}

TEST(ClassSvg, MarkersRowsAndLabels) {
    struct Case {
        std::string type, markerAt, attribute, dash;
    };
    // Relationship types and the marker's side are accepted in either case here, unlike flowchart
    // shapes and styles. "FROM" puts the marker at the start, an empty side puts it at the end,
    // and a plain link has no marker on either side.
    const Case cases[] = {
        {"Inheritance", "to", R"~( marker-end="url(#cls-inherit)")~", ""},
        {"composition", "FROM", R"~( marker-start="url(#cls-composition)")~", ""},
        {"Dependency", "", R"~( marker-end="url(#cls-arrow)")~", "6 4"},
        {"link", "to", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        mermaid::PositionedClassRelationship r;
        r.type = c.type;
        r.markerAt = c.markerAt;
        r.points = {{0, 0}, {0, 50}};
        EXPECT_EQ(mermaid::classMarkerAttribute(c.type, c.markerAt), c.attribute);
        const Element line = element(mermaid::classRelationshipLine(r));
        // The type is written out as it was given, capitals included, even though the marker was
        // chosen without regard to case.
        EXPECT_EQ(line.attribute("data-type"), c.type);
        // A missing attribute reads as an empty string, so an empty dash in the table stands for a
        // solid line.
        EXPECT_EQ(line.attribute("stroke-dasharray").value_or(""), c.dash);
    }

    // Class boxes are drawn over the lines, so every head must lie on the line's side of its end
    // point: its reference point is its far end.
    mermaid::PositionedClassDiagram empty;
    const Element document = element(mermaid::renderClassSvg(empty, colors, "Inter", false));
    ASSERT_EQ(document.all("marker").size(), 4u);
    for (const auto* marker : document.all("marker"))
        EXPECT_EQ(marker->attribute("refX"), marker->attribute("markerWidth"))
            << *marker->attribute("id");

    mermaid::PositionedClassNode cls;
    cls.id = "C<T>";
    cls.label = "C<T>";
    // Present but empty, which is not the same as absent: the node still gets its data-annotation
    // attribute and a "<<>>" line, and the title still moves down to make room.
    cls.annotation = "";
    cls.x = 10, cls.y = 20, cls.width = 100, cls.headerHeight = 30, cls.attrHeight = 40;
    cls.attributes = {mermaid::makeMember("+", "a", "int", false, false, false, {}),
                      mermaid::makeMember("", "b", {}, false, false, false, {})};
    cls.methods = {mermaid::makeMember("+", "run", "Void", true, true, true, "x")};
    const std::string markup = mermaid::classNodeGroup(cls);
    const Element g = element(markup);
    EXPECT_EQ(g.attribute("data-annotation"), "");
    EXPECT_NE(markup.find(">&lt;&lt;&gt;&gt;</text>"), std::string::npos);
    const auto texts = g.all("text");
    // In document order: the annotation, the title, the two attributes and the method. The indexes
    // below depend on it.
    ASSERT_EQ(texts.size(), 5u);
    EXPECT_EQ(texts[1]->text, "C<T>");
    // The header's middle is 20 + 30 / 2 = 35, and 6 more makes 41.
    EXPECT_EQ(texts[1]->attribute("y"), "41.0") << "moved down by 6 under the annotation";
    // Rows are 20 apart, and the first one is centred 14 under its divider: 50 + 14 = 64, then 84.
    // The method starts over from the second divider, 90 + 14 = 104.
    EXPECT_EQ(texts[2]->attribute("y"), "64.0");
    EXPECT_EQ(texts[3]->attribute("y"), "84.0");
    EXPECT_EQ(texts[4]->attribute("y"), "104.0");
    EXPECT_EQ(texts[4]->attribute("font-style"), "italic");
    EXPECT_EQ(texts[4]->attribute("text-decoration"), "underline");
    // The row is split into several tspans, so its own text alone would not do; allText joins the
    // pieces.
    EXPECT_EQ(texts[4]->allText(), "+ run(x): Void");
    const auto dividers = g.all("line");
    ASSERT_EQ(dividers.size(), 2u);
    // The dividers lie under the header, at 20 + 30 = 50, and under the attributes, at 50 + 40 =
    // 90.
    EXPECT_EQ(dividers[0]->attribute("y1"), "50.0");
    EXPECT_EQ(dividers[1]->attribute("y1"), "90.0");

    mermaid::PositionedClassRelationship r;
    r.type = "association";
    r.label = "a<b";
    r.fromCardinality = "1";
    r.toCardinality = "*";
    r.points = {{0, 0}, {100, 0}};
    EXPECT_EQ(element(mermaid::classRelationshipLine(r)).attribute("data-label"), "a<b");
    // One line each for the label, the cardinality at the start and the one at the end. On this
    // line from 0 to 100 the cardinalities sit 14 in from their ends, at 14 and 86, and 10 above
    // it.
    const auto labels = lines(mermaid::classRelationshipLabelTexts(r));
    ASSERT_EQ(labels.size(), 3u);
    EXPECT_EQ(element(labels[1]).attribute("x"), "14.0");
    EXPECT_EQ(element(labels[1]).attribute("y"), "-10.0");
    EXPECT_EQ(element(labels[2]).attribute("x"), "86.0");
    // An empty label counts as none, and with both cardinalities absent nothing is written at all.
    r.label = "";
    r.fromCardinality = r.toCardinality = std::nullopt;
    EXPECT_EQ(mermaid::classRelationshipLabelTexts(r), "");
}

TEST(ErSvg, EntityRowsAndCardinalityMarkers) {
    mermaid::PositionedErEntity e;
    e.id = e.label = "ORDER";
    e.x = 10, e.y = 20, e.width = 200, e.headerHeight = 34, e.rowHeight = 22;
    e.attributes = {mermaid::makeAttribute("int", "id", {"PK", "FK"}, "a<BR />b"),
                    mermaid::makeAttribute("str<x>", "it's", {"<K&>"}, "")};
    const std::string markup = mermaid::erEntityGroup(e);
    const Element g = element(markup);
    // The header ends at 20 + 34 = 54; the first row, 22 high, is then centred at 65.
    EXPECT_EQ(g.all("line").front()->attribute("y1"), "54.0");
    const auto titles = g.all("title");
    ASSERT_EQ(titles.size(), 1u) << "an empty comment makes no group";
    // The break tag turns into a newline in the tooltip, whatever its case, and the second line
    // begins with two spaces.
    EXPECT_EQ(titles[0]->text, "a\n  b");
    EXPECT_NE(markup.find(">PK,FK</text>"), std::string::npos);
    EXPECT_NE(markup.find(">&lt;K&amp;&gt;</text>"), std::string::npos) << "keys are escaped";
    // This writer also turns apostrophes into entities, while the flowchart's attributes and
    // escapeXmlText leave them alone.
    EXPECT_NE(markup.find(">it&#39;s</tspan>"), std::string::npos);
    // The badge is as wide as its joined keys at size 9 and weight 600, plus 8 of padding. The
    // text after it starts at the entity's x plus 8, then the badge, then a gap of 6. The sum is
    // grouped with parentheses because the result is compared as text, where a different rounding
    // order could show.
    const double badge = mermaid::measureTextWidth("PK,FK", 9, 600) + 8;
    const auto texts = g.all("text");
    EXPECT_EQ(texts[2]->attribute("x"), mermaid::formatNumber((10 + 8) + (badge + 6)));
    EXPECT_EQ(texts[2]->attribute("y"), "65.0");
    // The far column is placed from the right side: 10 + 200 - 8 = 202.
    EXPECT_EQ(texts[3]->attribute("x"), "202.0");

    mermaid::PositionedErEntity bare = e;
    bare.attributes.clear();
    EXPECT_EQ(element(mermaid::erEntityGroup(bare)).all("text").back()->text, "(no attributes)");

    const auto one = lines(mermaid::erCardinalityMarker("one", {100, 50}, {100, 150}));
    ASSERT_EQ(one.size(), 2u);
    EXPECT_EQ(element(one[0]).attribute("x1"), "106.0");
    EXPECT_EQ(element(one[0]).attribute("y1"), "54.0");
    EXPECT_EQ(element(one[1]).attribute("y2"), "58.0");
    const auto many = lines(mermaid::erCardinalityMarker("zero-many", {100, 50}, {100, 150}));
    // The crow's foot has three strokes and the zero adds a circle, its centre 20 units from the
    // end.
    ASSERT_EQ(many.size(), 4u);
    EXPECT_EQ(element(many[0]).attribute("x1"), "107.0");
    EXPECT_EQ(element(many[2]).attribute("y2"), "66.0");
    EXPECT_EQ(element(many[3]).attribute("cy"), "70.0");
    // An unknown name, here only by its capital, draws nothing. So does a segment of no length,
    // which has no direction to lay the marker along.
    EXPECT_EQ(mermaid::erCardinalityMarker("One", {0, 0}, {0, 10}), "");
    EXPECT_EQ(mermaid::erCardinalityMarker("one", {0, 0}, {0, 0}), "");

    // Cardinalities are escaped like every other text.
    mermaid::PositionedErRelationship r;
    r.entity1 = "A&B";
    r.entity2 = "C";
    // If the quote were written raw, it would close the attribute and the rest would become an
    // attribute of its own. The checks below want the whole text back as one value and no
    // onmouseover on the element.
    r.cardinality1 = "one\" onmouseover=\"x";
    r.cardinality2 = "many";
    r.points = {{0, 0}, {0, 100}};
    const Element line = element(mermaid::erRelationshipLine(r));
    EXPECT_EQ(line.attribute("data-cardinality1"), "one\" onmouseover=\"x");
    EXPECT_FALSE(line.attribute("onmouseover"));
    EXPECT_EQ(line.attribute("stroke-dasharray"), "6 4");
    mermaid::PositionedErDiagram diagram;
    diagram.relationships = {r};
    // A single point gives no segment to draw, and pieces that come out empty leave blank lines in
    // the document. The count pins three of them.
    diagram.relationships[0].points = {{1, 1}};
    diagram.relationships[0].label = "has";
    const auto pieces = lines(mermaid::renderErSvg(diagram, colors, "Inter", false));
    EXPECT_EQ(std::count(pieces.begin(), pieces.end(), ""), 3);
}

TEST(SequenceSvg, MessagesActorsAndNotes) {
    mermaid::PositionedSequenceMessage self;
    self.from = self.to = "A";
    self.label = "a<b";
    self.lineStyle = "Dashed";
    self.arrowHead = "cross";
    self.x1 = self.x2 = 100;
    self.y = 50;
    self.isSelf = true;
    const Element g = element(mermaid::sequenceMessageGroup(self));
    // The loop goes 30 to the right and comes back 20 lower. The label sits 8 beyond it, at x 138,
    // and halfway down, at y 60.
    EXPECT_EQ(g.children[0].attribute("points"), "100.0,50.0 130.0,50.0 130.0,70.0 100.0,70.0");
    // Neither "cross" nor "Dashed" is a value the writer knows in that spelling, so the head falls
    // back to the open arrow and the line stays solid.
    EXPECT_EQ(g.children[0].attribute("marker-end"), "url(#seq-arrow-open)");
    EXPECT_FALSE(g.children[0].attribute("stroke-dasharray"));
    EXPECT_EQ(g.children[1].attribute("x"), "138.0");
    EXPECT_EQ(g.children[1].attribute("y"), "60.0");
    EXPECT_EQ(g.attribute("data-label"), "a<b");

    mermaid::PositionedSequenceMessage hostile = self;
    hostile.isSelf = false;
    hostile.lineStyle = "dashed\"><script>x</script>";
    hostile.arrowHead = "filled\" onclick=\"y";
    hostile.label = "";
    const Element h = element(mermaid::sequenceMessageGroup(hostile));
    EXPECT_EQ(h.attribute("data-line-style"), hostile.lineStyle);
    EXPECT_EQ(h.attribute("data-arrow-head"), hostile.arrowHead);
    EXPECT_TRUE(h.all("script").empty());
    EXPECT_EQ(h.children[0].attribute("marker-end"), "url(#seq-arrow-open)");
    // A text element is written even for an empty label; its dy is 0.35 * 11 with the digits a
    // double gives.
    EXPECT_EQ(h.children[1].attribute("dy"), "3.8499999999999996");

    mermaid::PositionedSequenceActor actor{"u", "User", "actor", 100, 10, 80, 40};
    const Element person = element(mermaid::sequenceActorGroup(actor));
    // An actor's x is its centre. The figure starts 18 to the left of 100, which is 12 of its own
    // units at scale 1.5. The stroke width is divided by the same scale, 1 / 1.5, so that it is
    // drawn one unit wide.
    EXPECT_EQ(person.children[0].attribute("transform"), "translate(82.0,12.0) scale(1.5)");
    EXPECT_EQ(person.all("path").front()->attribute("stroke-width"), "0.6666666666666666");
    EXPECT_EQ(person.children[1].attribute("y"), "64.0");
    // A type that is not "actor" gets the box, from 100 - 80 / 2 = 60, and is still kept, escaped,
    // in data-type.
    actor.type = "participant\" x=\"1";
    const Element box = element(mermaid::sequenceActorGroup(actor));
    EXPECT_EQ(box.attribute("data-type"), actor.type);
    EXPECT_EQ(box.children[0].attribute("x"), "60.0");

    mermaid::PositionedSequenceNote note{"hi", 0, 0, 50, 20, "", {"A&", "B"}};
    const Element n = element(mermaid::sequenceNoteGroup(note));
    EXPECT_EQ(n.attribute("data-actors"), "A&,B");
    // The note's position is empty, so its attribute is left out rather than written empty.
    EXPECT_FALSE(n.attribute("data-position"));

    mermaid::PositionedSequenceBlock block;
    block.type = "loop";
    block.label = "two\nlines";
    block.dividers = {{30, ""}, {60, "else"}};
    const Element b = element(mermaid::sequenceBlockGroup(block));
    EXPECT_EQ(b.all("tspan")[0]->attribute("dy"), "-3.3000000000000007");
    // Both dividers get a line, but the one without a label gets no text: the two texts are the
    // block's own label and "else".
    EXPECT_EQ(b.all("line").size(), 2u);
    EXPECT_EQ(b.all("text").size(), 2u);
    // The tab is sized by the label's first line, here the longer one, plus 16, not by the whole
    // label as a single line.
    EXPECT_EQ(b.children[1].attribute("width"),
              mermaid::formatNumber(16 + mermaid::measureTextWidth("loop [two", 11, 600)));
}

TEST(XYChartSvg, NumberFormsAndBarPaths) {
    // One decimal at most, and none for whole numbers. A negative value that rounds to zero loses
    // its sign, and infinity becomes 0 so that no "inf" gets into the markup.
    const std::pair<double, const char*> geometry[] = {
        {12.349, "12.3"}, {3.0, "3"}, {-7.25, "-7.3"}, {-0.04, "0"}, {1.0 / 0.0, "0"}};
    for (const auto& [value, text] : geometry)
        EXPECT_EQ(mermaid::formatSvgNumber(value), text) << value;
    // Small values keep one decimal, while 12.7 and 123.4 are rounded to whole numbers; thousands
    // get commas, also behind a minus sign.
    const std::pair<double, const char*> tooltip[] = {
        {1234, "1,234"}, {-2500, "-2,500"}, {1234567, "1,234,567"}, {3.14, "3.1"}, {12.7, "13"},
        {123.4, "123"},  {0, "0"}};
    for (const auto& [value, text] : tooltip)
        EXPECT_EQ(mermaid::formatTooltipValue(value), text) << value;
    EXPECT_EQ(mermaid::verticalBarPath(10, 20, 40, 100, 8),
              "M10,28 Q10,20 18,20 L42,20 Q50,20 50,28 L50,112 Q50,120 42,120 L18,120 "
              "Q10,120 10,112 Z");
    // A bar without height has no room for rounded corners, so the path is a plain rectangle,
    // without curves.
    EXPECT_EQ(mermaid::verticalBarPath(10, 20, 40, 0, 8), "M10,20 h40 v0 h-40 Z");
    EXPECT_EQ(mermaid::horizontalBarPath(10, 20, 40, 0, 8), "M10,20 h40 v0 h-40 Z");
    EXPECT_EQ(mermaid::rotateAttribute(-90, {"t", 26, 190, -90}),
              R"~( transform="rotate(-90.0,26.0,190.0)")~");
    EXPECT_EQ(mermaid::escapeXmlText("<&\"'"), "&lt;&amp;&quot;'");
    // The tooltip is a fragment, and the group around it gives the parser a single root.
    const Element tip = element("<g>" + mermaid::xyTooltip("5", 100, 20) + "</g>");
    EXPECT_EQ(tip.children[0].attribute("y"), "4");

    mermaid::PositionedLine line;
    line.points = {{0, 0, 0, {}}, {10, 10, 0, {}}, {20, 0, 0, {}}};
    // Equal x steps and ys 0, 10, 0: the middle point has a horizontal tangent.
    EXPECT_EQ(mermaid::smoothLinePathData(line), "M0,0 C3.3,5 6.7,10 10,10 C13.3,10 16.7,5 20,0");
    line.points.resize(1);
    EXPECT_EQ(mermaid::smoothLinePathData(line), "M0,0");
}

TEST(XYChartSvg, ColoursHoverGroupsAndEscaping) {
    mermaid::PositionedXYChart chart;
    chart.width = 400, chart.height = 300;
    chart.plotArea = {40, 20, 300, 200};
    // The bar spans x 50 to 90, so its middle is 70, the same x as the line's point and the tick.
    chart.bars = {{50, 100, 40, 120, 1234, "Q1 <a&b>", 0, 0}};
    mermaid::PositionedLine line;
    line.points = {{70, 80, 3.14, "Q1 <a&b>"}};
    line.seriesIndex = 0;
    line.colorIndex = 1;
    chart.lines = {line};
    chart.xAxis.ticks = {{"Q1 <a&b>", 70, 220, 70, 225, 70, 235, "middle\" onload=\"x"}};
    chart.legend = {{"series \"1\"", 100, 280, mermaid::XYSeriesType::bar, 0, 0}};

    const std::string plain = mermaid::renderXYChartSvg(chart, colors, "Inter", false, false);
    const Element root = element(plain);
    EXPECT_EQ(root.attribute("data-xychart-colors"), "1");
    EXPECT_NE(plain.find("--xychart-color-0: var(--accent, #3b82f6);"), std::string::npos);
    EXPECT_NE(plain.find("--xychart-color-1: #"), std::string::npos);
    EXPECT_NE(plain.find(".xychart-bar.xychart-color-1 {"), std::string::npos);
    const auto labels = root.all("text");
    // An anchor outside the known values is replaced by "middle" rather than escaped, so nothing
    // of the given text gets through.
    EXPECT_EQ(labels[0]->attribute("text-anchor"), "middle");
    EXPECT_FALSE(labels[0]->attribute("onload"));
    EXPECT_EQ(labels[0]->text, "Q1 <a&b>");
    // Groups exist only for hovering; the static chart draws its marks without them.
    EXPECT_EQ(root.all("g").size(), 0u);
    EXPECT_EQ(root.all("circle").back()->attribute("r"), "5.0") << "dots for a short line";

    const std::string interactive = mermaid::renderXYChartSvg(chart, colors, "Inter", false, true);
    const Element hover = element(interactive);
    std::vector<const Element*> groups = hover.all("g");
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0]->attribute("class"), "xychart-bar-group");
    EXPECT_EQ(groups[0]->all("title").front()->text, "Q1 <a&b>: 1,234");
    EXPECT_EQ(groups[1]->attribute("class"), "xychart-dot-group");
    EXPECT_EQ(groups[1]->all("title").front()->text, "Q1 <a&b>: 3.1");
    // The first child is a circle of radius 15, wider than the drawn dot, so the pointer need not
    // hit the dot exactly.
    EXPECT_EQ(groups[1]->children[0].attribute("r"), "15.0");
    EXPECT_NE(interactive.find(".xychart-tip { opacity: 0;"), std::string::npos);

    // Two lines sharing an x share one group with both rows in its tooltip.
    mermaid::PositionedLine second = line;
    second.seriesIndex = 1;
    second.colorIndex = 2;
    second.points[0].y = 120;
    second.points[0].value = 12.7;
    chart.lines.push_back(second);
    // With the bars gone, the one remaining group must be the one the two lines share.
    chart.bars.clear();
    const Element shared = element(mermaid::renderXYChartSvg(chart, colors, "Inter", false, true));
    groups = shared.all("g");
    ASSERT_EQ(groups.size(), 1u);
    // The hover area reaches 15 beyond the points on each side: 2 * 15 = 30 wide, and from y 80 to
    // 120 that makes 40 + 30 = 70 high.
    EXPECT_EQ(groups[0]->children[0].attribute("width"), "30");
    EXPECT_EQ(groups[0]->children[0].attribute("height"), "70");
    EXPECT_EQ(groups[0]->all("title").front()->text, "Q1 <a&b>: 3.1 \u00B7 13");
    std::string tipText;
    for (const auto* text : groups[0]->all("text"))
        tipText += text->text + "|";
    // The category comes first, then a name and a value for each line. Names are numbered from 1
    // although seriesIndex starts at 0.
    EXPECT_EQ(tipText, "Q1 <a&b>|Line 1|3.1|Line 2|13|");
}

TEST(XYChartModel, SeriesTypesFromTheirRawValuesAndEmptyCharts) {
    EXPECT_EQ(mermaid::xySeriesType("bar"), mermaid::XYSeriesType::bar);
    EXPECT_EQ(mermaid::xySeriesType("line"), mermaid::XYSeriesType::line);
    EXPECT_EQ(mermaid::xySeriesType("Bar"), std::nullopt);
    EXPECT_EQ(mermaid::xySeriesType("area"), std::nullopt);
    EXPECT_EQ(mermaid::PositionedXYChart::empty(), mermaid::PositionedXYChart::empty());
    // An empty chart is still a whole document with its style element.
    const Element root = element(mermaid::renderXYChartSvg(mermaid::PositionedXYChart::empty(),
                                                           colors, "Inter", false, true));
    EXPECT_EQ(root.all("style").size(), 2u);
    EXPECT_EQ(root.attribute("data-xychart-colors"), "0");
}

TEST(SvgMarkup, LengthSyntax) {
    // A number needs a digit in front, but its fraction may be empty, as in "1.rem", and the unit
    // is optional.
    for (const char* good : {"1", "2.5", "3px", "0.5em", "10%", "1.rem"})
        EXPECT_TRUE(mermaid::svg::isLengthSyntax(good)) << good;
    // Signs, exponents, spaces, functions and a second dot are all refused, and so is a quote or
    // semicolon that could end the attribute or the style declaration.
    for (const char* bad :
         {"", "-1px", "px", "1e9px", "calc(1px)", "1px;x", "url(#a)", "3 px", "1..2", "1\"px"})
        EXPECT_FALSE(mermaid::svg::isLengthSyntax(bad)) << bad;
    // A control character becomes U+FFFD and a tab a space. Malformed or forbidden sequences are
    // replaced byte by byte: 2 for the overlong zero, 3 for U+FFFE and 4 for a code point past
    // U+10FFFF, nine in a row.
    EXPECT_EQ(mermaid::svg::xmlCharacters("a\x01\tb\xc0\x80\xef\xbf\xbe\xf4\x90\x80\x80 ok"),
              "a\uFFFD b\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD ok");
    // Line ends follow XML's rule: "\r\n" is one newline and a lone "\r" is one too, so "\n\r"
    // gives two.
    EXPECT_EQ(mermaid::svg::xmlCharacters("a\r\nb\rc\n\r"), "a\nb\nc\n\n");
}

} // namespace
