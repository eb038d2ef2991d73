#pragma once
// One tab's panes as the canvas lays them out in points: the cells, the dividers' grab strips and
// the knobs where dividers cross, all following a resize drag before it is sent; the ratios a
// divider or knob drag asks for, sent on release outer splits first; and the zone of a pane's
// cell a carried pane is dropped on.

#include "app/fleet/commands/FleetMoves.hpp"
#include "core/overview/ResizeGeometry.hpp"
#include "core/panex/TabLayout.hpp"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tolvan {

class Fleet;

/// The laid-out tab, in points of the layout area (the canvas less its margin of one gap).
struct PaneLayoutGeometry {
    struct Cell {
        std::string pane;
        double x = 0, y = 0, width = 0, height = 0;
        bool operator==(const Cell&) const = default;
    };
    /// A divider's grab strip: 10 points across its line, as long as its split.
    struct Divider {
        std::string split;
        bool sideBySide = false;
        double x = 0, y = 0, width = 0, height = 0;
        bool operator==(const Divider&) const = default;
    };
    /// A knob's centre where dividers cross.
    struct Knob {
        /// The corner's sorted split ids joined by ",".
        std::string key;
        double x = 0, y = 0;
        bool operator==(const Knob&) const = default;
    };
    std::vector<Cell> cells;
    std::vector<Divider> dividers;
    std::vector<Knob> knobs;

    /// The layout at rest, or with the dragged ratios applied (`drag`), in an area of
    /// `width` x `height` points with `gap` points between cells. Zoomed layouts and layouts of
    /// one pane have neither dividers nor knobs.
    static PaneLayoutGeometry of(const TabLayout& layout,
                                 const std::optional<std::map<std::string, double>>& drag,
                                 double width, double height, double gap);
};

/// A divider or knob drag in progress over one tab: the ratios it would set, sent only when the
/// pointer is let go, so one release sends one action per changed split.
class PaneResize {
public:
    /// A divider dragged to (`x`, `y`) in points of the area: its ratio puts the line under the
    /// pointer, kept within 0.1 to 0.9. Nothing for an unknown split.
    void divider(const TabLayout& layout, const std::string& split, double x, double y,
                 double width, double height);
    /// A knob dragged by (`dx`, `dy`) points from where the drag began: every divider of the
    /// corner follows, the corner as it stood at the drag's start the origin.
    void knob(const TabLayout& layout, const std::string& key, double dx, double dy, double width,
              double height);
    /// The ratios a knob's keyboard step ("Move corner left", "right", "up", "down") sends at
    /// once: the corner moved by `dx`, `dy` fortieths of the area (each -1, 0 or 1), every
    /// divider of it following. Empty for an unknown corner.
    static std::map<std::string, double> step(const TabLayout& layout, const std::string& key,
                                              int dx, int dy);
    /// The ratios of the drag; nothing when no drag moved.
    const std::optional<std::map<std::string, double>>& ratios() const { return drag_; }
    bool active() const { return drag_.has_value(); }
    /// Ends the drag: sends its ratios to `machine` (outer splits first, each later action built
    /// on a layout carrying the earlier ratios) and forgets them.
    void release(Fleet& fleet, const std::string& machine, const TabLayout& layout);
    /// Ends the drag without sending anything.
    void cancel();

    /// Whether the cells' move from the tab's layout `before` to `after` animates: the same tab's
    /// panes laid out anew (a release's ratios, a zoom, a snapshot) while no divider or knob is
    /// dragged. During a drag the cells follow the pointer as they are; another tab, a first
    /// layout or a layout that puts every pane where it was moves nothing.
    static bool animates(const std::optional<TabLayout>& before,
                         const std::optional<TabLayout>& after, bool dragging);
    /// Sends the ratios for the layout's splits, largest split first; splits the layout lacks
    /// send nothing.
    static void commit(Fleet& fleet, const std::string& machine, const TabLayout& layout,
                       const std::map<std::string, double>& ratios);

private:
    std::optional<std::map<std::string, double>> drag_;
    std::optional<UnitCorner> origin_;
    /// The dragged divider as its layout at rest placed it, while that layout stays: a drag's
    /// every pointer event would otherwise work out all the tab's dividers again to find it.
    std::optional<TabLayout> heldLayout_;
    std::optional<UnitDivider> held_;
};

/// The zone of a target cell of `width` x `height` points a carried pane is dropped on at
/// (`x`, `y`): the nearest edge (ties to left, right, top), or the centre when it is allowed and
/// every edge at least a quarter away.
PaneDropZone nearestDropZone(double x, double y, double width, double height, bool centerAllowed);
/// The zone's name ("left", "right", "top", "bottom", "center"), and back; nothing for any other.
const char* dropZoneName(PaneDropZone zone);
std::optional<PaneDropZone> dropZoneNamed(const std::string& name);

} // namespace tolvan
