/*
 * Checks orthogonal edge routing from single steps up to the whole router. The generator turns the
 * edges between two layers into segments, orders them by dependencies, breaks cycles, splits
 * segments that conflict critically in both orders, and returns how many slots it used; the router
 * then sizes the gaps between layers from that. Some tests pin exact coordinates and others only
 * demand rules such as horizontal and vertical pieces, so that they hold for generated input too.
 * Segments list their dependencies at both ends, and tests with a fixed clock show what stays
 * unfinished once the deadline has passed.
 */
#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"
#include "layoutkernel/layered/routing/OrthogonalEdgeRouter.hpp"
#include "layoutkernel/layered/routing/OrthogonalRoutingGenerator.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace orthogonalroutingtests {

using namespace layout;

namespace {

// Two layers of one node each, 100 apart; edges run from east ports of the left node to west
// ports of the right one.
struct Gap {
    LGraphRef graph = LGraph::create();
    std::vector<LNodeRef> left{LNode::create(*graph)};
    std::vector<LNodeRef> right{LNode::create(*graph)};
    std::vector<LEdgeRef> edges;

    Gap() {
        // The left node covers x 0 to 20 and the right one starts at 100, so source ports lie at x
        // = 20 and target ports at x = 100.
        left[0]->getSize() = KVector(20, 200);
        right[0]->getPosition().x = 100;
        right[0]->getSize() = KVector(20, 200);
    }
    LEdge& connect(double fromY, double toY) {
        auto source = LPort::create();
        source->setNode(left[0].get());
        source->setSide(PortSide::EAST);
        source->getPosition() = KVector(20, fromY);
        auto target = LPort::create();
        target->setNode(right[0].get());
        target->setSide(PortSide::WEST);
        target->getPosition() = KVector(0, toY);
        auto e = LEdge::create();
        e->setSource(source.get());
        e->setTarget(target.get());
        // Edges are kept in the order they were connected, which lets a test compare edge i of two
        // gaps built alike.
        edges.push_back(e);
        return *e;
    }
    // Slots start at x = 30 and lie 10 apart for the generators used here, so slot k is at 30 +
    // 10k. Passing no monitor routes without a deadline.
    std::int64_t route(OrthogonalRoutingGenerator& g, IDavProgressMonitor* monitor = nullptr) {
        return g.routeEdges(monitor, graph.get(), &left, 0, &right, 30);
    }
    std::int64_t routeEdges(IDavProgressMonitor& monitor) {
        OrthogonalRoutingGenerator g(RoutingDirection::WEST_TO_EAST, 10);
        return route(g, &monitor);
    }
};

// The full route including both port positions. Without the end points a missing or misplaced
// first or last bend would go unnoticed.
std::vector<KVector> path(const LEdge& e) {
    std::vector<KVector> result{e.getSource()->getAbsoluteAnchor()};
    for (const auto& p : e.getBendPoints().elements)
        result.push_back(*p);
    result.push_back(e.getTarget()->getAbsoluteAnchor());
    return result;
}

// Every piece of the route is horizontal or vertical, and the route runs west to east.
void expectOrthogonal(const LEdge& e, const std::string& where) {
    // A sloped edge left without bends fails here, since its only piece is neither horizontal nor
    // vertical. Two equal points in a row pass as both.
    auto points = path(e);
    for (std::size_t i = 1; i < points.size(); ++i) {
        bool horizontal = std::abs(points[i].y - points[i - 1].y) < 1e-9;
        bool vertical = std::abs(points[i].x - points[i - 1].x) < 1e-9;
        EXPECT_TRUE(horizontal || vertical) << where << " piece " << i;
        // Equal x is allowed, as on each vertical piece; only a step back to the west fails.
        EXPECT_GE(points[i].x, points[i - 1].x - 1e-9) << where << " piece " << i;
    }
}

} // namespace

TEST(OrthogonalRoutingGenerator, RoutesSimpleGaps) {
    {
        Gap g;
        OrthogonalRoutingGenerator generator(RoutingDirection::WEST_TO_EAST, 10);
        // A gap without edges needs no slot.
        EXPECT_EQ(g.route(generator), 0);
    }
    {
        Gap g;
        LEdge& e = g.connect(10, 50);
        LEdge& flat = g.connect(70, 70);
        OrthogonalRoutingGenerator generator(RoutingDirection::WEST_TO_EAST, 10);
        // Only the edge from 10 to 50 takes a slot. The level one at 70 has no vertical part and
        // is not counted.
        EXPECT_EQ(g.route(generator), 1);
        ASSERT_EQ(e.getBendPoints().elements.size(), 2u);
        EXPECT_EQ(*e.getBendPoints().elements[0], KVector(30, 10));
        EXPECT_EQ(*e.getBendPoints().elements[1], KVector(30, 50));
        EXPECT_TRUE(flat.getBendPoints().elements.empty());
    }
    {
        // 10->30 west of 20->40 would cross twice; the other order crosses nothing.
        Gap g;
        LEdge& first = g.connect(10, 30);
        LEdge& second = g.connect(20, 40);
        OrthogonalRoutingGenerator generator(RoutingDirection::WEST_TO_EAST, 10);
        EXPECT_EQ(g.route(generator), 2);
        EXPECT_DOUBLE_EQ(generator.criticalThreshold(), 2);
        // With second in the slot at 30 and first in the one at 40, first passes at height 10
        // above second's range of 20 to 40, and second leaves at height 40 below first's range of
        // 10 to 30.
        EXPECT_EQ(second.getBendPoints().elements.front()->x, 30);
        EXPECT_EQ(first.getBendPoints().elements.front()->x, 40);
    }
}

TEST(OrthogonalRoutingGenerator, SplitsSegmentsThatCannotBeOrdered) {
    // Each route would run right past the other's end: both orders conflict critically.
    Gap g;
    // With a to the west, its exit at 21 runs 1 away from b's entry at 20. With b to the west, its
    // exit at 11 runs 1 away from a's entry at 10. Neither order works, so one of the two must be
    // split.
    LEdge& a = g.connect(10, 21);
    LEdge& b = g.connect(20, 11);
    OrthogonalRoutingGenerator generator(RoutingDirection::WEST_TO_EAST, 10);
    EXPECT_EQ(g.route(generator), 3);
    expectOrthogonal(a, "a");
    expectOrthogonal(b, "b");
    // A plain route has two bends and a split one four, so a total of six shows that exactly one
    // edge was split. Which one is left open.
    EXPECT_EQ(a.getBendPoints().elements.size() + b.getBendPoints().elements.size(), 6u);
}

TEST(OrthogonalRoutingGenerator, RandomGapsRouteOrthogonallyAndRepeatably) {
    for (unsigned seed = 1; seed <= 30; ++seed) {
        // The state starts again from the seed on each call, so both gaps receive the same edges
        // in the same order.
        auto build = [seed](Gap& g) {
            unsigned state = seed;
            auto next = [&state] {
                // Unsigned arithmetic wraps around by definition, so overflow is harmless here.
                // The shift skips the lowest bits, which repeat quickly in such a generator, and
                // the result lies between 0 and 19.
                state = state * 1103515245u + 12345u;
                return (state >> 8) % 20u;
            };
            // Gives 2 to 9 edges. Heights are multiples of 5 from 0 to 95, so equal heights and
            // level edges can turn up as well.
            int edges = 2 + static_cast<int>(next() % 8);
            for (int i = 0; i < edges; ++i)
                g.connect(5.0 * next(), 5.0 * next());
        };
        Gap g, again;
        build(g);
        build(again);
        OrthogonalRoutingGenerator generator(RoutingDirection::WEST_TO_EAST, 10);
        OrthogonalRoutingGenerator other(RoutingDirection::WEST_TO_EAST, 10);
        std::int64_t slots = g.route(generator);
        EXPECT_EQ(slots, again.route(other));
        for (std::size_t i = 0; i < g.edges.size(); ++i) {
            std::string where = "seed " + std::to_string(seed) + " edge " + std::to_string(i);
            expectOrthogonal(*g.edges[i], where);
            // The last slot has index slots - 1. With three slots the furthest bend is at x = 50,
            // strictly left of 30 + 10 x 3 = 60; a slot missing from the count would break this
            // bound.
            for (const auto& p : g.edges[i]->getBendPoints().elements)
                EXPECT_LT(p->x, 30 + 10.0 * static_cast<double>(slots)) << where;
            auto mine = path(*g.edges[i]);
            auto theirs = path(*again.edges[i]);
            // The sizes are asserted before the points are compared, since the loop below indexes
            // both paths by the length of the first.
            ASSERT_EQ(mine.size(), theirs.size()) << where;
            for (std::size_t k = 0; k < mine.size(); ++k)
                EXPECT_EQ(mine[k], theirs[k]) << where;
        }
    }
}

// Distances between the two lists decide. With the critical threshold at 1, the 0.5 between 10 and
// 10.5 is critical. Distances of 3 (10 to 13) and 2 (18 to 20) count as one conflict each, while 7
// and 10 count as none. An empty list conflicts with nothing.
TEST(OrthogonalRoutingGenerator, CountsConflictsAndCrossings) {
    OrthogonalRoutingGenerator generator(RoutingDirection::WEST_TO_EAST, 10);
    generator.setCriticalThreshold(1);
    struct Case {
        std::vector<double> a, b;
        std::int64_t conflicts;
    };
    const Case cases[] = {{{}, {5}, 0},
                          {{10}, {10.5}, OrthogonalRoutingGenerator::CRITICAL_CONFLICTS_DETECTED},
                          {{10, 20}, {13, 40}, 1},
                          {{10, 20}, {30, 40}, 0},
                          {{0, 20}, {18, 40}, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(generator.countConflicts(c.a, c.b), c.conflicts);
    // Both ends of the range belong to it: 5 and 10 are counted, 1 and 15 are not.
    EXPECT_EQ(OrthogonalRoutingGenerator::countCrossings({1, 5, 10, 15}, 5, 10), 2);
    EXPECT_EQ(OrthogonalRoutingGenerator::countCrossings({}, 5, 10), 0);
}

TEST(HyperEdgeCycleDetector, ReturnsTheDependenciesThatPointBackwards) {
    auto make = [](int n) {
        SegmentList list;
        for (int i = 0; i < n; ++i)
            list.push_back(std::make_unique<HyperEdgeSegment>());
        return list;
    };
    {
        SegmentList none;
        EXPECT_TRUE(HyperEdgeCycleDetector::detectCycles(none, false).empty());
    }
    {
        SegmentList s = make(2);
        HyperEdgeSegmentDependency::createAndAddRegular(*s[0], *s[1], 3);
        // The weight of 0 makes this the cheaper of the two dependencies to have pointing
        // backwards, so the result is fixed and does not hang on a random choice.
        auto back = HyperEdgeSegmentDependency::createAndAddRegular(*s[1], *s[0], 0);
        auto found = HyperEdgeCycleDetector::detectCycles(s, false);
        EXPECT_EQ(found, std::vector<DependencyRef>{back});
        // Only critical dependencies count when asked for them.
        EXPECT_TRUE(HyperEdgeCycleDetector::detectCycles(s, true).empty());
        OrthogonalRoutingGenerator::breakNonCriticalCycles(s);
        // A dependency of weight 0 is removed, not turned round: reversed, it would give the first
        // segment a second outgoing entry.
        EXPECT_TRUE(s[1]->outgoingSegmentDeps.empty());
        EXPECT_EQ(s[0]->outgoingSegmentDeps.size(), 1u);
    }
    {
        SegmentList s = make(3);
        HyperEdgeSegmentDependency::createAndAddRegular(*s[0], *s[1], 1);
        HyperEdgeSegmentDependency::createAndAddRegular(*s[1], *s[2], 1);
        EXPECT_TRUE(HyperEdgeCycleDetector::detectCycles(s, false).empty());
        // Closing the ring makes exactly one dependency point backwards.
        HyperEdgeSegmentDependency::createAndAddRegular(*s[2], *s[0], 1);
        // With equal weights any of the three may be the one, so only the number is checked.
        EXPECT_EQ(HyperEdgeCycleDetector::detectCycles(s, false).size(), 1u);
        for (const auto& seg : s) {
            seg->incomingSegmentDeps.clear();
            seg->outgoingSegmentDeps.clear();
        }
    }
    std::uint64_t state = 7;
    // With a bound of 1 there is only one possible answer, so the state must stay untouched;
    // advancing it would shift all later draws.
    EXPECT_EQ(HyperEdgeCycleDetector::nextRandomInt(1, state), 0);
    EXPECT_EQ(state, 7u);
    state = 0;
    std::int64_t draw = HyperEdgeCycleDetector::nextRandomInt(2, state);
    // State and result are both pinned, because choices drawn from this generator must be
    // repeatable from one run to the next.
    EXPECT_EQ(state, 3037000493u);
    EXPECT_EQ(draw, 0);
}

TEST(HyperEdgeSegmentSplitter, FindsAndUsesFreeAreas) {
    SegmentList s;
    s.push_back(std::make_unique<HyperEdgeSegment>());
    s[0]->incomingConnectionCoordinates = {0, 10};
    s[0]->outgoingConnectionCoordinates = {10, 30};
    // Free areas are the gaps between neighbouring coordinates, shortened by 2 at either end: 0 to
    // 10 becomes 2 to 8, and 10 to 30 becomes 12 to 28. The repeated 10 encloses no area.
    auto areas = HyperEdgeSegmentSplitter::findFreeAreas(s, 2);
    ASSERT_EQ(areas.size(), 2u);
    EXPECT_EQ(areas[0].startPosition, 2);
    EXPECT_EQ(areas[0].endPosition, 8);
    EXPECT_EQ(areas[1].startPosition, 12);
    EXPECT_EQ(areas[1].endPosition, 28);

    // The area from 2 to 8 is used at its centre, 5, and 2 on either side of that is taken. What
    // remains is 2 to 3 and 7 to 8, and the later area moves from index 1 to index 2.
    HyperEdgeSegmentSplitter::useArea(areas, 0, 2);
    ASSERT_EQ(areas.size(), 3u);
    EXPECT_EQ(areas[0].startPosition, 2);
    EXPECT_EQ(areas[0].endPosition, 3);
    EXPECT_EQ(areas[1].startPosition, 7);
    EXPECT_EQ(areas[1].endPosition, 8);
    // Now area 0 is 2 to 3 with its centre at 2.5. Taking 2 on either side leaves nothing, so the
    // entry disappears.
    HyperEdgeSegmentSplitter::useArea(areas, 0, 2); // too small to keep any part
    EXPECT_EQ(areas.size(), 2u);
    HyperEdgeSegmentSplitter::useArea(areas, 9, 2); // out of range: nothing happens
    EXPECT_EQ(areas.size(), 2u);

    // A segment whose extent meets no free area splits at its own centre.
    HyperEdgeSegment lone;
    lone.incomingConnectionCoordinates = {100};
    lone.outgoingConnectionCoordinates = {120};
    // The coordinates were written straight into the lists, so the extent has to be brought up to
    // date before the splitter reads it.
    lone.recomputeExtent();
    // The extent from 100 to 120 lies beyond the free areas left, 7 to 8 and 12 to 28, so the
    // centre 110 is taken and the list stays as it was.
    EXPECT_EQ(HyperEdgeSegmentSplitter::computePositionToSplitAndUpdateFreeAreas(lone, areas, 2),
              110);
    EXPECT_EQ(areas.size(), 2u);

    // The same segment named by two dependencies is split once.
    HyperEdgeSegment a, b, c;
    auto ab = HyperEdgeSegmentDependency::createAndAddCritical(a, b);
    auto ac = HyperEdgeSegmentDependency::createAndAddCritical(a, c);
    auto chosen = HyperEdgeSegmentSplitter::decideWhichSegmentsToSplit({ab, ac});
    EXPECT_EQ(chosen, std::vector<HyperEdgeSegment*>{&a});
    // The first dependency that names the segment decides what it is split by; the second one does
    // not replace it.
    EXPECT_EQ(a.splitBy, &b);
    ab->remove();
    ac->remove();
}

namespace {

// Two layers 30 wide, one node each, joined by one edge from height fromY to height toY.
struct TwoLayers {
    LGraphRef graph = LGraph::create();
    LEdgeRef edge = LEdge::create();
    LNodeRef a = LNode::create(*graph), b = LNode::create(*graph);
    std::vector<LPortRef> ports{LPort::create(), LPort::create()};

    TwoLayers(double fromY, double toY) {
        for (LNodeRef n : {a, b}) {
            // A new layer is added for each node in turn, so a ends up in the first layer and b in
            // the second.
            Layer& layer = graph->addLayer();
            layer.getSize().x = 30;
            n->getSize() = KVector(30, 60);
            n->setLayer(&layer);
        }
        ports[0]->setNode(a.get());
        ports[0]->setSide(PortSide::EAST);
        // Port positions are relative to their node: x = 30 is the right edge of a, x = 0 the left
        // edge of b.
        ports[0]->getPosition() = KVector(30, fromY);
        ports[1]->setNode(b.get());
        ports[1]->setSide(PortSide::WEST);
        ports[1]->getPosition() = KVector(0, toY);
        edge->setSource(ports[0].get());
        edge->setTarget(ports[1].get());
    }
    void route() {
        NullDavProgressMonitor monitor;
        OrthogonalEdgeRouter().process(*graph, monitor);
    }
};

} // namespace

TEST(OrthogonalEdgeRouter, PlacesLayersAndSizesGapsBySlots) {
    {
        TwoLayers g(10, 40);
        g.route();
        EXPECT_EQ(g.a->getPosition().x, 0);
        // The first layer ends at 30 and the second starts at 50, leaving a gap of 20 with the
        // single slot in the middle at x = 40. With the second layer's 30 the graph is 80 wide.
        EXPECT_EQ(g.b->getPosition().x, 50);
        EXPECT_EQ(g.graph->getSize().x, 80);
        ASSERT_EQ(g.edge->getBendPoints().elements.size(), 2u);
        EXPECT_EQ(g.edge->getBendPoints().elements[0]->x, 40);
        expectOrthogonal(*g.edge, "sloped");
    }
    struct Case {
        std::optional<Value> nodeSpacing;
        double width;
    };
    // The edge is level, so no slot is used and the gap is the node spacing alone: 60 for both
    // layers plus 20 by default, 12.5 from text or 4 from an integer. Text that is no number
    // leaves a gap of 0.
    const Case cases[] = {{std::nullopt, 80},
                          {Value(std::string("12.5")), 72.5},
                          {Value(std::string("wide")), 60},
                          {Value(std::int64_t{4}), 64}};
    for (const Case& c : cases) {
        TwoLayers g(10, 10);
        if (c.nodeSpacing)
            g.graph->setProperty(LayeredOptions::SPACING_NODE_NODE_BETWEEN_LAYERS, *c.nodeSpacing);
        g.route();
        EXPECT_TRUE(g.edge->getBendPoints().elements.empty());
        EXPECT_EQ(g.graph->getSize().x, c.width);
    }
    {
        LGraphRef empty = LGraph::create();
        NullDavProgressMonitor monitor;
        OrthogonalEdgeRouter().process(*empty, monitor);
        // A graph without layers is processed without error and ends up with width 0.
        EXPECT_EQ(empty->getSize().x, 0);
    }
}

TEST(OrthogonalEdgeRouter, ServesOrthogonalAndSplineRouting) {
    // Both factory values must yield this router, so spline routing gets orthogonal routes as
    // well.
    for (EdgeRouterFactory f : {EdgeRouterFactory::ORTHOGONAL, EdgeRouterFactory::SPLINES})
        EXPECT_NE(std::dynamic_pointer_cast<OrthogonalEdgeRouter>(create(f)), nullptr);
    LGraphRef graph = LGraph::create();
    EXPECT_NE(OrthogonalEdgeRouter().getLayoutProcessorConfiguration(*graph), nullptr);
}

TEST(OrthogonalRoutingGenerator, StopsOrderingSegmentsPastTheDeadline) {
    Gap g;
    for (int i = 0; i < 12; ++i)
        g.connect(10.0 * i, 10.0 * ((i * 7) % 12));
    TimeoutProgressMonitor late(-1, [] { return 1000.0; }); // already past its deadline
    // Being late must not leave edges without a route: slots are still handed out and each path
    // must still be orthogonal, only the ordering may be worse.
    EXPECT_GE(g.routeEdges(late), 1);
    for (const auto& e : g.edges)
        expectOrthogonal(*e, "late");
}

// Thousands of segments can hold millions of dependencies to break: past the layout's deadline
// the breaking stops and the cycles left stay for the routing to live with; before it, each
// ring is broken.
TEST(OrthogonalRoutingGenerator, StopsBreakingNonCriticalCyclesPastTheDeadline) {
    for (const bool late : {false, true}) {
        SCOPED_TRACE(late ? "past the deadline" : "before it");
        SegmentList s;
        for (int i = 0; i < 3; ++i)
            s.push_back(std::make_unique<HyperEdgeSegment>());
        HyperEdgeSegmentDependency::createAndAddRegular(*s[0], *s[1], 1);
        HyperEdgeSegmentDependency::createAndAddRegular(*s[1], *s[2], 1);
        // Closes the ring with weight 0, so this is the cheapest of the three to point backwards.
        HyperEdgeSegmentDependency::createAndAddRegular(*s[2], *s[0], 0);
        ASSERT_EQ(HyperEdgeCycleDetector::detectCycles(s, false).size(), 1u);
        // The clock stands still at 1000. A limit of -1 has therefore run out from the start and
        // one of 60 never does, so the test does not depend on the speed of the machine.
        TimeoutProgressMonitor monitor(late ? -1 : 60, [] { return 1000.0; });
        OrthogonalRoutingGenerator::breakNonCriticalCycles(s, &monitor);
        // The late run leaves the ring as it was and one backward dependency is still found; the
        // run in time leaves none.
        EXPECT_EQ(HyperEdgeCycleDetector::detectCycles(s, false).size(), late ? 1u : 0u);
        for (const auto& seg : s) {
            seg->incomingSegmentDeps.clear();
            seg->outgoingSegmentDeps.clear();
        }
    }
}

} // namespace orthogonalroutingtests
