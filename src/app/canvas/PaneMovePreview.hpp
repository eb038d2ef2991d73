#pragma once
// What a tab looks like while one of its panes is carried by its title bar, before the drop: the
// pane it would dock beside and on which edge, and the layout the other panes make room in, as it
// will be after the drop. The dock is found among the panes as they would be without the carried
// one, so the pane can be dropped anywhere its own cell used to be, and the answer stays put while
// the preview rearranges the cells under the pointer.

#include "app/fleet/commands/FleetMoves.hpp"
#include "core/panex/TabLayout.hpp"

#include <optional>
#include <string>

namespace tolvan {

struct PaneMoveTarget {
    /// The pane beside which the carried pane docks.
    std::string pane;
    /// Always an edge: inside one tab a pane docks, it never swaps.
    PaneDropZone zone = PaneDropZone::left;
    bool operator==(const PaneMoveTarget&) const = default;
};

struct PaneMovePreview {
    /// The dock at (`x`, `y`) in a layout area of `width` x `height` points: the first pane of the
    /// layout without `moving` whose rectangle (gaps included; left and top edges in, right and
    /// bottom out) holds the point, and its nearest edge. Nothing for a zoomed layout, one that
    /// is no pane tree, a carried pane alone in its tab or a point outside every rectangle.
    static std::optional<PaneMoveTarget> target(const TabLayout& layout, const std::string& moving,
                                                double x, double y, double width, double height);
    /// The layout to draw while `moving` is carried: docked beside the target; without a target
    /// and `outside` the layout area, the other panes filling the tab; otherwise (and for a
    /// zoomed layout, or one that is no pane tree) the layout itself.
    static TabLayout layout(const TabLayout& layout, const std::string& moving,
                            const std::optional<PaneMoveTarget>& target, bool outside);
    /// Whether docking beside `target` changes where any pane is: a drop that changes nothing
    /// sends nothing.
    static bool changes(const TabLayout& layout, const std::string& moving,
                        const PaneMoveTarget& target);
};

} // namespace tolvan
