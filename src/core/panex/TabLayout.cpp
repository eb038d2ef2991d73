/*
 * Reads tab layouts from the multiplexer and from the system's own JSON, and computes the geometry
 * drawn from them. Rectangles stay in whole terminal cells, and unit coordinates are derived on
 * demand by dividing by the tab's area. LayoutSplit::cut is the shared reference point: the
 * divider position, the path booleans and the re-proportioning all use it, so a change to its
 * rounding shifts them together. Changing a ratio yields a new layout and leaves the source
 * untouched.
 */
#include "core/panex/TabLayout.hpp"

#include "agentkit/JSONCoding.hpp"
#include "core/panex/CellMath.hpp"
#include "core/panex/ModelCoding.hpp"
#include "panexkit/generated/PanexTypesLayoutSession.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tolvan {

namespace {

// A zero-length axis would divide by zero; the divider then acts as if it were one epsilon long.
constexpr double axisEpsilon = std::numeric_limits<double>::epsilon();

CellRect cellRect(const panex::PaneLayoutRect& rect) {
    return CellRect{rect.x, rect.y, rect.width, rect.height};
}

// Start and length of a split's rectangle along its own axis.
struct Axis {
    std::int64_t start;
    std::int64_t length;
};

// Any direction other than "right" takes the vertical axis, in line with sideBySide().
Axis axisOf(const LayoutSplit& split) {
    return split.sideBySide() ? Axis{split.rect.x, split.rect.width}
                              : Axis{split.rect.y, split.rect.height};
}

// Maps start..oldCut linearly onto start..newCut and oldCut..end onto newCut..end.
struct Remap {
    std::int64_t start;
    std::int64_t end;
    std::int64_t oldCut;
    std::int64_t newCut;

    // With start 0, end 100 and the cut moving from 50 to 70, cell 25 becomes 70 * 25 / 50 = 35
    // and cell 75 becomes 70 + 30 * 25 / 50 = 85. A point exactly on the old cut takes the lower
    // branch and lands on the new cut, so both parts still meet there.
    std::int64_t operator()(std::int64_t c) const {
        if (c > oldCut) {
            double span = std::max(cells::difference(end, oldCut), 1.0);
            double scaled = cells::difference(end, newCut) * cells::difference(c, oldCut) / span;
            return cells::add(newCut, cells::nearest(scaled));
        }
        // A ratio kept from the multiplexer can put the cut on the start, leaving an empty first
        // part. The minimum of 1 then avoids 0 / 0, and the start maps to itself.
        double span = std::max(cells::difference(oldCut, start), 1.0);
        double scaled = cells::difference(newCut, start) * cells::difference(c, start) / span;
        return cells::add(start, cells::nearest(scaled));
    }
};

// Maps both edges and derives the size from them, instead of scaling the size. Neighbours that
// share an edge therefore still share it after rounding. With the cut moving from 50 to 70 in
// 0..100, a pane at 25 with width 25 gets edges 35 and 70, hence width 35. The other axis is
// untouched.
CellRect remapped(CellRect rect, bool sideBySide, const Remap& remap) {
    std::int64_t& start = sideBySide ? rect.x : rect.y;
    std::int64_t& size = sideBySide ? rect.width : rect.height;
    std::int64_t newStart = remap(start);
    // Must be computed before `start` is overwritten, because `start` is a reference into `rect`
    // and the old end depends on it.
    std::int64_t newEnd = remap(cells::add(start, size));
    start = newStart;
    size = cells::subtract(newEnd, newStart);
    return rect;
}

CellRect boundingBox(const std::vector<PaneFrame>& panes) {
    if (panes.empty())
        return CellRect{0, 0, 1, 1};
    // Seeded from the first pane, not from zero: panes that begin at column 10 would otherwise
    // give a box stretched back to column 0.
    std::int64_t minX = panes.front().rect.x, minY = panes.front().rect.y;
    std::int64_t maxX = cells::add(panes.front().rect.x, panes.front().rect.width);
    std::int64_t maxY = cells::add(panes.front().rect.y, panes.front().rect.height);
    for (const PaneFrame& pane : panes) {
        minX = std::min(minX, pane.rect.x);
        minY = std::min(minY, pane.rect.y);
        maxX = std::max(maxX, cells::add(pane.rect.x, pane.rect.width));
        maxY = std::max(maxY, cells::add(pane.rect.y, pane.rect.height));
    }
    return CellRect{minX, minY, cells::subtract(maxX, minX), cells::subtract(maxY, minY)};
}

} // namespace

// For example, 0.05 gives 0.1 and 0.95 gives 0.9; infinities end at the bound on their side.
double clampedRatio(double ratio) {
    // NaN compares false both ways; it takes the lower bound rather than leaking into geometry.
    if (!(ratio >= TabLayout::minimumRatio))
        return TabLayout::minimumRatio;
    if (ratio > TabLayout::maximumRatio)
        return TabLayout::maximumRatio;
    return ratio;
}

std::optional<CellRect> CellRect::fromJSON(const JSON* json) {
    if (!json || !json->asObject())
        return std::nullopt;
    std::optional<std::int64_t> width = lenient::integer(json, "width");
    std::optional<std::int64_t> height = lenient::integer(json, "height");
    if (!width || !height)
        return std::nullopt;
    return CellRect{lenient::integer(json, "x").value_or(0),
                    lenient::integer(json, "y").value_or(0), *width, *height};
}

// The far edges are summed in 128 bits, since a start near the 64-bit limit plus a width would
// overflow, which is undefined for signed integers.
bool CellRect::contains(const CellRect& inner) const {
    using Wide = __int128;
    return x <= inner.x && y <= inner.y && Wide(x) + width >= Wide(inner.x) + inner.width &&
           Wide(y) + height >= Wide(inner.y) + inner.height;
}

// The result is an absolute cell coordinate, not an offset into the split. With x 10, width 81 and
// ratio 0.5, 40.5 rounds to 41 and the cut is 51. The ratio is used as stored, without clamping.
std::int64_t LayoutSplit::cut() const {
    Axis axis = axisOf(*this);
    return cells::add(axis.start, cells::nearest(ratio * static_cast<double>(axis.length)));
}

// The parameter hides the member of the same name, so the divider's stored position plays no part.
// With axisStart 0.25 and axisLength 0.5, a drag to 0.5 gives 0.5, while a drag to 0.26 gives
// 0.02, which is clamped to 0.1.
double UnitDivider::ratio(double position) const {
    double length = axisLength <= axisEpsilon ? axisEpsilon : axisLength;
    return clampedRatio((position - axisStart) / length);
}

TabLayout TabLayout::fromSnapshot(const panex::PaneLayoutSnapshot& snapshot) {
    TabLayout layout;
    layout.tabID = snapshot.tabId;
    layout.workspaceID = snapshot.workspaceId;
    layout.zoomed = snapshot.zoomed;
    if (!snapshot.focusedPaneId.empty())
        layout.focusedPaneID = snapshot.focusedPaneId;
    layout.area = cellRect(snapshot.area);
    for (const panex::PaneLayoutPane& pane : snapshot.panes)
        layout.panes.push_back(PaneFrame{pane.paneId, cellRect(pane.rect)});
    std::vector<LayoutSplit> splits;
    for (const panex::PaneLayoutSplit& split : snapshot.splits)
        splits.push_back(LayoutSplit{split.id, std::string(split.direction.text()), split.ratio,
                                     cellRect(split.rect)});
    // Assigned even when the list is empty, so a snapshot without splits yields an empty list and
    // not an absent one.
    layout.splits = std::move(splits);
    return layout;
}

std::optional<TabLayout> TabLayout::fromJSON(const JSON& json) {
    std::optional<std::string> tabID = lenient::text(&json, "tab_id");
    if (!tabID)
        return std::nullopt;
    TabLayout layout;
    layout.tabID = std::move(*tabID);
    if (const JSON::Array* panes = lenient::array(&json, "panes")) {
        for (const JSON& pane : *panes) {
            std::optional<std::string> paneID = lenient::text(&pane, "pane_id");
            std::optional<CellRect> rect = CellRect::fromJSON(pane.member("rect"));
            // Both parts are needed: a pane without a usable rectangle is skipped, and the order
            // of the remaining ones is kept.
            if (paneID && rect)
                layout.panes.push_back(PaneFrame{std::move(*paneID), *rect});
        }
    }
    // Has to follow the pane loop, because the fallback box is computed from the panes kept so
    // far.
    layout.area = CellRect::fromJSON(json.member("area")).value_or(boundingBox(layout.panes));
    layout.workspaceID = lenient::text(&json, "workspace_id").value_or("");
    layout.zoomed = lenient::boolean(&json, "zoomed").value_or(false);
    layout.focusedPaneID = lenient::text(&json, "focused_pane_id");
    // An array whose entries are all malformed gives an empty list, while a missing array leaves
    // `splits` absent. Equality and encode tell these two apart.
    if (const JSON::Array* splits = lenient::array(&json, "splits")) {
        std::vector<LayoutSplit> kept;
        for (const JSON& split : *splits) {
            std::optional<std::string> id = lenient::text(&split, "id");
            std::optional<std::string> direction = lenient::text(&split, "direction");
            std::optional<double> ratio = lenient::number(&split, "ratio");
            std::optional<CellRect> rect = CellRect::fromJSON(split.member("rect"));
            if (id && direction && ratio && rect)
                kept.push_back(LayoutSplit{std::move(*id), std::move(*direction), *ratio, *rect});
        }
        layout.splits = std::move(kept);
    }
    return layout;
}

std::vector<UnitFrame> TabLayout::unitFrames() const {
    // A minimum of one cell keeps an area of zero width or height from causing a division by zero.
    double w = std::max(static_cast<double>(area.width), 1.0);
    double h = std::max(static_cast<double>(area.height), 1.0);
    // When the focused pane is not in the list, the code falls through and returns all frames,
    // even though the layout is zoomed.
    if (zoomed && focusedPaneID) {
        for (const PaneFrame& pane : panes)
            if (pane.paneID == *focusedPaneID)
                return {UnitFrame{pane.paneID, 0, 0, 1, 1}};
    }
    std::vector<UnitFrame> frames;
    frames.reserve(panes.size());
    // Positions are taken relative to the area's origin. In an area at x 10 with width 80, a pane
    // at x 50 with width 40 gets x 0.5 and width 0.5.
    for (const PaneFrame& pane : panes)
        frames.push_back(UnitFrame{pane.paneID, cells::difference(pane.rect.x, area.x) / w,
                                   cells::difference(pane.rect.y, area.y) / h,
                                   static_cast<double>(pane.rect.width) / w,
                                   static_cast<double>(pane.rect.height) / h});
    return frames;
}

std::vector<UnitDivider> TabLayout::unitDividers() const {
    if (zoomed || !splits || splits->empty())
        return {};
    double w = std::max(static_cast<double>(area.width), 1.0);
    double h = std::max(static_cast<double>(area.height), 1.0);
    std::vector<UnitDivider> dividers;
    dividers.reserve(splits->size());
    for (const LayoutSplit& split : *splits) {
        double x = cells::difference(split.rect.x, area.x) / w;
        double y = cells::difference(split.rect.y, area.y) / h;
        double width = static_cast<double>(split.rect.width) / w;
        double height = static_cast<double>(split.rect.height) / h;
        // The position comes from the rounded cut rather than the raw ratio, so the line falls on
        // a cell boundary: in an area 81 cells wide starting at 0, ratio 0.5 gives 41 / 81. The
        // last four values are axis start and length, then cross start and length, so x and y
        // trade places between the two branches.
        if (split.sideBySide())
            dividers.push_back(UnitDivider{
                split.id, true, cells::difference(split.cut(), area.x) / w, x, width, y, height});
        else
            dividers.push_back(UnitDivider{
                split.id, false, cells::difference(split.cut(), area.y) / h, y, height, x, width});
    }
    return dividers;
}

// Finds the enclosing splits by geometry, as the layout stores no tree: every other split whose
// rectangle contains the target's is an ancestor. Since contains also accepts equal rectangles,
// those are excluded separately.
std::vector<bool> TabLayout::path(const LayoutSplit& target) const {
    if (!splits)
        return {};
    std::vector<const LayoutSplit*> candidates;
    for (const LayoutSplit& split : *splits)
        if (split.id != target.id && split.rect != target.rect && split.rect.contains(target.rect))
            candidates.push_back(&split);
    // The product of two 64-bit sizes can exceed 64 bits, so it is formed in 128.
    auto areaOf = [](const LayoutSplit* split) {
        return static_cast<__int128>(split->rect.width) * split->rect.height;
    };
    // Of two nested rectangles the outer has the larger area, so descending area puts the
    // outermost split first. The stable sort keeps the multiplexer's order on a tie.
    std::stable_sort(
        candidates.begin(), candidates.end(),
        [&](const LayoutSplit* a, const LayoutSplit* b) { return areaOf(a) > areaOf(b); });
    std::vector<bool> path;
    path.reserve(candidates.size());
    // Only the target's starting edge is tested. A target that begins exactly on the cut belongs
    // to the second part: with the cut at 50, x 50 gives true and x 0 gives false.
    for (const LayoutSplit* candidate : candidates)
        path.push_back(candidate->sideBySide() ? target.rect.x >= candidate->cut()
                                               : target.rect.y >= candidate->cut());
    return path;
}

// Works on a copy while `old` keeps pointing into this layout's own splits, so the containment
// tests see the original rectangle throughout. In a split 100 cells wide from 0, going from 0.5 to
// 0.7 turns panes 0..50 and 50..100 into 0..70 and 70..100.
TabLayout TabLayout::settingSplit(const std::string& splitID, double ratio) const {
    if (!splits)
        return *this;
    auto old = std::find_if(splits->begin(), splits->end(),
                            [&](const LayoutSplit& split) { return split.id == splitID; });
    if (old == splits->end())
        return *this;
    LayoutSplit changed = *old;
    changed.ratio = clampedRatio(ratio);
    Axis axis = axisOf(*old);
    // The new cut comes from the clamped ratio, so a request for 0.95 moves the panes to where 0.9
    // cuts.
    Remap remap{axis.start, cells::add(axis.start, axis.length), old->cut(), changed.cut()};
    bool sideBySide = old->sideBySide();

    TabLayout result = *this;
    // Panes outside the split's rectangle keep their cells, because the split's outer edges do not
    // move.
    for (PaneFrame& pane : result.panes)
        if (old->rect.contains(pane.rect))
            pane.rect = remapped(pane.rect, sideBySide, remap);
    // The changed split takes a new ratio but keeps its rectangle. Splits nested in it are the
    // reverse: their rectangles are remapped and their ratios stay.
    for (LayoutSplit& split : *result.splits) {
        if (split.id == splitID)
            split = changed;
        else if (old->rect.contains(split.rect))
            split.rect = remapped(split.rect, sideBySide, remap);
    }
    return result;
}

JSON CellRect::encode() const {
    return JSON::object({{"x", x}, {"y", y}, {"width", width}, {"height", height}});
}

// Stricter than fromJSON: `x` and `y` are required here instead of defaulting to 0.
CellRect CellRect::decode(const JSON& json) {
    const JSON::Object& object = coding::object(json, "rect");
    return CellRect{coding::requiredInt(object, "x"), coding::requiredInt(object, "y"),
                    coding::requiredInt(object, "width"), coding::requiredInt(object, "height")};
}

JSON PaneFrame::encode() const {
    return JSON::object({{"paneID", paneID}, {"rect", rect.encode()}});
}

PaneFrame PaneFrame::decode(const JSON& json) {
    const JSON::Object& object = coding::object(json, "pane frame");
    PaneFrame frame;
    frame.paneID = coding::requiredString(object, "paneID");
    frame.rect =
        modelcoding::at("rect", [&] { return CellRect::decode(coding::required(object, "rect")); });
    return frame;
}

JSON LayoutSplit::encode() const {
    return JSON::object(
        {{"id", id}, {"direction", direction}, {"ratio", ratio}, {"rect", rect.encode()}});
}

LayoutSplit LayoutSplit::decode(const JSON& json) {
    const JSON::Object& object = coding::object(json, "split");
    LayoutSplit split;
    split.id = coding::requiredString(object, "id");
    split.direction = coding::requiredString(object, "direction");
    // Not clamped, so a ratio outside 0.1 to 0.9 that came from the multiplexer survives being
    // stored and read back.
    split.ratio = coding::number(coding::required(object, "ratio"), "ratio");
    split.rect =
        modelcoding::at("rect", [&] { return CellRect::decode(coding::required(object, "rect")); });
    return split;
}

namespace {

// Each element is decoded under a name with its index, such as "panes[2]". One malformed element
// fails the whole list, unlike in fromJSON, where it is dropped.
template <typename T> std::vector<T> decodeList(const JSON& json, std::string_view key) {
    const JSON::Array& array = coding::array(json, key);
    std::vector<T> items;
    items.reserve(array.size());
    for (std::size_t i = 0; i < array.size(); ++i)
        items.push_back(modelcoding::at(std::string(key) + "[" + std::to_string(i) + "]",
                                        [&] { return T::decode(array[i]); }));
    return items;
}

} // namespace

JSON TabLayout::encode() const {
    JSON::Object object{{"tabID", tabID},
                        {"workspaceID", workspaceID},
                        {"zoomed", zoomed},
                        {"area", area.encode()},
                        {"panes", coding::encodeList(panes)}};
    if (focusedPaneID)
        object.insert_or_assign("focusedPaneID", *focusedPaneID);
    // An empty list is still written; only an absent one is left out, so the difference survives
    // encoding.
    if (splits)
        object.insert_or_assign("splits", coding::encodeList(*splits));
    return object;
}

TabLayout TabLayout::decode(const JSON& json) {
    const JSON::Object& object = coding::object(json, "tab layout");
    TabLayout layout;
    layout.tabID = coding::requiredString(object, "tabID");
    layout.workspaceID = coding::requiredString(object, "workspaceID");
    layout.zoomed = coding::requiredBool(object, "zoomed");
    layout.focusedPaneID = coding::optionalString(object, "focusedPaneID");
    // The area is required here, with no fallback to the panes' bounding box.
    layout.area =
        modelcoding::at("area", [&] { return CellRect::decode(coding::required(object, "area")); });
    layout.panes = decodeList<PaneFrame>(coding::required(object, "panes"), "panes");
    if (const JSON* splits = coding::optional(object, "splits"))
        layout.splits = decodeList<LayoutSplit>(*splits, "splits");
    return layout;
}

} // namespace tolvan
