/*
 * Checks how three processors treat nodes bound to the first or last layers, on small graphs built
 * with LabelGraph. One group of tests runs the edge reverser alone and inspects edge directions
 * and the REVERSED flag. The other runs the preprocessor, which takes separate nodes out of
 * layerlessNodes into HIDDEN_NODES, and mostly follows it with the postprocessor, which puts them
 * back into layers of their own. The two share state through properties on the graph and its
 * nodes, so the preprocessor has to run first. Nodes created with layer -1 start out layerless.
 */
#include "LabelProcessorTestGraphs.hpp"

#include "layoutkernel/layered/processors/labels/EdgeAndLayerConstraintEdgeReverser.hpp"
#include "layoutkernel/layered/processors/labels/LayerConstraintPostprocessor.hpp"
#include "layoutkernel/layered/processors/labels/LayerConstraintPreprocessor.hpp"

#include <gtest/gtest.h>

namespace layerconstraintprocessortests {

using namespace layout;
using layout::testing::LabelGraph;
using layout::testing::runProcessor;

namespace {

void constrain(LNode& node, LayerConstraint c) {
    node.setProperty(LayeredOptions::LAYERING_LAYER_CONSTRAINT, c);
}

// An edge without the property and one holding false both count as not reversed. Tests that need
// the property to be absent ask hasProperty instead.
bool reversed(const LEdge& edge) {
    auto v = edge.getProperty(InternalProperties::REVERSED);
    return v && *v;
}

// Renders an edge as "source->target" by node name, so one string comparison covers both ends. A
// detached end prints as "-": an edge from s with no target gives "s->-" instead of dereferencing
// null.
std::string ends(const LEdge& edge) {
    auto end = [](LPort* p) { return p ? LabelGraph::name(p->getNode()) : std::string("-"); };
    return end(edge.getSource()) + "->" + end(edge.getTarget());
}

using HNC = LayerConstraintPreprocessor::HiddenNodeConnections;

// Stays an optional so that a missing property cannot pass for a value: an empty optional compares
// unequal to every enumerator, and EXPECT_EQ then fails.
std::optional<HNC> connections(const LNode& node) {
    return valueOf(node, LayerConstraintPreprocessor::SEPARATE_LAYER_CONNECTIONS()).as<HNC>();
}

std::optional<LayerConstraint> constraintOf(const LNode& node) {
    return valueOf(node, LayeredOptions::LAYERING_LAYER_CONSTRAINT).as<LayerConstraint>();
}

} // namespace

// Covers each kind of neighbour in one graph: ordinary sources into FIRST, a FIRST_SEPARATE source
// into FIRST, edges between FIRST and LAST in both directions, and an ordinary target behind LAST.
TEST(EdgeAndLayerConstraintEdgeReverser, TurnsEdgesAwayFromFirstAndIntoLastNodes) {
    LabelGraph g;
    auto a = g.node(-1, "a"), b = g.node(-1, "b"), first = g.node(-1, "first"),
         sepFirst = g.node(-1, "sepFirst"), last = g.node(-1, "last"), c = g.node(-1, "c");
    constrain(*first, LayerConstraint::FIRST);
    constrain(*sepFirst, LayerConstraint::FIRST_SEPARATE);
    constrain(*last, LayerConstraint::LAST);
    auto aFirst = LabelGraph::connect(*a, *first);
    auto bFirst = LabelGraph::connect(*b, *first);
    auto sepIntoFirst = LabelGraph::connect(*sepFirst, *first);
    auto lastIntoFirst = LabelGraph::connect(*last, *first);
    auto firstToLast = LabelGraph::connect(*first, *last);
    auto lastToC = LabelGraph::connect(*last, *c);

    EXPECT_EQ(runProcessor(EdgeAndLayerConstraintEdgeReverser(), *g.graph),
              "Edge and layer constraint edge reversal");

    // Ordinary sources of a FIRST node now hang behind it; the edge from a separate first node
    // is left as it is; the LAST->FIRST edge is turned once, not back again by the LAST node.
    EXPECT_EQ(ends(*aFirst), "first->a");
    EXPECT_EQ(ends(*bFirst), "first->b");
    EXPECT_TRUE(reversed(*aFirst) && reversed(*bFirst));
    EXPECT_EQ(ends(*sepIntoFirst), "sepFirst->first");
    EXPECT_FALSE(reversed(*sepIntoFirst));
    // After the run this edge has the same ends as firstToLast, so only the flag tells them apart:
    // true here because it began as last->first, false for the edge that already pointed the right
    // way.
    EXPECT_EQ(ends(*lastIntoFirst), "first->last");
    EXPECT_TRUE(reversed(*lastIntoFirst));
    EXPECT_EQ(ends(*firstToLast), "first->last");
    EXPECT_FALSE(reversed(*firstToLast));
    EXPECT_EQ(ends(*lastToC), "c->last");
}

// Each row changes one condition of the base case, in which n's only port lies EAST and receives
// an edge. That edge is turned when the side or order of ports is fixed. A second input on the
// WEST, free ports, or a FIRST node as the source each keep it as it is.
TEST(EdgeAndLayerConstraintEdgeReverser, TurnsNodesWhoseFixedPortsAllPointBackwards) {
    struct Case {
        const char* name;
        PortConstraints constraints;
        bool addWestInput;
        bool targetIsLast;
        bool expectReversed;
    };
    for (const Case& c : {
             Case{"east input only", PortConstraints::fixedSide, false, false, true},
             Case{"fixed order too", PortConstraints::fixedOrder, false, false, true},
             Case{"a west input as well", PortConstraints::fixedSide, true, false, false},
             Case{"free ports", PortConstraints::free, false, false, false},
             Case{"fed by a node bound first", PortConstraints::fixedSide, false, true, false},
         }) {
        SCOPED_TRACE(c.name);
        LabelGraph g;
        auto a = g.node(-1, "a"), n = g.node(-1, "n");
        // The flag binds a, the source of the edge into n. Turning the edge would make it run into
        // a FIRST node, so the expected result is no reversal.
        if (c.targetIsLast)
            constrain(*a, LayerConstraint::FIRST);
        n->setProperty(LayeredOptions::PORT_CONSTRAINTS, c.constraints);
        auto east = LabelGraph::port(*n, PortSide::EAST);
        auto backwards = LabelGraph::edge(*LabelGraph::port(*a, PortSide::EAST), *east);
        // Stays empty unless the row adds a west input, which is why the check after the run is
        // guarded.
        LEdgeRef other;
        if (c.addWestInput)
            other = LabelGraph::edge(*LabelGraph::port(*a, PortSide::EAST),
                                     *LabelGraph::port(*n, PortSide::WEST));
        runProcessor(EdgeAndLayerConstraintEdgeReverser(), *g.graph);
        EXPECT_EQ(reversed(*backwards), c.expectReversed);
        if (other) {
            EXPECT_FALSE(reversed(*other));
        }
    }
}

// The two edges form a cycle, and the reverser must not break it: without constraints, neither
// edge is touched.
TEST(EdgeAndLayerConstraintEdgeReverser, LeavesUnconstrainedGraphsAlone) {
    LabelGraph g;
    auto a = g.node(-1, "a"), b = g.node(-1, "b");
    auto forward = LabelGraph::connect(*a, *b);
    auto backward = LabelGraph::connect(*b, *a);
    runProcessor(EdgeAndLayerConstraintEdgeReverser(), *g.graph);
    EXPECT_EQ(ends(*forward), "a->b");
    EXPECT_EQ(ends(*backward), "b->a");
    // Stricter than reversed(): even a REVERSED property set to false would fail here.
    EXPECT_FALSE(forward->hasProperty(InternalProperties::REVERSED));
    EXPECT_FALSE(backward->hasProperty(InternalProperties::REVERSED));
}

// Follows one FIRST_SEPARATE node through the full round trip: hidden with its edge detached at
// the far end, then restored in front of the layers that were assigned in between.
TEST(LayerConstraintProcessing, HiddenSeparateNodeReturnsInItsOwnLayerWithItsEdge) {
    LabelGraph g;
    auto s = g.node(-1, "s"), a = g.node(-1, "a"), b = g.node(-1, "b");
    constrain(*s, LayerConstraint::FIRST_SEPARATE);
    auto sa = LabelGraph::connect(*s, *a);
    auto ab = LabelGraph::connect(*a, *b);
    // Taken before preprocessing because the edge loses its target there. The reference is needed
    // later to prove that the edge returns to this very port, not merely to the same node.
    auto aPortToS = sa->getTarget()->shared();

    EXPECT_EQ(runProcessor(LayerConstraintPreprocessor(), *g.graph),
              "Layer constraint preprocessing");
    ASSERT_EQ(g.graph->layerlessNodes.size(), 2u);
    EXPECT_EQ(sa->getTarget(), nullptr);
    EXPECT_TRUE(aPortToS->incomingEdges.empty());
    // a still has its edge to b, so it only records the connection.
    EXPECT_EQ(connections(*a), HNC::FIRST_SEPARATE);
    EXPECT_FALSE(a->hasProperty(LayeredOptions::LAYERING_LAYER_CONSTRAINT));
    // Hiding moves the node rather than dropping it; the postprocessor depends on this list to
    // bring s back.
    ASSERT_EQ(elementsOf<LNode>(valueOf(*g.graph, InternalProperties::HIDDEN_NODES)).size(), 1u);

    // What a layerer would leave: a and b in two layers.
    a->setLayer(&g.layer(0));
    b->setLayer(&g.layer(1));
    // The test stands in for the layerer, so it empties the layerless list itself once both nodes
    // have a layer.
    g.graph->layerlessNodes.clear();
    EXPECT_EQ(runProcessor(LayerConstraintPostprocessor(), *g.graph),
              "Layer constraint postprocessing");
    // The restored node gets a new layer at the front, so a moves from index 0 to 1 and b from 1
    // to 2.
    EXPECT_EQ(g.layerNames(), (std::vector<std::vector<std::string>>{{"s"}, {"a"}, {"b"}}));
    EXPECT_EQ(sa->getTarget(), aPortToS.get());
    EXPECT_EQ(aPortToS->incomingEdges.size(), 1u);
    EXPECT_EQ(ends(*ab), "a->b");
}

// All edges here have a separate node at one end, so hiding f1, f2 and l strips the other four
// nodes bare. What each becomes depends on which sides it was connected to: onlyFirst turns FIRST,
// onlyLast turns LAST, and both, which touched f1 and l, gets no constraint but records BOTH.
TEST(LayerConstraintProcessing, NodesLeftWithoutEdgesAreBoundToTheirSide) {
    LabelGraph g;
    auto sepFirst1 = g.node(-1, "f1"), sepFirst2 = g.node(-1, "f2"), sepLast = g.node(-1, "l");
    auto onlyFirst = g.node(-1, "onlyFirst"), both = g.node(-1, "both"),
         onlyLast = g.node(-1, "onlyLast"), explicitNone = g.node(-1, "none");
    constrain(*sepFirst1, LayerConstraint::FIRST_SEPARATE);
    constrain(*sepFirst2, LayerConstraint::FIRST_SEPARATE);
    constrain(*sepLast, LayerConstraint::LAST_SEPARATE);
    constrain(*explicitNone, LayerConstraint::NONE);
    LabelGraph::connect(*sepFirst1, *onlyFirst);
    LabelGraph::connect(*sepFirst2, *onlyFirst);
    LabelGraph::connect(*sepFirst1, *both);
    LabelGraph::connect(*both, *sepLast);
    LabelGraph::connect(*onlyLast, *sepLast);
    LabelGraph::connect(*sepFirst2, *explicitNone);

    runProcessor(LayerConstraintPreprocessor(), *g.graph);

    std::vector<std::string> remaining;
    for (const auto& n : g.graph->layerlessNodes)
        remaining.push_back(LabelGraph::name(n.get()));
    // The remaining and the hidden nodes both keep their creation order.
    EXPECT_EQ(remaining, (std::vector<std::string>{"onlyFirst", "both", "onlyLast", "none"}));
    std::vector<std::string> hidden;
    for (const auto& n : elementsOf<LNode>(valueOf(*g.graph, InternalProperties::HIDDEN_NODES)))
        hidden.push_back(LabelGraph::name(n.get()));
    EXPECT_EQ(hidden, (std::vector<std::string>{"f1", "f2", "l"}));

    // Two edges from two different first-separate nodes still count as one side, so the result is
    // FIRST and not BOTH.
    EXPECT_EQ(constraintOf(*onlyFirst), LayerConstraint::FIRST);
    EXPECT_EQ(connections(*both), HNC::BOTH);
    EXPECT_FALSE(both->hasProperty(LayeredOptions::LAYERING_LAYER_CONSTRAINT));
    EXPECT_EQ(constraintOf(*onlyLast), LayerConstraint::LAST);
    // A constraint of NONE that was set explicitly is respected: the node is neither bound to
    // FIRST nor given a connection record, although it lost its edge to f2.
    EXPECT_EQ(constraintOf(*explicitNone), LayerConstraint::NONE);
    EXPECT_FALSE(
        explicitNone->hasProperty(LayerConstraintPreprocessor::SEPARATE_LAYER_CONNECTIONS()));
    for (const auto& n : g.graph->layerlessNodes)
        EXPECT_TRUE(n->getConnectedEdges().empty()) << LabelGraph::name(n.get());
}

// A plain FIRST constraint does not hide a node. HIDDEN_NODES must then be absent altogether, not
// present as an empty list.
TEST(LayerConstraintProcessing, WithoutSeparateNodesNothingIsHidden) {
    LabelGraph g;
    auto a = g.node(-1, "a"), b = g.node(-1, "b");
    constrain(*a, LayerConstraint::FIRST);
    LabelGraph::connect(*a, *b);
    runProcessor(LayerConstraintPreprocessor(), *g.graph);
    EXPECT_EQ(g.graph->layerlessNodes.size(), 2u);
    EXPECT_FALSE(g.graph->hasProperty(InternalProperties::HIDDEN_NODES));
}

// Bound nodes move to the outermost ordinary layers, while label dummies attached to them go one
// layer further out. Here only joins x and first, and last joins z; labelIn then needs a new layer
// in front and labelOut one behind.
TEST(LayerConstraintProcessing, PostprocessingMovesBoundNodesAndTheirLabelDummiesOutwards) {
    LabelGraph g;
    // Layers: [x, first] [only] [y, lastLabel] [z] ; "only" is FIRST and alone in its layer.
    auto x = g.node(0, "x"), first = g.node(0, "first");
    auto only = g.node(1, "only");
    auto y = g.node(2, "y"), last = g.node(2, "last");
    auto z = g.node(3, "z");
    auto labelIn = g.node(1, "labelIn", NodeType::label);
    auto labelOut = g.node(3, "labelOut", NodeType::label);
    constrain(*first, LayerConstraint::FIRST);
    constrain(*only, LayerConstraint::FIRST);
    constrain(*last, LayerConstraint::LAST);
    LabelGraph::connect(*labelIn, *only);
    LabelGraph::connect(*last, *labelOut);
    LabelGraph::connect(*x, *y);
    LabelGraph::connect(*y, *z);
    // A hidden last-separate node comes back behind everything.
    auto sepLast = g.node(-1, "sepLast");
    constrain(*sepLast, LayerConstraint::LAST_SEPARATE);
    LabelGraph::connect(*z, *sepLast);
    // Hides sepLast and detaches its edge from z; the nodes that already sit in layers stay there.
    runProcessor(LayerConstraintPreprocessor(), *g.graph);

    runProcessor(LayerConstraintPostprocessor(), *g.graph);
    // Four layers become six. Old layer 1 loses both labelIn and only and disappears, leaving
    // three; labelIn, labelOut and sepLast each add one. The separate node ends up behind even the
    // label dummy.
    EXPECT_EQ(
        g.layerNames(),
        (std::vector<std::vector<std::string>>{
            {"labelIn"}, {"x", "first", "only"}, {"y"}, {"z", "last"}, {"labelOut"}, {"sepLast"}}));
    // Moving a node has to update both the layer's node list and the node's own layer pointer;
    // this catches a move that changed just one of them.
    for (const auto& layer : g.graph->layers)
        for (const auto& n : layer->nodes)
            EXPECT_EQ(n->getLayer(), layer.get());
}

// With both ends of the only edge hidden, no node is left to layer. The postprocessor has to cope
// with an empty layer list, create both outer layers itself and reconnect an edge that runs
// between two hidden nodes.
TEST(LayerConstraintProcessing, GraphWithoutLayersGetsOnlyTheHiddenNodesBack) {
    LabelGraph g;
    auto f = g.node(-1, "f"), l = g.node(-1, "l");
    constrain(*f, LayerConstraint::FIRST_SEPARATE);
    constrain(*l, LayerConstraint::LAST_SEPARATE);
    auto fl = LabelGraph::connect(*f, *l);
    runProcessor(LayerConstraintPreprocessor(), *g.graph);
    EXPECT_TRUE(g.graph->layerlessNodes.empty());
    runProcessor(LayerConstraintPostprocessor(), *g.graph);
    EXPECT_EQ(g.layerNames(), (std::vector<std::vector<std::string>>{{"f"}, {"l"}}));
    EXPECT_EQ(ends(*fl), "f->l");
}

} // namespace layerconstraintprocessortests
