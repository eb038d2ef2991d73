/*
 * Checks the geometry steps that work on edges after layout: clipping route ends to node outlines,
 * placing labels, replacing diagonal pieces, aligning rows of nodes and bundling fans of edges.
 * Nodes are boxes given by their top left corner and size, with y growing downward, and a route is
 * a list of points from source to target. Clipping, label placement and repair return their
 * result, while alignment and bundling change the vectors passed to them, so tests that need a
 * fresh start build their input again. Expected numbers follow from the small boxes in the cases.
 */
#include "mermaid/layout/EdgeGeometry.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

using mermaid::PointList;
using mermaid::PositionedEdgePayload;
using mermaid::PositionedGroupPayload;
using mermaid::PositionedNodePayload;
using mermaid::PositionedPointPayload;
using mermaid::graph::Direction;

PositionedNodePayload node(std::string id, std::string shape, double x, double y, double w,
                           double h) {
    PositionedNodePayload n;
    n.id = std::move(id);
    n.shape = std::move(shape);
    n.x = x;
    n.y = y;
    n.width = w;
    n.height = h;
    return n;
}

// Gives edges one common style. Bundling looks at the style, so a test that wants an odd one out
// has to change it afterwards.
PositionedEdgePayload edge(std::string source, std::string target, PointList points = {}) {
    PositionedEdgePayload e;
    e.source = std::move(source);
    e.target = std::move(target);
    e.style = "solid";
    e.points = std::move(points);
    return e;
}

// The default tolerance only absorbs rounding; cases with square roots pass a wider one.
void expectPoint(PositionedPointPayload p, double x, double y, double tolerance = 1e-9) {
    EXPECT_NEAR(p.x, x, tolerance);
    EXPECT_NEAR(p.y, y, tolerance);
}

TEST(EndpointClipping, MovesEndsOntoDrawnOutlines) {
    struct Case {
        const char* shape;
        double w, h;
        PointList path;
        double x, y;
    };
    // The last two numbers are the expected end. For the circle, centre (30, 30) and radius 30, a
    // route along the diagonal meets the outline at 30 - 30/√2, about 8.79. For the diamond of 100
    // by 60, x = 25 is halfway from the left vertex to the middle, so the upper side lies at y =
    // 15. The cylinder's lower cap at x = 75 is 43 + 7·√0.75, about 49.06. The cases ending at
    // (-10, -6), outside the box, keep their end.
    const Case cases[] = {
        {"circle",
         60,
         60,
         {{-50, -50}, {0, 0}},
         30 - 30 / std::sqrt(2.0),
         30 - 30 / std::sqrt(2.0)},
        {"hexagon", 80, 40, {{-30, 10}, {2, 10}}, 5, 10},
        // A cylinder's outline is its sides and its caps' arcs: a corner goes onto the cap, a
        // side stays where it is.
        {"cylinder", 100, 50, {{-50, -50}, {0, 0}}, 0, 7},
        {"cylinder", 100, 50, {{50, -50}, {50, 0}}, 50, 0},
        {"cylinder", 100, 50, {{75, 90}, {75, 50}}, 75, 43 + 7 * std::sqrt(0.75)},
        {"cylinder", 100, 50, {{-50, 25}, {0, 25}}, 0, 25},
        {"state-start", 28, 28, {{-10, 14}, {0, 14}}, 0, 14},
        {"diamond", 100, 60, {{25, -40}, {25, 0}}, 25, 15},
        {"diamond", 100, 60, {{150, 30}, {100, 30}}, 100, 30},
        {"diamond", 100, 60, {{-60, -6}, {-10, -6}}, -10, -6},
        {"rounded", 100, 60, {{-60, -6}, {-10, -6}}, -10, -6},
        {"subroutine", 100, 60, {{-60, -6}, {-10, -6}}, -10, -6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shape);
        auto n = node("n", c.shape, 0, 0, c.w, c.h);
        // The flag chooses the end: false clips the last point, the one at the target, and true
        // the first. The other end must stay as it was.
        PointList clipped = mermaid::clipEndpointToNodeShape(c.path, n, false);
        expectPoint(clipped.back(), c.x, c.y, 1e-6);
        expectPoint(clipped.front(), c.path.front().x, c.path.front().y);
    }
    auto circle = node("n", "circle", 0, 0, 60, 60);
    // A route of one point has no direction to clip along and comes back unchanged.
    EXPECT_EQ(mermaid::clipEndpointToNodeShape({{5, 5}}, circle, true).front().x, 5);
    // A zero-sized box gives nothing to clip to, not a NaN.
    auto flat = node("n", "trapezoid", 0, 0, 0, 0);
    PointList kept = mermaid::clipEndpointToNodeShape({{10, 10}, {3, 3}}, flat, false);
    expectPoint(kept.back(), 3, 3);
}

TEST(LabelPlacement, MiddleOfTheLongestRunAlongTheFlow) {
    // A route with two vertical runs, 100 and 20 long, and one horizontal run of 50. Vertical flow
    // takes the longer vertical run and gives (0, 50); horizontal flow takes the horizontal run
    // and gives (25, 100), although it is not the longest of all.
    PointList path{{0, 0}, {0, 100}, {50, 100}, {50, 120}};
    expectPoint(mermaid::labelPositionOnPath(path, Direction::TD), 0, 50);
    expectPoint(mermaid::labelPositionOnPath(path, Direction::LR), 25, 100);
    expectPoint(mermaid::labelPositionOnPath({{0, 0}, {0, 40}}, Direction::RL), 0, 20);
    // No piece runs along the vertical flow, so the label falls back to the middle of the full 60
    // and not to the middle of the first 30.
    expectPoint(mermaid::labelPositionOnPath({{0, 0}, {30, 0}, {60, 0}}, Direction::TD), 30, 0);
    // The repeated last point makes a piece of length zero, which must not disturb the result.
    expectPoint(mermaid::labelPositionOnPath({{0, 0}, {0, 10}, {0, 10}}, Direction::LR), 0, 5);
    // An empty path gives the origin and a single point gives itself, so a caller gets a usable
    // position in both cases.
    expectPoint(mermaid::labelPositionOnPath({}, Direction::TD), 0, 0);
    expectPoint(mermaid::labelPositionOnPath({{7, 8}}, Direction::TD), 7, 8);
}

TEST(RouteRepair, DiagonalStepsBecomeOrthogonalDetours) {
    // Without channels the detour turns halfway down: from (0, 0) to (10, 20) it bends at y = 10,
    // which adds two points.
    auto [plain, changed] = mermaid::repairDiagonalSegments({{0, 0}, {10, 20}}, 0, 0, false, 0);
    EXPECT_TRUE(changed);
    ASSERT_EQ(plain.size(), 4u);
    expectPoint(plain[1], 0, 10);
    expectPoint(plain[2], 10, 10);
    // A sideways step of half a unit still counts as straight, so the route is left alone and
    // reported as unchanged.
    EXPECT_FALSE(mermaid::repairDiagonalSegments({{0, 0}, {0.5, 20}}, 0, 0, false, 0).second);

    struct Case {
        long long k;
        double channel;
    };
    // The index k spreads detours over both sides: even values go right from 220 and odd ones left
    // from -20, moving out by 12 for every further pair. So k = 3 gives -20 - 12 = -32 and k = 4
    // gives 220 + 2·12 = 244.
    for (auto [k, channel] : {Case{0, 220}, Case{1, -20}, Case{3, -32}, Case{4, 244}}) {
        auto [points, repaired] =
            mermaid::repairDiagonalSegments({{0, 0}, {10, 20}}, -20, 220, true, k);
        ASSERT_TRUE(repaired);
        // The route leaves at the height of its start, runs down the channel and returns at the
        // height of its end.
        expectPoint(points[1], channel, 0);
        expectPoint(points[2], channel, 20);
    }
    auto [two, _] =
        mermaid::repairDiagonalSegments({{0, 0}, {10, 20}, {30, 40}}, -20, 220, true, 0);
    // Two diagonals gain two points apiece: 3 + 4 = 7.
    EXPECT_EQ(two.size(), 7u);
}

// A and B, at y 100 and 110, meet at the mean of 105, while C at 300 is a row of its own. The edge
// from A has to follow its node by 5 units: both points at 140 move to 145, so the first piece
// stays level, and the end on C does not move.
TEST(RowAlignment, SnapsUnconnectedNodesOfOneRank) {
    std::vector<PositionedNodePayload> nodes{node("A", "rectangle", 0, 100, 60, 40),
                                             node("B", "rectangle", 100, 110, 60, 40),
                                             node("C", "rectangle", 0, 300, 60, 40)};
    std::vector<PositionedEdgePayload> edges{edge("A", "C", {{50, 140}, {80, 140}, {80, 300}})};
    mermaid::alignNodeRows(nodes, edges, Direction::TD, 48);
    EXPECT_EQ(nodes[0].y, 105);
    EXPECT_EQ(nodes[1].y, 105);
    EXPECT_EQ(nodes[2].y, 300);
    expectPoint(edges[0].points[0], 50, 145);
    expectPoint(edges[0].points[1], 80, 145);
    expectPoint(edges[0].points[2], 80, 300);

    // Connected nodes never share a row.
    std::vector<PositionedNodePayload> linked{node("A", "rectangle", 0, 100, 60, 40),
                                              node("B", "rectangle", 100, 110, 60, 40)};
    std::vector<PositionedEdgePayload> ab{edge("A", "B")};
    // The edge alone prevents the alignment here; the same two positions were merged above.
    mermaid::alignNodeRows(linked, ab, Direction::TD, 48);
    EXPECT_EQ(linked[1].y, 110);

    // The threshold follows the layer spacing: 29 apart is one row at spacing 50, two at 48.
    for (auto [spacing, expected] : {std::pair{48.0, 129.0}, std::pair{50.0, 114.5}}) {
        std::vector<PositionedNodePayload> pair{node("A", "rectangle", 0, 100, 60, 40),
                                                node("B", "rectangle", 100, 129, 60, 40)};
        std::vector<PositionedEdgePayload> none;
        mermaid::alignNodeRows(pair, none, Direction::TD, spacing);
        // When the pair does count as one row, both nodes take the mean of 100 and 129, which is
        // 114.5.
        EXPECT_EQ(pair[1].y, expected) << spacing;
    }
    // Horizontal flow aligns x.
    std::vector<PositionedNodePayload> columns{node("A", "rectangle", 100, 0, 60, 40),
                                               node("B", "rectangle", 110, 100, 60, 40)};
    std::vector<PositionedEdgePayload> none;
    mermaid::alignNodeRows(columns, none, Direction::LR, 48);
    // Only the coordinate along the flow changes; y, which orders the nodes within the column,
    // stays.
    EXPECT_EQ(columns[0].x, 105);
    EXPECT_EQ(columns[1].y, 100);
}

TEST(RowAlignment, AMovedEndNeverPassesItsRoutesFirstBend) {
    // Left to right: A (right side at 100) and B share a column whose alignment moves A 10 units
    // right. A's edge to C leaves it along the flow and bends at `bend`: the row is aligned only
    // when the end piece keeps a unit's length and its heading, at either end of the route.
    struct Case {
        double bend;
        bool aligned;
    };
    // The left sides at 0 and 20 meet at 10, so A's right side goes from 100 to 110. A bend at
    // 111.5 leaves an end piece of 1.5, which is enough. At 110.5 only 0.5 is left, at 110
    // nothing, and at 105 the piece would point backward, so these stay unaligned.
    for (auto [bend, aligned] : {Case{130, true}, Case{111.5, true}, Case{110.5, false},
                                 Case{110, false}, Case{105, false}}) {
        for (bool fromA : {true, false}) {
            SCOPED_TRACE(std::to_string(bend) + (fromA ? " from A" : " into A"));
            std::vector<PositionedNodePayload> nodes{node("A", "rectangle", 0, 0, 100, 40),
                                                     node("B", "rectangle", 20, 100, 60, 40),
                                                     node("C", "rectangle", 200, 0, 60, 40)};
            PointList route{{100, 20}, {bend, 20}, {bend, 25}, {200, 25}};
            // The same route run backward, which puts A at the last point and tests the other end
            // with the same numbers.
            if (!fromA)
                std::reverse(route.begin(), route.end());
            std::vector<PositionedEdgePayload> edges{fromA ? edge("A", "C", route)
                                                           : edge("C", "A", route)};
            mermaid::alignNodeRows(nodes, edges, Direction::LR, 48);
            EXPECT_EQ(nodes[0].x, aligned ? 10 : 0);
            // Refusal holds for the whole row: B stays at 20 as well, even though no edge of its
            // own is in the way.
            EXPECT_EQ(nodes[1].x, aligned ? 10 : 20);
            const auto& end = fromA ? edges[0].points.front() : edges[0].points.back();
            expectPoint(end, aligned ? 110 : 100, 20);
            // The bend itself does not move in either case. Of the four points it is number 1 when
            // counted from A and number 2 in the reversed route.
            expectPoint(edges[0].points[fromA ? 1 : 2], bend, 20);
        }
    }
}

TEST(FanBundling, FanOutsAndFanInsShareAJunction) {
    std::vector<PositionedNodePayload> nodes{node("A", "rectangle", 100, 0, 60, 40),
                                             node("B", "rectangle", 0, 120, 60, 40),
                                             node("C", "rectangle", 200, 120, 60, 40)};
    // Bundling rewrites the routes in place, so every variant starts from new edges. The two-point
    // routes are placeholders: a size of 2 afterwards means the edge was not bundled.
    auto fan = [] {
        return std::vector<PositionedEdgePayload>{edge("A", "B", {{0, 0}, {1, 1}}),
                                                  edge("A", "C", {{0, 0}, {1, 1}})};
    };
    auto edges = fan();
    // A's bottom centre is (130, 40) and the targets start at y = 120, so the junction line lies
    // halfway at 80. Both routes share their first two points, then run sideways to the target's
    // centre, x = 30 or 230, and drop.
    mermaid::bundleFanEdges(edges, nodes, {}, Direction::TD);
    ASSERT_EQ(edges[0].points.size(), 4u);
    expectPoint(edges[0].points[0], 130, 40);
    expectPoint(edges[0].points[1], 130, 80);
    expectPoint(edges[0].points[2], 30, 80);
    expectPoint(edges[0].points[3], 30, 120);
    expectPoint(edges[1].points[2], 230, 80);

    auto labelled = fan();
    // One label is enough to take its edge out of the bundle. The remaining edge has no partner,
    // so it keeps its route as well.
    labelled[1].label = "x";
    mermaid::bundleFanEdges(labelled, nodes, {}, Direction::TD);
    EXPECT_EQ(labelled[0].points.size(), 2u);
    auto mixed = fan();
    // Edges of different styles do not share a line, since the common piece could show only one of
    // them.
    mixed[1].style = "dotted";
    mermaid::bundleFanEdges(mixed, nodes, {}, Direction::TD);
    EXPECT_EQ(mixed[0].points.size(), 2u);

    // A fan-in: B and C into D below them.
    std::vector<PositionedNodePayload> in{node("B", "rectangle", 0, 0, 60, 40),
                                          node("C", "rectangle", 200, 10, 60, 40),
                                          node("D", "rectangle", 100, 150, 60, 40)};
    std::vector<PositionedEdgePayload> fanIn{edge("B", "D", {{0, 0}, {1, 1}}),
                                             edge("C", "D", {{0, 0}, {1, 1}}),
                                             edge("D", "D", {{0, 0}, {1, 1}})};
    // Fan-ins mirror fan-outs: the sources go down to a common line and the shared piece ends at
    // D's top centre, (130, 150). The line is measured from the lowest source, so that it lies
    // below both.
    mermaid::bundleFanEdges(fanIn, in, {}, Direction::TD);
    expectPoint(fanIn[0].points[1], 30, 100); // halfway between 50 (C's bottom) and 150
    expectPoint(fanIn[1].points[3], 130, 150);
    EXPECT_EQ(fanIn[2].points.size(), 2u); // a self loop is never rerouted
}

TEST(FanBundling, NoBundleRunsThroughANodeOrAlongAnotherBundle) {
    // X stands under C, where C's bundled route would drop to the junction line: C keeps the
    // kernel's route, and one partner left is no bundle.
    std::vector<PositionedNodePayload> blocked{
        node("B", "rectangle", 0, 0, 60, 40), node("C", "rectangle", 200, 0, 60, 40),
        node("X", "rectangle", 200, 60, 60, 20), node("D", "rectangle", 100, 200, 60, 40)};
    std::vector<PositionedEdgePayload> fanIn{edge("B", "D", {{30, 40}, {130, 200}}),
                                             edge("C", "D", {{230, 40}, {280, 120}, {130, 200}})};
    // The junction line would be at 120, halfway between 40 and 200. C's drop at x = 230 from 40
    // to 120 crosses X, which covers x 200 to 260 and y 60 to 80. B's way is free, but a bundle
    // needs two edges.
    mermaid::bundleFanEdges(fanIn, blocked, {}, Direction::TD);
    EXPECT_EQ(fanIn[0].points.size(), 2u);
    EXPECT_EQ(fanIn[1].points.size(), 3u);

    // Two fan-ins whose junction lines would lie on one line over the same stretch: the second
    // keeps its routes, so no source seems to feed the other bundle's target.
    std::vector<PositionedNodePayload> pairs{
        node("A1", "rectangle", 0, 0, 40, 40),     node("A2", "rectangle", 200, 0, 40, 40),
        node("T1", "rectangle", 100, 200, 40, 40), node("B1", "rectangle", 60, 0, 40, 40),
        node("B2", "rectangle", 260, 0, 40, 40),   node("T2", "rectangle", 160, 200, 40, 40)};
    std::vector<PositionedEdgePayload> two{
        edge("A1", "T1", {{20, 40}, {120, 200}}), edge("A2", "T1", {{220, 40}, {120, 200}}),
        edge("B1", "T2", {{80, 40}, {180, 200}}), edge("B2", "T2", {{280, 40}, {180, 200}})};
    // Both lines would lie at y = 120, the first from x = 20 to 220 and the second from 80 to 280,
    // so they would overlap between 80 and 220. The first fan-in gets the line, which makes the
    // outcome depend on the order of the bundles.
    mermaid::bundleFanEdges(two, pairs, {}, Direction::TD);
    EXPECT_EQ(two[0].points.size(), 4u);
    EXPECT_EQ(two[2].points.size(), 2u);
    EXPECT_EQ(two[3].points.size(), 2u);
}

TEST(FanBundling, JunctionsStayOutOfForeignSubgraphs) {
    PositionedGroupPayload box;
    box.id = "right";
    box.x = 150;
    box.y = -20;
    box.width = 200;
    box.height = 300;
    std::vector<PositionedGroupPayload> groups{box};
    // The box spans x 150 to 350. A junction at 170 would fall inside it while 50 lies outside, so
    // it is pulled back to 138, 12 short of the left side. With 200, itself within the box, the
    // group is not foreign and 170 stays; a junction at 100 does not touch the box.
    EXPECT_EQ(mermaid::adjustJunctionForGroups(groups, Direction::LR, 170, 50, 40), 138);
    EXPECT_EQ(mermaid::adjustJunctionForGroups(groups, Direction::LR, 170, 200, 40), 170);
    EXPECT_EQ(mermaid::adjustJunctionForGroups(groups, Direction::LR, 100, 50, 40), 100);
    PositionedGroupPayload inner = box;
    inner.id = "inner";
    groups[0].children.push_back(inner);
    // Nested groups are searched too, so the box and its child of equal size both count. The
    // borders belong to a group: (150, 280) is its lower left corner, and one unit further left is
    // outside.
    EXPECT_EQ(mermaid::groupsContaining(groups, 150, 280).size(), 2u);
    EXPECT_EQ(mermaid::groupsContaining(groups, 149, 280).size(), 0u);
}

TEST(ShapeClipping, ProjectsOntoADiamondAlongOneAxis) {
    mermaid::graph::PositionedNode diamond{
        "d", "", mermaid::graph::NodeShape::diamond, 0, 0, 100, 60, std::nullopt};
    // Clips the target end and returns just that point.
    auto clip = [&](std::vector<mermaid::graph::Point> points) {
        return mermaid::clipEdgeToShape(points, diamond, false).back();
    };
    EXPECT_EQ(clip({{50, -40}, {50, 0}}), (mermaid::graph::Point{50, 0}));
    EXPECT_EQ(clip({{25, -40}, {25, 0}}), (mermaid::graph::Point{25, 15}));
    // A horizontal last piece is projected along x: at half height the outline is the left vertex
    // (0, 30).
    EXPECT_EQ(clip({{-50, 30}, {0, 30}}), (mermaid::graph::Point{0, 30}));
    EXPECT_EQ(clip({{-50, -10}, {-5, -10}}), (mermaid::graph::Point{0, 30})); // beside: the vertex
    // With true the first point is clipped and the far end is kept, which gives the same outline
    // point as the matching case above.
    auto start = mermaid::clipEdgeToShape({{25, 0}, {25, -40}}, diamond, true);
    EXPECT_EQ(start.front(), (mermaid::graph::Point{25, 15}));
    EXPECT_EQ(start.back(), (mermaid::graph::Point{25, -40}));
    mermaid::graph::PositionedNode thin = diamond;
    // With no width there is no slope to project onto, so the end must come back as given.
    thin.width = 0;
    EXPECT_EQ(mermaid::clipEdgeToShape({{0, -40}, {0, 0}}, thin, false).back(),
              (mermaid::graph::Point{0, 0}));
    mermaid::graph::PositionedNode box = diamond;
    // This function changes diamonds; a rectangle's end already lies on its side and is kept.
    box.shape = mermaid::graph::NodeShape::rectangle;
    EXPECT_EQ(mermaid::clipEdgeToShape({{25, -40}, {25, 0}}, box, false).back(),
              (mermaid::graph::Point{25, 0}));
    // One point forms no segment, so the route is returned without clipping.
    EXPECT_EQ(mermaid::clipEdgeToShape({{1, 1}}, diamond, false).size(), 1u);
}

} // namespace
