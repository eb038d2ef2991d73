#pragma once
// Four distances around a box: margins outside an element, paddings inside a container.

#include "layoutkernel/core/Value.hpp"

#include <string>

namespace layout {

/// Four mutable distances. Constructors and four-value setters take top, right, bottom, left.
class Spacing : public Object {
public:
    double top = 0, bottom = 0, left = 0, right = 0;

    Spacing() = default;
    Spacing(double top, double right, double bottom, double left)
        : top(top), bottom(bottom), left(left), right(right) {}

    void set(const Spacing& other) { set(other.top, other.right, other.bottom, other.left); }
    void set(double t, double r, double b, double l) {
        top = t;
        right = r;
        bottom = b;
        left = l;
    }
    double getTop() const { return top; }
    void setTop(double v) { top = v; }
    double getRight() const { return right; }
    void setRight(double v) { right = v; }
    double getBottom() const { return bottom; }
    void setBottom(double v) { bottom = v; }
    double getLeft() const { return left; }
    void setLeft(double v) { left = v; }
    void setLeftRight(double v) { left = right = v; }
    void setTopBottom(double v) { top = bottom = v; }
    double horizontal() const { return left + right; }
    double vertical() const { return top + bottom; }
    /// Copies the other's four values into this object and returns it.
    Spacing& copy(const Spacing& other) {
        set(other);
        return *this;
    }
    /// Adds the other's four values to this object's and returns it.
    Spacing& add(const Spacing& other) {
        left = other.left + left;
        right = other.right + right;
        top = other.top + top;
        bottom = other.bottom + bottom;
        return *this;
    }
    /// Exact comparison of all four sides (a NaN side never equals).
    bool equals(const Spacing& other) const {
        return top == other.top && bottom == other.bottom && left == other.left &&
               right == other.right;
    }
    /// "[top=1.0,left=4.0,bottom=3.0,right=2.0]".
    std::string toString() const;
    std::string description() const override { return toString(); }
};

/// Free space around an element.
class DavMargin : public Spacing {
public:
    DavMargin() = default;
    DavMargin(double top, double right, double bottom, double left)
        : Spacing(top, right, bottom, left) {}
    explicit DavMargin(double any) : Spacing(any, any, any, any) {}
    DavMargin(double leftRight, double topBottom)
        : Spacing(topBottom, leftRight, topBottom, leftRight) {}
};

/// Space inside a container between its border and its content.
class DavPadding : public Spacing {
public:
    DavPadding() = default;
    DavPadding(double top, double right, double bottom, double left)
        : Spacing(top, right, bottom, left) {}
    explicit DavPadding(double any) : Spacing(any, any, any, any) {}
    DavPadding(double leftRight, double topBottom)
        : Spacing(topBottom, leftRight, topBottom, leftRight) {}
};

} // namespace layout
