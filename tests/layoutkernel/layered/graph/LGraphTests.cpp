/*
 * Exercises the layered graph model: a graph holds layers, layers list nodes, nodes list ports,
 * and ports list the edges that leave and enter them. Links run both ways, so most tests call one
 * setter and then look at both ends to see that the list and the back link still agree. Indices
 * such as getIndex() are expected to follow the current list position, with -1 for an element that
 * is in no list. The later tests view the same objects through adapters and through the helpers
 * that create external port dummies, choose a direction and resize nodes. Tests share no state:
 * each builds its own graph, mostly through Fixture.
 */
#include "layoutkernel/layered/graph/InternalProperties.hpp"
#include "layoutkernel/layered/graph/LGraph.hpp"
#include "layoutkernel/layered/graph/LGraphAdapters.hpp"
#include "layoutkernel/layered/graph/LGraphUtil.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"

#include <gtest/gtest.h>

namespace lgraphtests {

using namespace layout;

namespace {

// Holds the graph for the length of a test, so the elements created from it keep a living graph
// behind them.
struct Fixture {
    LGraphRef graph = LGraph::create();
    // With a layer, the node joins through setLayer and lands at the end of that layer. Without
    // one it is put straight into layerlessNodes, which also keeps it alive when a caller drops
    // the returned reference.
    LNodeRef node(Layer* layer = nullptr) {
        auto n = LNode::create(*graph);
        if (layer)
            n->setLayer(layer);
        else
            graph->layerlessNodes.push_back(n);
        return n;
    }
    // The side is written to the field directly, not through setSide, so the anchor is not
    // recomputed and UNDEFINED can be stored. Callers may ignore the result, because the node's
    // port list holds the port too.
    LPortRef port(LNode& n, PortSide side = PortSide::UNDEFINED) {
        auto p = LPort::create();
        p->setNode(&n);
        p->side = side;
        return p;
    }
    // Both ends go through their setters, so the edge is entered in the outgoing list of one port
    // and the incoming list of the other.
    LEdgeRef edge(LPort& from, LPort& to) {
        auto e = LEdge::create();
        e->setSource(&from);
        e->setTarget(&to);
        return e;
    }
};

} // namespace

// The prefix and brackets depend on which of the two lists have entries: neither or only layerless
// gives "G-unlayered", both give "G", only layers gives "G-layered".
TEST(LGraph, TextFormsFollowWhichListsAreFilled) {
    Fixture f;
    EXPECT_EQ(f.graph->toString(), "G-unlayered[]");
    f.node();
    EXPECT_EQ(f.graph->toString(), "G-unlayered[layout.LNode]");
    f.graph->addLayer();
    EXPECT_EQ(f.graph->toString(), "G[layerless[layout.LNode], layers[layout.Layer]]");
    // Emptying the layerless list by hand is what moves the graph from the mixed form to the
    // purely layered one.
    f.graph->layerlessNodes.clear();
    f.graph->addLayer();
    EXPECT_EQ(f.graph->toString(), "G-layered[layout.Layer, layout.Layer]");
}

TEST(LGraph, ActualSizeIsANewVectorOfSizePlusPadding) {
    Fixture f;
    f.graph->size->set(100, 50);
    // The arguments run top, right, bottom, left: the width becomes 100 + 4 + 3 = 107 and the
    // height 50 + 1 + 2 = 53.
    f.graph->padding->set(1, 4, 2, 3);
    KVector actual = f.graph->getActualSize();
    EXPECT_EQ(actual, KVector(107, 53));
    // Writing to the result must not reach the graph, whose own width has to stay 100.
    actual.x = 0;
    EXPECT_EQ(f.graph->size->x, 100);
}

TEST(LGraph, LayersKnowTheirIndexOnlyWhileListed) {
    Fixture f;
    Layer& a = f.graph->addLayer();
    Layer& b = f.graph->addLayer();
    Layer& c = f.graph->addLayer();
    EXPECT_EQ(b.getIndex(), 1);
    EXPECT_EQ(b.getGraph(), f.graph.get());

    // Creating a layer for a graph does not list it there, so it has no index, and its text shows
    // -1.
    auto loose = Layer::create(*f.graph);
    EXPECT_EQ(loose->getIndex(), -1);
    EXPECT_EQ(loose->toString(), "L_-1[]");
    // Removing a layer that is not listed must leave the three listed ones alone.
    f.graph->removeLayer(*loose);
    EXPECT_EQ(f.graph->layers.size(), 3u);

    // The extra reference keeps b usable after the graph has dropped it; the last check still
    // calls into it.
    auto keepB = b.shared();
    f.graph->removeLayer(b);
    EXPECT_EQ(a.getIndex(), 0);
    // c moves from 2 to 1 because the index follows the list and is not a number fixed at
    // creation.
    EXPECT_EQ(c.getIndex(), 1);
    EXPECT_EQ(keepB->getIndex(), -1);
}

TEST(LGraph, IteratingACopyOfTheLayersSurvivesRemoval) {
    Fixture f;
    for (int i = 0; i < 3; ++i)
        f.graph->addLayer();
    int visited = 0;
    // The loop runs over the copy that getLayers() returns. Erasing from the live vector while
    // iterating over it would invalidate the iterators.
    for (const auto& layer : f.graph->getLayers()) {
        // The removal happens in the first round, so the copy still yields three layers while the
        // graph is left with two.
        if (visited == 0)
            f.graph->removeLayer(*f.graph->layers[1]);
        (void)layer;
        ++visited;
    }
    EXPECT_EQ(visited, 3);
    EXPECT_EQ(f.graph->layers.size(), 2u);
}

TEST(LNode, SetLayerKeepsBothEndsOfTheLinkInStep) {
    Fixture f;
    Layer& l = f.graph->addLayer();
    auto a = f.node(&l);
    auto b = f.node(&l);
    EXPECT_EQ(a->getIndex(), 0);
    // Setting the same layer again takes the node out first, so [a, b] becomes [b, a] and not [a,
    // b, a].
    a->setLayer(&l); // moves to the end
    EXPECT_EQ(a->getIndex(), 1);
    EXPECT_EQ(b->getIndex(), 0);

    auto c = f.node();
    // The layer holds two nodes, so position 5 cannot be met and c lands at index 2.
    c->setLayer(5, l); // beyond the end appends
    EXPECT_EQ(c->getIndex(), 2);
    // A move within the layer also drops the old entry; the size check of 3 would show a
    // duplicate.
    c->setLayer(0, l);
    EXPECT_EQ(c->getIndex(), 0);
    EXPECT_EQ(l.nodes.size(), 3u);

    // A null layer detaches the node on both sides: its link is cleared and the layer shrinks to c
    // and b.
    a->setLayer(nullptr);
    EXPECT_EQ(a->getLayer(), nullptr);
    EXPECT_EQ(a->getIndex(), -1);
    EXPECT_EQ(l.nodes.size(), 2u);
}

TEST(LNode, SetNodesLeavesANodeListedInBothLayers) {
    Fixture f;
    Layer& l1 = f.graph->addLayer();
    Layer& l2 = f.graph->addLayer();
    auto n = f.node(&l1);
    // Unlike setLayer, setNodes repoints the node without touching the list it came from. A walk
    // over l1 still meets n, although n names l2 as its layer.
    l2.setNodes({n});
    EXPECT_EQ(l1.nodes.size(), 1u);
    EXPECT_EQ(n->getLayer(), &l2);
}

TEST(LNode, DesignationAndTextForms) {
    Fixture f;
    // A node without a layer has no position to show, hence -1; a normal node prints no type.
    auto loose = f.node();
    EXPECT_EQ(loose->toString(), "n_-1");
    Layer& l = f.graph->addLayer();
    auto dummy = f.node(&l);
    // A type other than normal appears in parentheses, and the position stands in for a name until
    // there is a label.
    dummy->type = NodeType::longEdge;
    EXPECT_EQ(dummy->toString(), "n(long_edge)_0");
    dummy->labels.push_back(LLabel::create("A"));
    EXPECT_EQ(dummy->toString(), "n(long_edge)_A");
    // Parsing takes the upper-case raw name and refuses the lower-case form that toString prints,
    // so the two texts are not interchangeable.
    EXPECT_EQ(nodeTypeFromRawValue("LONG_EDGE"), NodeType::longEdge);
    EXPECT_EQ(nodeTypeFromRawValue("long_edge"), std::nullopt);
    EXPECT_EQ(getColor(NodeType::northSouthPort), "#0034de");
}

TEST(LNode, GraphFallsBackToTheLayersOwner) {
    Fixture f;
    Layer& l = f.graph->addLayer();
    auto n = LNode::create(*f.graph);
    // Dropping the node's own graph link forces getGraph() to take the path through the layer.
    n->graph.reset();
    n->setLayer(&l);
    EXPECT_EQ(n->getGraph(), f.graph.get());
    f.graph->padding->left = 3;
    f.graph->padding->top = 4;
    f.graph->offset->set(10, 20);
    n->position->set(100, 100);
    n->borderToContentAreaCoordinates(true, true);
    // Padding and offset are both subtracted: x is 100 - 3 - 10 = 87 and y is 100 - 4 - 20 = 76.
    EXPECT_EQ(*n->position, KVector(87, 76));
}

TEST(LNode, PortSideRangesAndViews) {
    using S = PortSide;
    // Ranges are half-open index pairs into the port list; sides in absent must have no range at
    // all.
    struct Case {
        std::vector<S> sides;
        std::vector<std::pair<S, std::pair<int, int>>> ranges;
        std::vector<S> absent;
    };
    // The second row starts at EAST, so NORTH has no entry, while a node without ports does get an
    // empty NORTH range. In the last row NORTH occurs in two runs and the later one, {2, 3}, is
    // kept, so ranges describe a side fully only when its ports are contiguous.
    const std::vector<Case> cases{
        {{S::NORTH, S::NORTH, S::EAST, S::WEST, S::WEST},
         {{S::NORTH, {0, 2}}, {S::EAST, {2, 3}}, {S::WEST, {3, 5}}},
         {S::SOUTH}},
        {{S::EAST, S::WEST}, {{S::EAST, {0, 1}}, {S::WEST, {1, 2}}}, {S::NORTH}},
        {{}, {{S::NORTH, {0, 0}}}, {S::EAST}},
        {{S::NORTH, S::EAST, S::NORTH}, {{S::NORTH, {2, 3}}, {S::EAST, {1, 2}}}, {}},
    };
    for (const auto& c : cases) {
        Fixture f;
        auto n = f.node();
        for (S s : c.sides)
            f.port(*n, s);
        // Fills portSideIndices from the current port order, so it has to run after the ports are
        // added.
        n->findPortIndices();
        for (const auto& [side, range] : c.ranges)
            EXPECT_EQ((*n->portSideIndices)[static_cast<std::size_t>(side)], range);
        for (S side : c.absent) {
            EXPECT_FALSE((*n->portSideIndices)[static_cast<std::size_t>(side)]);
            EXPECT_TRUE(n->getPortSideView(side).empty());
        }
    }

    Fixture f;
    auto n = f.node();
    for (S s : {S::NORTH, S::NORTH, S::EAST, S::WEST, S::WEST})
        f.port(*n, s);
    // Copies of the references are taken first, since the list is about to be rewritten in place.
    auto p4 = n->ports[3], p5 = n->ports[4];
    // One port does not fill the two-port WEST range {3, 5}, so the call changes nothing.
    n->setPortSideView(S::WEST, {p5});
    EXPECT_EQ(n->ports[3], p4);
    // With matching length the new order is written into slots 3 and 4.
    n->setPortSideView(S::WEST, {p5, p4});
    EXPECT_EQ(n->ports[3], p5);
    EXPECT_EQ(n->ports[4], p4);

    // Cached ranges stay as they were until the flag is cleared.
    n->cachePortSides();
    // Four ports remain, but the cached NORTH range is still {0, 2}, so the view now reaches into
    // the EAST port.
    n->ports[0]->setNode(nullptr);
    EXPECT_EQ(n->getPortSideView(S::NORTH).size(), 2u);
    // With the flag cleared the ranges are worked out again and NORTH shrinks to {0, 1}.
    n->portSidesCached = false;
    EXPECT_EQ(n->getPortSideView(S::NORTH).size(), 1u);
}

TEST(LNode, PortSelectionByTypeAndSide) {
    Fixture f;
    auto a = f.node();
    auto b = f.node();
    auto in = f.port(*a, PortSide::WEST);
    auto out = f.port(*a, PortSide::EAST);
    auto idle = f.port(*a, PortSide::UNDEFINED);
    auto other = f.port(*b, PortSide::WEST);
    // These two edges give out an outgoing and in an incoming edge, while idle has none and so
    // matches neither type.
    f.edge(*out, *other);
    f.edge(*other, *in);
    EXPECT_EQ(a->getPorts(PortType::INPUT), std::vector<LPortRef>{in});
    EXPECT_EQ(a->getPorts(PortType::OUTPUT), std::vector<LPortRef>{out});
    EXPECT_EQ(a->getPorts(PortSide::UNDEFINED), std::vector<LPortRef>{idle});
    // Type and side must both match: the output port sits on EAST, so WEST yields nothing.
    EXPECT_EQ(a->getPorts(PortType::OUTPUT, PortSide::WEST).size(), 0u);
    EXPECT_EQ(a->getConnectedEdges().size(), 2u);
}

TEST(LNode, InlineEdgeLabelNeedsEveryRepresentedLabelInline) {
    Fixture f;
    auto n = f.node();
    EXPECT_FALSE(n->isInlineEdgeLabel());
    n->type = NodeType::label;
    // A label node that represents no labels passes, since there is no label to contradict it.
    EXPECT_TRUE(n->isInlineEdgeLabel());
    auto inlined = LLabel::create("a");
    inlined->setProperty(LayeredOptions::EDGE_LABELS_INLINE, true);
    auto plain = LLabel::create("b");
    n->setProperty(InternalProperties::REPRESENTED_LABELS, arrayOf<LLabel>({inlined}));
    EXPECT_TRUE(n->isInlineEdgeLabel());
    // A single label without the inline option is enough to turn the answer to false.
    n->setProperty(InternalProperties::REPRESENTED_LABELS, arrayOf<LLabel>({inlined, plain}));
    EXPECT_FALSE(n->isInlineEdgeLabel());
}

TEST(LPort, SetNodeAndSideKeepTheLinksAndAnchor) {
    Fixture f;
    auto a = f.node();
    auto b = f.node();
    auto p = f.port(*a);
    auto q = f.port(*a);
    // Setting the present owner again moves the port to the end and does not list it twice.
    p->setNode(a.get());
    EXPECT_EQ(a->ports, (std::vector<LPortRef>{q, p}));
    p->setNode(b.get());
    EXPECT_EQ(a->ports, std::vector<LPortRef>{q});
    EXPECT_EQ(p->getNode(), b.get());
    EXPECT_EQ(p->getIndex(), 0);

    p->size->set(10, 4);
    p->setSide(PortSide::EAST);
    // On EAST the anchor is the middle of the right border: x is the width 10, y is half the
    // height 4.
    EXPECT_EQ(*p->anchor, KVector(10, 2));
    // UNDEFINED is ignored here, so the port keeps EAST.
    p->setSide(PortSide::UNDEFINED);
    EXPECT_EQ(p->side, PortSide::EAST);
    // An anchor supplied from outside must outlast a change of side, so NORTH leaves (10, 2) in
    // place.
    p->explicitlySuppliedPortAnchor = true;
    p->setSide(PortSide::NORTH);
    EXPECT_EQ(*p->anchor, KVector(10, 2));

    b->position->set(100, 200);
    p->position->set(1, 2);
    // Node position, port position and anchor add up: 100 + 1 + 10 = 111 and 200 + 2 + 2 = 204.
    EXPECT_EQ(p->getAbsoluteAnchor(), KVector(111, 204));
    auto loose = LPort::create();
    loose->position->set(5, 5);
    // Without a node the result is (0, 0), and the port's own position (5, 5) does not count.
    EXPECT_EQ(loose->getAbsoluteAnchor(), KVector(0, 0));
    EXPECT_EQ(loose->toString(), "p_-1");
    EXPECT_EQ(p->toString(), "p_0[layout.LNode]");
}

TEST(LPort, OwnerReadsAbsentOnceTheNodeIsGone) {
    auto graph = LGraph::create();
    auto port = LPort::create();
    {
        // This node is not put into any graph list, so the local reference is its owner and it
        // dies with the block. The port's link back must not keep it alive.
        auto node = LNode::create(*graph);
        port->setNode(node.get());
        EXPECT_EQ(port->getNode(), node.get());
    }
    EXPECT_EQ(port->getNode(), nullptr);
    EXPECT_EQ(port->getIndex(), -1);
}

TEST(LEdge, EndSettersMaintainThePortLists) {
    Fixture f;
    auto a = f.node();
    auto b = f.node();
    auto p = f.port(*a);
    auto q = f.port(*b);
    auto first = f.edge(*p, *q);
    auto e = f.edge(*p, *q);
    // The edge leaves the list and is appended again; being last already, it keeps its place.
    e->setSource(p.get());
    EXPECT_EQ(p->outgoingEdges, (std::vector<LEdgeRef>{first, e}));
    // Inserting at 0 moves the edge ahead of first without leaving its old entry behind.
    e->setTargetAndInsertAtIndex(q.get(), 0);
    EXPECT_EQ(q->incomingEdges, (std::vector<LEdgeRef>{e, first}));
    // Clearing one end must not disturb the other: the source stays set.
    e->setTarget(nullptr);
    EXPECT_EQ(q->incomingEdges, std::vector<LEdgeRef>{first});
    EXPECT_EQ(e->getSource(), p.get());
    EXPECT_EQ(e->toString(), "e_");
    // The numbers are port positions within their nodes; the nodes themselves are layerless and
    // would read -1.
    EXPECT_EQ(first->toString(), "e_ 0 -> 0");
}

TEST(LEdge, LoopAndLayerPredicatesAndOtherEnd) {
    Fixture f;
    auto a = f.node();
    auto b = f.node();
    auto p1 = f.port(*a), p2 = f.port(*a), q = f.port(*b);
    auto loop = f.edge(*p1, *p2);
    EXPECT_TRUE(loop->isSelfLoop());
    // A loop stays within one layer by nature but is not counted as an in-layer edge.
    EXPECT_FALSE(loop->isInLayerEdge());
    auto e = f.edge(*p1, *q);
    EXPECT_TRUE(e->isInLayerEdge()); // both still layerless
    Layer& l = f.graph->addLayer();
    a->setLayer(&l);
    // One end has a layer and the other has none, so they differ until b follows.
    EXPECT_FALSE(e->isInLayerEdge());
    b->setLayer(&l);
    EXPECT_TRUE(e->isInLayerEdge());
    EXPECT_EQ(e->getOther(p1.get()), q.get());
    EXPECT_EQ(e->getOther(q.get()), p1.get());
    // p2 is no end of e, so the call hands back the port it was given.
    EXPECT_EQ(e->getOther(p2.get()), p2.get());
    EXPECT_EQ(e->getOther(a.get()), b.get());
    EXPECT_EQ(loop->getOther(a.get()), a.get());

    auto labelled = LEdge::create();
    labelled->labels = {LLabel::create(""), LLabel::create("x")};
    EXPECT_EQ(labelled->getDesignation(), std::nullopt);
    EXPECT_EQ(LLabel::create("")->toString(), "label");
    EXPECT_EQ(LLabel::create("A")->toString(), "l_A");
}

TEST(LEdge, ReverseSwapsEndsLabelsAndBendPoints) {
    Fixture f;
    auto a = f.node();
    auto b = f.node();
    auto p = f.port(*a), q = f.port(*b);
    auto e = f.edge(*p, *q);
    e->bendPoints->add(1, 1);
    e->bendPoints->add(2, 2);
    // Holding the old chain shows whether reverse builds a new one or rewrites the shared one.
    auto oldChain = e->bendPoints;
    auto head = LLabel::create("h");
    head->setProperty(LayeredOptions::EDGE_LABELS_PLACEMENT, EdgeLabelPlacement::head);
    e->labels.push_back(head);

    e->reverse(f.graph.get(), false);
    EXPECT_EQ(e->getSource(), q.get());
    EXPECT_EQ(e->getTarget(), p.get());
    EXPECT_TRUE(p->outgoingEdges.empty());
    EXPECT_EQ(q->outgoingEdges, std::vector<LEdgeRef>{e});
    ASSERT_EQ(e->bendPoints->size(), 2u);
    EXPECT_EQ(*e->bendPoints->get(0), KVector(2, 2));
    // Compares references, not values: the new chain has its own vector for (1, 1).
    EXPECT_NE(e->bendPoints->get(1), oldChain->get(0));
    EXPECT_EQ(*oldChain->get(0), KVector(1, 1));
    // Head and tail swap with the ends, so the label stays at the same node as before.
    EXPECT_EQ(valueOf(*head, LayeredOptions::EDGE_LABELS_PLACEMENT),
              Value(EdgeLabelPlacement::tail));
    EXPECT_EQ(e->getProperty(InternalProperties::REVERSED), true);

    // A second reversal restores ends and bend point order, and REVERSED flips back to false
    // instead of staying set.
    e->reverse(f.graph.get(), false);
    EXPECT_EQ(e->getSource(), p.get());
    EXPECT_EQ(e->getProperty(InternalProperties::REVERSED), false);
    EXPECT_EQ(*e->bendPoints->get(0), KVector(1, 1));
}

TEST(LEdge, ReverseUsesCollectorPortsOnlyWhenAsked) {
    Fixture f;
    auto a = f.node();
    auto b = f.node();
    // The size decides where the new port goes: right border x = 20, half the height y = 5.
    b->size->set(20, 10);
    auto p = f.port(*a), q = f.port(*b);
    // With q marked as an input collector, the reversed edge may not simply leave from q; it gets
    // a port marked as an output collector.
    q->setProperty(InternalProperties::INPUT_COLLECT, true);
    auto e = f.edge(*p, *q);
    e->reverse(f.graph.get(), true);
    LPort* source = e->getSource();
    // Fatal on failure, as the checks below describe the newly made port.
    ASSERT_NE(source, q.get());
    EXPECT_EQ(source->getNode(), b.get());
    EXPECT_EQ(source->side, PortSide::EAST);
    EXPECT_EQ(*source->position, KVector(20, 5));
    EXPECT_EQ(source->getProperty(InternalProperties::OUTPUT_COLLECT), true);

    // An edge without a target has nothing to swap with, so it is left unchanged and not marked as
    // reversed.
    auto halfEdge = LEdge::create();
    halfEdge->setSource(p.get());
    halfEdge->reverse(f.graph.get(), true);
    EXPECT_EQ(halfEdge->getSource(), p.get());
    EXPECT_FALSE(halfEdge->hasProperty(InternalProperties::REVERSED));
}

TEST(LGraphAdapters, PresentLayeredNodesAndCacheTheirAdapters) {
    Fixture f;
    auto loose = f.node();
    auto adapter = LGraphAdapters::adapt(f.graph);
    // Layerless nodes are not presented, and this empty answer is the one remembered from here on.
    EXPECT_TRUE(adapter->getNodes().empty());
    Layer& l = f.graph->addLayer();
    loose->setLayer(&l);
    EXPECT_TRUE(adapter->getNodes().empty()); // the first answer is kept

    // The predicate hides nodes that are not normal, so the long edge dummy added below must not
    // appear.
    auto filtered = LGraphAdapters::adapt(
        f.graph, false, false, [](const LNode& n) { return n.type == NodeType::normal; });
    auto dummy = f.node(&l);
    dummy->type = NodeType::longEdge;
    auto nodes = filtered->getNodes();
    ASSERT_EQ(nodes.size(), 1u);
    // Repeated calls return the same adapter object, so callers may compare adapters by identity.
    EXPECT_EQ(nodes[0], filtered->getNodes()[0]);
    EXPECT_EQ(nodes[0]->getGraph(), filtered);

    auto other = f.node(&l);
    auto p = f.port(*loose, PortSide::EAST), q = f.port(*other, PortSide::WEST);
    f.edge(*p, *q);
    // A node adapted by itself has no graph adapter behind it. Its edges are reached through its
    // port adapters, not through the node.
    auto nodeAdapter = LGraphAdapters::adapt(loose, false);
    EXPECT_TRUE(nodeAdapter->getOutgoingEdges().empty());
    auto ports = nodeAdapter->getPorts();
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0], nodeAdapter->getPorts()[0]);
    EXPECT_EQ(ports[0]->getOutgoingEdges().size(), 1u);
    EXPECT_EQ(ports[0]->getSide(), PortSide::EAST);
    EXPECT_FALSE(nodeAdapter->getGraph());

    auto margin = DavMargin(1, 4, 2, 3);
    // The raw pointer reveals whether setMargin swaps the object or copies values into it.
    auto* marginObject = loose->margin.get();
    nodeAdapter->setMargin(margin);
    // The node's margin keeps top = 1, so the caller's object is not shared.
    margin.top = 9;
    EXPECT_EQ(loose->margin.get(), marginObject);
    EXPECT_EQ(loose->margin->top, 1);
    EXPECT_EQ(loose->margin->right, 4);
    nodeAdapter->setSize(KVector(7, 8));
    EXPECT_EQ(*loose->size, KVector(7, 8));
    auto edgeAdapter = ports[0]->getOutgoingEdges()[0];
    // Edges have no size of their own, so the setter has no effect.
    edgeAdapter->setSize(KVector(5, 5));
    EXPECT_EQ(edgeAdapter->getSize(), KVector(0, 0));

    // Reading a default must not look like a stored value: the option counts as unset yet reads
    // 20.
    EXPECT_FALSE(nodeAdapter->hasProperty(LayeredOptions::SPACING_NODE_NODE));
    EXPECT_EQ(nodeAdapter->getProperty(LayeredOptions::SPACING_NODE_NODE), 20.0);
    EXPECT_EQ(LGraphAdapters::adapt(LLabel::create("x"))->getSide(), LabelSide::UNKNOWN);
}

TEST(LGraphUtil, ExternalPortDummiesTakeTheirSideAndPosition) {
    struct Case {
        PortConstraints constraints;
        int netFlow;
        PortSide side;
        KVector nodeSize;
        std::optional<double> ratio;
        PortSide dummyPortSide;
    };
    // For free ports the net flow decides: 0 gives WEST, -1 gives EAST. With a fixed ratio the
    // dummy on EAST gets a port facing inwards, WEST. The ratio is 30 / 120 = 0.25, and a height
    // of zero gives 0.0 instead of dividing by it.
    const std::vector<Case> cases{
        {PortConstraints::free, 0, PortSide::UNDEFINED, {100, 120}, std::nullopt, PortSide::WEST},
        {PortConstraints::free, -1, PortSide::UNDEFINED, {100, 120}, std::nullopt, PortSide::EAST},
        {PortConstraints::fixedRatio, 0, PortSide::EAST, {100, 120}, 0.25, PortSide::WEST},
        {PortConstraints::fixedRatio, 0, PortSide::EAST, {100, 0}, 0.0, PortSide::WEST},
    };
    for (const auto& c : cases) {
        auto graph = LGraph::create();
        MapPropertyHolder port;
        auto dummy = LGraphUtil::createExternalPortDummy(
            port, c.constraints, c.side, c.netFlow, c.nodeSize, KVector(0, 30),
            std::make_shared<KVector>(10, 10), Direction::RIGHT, *graph);
        EXPECT_EQ(dummy->type, NodeType::externalPort);
        ASSERT_EQ(dummy->ports.size(), 1u);
        EXPECT_EQ(dummy->ports[0]->side, c.dummyPortSide);
        EXPECT_EQ(dummy->getProperty(InternalProperties::PORT_RATIO_OR_POSITION), c.ratio);
    }
    EXPECT_EQ(LGraphUtil::getDirection(*LGraph::create()), Direction::RIGHT);
    // With no direction set, an aspect ratio of 0.5, taller than wide, selects DOWN; without any
    // ratio the result is RIGHT.
    auto tall = LGraph::create();
    tall->setProperty(LayeredOptions::ASPECT_RATIO, 0.5);
    EXPECT_EQ(LGraphUtil::getDirection(*tall), Direction::DOWN);

    // Resizing a node of zero extent moves nothing to a non-finite place.
    Fixture f;
    auto n = f.node();
    auto p = f.port(*n, PortSide::NORTH);
    p->position->set(0, 0);
    LGraphUtil::resizeNode(*n, KVector(40, 20), true, true);
    EXPECT_EQ(*p->position, KVector(0, 0));
    EXPECT_EQ(*n->size, KVector(40, 20));
    // Added after the first resize, so only the step from width 40 to 80 moves it: x doubles to
    // 80, while y stays at 10 because the height does not change.
    auto east = f.port(*n, PortSide::EAST);
    east->position->set(40, 10);
    LGraphUtil::resizeNode(*n, KVector(80, 20), true, true);
    EXPECT_EQ(*east->position, KVector(80, 10));
}

} // namespace lgraphtests
