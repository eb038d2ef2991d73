/*
 * Checks the segments that carry the vertical part of edges between two layers, the dependencies
 * that order them, and the strategies that turn a segment's slot into bend points. A segment first
 * collects connected ports through addPortPositions, which also fills its coordinates and extent;
 * it may then be split in two, is given a routing slot, and only then can calculateBendPoints
 * write to the edges. Dependencies are listed at both of their segments, and the tests watch that
 * reversing, removing and splitting change both ends together. Coordinates are small round
 * numbers, so bend points can be traced by hand.
 */
#include "layoutkernel/core/math/KVectorChain.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"
#include "layoutkernel/layered/routing/HyperEdgeSegment.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace hyperedgesegmenttests {

using namespace layout;

namespace {

// Two nodes of neighbouring layers; ports on the east side of the left node and the west side of
// the right node, at given heights.
struct Gap {
    LGraphRef graph = LGraph::create();
    LNodeRef left = LNode::create(*graph);
    LNodeRef right = LNode::create(*graph);
    // Holds a reference to each port, because the helpers hand out plain references and the
    // segments list ports as raw pointers.
    std::vector<LPortRef> keep;

    LPort& port(LNode& node, PortSide side, double y) {
        auto p = LPort::create();
        p->setNode(&node);
        p->setSide(side);
        p->getPosition().y = y;
        keep.push_back(p);
        return *p;
    }
    LPort& east(double y) { return port(*left, PortSide::EAST, y); }
    LPort& west(double y) { return port(*right, PortSide::WEST, y); }
    LEdge& connect(LPort& from, LPort& to) {
        auto e = LEdge::create();
        e->setSource(&from);
        e->setTarget(&to);
        return *e;
    }
};

std::vector<std::pair<double, double>> points(const LEdge& e) {
    std::vector<std::pair<double, double>> result;
    for (const auto& p : e.getBendPoints().elements)
        result.emplace_back(p->x, p->y);
    return result;
}

// Gives an empty list both when the edge has no junction points set and when the option holds a
// value of another type, so a test cannot tell the two apart.
std::vector<std::pair<double, double>> junctions(const LEdge& e) {
    std::vector<std::pair<double, double>> result;
    if (const Value* v = e.find(LayeredOptions::JUNCTION_POINTS.id()))
        if (auto chain = v->as<std::shared_ptr<KVectorChain>>())
            for (const auto& p : (*chain)->elements)
                result.emplace_back(p->x, p->y);
    return result;
}

using Points = std::vector<std::pair<double, double>>;

} // namespace

// Values are compared after rounding to single precision. Near 1.0 neighbouring floats lie about
// 0.0000001 apart, so 1.0000000001 rounds to 1.0 and is dropped, while the stored entry stays as
// it was. Other values go in at the front, the end or between, keeping the list ascending.
TEST(HyperEdgeSegment, InsertSortedKeepsSinglePrecisionDuplicatesOnce) {
    struct Case {
        std::vector<double> list;
        double value;
        std::vector<double> expected;
    };
    const Case cases[] = {{{1.0}, 1.0000000001, {1.0}},
                          {{1.0, 2.0}, 0.5, {0.5, 1.0, 2.0}},
                          {{1.0, 2.0}, 3.0, {1.0, 2.0, 3.0}},
                          {{1.0, 2.0}, 1.5, {1.0, 1.5, 2.0}},
                          {{}, 4.0, {4.0}}};
    for (const Case& c : cases) {
        std::vector<double> list = c.list;
        HyperEdgeSegment::insertSorted(list, c.value);
        EXPECT_EQ(list, c.expected) << c.value;
    }
}

// Two segments compare, order and hash by their marks and nothing else: new segments, whatever
// they hold, are alike.
TEST(HyperEdgeSegment, ComparesOrdersAndHashesByMarkAlone) {
    HyperEdgeSegment a, b;
    // Ports and slot are made different on purpose: two segments with the same mark stay equal
    // even so.
    a.ports.push_back(nullptr);
    a.routingSlot = 3;
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a < b || b < a);
    EXPECT_EQ(std::hash<HyperEdgeSegment>{}(a), std::hash<HyperEdgeSegment>{}(b));
    // A mark must not change while a segment sits in a sorted or hashed container, since its order
    // and its hash both come from the mark.
    b.mark = 2;
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(b < a);
    a.mark = 2;
    EXPECT_TRUE(a == b);
    EXPECT_EQ(std::hash<HyperEdgeSegment>{}(a), std::hash<HyperEdgeSegment>{}(b));
}

TEST(HyperEdgeSegment, CollectsEveryConnectedPortByItsSide) {
    Gap g;
    LPort& source = g.east(10);
    LPort& first = g.west(30);
    LPort& second = g.west(50);
    g.connect(source, first);
    g.connect(source, second);
    LPort& unrelated = g.west(70);

    HyperEdgeSegment segment(std::make_shared<WestToEastRoutingStrategy>());
    // NaN marks a segment without coordinates. It compares unequal to everything, itself included,
    // so it has to be tested with isnan.
    EXPECT_TRUE(std::isnan(segment.startPosition));
    EXPECT_TRUE(std::isnan(segment.getLength()));
    HyperEdgeSegment::PortMap map;
    // Starting from a target-side port pulls in the source and, through it, the other target.
    segment.addPortPositions(first, map);
    // The order is that of discovery: the port given, then the source at the other end of its
    // edge, then the source's remaining target.
    EXPECT_EQ(segment.ports, (std::vector<LPort*>{&first, &source, &second}));
    // The port on the left node counts as incoming and those on the right node as outgoing,
    // whichever port the search started from.
    EXPECT_EQ(segment.incomingConnectionCoordinates, std::vector<double>{10});
    EXPECT_EQ(segment.outgoingConnectionCoordinates, (std::vector<double>{30, 50}));
    // The extent runs from the smallest to the largest coordinate of both lists together, here 10
    // to 50.
    EXPECT_EQ(segment.startPosition, 10);
    EXPECT_EQ(segment.endPosition, 50);
    EXPECT_TRUE(segment.representsHyperedge());
    // The map gains an entry for each port reached, which lets a later caller see that a port
    // already belongs to a segment.
    EXPECT_EQ(map.size(), 3u);
    EXPECT_FALSE(map.count(&unrelated));

    HyperEdgeSegment single(std::make_shared<WestToEastRoutingStrategy>());
    HyperEdgeSegment::PortMap other;
    single.addPortPositions(unrelated, other);
    // A port without edges still gives a valid extent, of length zero.
    EXPECT_EQ(single.startPosition, 70);
    EXPECT_EQ(single.endPosition, 70);
    EXPECT_FALSE(single.representsHyperedge());
}

TEST(HyperEdgeSegmentDependency, KeepsBothListsInStepWhenReversedRemovedOrSplit) {
    HyperEdgeSegment a, b, c;
    auto ab = HyperEdgeSegmentDependency::createAndAddRegular(a, b, 7);
    // Reversing has to move the dependency between four lists: out of a's outgoing and b's
    // incoming, into b's outgoing and a's incoming. The weight stays.
    ab->reverse();
    EXPECT_EQ(ab->getSource(), &b);
    EXPECT_EQ(ab->getTarget(), &a);
    EXPECT_EQ(ab->getWeight(), 7);
    EXPECT_TRUE(a.outgoingSegmentDeps.empty());
    EXPECT_EQ(b.outgoingSegmentDeps, std::vector<DependencyRef>{ab});
    EXPECT_EQ(a.incomingSegmentDeps, std::vector<DependencyRef>{ab});
    EXPECT_TRUE(b.incomingSegmentDeps.empty());

    // An entry listed twice goes entirely.
    a.appendIncomingSegmentDependency(ab);
    a.removeIncomingSegmentDependency(ab.get());
    EXPECT_TRUE(a.incomingSegmentDeps.empty());

    // Splitting drops the segment's dependencies from its neighbours too.
    auto critical = HyperEdgeSegmentDependency::createAndAddCritical(c, a);
    EXPECT_EQ(critical->getType(), DependencyType::CRITICAL);
    EXPECT_EQ(critical->getWeight(), 1);
    // This one runs from a to c, so a now has a dependency in each direction and the split has to
    // clear both kinds.
    auto ca = HyperEdgeSegmentDependency::createAndAddRegular(a, c, 3);
    a.incomingConnectionCoordinates = {10};
    a.outgoingConnectionCoordinates = {40, 60};
    // splitBy is set before splitAt; the half that carries it remains the real segment, and the
    // new partner becomes the dummy.
    a.splitBy = &c;
    // The split position becomes the joint. The first half keeps the incoming 10 and ends at 25;
    // the partner starts at 25 and takes over the outgoing 40 and 60. Both extents are recomputed,
    // giving 10 to 25 and 25 to 60.
    auto partner = a.splitAt(25);
    EXPECT_TRUE(a.incomingSegmentDeps.empty());
    EXPECT_TRUE(a.outgoingSegmentDeps.empty());
    EXPECT_TRUE(c.incomingSegmentDeps.empty());
    EXPECT_TRUE(c.outgoingSegmentDeps.empty());
    // The dependency object outlives the split through the local reference, but no longer points
    // to a segment, so code that keeps one must expect null ends.
    EXPECT_EQ(critical->getSource(), nullptr);
    EXPECT_EQ(a.outgoingConnectionCoordinates, std::vector<double>{25});
    EXPECT_EQ(a.endPosition, 25);
    EXPECT_EQ(partner->incomingConnectionCoordinates, std::vector<double>{25});
    EXPECT_EQ(partner->outgoingConnectionCoordinates, (std::vector<double>{40, 60}));
    EXPECT_EQ(partner->startPosition, 25);
    EXPECT_EQ(partner->endPosition, 60);
    EXPECT_FALSE(a.isDummy());
    EXPECT_TRUE(partner->isDummy());

    EXPECT_EQ(dependencyTypeFromRawValue("CRITICAL"), DependencyType::CRITICAL);
    // Names are matched by exact case; an unknown one gives no value instead of a default type.
    EXPECT_EQ(dependencyTypeFromRawValue("critical"), std::nullopt);
}

TEST(WestToEastRoutingStrategy, WritesBendPointsOnTheSlotAndJunctionsWhereEdgesBranch) {
    auto strategy = std::make_shared<WestToEastRoutingStrategy>();
    {
        Gap g;
        LEdge& e = g.connect(g.east(10), g.west(50));
        LEdge& straight = g.connect(g.east(20), g.west(20));
        HyperEdgeSegment segment(strategy);
        HyperEdgeSegment::PortMap map;
        segment.addPortPositions(*e.getSource(), map);
        segment.routingSlot = 2;
        strategy->calculateBendPoints(segment, 100, 10);
        // The x position is the start plus slot times spacing, 100 + 2 x 10 = 120. The two bends
        // lie at the heights of the source and target ports.
        EXPECT_EQ(points(e), (Points{{120, 10}, {120, 50}}));
        EXPECT_TRUE(junctions(e).empty());
        HyperEdgeSegment flat(strategy);
        flat.addPortPositions(*straight.getSource(), map);
        strategy->calculateBendPoints(flat, 100, 10);
        // Both ports are at height 20, so the edge is already a straight line and gets no bends.
        EXPECT_TRUE(points(straight).empty());
    }
    {
        // One source, two targets: the branch at 30 lies inside the segment.
        Gap g;
        LPort& source = g.east(10);
        LEdge& first = g.connect(source, g.west(30));
        LEdge& second = g.connect(source, g.west(50));
        HyperEdgeSegment segment(strategy);
        HyperEdgeSegment::PortMap map;
        segment.addPortPositions(source, map);
        // The strategy object is shared by the blocks of this test, so the junction points it
        // remembers are cleared before a new segment is routed.
        strategy->clearCreatedJunctionPoints();
        strategy->calculateBendPoints(segment, 0, 10);
        EXPECT_EQ(points(first), (Points{{0, 10}, {0, 30}}));
        // A junction is needed only where the line goes on past the branch. Height 30 lies
        // strictly between 10 and 50; height 50 is the segment's end, where the line just turns,
        // so the second edge gets none.
        EXPECT_EQ(junctions(first), (Points{{0, 30}}));
        EXPECT_EQ(points(second), (Points{{0, 10}, {0, 50}}));
        EXPECT_TRUE(junctions(second).empty());
    }
    {
        // A split segment runs over its own slot to the split position, then on its partner's.
        Gap g;
        LEdge& e = g.connect(g.east(10), g.west(50));
        HyperEdgeSegment segment(strategy);
        HyperEdgeSegment::PortMap map;
        segment.addPortPositions(*e.getSource(), map);
        HyperEdgeSegment other(strategy);
        segment.splitBy = &other;
        auto partner = segment.splitAt(25);
        // Both halves need their slots before either is routed, because the real half writes the
        // bends of its partner as well.
        segment.routingSlot = 0;
        partner->routingSlot = 2;
        strategy->calculateBendPoints(*partner, 0, 10); // the dummy half writes nothing
        EXPECT_TRUE(points(e).empty());
        strategy->calculateBendPoints(segment, 0, 10);
        // Slot 0 puts the first half at x = 0 and slot 2 the partner at x = 20. The two extra
        // bends at height 25 join them across the slots.
        EXPECT_EQ(points(e), (Points{{0, 10}, {0, 25}, {20, 25}, {20, 50}}));
    }
}

// A strategy names the side on which edges leave their source and the side on which they enter
// their target. The two vertical directions are mirror images, so swapping them by mistake would
// show in both checks.
TEST(RoutingDirection, VerticalDirectionsRunBetweenSouthAndNorthSides) {
    auto down = BaseRoutingDirectionStrategy::forRoutingDirection(RoutingDirection::NORTH_TO_SOUTH);
    EXPECT_EQ(down->getSourcePortSide(), PortSide::SOUTH);
    EXPECT_EQ(down->getTargetPortSide(), PortSide::NORTH);
    auto up = BaseRoutingDirectionStrategy::forRoutingDirection(RoutingDirection::SOUTH_TO_NORTH);
    EXPECT_EQ(up->getSourcePortSide(), PortSide::NORTH);
    EXPECT_EQ(up->getTargetPortSide(), PortSide::SOUTH);
    auto west = BaseRoutingDirectionStrategy::forRoutingDirection(RoutingDirection::WEST_TO_EAST);
    EXPECT_EQ(west->getSourcePortSide(), PortSide::EAST);
    EXPECT_EQ(west->getTargetPortSide(), PortSide::WEST);
}

} // namespace hyperedgesegmenttests
