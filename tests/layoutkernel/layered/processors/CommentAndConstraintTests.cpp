// Comment boxes set aside before layering and placed back after it, and the layer and position
// ids written back for interactive layout.

#include "../../LayeredCrossingTestGraphs.hpp"

#include "layoutkernel/DAV.hpp"
#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/core/graph/JsonText.hpp"
#include "layoutkernel/layered/graph/InternalProperties.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"
#include "layoutkernel/layered/processors/hierarchy/CommentNodeMarginCalculator.hpp"
#include "layoutkernel/layered/processors/hierarchy/CommentPostprocessor.hpp"
#include "layoutkernel/layered/processors/hierarchy/CommentPreprocessor.hpp"
#include "layoutkernel/layered/processors/hierarchy/ConstraintsPostprocessor.hpp"

#include <gtest/gtest.h>

#include <array>

namespace commentandconstrainttests {

using namespace layout;
using layout::testing::LayeredBuilder;

namespace {

// Builds graphs as they stand before layering: nodes go straight into layerlessNodes, which holds
// the owning reference, while the helpers hand back plain references for the tests to compare by
// address.
struct CommentGraph {
    LGraphRef graph = LGraph::create();

    LNode& node(double width = 60, double height = 40) {
        auto n = LNode::create(*graph);
        n->size->set(width, height);
        graph->layerlessNodes.push_back(n);
        return *n;
    }
    LNode& box(double width = 30, double height = 20) {
        LNode& b = node(width, height);
        b.setProperty(LayeredOptions::COMMENT_BOX, true);
        return b;
    }
    // The reference outlives the local p because setNode puts the port into the node's own port
    // list, which is also where the tests find it again as ports[0].
    static LPort& port(LNode& n, PortSide side = PortSide::UNDEFINED) {
        auto p = LPort::create();
        p->setNode(&n);
        p->side = side;
        return *p;
    }
    static LEdge& edge(LPort& from, LPort& to) { return LayeredBuilder::edge(from, to); }
    /// A box tied by one edge from a port of its own to a new port of target.
    LNode& commentOn(LNode& target, PortSide side = PortSide::UNDEFINED) {
        LNode& b = box();
        edge(port(b), port(target, side));
        return b;
    }
};

// Returns raw pointers in list order, so that a comparison checks both the identity of the boxes
// and their left-to-right order.
std::vector<LNode*> listOf(const LNode& node, const IProperty& key) {
    std::vector<LNode*> result;
    for (const auto& n : elementsOf<LNode>(node.getProperty(key)))
        result.push_back(n.get());
    return result;
}

// Makes a new processor and a throwaway monitor on each call. A test that reads log lines has to
// run the processor itself with a monitor of its own.
template <typename P> void run(LGraph& graph) {
    BasicProgressMonitor monitor;
    P().process(graph, monitor);
}

// The port is looked up on the box and not on the commented node, because the node loses it while
// the box is set aside. Callers assert that it is non-null before using it.
LPort* connectionOf(const LNode& box) {
    return elementIn<LPort>(valueOf(box, InternalProperties::COMMENT_CONN_PORT));
}

const IProperty& TOP = InternalProperties::TOP_COMMENTS;
const IProperty& BOTTOM = InternalProperties::BOTTOM_COMMENTS;

} // namespace

TEST(CommentPreprocessor, BoxesAlternateFromThePreferredSideAndLeaveTheGraph) {
    // With no other hint the first box goes on top and the rest alternate: b1 top, b2 bottom, b3
    // top. The label on the second node spans y 2 to 12 of a height of 40, so it lies in the upper
    // half and sends that node's first box to the bottom.
    CommentGraph g;
    LNode& free = g.node();
    LNode& b1 = g.commentOn(free);
    LNode& b2 = g.commentOn(free);
    LNode& b3 = g.commentOn(free);
    LNode& labelled = g.node();
    auto label = LLabel::create("upper");
    label->position->set(0, 2);
    label->size->set(20, 10);
    labelled.labels.push_back(label);
    LNode& b4 = g.commentOn(labelled);
    BasicProgressMonitor monitor;
    // Switched on because the last check reads the message back from the monitor.
    monitor.withLogging(true);
    CommentPreprocessor().process(*g.graph, monitor);

    EXPECT_EQ(listOf(free, TOP), (std::vector<LNode*>{&b1, &b3}));
    EXPECT_EQ(listOf(free, BOTTOM), (std::vector<LNode*>{&b2}));
    EXPECT_EQ(listOf(labelled, BOTTOM), (std::vector<LNode*>{&b4}));
    // A side without boxes gets no property at all, not an empty list, so code that reads the
    // lists must cope with a missing one.
    EXPECT_FALSE(labelled.hasProperty(TOP));
    EXPECT_EQ(g.graph->layerlessNodes, (std::vector<LNodeRef>{free.shared(), labelled.shared()}));
    // The node's end of each box edge leaves the node and is remembered on the box.
    EXPECT_TRUE(free.ports.empty());
    // The port is detached but still alive: its node is null, and so is the target of the box's
    // edge. CommentPostprocessor has to join both ends again before anything follows that edge.
    LPort* connection = connectionOf(b1);
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(connection->getNode(), nullptr);
    EXPECT_EQ(b1.ports[0]->outgoingEdges[0]->getTarget(), nullptr);
    ASSERT_FALSE(monitor.logs().empty());
    // Three boxes on the free node plus one on the labelled node.
    EXPECT_EQ(monitor.logs().back(), "Found 4 comment boxes");
}

TEST(CommentPreprocessor, FixedSidePortsInUseForceTheOtherSide) {
    for (PortSide used : {PortSide::NORTH, PortSide::SOUTH}) {
        CommentGraph g;
        LNode& n = g.node();
        n.setProperty(LayeredOptions::PORT_CONSTRAINTS, PortConstraints::fixedSide);
        // An ordinary edge from another node occupies the given side of n. Both boxes must then go
        // opposite: NORTH in use gives two bottom boxes, SOUTH in use two top boxes, even though
        // the boxes' own ports on n are NORTH.
        LNode& other = g.node();
        CommentGraph::edge(CommentGraph::port(other), CommentGraph::port(n, used));
        // Two boxes: without the forced side the second would go to the other list.
        LNode& b1 = g.commentOn(n, PortSide::NORTH);
        LNode& b2 = g.commentOn(n, PortSide::NORTH);
        run<CommentPreprocessor>(*g.graph);
        const IProperty& expected = used == PortSide::NORTH ? BOTTOM : TOP;
        const IProperty& empty = used == PortSide::NORTH ? TOP : BOTTOM;
        EXPECT_EQ(listOf(n, expected), (std::vector<LNode*>{&b1, &b2}));
        EXPECT_FALSE(n.hasProperty(empty));
    }
}

TEST(CommentPreprocessor, BoxesNotTiedByOneEdgeToOneNodeStayAndTurnChainingEdges) {
    CommentGraph g;
    LNode& a = g.node();
    LNode& c = g.node();
    // Two edges out of one box; the target port of the first continues onwards.
    LNode& twoEdges = g.box();
    // This port gets an incoming edge from the box and an outgoing one to c. That onward edge is
    // what causes the box's edge to be turned; the second edge of the box ends at a port with
    // nothing behind it and keeps its direction.
    LPort& through = CommentGraph::port(a);
    LEdge& chained = CommentGraph::edge(CommentGraph::port(twoEdges), through);
    CommentGraph::edge(through, CommentGraph::port(c));
    LEdge& plain = CommentGraph::edge(CommentGraph::port(twoEdges), CommentGraph::port(c));
    // A box tied to a port that has other edges, and one tied to another box.
    LNode& shared = g.box();
    // Two edges end at this port, so it can't be taken off the node together with the box.
    LPort& busy = CommentGraph::port(c);
    CommentGraph::edge(CommentGraph::port(shared), busy);
    CommentGraph::edge(CommentGraph::port(a), busy);
    // The other end of this edge is itself a box, so there is no ordinary node for it to be a
    // comment on.
    LNode& onBox = g.box();
    CommentGraph::edge(CommentGraph::port(onBox), CommentGraph::port(shared));

    // A copy of the list, so the later comparison covers the order of the nodes as well as their
    // presence.
    auto before = g.graph->layerlessNodes;
    run<CommentPreprocessor>(*g.graph);

    EXPECT_EQ(g.graph->layerlessNodes, before);
    EXPECT_EQ(chained.getTarget()->getNode(), &twoEdges) << "turned around";
    EXPECT_EQ(plain.getSource()->getNode(), &twoEdges);
    for (LNode* n : {&a, &c})
        EXPECT_FALSE(n->hasProperty(TOP) || n->hasProperty(BOTTOM));
}

TEST(CommentProcessors, RowsAreCentredOnTheirNodeWithMarginsAndEdgesRestored) {
    CommentGraph g;
    LNode& n = g.node(60, 40);
    // Ten between neighbouring boxes in a row, five between a row and the node.
    n.setProperty(LayeredOptions::SPACING_COMMENT_COMMENT, 10.0);
    n.setProperty(LayeredOptions::SPACING_COMMENT_NODE, 5.0);
    LNode& b1 = g.commentOn(n);
    LNode& b2 = g.commentOn(n);
    LNode& b3 = g.commentOn(n);
    b1.size->set(30, 20);
    b3.size->set(50, 12);
    b2.size->set(20, 8);
    LNode& other = g.node();
    run<CommentPreprocessor>(*g.graph);
    ASSERT_EQ(listOf(n, TOP), (std::vector<LNode*>{&b1, &b3}));
    ASSERT_EQ(listOf(n, BOTTOM), (std::vector<LNode*>{&b2}));

    // Stands in for the layering phase. The layerless list is emptied afterwards so that each node
    // sits in one place, and the margins must be computed before the boxes are placed, since the
    // rows are fitted into those margins.
    Layer& layer = g.graph->addLayer();
    n.setLayer(&layer);
    other.setLayer(&layer);
    g.graph->layerlessNodes.clear();
    run<CommentNodeMarginCalculator>(*g.graph);
    // Top row 30 + 10 + 50 = 90 over a node 60 wide: 15 each side.
    EXPECT_DOUBLE_EQ(n.margin->top, 5 + 20);
    // A row takes the height of its tallest box plus the node gap: 20 + 5 on top, where the second
    // box is just 12 high, and 8 + 5 below.
    EXPECT_DOUBLE_EQ(n.margin->bottom, 5 + 8);
    EXPECT_DOUBLE_EQ(n.margin->left, 15);
    EXPECT_DOUBLE_EQ(n.margin->right, 15);
    EXPECT_DOUBLE_EQ(other.margin->top, 0);

    n.position->set(100, 200);
    run<CommentPostprocessor>(*g.graph);
    // The boxes come back behind the nodes already in the layer, the top row first and then the
    // bottom row.
    EXPECT_EQ(layer.nodes, (std::vector<LNodeRef>{n.shared(), other.shared(), b1.shared(),
                                                  b3.shared(), b2.shared()}));
    // The top row starts at 100 - 15 = 85 and its boxes share a lower edge at 195, five above the
    // node. So b1 starts at y 175, and b3, 12 high, at y 183 and x 85 + 30 + 10 = 125.
    EXPECT_EQ(*b1.position, KVector(85, 200 - 25 + 20 - 20));
    EXPECT_EQ(*b3.position, KVector(125, 200 - 25 + 20 - 12));
    // The single bottom box is centred at 100 + (60 - 20) / 2 = 120 and starts at 245, five below
    // the node's lower edge at 240.
    EXPECT_EQ(*b2.position, KVector(120, 200 + 40 + 13 - 8));
    for (LNode* b : {&b1, &b2, &b3}) {
        LPort* connection = connectionOf(*b);
        ASSERT_NE(connection, nullptr);
        EXPECT_EQ(connection->getNode(), &n);
        EXPECT_EQ(b->ports[0]->outgoingEdges[0]->getTarget(), connection);
    }
    // Top ports at thirds of the node's width on its top side; the single bottom one centred.
    EXPECT_EQ(*connectionOf(b1)->position, KVector(20, 0));
    EXPECT_EQ(*connectionOf(b3)->position, KVector(40, 0));
    EXPECT_EQ(*connectionOf(b2)->position, KVector(30, 40));
    // The box's own port moves to the middle of the border that faces the node: the lower border
    // for a top box, the upper one for a bottom box.
    EXPECT_EQ(*b1.ports[0]->position, KVector(15, 20));
    EXPECT_EQ(*b2.ports[0]->position, KVector(10, 0));
}

TEST(ConstraintsPostprocessor, NormalNodesGetConsecutiveLayerAndPositionIds) {
    LayeredBuilder b(3);
    LNode& a = b.node(0, NodeType::normal);
    // An id left from earlier must be overwritten: a stands in the first layer and ends with 0,
    // not 9.
    a.setProperty(LayeredOptions::LAYERING_LAYER_ID, std::int64_t{9});
    b.node(1, NodeType::longEdge);
    b.node(2, NodeType::longEdge);
    LNode& c = b.node(2);
    b.node(2, NodeType::label);
    LNode& d = b.node(2);
    // The middle layer holds just a dummy and uses up no id, so the third layer gets 1. Inside it,
    // the dummies before c and between c and d are skipped too, giving positions 0 and 1.
    run<ConstraintsPostprocessor>(*b.graph);
    auto ids = [](const LNode& n) {
        return std::pair{n.getProperty(LayeredOptions::LAYERING_LAYER_ID),
                         n.getProperty(LayeredOptions::CROSSING_MINIMIZATION_POSITION_ID)};
    };
    using Ids = std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>>;
    EXPECT_EQ(ids(a), (Ids{0, 0}));
    EXPECT_EQ(ids(c), (Ids{1, 0}));
    EXPECT_EQ(ids(d), (Ids{1, 1}));
    for (const auto& n : b.graph->layers[1]->nodes)
        EXPECT_FALSE(n->hasProperty(LayeredOptions::LAYERING_LAYER_ID));
}

TEST(CommentProcessors, ALaidOutBoxSitsCentredNextToItsNodeWithAStraightEdge) {
    DAV dav;
    Value input = parseJson(R"({"children":[
        {"id":"a","width":30,"height":20},{"id":"b","width":30,"height":20},
        {"id":"note","width":40,"height":10,"layoutOptions":{"org.zeroduz.dav.commentBox":true}}],
      "edges":[{"id":"e0","sources":["a"],"targets":["b"]},
               {"id":"e1","sources":["note"],"targets":["b"]}]})");
    Dictionary output = dav.layout(*input.dictionaryValue(), std::nullopt, 10);
    auto box = [&](std::size_t i) {
        const Dictionary& c = *(*output.find("children")->arrayValue())[i].dictionaryValue();
        return std::array<double, 4>{*c.find("x")->doubleValue(), *c.find("y")->doubleValue(),
                                     *c.find("width")->doubleValue(),
                                     *c.find("height")->doubleValue()};
    };
    auto [bx, by, bw, bh] = box(1);
    auto [nx, ny, nw, nh] = box(2);
    EXPECT_DOUBLE_EQ(nx + nw / 2, bx + bw / 2) << "centred on its node";
    // The check accepts either side and then uses this flag to pick the borders at which the edge
    // has to start and end.
    const bool above = ny + nh <= by;
    EXPECT_TRUE(above || ny >= by + bh) << "clear of its node";
    const Dictionary& edge = *(*output.find("edges")->arrayValue())[1].dictionaryValue();
    const Dictionary& section = *(*edge.find("sections")->arrayValue())[0].dictionaryValue();
    const Dictionary& start = *section.find("startPoint")->dictionaryValue();
    const Dictionary& end = *section.find("endPoint")->dictionaryValue();
    // Equal x at both ends makes the edge vertical. It runs from the border of the note that faces
    // b to the border of b that faces the note.
    EXPECT_DOUBLE_EQ(*start.find("x")->doubleValue(), *end.find("x")->doubleValue());
    EXPECT_DOUBLE_EQ(*start.find("y")->doubleValue(), above ? ny + nh : ny);
    EXPECT_DOUBLE_EQ(*end.find("y")->doubleValue(), above ? by : by + bh);
}

} // namespace commentandconstrainttests
