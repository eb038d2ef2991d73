#pragma once
// The values of pane moves that leave their tab: where a moved pane or tab came from (so it can
// go back), what a pop-out window shows, where the next pop-out window opens, and where a dragged
// pane was dropped.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tolvan {

/// Where a moved pane or tab came from: its space, tab and the tab's position in the space; for
/// a single pane also the pane it sat beside, the split's direction and ratio and whether it was
/// the split's first part; and, when the other part held several panes, the old tab's panes in
/// order ("" in the moved pane's slot) and the old tab's shape as arrangement text. A single pane
/// also keeps its place in the agents list (the pane listed just before it; none when it was the
/// first of its machine) and whether it was selected, which it gets back when it comes home.
struct PopOutOrigin {
    std::string workspace;
    std::string tab;
    std::int64_t index = 0;
    std::optional<std::string> neighbor;
    std::optional<std::string> direction;
    std::optional<double> ratio;
    bool first = false;
    std::optional<std::vector<std::string>> panes;
    std::optional<std::string> shape;
    std::optional<std::string> listedAfter;
    bool selected = false;
    bool operator==(const PopOutOrigin&) const = default;
};

namespace PopOuts {
/// A whole space, shown where it is.
struct Space {
    std::string machine;
    std::string space;
    bool operator==(const Space&) const = default;
};
/// One pane.
struct Pane {
    std::string machine;
    std::string pane;
    bool operator==(const Pane&) const = default;
};
/// A space made for panes moved out of their tab, with where they came from.
struct Moved {
    std::string machine;
    std::string space;
    PopOutOrigin from;
    bool operator==(const Moved&) const = default;
};
} // namespace PopOuts

/// What a pop-out window shows.
using PopOut = std::variant<PopOuts::Space, PopOuts::Pane, PopOuts::Moved>;

/// A point on the desktop, in screen coordinates.
struct ScreenPoint {
    double x = 0;
    double y = 0;
    bool operator==(const ScreenPoint&) const = default;
};

/// The drag state shared by every window of the process (main thread only).
struct PaneDragState {
    /// Where the next pop-out window is to open; the window code reads it once and clears it.
    static inline std::optional<ScreenPoint> popOutPoint;
};

/// Where a dragged pane was dropped on another pane: one of its edges or its centre.
enum class PaneDropZone { left, right, top, bottom, center };

} // namespace tolvan
