/*
 * Keeps an emulator at the pane's pinned grid while its frame changes, and turns wheel events into
 * row steps. A frame change resizes the emulator to whatever fits, then back to the pin if one is
 * set. Cursor requests land in one of two fields, depending on whether output is being fed.
 */
#include "app/terminal/PaneTerminalView.hpp"

#include <algorithm>
#include <cmath>

namespace tolvan {

PaneTerminalView::PaneTerminalView(double cellWidth, double cellHeight)
    : screen_(80, 24), cellWidth_(std::max(cellWidth, 1.0)),
      cellHeight_(std::max(cellHeight, 1.0)) {
    // Cursor requests from the output pass through here so that a frame toggling the cursor
    // many times changes what is drawn at most once.
    screen_.onCursorVisibility = [this](bool shown) {
        if (feeding)
            cursorAsked = shown;
        else
            cursorShown = shown;
    };
}

TerminalSize PaneTerminalView::frameSizeForGrid() const {
    return {screen_.cols() * cellWidth_, screen_.rows() * cellHeight_};
}

std::pair<int, int> PaneTerminalView::gridFitting(TerminalSize room) const {
    auto fit = [](double length, double cell) {
        // Written as negations so that a NaN length or cell also gives 1.
        if (!(cell > 0) || !(length > 0.5))
            return 1;
        // With 8-point cells, 640.5 points give 80 columns but 640 give 79.
        return static_cast<int>(std::clamp(std::floor((length - 0.5) / cell), 1.0, 10000.0));
    };
    return {fit(room.width, cellWidth_), fit(room.height, cellHeight_)};
}

void PaneTerminalView::setFrameSize(TerminalSize size) {
    if (size == frame_)
        return;
    frame_ = size;
    if (std::isfinite(size.width) && std::isfinite(size.height) && size.width > 0 &&
        size.height > 0)
        screen_.resize(static_cast<int>(std::min(size.width / cellWidth_, 1e6)),
                       static_cast<int>(std::min(size.height / cellHeight_, 1e6)));
    // Runs even when the frame was unusable above, so a newly set pin still takes hold.
    if (grid && (screen_.cols() != grid->first || screen_.rows() != grid->second))
        screen_.resize(grid->first, grid->second);
}

void PaneTerminalView::setCellSize(double cellWidth, double cellHeight) {
    cellWidth_ = std::max(cellWidth, 1.0);
    cellHeight_ = std::max(cellHeight, 1.0);
}

bool PaneTerminalView::handleWheel(const TerminalWheelEvent& event) {
    if (!onWheel || event.dy == 0 || std::abs(event.dy) < std::abs(event.dx) ||
        !std::isfinite(event.dy)) {
        // A refused event drops the carried fraction, so it cannot leak into a later gesture.
        wheelRemainder = 0;
        return false;
    }
    const int rows = std::max(screen_.rows(), 1);
    const int cols = std::max(screen_.cols(), 1);
    const double rowHeight = std::max(frame_.height / rows, 1.0);
    int steps = 0;
    if (event.precise) {
        double v = event.dy / rowHeight + wheelRemainder;
        // Far beyond any real gesture: the clamp only keeps the cast defined.
        v = std::clamp(v, -1e6, 1e6);
        steps = static_cast<int>(std::trunc(v));
        // With 16-point rows, 24 points make one step and leave 0.5; 8 more complete the next.
        wheelRemainder = v - steps;
    } else {
        steps = static_cast<int>(std::clamp(std::round(event.dy * 3), -1e6, 1e6));
    }
    // Still used up: the movement may be held in the remainder.
    if (steps == 0)
        return true;
    const double colWidth = std::max(frame_.width / cols, 1.0);
    auto index = [](double position, double size, int count) {
        // Positions outside the view land on the nearest edge cell; a non-finite one lands on the
        // first.
        double cell = std::isfinite(position) ? std::clamp(position / size, 0.0, 1e6) : 0;
        return std::clamp(static_cast<int>(cell) + 1, 1, count);
    };
    onWheel(steps, index(event.x, colWidth, cols), index(event.y, rowHeight, rows));
    return true;
}

} // namespace tolvan
