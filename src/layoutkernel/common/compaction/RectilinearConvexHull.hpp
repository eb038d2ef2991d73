#pragma once
// The rectilinear convex hull of a point set, and its region cut into rectangles.

#include "layoutkernel/core/math/DavRectangle.hpp"
#include "layoutkernel/core/math/KVector.hpp"

#include <optional>
#include <string>
#include <vector>

namespace layout {

/// A hull point: input points are convex; corners inserted between staircase steps are not.
struct Point {
    /// The staircase that produced a point: Q1 upper-left, Q2 upper-right, Q3 lower-right,
    /// Q4 lower-left.
    enum class Quadrant { Q1, Q4, Q2, Q3 };

    double x = 0;
    double y = 0;
    std::optional<Quadrant> quadrant;
    bool convex = true;

    Point() = default;
    Point(double x, double y) : x(x), y(y) {}
    Point(double x, double y, Quadrant q) : x(x), y(y), quadrant(q) {}
    static Point from(const KVector& v) { return {v.x, v.y}; }

    /// Equal when x and y are; quadrant and convexity do not count.
    bool operator==(const Point& o) const { return x == o.x && y == o.y; }
    /// "(3.0, 4.0cxQ1)".
    std::string description() const;

    static std::string rawValue(Quadrant q);
    /// Absent for any text other than "Q1", "Q2", "Q3", "Q4".
    static std::optional<Quadrant> quadrantFrom(const std::string& raw);
    static bool isUpper(Quadrant q) { return q == Quadrant::Q1 || q == Quadrant::Q2; }
    static bool isLeft(Quadrant q) { return q == Quadrant::Q1 || q == Quadrant::Q4; }
    /// True for two different quadrants on the same side.
    static bool isBothLeftOrBothRight(Quadrant a, Quadrant b) {
        return a != b && isLeft(a) == isLeft(b);
    }
    /// True when a is a left quadrant and b a right one (not symmetric).
    static bool isOneLeftOneRight(Quadrant a, Quadrant b) { return isLeft(a) && !isLeft(b); }
};

/// The outline of the hull, clockwise from the leftmost point over the top, with the eight
/// extreme input points (the last point holding each role, and the one before it).
class RectilinearConvexHull {
public:
    /// Builds the hull of `points`; an empty input gives an empty hull.
    static RectilinearConvexHull of(const std::vector<Point>& points);

    /// New rectangles, left to right, within the points' bounding box, whose union is the
    /// hull's region; some may have zero width or height.
    std::vector<DavRectangle> splitIntoRectangles() const;

    /// Inserts the concave corner between every two steps of a staircase.
    static void addConcaveCorners(std::vector<Point>& points, Point::Quadrant quadrant);
    /// x ascending, then y ascending.
    static bool rightLowFirstComparator(const Point& a, const Point& b);
    /// x descending, then y ascending.
    static bool leftLowFirstComparator(const Point& a, const Point& b);

    std::vector<Point> hull;
    std::optional<Point> xMax1, xMax2, xMin1, xMin2, yMax1, yMax2, yMin1, yMin2;
};

} // namespace layout
