#include "layoutkernel/common/compaction/RectilinearConvexHull.hpp"

#include "layoutkernel/common/compaction/Scanline.hpp"
#include "layoutkernel/core/Value.hpp"

#include <algorithm>
#include <functional>
#include <limits>

namespace layout {

std::string Point::rawValue(Quadrant q) {
    switch (q) {
    case Quadrant::Q1:
        return "Q1";
    case Quadrant::Q4:
        return "Q4";
    case Quadrant::Q2:
        return "Q2";
    case Quadrant::Q3:
        return "Q3";
    }
    return "";
}

std::optional<Point::Quadrant> Point::quadrantFrom(const std::string& raw) {
    for (Quadrant q : {Quadrant::Q1, Quadrant::Q4, Quadrant::Q2, Quadrant::Q3})
        if (rawValue(q) == raw)
            return q;
    return std::nullopt;
}

std::string Point::description() const {
    std::string text = "(" + formatDouble(x) + ", " + formatDouble(y);
    if (convex)
        text += "cx";
    if (quadrant)
        text += rawValue(*quadrant);
    return text + ")";
}

bool RectilinearConvexHull::rightLowFirstComparator(const Point& a, const Point& b) {
    if (a.x != b.x)
        return a.x < b.x;
    return a.y < b.y;
}

bool RectilinearConvexHull::leftLowFirstComparator(const Point& a, const Point& b) {
    if (a.x != b.x)
        return a.x > b.x;
    return a.y < b.y;
}

void RectilinearConvexHull::addConcaveCorners(std::vector<Point>& points,
                                              Point::Quadrant quadrant) {
    if (points.size() < 2)
        return;
    for (std::size_t i = 0; i + 1 < points.size(); i += 2) {
        Point corner(points[i + 1].x, points[i].y, quadrant);
        corner.convex = false;
        points.insert(points.begin() + static_cast<std::ptrdiff_t>(i + 1), corner);
    }
}

namespace {

// One staircase of maximal points: a point is kept when its y passes the running bound.
std::vector<Point> staircase(const std::vector<Point>& points, Point::Quadrant quadrant,
                             bool (*order)(const Point&, const Point&), bool upper) {
    std::vector<Point> found;
    double maximalY =
        upper ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
    Scanline<Point>::execute(points, order, [&](const Point& p) {
        if (upper ? p.y < maximalY : p.y > maximalY) {
            found.emplace_back(p.x, p.y, quadrant);
            maximalY = p.y;
        }
    });
    return found;
}

} // namespace

RectilinearConvexHull RectilinearConvexHull::of(const std::vector<Point>& points) {
    RectilinearConvexHull result;
    for (const Point& p : points) {
        if (!result.xMax1 || p.x >= result.xMax1->x) {
            result.xMax2 = result.xMax1;
            result.xMax1 = p;
        }
        if (!result.xMin1 || p.x <= result.xMin1->x) {
            result.xMin2 = result.xMin1;
            result.xMin1 = p;
        }
        if (!result.yMax1 || p.y >= result.yMax1->y) {
            result.yMax2 = result.yMax1;
            result.yMax1 = p;
        }
        if (!result.yMin1 || p.y <= result.yMin1->y) {
            result.yMin2 = result.yMin1;
            result.yMin1 = p;
        }
    }
    using Q = Point::Quadrant;
    auto q1 = staircase(points, Q::Q1, rightLowFirstComparator, true);
    auto q4 = staircase(points, Q::Q4, rightLowFirstComparator, false);
    auto q2 = staircase(points, Q::Q2, leftLowFirstComparator, true);
    auto q3 = staircase(points, Q::Q3, leftLowFirstComparator, false);
    addConcaveCorners(q1, Q::Q1);
    addConcaveCorners(q2, Q::Q2);
    addConcaveCorners(q3, Q::Q3);
    addConcaveCorners(q4, Q::Q4);
    auto& hull = result.hull;
    hull.insert(hull.end(), q1.begin(), q1.end());
    hull.insert(hull.end(), q2.rbegin(), q2.rend());
    hull.insert(hull.end(), q3.begin(), q3.end());
    hull.insert(hull.end(), q4.rbegin(), q4.rend());
    return result;
}

std::vector<DavRectangle> RectilinearConvexHull::splitIntoRectangles() const {
    // A point lies in the hull when each of its four closed quadrants holds a hull point. So at
    // a given x the region spans from the higher of the topmost points on either side down to
    // the lower of the bottommost points on either side. Between two neighbouring x values of
    // the outline that span is constant: one rectangle per gap, plus a zero-width one on each
    // column so the outline's own vertical runs are covered. Where the two sides' spans do not
    // meet (points on a diagonal), the gap between them is taken in, which keeps every hull
    // point covered and stays inside the bounding box.
    std::vector<DavRectangle> rects;
    if (hull.empty())
        return rects;
    std::vector<double> xs;
    for (const Point& p : hull)
        xs.push_back(p.x);
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    const std::size_t k = xs.size();
    constexpr double inf = std::numeric_limits<double>::infinity();
    std::vector<double> colMin(k, inf), colMax(k, -inf);
    for (const Point& p : hull) {
        auto i = static_cast<std::size_t>(std::lower_bound(xs.begin(), xs.end(), p.x) - xs.begin());
        colMin[i] = std::min(colMin[i], p.y);
        colMax[i] = std::max(colMax[i], p.y);
    }
    // Prefix (left) and suffix (right) extremes, both including their own column.
    std::vector<double> leftMin(k), leftMax(k), rightMin(k), rightMax(k);
    for (std::size_t i = 0; i < k; ++i) {
        leftMin[i] = i ? std::min(leftMin[i - 1], colMin[i]) : colMin[i];
        leftMax[i] = i ? std::max(leftMax[i - 1], colMax[i]) : colMax[i];
    }
    for (std::size_t i = k; i-- > 0;) {
        rightMin[i] = i + 1 < k ? std::min(rightMin[i + 1], colMin[i]) : colMin[i];
        rightMax[i] = i + 1 < k ? std::max(rightMax[i + 1], colMax[i]) : colMax[i];
    }
    auto span = [&](std::size_t left, std::size_t right, double x, double width) {
        double top = std::max(leftMin[left], rightMin[right]);
        double bottom = std::min(leftMax[left], rightMax[right]);
        if (top > bottom)
            std::swap(top, bottom);
        rects.emplace_back(x, top, width, bottom - top);
    };
    for (std::size_t i = 0; i < k; ++i) {
        span(i, i, xs[i], 0);
        if (i + 1 < k)
            span(i, i + 1, xs[i], xs[i + 1] - xs[i]);
    }
    return rects;
}

} // namespace layout
