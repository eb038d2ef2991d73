/*
 * Checks the shape of Bezier splines computed through given points and the queries on a finished
 * spline. The interpolator turns a list of points into curves that share those point objects, and
 * the spline then offers its points, a polyline approximation and a text form. Points are held by
 * shared pointer, so some checks compare identity and others coordinates.
 */
#include "layoutkernel/core/math/BezierSpline.hpp"

#include <gtest/gtest.h>

namespace splinetests {

using namespace layout;

namespace {
// Each vector is copied into an object of its own, so comparing pointers tells the given points
// apart even when coordinates agree.
std::vector<BezierSpline::Point> points(std::initializer_list<KVector> list) {
    std::vector<BezierSpline::Point> result;
    for (const KVector& v : list)
        result.push_back(std::make_shared<KVector>(v));
    return result;
}

// The expected values are rounded to three decimals. 10/3 against 3.333 differs by about 0.0003,
// which the tolerance of 0.001 allows.
void expectNear(const KVector& a, const KVector& b) {
    EXPECT_NEAR(a.x, b.x, 1e-3) << a.description() << " vs " << b.description();
    EXPECT_NEAR(a.y, b.y, 1e-3) << a.description() << " vs " << b.description();
}
} // namespace

TEST(CubicSplineInterpolator, ClosedSplineThroughASquare) {
    auto square = points({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    BezierSpline spline = CubicSplineInterpolator().calculateClosedBezierSpline(square);
    // A closed spline has one curve per point, the last one leading back to the first point.
    ASSERT_EQ(spline.curves.size(), 4u);
    const auto& first = spline.curves[0];
    EXPECT_EQ(first.start, square[0]) << "the given points themselves";
    // The control points mirror each other about x = 5 and lie outside the square, so the curve
    // bulges outwards.
    expectNear(*first.fstControlPnt, {3.333, -3.333});
    expectNear(*first.sndControlPnt, {6.667, -3.333});
    EXPECT_EQ(spline.curves[3].end, square[0]);
    // Without points there are no curves, yet the start point must still be a valid zero vector
    // that can be dereferenced.
    BezierSpline none = CubicSplineInterpolator().calculateClosedBezierSpline({});
    EXPECT_EQ(*none.getStartPoint(), KVector());
    EXPECT_EQ(none.toString(), "");
}

TEST(CubicSplineInterpolator, OpenSplines) {
    CubicSplineInterpolator interpolator;
    auto two = interpolator.calculateOpenBezierSpline(points({{0, 0}, {10, 0}}));
    ASSERT_EQ(two.curves.size(), 1u);
    EXPECT_EQ(*two.curves[0].fstControlPnt, KVector(1, 0));
    EXPECT_EQ(*two.curves[0].sndControlPnt, KVector(9, 0));
    auto three = interpolator.calculateOpenBezierSpline(points({{0, 0}, {10, 0}, {20, 0}}));
    ASSERT_EQ(three.curves.size(), 2u);
    // The controls on both sides of the middle point lie 4.5 from it, at 5.5 and 14.5, so the
    // curves meet there without a kink.
    expectNear(*three.curves[0].sndControlPnt, {5.5, 0});
    expectNear(*three.curves[1].fstControlPnt, {14.5, 0});
    // With end tangents given and the last argument true, the controls sit 2 from the ends of a
    // curve of length 8.
    auto scaled =
        interpolator.calculateOpenBezierSpline(points({{0, 0}, {8, 0}}), {1, 0}, {1, 0}, true);
    EXPECT_EQ(*scaled.curves[0].fstControlPnt, KVector(2, 0));
    EXPECT_EQ(*scaled.curves[0].sndControlPnt, KVector(6, 0));
    EXPECT_EQ(scaled.toString(), "(0.0,0.0) -> (2.0,0.0) -> (6.0,0.0) -> (8.0,0.0)\n");
    auto many =
        points({{0, 0}, {1, 2}, {2, 0}, {3, 2}, {4, 0}, {5, 2}, {6, 0}, {7, 2}, {8, 0}, {9, 2}});
    // Ten points give nine curves when open and ten when closed, as closing adds the way back.
    EXPECT_EQ(interpolator.calculateOpenBezierSpline(many).curves.size(), 9u);
    EXPECT_EQ(interpolator.calculateClosedBezierSpline(many).curves.size(), 10u);
}

TEST(BezierSpline, PointQueriesAndApproximation) {
    BezierSpline spline;
    auto p = points({{0, 0}, {1, 0}, {2, 0}, {3, 0}});
    spline.addCurve(p[0], p[1], p[2], p[3]);
    auto approx = spline.getPolylineApprx(2);
    ASSERT_EQ(approx.size(), 3u);
    // At the middle of the curve the weights are 1, 3, 3, 1 over 8, so x is (0 + 3 + 6 + 3) / 8 =
    // 1.5.
    EXPECT_EQ(*approx[1], KVector(1.5, 0));
    // With zero segments one point is still returned, not an empty list.
    EXPECT_EQ(spline.getPolylineApprx(0).size(), 1u);
    BezierSpline other;
    other.addCurve(p[3], p[2], p[1], p[0]);
    spline.addSpline(other, false);
    // Two joined curves have 7 distinct places, the joint counted once. Leaving out both ends
    // gives 5 inner points, while the base points are start, joint and end.
    EXPECT_EQ(spline.getInnerPoints().size(), 5u);
    EXPECT_EQ(spline.getBasePoints().size(), 3u);
    BezierSpline front;
    front.addCurve(p[1], p[1], p[1], p[1]);
    // True puts the curves in front. They are accepted although they end at p[1] and the spline
    // began at p[0].
    spline.addSpline(front, true);
    EXPECT_EQ(spline.curves.front().start, p[1]);
}

} // namespace splinetests
