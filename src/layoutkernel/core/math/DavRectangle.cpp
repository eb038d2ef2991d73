/*
 * Merges rectangles by treating the horizontal and vertical axes independently with one helper,
 * and formats a rectangle as text.
 */
#include "layoutkernel/core/math/DavRectangle.hpp"

#include <utility>

namespace layout {

namespace {
void unionAxis(double& pos, double& extent, double otherPos, double otherExtent) {
    double p1 = otherPos < pos ? otherPos : pos;
    // The far edge is the larger of both ends: 0 with extent 10 and 5 with extent 20 give 25.
    double p2 = (pos + extent <= otherPos + otherExtent) ? otherPos + otherExtent : pos + extent;
    // Negative inputs can put p2 before p1; swapping keeps the stored extent non-negative.
    if (p2 < p1)
        std::swap(p1, p2);
    pos = p1;
    extent = p2 - p1;
}
} // namespace

void DavRectangle::unionWith(const DavRectangle& other) {
    DavRectangle o = other; // other may be this rectangle
    unionAxis(x, width, o.x, o.width);
    unionAxis(y, height, o.y, o.height);
}

std::string DavRectangle::description() const {
    return "Rect[x=" + formatDouble(x) + ",y=" + formatDouble(y) + ",w=" + formatDouble(width) +
           ",h=" + formatDouble(height) + "]";
}

} // namespace layout
