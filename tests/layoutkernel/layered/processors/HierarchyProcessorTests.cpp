// External port dummies of nested graphs: ordering constraints, replacement dummies and their
// dissolution after routing, dummy sizes, port positions and the resizing of enclosing nodes.

#include "../../LayeredCrossingTestGraphs.hpp"

#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/layered/graph/InternalProperties.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"
#include "layoutkernel/layered/processors/IntermediateProcessorGroups.hpp"
#include "layoutkernel/layered/processors/hierarchy/HierarchicalNodeResizingProcessor.hpp"
#include "layoutkernel/layered/processors/hierarchy/HierarchicalPortConstraintProcessor.hpp"
#include "layoutkernel/layered/processors/hierarchy/HierarchicalPortDummySizeProcessor.hpp"
#include "layoutkernel/layered/processors/hierarchy/HierarchicalPortOrthogonalEdgeRouter.hpp"
#include "layoutkernel/layered/processors/hierarchy/HierarchicalPortPositionProcessor.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace hierarchyprocessortests {

using namespace layout;
using layout::testing::LayeredBuilder;

namespace {

// Builds an external port dummy from the properties that the processors in these tests read. The
// ratio or position defaults to 0, which suits tests where the place along the side comes from
// edges or coordinates. A test that needs the dummy tied to a real port overwrites ORIGIN
// afterwards.
LNode& externalDummy(LayeredBuilder& b, int layer, PortSide side, double ratioOrPosition = 0) {
    LNode& d = b.node(layer, NodeType::externalPort);
    d.setProperty(InternalProperties::EXT_PORT_SIDE, side);
    d.setProperty(InternalProperties::PORT_RATIO_OR_POSITION, ratioOrPosition);
    // Each dummy stands for its own external port.
    d.setProperty(InternalProperties::ORIGIN, Value(std::make_shared<KVector>()));
    return d;
}

// Reads the constraint list through the untyped IProperty overload, so the value can be inspected
// as an array. When the value holds no array the result is empty, so an unset property and an
// empty list look the same here. Tests that must tell them apart ask hasProperty instead.
std::vector<LNode*> successorsOf(const LNode& node) {
    std::vector<LNode*> result;
    if (const Array* list =
            node.getProperty(static_cast<const IProperty&>(
                                 InternalProperties::IN_LAYER_SUCCESSOR_CONSTRAINTS))
                .arrayValue())
        for (const Value& v : *list)
            result.push_back(elementIn<LNode>(v));
    return result;
}

// Default-constructs the processor for each call and gives it its own monitor, so no processor
// state carries over from one run to the next. The graph is changed in place.
template <typename P> void run(LGraph& graph) {
    BasicProgressMonitor monitor;
    P().process(graph, monitor);
}

// The dummies that the constraint processor took out of their layers, in the order they were
// recorded.
std::vector<LNodeRef> replacedDummies(const LGraph& graph) {
    return elementsOf<LNode>(graph.getProperty(
        static_cast<const IProperty&>(InternalProperties::EXT_PORT_REPLACED_DUMMIES)));
}

} // namespace

// Runs the same graph under a fixed order and under free ports. The first must chain the west
// dummies by ascending position, 10 to 20 to 30, although they stand in the layer as 30, 10, 20;
// the second must leave no trace at all.
TEST(HierarchicalPortConstraints, EastWestDummiesAreChainedByPortPositionWithoutReordering) {
    for (auto constraints : {PortConstraints::fixedOrder, PortConstraints::free}) {
        LayeredBuilder b(2);
        b.graph->setProperty(LayeredOptions::PORT_CONSTRAINTS, constraints);
        LNode& w30 = externalDummy(b, 0, PortSide::WEST, 30);
        // An ordinary node between the dummies: the chain has to pass over it, and it has to keep
        // its place in the layer.
        b.node(0);
        LNode& w10 = externalDummy(b, 0, PortSide::WEST, 10);
        LNode& w20 = externalDummy(b, 0, PortSide::WEST, 20);
        LNode& e5 = externalDummy(b, 1, PortSide::EAST, 5);
        // A copy, not a reference; otherwise the later comparison would hold the list against
        // itself and could not notice a reordering.
        auto before = b.graph->layers[0]->nodes;
        run<HierarchicalPortConstraintProcessor>(*b.graph);
        EXPECT_EQ(b.graph->layers[0]->nodes, before);
        if (constraints == PortConstraints::free) {
            // Checks for the property itself, since successorsOf would also return an empty list
            // for a constraint that was set but empty.
            EXPECT_FALSE(w10.hasProperty(InternalProperties::IN_LAYER_SUCCESSOR_CONSTRAINTS));
            EXPECT_FALSE(b.graph->hasProperty(InternalProperties::EXT_PORT_REPLACED_DUMMIES));
            continue;
        }
        EXPECT_EQ(successorsOf(w10), std::vector<LNode*>{&w20});
        EXPECT_EQ(successorsOf(w20), std::vector<LNode*>{&w30});
        EXPECT_TRUE(successorsOf(w30).empty());
        // The east dummy is alone in its layer, so it has no successor: chains do not cross from
        // one layer to another.
        EXPECT_TRUE(successorsOf(e5).empty());
    }
}

// Follows edges as they move from a removed port dummy to its replacements. An outgoing edge gets
// its replacement in the layer just before its target, an incoming one in the layer just after its
// source. The edge objects survive and their ends change, which is why the test finds the
// replacements through the edges.
TEST(HierarchicalPortConstraints, NorthSouthEdgesGoThroughOneReplacementPerNeighbouringLayer) {
    // Layers 0..3: a north port dummy in layer 0 feeds a node of layer 2; two nodes of layer 3
    // feed the same port; a south port dummy has no edges at all.
    LayeredBuilder b(4);
    b.graph->setProperty(LayeredOptions::PORT_CONSTRAINTS, PortConstraints::fixedSide);
    LNode& north = externalDummy(b, 0, PortSide::NORTH);
    LPort& northPort = LayeredBuilder::port(north, PortSide::SOUTH);
    LNode& south = externalDummy(b, 1, PortSide::SOUTH);
    LNode& a = b.node(2);
    LNode& c = b.node(3);
    LNode& d = b.node(3);
    LEdge& down = LayeredBuilder::edge(northPort, LayeredBuilder::port(a, PortSide::WEST));
    LEdge& up1 = LayeredBuilder::edge(LayeredBuilder::port(c, PortSide::EAST), northPort);
    LEdge& up2 = LayeredBuilder::edge(LayeredBuilder::port(d, PortSide::EAST), northPort);

    run<HierarchicalPortConstraintProcessor>(*b.graph);

    // Both dummies are recorded, including the south one without edges, and both leave their
    // layers. The router later needs the recorded dummies to put the real ports back.
    EXPECT_EQ(replacedDummies(*b.graph), (std::vector<LNodeRef>{north.shared(), south.shared()}));
    EXPECT_EQ(north.getLayer(), nullptr);
    EXPECT_EQ(south.getLayer(), nullptr);
    ASSERT_EQ(b.graph->layers.size(), 5u); // one layer appended after the last
    LNode* before = down.getSource()->getNode();
    LNode* after = up1.getTarget()->getNode();
    // Node a is in layer 2, so the replacement that feeds it belongs in layer 1. Nodes c and d are
    // in layer 3, the last one, so theirs needs the new layer 4.
    EXPECT_EQ(before->getLayer(), b.graph->layers[1].get());
    EXPECT_EQ(after->getLayer(), b.graph->layers[4].get());
    // Outgoing edges leave through the second port, on the east side, and incoming ones arrive at
    // the first, on the west side, so edges keep running from lower to higher layers.
    EXPECT_EQ(down.getSource(), before->ports[1].get());
    EXPECT_EQ(before->ports[1]->side, PortSide::EAST);
    // Both incoming edges come from layer 3, so they share one replacement and even one port on
    // it.
    EXPECT_EQ(up1.getTarget(), up2.getTarget());
    EXPECT_EQ(up1.getTarget(), after->ports[0].get());
    EXPECT_EQ(after->ports[0]->side, PortSide::WEST);
    for (LNode* r : {before, after}) {
        EXPECT_EQ(r->type, NodeType::externalPort);
        EXPECT_EQ(r->getProperty(InternalProperties::EXT_PORT_REPLACED_DUMMY)->get(), &north);
        EXPECT_EQ(valueOf(*r, LayeredOptions::PORT_CONSTRAINTS).as<PortConstraints>(),
                  PortConstraints::fixedPos);
        EXPECT_EQ(r->getProperty(InternalProperties::EXT_PORT_SIDE), PortSide::NORTH);
    }
    // The removed dummy keeps the edges that were not moved: none here.
    EXPECT_TRUE(northPort.incomingEdges.empty() && northPort.outgoingEdges.empty());
}

// Runs the constraint processor first, because the router's work here is to undo it: edges return
// to the original port, the replacements vanish, and the detour around the graph becomes bend
// points. North and south mirror each other, except that growth at the top also shifts the content
// through the offset.
TEST(HierarchicalPortRouter,
     NorthAndSouthPortEdgesAreRoutedOutsideTheGraphAndReplacementsDissolve) {
    for (PortSide side : {PortSide::NORTH, PortSide::SOUTH}) {
        SCOPED_TRACE(side == PortSide::NORTH ? "north" : "south");
        const bool north = side == PortSide::NORTH;
        // A port feeding nodes of layers 1 and 3 gets replacement dummies in layers 0 and 2.
        LayeredBuilder b(4);
        b.graph->setProperty(LayeredOptions::PORT_CONSTRAINTS, PortConstraints::fixedSide);
        b.graph->size->set(200, 60);
        LNode& port = externalDummy(b, 0, side);
        LPort& portPort = LayeredBuilder::port(port, north ? PortSide::SOUTH : PortSide::NORTH);
        LNode& a = b.node(1);
        LNode& c = b.node(3);
        LEdge& toA = LayeredBuilder::edge(portPort, LayeredBuilder::port(a, PortSide::WEST));
        LEdge& toC = LayeredBuilder::edge(portPort, LayeredBuilder::port(c, PortSide::WEST));
        run<HierarchicalPortConstraintProcessor>(*b.graph);
        // The replacements have to be looked up before routing, since afterwards the edges start
        // at the original port again and no longer lead to them.
        LNode* r1 = toA.getSource()->getNode();
        LNode* r2 = toC.getSource()->getNode();
        ASSERT_NE(r1, r2);
        // Stands in for node placement. The x values 10 and 110 later give the port its x of (10 +
        // 110) / 2 = 60, and y 20 is where each detour meets the edge's own route.
        r1->position->set(10, 20);
        r2->position->set(110, 20);
        // A bend the edge already has. It must survive behind the three points of the detour,
        // which makes four for this edge.
        toA.bendPoints->add(30, 25);

        run<HierarchicalPortOrthogonalEdgeRouter>(*b.graph);

        EXPECT_EQ(toA.getSource(), &portPort);
        EXPECT_EQ(toC.getSource(), &portPort);
        EXPECT_EQ(portPort.side, north ? PortSide::SOUTH : PortSide::NORTH)
            << "restored facing the graph";
        // The restored dummy goes into the last layer, whichever layer it was taken from; this one
        // began in layer 0.
        EXPECT_EQ(port.getLayer(), b.graph->layers.back().get());
        for (const auto& layer : b.graph->layers)
            for (const auto& n : layer->nodes)
                EXPECT_FALSE(n->hasProperty(InternalProperties::EXT_PORT_REPLACED_DUMMY));
        // The dummy sits midway between the two edges' ends, outside the grown graph.
        EXPECT_DOUBLE_EQ(port.position->x, 60);
        // The height added for the routing slots. Positions stay in the content's own frame, so a
        // north port lies at minus this amount, while a south port lies at 60 plus this amount,
        // the new lower border.
        const double grown = b.graph->size->y - 60;
        EXPECT_GE(grown, 20);
        EXPECT_DOUBLE_EQ(b.graph->offset->y, north ? grown : 0);
        EXPECT_DOUBLE_EQ(port.position->y, north ? -grown : 60 + grown);
        // Each edge runs orthogonally from the routing slot beyond the graph to where its
        // replacement stood, then on along its own route.
        for (auto [edge, x] : {std::pair{&toA, 10.0}, std::pair{&toC, 110.0}}) {
            // For the north case, the edge to a runs (60, slot), (10, slot), (10, 20) and then
            // (30, 25): along the slot to the replacement's x, down to where it stood, and on
            // along the old route.
            const auto& points = edge->bendPoints->elements;
            ASSERT_GE(points.size(), 3u);
            EXPECT_DOUBLE_EQ(points[0]->x, 60);
            if (north) {
                EXPECT_LT(points[0]->y, 0);
            } else {
                EXPECT_GT(points[0]->y, 60);
            }
            EXPECT_DOUBLE_EQ(points[1]->y, points[0]->y);
            EXPECT_DOUBLE_EQ(points[1]->x, x);
            EXPECT_DOUBLE_EQ(points[2]->x, x);
            EXPECT_DOUBLE_EQ(points[2]->y, 20);
        }
        EXPECT_EQ(toA.bendPoints->elements.size(), 4u);
        // Both edges start at the same x, yet each must own its first bend point; with a shared
        // one, moving a bend of one edge would also move the other's.
        EXPECT_NE(toA.bendPoints->elements[0].get(), toC.bendPoints->elements[0].get());
    }
}

TEST(HierarchicalPortRouter, AnIncompleteReplacementStaysButNoLongerStandsForThePort) {
    // The replaced dummy has no port to connect to, so the replacement cannot be dissolved.
    LayeredBuilder b(2);
    b.graph->setProperty(LayeredOptions::PORT_CONSTRAINTS, PortConstraints::fixedSide);
    auto replaced = LNode::create(*b.graph);
    replaced->type = NodeType::externalPort;
    LNode& replacement = externalDummy(b, 0, PortSide::NORTH);
    // Sets the link by hand instead of running the constraint processor, which makes it possible
    // to name a replaced dummy that has no ports.
    replacement.setProperty(InternalProperties::EXT_PORT_REPLACED_DUMMY, replaced);
    LPort& out = LayeredBuilder::port(replacement, PortSide::EAST);
    LEdge& e = LayeredBuilder::edge(out, LayeredBuilder::port(b.node(1), PortSide::WEST));

    run<HierarchicalPortOrthogonalEdgeRouter>(*b.graph);

    EXPECT_EQ(replacement.getLayer(), b.graph->layers[0].get());
    EXPECT_EQ(e.getSource(), &out);
    // externalDummy set an origin, so its absence shows that the router cleared it. The node and
    // its edge stay as they were, but the node no longer points to an external port.
    EXPECT_FALSE(replacement.hasProperty(InternalProperties::ORIGIN));
}

// Calls the coordinate step directly. The dummies are listed with the larger x first, so the
// result shows that they are placed by x and not by list order.
TEST(HierarchicalPortRouter, NorthDummiesSpreadByPortSpacing) {
    LayeredBuilder b(1);
    b.graph->setProperty(LayeredOptions::SPACING_PORT_PORT, 10.0);
    b.graph->size->set(50, 50);
    std::vector<LNodeRef> dummies;
    for (double x : {42.0, 40.0}) {
        LNode& d = externalDummy(b, 0, PortSide::NORTH);
        d.size->set(10, 10);
        LNode& source = b.node(0);
        // Each dummy is wanted at the x of the node it is connected to: 42 for the first and 40
        // for the second, too close for dummies that are 10 wide.
        source.position->set(x, 100);
        LayeredBuilder::edge(LayeredBuilder::port(source, PortSide::NORTH),
                             LayeredBuilder::port(d, PortSide::SOUTH));
        dummies.push_back(d.shared());
    }
    HierarchicalPortOrthogonalEdgeRouter::setNorthSouthDummyCoordinates(*b.graph, dummies);
    EXPECT_DOUBLE_EQ(dummies[1]->position->x, 40);
    // The left dummy stays at 40. The next starts after its width of 10 and the spacing of 10, at
    // 60 instead of 42, and its right end pushes the graph width from 50 to 70.
    EXPECT_DOUBLE_EQ(dummies[0]->position->x, 60);
    EXPECT_DOUBLE_EQ(b.graph->size->x, 70);
    EXPECT_DOUBLE_EQ(dummies[0]->position->y, 0);
}

// Checks that a fixed position wins over the graph's size: the graph grows until the port fits,
// and the edge end at the port is then levelled with it.
TEST(HierarchicalPortRouter, EastWestDummiesTakeTheirFixedPlacesAndStraightenEdgeEnds) {
    LayeredBuilder b(1);
    b.graph->setProperty(LayeredOptions::PORT_CONSTRAINTS, PortConstraints::fixedPos);
    b.graph->size->set(100, 150);
    b.graph->padding->set(3, 4, 0, 0);
    LNode& east = externalDummy(b, 0, PortSide::EAST, 200);
    // The position 200 refers to the anchor, which lies 5 below the port's top, so the top belongs
    // at 195.
    east.setProperty(LayeredOptions::PORT_ANCHOR, std::make_shared<KVector>(0, 5));
    east.setProperty(InternalProperties::EXT_PORT_SIZE, Value(std::make_shared<KVector>(10, 10)));
    LPort& port = LayeredBuilder::port(east, PortSide::WEST);
    LNode& inner = b.node(0);
    LEdge& e = LayeredBuilder::edge(port, LayeredBuilder::port(inner, PortSide::EAST));
    // Two bends at the same height, so the test can tell the end at the port, which moves, from
    // the far end, which does not.
    e.bendPoints->add(80, 37);
    e.bendPoints->add(50, 37);

    run<HierarchicalPortOrthogonalEdgeRouter>(*b.graph);

    // 195 required to the port's top plus its height 10 makes 205: the graph grows by 55 (its
    // padding top 3 counts into the actual height 153, so by 52).
    EXPECT_DOUBLE_EQ(b.graph->size->y, 150 + 205 - 153);
    // Dummy positions exclude the padding: the top at 195 becomes 192, and the x is the graph
    // width of 100 plus the right padding of 4.
    EXPECT_DOUBLE_EQ(east.position->y, 195 - 3);
    EXPECT_DOUBLE_EQ(east.position->x, 100 + 4);
    // The port is the edge's source, so the first bend is the one beside it. It takes the port's
    // height and keeps its x, which makes the stretch at the port horizontal.
    EXPECT_DOUBLE_EQ(e.bendPoints->elements.front()->y, port.getAbsoluteAnchor().y);
    EXPECT_DOUBLE_EQ(e.bendPoints->elements.front()->x, 80);
    EXPECT_DOUBLE_EQ(e.bendPoints->elements.back()->y, 37);
}

// North dummies in a layer get widths 0, 20, 40 going down, and south dummies 20, 0, so the last
// south one has no width.
TEST(HierarchicalPortDummySizes, NorthWidthsGrowAndSouthWidthsShrinkInLayerOrder) {
    LayeredBuilder b(2);
    std::vector<LNode*> north, south;
    for (int i = 0; i < 3; ++i) {
        north.push_back(&externalDummy(b, 0, PortSide::NORTH));
        LayeredBuilder::port(*north.back(), PortSide::EAST);
    }
    // An ordinary node between the two groups; it must not count as a step in either sequence.
    b.node(0).size->x = 7;
    for (int i = 0; i < 2; ++i)
        south.push_back(&externalDummy(b, 0, PortSide::SOUTH));
    LNode& untouched = externalDummy(b, 1, PortSide::WEST);
    untouched.size->x = 3;
    run<HierarchicalPortDummySizeProcessor>(*b.graph); // default spacing 10: step 20
    for (int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(north[i]->size->x, 20.0 * i);
        // The port moves to the dummy's right end, so it must follow the width as that changes.
        EXPECT_DOUBLE_EQ(north[i]->ports[0]->position->x, 20.0 * i);
        EXPECT_EQ(valueOf(*north[i], LayeredOptions::ALIGNMENT).as<Alignment>(), Alignment::center);
    }
    EXPECT_DOUBLE_EQ(south[0]->size->x, 20);
    EXPECT_DOUBLE_EQ(south[1]->size->x, 0);
    EXPECT_DOUBLE_EQ(untouched.size->x, 3);
}

// Places east and west dummies from the actual height, padding included, then takes off the anchor
// and the top padding. A ratio gives 200 * 0.25 - 4 - 10 = 36 and a position 60 - 4 - 10 = 46;
// without either constraint the old y of 7 stays.
TEST(HierarchicalPortPositions, EastWestDummiesFollowFixedRatiosAndPositions) {
    struct Case {
        std::optional<PortConstraints> constraints;
        double expected;
    };
    // Actual height 200 (190 + padding top 10), ratio or position 0.25 / 60, anchor y 4.
    for (const Case& c : {Case{PortConstraints::fixedRatio, 50 - 4 - 10},
                          Case{PortConstraints::fixedPos, 60 - 4 - 10},
                          Case{PortConstraints::fixedOrder, 7}, Case{std::nullopt, 7}}) {
        LayeredBuilder b(2);
        if (c.constraints)
            b.graph->setProperty(LayeredOptions::PORT_CONSTRAINTS, *c.constraints);
        b.graph->size->set(100, 190);
        b.graph->padding->top = 10;
        // An empty optional compares unequal to fixedPos, so the case without constraints also
        // gets the ratio, which must then have no effect.
        double ratio = c.constraints == PortConstraints::fixedPos ? 60 : 0.25;
        std::vector<LNode*> dummies{&externalDummy(b, 0, PortSide::WEST, ratio),
                                    &externalDummy(b, 1, PortSide::EAST, ratio)};
        // Carries the same ratio and anchor as the others, so its unchanged y shows that the side
        // decides who is moved.
        LNode& north = externalDummy(b, 1, PortSide::NORTH, ratio);
        for (LNode* d : {dummies[0], dummies[1], &north}) {
            d->setProperty(LayeredOptions::PORT_ANCHOR, std::make_shared<KVector>(0, 4));
            d->position->y = 7;
        }
        run<HierarchicalPortPositionProcessor>(*b.graph);
        for (LNode* d : dummies)
            EXPECT_DOUBLE_EQ(d->position->y, c.expected);
        EXPECT_DOUBLE_EQ(north.position->y, 7);
    }
}

// With a minimum size of 20 the content of width 10 leaves a surplus of 10. Centring shifts the
// content by 5, right alignment by 10 and no alignment by 0. East dummies move by the whole
// surplus, since they belong on the border and not to the content.
TEST(HierarchicalNodeResizer, GraphGrowsToItsMinimumAlignsContentAndMovesEastPorts) {
    struct Case {
        bool minimumSize;
        ContentAlignment alignment;
        bool externalPorts;
        double width, offsetX, eastX;
    };
    // Content 10 x 50, stored minimum (0, 0) with the default minimum of 20.
    for (const Case& c : {Case{true, ContentAlignment::hCenter(), true, 20, 5, 110},
                          Case{true, ContentAlignment::hRight(), false, 20, 10, 100},
                          Case{true, ContentAlignment{}, true, 20, 0, 110},
                          Case{false, ContentAlignment::hCenter(), true, 10, 0, 100}}) {
        LayeredBuilder b(2);
        b.graph->size->set(10, 50);
        // Kept in a shared pointer so the test can see that the resizer raises the stored vector
        // itself from (0, 0) to (20, 20).
        auto minimum = std::make_shared<KVector>(0, 0);
        SizeConstraint constraints =
            c.minimumSize ? SizeConstraint::minimumSize() : SizeConstraint{};
        b.graph->setProperty(LayeredOptions::NODE_SIZE_CONSTRAINTS, constraints);
        b.graph->setProperty(LayeredOptions::NODE_SIZE_MINIMUM, Value(minimum));
        b.graph->setProperty(LayeredOptions::NODE_SIZE_OPTIONS, SizeOptions::defaultMinimumSize());
        b.graph->setProperty(LayeredOptions::CONTENT_ALIGNMENT, c.alignment);
        GraphPropertiesSet props;
        // The second case leaves this flag out, and its east dummy stays at 100 although the graph
        // grows.
        if (c.externalPorts)
            props.add(GraphProperties::EXTERNAL_PORTS);
        b.graph->setProperty(InternalProperties::GRAPH_PROPERTIES, props);
        LNode& east = externalDummy(b, 1, PortSide::EAST);
        east.position->x = 100;
        b.node(0);

        run<HierarchicalNodeResizingProcessor>(*b.graph);

        // Resizing also ends the layered form: both nodes move to the layerless list and lose
        // their layer.
        EXPECT_TRUE(b.graph->layers.empty());
        ASSERT_EQ(b.graph->layerlessNodes.size(), 2u);
        for (const auto& n : b.graph->layerlessNodes)
            EXPECT_EQ(n->getLayer(), nullptr);
        EXPECT_DOUBLE_EQ(b.graph->size->x, c.width);
        // The content height of 50 already exceeds the minimum of 20, so it does not grow.
        EXPECT_DOUBLE_EQ(b.graph->size->y, 50);
        EXPECT_DOUBLE_EQ(b.graph->offset->x, c.offsetX);
        EXPECT_DOUBLE_EQ(east.position->x, c.eastX);
        if (c.minimumSize) {
            EXPECT_EQ(*minimum, KVector(20, 20));
        }
    }
}

// The child is laid out to the right and its parent downwards, so x and y swap on the way up: a
// child of 80 x 30 makes a parent of 30 x 80. The size is passed on in both runs, the ports just
// in the one with external ports.
TEST(HierarchicalNodeResizer, ParentTakesTheChildSizeAndPortsTurnedForAVerticalParent) {
    for (bool externalPorts : {true, false}) {
        auto parentGraph = LGraph::create();
        parentGraph->setProperty(LayeredOptions::DIRECTION, Direction::DOWN);
        // Starts out empty, so NON_FREE_PORTS can later be there only because the resizer added
        // it.
        parentGraph->setProperty(InternalProperties::GRAPH_PROPERTIES, GraphPropertiesSet{});
        auto parent = LNode::create(*parentGraph);
        parentGraph->layerlessNodes.push_back(parent);
        parent->size->set(10, 10);
        auto port = LPort::create();
        port->setNode(parent.get());
        // The side and position differ from the expected results, so the checks cannot pass on
        // leftover values.
        port->setSide(PortSide::EAST);
        port->position->set(10, 5);

        LayeredBuilder b(1);
        b.graph->setProperty(LayeredOptions::DIRECTION, Direction::RIGHT);
        b.graph->setParentNode(parent.get());
        parent->setNestedGraph(b.graph);
        b.graph->size->set(80, 30);
        GraphPropertiesSet props;
        if (externalPorts)
            props.add(GraphProperties::EXTERNAL_PORTS);
        b.graph->setProperty(InternalProperties::GRAPH_PROPERTIES, props);
        LNode& dummy = externalDummy(b, 0, PortSide::SOUTH);
        // Replaces the placeholder origin with the parent's real port, which is where the resizer
        // writes the dummy's place.
        dummy.setProperty(InternalProperties::ORIGIN, Value(port));
        dummy.position->set(40, 0);

        run<HierarchicalNodeResizingProcessor>(*b.graph);

        EXPECT_EQ(*parent->size, KVector(30, 80));
        if (externalPorts) {
            // South of the child at x 40: (40, 30) in the child's frame, turned.
            EXPECT_EQ(*port->position, KVector(30, 40));
            EXPECT_EQ(port->side, PortSide::SOUTH);
            EXPECT_EQ(valueOf(*parent, LayeredOptions::PORT_CONSTRAINTS).as<PortConstraints>(),
                      PortConstraints::fixedPos);
            EXPECT_TRUE(valueOf(*parentGraph, InternalProperties::GRAPH_PROPERTIES)
                            .as<GraphPropertiesSet>()
                            ->has(GraphProperties::NON_FREE_PORTS));
        } else {
            EXPECT_FALSE(parent->hasProperty(LayeredOptions::PORT_CONSTRAINTS));
        }
    }
}

// Each strategy of the group must yield a graph processor, and a new one on each call. A strategy
// from outside the group gives null, not an error.
TEST(HierarchyProcessorGroup, MakesEachOfItsCasesAfresh) {
    using S = IntermediateProcessorStrategy;
    for (S s : {S::HIERARCHICAL_PORT_CONSTRAINT_PROCESSOR,
                S::HIERARCHICAL_PORT_DUMMY_SIZE_PROCESSOR, S::HIERARCHICAL_PORT_POSITION_PROCESSOR,
                S::HIERARCHICAL_PORT_ORTHOGONAL_EDGE_ROUTER, S::HIERARCHICAL_NODE_RESIZER}) {
        auto first = createHierarchyProcessor(s);
        ASSERT_TRUE(std::dynamic_pointer_cast<ILayoutProcessor<LGraph>>(first)) << enumName(s);
        // The first processor is still alive here, so a different pointer does prove a second
        // object.
        EXPECT_NE(first, createHierarchyProcessor(s));
    }
    EXPECT_EQ(createHierarchyProcessor(S::LONG_EDGE_SPLITTER), nullptr);
}

} // namespace hierarchyprocessortests
