// Ordering by input model order: the node and port comparators, the group-order calculator and
// the processor that sorts layers and port lists with them.

#include "../../LayeredCrossingTestGraphs.hpp"

#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/layered/graph/InternalProperties.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"
#include "layoutkernel/layered/ordering/modelorder/CMGroupModelOrderCalculator.hpp"
#include "layoutkernel/layered/ordering/modelorder/ModelOrderNodeComparator.hpp"
#include "layoutkernel/layered/ordering/modelorder/ModelOrderPortComparator.hpp"
#include "layoutkernel/layered/processors/IntermediateProcessorGroups.hpp"
#include "layoutkernel/layered/processors/hierarchy/SortByInputModelProcessor.hpp"

#include <gtest/gtest.h>

#include <climits>

namespace modelordersorttests {

using namespace layout;
using layout::testing::LayeredBuilder;

namespace {

// Hands the same node back, so a test can create, number and bind a node in one expression. Nodes
// that skip this helper carry no MODEL_ORDER at all, which is a case of its own in these tests and
// differs from order 0.
LNode& ordered(LNode& node, std::int64_t modelOrder) {
    node.setProperty(InternalProperties::MODEL_ORDER, modelOrder);
    return node;
}

/// An edge from a new east port of from to a new west port of to.
LEdge& link(LNode& from, LNode& to) {
    // Both ports are new on each call, so two links from one node leave through two ports in call
    // order. The edge gets no model order here; callers that need one set it on the returned
    // reference.
    return LayeredBuilder::edge(LayeredBuilder::port(from, PortSide::EAST),
                                LayeredBuilder::port(to, PortSide::WEST));
}

// Gives plain pointers in layer order, so a whole layer can be compared by node identity in one
// assertion.
std::vector<LNode*> nodesOf(const Layer& layer) {
    std::vector<LNode*> result;
    for (const auto& n : layer.nodes)
        result.push_back(n.get());
    return result;
}

ModelOrderNodeComparator
nodeComparator(LayeredBuilder& b, OrderingStrategy strategy,
               LongEdgeOrderingStrategy longEdge = LongEdgeOrderingStrategy::EQUAL) {
    // Layer 0 is the reference layer handed to the comparator. In the two-layer tests the compared
    // nodes sit in layer 1 and this is the layer before them; in the one-layer test it is their
    // own layer, where no edges exist to be looked up.
    b.number();
    return ModelOrderNodeComparator(*b.graph, b.layer(0), strategy, longEdge,
                                    GroupOrderStrategy::ONLY_WITHIN_GROUP, false);
}

} // namespace

// The comparator remembers its answers, so the order of the calls below matters. Orders 5 and 2
// give 1 outright, but c and d tie at 2: asking (c, d) first yields -1 and fixes c before d, which
// is why (d, c) then yields 1 instead of favouring its own first argument.
TEST(ModelOrderNodeComparator, ModelOrderDecidesAndDecisionsCloseTransitively) {
    LayeredBuilder b(1);
    LNode& a = ordered(b.node(0), 5);
    LNode& c = ordered(b.node(0), 2);
    LNode& d = ordered(b.node(0), 2);
    auto cmp = nodeComparator(b, OrderingStrategy::NODES_AND_EDGES);
    EXPECT_EQ(cmp.compare(a, c), 1);
    EXPECT_EQ(cmp.compare(c, d), -1) << "equal orders keep the first argument first";
    EXPECT_EQ(cmp.compare(d, c), 1);
    // Without model orders the rules would put the first argument first; recorded decisions win.
    LNode& x = b.node(0);
    LNode& y = b.node(0);
    LNode& z = b.node(0);
    // The first argument is recorded as the bigger one. With x after y and y after z, the pair x
    // and z is never recorded by the test itself, so the 1 below can come only from closing the
    // relation transitively.
    cmp.updateBiggerAndSmallerAssociations(x, y);
    cmp.updateBiggerAndSmallerAssociations(y, z);
    EXPECT_EQ(cmp.compare(x, z), 1);
    EXPECT_EQ(cmp.compare(z, x), -1);
    // Once the records are dropped, the same question about x and z flips from 1 to -1, the
    // default for two nodes with nothing to tell them apart.
    cmp.clearTransitiveOrdering();
    EXPECT_EQ(cmp.compare(x, z), -1);
    EXPECT_EQ(cmp.compare(z, y), -1) << "no connection, no model order: first goes first";
}

TEST(ModelOrderNodeComparator, ConnectionsToThePreviousLayerDecideUnderPreferEdges) {
    LayeredBuilder b(2);
    LNode& p1 = b.node(0);
    LNode& p2 = b.node(0);
    // Model order and connections are set against each other: fromP2 has the smaller order (0
    // against 9) but hangs on p2, which lies below p1. The sign of the result therefore shows
    // which criterion decided.
    LNode& fromP2 = ordered(b.node(1), 0);
    LNode& fromP1 = ordered(b.node(1), 9);
    link(p2, fromP2);
    link(p1, fromP1);
    // Two nodes fed by the ports of one node follow those ports; one fed twice by the same port
    // goes first when asked first.
    LNode& shared = b.node(0);
    LPort& first = LayeredBuilder::port(shared, PortSide::EAST);
    LPort& second = LayeredBuilder::port(shared, PortSide::EAST);
    // Again the orders point the other way. viaSecond has 1 against 8 but is fed by the later
    // port, so it goes after viaFirst. viaFirst and viaFirstToo share a port, so their edges tie
    // and the first argument wins, although 8 is larger than 0.
    LNode& viaSecond = ordered(b.node(1), 1);
    LNode& viaFirst = ordered(b.node(1), 8);
    LNode& viaFirstToo = ordered(b.node(1), 0);
    LayeredBuilder::edge(second, LayeredBuilder::port(viaSecond, PortSide::WEST));
    LayeredBuilder::edge(first, LayeredBuilder::port(viaFirst, PortSide::WEST));
    LayeredBuilder::edge(first, LayeredBuilder::port(viaFirstToo, PortSide::WEST));
    // Numbering comes after the last node, port and edge has been added, and both comparators
    // below work on that one numbering.
    b.number();
    ModelOrderNodeComparator cmp(*b.graph, b.layer(0), OrderingStrategy::PREFER_EDGES,
                                 LongEdgeOrderingStrategy::EQUAL,
                                 GroupOrderStrategy::ONLY_WITHIN_GROUP, false);
    EXPECT_EQ(cmp.compare(fromP2, fromP1), 1);
    EXPECT_EQ(cmp.compare(viaSecond, viaFirst), 1);
    EXPECT_EQ(cmp.compare(viaFirst, viaFirstToo), -1);
    // A second comparator is needed because the first has already recorded fromP2 as coming after
    // fromP1. With no such record, NODES_AND_EDGES compares the orders 0 and 9 and returns -1.
    ModelOrderNodeComparator byNodes(*b.graph, b.layer(0), OrderingStrategy::NODES_AND_EDGES,
                                     LongEdgeOrderingStrategy::EQUAL,
                                     GroupOrderStrategy::ONLY_WITHIN_GROUP, false);
    EXPECT_EQ(byNodes.compare(fromP2, fromP1), -1);
}

TEST(ModelOrderNodeComparator, EdgesWithoutModelOrderStandInByTheLongEdgeStrategy) {
    struct Case {
        LongEdgeOrderingStrategy strategy;
        // What the comparator reports for the dummy's edge, which has no model order of its own.
        // It is weighed against the 3 on the real node's edge.
        std::int64_t standIn;
        int dummyAgainstOrdered;
    };
    // Traced against that 3: INT_MAX is larger, so the dummy goes after the real node (1); INT_MIN
    // is smaller, so it goes before (-1); EQUAL yields 0, which is also smaller than 3 and gives
    // -1 as well.
    for (const Case& c : {Case{LongEdgeOrderingStrategy::DUMMY_NODE_OVER, INT_MAX, 1},
                          Case{LongEdgeOrderingStrategy::DUMMY_NODE_UNDER, INT_MIN, -1},
                          Case{LongEdgeOrderingStrategy::EQUAL, 0, -1}}) {
        LayeredBuilder b(2);
        LNode& source = b.node(0);
        LNode& dummy = b.node(1, NodeType::longEdge);
        LNode& real = ordered(b.node(1), 4);
        // Only the dummy hangs on the previous layer; the real node's edge (model order 3)
        // comes from its own layer, so the two edges' model orders decide.
        link(source, dummy);
        link(b.node(1), real).setProperty(InternalProperties::MODEL_ORDER, std::int64_t{3});
        auto cmp = nodeComparator(b, OrderingStrategy::NODES_AND_EDGES, c.strategy);
        EXPECT_EQ(cmp.getModelOrderFromConnectedEdges(dummy), c.standIn);
        EXPECT_EQ(cmp.compare(dummy, real), c.dummyAgainstOrdered);
    }
}

TEST(ModelOrderNodeComparator, DummyHangingOnANodeOfItsLayerGoesAfterIt) {
    LayeredBuilder b(2);
    LNode& owner = ordered(b.node(1), 3);
    LNode& dummy = b.node(1, NodeType::longEdge);
    link(owner, dummy);
    link(dummy, b.node(1));
    auto cmp = nodeComparator(b, OrderingStrategy::NODES_AND_EDGES);
    // Asking with the dummy first is the telling direction: a mere tie would favour the first
    // argument and return -1. The 1 shows that the edge from owner inside the same layer decided.
    EXPECT_EQ(cmp.compare(dummy, owner), 1);
    EXPECT_EQ(cmp.compare(owner, dummy), -1);
}

TEST(CMGroupModelOrderCalculator, EnforcedGroupsLiftTheModelOrder) {
    LayeredBuilder b(1);
    const IProperty& group =
        LayeredOptions::CONSIDER_MODEL_ORDER_GROUP_MODEL_ORDER_CROSSING_MINIMIZATION_ID;
    LNode& x = ordered(b.node(0), 3);
    // Group ids are given once as a floating-point value and once as an integer, while the
    // enforced list below holds floating-point values. The lookup has to match them by number, or
    // y with integer 1 would not be found under 1.0.
    x.setProperty(group, Value(2.0));
    LNode& y = ordered(b.node(0), 9);
    y.setProperty(group, Value(std::int64_t{1}));
    LNode& unlisted = ordered(b.node(0), 4);
    unlisted.setProperty(group, Value(std::int64_t{7}));
    LNode& none = b.node(0);
    // The result is the value that e sorts by; o matters only as the partner it is compared with.
    // The last argument, 10, is the width of one group's range and must exceed every model order
    // in use, here at most 9, so that groups cannot overlap.
    auto calc = [&](LNode& e, LNode& o) {
        return CMGroupModelOrderCalculator::calculateModelOrderOrGroupModelOrder(e, o, *b.graph,
                                                                                 10);
    };
    EXPECT_EQ(calc(x, y), 3) << "not enforced";
    b.graph->setProperty(
        LayeredOptions::CONSIDER_MODEL_ORDER_GROUP_MODEL_ORDER_CM_GROUP_ORDER_STRATEGY,
        GroupOrderStrategy::ENFORCED);
    b.graph->setProperty(
        LayeredOptions::CONSIDER_MODEL_ORDER_GROUP_MODEL_ORDER_CM_ENFORCED_GROUP_ORDERS,
        Value(Array{Value(1.0), Value(2.0)}));
    // The value is group times 10 plus model order: x gives 2 * 10 + 3 = 23 and y gives 1 * 10 + 9
    // = 19. So y sorts before x, although its plain order 9 is the larger one.
    EXPECT_EQ(calc(x, y), 23);
    EXPECT_EQ(calc(y, x), 19);
    // Group 7 is not in the enforced list. One unlisted partner is enough to make x fall back to
    // its plain order 3, so both sides are measured on the same scale.
    EXPECT_EQ(calc(x, unlisted), 3);
    // A node without a model order yields -1, which sorts before any order from 0 up.
    EXPECT_EQ(calc(none, x), -1);
}

TEST(ModelOrderPortComparator, SidesFirstThenCreationOrder) {
    LayeredBuilder b(1);
    LNode& n = b.node(0);
    LPort& north = LayeredBuilder::port(n, PortSide::NORTH);
    LPort& east1 = LayeredBuilder::port(n, PortSide::EAST);
    LPort& east2 = LayeredBuilder::port(n, PortSide::EAST);
    LPort& west = LayeredBuilder::port(n, PortSide::WEST);
    ordered(b.node(0), 0); // model orders are not consulted
    // Gives the later east port the lowest possible rank by model order. Were that property read,
    // the last two expectations would swap signs.
    east2.setProperty(InternalProperties::MODEL_ORDER, std::int64_t{0});
    // A port compared with itself is the one case here that yields 0; distinct ports get a
    // definite order even on the same side.
    EXPECT_EQ(ModelOrderPortComparator::compare(north, north), 0);
    EXPECT_EQ(ModelOrderPortComparator::compare(north, east1), -1);
    EXPECT_EQ(ModelOrderPortComparator::compare(west, east1), 1);
    EXPECT_EQ(ModelOrderPortComparator::compare(east1, east2), -1);
    EXPECT_EQ(ModelOrderPortComparator::compare(east2, east1), 1);
}

TEST(SortByInputModelPortComparator, SidesAndEdgeDirectionsOrderPorts) {
    LayeredBuilder b(2);
    LNode& n = b.node(1);
    LPort& north = LayeredBuilder::port(n, PortSide::NORTH);
    LPort& east = LayeredBuilder::port(n, PortSide::EAST);
    LPort& west = LayeredBuilder::port(n, PortSide::WEST);
    SortByInputModelProcessor::PortComparator cmp(*b.graph, {}, OrderingStrategy::NODES_AND_EDGES,
                                                  nullptr, false);
    // Ports on different sides return the distance between the sides, not just a sign. Counting
    // north, east, south, west, north to west is three steps (-3) and west back to east is two
    // (2).
    EXPECT_EQ(cmp.compare(north, west), -3);
    EXPECT_EQ(cmp.compare(west, east), 2);
    // Incoming-only against outgoing-only: the incoming one goes after, however passed.
    LPort& in = LayeredBuilder::port(n, PortSide::EAST);
    LPort& out = LayeredBuilder::port(n, PortSide::EAST);
    LayeredBuilder::edge(LayeredBuilder::port(b.node(0), PortSide::EAST), in);
    LayeredBuilder::edge(out, LayeredBuilder::port(b.node(1), PortSide::WEST));
    // A new comparator with strategy NONE shows that edge direction decides without any model
    // order; the empty node list means that there is no previous layer to consult either.
    SortByInputModelProcessor::PortComparator fresh(*b.graph, {}, OrderingStrategy::NONE, nullptr,
                                                    false);
    EXPECT_EQ(fresh.compare(in, out), 1);
    // Without clearing, the -1 below could simply be the mirror of the recorded first answer.
    // Clearing forces the comparator to work it out again with the arguments swapped.
    fresh.clearTransitiveOrdering();
    EXPECT_EQ(fresh.compare(out, in), -1);
}

TEST(SortByInputModelPortComparator, IncomingPortsFollowThePreviousLayerReversedOnTheNorthSide) {
    for (PortSide side : {PortSide::NORTH, PortSide::EAST}) {
        LayeredBuilder b(2);
        LNode& upper = b.node(0);
        LNode& lower = b.node(0);
        LNode& n = b.node(1);
        // The port from the lower source is created first, against the order of the sources, so
        // creation order alone could not produce the 1 expected on the east side.
        LPort& fromLower = LayeredBuilder::port(n, side);
        LPort& fromUpper = LayeredBuilder::port(n, side);
        LayeredBuilder::edge(LayeredBuilder::port(lower, PortSide::EAST), fromLower);
        LayeredBuilder::edge(LayeredBuilder::port(upper, PortSide::EAST), fromUpper);
        b.number();
        SortByInputModelProcessor::PortComparator cmp(
            *b.graph, b.layer(0).nodes, OrderingStrategy::NODES_AND_EDGES, nullptr, false);
        // On the east side the ports follow their sources from top to bottom, so fromLower goes
        // after fromUpper. On the north side that order is turned round and fromLower goes first.
        EXPECT_EQ(cmp.compare(fromLower, fromUpper), side == PortSide::EAST ? 1 : -1);
    }
}

TEST(SortByInputModelProcessor, TargetMapTakesTheSmallestModelOrderThroughDummiesOnce) {
    LayeredBuilder b(3);
    LNode& source = b.node(0);
    LNode& target = b.node(2);
    // Builds source -> dummy -> target and puts the model order on the first edge only. The
    // returned port is the one on source, since that is where the preprocessing notes the target
    // node it found.
    auto viaDummy = [&](std::int64_t modelOrder, bool reversed) -> LPort& {
        LNode& dummy = b.node(1, NodeType::longEdge);
        LEdge& first = link(source, dummy);
        first.setProperty(InternalProperties::MODEL_ORDER, modelOrder);
        if (reversed)
            first.setProperty(InternalProperties::REVERSED, true);
        link(dummy, target);
        return *first.getSource();
    };
    LPort& seven = viaDummy(7, false);
    viaDummy(3, false);
    viaDummy(1, true);
    // A chain ending at a dummy without outgoing edges has no target; an old note is removed.
    LNode& deadEnd = b.node(1, NodeType::longEdge);
    LPort& dead = *link(source, deadEnd).getSource();
    // Plants a note left over from an earlier state, so the test can tell removing it from never
    // having written one.
    dead.setProperty(InternalProperties::LONG_EDGE_TARGET_NODE, weakValue(target.shared()));

    auto map = SortByInputModelProcessor::longEdgeTargetNodePreprocessing(source);
    ASSERT_EQ(map->size(), 1u);
    // All three chains end at the same target, hence one entry. The smallest order is 1, but that
    // chain starts with a reversed edge and is left out, so 3 wins over 7.
    EXPECT_EQ(map->at(&target), 3);
    EXPECT_EQ(elementIn<LNode>(valueOf(seven, InternalProperties::LONG_EDGE_TARGET_NODE)), &target);
    EXPECT_FALSE(dead.hasProperty(InternalProperties::LONG_EDGE_TARGET_NODE));
    // The map is kept after the first call: although a further chain with order 0 now exists, the
    // second call returns the same map instead of building another.
    viaDummy(0, false);
    EXPECT_EQ(SortByInputModelProcessor::longEdgeTargetNodePreprocessing(source), map);
    // A dummy that names the far end of its long edge answers directly.
    LNode& named = b.node(1, NodeType::longEdge);
    // This dummy has no outgoing edge, just like deadEnd above, so following edges would find
    // nothing. The port stored as its LONG_EDGE_TARGET is what leads to target.
    named.setProperty(InternalProperties::LONG_EDGE_TARGET,
                      Value(LayeredBuilder::port(target, PortSide::WEST).shared()));
    EXPECT_EQ(SortByInputModelProcessor::getTargetNode(*link(source, named).getSource()), &target);
}

TEST(SortByInputModelProcessor, SortsLayersAndFreePortListsByModelOrder) {
    LayeredBuilder b(2);
    b.graph->setProperty(LayeredOptions::CONSIDER_MODEL_ORDER_STRATEGY,
                         OrderingStrategy::NODES_AND_EDGES);
    // Created in the wrong order on purpose, so layer 0 has to be rearranged for the test to pass.
    LNode& second = ordered(b.node(0), 2);
    LNode& first = ordered(b.node(0), 1);
    LNode& unordered = b.node(1);
    LNode& fixed = b.node(1);
    fixed.setProperty(LayeredOptions::PORT_CONSTRAINTS, PortConstraints::fixedOrder);
    // Both nodes get the same ports and edges; they differ only in their port constraints. The
    // early port is favoured by its edge's order (4 against 9) and by its target's order (1
    // against 2) alike, so the expected list does not hinge on which of them decides.
    for (LNode* n : {&unordered, &fixed}) {
        LPort& late = LayeredBuilder::port(*n, PortSide::EAST);
        LPort& early = LayeredBuilder::port(*n, PortSide::EAST);
        LayeredBuilder::edge(late, LayeredBuilder::port(second, PortSide::WEST))
            .setProperty(InternalProperties::MODEL_ORDER, std::int64_t{9});
        LayeredBuilder::edge(early, LayeredBuilder::port(first, PortSide::WEST))
            .setProperty(InternalProperties::MODEL_ORDER, std::int64_t{4});
    }
    // Sets ids that match no layer index, so the 0 and 1 checked below prove that the processor
    // numbers the layers itself.
    for (const auto& l : b.graph->layers)
        l->id = 7;
    // These are copies of the port lists. They have to be taken before processing, because the
    // free node's own list is reordered in place.
    auto fixedPorts = fixed.ports;
    auto freePorts = unordered.ports;
    BasicProgressMonitor monitor;
    auto processor =
        createHierarchyProcessor(IntermediateProcessorStrategy::SORT_BY_INPUT_ORDER_OF_MODEL);
    std::dynamic_pointer_cast<ILayoutProcessor<LGraph>>(processor)->process(*b.graph, monitor);

    EXPECT_EQ(monitor.taskName(), "Sort By Input Model NODES_AND_EDGES");
    EXPECT_EQ(b.graph->layers[0]->id, 0);
    EXPECT_EQ(b.graph->layers[1]->id, 1);
    EXPECT_EQ(nodesOf(b.layer(0)), (std::vector<LNode*>{&first, &second}));
    EXPECT_EQ(nodesOf(b.layer(1)), (std::vector<LNode*>{&unordered, &fixed}))
        << "nodes without model order keep their order";
    EXPECT_EQ(fixed.ports, fixedPorts);
    EXPECT_EQ(unordered.ports, (std::vector<LPortRef>{freePorts[1], freePorts[0]}));

    BasicProgressMonitor none;
    LayeredBuilder plain(1);
    // Without a strategy set on the graph the task name ends in NONE, and a layer without nodes
    // passes through.
    SortByInputModelProcessor().process(*plain.graph, none);
    EXPECT_EQ(none.taskName(), "Sort By Input Model NONE");
}

} // namespace modelordersorttests
