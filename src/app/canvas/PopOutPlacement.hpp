#pragma once
// Where a new pop-out window opens: near the point a pane was popped out at, on that point's
// screen, the point then used up.

#include "app/fleet/commands/FleetMoves.hpp"

#include <cstddef>
#include <optional>
#include <vector>

namespace tolvan {

/// A rectangle in the desktop's coordinates (top-down, as the window system gives them).
struct ScreenRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const ScreenRect&) const = default;
    bool contains(const ScreenPoint& point) const;
};

/// One screen: its whole frame and the part windows may use (less panels and docks).
struct ScreenFrames {
    ScreenRect frame;
    ScreenRect visible;
};

/// Where a new pop-out window opens.
struct PopOutPlacement {
    static constexpr double width = 760;
    static constexpr double defaultHeight = 720;
    static constexpr double minimumHeight = 360;

    /// The window for a pop-out asked for at `point`: on the screen whose frame holds the point,
    /// else on the main screen (`main`, an index into `screens`); 760 wide, centred on the point
    /// but kept inside the screen's visible frame sideways, its top 12 above the point but not
    /// above the visible frame, reaching down to the visible frame's bottom within 360 to 720 in
    /// height. Nothing (the window system's own placement) without a screen to use.
    static std::optional<ScreenRect> place(const ScreenPoint& point,
                                           const std::vector<ScreenFrames>& screens,
                                           std::optional<std::size_t> main);
    /// The same for `PaneDragState::popOutPoint`, which it clears once it found a screen; nothing
    /// when no point is set or no screen can take it (then the point stays for the next window).
    static std::optional<ScreenRect> take(const std::vector<ScreenFrames>& screens,
                                          std::optional<std::size_t> main);
};

} // namespace tolvan
