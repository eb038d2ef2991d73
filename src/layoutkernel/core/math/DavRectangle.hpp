#pragma once
// The kernel's axis-aligned rectangle.

#include "layoutkernel/core/math/KVector.hpp"

#include <functional>
#include <string>

namespace layout {

/// A mutable rectangle; every corner, centre or size it hands out is a new vector.
class DavRectangle : public Object {
public:
    double x = 0, y = 0, width = 0, height = 0;

    DavRectangle() = default;
    DavRectangle(double x, double y, double width, double height)
        : x(x), y(y), width(width), height(height) {}

    void setRect(double nx, double ny, double w, double h) {
        x = nx;
        y = ny;
        width = w;
        height = h;
    }
    KVector position() const { return {x, y}; }
    void setPosition(const KVector& v) {
        x = v.x;
        y = v.y;
    }
    KVector size() const { return {width, height}; }
    void setSize(const KVector& v) {
        width = v.x;
        height = v.y;
    }
    void move(const KVector& v) {
        x = v.x + x;
        y = v.y + y;
    }
    /// Grows this rectangle to the bounding box of both; the result never has a negative extent.
    void unionWith(const DavRectangle& other);
    /// True when the interiors overlap (touching edges do not count).
    bool intersects(const DavRectangle& other) const {
        return other.x < x + width && x < other.x + other.width && other.y < y + height &&
               y < other.y + other.height;
    }
    KVector getTopLeft() const { return {x, y}; }
    KVector getPosition() const { return {x, y}; }
    KVector getTopRight() const { return {x + width, y}; }
    KVector getBottomLeft() const { return {x, y + height}; }
    KVector getBottomRight() const { return {x + width, y + height}; }
    KVector getCenter() const { return {x + width * 0.5, y + height * 0.5}; }
    double getMaxX() const { return x + width; }
    double getMaxY() const { return y + height; }

    /// "Rect[x=0.0,y=10.0,w=20.0,h=5.5]".
    std::string description() const override;
    bool operator==(const DavRectangle& o) const {
        return x == o.x && y == o.y && width == o.width && height == o.height;
    }
};

} // namespace layout

template <> struct std::hash<layout::DavRectangle> {
    std::size_t operator()(const layout::DavRectangle& r) const noexcept {
        // 0.0 and -0.0 compare equal, so they must hash alike.
        std::size_t seed = 0;
        for (double v : {r.x, r.y, r.width, r.height})
            seed = seed * 31 + std::hash<double>{}(v == 0 ? 0.0 : v);
        return seed;
    }
};
