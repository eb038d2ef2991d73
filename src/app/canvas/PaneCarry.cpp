/*
 * Tracks one pane drag as a small state machine driven by the caller's clock. `carry` creates or
 * updates the move, and `release` either turns it into a landing or drops it. A landing ends
 * through `layoutChanged`, a `tick` past its limit, or a new `carry`. The glide deadline is kept
 * apart from the move, so cells can still animate after the move is gone. Callers use `due` to
 * learn when to call `tick`.
 */
#include "app/canvas/PaneCarry.hpp"

#include <algorithm>
#include <cmath>

namespace tolvan {

bool PaneCarrying::farEnough(double dx, double dy) {
    return std::hypot(dx, dy) >= startDistance;
}

std::optional<std::pair<double, double>> PaneCarrying::grab(const TabLayout& layout,
                                                            const std::string& pane, double x,
                                                            double y, double width, double height,
                                                            double gap) {
    // The cell's corner is inset by half the gap and its size reduced by a whole one. With width
    // 800, gap 8 and a frame at x 0.5, width 0.5, the cell starts at 404 and is 392 wide, so a
    // press at 600 gives 0.5. The floor of 1 keeps a tiny cell from dividing by zero or a negative
    // size.
    for (const UnitFrame& frame : layout.unitFrames())
        if (frame.paneID == pane)
            return std::pair{
                (x - width * frame.x - gap / 2) / std::max(width * frame.width - gap, 1.0),
                (y - height * frame.y - gap / 2) / std::max(height * frame.height - gap, 1.0)};
    return std::nullopt;
}

std::optional<double> PaneCarrying::due() const {
    // After a dock at 10 this gives 11, the glide's end, and once `tick` clears that, 12, the
    // landing's limit.
    std::optional<double> next = glideUntil_;
    if (landing() && landedAt_) {
        const double end = *landedAt_ + landingLimit;
        next = next ? std::min(*next, end) : end;
    }
    return next;
}

bool PaneCarrying::carry(const TabLayout& layout, const std::string& pane, double grabX,
                         double grabY, double x, double y, double width, double height) {
    PaneMove next;
    if (carrying() && move_->pane == pane) {
        next = *move_;
    } else {
        const std::vector<UnitFrame> frames = layout.unitFrames();
        if (std::none_of(frames.begin(), frames.end(),
                         [&](const UnitFrame& frame) { return frame.paneID == pane; }))
            return false;
        next.pane = pane;
        next.grabX = grabX;
        next.grabY = grabY;
    }
    next.x = x;
    next.y = y;
    // The right and bottom edges are exclusive: x equal to `width` is already outside.
    next.outside = x < 0 || y < 0 || x >= width || y >= height;
    next.target =
        next.outside ? std::nullopt : PaneMovePreview::target(layout, pane, x, y, width, height);
    // The pane follows the pointer itself from here on, never an animation.
    const bool glided = glideUntil_.has_value();
    glideUntil_.reset();
    landedAt_.reset();
    // An unmoved pointer still reports a change if a glide was cut short, since `gliding` now
    // answers differently.
    if (move_ == next)
        return glided;
    move_ = std::move(next);
    return true;
}

PaneCarrying::Release PaneCarrying::release(const TabLayout& layout, bool overSpot,
                                            bool insideWindow, double now) {
    if (!carrying())
        return Release::none;
    const PaneMove& carried = *move_;
    // Copied before any reset below, because `carried` refers into `move_`.
    glider_ = carried.pane;
    if (carried.target && carried.target->zone != PaneDropZone::center &&
        PaneMovePreview::changes(layout, carried.pane, *carried.target)) {
        move_->landing = true;
        landedAt_ = now;
        glideUntil_ = now + glideWindow;
        return Release::dock;
    }
    // A spot wins over a pop-out; outside the layout but still over a window, with no spot, falls
    // through to the cancel.
    if (carried.outside && (overSpot || !insideWindow)) {
        // The pane leaves the tab: its cell goes back at once, whatever the tab does next.
        move_.reset();
        return overSpot ? Release::spot : Release::popOut;
    }
    move_.reset();
    glideUntil_ = now + glideWindow;
    return Release::cancel;
}

bool PaneCarrying::cancel(double now) {
    if (!carrying())
        return false;
    glider_ = move_->pane;
    move_.reset();
    glideUntil_ = now + glideWindow;
    return true;
}

bool PaneCarrying::layoutChanged() {
    if (!landing())
        return false;
    move_.reset();
    landedAt_.reset();
    return true;
}

bool PaneCarrying::tick(double now) {
    bool changed = false;
    // Checked before the glide's end, so a late tick replaces a stale deadline with a fresh glide
    // back instead of clearing it.
    if (landing() && landedAt_ && now >= *landedAt_ + landingLimit) {
        move_.reset();
        landedAt_.reset();
        glideUntil_ = now + glideWindow;
        return true;
    }
    if (glideUntil_ && now >= *glideUntil_) {
        glideUntil_.reset();
        changed = true;
    }
    return changed;
}

bool PaneCarrying::insideAny(const ScreenPoint& point, const std::vector<ScreenRect>& windows) {
    return std::any_of(windows.begin(), windows.end(),
                       [&](const ScreenRect& window) { return window.contains(point); });
}

} // namespace tolvan
