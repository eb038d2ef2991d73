/*
 * Rectangles are put in a graph, pushed along one axis at a time, and their final places, group
 * offsets and constraints are compared with values worked out by hand. The usual path is to add
 * nodes, build a compactor, change direction, compact and finish. Changing direction rewrites the
 * hitboxes in place, so a coordinate read before the finish is in the frame of the current
 * direction, and only afterwards in the original one. The last two tests look at how constraints
 * between nodes are found, with the scanline and with the pairwise calculation.
 */
#include "layoutkernel/common/compaction/LongestPathCompaction.hpp"
#include "layoutkernel/common/compaction/OneDimensionalCompactor.hpp"
#include "layoutkernel/common/compaction/ScanlineConstraintCalculator.hpp"

#include <gtest/gtest.h>

#include <random>

namespace compactiontests {

using namespace layout;

namespace {

const std::set<Direction> kAll = {Direction::LEFT, Direction::RIGHT, Direction::UP,
                                  Direction::DOWN};

// The graph and the caller share the node, so a test can read the hitbox after compaction. The
// order of calls matters: the tests below take cGroups[0] and cGroups[1] to be the groups of the
// first and second node added.
std::shared_ptr<CNode> addNode(CGraph& graph, double x, double y, double w, double h) {
    auto node = std::make_shared<CNode>(std::make_shared<DavRectangle>(x, y, w, h));
    graph.cNodes.push_back(node);
    return node;
}

} // namespace

TEST(CompactionGraph, FlagsToleranceAndGroups) {
    // UNDEFINED matches no flag: reading it gives false even when all four are set, and writing it
    // must leave all four alone.
    Quadruplet q(true, true, true, true);
    EXPECT_FALSE(q.get(Direction::UNDEFINED));
    Quadruplet none;
    none.set(true, Direction::UNDEFINED);
    EXPECT_EQ(none.left || none.right || none.up || none.down, false);
    none.set(true, Direction::UP);
    EXPECT_TRUE(none.get(Direction::UP));

    // A difference of 0.00005 counts as equal and one of 0.0002 does not. The strict comparisons
    // therefore need more than the tolerance, while ge and le still accept a value that misses by
    // less than it.
    EXPECT_TRUE(CompareFuzzy::eq(1.0, 1.00005));
    EXPECT_FALSE(CompareFuzzy::eq(1.0, 1.0002));
    EXPECT_TRUE(CompareFuzzy::gt(1.0002, 1.0));
    EXPECT_FALSE(CompareFuzzy::gt(1.00005, 1.0));
    EXPECT_TRUE(CompareFuzzy::ge(0.99995, 1.0));
    EXPECT_TRUE(CompareFuzzy::le(1.00005, 1.0));
    EXPECT_FALSE(CompareFuzzy::lt(1.0, 1.00005));

    CGraph graph(kAll);
    auto a = addNode(graph, 0, 0, 1, 1), b = addNode(graph, 0, 0, 1, 1),
         c = addNode(graph, 0, 0, 1, 1);
    EXPECT_EQ(CGroup().reference, nullptr);
    // The first node in the list becomes the reference, and each node gets a raw pointer back to
    // its group, so the group must outlive any use of that pointer.
    CGroup group({a.get(), b.get(), c.get()});
    EXPECT_EQ(group.reference, a.get());
    EXPECT_EQ(group.members().size(), 3u); // identical hitboxes, distinct members
    CGroup other;
    // Asking a group to remove a node it does not hold returns false and must not clear the node's
    // link to its real group.
    EXPECT_FALSE(other.removeCNode(a.get()));
    EXPECT_EQ(a->cGroup, &group);
    EXPECT_TRUE(group.removeCNode(a.get()));
    EXPECT_EQ(a->cGroup, nullptr);
}

TEST(LongestPathCompaction, PushesGroupsTowardsTheCompactionSide) {
    struct Case {
        Direction direction;
        double firstX, secondX;
        double firstDelta, firstNormalized, secondDelta, secondNormalized;
    };
    // Going left, the second box stops at 100 + 50 = 150, having moved 150. Going right, the first
    // stops at 300 - 50 = 250, also 150 away. The delta is positive both times because it is
    // measured in the compaction frame; the normalized value carries the sign in original
    // coordinates, -150 and then 150.
    for (const auto& c : {Case{Direction::LEFT, 100, 150, 0, 0, 150, -150},
                          Case{Direction::RIGHT, 250, 300, 150, 150, 0, 0}}) {
        CGraph graph(kAll);
        auto first = addNode(graph, 100, 0, 50, 10);
        auto second = addNode(graph, 300, 0, 50, 10);
        OneDimensionalCompactor compactor(graph);
        ASSERT_EQ(graph.cGroups.size(), 2u);
        compactor.changeDirection(c.direction).compact().finish();
        EXPECT_EQ(first->hitbox->x, c.firstX);
        EXPECT_EQ(second->hitbox->x, c.secondX);
        EXPECT_EQ(graph.cGroups[0]->delta, c.firstDelta);
        EXPECT_EQ(graph.cGroups[0]->deltaNormalized, c.firstNormalized);
        EXPECT_EQ(graph.cGroups[1]->delta, c.secondDelta);
        EXPECT_EQ(graph.cGroups[1]->deltaNormalized, c.secondNormalized);
    }
}

TEST(LongestPathCompaction, RandomRectanglesNeverEndOverlapping) {
    // The seed is fixed, but the standard leaves the distribution's algorithm to the library, so
    // the layouts may differ between platforms. The test must rely only on the absence of overlap,
    // never on particular positions.
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> coord(0, 400), size(5, 60);
    for (int round = 0; round < 30; ++round) {
        CGraph graph(kAll);
        std::vector<std::shared_ptr<CNode>> nodes;
        // Rejected draws are simply repeated. The loop can always end: a placed box blocks at most
        // 66 by 66 start positions for a 5 by 5 draw, and 24 of them cannot fill the 401 by 401
        // available.
        while (nodes.size() < 25) {
            // One draw a statement: a call's arguments are drawn in an order each compiler chooses.
            const double x = coord(rng), y = coord(rng), w = size(rng), h = size(rng);
            DavRectangle r(x, y, w, h);
            bool clash = false;
            for (const auto& n : nodes)
                clash |= n->hitbox->intersects(r);
            if (!clash)
                nodes.push_back(addNode(graph, r.x, r.y, r.width, r.height));
        }
        OneDimensionalCompactor compactor(graph);
        // The passes are chained without finishing in between, so each starts from the result of
        // the one before. The overlap check has to wait for the finish, which brings the hitboxes
        // back to the original frame.
        for (Direction d : {Direction::LEFT, Direction::UP, Direction::RIGHT, Direction::DOWN})
            compactor.changeDirection(d).compact();
        compactor.finish();
        for (std::size_t i = 0; i < nodes.size(); ++i)
            for (std::size_t j = i + 1; j < nodes.size(); ++j)
                EXPECT_FALSE(nodes[i]->hitbox->intersects(*nodes[j]->hitbox))
                    << "round " << round << " nodes " << i << "," << j;
    }
}

TEST(LongestPathCompaction, RepositionLocksAndCycles) {
    {
        // A group that may not come nearer stays, yet a constraint still pushes it away.
        CGraph graph(kAll);
        auto a = addNode(graph, 0, 0, 50, 10), b = addNode(graph, 200, 0, 10, 10);
        OneDimensionalCompactor compactor(graph);
        compactor.changeDirection(Direction::LEFT);
        graph.cGroups[1]->reposition = false;
        b->reposition = false;
        compactor.compact();
        // Unlocked, b would slide to 50, the right edge of a.
        EXPECT_EQ(b->hitbox->x, 200);
        a->hitbox->x = 300;
        // Moving a hitbox by hand reverses the order of the nodes, so offsets and constraints
        // taken from the old positions must be renewed before compacting again.
        compactor.calculateGroupOffsets();
        compactor.forceConstraintsRecalculation();
        graph.cGroups[1]->reposition = false;
        compactor.compact();
        EXPECT_EQ(b->hitbox->x, 200); // now b comes first, a moves up to it
        // 210 is the place of b, 200, plus its width of 10.
        EXPECT_EQ(a->hitbox->x, 210);
    }
    {
        // Default locking: a group nothing points into keeps its place.
        CGraph graph(kAll);
        auto a = addNode(graph, 0, 0, 10, 10), b = addNode(graph, 50, 0, 10, 10);
        OneDimensionalCompactor compactor(graph);
        compactor.changeDirection(Direction::LEFT).applyLockingStrategy();
        // The constraint runs from a to b, so a has none coming in. The lock has to show on the
        // node and on its group alike, and b must stay free on both.
        EXPECT_FALSE(a->reposition);
        EXPECT_FALSE(graph.cGroups[0]->reposition);
        EXPECT_TRUE(b->reposition);
        EXPECT_TRUE(graph.cGroups[1]->reposition);
    }
    {
        // Constraints that form a cycle between groups leave those nodes where they were.
        CGraph graph({Direction::UP});
        auto a = addNode(graph, 100, 0, 10, 10), b = addNode(graph, 300, 0, 10, 10);
        OneDimensionalCompactor compactor(graph);
        // With each node constraining the other, neither group is free of incoming constraints, so
        // there is none to start the placement from.
        a->constraints = {b.get()};
        b->constraints = {a.get()};
        compactor.compact(); // LEFT is unsupported: the caller's frame and constraints stay
        EXPECT_EQ(a->hitbox->x, 100);
        EXPECT_EQ(b->hitbox->x, 300);
    }
}

TEST(OneDimensionalCompactor, DirectionChangesRoundTripAndFinish) {
    CGraph graph(kAll);
    auto a = addNode(graph, 0, 0, 10, 20), b = addNode(graph, 40, 5, 10, 20),
         c = addNode(graph, 80, 10, 10, 20);
    OneDimensionalCompactor compactor(graph);
    compactor.changeDirection(Direction::LEFT);
    // All three boxes overlap in height, yet a is linked only to b, because b lies between a and
    // c.
    EXPECT_EQ(a->constraints, std::vector<CNode*>{b.get()});
    compactor.changeDirection(Direction::RIGHT);
    // Going right mirrors the x axis: the box from 0 to 10 becomes -10 to 0, hence x = -10. The
    // order turns round too, so b now points at a.
    EXPECT_EQ(a->hitbox->x, -10);
    EXPECT_EQ(b->constraints, std::vector<CNode*>{a.get()});
    compactor.changeDirection(Direction::LEFT);
    EXPECT_EQ(a->hitbox->x, 0);
    EXPECT_EQ(b->constraints, std::vector<CNode*>{c.get()});
    compactor.changeDirection(Direction::DOWN);
    // Going down swaps the axes and mirrors: c spans 10 to 30 in y, which becomes x = -30 with
    // width 20, while its old x of 80 becomes y.
    EXPECT_EQ(*c->hitbox, DavRectangle(-30, 80, 20, 10));
    compactor.finish();
    EXPECT_EQ(*c->hitbox, DavRectangle(80, 10, 10, 20));
    // Once finished, the compactor ignores further calls. Otherwise c would show swapped axes here
    // and the direction would not read LEFT.
    compactor.changeDirection(Direction::UP).compact();
    EXPECT_EQ(*c->hitbox, DavRectangle(80, 10, 10, 20));
    EXPECT_EQ(compactor.direction, Direction::LEFT);
}

TEST(ConstraintCalculation, ScanlineLinksOnlyNeighbours) {
    CGraph graph(kAll);
    auto a = addNode(graph, 0, 0, 10, 10), b = addNode(graph, 50, 0, 10, 10),
         c = addNode(graph, 100, 0, 10, 10), touching = addNode(graph, 200, 10, 10, 10),
         below = addNode(graph, 300, 20, 10, 10);
    OneDimensionalCompactor compactor(graph);
    compactor.changeDirection(Direction::LEFT);
    EXPECT_EQ(a->constraints, std::vector<CNode*>{b.get()});
    EXPECT_EQ(b->constraints, std::vector<CNode*>{c.get()});
    EXPECT_EQ(touching->constraints, std::vector<CNode*>{}); // [10,20] meets [20,30] only
    EXPECT_TRUE(below->constraints.empty());

    // The spacing blow-up is undone after the sweep; 0.6 is too small to change anything.
    auto* calculator =
        dynamic_cast<ScanlineConstraintCalculator*>(compactor.constraintAlgorithm.get());
    // The cast also proves that the scanline is the default algorithm; the assertion stops the
    // test before a null pointer is used.
    ASSERT_NE(calculator, nullptr);
    // With spacing 5 each box grows by 2 at top and bottom. The two that only touched at 20 now
    // span 8 to 22 and 18 to 32, so they overlap and get linked.
    calculator->sweep([](const CNode*) { return true; }, [](const CNode*) { return 5.0; });
    EXPECT_EQ(*touching->hitbox, DavRectangle(200, 10, 10, 10));
    EXPECT_EQ(touching->constraints, std::vector<CNode*>{below.get()});
    calculator->blowUpHitboxes([](const CNode*) { return true; }, [](const CNode*) { return 0.6; });
    EXPECT_EQ(*touching->hitbox, DavRectangle(200, 10, 10, 10));
    // Called on its own, the blow-up stays in place: 10 - 2 = 8 and 10 + 2 * 2 = 14. The growth
    // per side fits half the spacing less 0.5, which for 0.6 is below zero.
    calculator->blowUpHitboxes([](const CNode*) { return true; }, [](const CNode*) { return 5.0; });
    EXPECT_EQ(*touching->hitbox, DavRectangle(200, 8, 10, 14));
}

TEST(ConstraintCalculation, QuadraticComparesEveryPair) {
    struct SpacedNode : CNode {
        using CNode::CNode;
        double spacing = 0;
        double getVerticalSpacing() const override { return spacing; }
    };
    CGraph graph(kAll);
    auto narrow = std::make_shared<SpacedNode>(std::make_shared<DavRectangle>(0, 0, 10, 10));
    auto wide = std::make_shared<SpacedNode>(std::make_shared<DavRectangle>(0, 5, 20, 10));
    auto adjacent = std::make_shared<SpacedNode>(std::make_shared<DavRectangle>(50, 10, 5, 10));
    auto child = std::make_shared<SpacedNode>(std::make_shared<DavRectangle>(80, 0, 5, 10));
    child->parentNode = narrow.get();
    graph.cNodes = {narrow, wide, adjacent, child};
    OneDimensionalCompactor compactor(graph);
    // The algorithm is swapped before the first change of direction, so the constraints checked
    // below come from the pairwise calculation.
    compactor.constraintAlgorithm = std::make_shared<QuadraticConstraintCalculation>();
    compactor.changeDirection(Direction::LEFT);
    // The child overlaps narrow in height but is left out because narrow is its parent. The
    // adjacent node only touches at 10, so it is missing as well.
    EXPECT_EQ(narrow->constraints, std::vector<CNode*>{wide.get()});
    EXPECT_EQ(wide->constraints, (std::vector<CNode*>{adjacent.get(), child.get()}));
    adjacent->spacing = 1; // [0,10] and [10,20] now overlap by more than the tolerance
    // A changed spacing has no effect on constraints already stored; they must be computed again.
    compactor.forceConstraintsRecalculation();
    EXPECT_EQ(narrow->constraints, (std::vector<CNode*>{wide.get(), adjacent.get()}));
}

} // namespace compactiontests
