#pragma once
// Cubic Bezier splines and their interpolation through points.

#include "layoutkernel/core/math/KVector.hpp"

#include <memory>
#include <string>
#include <vector>

namespace layout {

/// A list of cubic Bezier curves sharing the vectors they were built from.
class BezierSpline {
public:
    using Point = std::shared_ptr<KVector>;

    struct BezierCurve {
        Point start, fstControlPnt, sndControlPnt, end;
        std::vector<Point> asArray() const { return {start, fstControlPnt, sndControlPnt, end}; }
        std::vector<Point> asVectorList() const { return asArray(); }
    };

    std::vector<BezierCurve> curves;

    void addCurve(BezierCurve curve) { curves.push_back(std::move(curve)); }
    void addCurve(Point start, Point c1, Point c2, Point end) {
        curves.push_back({std::move(start), std::move(c1), std::move(c2), std::move(end)});
    }
    /// Inserts other's curves before this spline's when beginning is set, else appends them.
    void addSpline(const BezierSpline& other, bool beginning);
    Point getStartPoint() const;
    Point getEndPoint() const;
    std::vector<Point> getInnerPoints() const;
    std::vector<Point> getBasePoints() const;
    /// The start followed by accuracy points per curve.
    std::vector<Point> getPolylineApprx(int accuracy) const;
    const std::vector<BezierCurve>& getCurves() const { return curves; }
    /// One line per curve: "(0.0,0.0) -> (1.0,1.0) -> (2.0,1.0) -> (3.0,0.0)\n".
    std::string toString() const;
};

/// Builds splines through points, estimating a tangent at every point from its neighbours.
class CubicSplineInterpolator {
public:
    static constexpr int MAX_K = 7;
    static constexpr double TANGENT_SCALE = 0.25;
    static const std::vector<std::vector<double>> INTERP_COEF_EVEN;
    static const std::vector<std::vector<double>> INTERP_COEF_ODD;

    /// A closed spline; needs no points or at least three (throws std::invalid_argument for one
    /// or two).
    BezierSpline calculateClosedBezierSpline(const std::vector<BezierSpline::Point>& points) const;
    /// An open spline with the directions of the end segments; needs at least two points.
    BezierSpline calculateOpenBezierSpline(const std::vector<BezierSpline::Point>& points) const;
    BezierSpline calculateOpenBezierSpline(const std::vector<BezierSpline::Point>& points,
                                           const KVector& startDirection,
                                           const KVector& endDirection, bool scale) const;
    BezierSpline interpolatePoints(const std::vector<BezierSpline::Point>& points) const {
        return calculateOpenBezierSpline(points);
    }
    BezierSpline interpolatePoints(const std::vector<BezierSpline::Point>& points,
                                   const KVector& startDirection, const KVector& endDirection,
                                   bool scale) const {
        return calculateOpenBezierSpline(points, startDirection, endDirection, scale);
    }
};

} // namespace layout
