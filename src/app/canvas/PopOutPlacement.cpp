/*
 * Turns a desktop point and the list of screens into the rectangle of a new pop-out window. The
 * take entry reads the shared PaneDragState::popOutPoint, hands it to place, and resets it only
 * when a rectangle comes back. The placing itself changes no shared state: it picks a screen by
 * its whole frame, then fits the window to that screen's visible part.
 */
#include "app/canvas/PopOutPlacement.hpp"

#include <algorithm>

namespace tolvan {

bool ScreenRect::contains(const ScreenPoint& point) const {
    // The right and bottom edges are excluded, so two screens that share an edge never both hold a
    // point on it.
    return point.x >= x && point.x < x + width && point.y >= y && point.y < y + height;
}

std::optional<ScreenRect> PopOutPlacement::place(const ScreenPoint& point,
                                                 const std::vector<ScreenFrames>& screens,
                                                 std::optional<std::size_t> main) {
    if (screens.empty())
        return std::nullopt;
    const ScreenFrames* screen = nullptr;
    for (const ScreenFrames& candidate : screens)
        if (candidate.frame.contains(point)) {
            screen = &candidate;
            break;
        }
    if (!screen && main && *main < screens.size())
        screen = &screens[*main];
    if (!screen)
        return std::nullopt;
    const ScreenRect& visible = screen->visible;
    // Top-down: the window's top is 12 above the point, never above the visible frame, and it
    // reaches down to the frame's bottom, within the height limits (it may pass the bottom).
    double x =
        std::min(std::max(visible.x, point.x - width / 2), visible.x + visible.width - width);
    double top = std::max(visible.y, point.y - 12);
    // With a visible frame from 0 to 1000, a point at 500 gives top 488 and height 512; a point at
    // 900 gives top 888, where the 112 left is raised to 360.
    double height = std::clamp(visible.y + visible.height - top, minimumHeight, defaultHeight);
    return ScreenRect{x, top, width, height};
}

std::optional<ScreenRect> PopOutPlacement::take(const std::vector<ScreenFrames>& screens,
                                                std::optional<std::size_t> main) {
    if (!PaneDragState::popOutPoint)
        return std::nullopt;
    std::optional<ScreenRect> placed = place(*PaneDragState::popOutPoint, screens, main);
    if (placed)
        PaneDragState::popOutPoint.reset();
    return placed;
}

} // namespace tolvan
