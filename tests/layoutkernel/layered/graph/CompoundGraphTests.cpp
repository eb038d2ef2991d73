/*
 * Checks how edges that cross the borders of compound nodes are cut into one segment per graph
 * before layout, and joined into a single route afterwards. The preprocessor takes such an edge
 * off its ports, adds border ports and dummy nodes where it crosses, and records the segments in a
 * map stored on the root graph. The postprocessor reads that map, so it has to run second and on
 * the same root. The tests build small hierarchies by hand, set positions and bend points
 * themselves in place of a real layout, and compare the joined edge with coordinates worked out in
 * advance. The last tests run the whole driver and check that equal input gives an equal split.
 */
#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/layered/DavLayered.hpp"
#include "layoutkernel/layered/graph/CompoundGraphPostprocessor.hpp"
#include "layoutkernel/layered/graph/CompoundGraphPreprocessor.hpp"
#include "layoutkernel/layered/graph/InternalProperties.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace compoundgraphtests {

using namespace layout;

namespace {

// A small hierarchy built by hand: nodes with one port each, compound nodes with nested graphs.
struct Hierarchy {
    LGraphRef root = LGraph::create();

    // Creating a node does not list it in the graph, so it is added to layerlessNodes here, where
    // the processors look for it.
    LNodeRef node(LGraph& graph, double x = 0, double y = 0) {
        auto n = LNode::create(graph);
        n->position->set(x, y);
        graph.layerlessNodes.push_back(n);
        return n;
    }
    // Both directions are linked: the compound finds its nested graph, and the graph finds the
    // node it sits in. Levels in the hierarchy are worked out by way of that parent.
    LGraphRef nest(LNode& compound) {
        auto g = LGraph::create();
        compound.setNestedGraph(g);
        g->setParentNode(&compound);
        return g;
    }
    // Setting the node also enters the port in the node's list, which keeps it alive. Tests can
    // therefore drop the returned reference and reach the port later as ports[0].
    static LPortRef port(LNode& n, double x = 0, double y = 0) {
        auto p = LPort::create();
        p->setNode(&n);
        p->position->set(x, y);
        return p;
    }
    // Setting the ends enters the edge in the outgoing and incoming lists of its ports, so it
    // lives on even where a test ignores the result.
    static LEdgeRef edge(LPort& from, LPort& to) {
        auto e = LEdge::create();
        e->setSource(&from);
        e->setTarget(&to);
        return e;
    }
    void preprocess(CompoundGraphPreprocessor& pre) {
        BasicProgressMonitor monitor;
        pre.process(*root, monitor);
    }
    void preprocess() {
        auto pre = std::make_shared<CompoundGraphPreprocessor>();
        preprocess(*pre);
    }
    void postprocess() {
        BasicProgressMonitor monitor;
        CompoundGraphPostprocessor().process(*root, monitor);
    }
    // Gives null both when the property is unset and when it holds something other than a map.
    std::shared_ptr<CrossHierarchyMap> map() const {
        auto object =
            valueOf(*root, InternalProperties::CROSS_HIERARCHY_MAP).as<std::shared_ptr<Object>>();
        return object ? std::dynamic_pointer_cast<CrossHierarchyMap>(*object) : nullptr;
    }
    // Returns the segments in order from the edge's source to its target. It sorts a copy, so the
    // map keeps its own order, and it returns an empty list when there is no map or the edge was
    // never split.
    std::vector<CrossHierarchyEdge> sortedSegments(const LEdge& edge) const {
        auto m = map();
        const auto* found = m ? m->find(&edge) : nullptr;
        if (!found)
            return {};
        auto segments = *found;
        std::sort(segments.begin(), segments.end(), CrossHierarchyEdgeComparator(*root));
        return segments;
    }
};

// An unset property counts as an empty set.
bool hasGraphProperty(const LGraph& graph, GraphProperties p) {
    return valueOf(graph, InternalProperties::GRAPH_PROPERTIES)
        .as<GraphPropertiesSet>()
        .value_or(GraphPropertiesSet{})
        .has(p);
}

LNode* portDummyOf(const LPort& port) {
    return elementIn<LNode>(valueOf(port, InternalProperties::PORT_DUMMY));
}

// Copies the coordinates out of the chain, so that comparisons go by value and not by pointer.
std::vector<KVector> points(const KVectorChain& chain) {
    std::vector<KVector> result;
    for (const auto& p : chain.elements)
        result.push_back(*p);
    return result;
}

TEST(CompoundGraphPreprocessor, FlatGraphIsLeftAloneWithAnEmptyMap) {
    Hierarchy h;
    auto a = h.node(*h.root);
    auto b = h.node(*h.root);
    auto e = Hierarchy::edge(*Hierarchy::port(*a), *Hierarchy::port(*b));
    h.preprocess();
    // The map must be present even when nothing was split; empty and missing are different
    // results.
    ASSERT_TRUE(h.map());
    EXPECT_TRUE(h.map()->empty());
    EXPECT_EQ(e->getSource(), a->ports[0].get());
    EXPECT_EQ(e->getTarget(), b->ports[0].get());
    EXPECT_EQ(h.root->layerlessNodes.size(), 2u);
}

TEST(CompoundGraphPreprocessor, EdgeIntoACompoundNodeEntersThroughANewPortAndADummy) {
    Hierarchy h;
    auto a = h.node(*h.root);
    auto c = h.node(*h.root);
    auto inner = h.nest(*c);
    auto b = h.node(*inner);
    auto pa = Hierarchy::port(*a);
    auto pb = Hierarchy::port(*b);
    auto e = Hierarchy::edge(*pa, *pb);
    h.preprocess();

    auto segments = h.sortedSegments(*e);
    ASSERT_EQ(segments.size(), 2u);
    // From the source down: first the segment in the root, then the one inside c.
    EXPECT_EQ(segments[0].getType(), PortType::INPUT);
    EXPECT_EQ(segments[0].getGraph(), h.root.get());
    EXPECT_EQ(segments[1].getType(), PortType::INPUT);
    EXPECT_EQ(segments[1].getGraph(), inner.get());

    // c had no port before, so this one was made for the crossing. The edge is now pa to border in
    // the root, and dummy to pb inside c.
    ASSERT_EQ(c->ports.size(), 1u);
    LPort& border = *c->ports[0];
    EXPECT_EQ(segments[0].getEdge().getSource(), pa.get());
    EXPECT_EQ(segments[0].getEdge().getTarget(), &border);
    LNode* dummy = portDummyOf(border);
    ASSERT_NE(dummy, nullptr);
    EXPECT_EQ(dummy->type, NodeType::externalPort);
    // Port and dummy refer to each other: PORT_DUMMY leads from the border port into c, and ORIGIN
    // leads back out.
    EXPECT_EQ(elementIn<LPort>(valueOf(*dummy, InternalProperties::ORIGIN)), &border);
    EXPECT_EQ(dummy->getGraph(), inner.get());
    EXPECT_NE(
        std::find(inner->layerlessNodes.begin(), inner->layerlessNodes.end(), dummy->shared()),
        inner->layerlessNodes.end());
    EXPECT_EQ(segments[1].getEdge().getSource(), dummy->ports[0].get());
    EXPECT_EQ(segments[1].getEdge().getTarget(), pb.get());
    // The segment itself starts at the dummy's port, but its actual source is the border port that
    // the dummy stands for.
    EXPECT_EQ(segments[1].getActualSource().get(), &border);
    EXPECT_TRUE(border.getProperty(InternalProperties::INSIDE_CONNECTIONS).value_or(false));
    EXPECT_TRUE(hasGraphProperty(*inner, GraphProperties::EXTERNAL_PORTS));
    EXPECT_TRUE(hasGraphProperty(*h.root, GraphProperties::NON_FREE_PORTS));

    // The split edge itself hangs on nothing until it is joined again.
    EXPECT_EQ(e->getSource(), nullptr);
    EXPECT_EQ(e->getTarget(), nullptr);
    EXPECT_TRUE(pa->outgoingEdges.size() == 1u && pa->outgoingEdges[0] != e);
}

TEST(CompoundGraphPreprocessor, EdgeBetweenSiblingCompoundsLeavesThenEnters) {
    Hierarchy h;
    auto c1 = h.node(*h.root);
    auto c2 = h.node(*h.root);
    auto g1 = h.nest(*c1);
    auto g2 = h.nest(*c2);
    auto a = h.node(*g1);
    auto b = h.node(*g2);
    auto e = Hierarchy::edge(*Hierarchy::port(*a), *Hierarchy::port(*b));
    h.preprocess();

    auto segments = h.sortedSegments(*e);
    // The segment in the root counts as OUTPUT here, because the edge first has to leave c1. In an
    // edge that starts in the root, the same stretch is INPUT.
    ASSERT_EQ(segments.size(), 3u);
    EXPECT_EQ(segments[0].getType(), PortType::OUTPUT);
    EXPECT_EQ(segments[0].getGraph(), g1.get());
    EXPECT_EQ(segments[1].getType(), PortType::OUTPUT);
    EXPECT_EQ(segments[1].getGraph(), h.root.get());
    EXPECT_EQ(segments[2].getType(), PortType::INPUT);
    EXPECT_EQ(segments[2].getGraph(), g2.get());
    ASSERT_EQ(c1->ports.size(), 1u);
    ASSERT_EQ(c2->ports.size(), 1u);
    // In the root, the two compounds are joined border to border; neither a nor b is visible at
    // that level.
    EXPECT_EQ(segments[1].getEdge().getSource(), c1->ports[0].get());
    EXPECT_EQ(segments[1].getEdge().getTarget(), c2->ports[0].get());
    EXPECT_EQ(segments.front().getActualSource().get(), a->ports[0].get());
    EXPECT_EQ(segments.back().getActualTarget().get(), b->ports[0].get());
}

TEST(CompoundGraphPreprocessor, EdgeFromTheCompoundsOwnPortReusesThatPort) {
    Hierarchy h;
    auto c = h.node(*h.root);
    auto inner = h.nest(*c);
    auto b = h.node(*inner);
    auto own = Hierarchy::port(*c, 0, 7);
    // The dummy has to stand in for the port with its real size, so a size other than zero is set
    // to see it carried over.
    own->size->set(4, 6);
    auto e = Hierarchy::edge(*own, *Hierarchy::port(*b));
    h.preprocess();

    auto segments = h.sortedSegments(*e);
    // The edge already starts on c's border, so there is nothing to route in the root and the part
    // inside c is the sole segment.
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_EQ(segments[0].getGraph(), inner.get());
    EXPECT_EQ(c->ports.size(), 1u) << "no new port for an edge that starts on the border";
    LNode* dummy = portDummyOf(*own);
    ASSERT_NE(dummy, nullptr);
    EXPECT_EQ(segments[0].getEdge().getSource(), dummy->ports[0].get());
    auto size = valueOf(*dummy, InternalProperties::EXT_PORT_SIZE).as<std::shared_ptr<KVector>>();
    ASSERT_TRUE(size && *size);
    EXPECT_EQ(**size, KVector(4, 6));
}

TEST(CompoundGraphPreprocessor, InsideSelfLoopRunsBetweenTwoDummiesOfTheNestedGraph) {
    for (bool active : {false, true}) {
        SCOPED_TRACE(active);
        Hierarchy h;
        auto c = h.node(*h.root);
        auto inner = h.nest(*c);
        h.node(*inner);
        // The loop asks to run inside in both rounds, but the compound allows it in just one.
        // Without the node's consent, the edge must keep its ends and get no entry in the map.
        c->setProperty(LayeredOptions::INSIDE_SELF_LOOPS_ACTIVATE, active);
        auto from = Hierarchy::port(*c);
        auto to = Hierarchy::port(*c);
        auto loop = Hierarchy::edge(*from, *to);
        loop->setProperty(LayeredOptions::INSIDE_SELF_LOOPS_YO, true);
        h.preprocess();
        auto segments = h.sortedSegments(*loop);
        if (!active) {
            EXPECT_TRUE(segments.empty());
            EXPECT_EQ(loop->getSource(), from.get());
            continue;
        }
        ASSERT_EQ(segments.size(), 1u);
        EXPECT_EQ(segments[0].getType(), PortType::OUTPUT);
        EXPECT_EQ(segments[0].getGraph(), inner.get());
        // The actual ends remain the compound's own two ports, although the segment runs between
        // dummies.
        EXPECT_EQ(segments[0].getActualSource(), from);
        EXPECT_EQ(segments[0].getActualTarget(), to);
        // The node put there at the start, plus one dummy for each end of the loop.
        EXPECT_EQ(inner->layerlessNodes.size(), 3u);
        EXPECT_TRUE(hasGraphProperty(*inner, GraphProperties::EXTERNAL_PORTS));
        EXPECT_EQ(loop->getSource(), nullptr);
    }
}

TEST(CompoundGraphPreprocessor, MergingHierarchyEdgesSharesOneCrossingPoint) {
    for (bool merge : {false, true}) {
        SCOPED_TRACE(merge);
        Hierarchy h;
        auto c = h.node(*h.root);
        auto inner = h.nest(*c);
        auto a = h.node(*inner);
        auto x = h.node(*h.root);
        auto y = h.node(*h.root);
        // The option is read from the nested graph that the edges leave, not from the root.
        if (merge)
            inner->setProperty(LayeredOptions::MERGE_HIERARCHY_EDGES, true);
        auto pa = Hierarchy::port(*a);
        auto e1 = Hierarchy::edge(*pa, *Hierarchy::port(*x));
        auto e2 = Hierarchy::edge(*pa, *Hierarchy::port(*y));
        // Just one of the two edges is thick, so the shared segment shows whether it takes the
        // larger thickness or simply that of the first edge.
        e2->setProperty(LayeredOptions::EDGE_THICKNESS, 3.0);
        h.preprocess();

        EXPECT_EQ(c->ports.size(), merge ? 1u : 2u);
        auto s1 = h.sortedSegments(*e1);
        auto s2 = h.sortedSegments(*e2);
        ASSERT_EQ(s1.size(), 2u);
        ASSERT_EQ(s2.size(), 2u);
        // The first segments lie inside c and start at the same port, so these are the ones that
        // can coincide. Outside, the edges go to different nodes and need a segment each.
        EXPECT_EQ(s1[0].newEdge == s2[0].newEdge, merge);
        if (merge) {
            EXPECT_EQ(s1[0].getEdge().getProperty(LayeredOptions::EDGE_THICKNESS), 3.0);
        }
        // The dummies inside stand for distinct border ports only without merging.
        auto dummies =
            std::count_if(inner->layerlessNodes.begin(), inner->layerlessNodes.end(),
                          [](const LNodeRef& n) { return n->type == NodeType::externalPort; });
        EXPECT_EQ(dummies, merge ? 1 : 2);
    }
}

TEST(CompoundGraphPreprocessor, NewBorderPortsTakeTheSideTheConstraintsAllow) {
    struct Case {
        PortConstraints constraints;
        PortSide entering;
    };
    // The edge enters c, so its new port belongs on the west side under either constraint.
    for (Case k : {Case{PortConstraints::fixedSide, PortSide::WEST},
                   Case{PortConstraints::fixedPos, PortSide::WEST}}) {
        Hierarchy h;
        auto a = h.node(*h.root);
        auto c = h.node(*h.root);
        c->setProperty(LayeredOptions::PORT_CONSTRAINTS, k.constraints);
        auto inner = h.nest(*c);
        auto b = h.node(*inner);
        Hierarchy::edge(*Hierarchy::port(*a), *Hierarchy::port(*b));
        h.preprocess();
        ASSERT_EQ(c->ports.size(), 1u);
        EXPECT_EQ(c->ports[0]->side, k.entering);
        // A compound that began with fixedPos is loosened to fixedSide: the side of the new port
        // is settled, but no position was ever given for it.
        EXPECT_EQ(valueOf(*c, LayeredOptions::PORT_CONSTRAINTS).as<PortConstraints>(),
                  PortConstraints::fixedSide);
    }
}

TEST(CompoundGraphPreprocessor, LabelsMoveToTheSegmentTheirPlacementNames) {
    Hierarchy h;
    auto c1 = h.node(*h.root);
    auto c2 = h.node(*h.root);
    auto g1 = h.nest(*c1);
    auto g2 = h.nest(*c2);
    auto a = h.node(*g1);
    auto b = h.node(*g2);
    auto e = Hierarchy::edge(*Hierarchy::port(*a), *Hierarchy::port(*b));
    // A label without a placement names no segment, so it stays on the original edge and gets no
    // note of where it came from.
    auto unplaced = LLabel::create("stays");
    auto tail = LLabel::create("tail");
    tail->setProperty(LayeredOptions::EDGE_LABELS_PLACEMENT, EdgeLabelPlacement::tail);
    auto center = LLabel::create("center");
    center->setProperty(LayeredOptions::EDGE_LABELS_PLACEMENT, EdgeLabelPlacement::center);
    auto head = LLabel::create("head");
    head->setProperty(LayeredOptions::EDGE_LABELS_PLACEMENT, EdgeLabelPlacement::head);
    e->labels = {unplaced, tail, center, head};
    h.preprocess();

    auto segments = h.sortedSegments(*e);
    ASSERT_EQ(segments.size(), 3u);
    EXPECT_EQ(e->labels, std::vector<LLabelRef>{unplaced});
    EXPECT_FALSE(unplaced->hasProperty(InternalProperties::ORIGINAL_LABEL_EDGE));
    EXPECT_EQ(segments[0].getEdge().labels, std::vector<LLabelRef>{tail});
    // The centre goes to the segment just before the edge starts to enter its target's parents.
    EXPECT_EQ(segments[1].getEdge().labels, std::vector<LLabelRef>{center});
    EXPECT_EQ(segments[2].getEdge().labels, std::vector<LLabelRef>{head});
    // A label that moves remembers the edge it was taken from, which is how it can be handed back
    // after layout.
    EXPECT_EQ(elementIn<LEdge>(valueOf(*head, InternalProperties::ORIGINAL_LABEL_EDGE)), e.get());
    // The head label ends up inside c2, so that graph has to know it contains end labels.
    EXPECT_TRUE(hasGraphProperty(*g2, GraphProperties::END_LABELS));

    // Entering from the root, the first segment is already INPUT, so it takes the centre label.
    Hierarchy d;
    auto top = d.node(*d.root);
    auto cc = d.node(*d.root);
    auto nested = d.nest(*cc);
    auto inside = d.node(*nested);
    auto down = Hierarchy::edge(*Hierarchy::port(*top), *Hierarchy::port(*inside));
    auto mid = LLabel::create("mid");
    mid->setProperty(LayeredOptions::EDGE_LABELS_PLACEMENT, EdgeLabelPlacement::center);
    down->labels = {mid};
    d.preprocess();
    auto downSegments = d.sortedSegments(*down);
    ASSERT_EQ(downSegments.size(), 2u);
    EXPECT_EQ(downSegments[0].getEdge().labels, std::vector<LLabelRef>{mid});
}

TEST(CompoundGraphPreprocessor, PortLabelsOfACompoundKeepTheirSizeOnlyWhenInside) {
    for (bool insideLabels : {true, false}) {
        Hierarchy h;
        auto c = h.node(*h.root);
        auto inner = h.nest(*c);
        // Set by hand because no edge crosses the border here. It makes the preprocessor create
        // dummies for the compound's ports all the same.
        inner->setProperty(InternalProperties::GRAPH_PROPERTIES,
                           GraphPropertiesSet::of(GraphProperties::EXTERNAL_PORTS));
        c->setProperty(LayeredOptions::PORT_LABELS_PLACEMENT,
                       insideLabels ? PortLabelPlacement::inside() : PortLabelPlacement::outside());
        auto p = Hierarchy::port(*c);
        // The side matters for the result. On this west port, an outside label loses its width of
        // 30 and keeps its height of 12, so it takes up no horizontal room inside the compound.
        p->side = PortSide::WEST;
        auto label = LLabel::create("in");
        label->size->set(30, 12);
        p->labels.push_back(label);
        h.preprocess();
        LNode* dummy = portDummyOf(*p);
        ASSERT_NE(dummy, nullptr);
        ASSERT_EQ(dummy->ports[0]->labels.size(), 1u);
        EXPECT_EQ(*dummy->ports[0]->labels[0]->size,
                  insideLabels ? KVector(30, 12) : KVector(0, 12));
    }
}

TEST(CompoundGraphPreprocessor, SecondRunStartsAfresh) {
    // One preprocessor serves both hierarchies, so whatever it gathered in the first run could
    // leak into the second.
    auto pre = std::make_shared<CompoundGraphPreprocessor>();
    Hierarchy first;
    auto c = first.node(*first.root);
    auto inner = first.nest(*c);
    auto own = Hierarchy::port(*c);
    Hierarchy::edge(*own, *Hierarchy::port(*first.node(*inner)));
    first.preprocess(*pre);
    LNode* firstDummy = portDummyOf(*own);
    // Held across the second run, to show that the processor starts a new map instead of emptying
    // or extending this one.
    auto firstMap = first.map();

    Hierarchy second;
    auto a = second.node(*second.root);
    auto c2 = second.node(*second.root);
    auto inner2 = second.nest(*c2);
    auto e = Hierarchy::edge(*Hierarchy::port(*a), *Hierarchy::port(*second.node(*inner2)));
    second.preprocess(*pre);
    // The first hierarchy must be untouched by the second run: same dummy, and still one entry in
    // its map. The second map has one entry as well, not two.
    EXPECT_EQ(portDummyOf(*own), firstDummy);
    EXPECT_EQ(firstMap->size(), 1u);
    EXPECT_EQ(second.map()->size(), 1u);
    EXPECT_EQ(second.sortedSegments(*e).size(), 2u);
    EXPECT_NE(firstMap, second.map());
}

// a (root) -> b inside c, laid out by hand: c at (100, 0), its border port at (0, 20), the
// dummy for that port at (0, 20) inside c.
struct RoutedDown {
    Hierarchy h;
    LNodeRef a, c, b;
    LGraphRef inner;
    LPortRef pa, pb;
    LEdgeRef e;
    std::vector<CrossHierarchyEdge> segments;

    RoutedDown() {
        a = h.node(*h.root);
        c = h.node(*h.root, 100, 0);
        inner = h.nest(*c);
        b = h.node(*inner, 20, 30);
        pa = Hierarchy::port(*a, 10, 5);
        pb = Hierarchy::port(*b);
        e = Hierarchy::edge(*pa, *pb);
        // The split comes before the positions below, because the border port and its dummy do not
        // exist until then.
        h.preprocess();
        // Fetched before any joining, so that tests can fill the segments with bend points and
        // look at them again once they are detached.
        segments = h.sortedSegments(*e);
        LPort& border = *c->ports.at(0);
        // c at (100, 0) plus the port at (0, 20) gives (100, 20) in the root. The dummy at (0, 20)
        // inside c is the same point, so the two segments meet there. The anchors are set to zero
        // so that they shift nothing.
        border.position->set(0, 20);
        border.anchor->reset();
        LNode& dummy = *portDummyOf(border);
        dummy.position->set(0, 20);
        dummy.ports[0]->position->reset();
        dummy.ports[0]->anchor->reset();
        // The first segment leaves pa at (10, 5), goes right to (50, 5), down to (50, 20) and
        // right again to the border at (100, 20).
        segments.at(0).getEdge().bendPoints->add(50, 5);
        segments.at(0).getEdge().bendPoints->add(50, 20);
    }
};

TEST(CompoundGraphPostprocessor, JoinsSegmentsIntoOneRouteInTheSourcesGraph) {
    struct Case {
        // Given in the coordinates of c's nested graph, while the expected points are in the
        // root's. With c at x = 100, a bend at (10, 20) comes out as (110, 20).
        KVector innerBend;
        bool unnecessaryBendpoints;
        std::vector<KVector> expected;
    };
    const std::vector<Case> cases{
        // Straight on from the last point: no joint point unless asked for.
        {{10, 20}, false, {{50, 5}, {50, 20}, {110, 20}}},
        {{10, 20}, true, {{50, 5}, {50, 20}, {100, 20}, {110, 20}}},
        // A corner at the joint always gets the point where the segment starts.
        {{10, 35}, false, {{50, 5}, {50, 20}, {100, 20}, {110, 35}}},
        {{10, 35}, true, {{50, 5}, {50, 20}, {100, 20}, {110, 35}}},
    };
    for (const Case& k : cases) {
        // Folds both inputs into one number that differs for each case: 20, 1020, 35 and 1035.
        SCOPED_TRACE(k.innerBend.y + (k.unnecessaryBendpoints ? 1000 : 0));
        RoutedDown r;
        r.h.root->setProperty(LayeredOptions::UNNECESSARY_BENDPOINTS, k.unnecessaryBendpoints);
        r.segments[1].getEdge().bendPoints->add(k.innerBend.x, k.innerBend.y);
        r.h.postprocess();
        EXPECT_EQ(points(*r.e->bendPoints), k.expected);
        EXPECT_EQ(r.e->getSource(), r.pa.get());
        EXPECT_EQ(r.e->getTarget(), r.pb.get());
        EXPECT_EQ(r.pa->outgoingEdges, std::vector<LEdgeRef>{r.e});
        EXPECT_EQ(r.pb->incomingEdges, std::vector<LEdgeRef>{r.e});
        // Once joined, the segments must hang on no port, or the ports would carry both the
        // original edge and its parts.
        for (const auto& s : r.segments) {
            EXPECT_EQ(s.getEdge().getSource(), nullptr);
            EXPECT_EQ(s.getEdge().getTarget(), nullptr);
        }
        auto offset = r.e->getProperty(InternalProperties::TARGET_OFFSET);
        ASSERT_TRUE(offset);
        auto vector = offset->as<std::shared_ptr<KVector>>();
        ASSERT_TRUE(vector);
        // The route is in the root's coordinates but the target port lies inside c, so the offset
        // between the two is c's position.
        EXPECT_EQ(**vector, KVector(100, 0));
    }
}

TEST(CompoundGraphPostprocessor, BringsBackJunctionPointsAndLabelsTranslated) {
    RoutedDown plain;
    // None of the segments has junction points, so the empty chain set here must be removed, not
    // left behind as an empty property.
    plain.e->setProperty(LayeredOptions::JUNCTION_POINTS, std::make_shared<KVectorChain>());
    plain.h.postprocess();
    EXPECT_FALSE(plain.e->hasProperty(LayeredOptions::JUNCTION_POINTS));

    Hierarchy h;
    auto a = h.node(*h.root);
    auto c = h.node(*h.root, 100, 0);
    auto inner = h.nest(*c);
    auto b = h.node(*inner);
    auto e = Hierarchy::edge(*Hierarchy::port(*a), *Hierarchy::port(*b));
    auto head = LLabel::create("head");
    head->setProperty(LayeredOptions::EDGE_LABELS_PLACEMENT, EdgeLabelPlacement::head);
    e->labels = {head};
    h.preprocess();
    auto segments = h.sortedSegments(*e);
    ASSERT_EQ(segments.size(), 2u);
    // This segment lies in the root, where the joined route is measured, so (3, 4) stays as it is.
    // The point (1, 1) on the next one is inside c and becomes (101, 1).
    segments[0].getEdge().setProperty(
        LayeredOptions::JUNCTION_POINTS,
        std::make_shared<KVectorChain>(KVectorChain{std::make_shared<KVector>(3, 4)}));
    segments[1].getEdge().setProperty(
        LayeredOptions::JUNCTION_POINTS,
        std::make_shared<KVectorChain>(KVectorChain{std::make_shared<KVector>(1, 1)}));
    // The label now belongs to the segment inside c, so its position is in c's coordinates and
    // moves by (100, 0) to (105, 5).
    head->position->set(5, 5);
    h.postprocess();
    auto junctions = e->getProperty(LayeredOptions::JUNCTION_POINTS);
    ASSERT_TRUE(junctions && *junctions);
    EXPECT_EQ(points(**junctions), (std::vector<KVector>{{3, 4}, {101, 1}}));
    EXPECT_EQ(e->labels, std::vector<LLabelRef>{head});
    EXPECT_EQ(*head->position, KVector(105, 5));
    // The label is moved back, not copied, so the segment must no longer list it.
    EXPECT_TRUE(segments[1].getEdge().labels.empty());
}

TEST(CompoundGraphPostprocessor, EdgeFromACompoundsOwnPortIsRoutedInsideIt) {
    Hierarchy h;
    // The position is not zero, so that a wrong translation would show: the bend at (20, 0) would
    // come out as (120, 50).
    auto c = h.node(*h.root, 100, 50);
    auto inner = h.nest(*c);
    auto b = h.node(*inner, 40, 0);
    auto own = Hierarchy::port(*c);
    auto pb = Hierarchy::port(*b);
    auto e = Hierarchy::edge(*own, *pb);
    h.preprocess();
    auto segments = h.sortedSegments(*e);
    ASSERT_EQ(segments.size(), 1u);
    segments[0].getEdge().bendPoints->add(20, 0);
    h.postprocess();
    // Already in the nested graph's coordinates: no translation.
    EXPECT_EQ(points(*e->bendPoints), std::vector<KVector>{KVector(20, 0)});
    EXPECT_EQ(e->getSource(), own.get());
    EXPECT_EQ(e->getTarget(), pb.get());
}

TEST(CompoundGraphPostprocessor, MissingMapLeavesTheGraphAlone) {
    Hierarchy h;
    auto a = h.node(*h.root);
    auto b = h.node(*h.root);
    auto e = Hierarchy::edge(*Hierarchy::port(*a), *Hierarchy::port(*b));
    e->bendPoints->add(1, 2);
    // A value of the wrong type has to be treated like a missing map: the edge keeps its ends and
    // its bend point.
    h.root->setProperty(InternalProperties::CROSS_HIERARCHY_MAP, Value("not a map"));
    h.postprocess();
    EXPECT_EQ(points(*e->bendPoints), std::vector<KVector>{KVector(1, 2)});
    EXPECT_EQ(e->getSource(), a->ports[0].get());
}

} // namespace

namespace {

TEST(CompoundLayout, DriverSplitsBeforeAndJoinsAfterTheHierarchicalRun) {
    Hierarchy h;
    auto c1 = h.node(*h.root);
    auto c2 = h.node(*h.root);
    auto g1 = h.nest(*c1);
    auto g2 = h.nest(*c2);
    // The children are included at every level, so the whole hierarchy is laid out in one run and
    // the edge between the compounds has to be split.
    for (auto* g : {h.root.get(), g1.get(), g2.get()})
        g->setProperty(LayeredOptions::HIERARCHY_HANDLING, HierarchyHandling::includeChildren);
    auto pa = Hierarchy::port(*h.node(*g1));
    auto pb = Hierarchy::port(*h.node(*g2));
    auto e = Hierarchy::edge(*pa, *pb);
    DavLayered driver;
    BasicProgressMonitor monitor;
    driver.doCompoundLayout(*h.root, &monitor);
    EXPECT_EQ(e->getSource(), pa.get());
    EXPECT_EQ(e->getTarget(), pb.get());
    // The map can still be read from the root after the run, which lets the test see that the
    // split took place although the edge is whole again.
    auto segments = h.sortedSegments(*e);
    ASSERT_EQ(segments.size(), 3u);
    for (const auto& s : segments)
        EXPECT_EQ(s.getEdge().getSource(), nullptr);
    // The border crossings stay, as ports of the compounds with dummies inside.
    EXPECT_EQ(c1->ports.size(), 1u);
    EXPECT_EQ(c2->ports.size(), 1u);
}

// Segments, border ports and dummies depend only on the input, never on where elements happen to
// lie in memory: two identical graphs give the same split.
TEST(CompoundLayout, SameInputSameSplit) {
    // Builds the whole hierarchy anew on each call, so the elements of the two runs may lie at
    // different addresses, and turns the split into text that contains no address.
    auto describe = [] {
        Hierarchy h;
        auto c1 = h.node(*h.root);
        auto c2 = h.node(*h.root);
        auto g1 = h.nest(*c1);
        auto g2 = h.nest(*c2);
        std::vector<LPortRef> ins, outs;
        for (int i = 0; i < 4; ++i) {
            outs.push_back(Hierarchy::port(*h.node(*g1)));
            ins.push_back(Hierarchy::port(*h.node(*g2)));
        }
        std::vector<LEdgeRef> edges;
        // Sends the outputs 0, 1, 2, 3 to the inputs 0, 3, 2, 1, so the order of the sources
        // differs from that of the targets while each port is used once.
        for (int i = 0; i < 4; ++i)
            edges.push_back(Hierarchy::edge(*outs[i], *ins[(i * 3) % 4]));
        h.preprocess();
        std::string text;
        auto indexIn = [](const std::vector<LEdgeRef>& list, const LEdge* e) {
            for (std::size_t i = 0; i < list.size(); ++i)
                if (list[i].get() == e)
                    return static_cast<int>(i);
            return -1;
        };
        // Walks the map in its own order, without sorting, because that order is part of what must
        // be repeatable. Each segment adds its level, its direction and the index of its source
        // port.
        for (const auto& [edge, segments] : h.map()->entries) {
            text += std::to_string(indexIn(edges, edge.get())) + ":";
            for (const auto& s : segments)
                text += std::to_string(CrossHierarchyEdgeComparator::hierarchyLevel(s.getGraph(),
                                                                                    h.root.get())) +
                        (s.type == PortType::INPUT ? "i" : "o") +
                        std::to_string(s.getEdge().getSource()->getIndex()) + ",";
            text += ";";
        }
        return text + std::to_string(c1->ports.size()) + "/" + std::to_string(c2->ports.size());
    };
    std::string first = describe();
    EXPECT_EQ(first, describe());
    // Two runs could agree on the same wrong order, so this also requires the edge created first
    // to head the map.
    EXPECT_EQ(first.substr(0, 2), "0:");
}

} // namespace

} // namespace compoundgraphtests
