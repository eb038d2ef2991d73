#pragma once
// Where the main window opens: inside the screen's work area (the screen less its panels and
// docks), at the size and place the user left it, maximised again when it was maximised at quit. A
// remembered size from a larger screen, or the default size on a small one, would otherwise put
// the window's lower part (the composer) beyond the screen's edge, where no one can reach it.

#include <optional>

namespace tolvan {

/// A rectangle in the desktop's coordinates (points).
struct WindowRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const WindowRect&) const = default;
};

/// What the app remembers of the main window between launches.
struct StoredWindow {
    std::optional<int> width;
    std::optional<int> height;
    bool maximized = false;
    /// Where its normal frame stood (its left and top edges).
    std::optional<int> x;
    std::optional<int> y;
    bool operator==(const StoredWindow&) const = default;
};

/// How far the window manager's frame (title bar, borders) reaches past the window's own area.
struct FrameMargins {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool operator==(const FrameMargins&) const = default;
};

/// The main window's opening place.
struct MainWindowPlacement {
    /// Where the window opens (its normal, unmaximised frame).
    WindowRect rect;
    /// The smallest size the user can shrink it to; never larger than the work area.
    int minimumWidth = 0;
    int minimumHeight = 0;
    /// Whether it opens maximised.
    bool maximized = false;
    bool operator==(const MainWindowPlacement&) const = default;

    static constexpr int defaultWidth = 1320;
    static constexpr int defaultHeight = 840;
    static constexpr int smallestWidth = 800;
    static constexpr int smallestHeight = 600;

    /// The window's place on a screen whose work area is `available`: the stored size (else the
    /// default one), no larger than the work area and no smaller than the minimum, where it stood
    /// (moved as little as keeps it whole inside the work area), else centred in the work area. A
    /// stored size that is not positive counts as none; a place is taken only with both edges.
    static MainWindowPlacement initial(const WindowRect& available, const StoredWindow& stored);

    /// The window's own area `client` once the window manager's frame around it is known: made
    /// smaller and moved as little as keeps the frame whole inside the work area `available`
    /// (never smaller than `minimum` allows). The opening place leaves the frame out, and at
    /// 800x600 a title bar pushed the window's bottom under the panel.
    static WindowRect framedInside(const WindowRect& available, const WindowRect& client,
                                   const FrameMargins& frame, int minimumWidth, int minimumHeight);
};

} // namespace tolvan
