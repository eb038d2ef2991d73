#pragma once
// The titles drawn over the overview's machine sections and tab blocks. They are drawn outside
// the zoomed plane so they stay legible at every zoom: each follows its rectangle on screen, and
// is hidden when the rectangle is off screen or, for a tab, too narrow to hold a label.

#include "app/fleet/overview/OverviewScene.hpp"

#include <string>
#include <vector>

namespace tolvan {

struct OverviewHeading {
    /// "m|" and the machine for a section; "t|", the machine, "|" and the tab id for a block.
    std::string key;
    /// The title as it reads, and as it is drawn (its names isolated).
    std::string title;
    std::string drawn;
    bool isSection = false;
    /// The section's or block's rectangle on the plane.
    OverviewLayout::Rect anchor;
    bool operator==(const OverviewHeading&) const = default;

    /// The height of a tab's title line (13 points of text) on screen.
    static constexpr double tabTitleHeight = 18;

    /// Where a heading goes on screen under a camera.
    struct Placement {
        bool visible = false;
        /// The text's left edge.
        double x = 0;
        /// Where the text's bottom edge goes: 6 points above a section's bottom edge, 4 above
        /// a block's top edge. A section's title stands higher where the section's first row
        /// of tab titles would otherwise reach it (2 points clear above them).
        double bottom = 0;
        bool operator==(const Placement&) const = default;
    };

    /// Every section's heading, then every block's, in plan order; a later key replaces an
    /// earlier one in its place.
    static std::vector<OverviewHeading> of(const OverviewScene& scene);
    /// The placement in a view of `width` × `height` points. A section stays visible while its
    /// bottom edge is less than 40 points above the view; a block's heading needs it wider than
    /// 60 points on screen.
    Placement place(const OverviewLayout::Camera& camera, double width, double height) const;
};

} // namespace tolvan
