// The kernel graph the flowchart layout builds, and the conversion of a kernel result back.

#include "ParseTestSupport.hpp"

#include "layoutkernel/DAV.hpp"
#include "layoutkernel/JsonText.hpp"
#include "mermaid/layout/GraphLayout.hpp"
#include "mermaid/layout/KernelGraphBuilder.hpp"
#include "mermaid/layout/ResultConversion.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using layout::Array;
using layout::Dictionary;
using layout::Value;
using mermaid::graph::NodeShape;
using mermaid_test::parseGraph;

// The value must be present and be a dictionary, because the pointers are followed unchecked. find
// gives null for a missing key, so test for absence with find itself.
const Dictionary& dict(const Value* v) {
    return *v->dictionaryValue();
}
const Array& array(const Value* v) {
    return *v->arrayValue();
}
std::string text(const Value* v) {
    return v && v->stringValue() ? *v->stringValue() : "<none>";
}
// The reference points into the parent, so the graph has to stay in a variable for as long as the
// child is used.
const Dictionary& child(const Dictionary& parent, std::size_t i) {
    return *array(parent.find("children"))[i].dictionaryValue();
}
// A missing key and an empty list both give an empty result. Tests that care about the difference
// ask find directly, as is done for the subgraph named "empty" below.
std::vector<std::string> ids(const Dictionary& parent, const char* key) {
    std::vector<std::string> out;
    if (const Value* list = parent.find(key))
        for (const auto& v : array(list))
            out.push_back(text(v.dictionaryValue()->find("id")));
    return out;
}
// Reads the first source and the first target, which is enough for edges with one of each.
std::string ends(const Dictionary& edge) {
    return text(&array(edge.find("sources"))[0]) + ">" + text(&array(edge.find("targets"))[0]);
}

TEST(KernelGraph, NodeSizesByShape) {
    struct Case {
        const char* label;
        NodeShape shape;
        double w, h;
    };
    // An empty label shows the smallest sizes. The double circle adds 12 to the circle's 64, and
    // the cylinder adds 14 to the rectangle's height of 36.9. The diamond is square: 41.95 + 24 =
    // 65.95, which is above the minimum width of 60. The start state ignores its label.
    const Case cases[] = {
        {"", NodeShape::rectangle, 60, 36.9},
        {"anything", NodeShape::stateStart, 28, 28},
        {"", NodeShape::stateEnd, 28, 28},
        {"", NodeShape::circle, 64, 64},
        {"", NodeShape::doublecircle, 76, 76},
        {"", NodeShape::diamond, 41.95 + 24 > 60 ? 65.95 : 60, 65.95},
        {"", NodeShape::cylinder, 60, 50.9},
    };
    for (const auto& c : cases) {
        auto size = mermaid::estimateNodeSize(c.label, c.shape);
        EXPECT_NEAR(size.width, c.w, 1e-9) << c.label << static_cast<int>(c.shape);
        EXPECT_NEAR(size.height, c.h, 1e-9) << c.label << static_cast<int>(c.shape);
    }
}

TEST(KernelGraph, FlatFormWithEdgeLabelsAndDirections) {
    auto g = parseGraph("graph BT\nA -->|yes| B\nB -->|\"\"| C");
    Dictionary root = mermaid::buildDavGraph(g);
    EXPECT_EQ(text(root.find("id")), "root");
    const Dictionary& options = dict(root.find("layoutOptions"));
    // The count catches an option added or dropped by accident. The flat fallback form below has
    // 17, and hierarchyHandling is one it lacks.
    EXPECT_EQ(options.size(), 18u);
    EXPECT_EQ(text(options.find("dav.direction")), "UP");
    EXPECT_EQ(text(options.find("dav.hierarchyHandling")), "INCLUDE_CHILDREN");
    EXPECT_EQ(ids(root, "children"), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(ids(root, "edges"), (std::vector<std::string>{"e0", "e1"}));
    const Dictionary& e0 = *array(root.find("edges"))[0].dictionaryValue();
    const Dictionary& label = *array(e0.find("labels"))[0].dictionaryValue();
    EXPECT_NEAR(*label.find("width")->doubleValue(), 27.47, 1e-9);
    EXPECT_NEAR(*label.find("height")->doubleValue(), 20.3, 1e-9);
    EXPECT_EQ(text(dict(label.find("layoutOptions")).find("dav.edgeLabels.placement")), "CENTER");
    // An empty quoted label must give no label element, or the layout would keep room for a text
    // that is not there.
    EXPECT_EQ(array(root.find("edges"))[1].dictionaryValue()->find("labels"), nullptr);
    // TB and TD are different values in the parsed graph, but both have to reach the kernel as
    // DOWN. Each graph here is a temporary that lives to the end of its statement, long enough
    // because text returns a copy.
    for (const char* header : {"graph TB", "graph TD"})
        EXPECT_EQ(text(dict(mermaid::buildDavGraph(parseGraph(header)).find("layoutOptions"))
                           .find("dav.direction")),
                  "DOWN");
}

TEST(KernelGraph, FallbackFormIgnoresSubgraphs) {
    auto g = parseGraph("graph LR\nsubgraph s\nA --> B\nend\nB --> C");
    Dictionary root = mermaid::buildFlatDavGraph(g);
    // A and B move up to the root as ordinary nodes and s itself leaves no trace, so there is no
    // nesting left for the kernel to handle.
    EXPECT_EQ(ids(root, "children"), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(child(root, 0).find("labels"), nullptr);
    const Dictionary& options = dict(root.find("layoutOptions"));
    EXPECT_EQ(options.size(), 17u);
    EXPECT_EQ(text(options.find("dav.randomSeed")), "1");
    EXPECT_EQ(options.find("dav.hierarchyHandling"), nullptr);
}

TEST(KernelGraph, SeparateHierarchySplitsCrossingEdgesAtPorts) {
    // Edges are numbered in source order: e0 is L1 to L2, e1 is L1 to C, e2 is L2 to R1 and e3 is
    // C to R1. The number returns in the names of ports and edge parts, so moving a statement
    // changes most names expected below.
    auto g = parseGraph("graph TD\nC\n"
                        "subgraph left\ndirection LR\nL1 --> L2\nend\n"
                        "subgraph right\nR1\nend\nsubgraph empty\nend\n"
                        "L1 -->|x| C\nL2 --> R1\nC -->|in| R1\n");
    Dictionary root = mermaid::buildDavGraph(g);
    EXPECT_EQ(text(dict(root.find("layoutOptions")).find("dav.hierarchyHandling")), "SEPARATE");
    // Nodes that lie directly in a frame come before its subgraphs, and a subgraph without members
    // is still kept.
    EXPECT_EQ(ids(root, "children"), (std::vector<std::string>{"C", "left", "right", "empty"}));
    const Dictionary& left = child(root, 1);
    EXPECT_EQ(text(dict(left.find("layoutOptions")).find("dav.direction")), "RIGHT");
    // A port is named after its subgraph, the way the edge crosses and the edge's number. e0 stays
    // inside left, so it needs no port and keeps its plain name.
    EXPECT_EQ(ids(left, "ports"), (std::vector<std::string>{"left_out_1", "left_out_2"}));
    EXPECT_EQ(ids(left, "edges"), (std::vector<std::string>{"e0", "e1_out", "e2_out"}));
    const Dictionary& out1 = *array(left.find("edges"))[1].dictionaryValue();
    EXPECT_EQ(ends(out1), "L1>left_out_1");
    EXPECT_NE(out1.find("labels"), nullptr);
    const Dictionary& right = child(root, 2);
    EXPECT_EQ(ids(right, "ports"), (std::vector<std::string>{"right_in_2", "right_in_3"}));
    // The last part of e2. Its whole path is L2 to left_out_2, on to right_in_2 at the root, then
    // to R1; neighbouring parts share a port, which is what lets them be joined again after
    // layout.
    EXPECT_EQ(ends(*array(right.find("edges"))[0].dictionaryValue()), "right_in_2>R1");
    // Every parsed edge has one plain element at the root; the label goes on the "_out" part
    // when the source is in a subgraph, else on the plain element.
    EXPECT_EQ(ids(root, "edges"), (std::vector<std::string>{"e1", "e2", "e3"}));
    const Array& outer = array(root.find("edges"));
    EXPECT_EQ(ends(*outer[0].dictionaryValue()), "left_out_1>C");
    EXPECT_EQ(outer[0].dictionaryValue()->find("labels"), nullptr);
    EXPECT_EQ(ends(*outer[1].dictionaryValue()), "left_out_2>right_in_2");
    EXPECT_EQ(ends(*outer[2].dictionaryValue()), "C>right_in_3");
    EXPECT_NE(outer[2].dictionaryValue()->find("labels"), nullptr);
    const Dictionary& empty = child(root, 3);
    // The children list is there but empty, while ports and edges are left out altogether.
    EXPECT_TRUE(array(empty.find("children")).empty());
    EXPECT_EQ(empty.find("ports"), nullptr);
    EXPECT_EQ(empty.find("edges"), nullptr);
}

TEST(KernelGraph, SeparateHierarchySplitsAtEveryBorderAndRunsBetweenInTheCommonFrame) {
    // io lies in outer; N4 in io. To F4, also in outer, the edge leaves io only: its part
    // between runs in outer. To X, at the top, it leaves io and then outer. A frame without a
    // direction flows as the one around it.
    auto g =
        parseGraph("flowchart LR\nsubgraph outer\ndirection TB\nsubgraph io\nN4\nend\nF4\nend\n"
                   "X\nN4 --> F4\nN4 -->|go| X\n");
    Dictionary root = mermaid::buildDavGraph(g);
    ASSERT_EQ(ids(root, "children"), (std::vector<std::string>{"X", "outer"}));
    const Dictionary& outer = child(root, 1);
    EXPECT_EQ(text(dict(outer.find("layoutOptions")).find("dav.direction")), "DOWN");
    ASSERT_EQ(ids(outer, "children"), (std::vector<std::string>{"F4", "io"}));
    const Dictionary& io = child(outer, 1);
    // The chart flows LR, so DOWN here shows that io takes its direction from outer, the nearest
    // frame around it, and not from the root.
    EXPECT_EQ(text(dict(io.find("layoutOptions")).find("dav.direction")), "DOWN");
    EXPECT_EQ(ids(io, "ports"), (std::vector<std::string>{"io_out_0", "io_out_1"}));
    ASSERT_EQ(ids(io, "edges"), (std::vector<std::string>{"e0_out", "e1_out"}));
    EXPECT_EQ(ends(*array(io.find("edges"))[0].dictionaryValue()), "N4>io_out_0");
    // The label goes on the part at the source.
    EXPECT_NE(array(io.find("edges"))[1].dictionaryValue()->find("labels"), nullptr);
    EXPECT_EQ(ids(outer, "ports"), (std::vector<std::string>{"outer_out_1"}));
    // The plain name goes to the part in the innermost frame holding both ends: outer for e0, the
    // root for e1. The parts of e1 that leave a frame are "e1_out" at the source and "e1_out1" at
    // the next border, so their ids stay distinct.
    ASSERT_EQ(ids(outer, "edges"), (std::vector<std::string>{"e0", "e1_out1"}));
    EXPECT_EQ(ends(*array(outer.find("edges"))[0].dictionaryValue()), "io_out_0>F4");
    EXPECT_EQ(ends(*array(outer.find("edges"))[1].dictionaryValue()), "io_out_1>outer_out_1");
    ASSERT_EQ(ids(root, "edges"), (std::vector<std::string>{"e1"}));
    EXPECT_EQ(ends(*array(root.find("edges"))[0].dictionaryValue()), "outer_out_1>X");
    EXPECT_EQ(array(root.find("edges"))[0].dictionaryValue()->find("labels"), nullptr);
    // Laid out, each edge is its parts joined, from the source's border to the target's.
    const mermaid::PositionedGraph laid = mermaid::layoutGraphSync(
        mermaid::parseMermaid("flowchart LR\nsubgraph outer\ndirection TB\n"
                              "subgraph io\nN4\nend\nF4\nend\nX\n"
                              "N4 --> F4\nN4 -->|go| X\n"),
        mermaid::LayoutConfig{});
    const auto& flow = std::get<mermaid::FlowchartContent>(laid.content);
    ASSERT_EQ(flow.edges.size(), 2u);
    for (const auto& edge : flow.edges) {
        SCOPED_TRACE(edge.target);
        // Nodes are looked up by id because a laid-out graph need not list them in source order.
        // The assertion after this guards the iterator before it is followed.
        const auto target = std::find_if(flow.nodes.begin(), flow.nodes.end(),
                                         [&](const auto& n) { return n.id == edge.target; });
        ASSERT_NE(target, flow.nodes.end());
        ASSERT_GE(edge.points.size(), 2u);
        const auto end = edge.points.back();
        // The end may lie up to 1 outside the target's box, which leaves room for rounding. An
        // edge whose last part was lost would stop at a port, away from the box.
        EXPECT_TRUE(end.x >= target->x - 1 && end.x <= target->x + target->width + 1 &&
                    end.y >= target->y - 1 && end.y <= target->y + target->height + 1);
    }
}

TEST(KernelGraph, IncludedChildrenKeepsCrossingEdgesWholeAndNestsMembers) {
    // B is listed by outer and, through its shaped reference, by inner: it belongs to inner.
    auto g = parseGraph("graph TD\nsubgraph outer\nA\nB\nsubgraph inner\nB[b] --> C\nend\nend\n"
                        "D --> E\nA --> D\nA --> B");
    // With nested subgraphs the deepest one listing the node wins, although outer is searched
    // first and lists B too.
    EXPECT_EQ(mermaid::findSubgraph("B", g.subgraphs), "inner");
    EXPECT_EQ(mermaid::findSubgraph("A", g.subgraphs), "outer");
    EXPECT_EQ(mermaid::findSubgraph("D", g.subgraphs), std::nullopt);
    Dictionary root = mermaid::buildDavGraphIncludingChildren(g);
    EXPECT_EQ(ids(root, "children"), (std::vector<std::string>{"D", "E", "outer"}));
    const Dictionary& outer = child(root, 2);
    EXPECT_EQ(ids(outer, "children"), (std::vector<std::string>{"A", "inner"}));
    EXPECT_EQ(ids(child(outer, 1), "children"), (std::vector<std::string>{"B", "C"}));
    EXPECT_EQ(ids(child(outer, 1), "edges"), (std::vector<std::string>{"e0"}));
    // An edge goes inside a subgraph when both of its ends belong to that one, as e0 does in
    // inner. e3 runs from A in outer to B in inner, so it goes to the root even though outer
    // encloses both.
    EXPECT_EQ(ids(root, "edges"), (std::vector<std::string>{"e1", "e2", "e3"}));
    // The ends are the nodes themselves: in this form no ports are made and no edge is split.
    EXPECT_EQ(ends(*array(root.find("edges"))[2].dictionaryValue()), "A>B");
}

TEST(KernelGraph, ANodeNamedInTwoSubgraphsSideBySideIsOneNode) {
    // R is named in i first: it is laid out there, and h holds only its other member.
    auto g = parseGraph("flowchart LR\nsubgraph i\nR\nend\nsubgraph h\nR[r]\nS\nend\n");
    // Both builders have to agree. If R were placed twice, the kernel would get two elements with
    // one id. Among siblings the first mention wins, unlike the nested case, where the deeper
    // subgraph does.
    for (const Dictionary& root :
         {mermaid::buildDavGraphIncludingChildren(g), mermaid::buildDavGraph(g)}) {
        ASSERT_EQ(ids(root, "children"), (std::vector<std::string>{"i", "h"}));
        EXPECT_EQ(ids(child(root, 0), "children"), (std::vector<std::string>{"R"}));
        EXPECT_EQ(ids(child(root, 1), "children"), (std::vector<std::string>{"S"}));
    }
}

Value point(double x, double y) {
    return Dictionary{{"x", x}, {"y", y}};
}
// Builds a one-section list in the form the kernel returns. It needs at least one point, since
// front and back are read unchecked, and writes bendPoints only when there are points between the
// two ends.
Value section(std::vector<Value> points) {
    Dictionary s{{"startPoint", points.front()}, {"endPoint", points.back()}};
    if (points.size() > 2)
        s.set("bendPoints", Array(points.begin() + 1, points.end() - 1));
    return Array{Value(std::move(s))};
}

TEST(ResultConversion, AbsolutePositionsJoinedSplitEdgesAndStyles) {
    auto g = parseGraph("graph TD\nsubgraph sg [Group]\nA\nend\nA --> B\nB --> C\n"
                        "classDef red fill:#f00\nclass A red\nstyle A fill:#0f0,stroke:#00f\n"
                        "linkStyle default stroke:red\nlinkStyle 1 stroke:blue,stroke-width:2px");
    // A kernel result written by hand, with positions relative to the parent as the kernel gives
    // them. It mixes in awkward entries: a height stored as an integer, a node without a size, a
    // node whose id is a number and edges with odd ids.
    Dictionary result{
        {"id", "root"},
        {"width", 400.0},
        {"height", std::int64_t{200}},
        {"children",
         Array{
             Value(Dictionary{
                 {"id", "sg"},
                 {"x", 100.0},
                 {"y", 50.0},
                 {"width", 80.0},
                 {"height", 90.0},
                 {"children",
                  Array{Value(Dictionary{
                      {"id", "A"}, {"x", 16.0}, {"y", 44.0}, {"width", 60.0}, {"height", 36.0}})}},
                 {"edges",
                  Array{Value(Dictionary{{"id", "e0_out"},
                                         {"sections", section({point(0, 0), point(0, 10)})}})}}}),
             Value(Dictionary{{"id", "B"}, {"x", 100.0}, {"y", 300.0}}),
             Value(Dictionary{{"id", 7.0}, {"x", 1.0}})}},
        {"edges",
         Array{Value(Dictionary{{"id", "e0"},
                                {"sections", section({point(100, 60), point(150, 60)})}}),
               Value(Dictionary{{"id", "x1"},
                                {"sections", section({point(500, 300), point(500, 310)})}}),
               Value(Dictionary{{"id", "e1x"}})}}};
    auto laid = mermaid::decodeDavResult(g, result, mermaid::DiagramType::flowchart);
    const auto& flow = std::get<mermaid::FlowchartContent>(laid.content);
    // The child whose id is the number 7 is skipped, leaving A and B.
    ASSERT_EQ(flow.nodes.size(), 2u);
    EXPECT_EQ(flow.nodes[0].id, "A");
    // sg's origin plus A's own offset: 100 + 16 = 116 and 50 + 44 = 94.
    EXPECT_EQ(flow.nodes[0].x, 116);
    EXPECT_EQ(flow.nodes[0].y, 94);
    // The class gives A a red fill, but its own style statement wins for the same property.
    EXPECT_EQ(flow.nodes[0].inlineStyle,
              (std::map<std::string, std::string>{{"fill", "#0f0"}, {"stroke", "#00f"}}));
    EXPECT_EQ(flow.nodes[1].width, 60); // missing sizes come from the size rule
    EXPECT_TRUE(flow.nodes[1].inlineStyle.empty());
    // The "_out" part inside sg is offset by sg's position and joined with the root part.
    ASSERT_EQ(flow.edges[0].points.size(), 3u);
    // e0_out moves by (100, 50) to run from (100, 50) to (100, 60), and the root part starts at
    // that same (100, 60). The shared point is kept once, so four points become three.
    EXPECT_EQ(flow.edges[0].points[0].x, 100);
    EXPECT_EQ(flow.edges[0].points[0].y, 50);
    EXPECT_EQ(flow.edges[0].points[2].x, 150);
    EXPECT_EQ(flow.edges[1].points[0].x, 500); // "x1" files under edge 1
    EXPECT_EQ(flow.edges.size(), 2u);          // "e1x" names no edge
    // Edge 0 has no style of its own and takes the default. Edge 1 replaces the default stroke
    // with its own and adds a width.
    EXPECT_EQ(flow.edges[0].inlineStyle, (std::map<std::string, std::string>{{"stroke", "red"}}));
    EXPECT_EQ(flow.edges[1].inlineStyle,
              (std::map<std::string, std::string>{{"stroke", "blue"}, {"stroke-width", "2px"}}));
    ASSERT_EQ(flow.groups.size(), 1u);
    EXPECT_EQ(flow.groups[0].label, "Group");
    EXPECT_EQ(flow.groups[0].headerHeight, 28);
    // A point at (500, 310) grows the canvas to at least 550 × 360.
    EXPECT_EQ(laid.width, 550);
    EXPECT_EQ(laid.height, 360);
}

TEST(ResultConversion, AnEmptyResultKeepsEveryEdgeAndLabelsShiftTheCanvas) {
    auto g = parseGraph("stateDiagram-v2\nA --> B : go\nB --> C");
    auto empty =
        mermaid::decodeDavResult(g, Dictionary{{"id", "root"}}, mermaid::DiagramType::stateDiagram);
    const auto& state = std::get<mermaid::StateDiagramContent>(empty.content);
    EXPECT_TRUE(state.nodes.empty());
    // Edges come from the parsed graph and not from the kernel result, so both are still here
    // without any geometry, and edge indices keep their meaning.
    ASSERT_EQ(state.edges.size(), 2u);
    EXPECT_TRUE(state.edges[0].points.empty());
    // The edge does have a label, "go", but no place for it was returned, so the position stays
    // unset and does not default to the origin.
    EXPECT_FALSE(state.edges[0].labelPosition);
    EXPECT_EQ(empty.width, 0);

    // A label centred at (50, 30) moves everything by (50, 26).
    Dictionary result{
        {"id", "root"},
        {"width", 100.0},
        {"height", 100.0},
        {"children", Array{Value(Dictionary{{"id", "A"}, {"x", 0.0}, {"y", 0.0}})}},
        {"edges",
         Array{Value(Dictionary{
             {"id", "e0"},
             {"sections", section({point(30, 0), point(30, 60)})},
             {"labels", Array{Value(Dictionary{
                            {"x", 40.0}, {"y", 20.0}, {"width", 20.0}, {"height", 20.0}})}}})}}};
    auto shifted = mermaid::decodeDavResult(g, result, mermaid::DiagramType::stateDiagram);
    const auto& moved = std::get<mermaid::StateDiagramContent>(shifted.content);
    // Nodes move with the label. A stood at (0, 0) and goes to (50, 26); shifting only the edges
    // would pull them away from their nodes.
    EXPECT_EQ(moved.nodes[0].x, 50);
    EXPECT_EQ(moved.nodes[0].y, 26);
    ASSERT_TRUE(moved.edges[0].labelPosition);
    // The position is the label's centre, not its corner: 40 + 20 / 2 = 50, plus the shift of 50,
    // gives 100. For y it is 20 + 20 / 2 = 30, plus 26, which gives 56.
    EXPECT_EQ(moved.edges[0].labelPosition->x, 100);
    EXPECT_EQ(moved.edges[0].labelPosition->y, 56);
    // The label reaches 100 to either side of its centre at 50, from -50 to 150. The negative part
    // is the reason for the shift of 50, and the width has to grow by as much or the right side
    // would be cut off.
    EXPECT_EQ(shifted.width, 150 + 50);  // the label's right reach (150), shifted by 50
    EXPECT_EQ(shifted.height, 110 + 26); // the end point at y 60 reaches 110
}

} // namespace
