#pragma once
// The geometry of the zoomable overview: every pane of every machine on one plane, one band per
// machine, one row per space, one block per tab; the camera that maps the plane to the screen;
// and which pane view to build or commit next, so the panes near the middle come alive first.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/panex/TabLayout.hpp"

namespace tolvan::OverviewLayout {

inline constexpr double cellWidth = 7;
inline constexpr double cellHeight = 15;
inline constexpr double gap = 48;
inline constexpr double labelHeight = 26;
inline constexpr double sectionHeight = 44;
inline constexpr double paneGap = 4;
inline constexpr double fallbackWidth = 1120;
inline constexpr double fallbackHeight = 600;
/// A camera at rest with a zoom from here up to (not including) 1 is snapped to exactly 1.
inline constexpr double snapToNativeLow = 0.85;
inline constexpr double snapToNativeHigh = 1;

struct Tab {
    std::string id;
    std::string label;
    std::optional<TabLayout> layout;
    /// Used when the layout is missing or has no pane frames.
    std::vector<std::string> panes;
};

struct Space {
    std::string id;
    std::string label;
    std::vector<Tab> tabs;
};

struct Machine {
    std::string name;
    std::vector<Space> spaces;
};

struct Rect {
    double x = 0, y = 0, width = 0, height = 0;

    double midX() const { return x + width / 2; }
    double midY() const { return y + height / 2; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    /// Overlap with positive area.
    bool intersects(const Rect& other) const;
    bool contains(double px, double py) const;
    Rect united(const Rect& other) const;

    bool operator==(const Rect&) const = default;
};

struct Section {
    std::string machine;
    Rect rect;
    bool operator==(const Section&) const = default;
};

struct Block {
    std::string machine, space, spaceLabel, tab, tabLabel;
    Rect rect;
    std::string id() const { return machine + "|" + tab; }
    bool operator==(const Block&) const = default;
};

struct Pane {
    std::string machine, pane, tab;
    Rect rect;
    std::int64_t columns = 1, rows = 1;

    /// A pane whose missing size is taken from its rectangle (one column per 7 points, one row
    /// per 15, at least one of each).
    static Pane make(std::string machine, std::string pane, std::string tab, Rect rect,
                     std::optional<std::int64_t> columns = {},
                     std::optional<std::int64_t> rows = {});
    std::string id() const { return machine + "|" + pane; }
    bool operator==(const Pane&) const = default;
};

struct Plan {
    std::vector<Section> sections;
    std::vector<Block> blocks;
    std::vector<Pane> panes;
    Rect bounds{0, 0, 1, 1};
    bool operator==(const Plan&) const = default;
};

struct PlacedPane {
    std::string pane;
    Rect rect;
    std::optional<std::int64_t> columns, rows;
    bool operator==(const PlacedPane&) const = default;
};

/// Plane point p shows on screen at (p.x × zoom + x, p.y × zoom + y).
struct Camera {
    double zoom = 1, x = 0, y = 0;

    static constexpr double minimumZoom = 0.03;
    static constexpr double maximumZoom = 1;

    Rect onScreen(const Rect& plane) const;
    /// The plane point under a screen point.
    std::pair<double, double> onPlane(double sx, double sy) const;
    /// Zoomed by a factor (clamped into the zoom range), the plane point under (sx, sy) kept.
    Camera zoomed(double factor, double sx, double sy) const;
    Camera panned(double dx, double dy) const;
    /// A step toward `target` (t clamped to 0 … 1): zoom geometric, the centre point linear.
    Camera blended(const Camera& target, double t, double width, double height) const;
    /// The rectangle centred, as large as fits within the margin (zoom clamped into range).
    static Camera fitting(const Rect& rect, double width, double height, double margin);
    static Camera centred(const Rect& rect, double zoom, double width, double height);

    bool operator==(const Camera&) const = default;
};

Plan plan(const std::vector<Machine>& machines);
std::vector<PlacedPane> place(const Tab& tab, const Rect& block);
/// The pane to build next: visible first, then nearest the view's centre, then smallest
/// identity; nothing when every pane is built.
std::optional<Pane> nextToBuild(const std::vector<Pane>& panes, const Camera& camera, double width,
                                double height, const std::set<std::string>& built);
/// The same among panes not committed; nothing when the chosen pane is off screen.
std::optional<Pane> nextToCommit(const std::vector<Pane>& panes, const Camera& camera, double width,
                                 double height, const std::set<std::string>& committed);

} // namespace tolvan::OverviewLayout
