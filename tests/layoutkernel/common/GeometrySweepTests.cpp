/*
 * Two geometric helpers are tested: a sweep that visits points in sorted order, and the
 * rectilinear hull of a point set with its split into rectangles. Small inputs are compared with
 * exact results, including the order of the outline. The rectangles are then sampled on a grid
 * against a membership test that uses only the input points, so a mistake in the outline cannot
 * hide itself.
 */
#include "layoutkernel/common/compaction/RectilinearConvexHull.hpp"
#include "layoutkernel/common/compaction/Scanline.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

namespace geometrysweeptests {

using namespace layout;

TEST(Scanline, StableOrderAndHandlerInterleaving) {
    std::vector<std::pair<int, char>> points = {{2, 'a'}, {1, 'b'}, {2, 'c'}, {1, 'd'}};
    const auto original = points;
    std::string visits;
    Scanline<std::pair<int, char>>::execute(
        points, [](const auto& l, const auto& r) { return l.first < r.first; },
        {[&](const auto& p) { visits += p.second; }, [&](const auto&) { visits += '-'; }});
    // Sorting by number alone gives b, d, a, c, as equal keys keep their input order. Each point
    // passes through both handlers before the next one is visited, hence the dash after every
    // letter. The caller's list must stay unsorted.
    EXPECT_EQ(visits, "b-d-a-c-");
    EXPECT_EQ(points, original);

    int calls = 0;
    // A single callable is accepted in place of a list of handlers, and empty input must never
    // reach it.
    Scanline<int>::execute({}, std::less<int>(), [&](const int&) { ++calls; });
    EXPECT_EQ(calls, 0);
}

TEST(RectilinearConvexHull, OutlineAndExtremes) {
    auto empty = RectilinearConvexHull::of({});
    EXPECT_TRUE(empty.hull.empty());
    EXPECT_FALSE(empty.xMin1 || empty.xMax1 || empty.yMin1 || empty.yMax1);
    EXPECT_TRUE(empty.splitIntoRectangles().empty());

    // Even one point gives an outline of four entries, one for each quadrant, all at the same
    // place.
    auto single = RectilinearConvexHull::of({Point(3, 4)});
    std::vector<std::string> texts;
    for (const Point& p : single.hull)
        texts.push_back(p.description());
    EXPECT_EQ(texts, (std::vector<std::string>{"(3.0, 4.0cxQ1)", "(3.0, 4.0cxQ2)", "(3.0, 4.0cxQ3)",
                                               "(3.0, 4.0cxQ4)"}));

    // Four corners yield eight entries: (0, 0) and (10, 0) each occur three times with different
    // marks. Code that walks the outline must cope with such repeated points.
    auto box = RectilinearConvexHull::of({Point(0, 0), Point(10, 0), Point(10, 5), Point(0, 5)});
    texts.clear();
    for (const Point& p : box.hull)
        texts.push_back(p.description());
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "(0.0, 0.0cxQ1)", "(10.0, 0.0cxQ2)", "(10.0, 0.0cxQ3)", "(10.0, 0.0Q3)",
                         "(10.0, 5.0cxQ3)", "(0.0, 5.0cxQ4)", "(0.0, 0.0Q4)", "(0.0, 0.0cxQ4)"}));
    // The last point with the smallest x holds the role; the one before it is second.
    EXPECT_EQ(*box.xMin1, Point(0, 5));
    EXPECT_EQ(*box.xMin2, Point(0, 0));

    // The order of the arguments counts: Q1 then Q2 passes, Q2 then Q1 does not. Likewise, two
    // equal quadrants do not count as both on one side.
    EXPECT_FALSE(Point::isOneLeftOneRight(Point::Quadrant::Q2, Point::Quadrant::Q1));
    EXPECT_TRUE(Point::isOneLeftOneRight(Point::Quadrant::Q1, Point::Quadrant::Q2));
    EXPECT_FALSE(Point::isBothLeftOrBothRight(Point::Quadrant::Q1, Point::Quadrant::Q1));
    EXPECT_TRUE(Point::isBothLeftOrBothRight(Point::Quadrant::Q3, Point::Quadrant::Q2));
    EXPECT_FALSE(Point::quadrantFrom("Q5").has_value());
}

namespace {

// Borders belong to the rectangle, so a point on an edge shared by two is covered, and a rectangle
// of zero width still covers its own line.
bool covered(const std::vector<DavRectangle>& rects, double x, double y) {
    for (const auto& r : rects)
        if (x >= r.x && x <= r.x + r.width && y >= r.y && y <= r.y + r.height)
            return true;
    return false;
}

// Membership in the hull without the outline: each closed quadrant around (x, y) holds a point.
bool inHull(const std::vector<Point>& points, double x, double y) {
    // Upper means smaller y. Equality counts on both axes, so an input point fills all four
    // quadrants around itself.
    bool ul = false, ur = false, ll = false, lr = false;
    for (const Point& p : points) {
        ul |= p.x <= x && p.y <= y;
        ur |= p.x >= x && p.y <= y;
        ll |= p.x <= x && p.y >= y;
        lr |= p.x >= x && p.y >= y;
    }
    return ul && ur && ll && lr;
}

} // namespace

TEST(RectilinearConvexHull, RectanglesCoverExactlyTheRegion) {
    // Two boxes joined by the band where their heights overlap.
    std::vector<Point> corners = {Point(1, 0), Point(2, 0), Point(2, 2), Point(1, 2),
                                  Point(6, 1), Point(8, 1), Point(8, 3), Point(6, 3)};
    // The band runs from y = 1 to 2. At (4, 1.5) all four quadrants hold a corner, so it is
    // inside; at (4, 0.5) no corner lies up and to the right, so it is outside.
    auto rects = RectilinearConvexHull::of(corners).splitIntoRectangles();
    // Steps of 0.25 are exact in binary, so the samples land precisely on the borders.
    for (double x = 0; x <= 9; x += 0.25)
        for (double y = -1; y <= 4; y += 0.25)
            EXPECT_EQ(covered(rects, x, y), inHull(corners, x, y)) << x << "," << y;

    std::mt19937 rng(3);
    std::uniform_int_distribution<int> coord(0, 20);
    for (int round = 0; round < 50; ++round) {
        std::vector<Point> points;
        // Between 1 and 9 points are drawn, so single points come up, and repeated or aligned ones
        // may.
        for (int i = 0; i < 1 + round % 9; ++i) {
            // One draw a statement: a call's arguments are drawn in an order each compiler
            // chooses.
            const double x = coord(rng);
            points.emplace_back(x, coord(rng));
        }
        auto hull = RectilinearConvexHull::of(points);
        auto parts = hull.splitIntoRectangles();
        for (const Point& p : hull.hull)
            EXPECT_TRUE(covered(parts, p.x, p.y)) << p.description();
        // No rectangle may reach beyond the extremes of the hull.
        for (const auto& r : parts) {
            EXPECT_GE(r.x, hull.xMin1->x);
            EXPECT_LE(r.x + r.width, hull.xMax1->x);
            EXPECT_GE(r.y, hull.yMin1->y);
            EXPECT_LE(r.y + r.height, hull.yMax1->y);
        }
        // Checked one way only: each sample inside the region must be covered. Extra cover is not
        // reported here and is limited just by the bounds above.
        for (double x = 0; x <= 20; x += 0.5)
            for (double y = 0; y <= 20; y += 0.5)
                if (inHull(points, x, y)) {
                    EXPECT_TRUE(covered(parts, x, y)) << x << "," << y;
                }
        // Starting at 1 skips lists of one rectangle, and equal x values are allowed.
        for (std::size_t i = 1; i < parts.size(); ++i)
            EXPECT_LE(parts[i - 1].x, parts[i].x); // left to right
    }
}

} // namespace geometrysweeptests
