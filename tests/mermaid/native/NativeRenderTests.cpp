// The native renderer's own rules: colours read and mixed, themes, edge styles, layout dispatch,
// image sizes and fitting, and the frame that keeps the painter's state.

#include "mermaid/native/DiagramRenderer.hpp"
#include "mermaid/native/GraphLayout.hpp"
#include "mermaid/native/ImageRenderer.hpp"
#include "mermaid/native/MermaidRenderer.hpp"
#include "mermaid/native/NativeTestSupport.hpp"
#include "mermaid/parse/ClassDiagram.hpp"
#include "mermaid/parse/ErDiagram.hpp"
#include "mermaid/parse/MermaidParser.hpp"

#include "mermaid/theme/Contrast.hpp"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

using namespace mermaid::native;

// A text is trimmed, loses a leading "#", and is then read by its length. Short forms double their
// digits, so "#F008" has alpha 0x88, which is 136. Other texts are read as far as their hex digits
// go: "#12345z" stops after 12345, which is 0x012345, or 1, 35, 69. A text with no usable digits
// becomes opaque black rather than an error.
TEST(NativeColour, HexTextsReadAsTheirLengthSays) {
    struct Case {
        const char* text;
        int r, g, b, a;
    } cases[] = {
        {"#FF000080", 255, 0, 0, 128},
        {" #00ff00\n", 0, 255, 0, 255},
        {"", 0, 0, 0, 255},
        // The CSS short forms, as diagrams write them in their styles.
        {"#0f0", 0, 255, 0, 255},
        {"#fff", 255, 255, 255, 255},
        {"#333", 51, 51, 51, 255},
        {"#F008", 255, 0, 0, 136},
        {"#ff", 0, 0, 0, 255},
        {"#12g", 0, 0, 0, 255},      // neither short form nor long
        {"#12345z", 1, 35, 69, 255}, // digits before the stop
        {"0xFF0000", 0, 255, 0, 0},  // eight characters: the RRGGBBAA branch
        {"red", 0, 0, 0, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const QColor colour = colorFromHex(c.text);
        EXPECT_EQ(colour.red(), c.r);
        EXPECT_EQ(colour.green(), c.g);
        EXPECT_EQ(colour.blue(), c.b);
        EXPECT_EQ(colour.alpha(), c.a);
    }
}

// The two writers differ on fractions. 0.999 of 255 is 254.7, which hexString cuts to FE, while
// cssHexColor takes 0.5 of 255, which is 127.5, up to 80 in hex. Swapping one for the other shifts
// colours by a level.
TEST(NativeColour, WritingTruncatesOrRoundsAndMixingClamps) {
    EXPECT_EQ(hexString(QColor::fromRgbF(1, 1, 1)), "#FFFFFF");
    EXPECT_EQ(hexString(QColor::fromRgbF(0.999f, 0, 0)).substr(0, 3), "#FE");
    EXPECT_EQ(cssHexColor(QColor::fromRgbF(1, 0.5f, 0)), "#FF8000");
    // A default QColor is invalid, and for it cssHexColor gives an empty optional, so a caller has
    // to check before dereferencing.
    EXPECT_FALSE(cssHexColor(QColor()));
    const QColor black = QColor::fromRgbF(0, 0, 0), white = QColor::fromRgbF(1, 1, 1);
    // The mixing amount is held to 0..1: 1.7 acts as 1 and -2 as 0. A NaN lands on the second
    // colour instead of spreading into the channels.
    EXPECT_TRUE(colorEquals(mixed(black, white, 1.7), white));
    EXPECT_TRUE(colorEquals(mixed(black, white, -2), black));
    EXPECT_TRUE(colorEquals(mixed(black, white, std::nan("")), white));
    // The tolerance is about half of one 8-bit level (1/255 is 0.0039), so a result that is a
    // whole level off fails.
    EXPECT_NEAR(mixed(black, white, 0.5).redF(), 0.5, 0.002);
    EXPECT_TRUE(colorEquals(darkened(white, 1), black));
    // Equality includes alpha: two reds of different opacity are different colours.
    EXPECT_FALSE(colorEquals(QColor::fromRgbF(1, 0, 0, 1), QColor::fromRgbF(1, 0, 0, 0.5f)));
}

// With just a background and a foreground given, the theme derives its other colours by mixing the
// two. Setting accent or muted afterwards must change the derived values, which shows that they
// are worked out on each call and not stored at construction.
TEST(NativeTheme, DerivedColoursLookupsAndEquality) {
    native_test::ensureGuiApp();
    DiagramTheme theme(colorFromHex("#FFFFFF"), colorFromHex("#27272A"));
    // The line colour lies halfway between white and the foreground. 0x27 is 39, or 0.153 of full,
    // so red should be (1 + 0.153) / 2 = 0.576.
    EXPECT_NEAR(theme.effectiveLine().redF(), (1 + 0x27 / 255.0) / 2, 0.002);
    EXPECT_TRUE(colorEquals(theme.effectiveAccent(), theme.foreground));
    // With no accent the arrow is 85% of the way from background to foreground: 1 - 0.85 * 0.847 =
    // 0.28. Once an accent is set below, the arrow is that accent unmixed.
    EXPECT_NEAR(theme.effectiveArrow().greenF(), 1 - 0.85 * (1 - 0x27 / 255.0), 0.002);
    theme.accent = colorFromHex("#0000FF");
    theme.muted = colorFromHex("#00FF00");
    EXPECT_TRUE(colorEquals(theme.effectiveArrow(), *theme.accent));
    // Secondary text is the muted colour, at the nearest shade that reads on white.
    EXPECT_TRUE(colorEquals(theme.effectiveTextSecondary(), theme.effectiveMuted()));
    // Pure green on white has a contrast of about 1.4, far below the 4.5 that WCAG asks of normal
    // text, so this muted colour passes only if the theme shifts it to a darker shade.
    EXPECT_GE(mermaid::contrastRatio(*cssHexColor(theme.effectiveTextSecondary()), "#FFFFFF"), 4.5);
    EXPECT_TRUE(colorEquals(theme.nodeFillColor({{"fill", "#FF0000"}}), QColor::fromRgbF(1, 0, 0)));
    // A colour written by name is that colour; a text that is no colour reads as the hex
    // reader reads it.
    EXPECT_TRUE(colorEquals(theme.nodeFillColor({{"fill", "red"}}), QColor::fromRgbF(1, 0, 0)));
    EXPECT_TRUE(colorEquals(theme.nodeTextColor({{"color", " white"}}), QColor::fromRgbF(1, 1, 1)));
    EXPECT_TRUE(colorEquals(theme.nodeFillColor({{"fill", "bogus"}}), QColor::fromRgbF(0, 0, 0)));
    EXPECT_TRUE(colorEquals(theme.nodeFillColor({}), theme.effectiveSurface()));
    // A node's own styles are the same lookups.
    const mermaid::MermaidNode node{"a", {{"stroke", "#00FF00"}, {"color", "#0000FF"}}};
    // The node sets stroke and color but no fill, so its fill falls back to the theme's surface
    // while the other two lookups return what it wrote.
    EXPECT_TRUE(colorEquals(theme.nodeFillColor(node), theme.effectiveSurface()));
    EXPECT_TRUE(colorEquals(theme.nodeStrokeColor(node), QColor::fromRgbF(0, 1, 0)));
    EXPECT_TRUE(colorEquals(theme.nodeTextColor(node), QColor::fromRgbF(0, 0, 1)));

    // Theme names match in any letter case, and with a hyphen where the listed name has a space.
    // The index 11 also pins the order of the list: inserting a theme before this one breaks the
    // test.
    for (const char* name : {"GitHub Dark", "github-dark", "GITHUB DARK"})
        EXPECT_EQ(DiagramTheme::named(name), DiagramTheme::allThemes()[11].second) << name;
    // These near misses must find nothing: part of a name, words run together, an underscore, and
    // a leading space, which shows that names are not trimmed as colour texts are.
    for (const char* name : {"GitHub", "githubDark", "github_dark", " github-dark"})
        EXPECT_FALSE(DiagramTheme::named(name)) << name;
    EXPECT_EQ(DiagramTheme::allThemes().size(), 17u);
    EXPECT_EQ(DiagramTheme::defaultTheme(), DiagramTheme::zincLight());
    // Equality covers more than colours. The transparency flag counts here and the font below, so
    // code that compares themes to decide on redrawing notices both.
    EXPECT_NE(DiagramTheme::zincLight().withTransparent(true), DiagramTheme::zincLight());
    DiagramTheme bigger = DiagramTheme::zincLight();
    bigger.font.setPixelSize(20);
    EXPECT_NE(bigger, DiagramTheme::zincLight());
}

// A width may have leading space and a unit, but the unit must follow the number directly, so "3
// px" is refused. "1e400" is beyond a double's range and gives no width rather than infinity.
TEST(NativeEdges, StyleTextsAndWidths) {
    struct WidthCase {
        const char* text;
        std::optional<double> width;
    } widths[] = {
        {" 3px", 3},        {"2.5pt", 2.5},         {"3 px", std::nullopt}, {"thin", std::nullopt},
        {"", std::nullopt}, {"1e400", std::nullopt}};
    for (const auto& c : widths)
        EXPECT_EQ(readStrokeWidth(c.text), c.width) << c.text;

    // The edge's style name is read in any letter case. The start arrow is never set, so the
    // source end must come out as none while the target has its arrow.
    mermaid::PositionedEdgePayload edge;
    edge.style = "Dotted";
    edge.hasArrowEnd = true;
    EdgeStyle style = edgeStyleOf(edge);
    EXPECT_EQ(style.lineStyle, LineStyle::dotted);
    EXPECT_EQ(style.targetArrow, ArrowHead::arrow);
    EXPECT_EQ(style.sourceArrow, ArrowHead::none);
    // The name "thick" alone yields a width of 2, since the inline style gives a colour but no
    // width. An explicit strokeWidth, set to 3 below, takes precedence over the name.
    edge.style = "thick";
    edge.inlineStyle = std::map<std::string, std::string>{{"stroke", "#FF0000"}};
    style = edgeStyleOf(edge);
    const EdgeRenderer renderer(RenderConfig::shared());
    EXPECT_EQ(renderer.edgeWidth(style), 2);
    EXPECT_EQ(style.color, "#FF0000");
    style.strokeWidth = 3;
    EXPECT_EQ(renderer.edgeWidth(style), 3);
}

// The visible lengths follow from fixed patterns. Dotted is 2 on and 4 off: at width 1 the caps
// make it 3 and 3, at width 1.5 they make it 3.5 and 2.5. Dashed is 8 on and 4 off: at width 2
// that shows as 10 and 2. QPen counts dash lengths in pen widths, so the renderer has to allow for
// the width to keep these numbers.
TEST(NativeEdges, DashesAreInDrawingUnitsWhateverTheWidth) {
    // A horizontal edge drawn four times magnified: the lengths of its inked and blank runs along
    // the middle of the line. Round caps lengthen each dash by the line's width and shorten
    // each gap by as much; the pattern itself must not grow with the width.
    native_test::ensureGuiApp();
    struct Case {
        LineStyle line;
        std::optional<double> width;
        double on, off; ///< visible lengths in drawing units
    } cases[] = {
        {LineStyle::dotted, std::nullopt, 3, 3},
        {LineStyle::dashed, std::nullopt, 9, 3},
        {LineStyle::dashed, 2.0, 10, 2},
        {LineStyle::dotted, 1.5, 3.5, 2.5},
    };
    const EdgeRenderer renderer(RenderConfig::shared());
    const double zoom = 4;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.line) << " width " << c.width.value_or(1));
        // At zoom 4 the picture is 70 by 10 drawing units, which leaves a margin of 2 units at
        // both ends of the line and puts its middle on pixel row 20.
        QImage image(280, 40, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            // The painter lives in its own block so that it has finished with the image before the
            // pixels are read.
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.scale(zoom, zoom);
            EdgeStyle style;
            style.lineStyle = c.line;
            style.strokeWidth = c.width;
            style.color = "#000000";
            renderer.drawEdgePath({{2, 5}, {68, 5}}, style, painter, DiagramTheme::zincLight());
        }
        // The loop turns the pixel row into run lengths. It starts in the blank state, so off[0]
        // is the left margin, on[0] the first dash, off[1] the first gap, and so on alternately. A
        // run is stored when the colour flips, so the run still open at the right edge is dropped.
        std::vector<int> on, off;
        bool inked = false;
        int run = 0;
        for (int x = 0; x < image.width(); ++x) {
            const bool ink = qGray(image.pixel(x, int(5 * zoom))) < 128;
            if (ink == inked) {
                ++run;
                continue;
            }
            (inked ? on : off).push_back(run);
            inked = ink;
            run = 1;
        }
        // The first blank run is the margin before the line and the last dash may be cut.
        ASSERT_GE(on.size(), 4u);
        // These asserts must come before the indexing below, which would otherwise read past the
        // end if the line came out solid or missing.
        ASSERT_GE(off.size(), 4u);
        // At width 2 a dashed line should show 10 units, or 40 pixels. A pattern that grew with
        // the pen would give 16 + 2 units, 72 pixels, well outside the tolerance of 3.
        EXPECT_NEAR(on[1], c.on * zoom, 3);
        EXPECT_NEAR(off[2], c.off * zoom, 3);
    }
}

// The midpoint is found by length, not by counting points. The third path is 10 + 30 = 40 long, so
// its middle is 20 along: the whole first piece and 10 into the second, at (10, 10). No points
// give the origin, and a path of zero length gives its own point instead of dividing by zero.
TEST(NativeGeometry, PolylineMidpointAndSmoothLine) {
    EXPECT_EQ(polylineMidpoint({}), QPointF(0, 0));
    EXPECT_EQ(polylineMidpoint({{4, 5}}), QPointF(4, 5));
    EXPECT_EQ(polylineMidpoint({{0, 0}, {0, 10}, {30, 10}}), QPointF(10, 10));
    EXPECT_EQ(polylineMidpoint({{2, 2}, {2, 2}}), QPointF(2, 2));
    // Through (0,0), (10,10), (20,0) the spline turns at the middle point: its tangent there is
    // horizontal, so the control points beside it share its height.
    const QPainterPath path = smoothLinePath({{0, 0}, {10, 10}, {20, 0}}, 0);
    // Seven elements are one move and two cubic curves of three elements each. Element 3 is the
    // middle point, so 2 and 4 are the control points on either side of it.
    ASSERT_EQ(path.elementCount(), 7);
    EXPECT_NEAR(path.elementAt(2).y, 10, 1e-9);
    EXPECT_NEAR(path.elementAt(4).y, 10, 1e-9);
    // The second argument moves the path downwards: the last point's y is 2 + 3 = 5. With two
    // points, element 1 is already the end of the line.
    EXPECT_EQ(smoothLinePath({{1, 1}, {2, 2}}, 3).elementAt(1).y, 5);
}

TEST(NativeShapes, OutlinesByName) {
    // Corners of a 100 by 40 node that tell the outlines apart; a name the table does not know
    // (in any letter case) is the plain rectangle.
    struct Case {
        const char* shape;
        // Points are measured from the node's top left with y downwards. So {3, 2} is near the
        // top-left corner and {3, 38} near the bottom-left: lean-right leaves the first outside
        // and holds the second, and lean-left does the reverse.
        QPointF point;
        bool inside;
    } cases[] = {
        {"lean-right", {3, 2}, false},    {"lean-right", {3, 38}, true},
        {"lean-right", {97, 2}, true},    {"lean-right", {97, 38}, false},
        {"lean-left", {3, 2}, true},      {"lean-left", {3, 38}, false},
        {"lean-left", {97, 38}, true},    {"diamond", {3, 2}, false},
        {"diamond", {50, 20}, true},      {"Diamond", {3, 2}, true},
        {"no-such-shape", {1, 39}, true}, {"stadium", {2, 2}, false},
        {"stadium", {2, 20}, true},       {"rounded", {1, 1}, false},
        {"rounded", {3, 20}, true},       {"cylinder", {50, 3}, false},
        {"cylinder", {50, 20}, true},     {"asymmetric", {2, 2}, false},
        {"asymmetric", {2, 20}, true},    {"hexagon", {3, 2}, false},
    };
    const NodeShapeRenderer renderer(RenderConfig::shared());
    for (const auto& c : cases)
        EXPECT_EQ(renderer.shapePath(c.shape, QRectF(0, 0, 100, 40)).contains(c.point), c.inside)
            << c.shape << " at " << c.point.x() << "," << c.point.y();
}

TEST(NativeLayout, DispatchByKindAndMismatchedPayloads) {
    const GraphLayout layout{};
    // The type says class diagram but the payload is an ER diagram. The layout must follow the
    // type and return empty content of that kind, so that a caller who picks the variant by type
    // can still use std::get without a throw.
    mermaid::MermaidGraph mismatched{mermaid::DiagramType::classDiagram, mermaid::ErDiagram{}};
    const mermaid::PositionedGraph empty = layout.layout(mismatched);
    EXPECT_EQ(empty.width, 0);
    ASSERT_TRUE(std::holds_alternative<mermaid::ClassDiagramContent>(empty.content));
    EXPECT_TRUE(std::get<mermaid::ClassDiagramContent>(empty.content).classes.empty());

    // Relationships without entities are not laid out at all.
    const auto er = mermaid::parseDiagram("erDiagram\n");
    EXPECT_EQ(layout.layout(er).width, 0);

    // Only flowcharts and state diagrams take the spacing.
    const auto sequence = mermaid::parseDiagram("sequenceDiagram\nA->>B: hi\n");
    const auto flow = mermaid::parseDiagram("graph TD\nA --> B\n");
    // The two layouts differ in their configuration alone, so any difference in width comes from
    // the spacing. The sequence diagram must ignore it and the flowchart must grow.
    const GraphLayout wide{mermaid::LayoutConfig{100, 28, 48, 20}};
    EXPECT_EQ(layout.layout(sequence).width, wide.layout(sequence).width);
    EXPECT_LT(layout.layout(flow).width, wide.layout(flow).width);

    // The orientation is written in the header line of the source and must survive both parsing
    // and layout to reach the positioned chart.
    const auto vertical = layout.layout(mermaid::parseDiagram("xychart-beta\nbar [1, 2]\n"));
    const auto horizontal =
        layout.layout(mermaid::parseDiagram("xychart-beta horizontal\nbar [1, 2]\n"));
    EXPECT_FALSE(std::get<mermaid::XYChartContent>(vertical.content).chart.horizontal);
    EXPECT_TRUE(std::get<mermaid::XYChartContent>(horizontal.content).chart.horizontal);
}

/// A 200 by 100 flowchart whose one node fills it in pure red.
mermaid::PositionedGraph redBlock() {
    mermaid::PositionedGraph graph(mermaid::MermaidGraph{}, 200, 100);
    mermaid::FlowchartContent content;
    mermaid::PositionedNodePayload node;
    node.shape = "rectangle";
    node.width = 200, node.height = 100;
    // The stroke is red as well as the fill, so that samples near the node's border still pass
    // isRed.
    node.inlineStyle = {{"fill", "#FF0000"}, {"stroke", "#FF0000"}};
    content.nodes.push_back(node);
    graph.content = content;
    return graph;
}

bool isRed(QRgb pixel) {
    // The limits forgive small rounding but not blending: red mixed half with white is about (255,
    // 127, 127) and fails.
    return qRed(pixel) > 240 && qGreen(pixel) < 20 && qBlue(pixel) < 20;
}

/// A 200 by 200 diagram drawn eight times magnified in the light theme; whether each point
/// (in diagram units) is inked or left blank, as expected.
void expectInk(const mermaid::PositionedGraph& graph,
               const std::vector<std::pair<QPointF, bool>>& points) {
    // A drawing unit covers eight pixels, so thin strokes have solid cores to sample. The point
    // (103, 54) is read at pixel (824, 432).
    const double zoom = 8;
    QImage image(int(200 * zoom), int(200 * zoom), QImage::Format_RGB32);
    {
        // Nothing fills the image beforehand, so the render has to paint its background over the
        // whole rectangle for the blank points to read as light.
        QPainter painter(&image);
        painter.scale(zoom, zoom);
        DiagramRenderer(DiagramTheme::zincLight(), RenderConfig::shared())
            .render(graph, painter, QRectF(0, 0, 200, 200));
    }
    for (const auto& [point, inked] : points) {
        // Inked means a grey below 220 and blank one above 245. A value between the two fails
        // either way, so a test point must not sit on the soft edge of a stroke.
        const int gray = qGray(image.pixel((point * zoom).toPoint()));
        if (inked)
            EXPECT_LT(gray, 220) << point.x() << "," << point.y();
        else
            EXPECT_GT(gray, 245) << point.x() << "," << point.y();
    }
}

TEST(NativeEr, CardinalityMarkersStandWhereTheirKindSays) {
    // A relationship ending at (100, 50) and coming from straight below; points on and off each
    // marker's strokes (none on the line itself except a circle's middle, which the circle's
    // fill covers).
    native_test::ensureGuiApp();
    struct Case {
        const char* kind;
        // The marker's end is at y 50. "one" has bars at y 54 and 58, blank between them at 56.
        // "zero-one" has a bar at 54 and a circle of radius 4 around (100, 62), so (104, 62) is on
        // its rim. "zero-many" has its circle around (100, 70), beyond the crow's foot. "One"
        // draws no marker, because kinds are matched by exact case.
        std::vector<std::pair<QPointF, bool>> inked;
    } cases[] = {
        {"one", {{{103, 54}, true}, {{97, 58}, true}, {{103, 56}, false}, {{103, 62}, false}}},
        {"zero-one", {{{103, 54}, true}, {{104, 62}, true}, {{100, 62}, false}}},
        {"many", {{{103.5, 60}, true}, {{96.5, 60}, true}, {{103, 54}, false}, {{106, 62}, false}}},
        {"zero-many", {{{103.5, 60}, true}, {{104, 70}, true}, {{100, 70}, false}}},
        {"One", {{{103, 54}, false}, {{103.5, 60}, false}, {{104, 62}, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        mermaid::PositionedGraph graph(mermaid::MermaidGraph{mermaid::DiagramType::erDiagram, {}},
                                       200, 200);
        mermaid::ErDiagramContent content;
        mermaid::PositionedErEntity entity;
        // The entity covers 150 to 190 both ways, clear of the sampled points, so any ink found
        // there belongs to the relationship.
        entity.x = 150, entity.y = 150, entity.width = 40, entity.height = 40;
        content.entities.push_back(entity);
        mermaid::PositionedErRelationship relation;
        // cardinality2 belongs to the last point of the path, here (100, 50). The other end is
        // left unset.
        relation.cardinality2 = c.kind;
        relation.identifying = true;
        relation.points = {{100, 150}, {100, 50}};
        content.relationships.push_back(relation);
        graph.content = content;
        expectInk(graph, c.inked);
    }
}

// A relation of an entity to itself has its label beside its loop: drawn on the middle of the
// line, the label's box would hide the loop and read as lying on it.
TEST(NativeEr, ALabelWithAPlaceOfItsOwnIsDrawnThereAndLeavesTheLineWhole) {
    native_test::ensureGuiApp();
    mermaid::PositionedGraph graph(mermaid::MermaidGraph{mermaid::DiagramType::erDiagram, {}}, 200,
                                   200);
    mermaid::ErDiagramContent content;
    mermaid::PositionedErEntity entity;
    entity.x = 150, entity.y = 150, entity.width = 40, entity.height = 40;
    content.entities.push_back(entity);
    mermaid::PositionedErRelationship relation;
    // Mermaid draws identifying relationships solid. A dashed line could have a gap at one of the
    // heights sampled below and look broken for the wrong reason.
    relation.identifying = true;
    relation.label = "manages";
    relation.points = {{100, 150}, {100, 50}};
    // The place is 55 units left of the line, while the line's own middle is (100, 100), so the
    // two possible positions of the label cannot overlap in the checks.
    relation.labelCentre = mermaid::ErPoint{45, 60};
    content.relationships.push_back(relation);
    graph.content = content;
    const double zoom = 4;
    QImage image(int(200 * zoom), int(200 * zoom), QImage::Format_RGB32);
    {
        QPainter painter(&image);
        painter.scale(zoom, zoom);
        DiagramRenderer(DiagramTheme::zincLight(), RenderConfig::shared())
            .render(graph, painter, QRectF(0, 0, 200, 200));
    }
    // Counts dark pixels in an area given in diagram units. The far sides are excluded, so
    // neighbouring areas would not share pixels.
    const auto inkIn = [&](QRectF area) {
        int count = 0;
        for (int y = int(area.top() * zoom); y < int(area.bottom() * zoom); ++y)
            for (int x = int(area.left() * zoom); x < int(area.right() * zoom); ++x)
                count += qGray(image.pixel(x, y)) < 200;
        return count;
    };
    EXPECT_GT(inkIn(QRectF(20, 54, 50, 12)), 40) << "the label is not where it was placed";
    // This strip ends 2 units short of the line at x 100 and spans the heights around its middle.
    // A label centred on the line would reach into it, while the line itself does not.
    EXPECT_EQ(inkIn(QRectF(80, 90, 18, 20)), 0) << "a label is drawn on the line's middle";
    for (double y : {92.0, 100.0, 108.0})
        EXPECT_LT(qGray(image.pixel(QPoint(int(100 * zoom), int(y * zoom)))), 220) << y;
}

TEST(NativeClass, MarkersTakeTheirShapeFillAndEndFromTheRelationship) {
    // A relationship from (100, 150) up to (100, 50): the marker's tip is the end "markerAt"
    // names (the last point unless it is exactly "from"); hollow markers are filled with the
    // background over the line, the composition diamond with the arrow colour.
    native_test::ensureGuiApp();
    struct Case {
        const char* type;
        const char* markerAt;
        // The first case samples (100, 59), which is on the line but inside the triangle, so a
        // blank there proves that the fill hides the line; (102, 62) is on the triangle's base.
        // With "from" the same points are mirrored to the other end: 150 - 9 = 141 and 150 - 12 =
        // 138. An empty markerAt acts as "to", and "Inheritance" gets the plain open arrow because
        // types are matched by exact case.
        std::vector<std::pair<QPointF, bool>> inked;
    } cases[] = {
        {"inheritance", "to", {{{100, 59}, false}, {{102, 62}, true}, {{100, 141}, true}}},
        {"realization", "", {{{100, 59}, false}, {{102, 62}, true}}},
        {"inheritance", "from", {{{100, 141}, false}, {{102, 138}, true}, {{100, 59}, true}}},
        {"composition", "to", {{{100, 56}, true}, {{102.5, 59}, true}}},
        {"aggregation", "to", {{{100, 56}, false}, {{102.5, 59}, true}}},
        {"association", "to", {{{98.5, 54}, true}, {{102, 62}, false}, {{97, 57}, true}}},
        {"Inheritance", "to", {{{102, 62}, false}, {{98.5, 54}, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " at " + c.markerAt);
        mermaid::PositionedGraph graph(
            mermaid::MermaidGraph{mermaid::DiagramType::classDiagram, {}}, 200, 200);
        mermaid::ClassDiagramContent content;
        mermaid::PositionedClassNode box;
        box.x = 150, box.y = 150, box.width = 40, box.height = 40;
        content.classes.push_back(box);
        mermaid::PositionedClassRelationship relation;
        relation.type = c.type;
        relation.markerAt = c.markerAt;
        relation.points = {{100, 150}, {100, 50}};
        content.relationships.push_back(relation);
        graph.content = content;
        expectInk(graph, c.inked);
    }
}

TEST(NativeSequence, MessageLinesAndHeadsByTheirExactNames) {
    // A message from x 20 to 100 at y 50. Only "dashed" dashes the line (6 on, 4 off: blank at
    // x 28); "open" and "cross" are stroked, every other head is the filled triangle.
    native_test::ensureGuiApp();
    // The head's points are a little above the line at y 50, so the line's own ink cannot pass for
    // a head. The dashes start at x 20: ink to 26, blank to 30, which puts 28 in the middle of the
    // first gap.
    const QPointF inTriangle(93, 48.8), onOpenArm(96, 48.75), onCross(96, 48.5), inGap(28, 50);
    struct Case {
        const char* line;
        const char* head;
        std::vector<std::pair<QPointF, bool>> inked;
    } cases[] = {
        {"dashed", "filled", {{inGap, false}, {inTriangle, true}}},
        {"Dashed", "", {{inGap, true}, {inTriangle, true}}},
        {"dotted", "Open", {{inGap, true}, {inTriangle, true}}},
        {"solid", "open", {{inTriangle, false}, {onOpenArm, true}}},
        {"solid", "cross", {{inTriangle, false}, {onCross, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.line) + " " + c.head);
        mermaid::PositionedGraph graph(
            mermaid::MermaidGraph{mermaid::DiagramType::sequenceDiagram, {}}, 200, 200);
        mermaid::SequenceDiagramContent content;
        mermaid::PositionedSequenceActor actor;
        actor.x = 150, actor.y = 150, actor.width = 40, actor.height = 30;
        content.actors.push_back(actor);
        mermaid::PositionedSequenceMessage message;
        message.lineStyle = c.line;
        message.arrowHead = c.head;
        message.x1 = 20, message.x2 = 100, message.y = 50;
        content.messages.push_back(message);
        graph.content = content;
        expectInk(graph, c.inked);
    }
}

// Preparing and rendering are separate steps, so one prepared diagram can be rendered at several
// scales and sizes. Requests that cannot give a picture return an empty optional instead of
// throwing.
TEST(NativeImages, SizesScalesAndFitting) {
    native_test::ensureGuiApp();
    const DiagramTheme theme = DiagramTheme::zincLight();
    MermaidImageRenderer renderer(theme, mermaid::LayoutConfig{});

    const PreparedDiagram tiny =
        renderer.prepare(mermaid::PositionedGraph(mermaid::MermaidGraph{}, 0, 0));
    // An empty graph still has bounds of 1 by 1, which keeps later scaling away from a zero size:
    // at scale 2 it gives a 2 by 2 image.
    EXPECT_EQ(tiny.bounds(), QRectF(0, 0, 1, 1));
    const auto two = renderPrepared(tiny, theme, 2);
    ASSERT_TRUE(two);
    EXPECT_EQ(two->size(), QSize(2, 2));
    EXPECT_FALSE(renderPrepared(tiny, theme, 0));
    // The target is less than one pixel wide, so there is nothing to draw into.
    EXPECT_FALSE(renderPreparedFitted(tiny, theme, QSizeF(0.9, 100)));
    EXPECT_FALSE(renderPrepared(tiny, theme, 1e9)); // refused, not a huge allocation

    // Fitting 200 by 100 into 400 by 400 doubles it and centres it: 100 rows above and below.
    const PreparedDiagram block = renderer.prepare(redBlock());
    // The smaller of 400 / 200 and 400 / 100 is chosen, so the scale is 2 and the block becomes
    // 400 by 200, on rows 100 to 300. The samples lie 5 rows to either side of those borders.
    const auto fitted = renderPreparedFitted(block, theme, QSizeF(400, 400));
    ASSERT_TRUE(fitted);
    EXPECT_FALSE(isRed(fitted->pixel(200, 95)));
    EXPECT_TRUE(isRed(fitted->pixel(200, 105)));
    EXPECT_TRUE(isRed(fitted->pixel(200, 295)));
    EXPECT_FALSE(isRed(fitted->pixel(200, 305)));
    EXPECT_EQ(fitted->pixelColor(5, 5), theme.background);

    const auto clear = renderPreparedFitted(block, theme.withTransparent(true), QSizeF(400, 400));
    ASSERT_TRUE(clear);
    // With a transparent theme the bands beside the fitted diagram keep zero alpha, where the
    // opaque theme fills them with its background.
    EXPECT_EQ(qAlpha(clear->pixel(5, 5)), 0);
    EXPECT_TRUE(isRed(clear->pixel(200, 200)));
}

TEST(NativeImages, TheFirstNodeOfATopDownFlowchartIsAtTheTop) {
    native_test::ensureGuiApp();
    const char* source = "graph TD\nA[Top] --> B[Bottom]\nstyle A fill:#FF0000\n";
    // The source is laid out once here for coordinates and again inside the renderer. Both use the
    // default configuration, and at scale 1.0 a layout unit is one pixel, so positions from this
    // layout can be used directly on the image.
    const auto graph = GraphLayout{}.layout(mermaid::parseDiagram(source));
    const auto& top = std::get<mermaid::FlowchartContent>(graph.content).nodes.at(0);
    const auto image = MermaidImageRenderer(DiagramTheme::zincLight(), {}).renderImage(source, 1.0);
    ASSERT_TRUE(image);
    // The node must lie in the upper half for the next check to mean anything: in a picture drawn
    // upside down, the sampled pixel would then not be the red node.
    ASSERT_LT(top.y + top.height, graph.height / 2);
    EXPECT_TRUE(isRed(image->pixel(int(top.x + 4), int(top.y + 4))));
}

// Both edges name the subgraph itself as an end. It has no nodes to give it a size or to take the
// edges, so the layout must give it a box of its own and route the edges to that.
TEST(NativeImages, AnEmptySubgraphIsAFramedBoxHoldingItsTitle) {
    native_test::ensureGuiApp();
    const char* source = "graph TD\na --> s\nsubgraph s [Waiting room]\nend\ns --> b\n";
    const auto graph = GraphLayout{}.layout(mermaid::parseDiagram(source));
    const auto& content = std::get<mermaid::FlowchartContent>(graph.content);
    ASSERT_EQ(content.groups.size(), 1u);
    const auto& box = content.groups[0];
    ASSERT_GE(box.width, 60);
    ASSERT_GE(box.height, 56);
    for (const auto& edge : content.edges)
        EXPECT_GE(edge.points.size(), 2u) << edge.source << "->" << edge.target;
    const auto image = MermaidImageRenderer(DiagramTheme::zincLight(), {}).renderImage(source, 1.0);
    ASSERT_TRUE(image);
    // The frame's left side is drawn at mid-height, and the title's letters inside the header.
    const int middle = int(box.y + box.height / 2);
    // The frame's stroke may fall on either side of its coordinate, so the darkest of three
    // neighbouring columns is taken and compared with the middle of the box.
    int frame = 255;
    for (int x = int(box.x) - 1; x <= int(box.x) + 1; ++x)
        frame = std::min(frame, qGray(image->pixel(x, middle)));
    EXPECT_LT(frame, qGray(image->pixel(int(box.x + box.width / 2), middle)));
    // The search stays 2 pixels inside the header so that the frame's own strokes are not mistaken
    // for letters.
    int darkest = 255;
    for (int x = int(box.x) + 2; x < int(box.x + box.width) - 2; ++x)
        for (int y = int(box.y) + 2; y < int(box.y + box.headerHeight) - 2; ++y)
            darkest = std::min(darkest, qGray(image->pixel(x, y)));
    EXPECT_LT(darkest, 160);
}

TEST(NativeFrame, MismatchedContentDrawsBackgroundAndThePainterIsLeftAsItWas) {
    native_test::ensureGuiApp();
    const DiagramTheme theme = DiagramTheme::zincDark();
    const DiagramRenderer renderer(theme, RenderConfig::shared());
    // The content is still a flowchart, but the type now claims a class diagram. The renderer must
    // notice the disagreement and draw no node.
    mermaid::PositionedGraph mismatched = redBlock();
    mismatched.diagram.type = mermaid::DiagramType::classDiagram;
    QImage image(200, 100, QImage::Format_ARGB32);
    image.fill(Qt::green);
    QPainter painter(&image);
    // The pen and the transform are deliberately not the defaults, so a renderer that reset the
    // painter instead of restoring it would be caught. The target at (-1, -2) cancels the shift,
    // so the drawing still covers the image from its top left.
    const QPen pen(Qt::blue, 3);
    painter.setPen(pen);
    painter.translate(1, 2);
    const QTransform before = painter.transform();
    // Both ways through render are checked for leaving the painter alone: first the one with
    // mismatched content, then a full drawing of the red block.
    renderer.render(mismatched, painter, QRectF(-1, -2, 200, 100));
    EXPECT_EQ(painter.pen(), pen);
    EXPECT_EQ(painter.transform(), before);
    renderer.render(redBlock(), painter, QRectF(-1, -2, 200, 100));
    EXPECT_EQ(painter.pen(), pen);
    EXPECT_EQ(painter.transform(), before);
    painter.end();

    // A fresh green image shows what the mismatched render paints: the centre would be red if the
    // node were drawn, and green if the background were left out.
    QImage only(200, 100, QImage::Format_ARGB32);
    only.fill(Qt::green);
    QPainter second(&only);
    renderer.render(mismatched, second, QRectF(0, 0, 200, 100));
    second.end();
    for (const QPoint at : {QPoint(1, 1), QPoint(100, 50), QPoint(198, 98)})
        EXPECT_EQ(only.pixelColor(at), theme.background);
}

TEST(NativeEntry, FailuresLeaveThePainterUntouchedAndReachTheFuture) {
    native_test::ensureGuiApp();
    EXPECT_EQ(MermaidRenderer::supportedDiagramTypes().size(), 6u);
    QImage image(50, 50, QImage::Format_ARGB32);
    image.fill(Qt::green);
    {
        QPainter painter(&image);
        EXPECT_ANY_THROW(MermaidRenderer::render("pie\n", painter, QRectF(0, 0, 50, 50),
                                                 DiagramTheme::zincDark()));
    }
    // The text has to be parsed before anything is painted, so a failure leaves the caller's
    // picture as it was, without even a background.
    EXPECT_EQ(image.pixelColor(25, 25), QColor(Qt::green));
    {
        QPainter painter(&image);
        MermaidRenderer::render("graph TD\nA --> B\n", painter, QRectF(0, 0, 50, 50),
                                DiagramTheme::zincDark());
    }
    EXPECT_EQ(image.pixelColor(1, 1), DiagramTheme::zincDark().background);

    // The call itself does not throw. The failure is kept in the future and rethrown by get(), so
    // a caller who never calls get() does not learn of it.
    auto failing = MermaidRenderer::prepareAsync("pie\n", DiagramTheme::zincLight());
    EXPECT_ANY_THROW(failing.get());
    auto prepared = MermaidRenderer::prepareAsync("graph LR\nA --> B\n", DiagramTheme::zincLight());
    EXPECT_GT(prepared.get().bounds().width(), 1);

    // Text output: box drawing, and no colour codes whatever the theme.
    const std::string text =
        MermaidRenderer::renderASCII("graph LR\nA --> B\n", DiagramTheme::allThemes()[2].second);
    // The character is the top-left corner of a drawn box. The escape character checked next
    // starts terminal colour codes, which must be absent.
    EXPECT_NE(text.find("\u250c"), std::string::npos) << text;
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
}

/// The document's view-box width and height, read from its opening element.
QSizeF viewBoxOf(const std::string& svg) {
    // The searched text is 13 characters long, which is the offset used below to land on the
    // width. If it is missing, the default QSizeF has a negative width, and if the numbers cannot
    // be read the width stays 0; the caller's check for a width above 0 catches both.
    const std::size_t at = svg.find("viewBox=\"0 0 ");
    if (at == std::string::npos)
        return {};
    double w = 0, h = 0;
    std::sscanf(svg.c_str() + at + 13, "%lf %lf", &w, &h);
    return {w, h};
}

TEST(NativeSvgImage, TheLiteralColourSvgLoadedByQtSvgAtTheRenderersScale) {
    native_test::ensureGuiApp();
    const char* source = "graph LR\nA[Start] --> B[Finish]\n";
    MermaidImageRenderer renderer(DiagramTheme::zincDark(), {});
    renderer.scale = 3;
    const std::string svg = renderer.renderSVG(source);
    const QSizeF box = viewBoxOf(svg);
    ASSERT_GT(box.width(), 0);
    const auto image = renderer.renderSVGImage(source);
    ASSERT_TRUE(image);
    // The pixel size is the view box times 3 with the fraction cut off. The device pixel ratio is
    // 3 too, so the image still shows at the diagram's own size on screen.
    EXPECT_EQ(image->width(), int(box.width() * 3));
    EXPECT_EQ(image->height(), int(box.height() * 3));
    EXPECT_EQ(image->devicePixelRatio(), 3);
    // The dark background is the SVG's own literal one, and the labels are drawn on it.
    EXPECT_EQ(image->pixelColor(2, 2).rgba(), DiagramTheme::zincDark().background.rgba());
    const auto stats = native_test::pixelStats(*image, DiagramTheme::zincDark().background,
                                               DiagramTheme::zincDark().foreground);
    EXPECT_GT(stats.darkShare, 0);

    // Parse errors reach the caller, as renderSVG's do.
    EXPECT_THROW(renderer.renderSVGImage("graph XY\nA --> B\n"), mermaid::MermaidParseError);
}

TEST(NativeSvgImage, LoaderScalesWhatItReadsAndRefusesTheRest) {
    native_test::ensureGuiApp();
    const QByteArray red = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"5\">"
                           "<rect width=\"10\" height=\"5\" fill=\"#FF0000\"/></svg>";
    const auto image = imageFromSVGData(red, 2.5);
    ASSERT_TRUE(image);
    // 10 by 5 at 2.5 is 25 by 12.5, and the half pixel is cut off, not rounded up.
    EXPECT_EQ(image->size(), QSize(25, 12));
    EXPECT_EQ(image->pixelColor(12, 6), QColor(Qt::red));

    const QByteArray huge = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40000\" "
                            "height=\"10\"><rect width=\"10\" height=\"5\"/></svg>";
    // Each entry fails for a different reason: nothing to read, text that is not XML, a document
    // that ends inside its first tag, a scale of zero, and a side too long to allocate. All of
    // them give an empty optional, with no exception.
    const struct {
        const char* name;
        QByteArray data;
        double scale;
    } refused[] = {
        {"no bytes", QByteArray(), 1},      {"not SVG", QByteArray("graph TD\nA --> B\n"), 1},
        {"cut short", red.left(40), 1},     {"no scale", red, 0},
        {"past the largest side", huge, 1},
    };
    for (const auto& [name, data, scale] : refused)
        EXPECT_FALSE(imageFromSVGData(data, scale)) << name;
}

TEST(NativeEntry, TextFirstFormsGiveWhatTheEntryGives) {
    native_test::ensureGuiApp();
    const std::string source = "graph LR\nA[One] --> B[Two]\n";
    const DiagramTheme theme = DiagramTheme::zincDark();
    EXPECT_EQ(parseMermaid("sequenceDiagram\nA->>B: hi\n").type,
              mermaid::DiagramType::sequenceDiagram);
    EXPECT_THROW(parseMermaid("graph XY\n"), mermaid::MermaidParseError);

    // The free functions must match the class's entry points exactly, here pixel for pixel. Both
    // results are asserted before they are dereferenced.
    const auto image = renderMermaidImage(source, theme, 1);
    const auto expected = MermaidRenderer::renderImage(source, theme, 1);
    ASSERT_TRUE(image && expected);
    EXPECT_EQ(*image, *expected);
    // Called without a scale, the image is rendered at 2, which is visible in its device pixel
    // ratio.
    EXPECT_EQ(renderMermaidImage(source, theme)->devicePixelRatio(), 2);
    EXPECT_THROW(renderMermaidImage("graph XY\n", theme), mermaid::MermaidParseError);

    const std::string svg = renderMermaidSVG(source, theme);
    EXPECT_EQ(svg, MermaidRenderer::renderSVG(source, theme));
    // The colours must be written out as literals. Qt's SVG reader does not resolve CSS variables,
    // so a var() left in the text would lose its colour there.
    EXPECT_EQ(svg.find("var("), std::string::npos);
    EXPECT_EQ(renderMermaidASCII(source, theme), MermaidRenderer::renderASCII(source, theme));
    EXPECT_THROW(renderMermaidASCII("graph XY\n", theme), std::exception);
}

} // namespace

namespace {

TEST(NativeTheme, EveryThemesTextReadsOnItsBackgroundAndFills) {
    // Text is drawn in the foreground or in the muted colour (secondary and faint text too), on
    // the background, node fills, group headers and notes, and key badges.
    native_test::ensureGuiApp();
    // Four text colours on four backgrounds make 16 pairs for each theme. A new theme is covered
    // as soon as it joins the list, and it must reach the WCAG contrast of 4.5 in all of them.
    for (const auto& [name, theme] : DiagramTheme::allThemes()) {
        const QColor texts[] = {theme.foreground, theme.effectiveMuted(),
                                theme.effectiveTextSecondary(), theme.effectiveTextFaint()};
        const QColor under[] = {theme.background, theme.effectiveSurface(),
                                theme.subgraphHeaderColor(), theme.keyBadgeColor()};
        for (const QColor& text : texts)
            for (const QColor& background : under)
                EXPECT_GE(mermaid::contrastRatio(*cssHexColor(text), *cssHexColor(background)), 4.5)
                    << name << ": " << *cssHexColor(text) << " on " << *cssHexColor(background);
    }
}

} // namespace

namespace {

/// The share of the picture's pixels within a few levels of a colour.
double shareNear(const QImage& image, QColor colour) {
    // A pixel counts when each of red, green and blue is within 8 levels; alpha is ignored. The
    // width is turned into a double before multiplying so that a large picture cannot overflow an
    // int.
    long long near = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor p = image.pixelColor(x, y);
            near += std::abs(p.red() - colour.red()) <= 8 &&
                    std::abs(p.green() - colour.green()) <= 8 &&
                    std::abs(p.blue() - colour.blue()) <= 8;
        }
    // A null image gives 0 / 0, which is NaN. Comparisons with NaN are false, so the EXPECT_GT
    // checks below fail for a drawing that did not succeed.
    return double(near) / (double(image.width()) * image.height());
}

TEST(NativeImages, NodeStylesAreDrawnInTheColoursAndWidthsTheDiagramWrites) {
    native_test::ensureGuiApp();
    // On the dark theme, so a fill read as black would melt into the background.
    const MermaidImageRenderer renderer(DiagramTheme::zincDark(), {});
    // The lambda returns a value, so it cannot use ASSERT_TRUE, which needs a void function. It
    // records the failure and hands back a null image instead.
    const auto draw = [&](const std::string& source) {
        const auto image = renderer.renderImage(source, 2.0);
        EXPECT_TRUE(image) << source;
        return image ? *image : QImage();
    };
    // Short, long, named and functional colours must give the same fills: #fc0 doubles to #FFCC00,
    // which is 255, 204, 0, the same as the rgb() case. The fills arrive both by direct style
    // lines and through a class.
    struct Case {
        const char* style;
        QColor fill;
    } fills[] = {
        {"style A fill:#fff,stroke:#333", QColor(255, 255, 255)},
        {"style A fill:#ffffff,stroke:#333333", QColor(255, 255, 255)},
        {"classDef paper fill:#fc0,stroke:#333\nclass A paper", QColor(255, 204, 0)},
        {"style A fill:#0f0f", QColor(0, 255, 0)},
        // Named and functional CSS colours, as the SVG draws them.
        {"style A fill:red,color:white", QColor(255, 0, 0)},
        {"classDef paper fill:rgb(255 204 0),stroke:gray\nclass A paper", QColor(255, 204, 0)},
        {"style A fill:DarkOrange", QColor(255, 140, 0)},
    };
    for (const auto& c : fills) {
        SCOPED_TRACE(c.style);
        const QImage image =
            draw(std::string("graph LR\nA[Paper box] --> B[Other]\n") + c.style + "\n");
        // The box's inside is most of a node, far more than its label's anti-aliased edges.
        EXPECT_GT(shareNear(image, c.fill), 0.08);
    }
    // A thicker border covers more of the picture in its colour, in proportion.
    const auto border = [&](const char* width) {
        return shareNear(draw(std::string("graph LR\nA[Framed] --> B[Other]\nclassDef red "
                                          "fill:#000,stroke:#f00") +
                              width + "\nclass A red\n"),
                         QColor(255, 0, 0));
    };
    const double thin = border(""), thick = border(",stroke-width:4px");
    EXPECT_GT(thin, 0);
    // Blended pixels at the border's edges fall outside the colour tolerance, so the shares do not
    // follow the widths exactly; the factor of 2.5 leaves room for that.
    EXPECT_GT(thick, 2.5 * thin);
}

} // namespace

namespace {

TEST(NativeImages, FramesHoldTheirNodesAndTitlesInTheDrawingsFonts) {
    native_test::ensureGuiApp();
    // The three frames differ in what could set their width: "live" has no nodes, so its title
    // alone must do it, "notlive" holds one node, and "risks" holds three.
    const char* source =
        "flowchart LR\n"
        "  subgraph live[\"Already live / verify only\"]\n  end\n"
        "  subgraph notlive[\"Not live / adopt-track\"]\n    TEE[TEE Prover]\n  end\n"
        "  subgraph risks[\"Mantle-specific rewrite risks\"]\n"
        "    R1[Sequencer fee model]\n    R2[DA layer]\n"
        "    R3[Bridge withdrawals]\n  end\n";
    const auto graph = GraphLayout{}.layout(mermaid::parseDiagram(source));
    const auto& content = std::get<mermaid::FlowchartContent>(graph.content);
    ASSERT_EQ(content.groups.size(), 3u);
    // The titles are measured in the same font the renderer uses for group headers, so a layout
    // based on a narrower estimate fails here.
    const QFontMetricsF metrics(RenderConfig::shared().groupHeaderFont());
    for (const auto& group : content.groups) {
        SCOPED_TRACE(group.label);
        // The title starts 12 in from the frame's left side.
        EXPECT_GE(group.width, 12 + metrics.horizontalAdvance(QString::fromStdString(group.label)));
        for (const auto& node : content.nodes) {
            // Membership is written out from the source above by id: TEE belongs to "notlive", and
            // the ids starting with R to "risks". Other pairs are skipped, since a node may lie
            // outside a frame that is not its own.
            const bool member = (group.id == "notlive" && node.id == "TEE") ||
                                (group.id == "risks" && node.id.starts_with("R"));
            if (!member)
                continue;
            EXPECT_GE(node.x, group.x) << node.id;
            EXPECT_LE(node.x + node.width, group.x + group.width) << node.id;
        }
    }
}

} // namespace
