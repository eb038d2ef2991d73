/*
 * Covers the numeric helpers: factorials, powers, bounds, Bézier curves and the geometry of
 * segments and rectangles. Expected values are small enough to check by hand. Much of it fixes the
 * results at the edges, such as overflow, empty lists, NaN, parallel lines and shapes that only
 * touch, where the functions return a special value instead of throwing.
 */
#include "layoutkernel/core/math/DavMath.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace mathtests {

using namespace layout;

TEST(DavMath, NumberFunctions) {
    // 20! is the largest factorial that fits 64 signed bits. From 21 on, and for negative input,
    // the result is 0.
    EXPECT_EQ(DavMath::factl(20), 2432902008176640000);
    EXPECT_EQ(DavMath::factl(21), 0);
    EXPECT_EQ(DavMath::factl(-1), 0);
    EXPECT_NEAR(DavMath::factd(21) / 5.09e19, 1.0, 0.01);
    EXPECT_EQ(DavMath::binomiall(5, 2), 10);
    EXPECT_EQ(DavMath::binomiall(2, 5), 0);
    EXPECT_EQ(DavMath::binomiald(5, 0), 1);
    // 22 · 21 / 2 = 231, although 22! itself would not fit, so the result cannot be built from
    // integer factorials.
    EXPECT_EQ(DavMath::binomiall(22, 2), 231);
    EXPECT_EQ(DavMath::powd(2, -2), 0.25);
    EXPECT_EQ(DavMath::powd(0, 0), 1);
    EXPECT_EQ(DavMath::powf(3, 3), 27.0f);
    EXPECT_EQ(DavMath::maxl({}), std::numeric_limits<std::int64_t>::min());
    EXPECT_TRUE(std::isnan(DavMath::averaged({})));
    // A NaN in the list is passed over, while bounding a NaN below returns NaN.
    EXPECT_EQ(DavMath::maxd({NAN, 1}), 1);
    EXPECT_EQ(DavMath::averagel({1, 2}), 1);
    EXPECT_EQ(DavMath::boundd(5, 0, 10), 5);
    EXPECT_EQ(DavMath::boundd(15, 0, 10), 10);
    EXPECT_EQ(DavMath::boundd(-1, 0, 10), 0);
    EXPECT_TRUE(std::isnan(DavMath::boundd(NAN, 0, 10)));
    EXPECT_EQ(DavMath::signum(-0.0), 0);
}

TEST(DavMath, BezierCurves) {
    EXPECT_EQ(DavMath::getPointOnBezierSegment(0.5, {{0, 0}, {10, 0}}), KVector(5, 0));
    EXPECT_EQ(DavMath::getPointOnBezierSegment(0.3, {{3, 4}}), KVector(3, 4));
    auto points = DavMath::approximateBezierSegment(4, {{0, 0}, {4, 4}});
    ASSERT_EQ(points.size(), 4u);
    // The points stand at 1/4, 2/4, 3/4 and 1 of the curve: the start is left out, the end
    // included.
    EXPECT_EQ(points[0], KVector(1, 1));
    EXPECT_EQ(points[3], KVector(4, 4));
    EXPECT_TRUE(DavMath::approximateBezierSegment(0, {{0, 0}, {4, 4}}).empty());
    KVectorChain two({std::make_shared<KVector>(0, 0), std::make_shared<KVector>(1, 0)});
    EXPECT_EQ(DavMath::approximateBezierSpline(two)->size(), 2u);
    KVectorChain four;
    for (int i = 0; i < 4; ++i)
        four.add(i, i % 2);
    auto spline = DavMath::approximateBezierSpline(four);
    // The start point plus five computed ones. The quadratic case with three points gives the
    // start plus four.
    EXPECT_EQ(spline->size(), 6u);
    EXPECT_EQ(spline->getFirst(), four.getFirst()) << "starts with the very first point";
    KVectorChain three;
    for (int i = 0; i < 3; ++i)
        three.add(i, 0);
    EXPECT_EQ(DavMath::approximateBezierSpline(three)->size(), 5u);
}

TEST(DavMath, DistanceFromABezierSegmentIsTheRootOfTheDistance) {
    KVector a(0, 0), b(1, 0), c(2, 0), d(3, 0);
    const struct {
        KVector p;
        double expected;
    } cases[] = {{{1.5, 4}, 2},
                 {{1.5, 0}, 0},
                 {{-3, 0}, std::sqrt(3.0)},
                 {{3, 0.25}, 0.5},
                 {{7, 3}, std::sqrt(5.0)}};
    for (const auto& c0 : cases)
        EXPECT_NEAR(DavMath::distanceFromBezierSegment(a, b, c, d, c0.p), c0.expected, 1e-9)
            << c0.p.x << "," << c0.p.y;
}

TEST(DavMath, SegmentsAndRectangles) {
    EXPECT_TRUE(
        DavMath::intersects(KVector(0, 0), KVector(10, 10), KVector(0, 10), KVector(10, 0)));
    // Sharing an end point does not count as crossing, nor does overlapping on the same line.
    EXPECT_FALSE(
        DavMath::intersects(KVector(0, 0), KVector(10, 10), KVector(10, 10), KVector(20, 0)));
    EXPECT_FALSE(DavMath::intersects(KVector(0, 0), KVector(10, 0), KVector(5, 0), KVector(15, 0)));
    DavRectangle r(0, 0, 10, 10);
    // A segment wholly inside crosses no border and so does not intersect.
    EXPECT_FALSE(DavMath::intersects(r, KVector(5, 5), KVector(7, 7)));
    EXPECT_TRUE(DavMath::intersects(r, KVector(5, 5), KVector(15, 5)));
    EXPECT_TRUE(DavMath::intersects(r, KVector(-5, 5), KVector(15, 5)));
    EXPECT_FALSE(DavMath::contains(r, KVector(0, 5)));
    // The arguments are a point and a direction for each line: (5,-5) going along (0,10) meets the
    // x axis at (5,0).
    EXPECT_EQ(DavMath::intersects2({0, 0}, {10, 0}, {5, -5}, {0, 10}), KVector(5, 0));
    EXPECT_FALSE(DavMath::intersects2({0, 0}, {10, 0}, {0, 5}, {10, 0}));
    // The gaps are 3 and 4, so the corners are 5 apart. Overlapping rectangles give a negative
    // value, here the diagonal of the 5 by 5 overlap.
    EXPECT_EQ(DavMath::shortestDistance(r, {13, 14, 5, 5}), 5);
    EXPECT_EQ(DavMath::shortestDistance(r, {15, 0, 5, 5}), 5);
    EXPECT_DOUBLE_EQ(DavMath::shortestDistance(r, {5, 5, 10, 10}), -std::sqrt(50));
    // Moving along (5,0) never brings these parallel segments together, which the largest double
    // stands for.
    EXPECT_EQ(DavMath::distance({0, 0}, {10, 0}, {0, 5}, {10, 5}, {5, 0}),
              std::numeric_limits<double>::max());
    EXPECT_DOUBLE_EQ(DavMath::distance({0, 0}, {10, 0}, {2, 5}, {8, 5}, {0, -10}), 5);
    KVector v(10, 5);
    // Half the size is 2 by 10, so x limits the factor to 2/10 and (10,5) becomes (2,1). A vector
    // that already fits is not stretched.
    EXPECT_EQ(DavMath::clipVector(v, 4, 20), KVector(2, 1));
    KVector small(1, 1);
    EXPECT_EQ(DavMath::clipVector(small, 4, 4), KVector(1, 1));
}

} // namespace mathtests
