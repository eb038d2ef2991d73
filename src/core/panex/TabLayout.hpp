#pragma once
// How the panes of one multiplexer tab are arranged, in terminal cells, and the geometry the
// pane canvas and the layout actions share: unit-square frames, dividers, the cut of a split,
// re-proportioning a layout when one ratio changes, and the path that names a split.

#include "agentkit/JSON.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace panex {
struct PaneLayoutSnapshot;
}

namespace tolvan {

/// A rectangle in terminal cells.
struct CellRect {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;

    /// From a multiplexer rectangle object: nothing unless it is an object with a number `width`
    /// and a number `height`; `x` and `y` are 0 when missing. Numbers are truncated toward zero.
    static std::optional<CellRect> fromJSON(const JSON* json);

    /// True when `inner` lies inside this rectangle (edges may touch, equal rectangles included).
    bool contains(const CellRect& inner) const;

    /// The system's own JSON form; decode throws JSONError on a missing, null or mistyped
    /// required member.
    JSON encode() const;
    static CellRect decode(const JSON& json);

    bool operator==(const CellRect&) const = default;
};

/// One pane's rectangle.
struct PaneFrame {
    std::string paneID;
    CellRect rect;

    /// The system's own JSON form; decode throws JSONError on a missing, null or mistyped
    /// required member.
    JSON encode() const;
    static PaneFrame decode(const JSON& json);

    bool operator==(const PaneFrame&) const = default;
};

/// A split of the tab's area into two parts.
struct LayoutSplit {
    std::string id;
    /// "right" (side by side) or "down" (stacked) as the multiplexer names them, or any other
    /// text it sends, which is treated as stacked.
    std::string direction;
    double ratio = 0.5;
    /// The area this split divides.
    CellRect rect;

    /// True exactly when `direction` is "right".
    bool sideBySide() const { return direction == "right"; }
    /// Where the split cuts its rectangle, in cells along its axis (ratio rounded half away from
    /// zero).
    std::int64_t cut() const;

    /// The system's own JSON form; decode throws JSONError on a missing, null or mistyped
    /// required member.
    JSON encode() const;
    static LayoutSplit decode(const JSON& json);

    bool operator==(const LayoutSplit&) const = default;
};

/// A pane's frame in unit coordinates: the tab's area is the unit square, origin top left.
struct UnitFrame {
    std::string paneID;
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    bool operator==(const UnitFrame&) const = default;
};

/// A split's divider line in unit coordinates. The axis of a side-by-side split is x, that of a
/// stacked split y.
struct UnitDivider {
    std::string splitID;
    bool sideBySide = false;
    /// Where the divider line lies along the axis.
    double position = 0;
    double axisStart = 0;
    double axisLength = 0;
    double crossStart = 0;
    double crossLength = 0;

    /// The ratio a drag to `position` (along the axis, unit coordinates) asks for, clamped into
    /// TabLayout's ratio range.
    double ratio(double position) const;

    bool operator==(const UnitDivider&) const = default;
};

/// The arrangement of one tab's panes.
struct TabLayout {
    std::string tabID;
    std::string workspaceID;
    bool zoomed = false;
    std::optional<std::string> focusedPaneID;
    CellRect area;
    /// One rectangle per pane, in the multiplexer's order.
    std::vector<PaneFrame> panes;
    /// The splits in the multiplexer's order; absent when the source gave none.
    std::optional<std::vector<LayoutSplit>> splits;

    /// Ratios this system produces stay within [minimumRatio, maximumRatio]; ratios read from the
    /// multiplexer are kept as they come.
    static constexpr double minimumRatio = 0.1;
    static constexpr double maximumRatio = 0.9;

    /// From one layout of the multiplexer's session snapshot. An empty focused pane text means no
    /// focused pane; `splits` is always present.
    static TabLayout fromSnapshot(const panex::PaneLayoutSnapshot& snapshot);
    /// From one multiplexer layout object; nothing when `tab_id` is missing or not a text.
    /// Malformed panes and splits are dropped; a malformed area becomes the panes' bounding box.
    static std::optional<TabLayout> fromJSON(const JSON& json);

    /// The panes in unit coordinates; a zoomed layout whose focused pane is among the frames
    /// shows only that pane over the whole square.
    std::vector<UnitFrame> unitFrames() const;
    /// One divider per split; none when zoomed or without splits.
    std::vector<UnitDivider> unitDividers() const;
    /// The split-ratio request's path to `split`: one boolean per enclosing split, outermost
    /// first, true when `split` lies in that split's second part.
    std::vector<bool> path(const LayoutSplit& split) const;
    /// The layout with split `splitID` set to `ratio` (clamped) and everything inside it
    /// re-proportioned; unchanged when no split has that identifier.
    TabLayout settingSplit(const std::string& splitID, double ratio) const;

    /// The system's own JSON form; decode throws JSONError on a missing, null or mistyped
    /// required member.
    JSON encode() const;
    static TabLayout decode(const JSON& json);

    bool operator==(const TabLayout&) const = default;
};

/// Clamps a ratio into the range TabLayout produces.
double clampedRatio(double ratio);

} // namespace tolvan
