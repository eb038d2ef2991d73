#pragma once
// What the pointer does on the overview plane: scrolling pans (with the zoom key held, zooms
// about the pointer), a pinch zooms about the pointer, a drag pans, a click focuses the pane under
// it and a double click opens that pane. Positions are view points, y downwards.
//
// Threads: the main thread only, like the fleet and the model it drives.

#include <optional>

namespace tolvan {

class Fleet;
class OverviewModel;

class OverviewGestures {
public:
    /// Points one line of a line-based scroll wheel moves.
    static constexpr double lineStep = 12;

    OverviewGestures(Fleet& fleet, OverviewModel& model) : fleet_(fleet), model_(model) {}

    /// A scroll by (dx, dy): points for a precise (touchpad) scroll, else lines.
    void scroll(double dx, double dy, bool precise, bool zoomKey, double px, double py);
    /// A pinch that grew by `magnification` (0.1: ten per cent larger).
    void pinch(double magnification, double px, double py);
    void press(double x, double y);
    /// The pointer moved with its button down: pans by the move.
    void drag(double x, double y);
    /// A click without any drag focuses the pane under the pointer.
    void release(double x, double y);
    /// The second press of a double click: opens the pane under the pointer; the release that
    /// follows does nothing.
    void doubleClick(double x, double y);

private:
    Fleet& fleet_;
    OverviewModel& model_;
    bool dragged_ = false;
    bool secondClick_ = false;
    double lastX_ = 0, lastY_ = 0;
};

} // namespace tolvan
