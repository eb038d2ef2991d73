#pragma once
// Geometry of a live resize in unit coordinates (the tab's area is 0 to 1 both ways): the corners
// where dividers meet, the ratios that put a dragged corner under the pointer, the frames and
// dividers of a layout with some splits moved, and a pane's spatial neighbour in cells.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/panex/TabLayout.hpp"

namespace tolvan {

/// The dividers that meet at one point.
struct UnitCorner {
    std::vector<UnitDivider> dividers;

    /// The members' split ids, sorted ascending.
    std::vector<std::string> id() const;
    /// The position of the first side-by-side member; 0 when there is none.
    double x() const;
    /// The position of the first stacked member; 0 when there is none.
    double y() const;
    /// The ratio of each member that puts the corner at (x, y), each within 0.1 to 0.9; empty
    /// when either coordinate is not finite.
    std::map<std::string, double> ratios(double x, double y) const;
    /// The corner with each member replaced by the first divider of `dividers` with its split id.
    UnitCorner located(const std::vector<UnitDivider>& dividers) const;

    bool operator==(const UnitCorner&) const = default;
};

/// Unit frames and dividers of a layout in the middle of a drag.
struct ResizedLayout {
    std::vector<UnitFrame> panes;
    std::vector<UnitDivider> dividers;
};

/// The corners of the layout's dividers, in the order their first crossing is found.
std::vector<UnitCorner> unitCorners(const TabLayout& layout);
/// The layout's unit geometry with the given splits moved to their ratios, outer splits first.
ResizedLayout resizingSplits(const TabLayout& layout, const std::map<std::string, double>& ratios);
ResizedLayout resizingSplit(const TabLayout& layout, const std::string& splitID, double ratio);
/// The nearest pane beside `paneID` toward "left", "right", "up" or "down"; nothing when there is
/// none, the layout is zoomed or the pane is not in it.
std::optional<std::string> spatialNeighbor(const TabLayout& layout, std::string_view paneID,
                                           std::string_view direction);

} // namespace tolvan
