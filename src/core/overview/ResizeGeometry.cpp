/*
 * Works out where panes and dividers go while a split or corner is being dragged, and which pane
 * lies next to another. unitCorners finds the crossings of dividers, UnitCorner::ratios turns a
 * pointer position into a ratio for each member, and resizingSplits applies such a map to the
 * layout's unit geometry, from the largest split down. The TabLayout passed in stays unchanged;
 * its cell rectangles decide what lies inside a split. spatialNeighbor stands apart and works in
 * cells alone.
 */
#include "core/overview/ResizeGeometry.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tolvan {
namespace {

constexpr double tolerance = 1e-9;
// Floor for divisors, so a span of zero length does not lead to a division by zero.
constexpr double leastLength = std::numeric_limits<double>::epsilon();
constexpr double lowRatio = 0.1;
constexpr double highRatio = 0.9;

double clampRatio(double r) {
    return std::min(highRatio, std::max(lowRatio, r));
}

// Whether v lies on the divider's cross extent, ends included; the tolerance lets a divider that
// ends exactly on another count as touching it despite rounding.
bool withinCross(const UnitDivider& d, double v) {
    return v >= d.crossStart - tolerance && v <= d.crossStart + d.crossLength + tolerance;
}

// Whether the divider passes through point (x, y).
bool passesThrough(const UnitDivider& d, double x, double y) {
    if (d.sideBySide)
        return std::abs(d.position - x) < tolerance && withinCross(d, y);
    return std::abs(d.position - y) < tolerance && withinCross(d, x);
}

std::vector<std::string> sortedIDs(const std::vector<UnitDivider>& dividers) {
    std::vector<std::string> ids;
    ids.reserve(dividers.size());
    for (const auto& d : dividers)
        ids.push_back(d.splitID);
    std::ranges::sort(ids);
    return ids;
}

const LayoutSplit* findSplit(const TabLayout& layout, std::string_view id) {
    if (!layout.splits)
        return nullptr;
    for (const auto& split : *layout.splits)
        if (split.id == id)
            return &split;
    return nullptr;
}

// Moves split `split` to `ratio` in the current unit geometry.
void moveSplit(const TabLayout& layout, const LayoutSplit& split, double ratio,
               ResizedLayout& current) {
    // Checked before clampRatio, which would turn an infinity into an end of the range and move
    // the divider there.
    if (!std::isfinite(ratio) || layout.zoomed)
        return;
    const auto divider = std::ranges::find(current.dividers, split.id, &UnitDivider::splitID);
    if (divider == current.dividers.end())
        return;
    const double old = divider->position;
    const double s = divider->axisStart;
    const double e = s + divider->axisLength;
    const double moved = s + clampRatio(ratio) * divider->axisLength;
    // Stretches the parts before and after the old divider position separately, keeping both ends
    // of the span fixed. With a span of 0 to 1 and a divider going from 0.5 to 0.75, 0.25 becomes
    // 0.375 and 0.75 becomes 0.875.
    const auto remap = [&](double v) {
        if (v <= old)
            return s + (moved - s) * (v - s) / std::max(old - s, leastLength);
        return moved + (e - moved) * (v - old) / std::max(e - old, leastLength);
    };
    const bool sideBySide = split.sideBySide();

    // Unit frames and cell panes are matched by index, so frames beyond the shorter list are
    // dropped.
    const std::size_t pairs = std::min(current.panes.size(), layout.panes.size());
    current.panes.resize(pairs);
    for (std::size_t i = 0; i < pairs; ++i) {
        if (!split.rect.contains(layout.panes[i].rect))
            continue;
        auto& frame = current.panes[i];
        if (sideBySide) {
            const double x = remap(frame.x);
            frame.width = remap(frame.x + frame.width) - x;
            frame.x = x;
        } else {
            const double y = remap(frame.y);
            frame.height = remap(frame.y + frame.height) - y;
            frame.y = y;
        }
    }
    for (auto& d : current.dividers) {
        const LayoutSplit* own = findSplit(layout, d.splitID);
        if (!own || !split.rect.contains(own->rect))
            continue;
        // The moved split keeps its span and only its position changes. Inside it, dividers of the
        // same orientation have position and span remapped, while those running the other way have
        // their cross extent remapped.
        if (d.splitID == split.id) {
            d.position = moved;
        } else if (d.sideBySide == sideBySide) {
            const double start = remap(d.axisStart);
            d.position = remap(d.position);
            d.axisLength = remap(d.axisStart + d.axisLength) - start;
            d.axisStart = start;
        } else {
            const double start = remap(d.crossStart);
            d.crossLength = remap(d.crossStart + d.crossLength) - start;
            d.crossStart = start;
        }
    }
}

} // namespace

std::vector<std::string> UnitCorner::id() const {
    return sortedIDs(dividers);
}

double UnitCorner::x() const {
    for (const auto& d : dividers)
        if (d.sideBySide)
            return d.position;
    return 0;
}

double UnitCorner::y() const {
    for (const auto& d : dividers)
        if (!d.sideBySide)
            return d.position;
    return 0;
}

std::map<std::string, double> UnitCorner::ratios(double x, double y) const {
    std::map<std::string, double> out;
    if (!std::isfinite(x) || !std::isfinite(y))
        return out;
    // The pointer is held where every member split can still follow it.
    const auto clampAlong = [this](bool sideBySide, double v) {
        // Narrows to the range shared by the members of one orientation. Spans 0 to 1 and 0.5 to 1
        // allow 0.1 to 0.9 and 0.55 to 0.95, which leaves 0.55 to 0.9; a pointer at 0.2 is held at
        // 0.55, giving ratios 0.55 and 0.1. If the ranges do not meet, the upper bound wins.
        double lower = 0, upper = 1;
        bool any = false;
        for (const auto& d : dividers) {
            if (d.sideBySide != sideBySide)
                continue;
            const double low = d.axisStart + lowRatio * d.axisLength;
            const double high = d.axisStart + highRatio * d.axisLength;
            lower = any ? std::max(lower, low) : low;
            upper = any ? std::min(upper, high) : high;
            any = true;
        }
        return std::min(upper, std::max(lower, v));
    };
    const double cx = clampAlong(true, x);
    const double cy = clampAlong(false, y);
    for (const auto& d : dividers) {
        const double v = d.sideBySide ? cx : cy;
        out[d.splitID] = clampRatio((v - d.axisStart) / std::max(d.axisLength, leastLength));
    }
    return out;
}

UnitCorner UnitCorner::located(const std::vector<UnitDivider>& fresh) const {
    UnitCorner out = *this;
    // A member whose split is absent from fresh keeps its last known geometry.
    for (auto& member : out.dividers) {
        const auto found = std::ranges::find(fresh, member.splitID, &UnitDivider::splitID);
        if (found != fresh.end())
            member = *found;
    }
    return out;
}

std::vector<UnitCorner> unitCorners(const TabLayout& layout) {
    const std::vector<UnitDivider> all = layout.unitDividers();
    std::vector<UnitCorner> corners;
    for (const auto& a : all) {
        if (!a.sideBySide)
            continue;
        for (const auto& b : all) {
            if (b.sideBySide || !withinCross(a, b.position) || !withinCross(b, a.position))
                continue;
            UnitCorner corner;
            // Gathers every divider through the crossing, not just the pair. A side-by-side
            // divider with stacked ones ending on it from both sides at the same height is found
            // twice, and the sorted ids let the second find be dropped.
            for (const auto& d : all)
                if (passesThrough(d, a.position, b.position))
                    corner.dividers.push_back(d);
            const auto ids = corner.id();
            if (std::ranges::none_of(corners, [&](const UnitCorner& c) { return c.id() == ids; }))
                corners.push_back(std::move(corner));
        }
    }
    return corners;
}

ResizedLayout resizingSplits(const TabLayout& layout, const std::map<std::string, double>& ratios) {
    ResizedLayout current{layout.unitFrames(), layout.unitDividers()};
    if (!layout.splits)
        return current;
    std::vector<const LayoutSplit*> order;
    for (const auto& split : *layout.splits)
        order.push_back(&split);
    // An enclosing split has to move first, because that remaps the spans of the splits within it
    // and their ratios must apply to the new spans. Equal areas keep the layout's order.
    std::ranges::stable_sort(order, [](const LayoutSplit* a, const LayoutSplit* b) {
        return a->rect.width * a->rect.height > b->rect.width * b->rect.height;
    });
    for (const LayoutSplit* split : order) {
        const auto ratio = ratios.find(split->id);
        if (ratio != ratios.end())
            moveSplit(layout, *split, ratio->second, current);
    }
    return current;
}

ResizedLayout resizingSplit(const TabLayout& layout, const std::string& splitID, double ratio) {
    return resizingSplits(layout, {{splitID, ratio}});
}

std::optional<std::string> spatialNeighbor(const TabLayout& layout, std::string_view paneID,
                                           std::string_view direction) {
    if (layout.zoomed)
        return std::nullopt;
    const auto self = std::ranges::find(layout.panes, paneID, &PaneFrame::paneID);
    if (self == layout.panes.end())
        return std::nullopt;
    const CellRect& f = self->rect;
    const bool horizontal = direction == "left" || direction == "right";
    if (!horizontal && direction != "up" && direction != "down")
        return std::nullopt;
    const PaneFrame* best = nullptr;
    std::int64_t bestGap = 0, bestOverlap = 0;
    for (const auto& other : layout.panes) {
        if (&other == &*self)
            continue;
        const CellRect& p = other.rect;
        std::int64_t gap = 0;
        if (direction == "left")
            gap = f.x - (p.x + p.width);
        else if (direction == "right")
            gap = p.x - (f.x + f.width);
        else if (direction == "up")
            gap = f.y - (p.y + p.height);
        else
            gap = p.y - (f.y + f.height);
        const std::int64_t overlap =
            horizontal ? std::min(f.y + f.height, p.y + p.height) - std::max(f.y, p.y)
                       : std::min(f.x + f.width, p.x + p.width) - std::max(f.x, p.x);
        // A negative gap means the other pane is not wholly on that side; without overlap the two
        // share no stretch of edge.
        if (gap < 0 || overlap <= 0)
            continue;
        // The smallest gap wins, then the longest overlap; a full tie keeps the pane listed first.
        if (!best || gap < bestGap || (gap == bestGap && overlap > bestOverlap)) {
            best = &other;
            bestGap = gap;
            bestOverlap = overlap;
        }
    }
    if (!best)
        return std::nullopt;
    return best->paneID;
}

} // namespace tolvan
