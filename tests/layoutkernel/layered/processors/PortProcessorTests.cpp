/*
 * Runs the port processors and the high-degree node layering on small hand-built graphs and checks
 * the layers, ports and edges they leave behind. The north/south preprocessor is tested alone and
 * then as the first half of a round trip, in which the test places the dummy nodes itself before
 * the postprocessor turns them back into bend points. The inverted port tests follow how one edge
 * is split at a dummy, and the layering tests how trees of leaves move next to a hub. Most
 * expectations compare element identity, read through the references that the processors store as
 * properties.
 */
#include "../../LayeredCrossingTestGraphs.hpp"

#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/layered/graph/InternalProperties.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"
#include "layoutkernel/layered/processors/IntermediateProcessorGroups.hpp"
#include "layoutkernel/layered/processors/ports/HighDegreeNodeLayeringProcessor.hpp"
#include "layoutkernel/layered/processors/ports/InvertedPortProcessor.hpp"
#include "layoutkernel/layered/processors/ports/NorthSouthPortPostprocessor.hpp"
#include "layoutkernel/layered/processors/ports/NorthSouthPortPreprocessor.hpp"

#include <gtest/gtest.h>

#include <string>

namespace portprocessortests {

using namespace layout;
using layout::testing::LayeredBuilder;

namespace {

using B = LayeredBuilder;

void setConstraints(LNode& node, PortConstraints constraints) {
    node.setProperty(LayeredOptions::PORT_CONSTRAINTS, Value(constraints));
}

// Reads a property that refers to another graph element and gives it as a plain pointer, so tests
// can compare identity with the address of the element they built.
template <typename T> T* refOf(const LGraphElement& element, const IProperty& property) {
    return elementIn<T>(element.getProperty(property));
}

// ORIGIN on a dummy's port names the real port it replaces. On the dummy node itself the same
// property can hold an edge instead, as the same-side self loop test shows.
LPort* originPort(const LPort& dummyPort) {
    return refOf<LPort>(dummyPort, InternalProperties::ORIGIN);
}

/// The ports the dummy stands for, first port first.
std::vector<LPort*> origins(const LNode& dummy) {
    // Keeps one entry per dummy port, so a real port that is both entered and left appears twice.
    std::vector<LPort*> result;
    for (const auto& port : dummy.ports)
        result.push_back(originPort(*port));
    return result;
}

// A property that holds no array gives an empty list, so an absent constraint shows up as a failed
// comparison.
std::vector<LNode*> nodeList(const LNode& holder, const IProperty& property) {
    std::vector<LNode*> result;
    if (const Array* list = holder.getProperty(property).arrayValue())
        for (const Value& v : *list)
            result.push_back(elementIn<LNode>(v));
    return result;
}

std::vector<LNode*> nodesOf(const Layer& layer) {
    std::vector<LNode*> result;
    for (const auto& n : layer.nodes)
        result.push_back(n.get());
    return result;
}

// Coordinates are cut to whole numbers for readable expectations. A difference in the fraction
// would not show, which is why the tests place everything at whole coordinates.
std::string points(const LEdge& edge) {
    std::string text;
    for (const auto& p : edge.getBendPoints().elements)
        text += "(" + std::to_string(static_cast<int>(p->x)) + "," +
                std::to_string(static_cast<int>(p->y)) + ")";
    return text;
}

// Each call uses a new processor and a new monitor, so nothing carries over between two runs
// except what is stored in the graph.
template <typename P> std::string run(LGraph& graph) {
    P processor;
    BasicProgressMonitor monitor;
    processor.process(graph, monitor);
    return monitor.taskName();
}

// --- North/south port preprocessor ------------------------------------------------------------

TEST(NorthSouthPortPreprocessor, LeavesNodesWithoutFixedSidesAndDummiesAlone) {
    struct Case {
        NodeType type;
        // An empty optional leaves the property unset, which is a separate case from setting it to
        // free or undefined.
        std::optional<PortConstraints> constraints;
    };
    for (const Case& c :
         {Case{NodeType::normal, std::nullopt}, Case{NodeType::normal, PortConstraints::free},
          Case{NodeType::normal, PortConstraints::undefined},
          Case{NodeType::longEdge, PortConstraints::fixedSide}}) {
        B b(2);
        LNode& source = b.node(0);
        LNode& n = b.node(1, c.type);
        // The long-edge case does get fixed sides here, so what keeps it from being processed is
        // its node type.
        if (c.constraints)
            setConstraints(n, *c.constraints);
        LPort& north = B::port(n, PortSide::NORTH);
        LEdge& e = B::edge(B::port(source, PortSide::EAST), north);
        EXPECT_EQ(run<NorthSouthPortPreprocessor>(*b.graph), "Odd port side processing");
        // One node left in the layer means that no dummy was added, and the edge still ends at the
        // real port.
        EXPECT_EQ(b.layer(1).nodes.size(), 1u);
        EXPECT_EQ(e.getTarget(), &north);
        EXPECT_FALSE(n.hasProperty(InternalProperties::IN_LAYER_LAYOUT_UNIT));
    }
}

TEST(NorthSouthPortPreprocessor, NorthPortsGetDummiesInClassOrderAboveTheNode) {
    // North ports listed: output-only, input-only, in/out, unconnected.
    for (PortConstraints constraints : {PortConstraints::fixedSide, PortConstraints::fixedOrder}) {
        B b(3);
        LNode& left = b.node(0);
        LNode& n = b.node(1);
        LNode& right = b.node(2);
        setConstraints(n, constraints);
        // The ports are listed in an order that differs from both the sorted port list and the
        // dummy order expected below, so neither can come about by leaving things as they are.
        LPort& out = B::port(n, PortSide::NORTH);
        LPort& in = B::port(n, PortSide::NORTH);
        LPort& inOut = B::port(n, PortSide::NORTH);
        LPort& unconnected = B::port(n, PortSide::NORTH);
        LEdge& eOut = B::edge(out, B::port(right, PortSide::WEST));
        LEdge& eIn = B::edge(B::port(left, PortSide::EAST), in);
        LEdge& eInOutIn = B::edge(B::port(left, PortSide::EAST), inOut);
        LEdge& eInOutOut = B::edge(inOut, B::port(right, PortSide::WEST));
        run<NorthSouthPortPreprocessor>(*b.graph);

        // With only the sides fixed, the processor may rearrange the ports: inputs first, then
        // unconnected, in/out and output ports. Under fixed order the list has to stay, which the
        // first entry shows.
        if (constraints == PortConstraints::fixedSide) {
            std::vector<LPort*> expected{&in, &unconnected, &inOut, &out};
            std::vector<LPort*> actual;
            for (const auto& p : n.ports)
                actual.push_back(p.get());
            EXPECT_EQ(actual, expected);
        } else {
            EXPECT_EQ(n.ports[0].get(), &out); // fixed order keeps the list
        }
        const auto column = nodesOf(b.layer(1));
        ASSERT_EQ(column.size(), 4u);
        EXPECT_EQ(column[3], &n);
        // The three dummies take indices 0 to 2 and the node comes last, because index 0 is the
        // top of the layer. The unconnected port adds no dummy.
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(column[static_cast<std::size_t>(i)]->type, NodeType::northSouthPort);
            EXPECT_EQ(refOf<LNode>(*column[static_cast<std::size_t>(i)],
                                   InternalProperties::IN_LAYER_LAYOUT_UNIT),
                      &n);
            // North dummies must stay above their node.
            EXPECT_EQ(nodeList(*column[static_cast<std::size_t>(i)],
                               InternalProperties::IN_LAYER_SUCCESSOR_CONSTRAINTS),
                      std::vector<LNode*>{&n});
        }
        // From the top down come the input, the output and the in/out port, the last one nearest
        // to the node. The result is the same for both constraints, although their port lists now
        // differ.
        EXPECT_EQ(origins(*column[0]), std::vector<LPort*>{&in});
        EXPECT_EQ(origins(*column[1]), std::vector<LPort*>{&out});
        // An in/out port shares one dummy with two ports, both naming it as origin. The west one
        // takes the incoming edge and the east one the outgoing edge, so the edges run through the
        // layer from left to right.
        EXPECT_EQ(origins(*column[2]), (std::vector<LPort*>{&inOut, &inOut}));
        EXPECT_EQ(column[2]->ports[0]->side, PortSide::WEST);
        EXPECT_EQ(column[2]->ports[1]->side, PortSide::EAST);
        EXPECT_EQ(eIn.getTarget()->getNode(), column[0]);
        EXPECT_EQ(eOut.getSource()->getNode(), column[1]);
        EXPECT_EQ(eInOutIn.getTarget(), column[2]->ports[0].get());
        EXPECT_EQ(eInOutOut.getSource(), column[2]->ports[1].get());
        // The link also goes the other way, from the real port to its dummy. The unconnected port
        // has no dummy to name.
        EXPECT_EQ(refOf<LNode>(in, InternalProperties::PORT_DUMMY), column[0]);
        EXPECT_FALSE(unconnected.hasProperty(InternalProperties::PORT_DUMMY));
        // The node names itself as its layout unit and the dummies name the node, so comparing
        // this one property tells which nodes of the layer belong together.
        EXPECT_EQ(refOf<LNode>(n, InternalProperties::IN_LAYER_LAYOUT_UNIT), &n);
        EXPECT_EQ(nodeList(n, InternalProperties::BARYCENTER_ASSOCIATES),
                  (std::vector<LNode*>{column[0], column[1], column[2]}));
    }
}

TEST(NorthSouthPortPreprocessor, SouthDummyOrderFollowsTheConstraints) {
    // Two input-only south ports P1, P2: fixed order reads the south side right to left.
    struct Case {
        PortConstraints constraints;
        // Whether P1's dummy is the one directly below the node, that is at index 1 of the layer.
        bool p1Closest;
    };
    for (const Case& c :
         {Case{PortConstraints::fixedOrder, false}, Case{PortConstraints::fixedSide, true}}) {
        B b(2);
        LNode& left = b.node(0);
        LNode& n = b.node(1);
        setConstraints(n, c.constraints);
        LPort& p1 = B::port(n, PortSide::SOUTH);
        LPort& p2 = B::port(n, PortSide::SOUTH);
        B::edge(B::port(left, PortSide::EAST), p1);
        B::edge(B::port(left, PortSide::EAST), p2);
        run<NorthSouthPortPreprocessor>(*b.graph);
        const auto column = nodesOf(b.layer(1));
        ASSERT_EQ(column.size(), 3u);
        EXPECT_EQ(column[0], &n);
        // Fixed order lists the south side from right to left, so P2, the last one listed, is
        // leftmost and gets the dummy next to the node. Under fixed side the first port listed,
        // P1, gets it.
        EXPECT_EQ(origins(*column[1]).front(), c.p1Closest ? &p1 : &p2);
        EXPECT_EQ(origins(*column[2]).front(), c.p1Closest ? &p2 : &p1);
        // South dummies must stay below their node.
        EXPECT_EQ(nodeList(n, InternalProperties::IN_LAYER_SUCCESSOR_CONSTRAINTS),
                  (std::vector<LNode*>{column[1], column[2]}));
    }
}

TEST(NorthSouthPortPreprocessor, PortsAllowedToSwitchSidesAddNoSuccessorConstraint) {
    B b(2);
    LNode& left = b.node(0);
    LNode& n = b.node(1);
    setConstraints(n, PortConstraints::fixedOrder);
    LPort& north = B::port(n, PortSide::NORTH);
    LPort& south = B::port(n, PortSide::SOUTH);
    // The option is set on the ports, not on the node, and one port per side covers both places
    // where a successor constraint could be stored.
    north.setProperty(LayeredOptions::ALLOW_NON_FLOW_PORTS_TO_SWITCH_SIDES, Value(true));
    south.setProperty(LayeredOptions::ALLOW_NON_FLOW_PORTS_TO_SWITCH_SIDES, Value(true));
    B::edge(B::port(left, PortSide::EAST), north);
    B::edge(B::port(left, PortSide::EAST), south);
    run<NorthSouthPortPreprocessor>(*b.graph);
    // The dummies are still created, one above and one below; only the constraint that would tie
    // them to their side is left out.
    ASSERT_EQ(b.layer(1).nodes.size(), 3u);
    for (const auto& node : b.layer(1).nodes)
        EXPECT_FALSE(node->hasProperty(InternalProperties::IN_LAYER_SUCCESSOR_CONSTRAINTS));
}

TEST(NorthSouthPortPreprocessor, ModelOrderPutsInputsInReverseFirst) {
    B b(3);
    b.graph->setProperty(LayeredOptions::CONSIDER_MODEL_ORDER_STRATEGY,
                         Value(OrderingStrategy::NODES_AND_EDGES));
    LNode& left = b.node(0);
    LNode& n = b.node(1);
    LNode& right = b.node(2);
    setConstraints(n, PortConstraints::fixedSide);
    // An output port sits between two inputs, so the result shows both the split into inputs and
    // outputs and the reversal among the inputs.
    LPort& a = B::port(n, PortSide::NORTH);
    LPort& bp = B::port(n, PortSide::NORTH);
    LPort& c = B::port(n, PortSide::NORTH);
    B::edge(B::port(left, PortSide::EAST), a);
    B::edge(bp, B::port(right, PortSide::WEST));
    B::edge(B::port(left, PortSide::EAST), c);
    run<NorthSouthPortPreprocessor>(*b.graph);
    EXPECT_EQ(n.ports[0].get(), &a); // not re-sorted under model order
    const auto column = nodesOf(b.layer(1));
    ASSERT_EQ(column.size(), 4u);
    // The inputs a and c come out as c, a and the output follows, so the layer reads c, a, bp,
    // node.
    EXPECT_EQ(origins(*column[0]).front(), &c);
    EXPECT_EQ(origins(*column[1]).front(), &a);
    EXPECT_EQ(origins(*column[2]).front(), &bp);
}

TEST(NorthSouthPortPreprocessor, SelfLoopsBetweenNorthAndSouthPorts) {
    // n1 -> n2 same side, n3 -> s1 across the node, s2 -> n4 from south to north.
    B b(1);
    LNode& n = b.node(0);
    setConstraints(n, PortConstraints::fixedPos);
    LPort& n1 = B::port(n, PortSide::NORTH);
    LPort& n2 = B::port(n, PortSide::NORTH);
    LPort& n3 = B::port(n, PortSide::NORTH);
    LPort& n4 = B::port(n, PortSide::NORTH);
    LPort& s1 = B::port(n, PortSide::SOUTH);
    LPort& s2 = B::port(n, PortSide::SOUTH);
    // Held by an owning reference, because the preprocessor takes this loop off both of its ports
    // and the checks below still read it.
    auto same = B::edge(n1, n2).shared();
    LEdge& across = B::edge(n3, s1);
    LEdge& back = B::edge(s2, n4);
    run<NorthSouthPortPreprocessor>(*b.graph);

    const auto column = nodesOf(b.layer(0));
    // upper loop dummy, same-side loop dummy, input dummy of n4 | node | lower dummy, output of s2
    ASSERT_EQ(column.size(), 6u);
    EXPECT_EQ(column[3], &n);
    // The loop from n3 to s1 gets a dummy on each side of the node. The upper one needs just a
    // single east port, since the edge merely leaves from it.
    EXPECT_EQ(origins(*column[0]), std::vector<LPort*>{&n3});
    EXPECT_EQ(column[0]->ports[0]->side, PortSide::EAST);
    // A same-side loop is replaced by one dummy that stores the edge itself as its origin, which
    // is how it can be put back later. The dummy's first port stands for the loop's target n2 and
    // the second for its source n1.
    EXPECT_EQ(refOf<LEdge>(*column[1], InternalProperties::ORIGIN), same.get());
    EXPECT_EQ(origins(*column[1]), (std::vector<LPort*>{&n2, &n1}));
    EXPECT_EQ(same->getSource(), nullptr);
    EXPECT_EQ(same->getTarget(), nullptr);
    EXPECT_EQ(refOf<LNode>(n1, InternalProperties::PORT_DUMMY), column[1]);
    EXPECT_EQ(refOf<LNode>(n2, InternalProperties::PORT_DUMMY), column[1]);
    EXPECT_EQ(origins(*column[2]), std::vector<LPort*>{&n4});
    EXPECT_EQ(origins(*column[4]), std::vector<LPort*>{&s1});
    EXPECT_EQ(origins(*column[5]), std::vector<LPort*>{&s2});
    // The edge object is kept and moved onto the two dummies, from the upper one at index 0 to the
    // lower one at index 4.
    EXPECT_EQ(across.getSource(), column[0]->ports[0].get());
    EXPECT_EQ(across.getTarget(), column[4]->ports[0].get());
    // A loop from south to north gets no loop dummies: s2 is handled like any output port and n4
    // like any input port.
    EXPECT_EQ(back.getSource()->getNode(), column[5]);
    EXPECT_EQ(back.getTarget()->getNode(), column[2]);
    // Loop dummies do not pull on the node's barycenter.
    EXPECT_EQ(nodeList(n, InternalProperties::BARYCENTER_ASSOCIATES),
              (std::vector<LNode*>{column[2], column[5]}));
}

// --- North/south port postprocessor -----------------------------------------------------------

struct RoundTrip {
    // Has to stay the first member: members are initialised in the order of declaration, and the
    // node pointers below are taken from this builder.
    B b{3};
    LNode* left = &b.node(0);
    LNode* n = &b.node(1);
    LNode* right = &b.node(2);
    LPort* north = nullptr;
    LPort* south1 = nullptr;
    LPort* south2 = nullptr;
    LEdge* in = nullptr;
    LEdge* out = nullptr;
    LEdge* loopOut = nullptr;
    // Owns the loop edge, which is attached to no port between the preprocessor and the
    // postprocessor.
    LEdgeRef sameSide;

    // Builds the state that the postprocessor expects: the preprocessor has run and every dummy
    // has a position. The real node and its ports are placed first, the dummies only afterwards,
    // because they do not exist before the preprocessor runs.
    RoundTrip() {
        setConstraints(*n, PortConstraints::fixedPos);
        n->getPosition().set(20, 50);
        north = &B::port(*n, PortSide::NORTH);
        // Port positions are relative to the node. With the node at x 20, the north port lies at
        // 35, south1 at 50 and south2 at 25, which are the x values in the expected bend points.
        north->getPosition().set(15, 0);
        south1 = &B::port(*n, PortSide::SOUTH);
        south1->getPosition().set(30, 40);
        south2 = &B::port(*n, PortSide::SOUTH);
        south2->getPosition().set(5, 40);
        in = &B::edge(B::port(*left, PortSide::EAST), *north);
        out = &B::edge(*north, B::port(*right, PortSide::WEST));
        sameSide = B::edge(*south1, *south2).shared();
        // Existing bend points make it visible at which end of the edge the postprocessor adds its
        // own.
        in->getBendPoints().add(10, 5);
        in->getBendPoints().add(30, 5);
        out->getBendPoints().add(60, 5);
        run<NorthSouthPortPreprocessor>(*b.graph);
        // Place the dummies: the north dummy at y 20, the south one at y 120.
        for (const auto& node : b.layer(1).nodes)
            if (node->type == NodeType::northSouthPort)
                node->getPosition().set(0, node->getIndex() == 0 ? 20 : 120);
    }
};

TEST(NorthSouthPortPostprocessor, RestoresPortsWithBendPointsAtTheDummyHeight) {
    RoundTrip t;
    // The north dummy, the node and the one dummy of the south loop. The in/out port accounts for
    // both of its edges with a single dummy.
    ASSERT_EQ(t.b.layer(1).nodes.size(), 3u);
    EXPECT_EQ(run<NorthSouthPortPostprocessor>(*t.b.graph), "Odd port side processing");
    EXPECT_EQ(nodesOf(t.b.layer(1)), std::vector<LNode*>{t.n});
    // The north port's anchor lies at x 20 + 15 + 0.
    EXPECT_EQ(t.in->getTarget(), t.north);
    // The new point takes its x from the real port (35) and its y from the dummy (20). On the
    // incoming edge it goes after the existing points, on the outgoing edge before them, so that
    // it lies next to the port in both cases.
    EXPECT_EQ(points(*t.in), "(10,5)(30,5)(35,20)");
    EXPECT_EQ(t.out->getSource(), t.north);
    EXPECT_EQ(points(*t.out), "(35,20)(60,5)");
    // An in/out port marks where its edges join.
    for (LEdge* e : {t.in, t.out}) {
        // Both edges carry one junction point at the same spot as the added bend point, (35,20),
        // where the two edges meet above the port.
        auto junctions = e->getProperty(LayeredOptions::JUNCTION_POINTS).value_or(nullptr);
        ASSERT_TRUE(junctions);
        ASSERT_EQ(junctions->elements.size(), 1u);
        EXPECT_EQ(junctions->elements[0]->x, 35);
        EXPECT_EQ(junctions->elements[0]->y, 20);
    }
    // The same-side loop runs down to the dummy's height, across and back up.
    EXPECT_EQ(t.sameSide->getSource(), t.south1);
    EXPECT_EQ(t.sameSide->getTarget(), t.south2);
    // The x values are those of the loop's two ports, 20 + 30 = 50 at the source and 20 + 5 = 25
    // at the target, and both points lie at the dummy's y of 120.
    EXPECT_EQ(points(*t.sameSide), "(50,120)(25,120)");
}

TEST(NorthSouthPortPostprocessor, SplinesOnlyReconnectButLoopsKeepTheirEnds) {
    RoundTrip t;
    // Set after the fixture has run the preprocessor, so it is the postprocessor alone that sees
    // spline routing.
    t.b.graph->setProperty(LayeredOptions::EDGE_ROUTING, Value(EdgeRouting::SPLINES));
    run<NorthSouthPortPostprocessor>(*t.b.graph);
    EXPECT_EQ(t.b.layer(1).nodes.size(), 1u);
    EXPECT_EQ(t.in->getTarget(), t.north);
    // The edges go back to their ports with the bend points they had before; no point at the
    // dummy's height is added, and no junction point either.
    EXPECT_EQ(points(*t.in), "(10,5)(30,5)");
    EXPECT_EQ(t.out->getSource(), t.north);
    EXPECT_EQ(points(*t.out), "(60,5)");
    EXPECT_FALSE(t.in->hasProperty(LayeredOptions::JUNCTION_POINTS));
    EXPECT_EQ(t.sameSide->getSource(), t.south1);
    EXPECT_EQ(t.sameSide->getTarget(), t.south2);
}

TEST(NorthSouthPortPostprocessor, GraphWithoutDummiesIsUnchanged) {
    B b(2);
    LEdge& e = B::edge(B::port(b.node(0), PortSide::EAST), B::port(b.node(1), PortSide::WEST));
    // Gives the ordinary edge a bend point, so an unwanted addition or removal would show.
    e.getBendPoints().add(1, 2);
    run<NorthSouthPortPostprocessor>(*b.graph);
    EXPECT_EQ(points(e), "(1,2)");
    EXPECT_EQ(b.layer(0).nodes.size() + b.layer(1).nodes.size(), 2u);
}

// --- Inverted port processor ------------------------------------------------------------------

TEST(InvertedPortProcessor, EastInputPortGetsOneDummyPerEdgeInItsOwnLayer) {
    B b(2);
    LNode& source = b.node(0);
    LNode& n = b.node(1);
    LNode& other = b.node(1);
    setConstraints(n, PortConstraints::fixedSide);
    // One port receives both edges, so the test tells one dummy per edge from one dummy per port.
    LPort& east = B::port(n, PortSide::EAST);
    LEdge& e1 = B::edge(B::port(source, PortSide::EAST), east);
    LEdge& e2 = B::edge(B::port(source, PortSide::EAST), east);
    auto head = LLabel::create("head");
    head->setProperty(LayeredOptions::EDGE_LABELS_PLACEMENT, Value(EdgeLabelPlacement::head));
    auto center = LLabel::create("center");
    // The two labels are split between the two halves of the edge: the head label belongs to the
    // end at the port, the center label stays with the first half.
    e1.labels = {center, head};
    e1.setProperty(LayeredOptions::JUNCTION_POINTS, Value(std::make_shared<KVectorChain>()));

    EXPECT_EQ(run<InvertedPortProcessor>(*b.graph), "Inverted port preprocessing");
    const auto layer = nodesOf(b.layer(1));
    ASSERT_EQ(layer.size(), 4u);
    EXPECT_EQ(layer[0], &n);
    // The dummies are appended after the nodes already in the layer, in the order of the edges, so
    // n and other keep their places.
    EXPECT_EQ(layer[1], &other);
    for (int i : {2, 3}) {
        LNode& dummy = *layer[static_cast<std::size_t>(i)];
        EXPECT_EQ(dummy.type, NodeType::longEdge);
        ASSERT_EQ(dummy.ports.size(), 2u);
        EXPECT_EQ(dummy.ports[0]->side, PortSide::WEST);
        EXPECT_EQ(dummy.ports[1]->side, PortSide::EAST);
        // The dummy records the real end of the edge, not its direct neighbour, so the whole edge
        // can still be told from any piece of it.
        EXPECT_EQ(refOf<LPort>(dummy, InternalProperties::LONG_EDGE_TARGET), &east);
    }
    // The original edge object keeps its source and is cut short at the dummy's west port. A new
    // edge covers the rest, from the dummy's east port to the real port.
    EXPECT_EQ(e1.getTarget(), layer[2]->ports[0].get());
    EXPECT_EQ(e2.getTarget(), layer[3]->ports[0].get());
    EXPECT_EQ(refOf<LPort>(*layer[2], InternalProperties::LONG_EDGE_SOURCE), e1.getSource());
    // The port still has two incoming edges, but both are the new second halves; the first one
    // belongs to e1's dummy.
    ASSERT_EQ(east.incomingEdges.size(), 2u);
    LEdge& rest = *east.incomingEdges[0];
    EXPECT_EQ(rest.getSource(), layer[2]->ports[1].get());
    // The new half starts without the junction points that e1 was given.
    EXPECT_FALSE(rest.hasProperty(LayeredOptions::JUNCTION_POINTS));
    EXPECT_EQ(e1.labels, std::vector<LLabelRef>{center});
    EXPECT_EQ(rest.labels, std::vector<LLabelRef>{head});
    // The moved head label remembers e1, the edge it was taken from, so it can find its way back
    // when the halves are joined.
    EXPECT_EQ(refOf<LEdge>(*head, InternalProperties::END_LABEL_EDGE), &e1);
}

TEST(InvertedPortProcessor, WestOutputPortAndLeftAloneCases) {
    // A west output port of a fixed-side node gets a dummy; a free node and a self loop do not.
    B b(2);
    LNode& target = b.node(0);
    LNode& fixed = b.node(1);
    LNode& free = b.node(1);
    setConstraints(fixed, PortConstraints::fixedOrder);
    setConstraints(free, PortConstraints::free);
    LPort& west = B::port(fixed, PortSide::WEST);
    LPort& in = B::port(target, PortSide::EAST);
    LEdge& e = B::edge(west, in);
    LPort& loopEast = B::port(fixed, PortSide::EAST);
    // The loop shares the west port with e and also enters an east port, so both of its ends look
    // inverted. It stays whole because both ends lie on the same node.
    LEdge& loop = B::edge(west, loopEast);
    B::edge(B::port(free, PortSide::WEST), B::port(target, PortSide::EAST));
    run<InvertedPortProcessor>(*b.graph);

    const auto layer = nodesOf(b.layer(1));
    // Three nodes are fixed, free and a single dummy, so neither the loop nor the edge of the free
    // node added one.
    ASSERT_EQ(layer.size(), 3u);
    LNode& dummy = *layer[2];
    // For an output port the original edge keeps the end at the port and is led to the dummy, and
    // the new edge goes on from there to the real target.
    EXPECT_EQ(e.getSource(), &west);
    EXPECT_EQ(e.getTarget(), dummy.ports[0].get());
    ASSERT_EQ(dummy.ports[1]->outgoingEdges.size(), 1u);
    EXPECT_EQ(dummy.ports[1]->outgoingEdges[0]->getTarget(), &in);
    EXPECT_EQ(loop.getTarget(), &loopEast);
    // The dummy goes into the layer of the node with the inverted port, not into that of the
    // edge's other end.
    EXPECT_EQ(b.layer(0).nodes.size(), 1u);
}

TEST(InvertedPortProcessor, TakesOverTheLongEdgeSourceOfADummySource) {
    B b(2);
    LNode& real = b.node(0);
    LNode& chain = b.node(0, NodeType::longEdge);
    LNode& n = b.node(1);
    setConstraints(n, PortConstraints::fixedSide);
    LPort& realPort = B::port(real, PortSide::EAST);
    // No edge joins real and chain in this graph, so the port expected below can be reached only
    // through this property.
    chain.setProperty(InternalProperties::LONG_EDGE_SOURCE, Value(realPort.shared()));
    LPort& east = B::port(n, PortSide::EAST);
    B::edge(B::port(chain, PortSide::EAST), east);
    run<InvertedPortProcessor>(*b.graph);
    ASSERT_EQ(b.layer(1).nodes.size(), 2u);
    // The new dummy takes over the source named by the chain dummy, not the chain dummy's own east
    // port, so a long edge keeps naming its real start however many dummies it passes.
    EXPECT_EQ(refOf<LPort>(*b.layer(1).nodes[1], InternalProperties::LONG_EDGE_SOURCE), &realPort);
}

TEST(InvertedPortProcessor, GraphWithoutLayersOnlyReportsTheTask) {
    auto graph = LGraph::create();
    EXPECT_EQ(run<InvertedPortProcessor>(*graph), "Inverted port preprocessing");
    EXPECT_TRUE(graph->layers.empty());
}

// --- High-degree node layering ----------------------------------------------------------------

/// A hub in layer 1 with `leaves` sources in layer 0 and `sinks` targets in layer 2.
struct Hub {
    // Declared first because the hub pointer below is initialised from it.
    B b{3};
    LNode* hub = &b.node(1);
    std::vector<LNode*> sources;
    std::vector<LNode*> targets;

    Hub(int leaves, int sinks) {
        // The threshold counts all edges of the hub, incoming and outgoing. Hub(3, 2) has five,
        // and Hub(4, 0) reaches the limit of 4 exactly, which already counts as high degree.
        b.graph->setProperty(LayeredOptions::HIGH_DEGREE_NODES_THRESHOLD, Value(std::int64_t{4}));
        for (int i = 0; i < leaves; ++i) {
            sources.push_back(&b.node(0));
            B::edge(B::port(*sources.back(), PortSide::EAST), B::port(*hub, PortSide::WEST));
        }
        for (int i = 0; i < sinks; ++i) {
            targets.push_back(&b.node(2));
            B::edge(B::port(*hub, PortSide::EAST), B::port(*targets.back(), PortSide::WEST));
        }
    }
    // Reads the index anew on each call, because the processor inserts and removes layers and an
    // index taken earlier would no longer fit.
    int layerOf(const LNode* node) const { return node->getLayer()->getIndex(); }
};

TEST(HighDegreeNodeLayering, LeavesMoveNextToTheHubAndEmptyLayersGo) {
    Hub h(3, 2);
    run<HighDegreeNodeLayeringProcessor>(*h.b.graph);
    // Sources and sinks are leaves of height 1: each side gets one new layer; the old source and
    // target layers end empty and are removed.
    ASSERT_EQ(h.b.graph->layers.size(), 3u);
    for (LNode* s : h.sources)
        EXPECT_EQ(h.layerOf(s), 0);
    EXPECT_EQ(h.layerOf(h.hub), 1);
    for (LNode* t : h.targets)
        EXPECT_EQ(h.layerOf(t), 2);
    // The leaves keep their relative order when they move into the new layer.
    EXPECT_EQ(nodesOf(*h.b.graph->layers[0]),
              (std::vector<LNode*>{h.sources[0], h.sources[1], h.sources[2]}));
}

TEST(HighDegreeNodeLayering, TreesBuildLayersByHeightAndTooHighTreesStay) {
    // Source 0 heads a chain of depth `depth` (its own leaves further left).
    struct Case {
        // No value and 0 both mean that there is no limit. Otherwise a tree moves if its height is
        // at most the limit: height 3 passes a limit of 3 and fails a limit of 2.
        std::optional<std::int64_t> heightLimit;
        int depth;
        bool moved;
    };
    for (const Case& c : {Case{std::nullopt, 3, true}, Case{std::int64_t{0}, 3, true},
                          Case{std::int64_t{3}, 3, true}, Case{std::int64_t{2}, 3, false}}) {
        Hub h(4, 0);
        if (c.heightLimit)
            h.b.graph->setProperty(LayeredOptions::HIGH_DEGREE_NODES_TREE_HEIGHT,
                                   Value(*c.heightLimit));
        LNode* below = h.sources[0];
        std::vector<LNode*> chain{below};
        for (int d = 1; d < c.depth; ++d) {
            // Each new layer goes to the front, so every further chain node stands one layer to
            // the left of the node it feeds. The hub's index grows along with this, which is why
            // the checks below are relative to it.
            auto& layer =
                *h.b.graph->layers.insert(h.b.graph->layers.begin(), Layer::create(*h.b.graph))
                     ->get();
            auto n = LNode::create(*h.b.graph);
            // Puts the node into the layer, which then keeps it alive: n goes out of scope at the
            // end of the loop body, while the plain pointers in chain are used until the end of
            // the test.
            n->setLayer(&layer);
            B::edge(B::port(*n, PortSide::EAST), B::port(*below, PortSide::WEST));
            below = n.get();
            chain.push_back(below);
        }
        run<HighDegreeNodeLayeringProcessor>(*h.b.graph);
        const int hubLayer = h.layerOf(h.hub);
        if (c.moved) {
            // The tree's root lands directly before the hub and each further level one layer more
            // to the left: for depth 3 these are the hub's index minus 1, 2 and 3.
            for (std::size_t d = 0; d < chain.size(); ++d)
                EXPECT_EQ(h.layerOf(chain[d]), hubLayer - 1 - static_cast<int>(d));
        } else {
            // The chain keeps its layers; the plain leaves get the one new layer by the hub.
            EXPECT_EQ(h.layerOf(chain[0]), hubLayer - 2);
            EXPECT_EQ(h.layerOf(chain[1]), hubLayer - 3);
            EXPECT_EQ(h.layerOf(h.sources[1]), hubLayer - 1);
        }
        // Hub(4, 0) has nothing in layer 2 from the start, so this also covers an empty layer that
        // no move has emptied.
        for (const auto& layer : h.b.graph->layers)
            EXPECT_FALSE(layer->nodes.empty());
    }
}

TEST(HighDegreeNodeLayering, NeighboursThatAreNoTreeRootsStay) {
    // A source that also feeds another node, and a source of high degree, keep their layers.
    Hub h(4, 0);
    LNode& elsewhere = h.b.node(2);
    // A second outgoing edge means that this source does not belong to the hub alone, so it is no
    // root of a tree hanging on the hub.
    B::edge(B::port(*h.sources[0], PortSide::EAST), B::port(elsewhere, PortSide::WEST));
    LNode& bigSource = *h.sources[1];
    // Three incoming edges plus the one to the hub make four, which meets the threshold, so this
    // source counts as a high-degree node itself.
    for (int i = 0; i < 3; ++i) {
        auto& layer =
            *h.b.graph->layers.insert(h.b.graph->layers.begin(), Layer::create(*h.b.graph))->get();
        auto n = LNode::create(*h.b.graph);
        n->setLayer(&layer);
        B::edge(B::port(*n, PortSide::EAST), B::port(bigSource, PortSide::WEST));
    }
    // Remembers the layer itself, not its index, since the insertion of a new layer shifts the
    // indices.
    const Layer* sourceLayer = h.sources[0]->getLayer();
    run<HighDegreeNodeLayeringProcessor>(*h.b.graph);
    EXPECT_EQ(h.sources[0]->getLayer(), sourceLayer);
    EXPECT_EQ(h.sources[1]->getLayer(), sourceLayer);
    // The two plain leaves moved into a new layer directly before the hub.
    EXPECT_EQ(h.layerOf(h.sources[2]), h.layerOf(h.hub) - 1);
    // Guards the check before it: the old source layer could have stood directly before the hub
    // without any move.
    EXPECT_NE(h.sources[2]->getLayer(), sourceLayer);
}

TEST(HighDegreeNodeLayering, DefaultThresholdIsSixteenEdges) {
    // One value on each side of the limit. No threshold is set on the graph, so the default
    // applies.
    for (int leaves : {15, 16}) {
        B b(3);
        LNode& hub = b.node(2);
        for (int i = 0; i < leaves; ++i)
            B::edge(B::port(b.node(0), PortSide::EAST), B::port(hub, PortSide::WEST));
        // The gap is needed to see a move. If an empty middle layer were dropped, the old leaf
        // layer would stand directly before the hub and look like a moved one, even with 15
        // leaves.
        b.node(1); // keeps the middle layer
        run<HighDegreeNodeLayeringProcessor>(*b.graph);
        // Moved leaves fill the layer before the hub completely: 16 nodes in the new layer,
        // against the one filler node found there when 15 leaves stay in layer 0.
        const bool moved = b.graph->layers[static_cast<std::size_t>(hub.getLayer()->getIndex() - 1)]
                               ->nodes.size() == static_cast<std::size_t>(leaves);
        EXPECT_EQ(moved, leaves == 16) << leaves;
    }
}

// --- Catalogue --------------------------------------------------------------------------------

TEST(PortProcessorGroup, MakesAFreshProcessorPerCase) {
    using S = IntermediateProcessorStrategy;
    // Both processors are held at the same time, so different pointers really mean two objects.
    // The cast then confirms that each one can be run on a layered graph.
    for (S s : {S::NORTH_SOUTH_PORT_PREPROCESSOR, S::NORTH_SOUTH_PORT_POSTPROCESSOR,
                S::INVERTED_PORT_PROCESSOR, S::HIGH_DEGREE_NODE_LAYER_PROCESSOR}) {
        auto a = createIntermediateProcessor(s);
        auto b = createIntermediateProcessor(s);
        ASSERT_TRUE(a && b);
        EXPECT_NE(a, b);
        EXPECT_TRUE(std::dynamic_pointer_cast<ILayoutProcessor<LGraph>>(a));
    }
}

} // namespace

} // namespace portprocessortests
