/*
 * Works out where a carried pane would dock and how its tab would then look, by editing the tab's
 * pane tree and laying it out again. target() turns a pointer position into a pane and an edge,
 * layout() draws the tab with that dock applied, and changes() compares the frames of the two. No
 * state is kept between calls, so the caller passes the tab's real layout each time, not an
 * earlier preview.
 */
#include "app/canvas/PaneMovePreview.hpp"

#include "app/canvas/PaneLayout.hpp"
#include "core/overview/PaneTree.hpp"

#include <algorithm>

namespace tolvan {

namespace {

// The centre has no edge of its own and falls to bottom; target() does not ask for it and
// changes() turns it away first.
PaneTree::Edge edgeOf(PaneDropZone zone) {
    switch (zone) {
    case PaneDropZone::left:
        return PaneTree::Edge::left;
    case PaneDropZone::right:
        return PaneTree::Edge::right;
    case PaneDropZone::top:
        return PaneTree::Edge::top;
    case PaneDropZone::bottom:
    case PaneDropZone::center:
        break;
    }
    return PaneTree::Edge::bottom;
}

/// The frames in pane order, so two layouts compare by where each pane is.
std::vector<UnitFrame> framesOf(const TabLayout& layout) {
    // Going through the tree gives both sides of a comparison frames computed the same way.
    std::optional<PaneTree> tree = PaneTree::fromLayout(layout);
    std::vector<UnitFrame> frames = tree ? laying(layout, *tree).unitFrames() : layout.unitFrames();
    std::sort(frames.begin(), frames.end(),
              [](const UnitFrame& a, const UnitFrame& b) { return a.paneID < b.paneID; });
    return frames;
}

} // namespace

std::optional<PaneMoveTarget> PaneMovePreview::target(const TabLayout& layout,
                                                      const std::string& moving, double x, double y,
                                                      double width, double height) {
    if (layout.zoomed)
        return std::nullopt;
    std::optional<PaneTree> tree = PaneTree::fromLayout(layout);
    if (!tree)
        return std::nullopt;
    std::optional<PaneTree> rest = tree->removing(moving);
    if (!rest)
        return std::nullopt;
    // With panes A and B side by side in 800 x 600 and A carried, B fills the area, so the point
    // (100, 300) gives B's left edge.
    for (const UnitFrame& frame : laying(layout, *rest).unitFrames()) {
        const double left = width * frame.x, top = height * frame.y;
        const double w = width * frame.width, h = height * frame.height;
        if (x >= left && x < left + w && y >= top && y < top + h)
            return PaneMoveTarget{frame.paneID, nearestDropZone(x - left, y - top, w, h, false)};
    }
    return std::nullopt;
}

TabLayout PaneMovePreview::layout(const TabLayout& layout, const std::string& moving,
                                  const std::optional<PaneMoveTarget>& target, bool outside) {
    if (layout.zoomed)
        return layout;
    std::optional<PaneTree> tree = PaneTree::fromLayout(layout);
    if (!tree)
        return layout;
    // A target naming the carried pane itself counts as no target.
    if (target && target->pane != moving)
        return laying(layout, tree->docking(moving, target->pane, edgeOf(target->zone)));
    if (outside)
        if (std::optional<PaneTree> rest = tree->removing(moving))
            return laying(layout, *rest);
    return layout;
}

bool PaneMovePreview::changes(const TabLayout& layout, const std::string& moving,
                              const PaneMoveTarget& target) {
    if (target.zone == PaneDropZone::center || target.pane == moving)
        return false;
    // A zoomed layout comes back from layout() as it was, so it compares equal and the answer is
    // false.
    return framesOf(PaneMovePreview::layout(layout, moving, target, false)) != framesOf(layout);
}

} // namespace tolvan
