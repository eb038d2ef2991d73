/*
 * Stores splines as lists of cubic curves and builds such splines through given points. The
 * interpolator first estimates a tangent at each point as a weighted sum of differences between
 * neighbours at equal distance on both sides, then places the control points at the point plus or
 * minus its tangent. Using one tangent on both sides of a joint makes the curves meet without a
 * kink. The end points of the curves are the caller's own shared vectors, so moving one later
 * moves the spline too.
 */
#include "layoutkernel/core/math/BezierSpline.hpp"

#include "layoutkernel/core/math/DavMath.hpp"

#include <cstdlib>
#include <stdexcept>

namespace layout {

// The curves are copied first because other may be this very spline, and a vector must not be
// inserted into itself by its own iterators. The copied curves still share their points with
// other.
void BezierSpline::addSpline(const BezierSpline& other, bool beginning) {
    std::vector<BezierCurve> added = other.curves;
    curves.insert(beginning ? curves.begin() : curves.end(), added.begin(), added.end());
}

// For a non-empty spline this is the shared vector itself, so changing it changes the curve; an
// empty spline gives a new origin point that belongs to nothing.
BezierSpline::Point BezierSpline::getStartPoint() const {
    return curves.empty() ? std::make_shared<KVector>() : curves.front().start;
}

BezierSpline::Point BezierSpline::getEndPoint() const {
    return curves.empty() ? std::make_shared<KVector>() : curves.back().end;
}

// Collects both control points of each curve and the joints between curves, but not the two outer
// ends: two curves give five points.
std::vector<BezierSpline::Point> BezierSpline::getInnerPoints() const {
    std::vector<Point> result;
    for (std::size_t i = 0; i < curves.size(); ++i) {
        result.push_back(curves[i].fstControlPnt);
        result.push_back(curves[i].sndControlPnt);
        if (i + 1 < curves.size())
            result.push_back(curves[i].end);
    }
    return result;
}

// Reads one start and then just the ends, which assumes that each curve begins where the one
// before it ended.
std::vector<BezierSpline::Point> BezierSpline::getBasePoints() const {
    std::vector<Point> result;
    if (curves.empty())
        return result;
    result.push_back(curves.front().start);
    for (const BezierCurve& curve : curves)
        result.push_back(curve.end);
    return result;
}

// With accuracy 4 each curve is sampled at t = 0.25, 0.5, 0.75 and 1; t = 0 is left out because
// the previous curve's last sample stands there. Zero or negative accuracy leaves just the start
// point.
std::vector<BezierSpline::Point> BezierSpline::getPolylineApprx(int accuracy) const {
    std::vector<Point> result;
    if (curves.empty())
        return result;
    result.push_back(curves.front().start);
    for (const BezierCurve& curve : curves) {
        std::vector<KVector> points{*curve.start, *curve.fstControlPnt, *curve.sndControlPnt,
                                    *curve.end};
        double t = 0;
        for (int i = 0; i < accuracy; ++i) {
            t += 1.0 / accuracy;
            result.push_back(
                std::make_shared<KVector>(DavMath::getPointOnBezierSegment(t, points)));
        }
    }
    return result;
}

std::string BezierSpline::toString() const {
    std::string out;
    auto point = [](const KVector& v) {
        std::string text(1, '(');
        text += formatDouble(v.x);
        text += ',';
        text += formatDouble(v.y);
        text += ')';
        return text;
    };
    for (const BezierCurve& curve : curves) {
        out += point(*curve.start);
        out += " -> " + point(*curve.fstControlPnt);
        out += " -> " + point(*curve.sndControlPnt);
        out += " -> " + point(*curve.end);
        out += "\n";
    }
    return out;
}

// Row k - 1 holds the k weights for the neighbour pairs at distance 1 to k. This table serves
// closed splines with an odd number of points, and all open splines.
const std::vector<std::vector<double>> CubicSplineInterpolator::INTERP_COEF_EVEN = {
    {0.25},
    {0.2677, -0.0667},
    {0.2679, -0.0714, 0.0179},
    {0.2679, -0.0718, 0.0191, -0.0048},
    {0.2679, -0.0718, 0.0192, -0.0051, 0.0013},
    {0.2679, -0.0718, 0.0192, -0.0052, 0.0014, -0.0003},
    {0.2679, -0.0718, 0.0192, -0.0052, 0.0014, -0.0004, 0.0001}};

// The same layout, for closed splines with an even number of points.
const std::vector<std::vector<double>> CubicSplineInterpolator::INTERP_COEF_ODD = {
    {0.3333},
    {0.2727, -0.0909},
    {0.2683, -0.0732, 0.0244},
    {0.268, -0.0719, 0.0196, -0.0065},
    {0.268, -0.0718, 0.0193, -0.0053, 0.0018},
    {0.2679, -0.0718, 0.0192, -0.0052, 0.0014, -0.0005},
    {0.2679, -0.0718, 0.0192, -0.0052, 0.0014, -0.0004, 0.0001}};

BezierSpline CubicSplineInterpolator::calculateClosedBezierSpline(
    const std::vector<BezierSpline::Point>& points) const {
    BezierSpline spline;
    int n = static_cast<int>(points.size());
    if (n == 0)
        return spline;
    // With an even count the point opposite is reached from both sides and its difference is zero,
    // so it is left out. Five points give d = 4 and two weights from the even table; six points
    // also give d = 4, but use the odd table.
    int d = n % 2 == 1 ? n - 1 : n - 2;
    if (d < 2)
        throw std::invalid_argument("a closed spline needs at least three points");
    int k = std::min(d / 2, MAX_K);
    const std::vector<double>& c = (n % 2 == 1 ? INTERP_COEF_EVEN : INTERP_COEF_ODD)[k - 1];
    std::vector<KVector> tangents(n);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < k; ++j) {
            int forward = (i + 1 + j) % n;
            // The remainder of a negative number is negative in C++, so n is added before the
            // second remainder: for i = 0, j = 0 and n = 5, -1 becomes 4.
            int backward = ((i - 1 - j) % n + n) % n;
            tangents[i].add(points[forward]->subtracted(*points[backward]).scale(c[j]));
        }
    }
    for (int i = 0; i < n; ++i) {
        // The last curve wraps round to point 0 and closes the spline.
        int e = (i + 1) % n;
        spline.addCurve(points[i], std::make_shared<KVector>(points[i]->added(tangents[i])),
                        std::make_shared<KVector>(points[e]->subtracted(tangents[e])), points[e]);
    }
    return spline;
}

// Takes the directions of the first and last segments as unit vectors and passes them on unscaled,
// so the end tangents have length 1 whatever the spacing of the points.
BezierSpline CubicSplineInterpolator::calculateOpenBezierSpline(
    const std::vector<BezierSpline::Point>& points) const {
    if (points.size() < 2)
        throw std::invalid_argument("an open spline needs at least two points");
    std::size_t n = points.size();
    KVector s = points[1]->subtracted(*points[0]).normalize();
    KVector u = points[n - 1]->subtracted(*points[n - 2]).normalize();
    return calculateOpenBezierSpline(points, s, u, false);
}

BezierSpline
CubicSplineInterpolator::calculateOpenBezierSpline(const std::vector<BezierSpline::Point>& points,
                                                   const KVector& startDirection,
                                                   const KVector& endDirection, bool scale) const {
    if (points.size() < 2)
        throw std::invalid_argument("an open spline needs at least two points");
    int m = static_cast<int>(points.size()) - 1;
    double ws = 1, we = 1;
    // Scaling makes each end tangent a quarter of its adjoining segment: a unit direction and a
    // segment of length 40 give a tangent of length 10. Without it the given vectors are used at
    // their own length.
    if (scale) {
        if (m == 1) {
            ws = we = points[0]->distance(*points[1]) * TANGENT_SCALE;
        } else {
            ws = points[0]->distance(*points[1]) * 0.25;
            we = points[m - 1]->distance(*points[m]) * 0.25;
        }
    }
    std::vector<KVector> tangents(m + 1);
    tangents[0] = startDirection.scaled(ws);
    tangents[m] = endDirection.scaled(we);
    if (m >= 2) {
        // Lays the open path out as a closed one by running to the end and back. For m = 3 the
        // list is P0 + T0, P1, P2, P3 - T3, P2, P1, where T0 and T3 are the fixed end tangents.
        std::vector<KVector> v(2 * m);
        v[0] = points[0]->added(tangents[0]);
        for (int i = 1; i <= m - 1; ++i) {
            v[i] = *points[i];
            v[2 * m - i] = *points[i];
        }
        v[m] = points[m]->subtracted(tangents[m]);
        // Row r has r + 1 weights, so k is m - 1 but at most seven.
        int r = std::min(m - 2, 6);
        const std::vector<double>& c = INTERP_COEF_EVEN[r];
        int k = r + 1;
        // For points at x = 0, 4, 8 with end tangents of length 1 along x, v[0] is 1 and v[2] is
        // 7, so the middle tangent is 0.25 * 6 = 1.5. The absolute value reflects negative indices
        // at the start, where the mirrored list has the same point.
        for (int i = 1; i <= m - 1; ++i) {
            for (int j = 0; j < k; ++j) {
                // Beyond the mirrored list the indices would leave it; they stay inside for the
                // row sizes used (k <= m - 1).
                tangents[i].add(v[i + 1 + j].subtracted(v[std::abs(i - 1 - j)]).scale(c[j]));
            }
        }
    }
    BezierSpline spline;
    for (int i = 0; i < m; ++i)
        spline.addCurve(points[i], std::make_shared<KVector>(points[i]->added(tangents[i])),
                        std::make_shared<KVector>(points[i + 1]->subtracted(tangents[i + 1])),
                        points[i + 1]);
    return spline;
}

} // namespace layout
