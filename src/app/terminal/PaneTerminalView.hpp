#pragma once
// The emulator as a pane's live terminal shows it: the pane decides the grid, not the space the
// view is given, so the grid stays pinned whatever the view's frame; cursor requests made while
// output is fed are held and applied once; wheel scrolling becomes whole steps at a cell. The
// drawing itself belongs to the window's terminal item, which owns one of these.
//
// Threads: the app's main thread only.

#include "app/terminal/TerminalScreen.hpp"

#include <functional>
#include <optional>
#include <utility>

namespace tolvan {

/// A width and a height in points.
struct TerminalSize {
    double width = 0;
    double height = 0;
    bool operator==(const TerminalSize&) const = default;
};

/// One scroll-wheel event: its deltas (positive `dy` towards older output), whether they are
/// precise (trackpads: points) or notches, and the pointer in the view (y growing downwards).
struct TerminalWheelEvent {
    double dx = 0;
    double dy = 0;
    bool precise = false;
    double x = 0;
    double y = 0;
};

class PaneTerminalView {
public:
    /// An 80 × 24 emulator whose cells measure `cellWidth` × `cellHeight` points.
    PaneTerminalView(double cellWidth, double cellHeight);

    TerminalScreen& screen() { return screen_; }
    const TerminalScreen& screen() const { return screen_; }

    /// The pane's grid, pinned: the emulator stays at this size whatever the frame.
    std::optional<std::pair<int, int>> grid;
    /// Cursor visibility asked for while `feeding`, not yet applied.
    std::optional<bool> cursorAsked;
    /// True while the model feeds bytes into the emulator.
    bool feeding = false;
    /// The cursor visibility last applied.
    std::optional<bool> cursorShown;
    /// Receives wheel steps with the 1-based cell under the pointer.
    std::function<void(int steps, int col, int row)> onWheel;
    /// The fraction of a row left over from precise scrolling.
    double wheelRemainder = 0;

    /// Whether the cursor is drawn.
    bool showsCursor() const { return cursorShown.value_or(true); }
    /// Applies a visibility with the emulator's own operation, not through the interception.
    void applyCursor(bool shown) { cursorShown = shown; }

    /// The size that shows the whole current grid.
    TerminalSize frameSizeForGrid() const;
    /// The largest grid (columns, rows) whose frame, with the half point a shown grid is given
    /// on each axis, fits in `room`; at least one cell each way.
    std::pair<int, int> gridFitting(TerminalSize room) const;
    TerminalSize frame() const { return frame_; }
    /// Sets the frame. The same size does nothing; another fits the emulator to it, then puts the
    /// pinned grid back, so the pane is shown at its own size, clipped or with room around it.
    void setFrameSize(TerminalSize size);
    /// A new font's cell size; the grid is kept.
    void setCellSize(double cellWidth, double cellHeight);
    double cellWidth() const { return cellWidth_; }
    double cellHeight() const { return cellHeight_; }

    /// Turns a wheel event into steps for `onWheel`; whether the event is used up (false:
    /// mostly horizontal scrolling, or nobody listens, passes on).
    bool handleWheel(const TerminalWheelEvent& event);

private:
    TerminalScreen screen_;
    double cellWidth_;
    double cellHeight_;
    TerminalSize frame_;
};

} // namespace tolvan
