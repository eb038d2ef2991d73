// A tab's panes in points, the resize drags over them and the drop zones of their cells.

#include "app/canvas/PaneLayout.hpp"

#include "agentkit/PerfCounters.hpp"

#include "app/canvas/PaneCell.hpp"
#include "app/fleet/Fleet.hpp"
#include "core/overview/PanexAction.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tolvan {

namespace panelayout {

std::string knobKey(const UnitCorner& corner) {
    std::string key;
    for (const std::string& id : corner.id())
        key += (key.empty() ? "" : ",") + id;
    return key;
}

// The result points into corners, so the caller must keep that vector alive while using it.
const UnitCorner* cornerNamed(const std::vector<UnitCorner>& corners, const std::string& key) {
    for (const UnitCorner& corner : corners)
        if (knobKey(corner) == key)
            return &corner;
    return nullptr;
}

} // namespace panelayout

PaneLayoutGeometry PaneLayoutGeometry::of(const TabLayout& layout,
                                          const std::optional<std::map<std::string, double>>& drag,
                                          double width, double height, double gap) {
    PerfCounters::shared().add("view.pane_layout", 1);
    // Without a drag the layout's own frames and dividers are used; with one, both come from the
    // same resized layout, so cells and grab strips move together.
    ResizedLayout unit = drag ? resizingSplits(layout, *drag)
                              : ResizedLayout{layout.unitFrames(), layout.unitDividers()};
    PaneLayoutGeometry out;
    for (const UnitFrame& frame : unit.panes) {
        PanePlacement place = PanePlacement::rest(frame, width, height, gap);
        out.cells.push_back({frame.paneID, place.x, place.y, place.width, place.height});
    }
    // The cells are already filled, so a lone pane still gets its place.
    if (unit.panes.size() < 2)
        return out;
    for (const UnitDivider& d : unit.dividers) {
        // The strip is centred on the line: at width 800 and position 0.5 it starts at 395 and
        // ends at 405.
        if (d.sideBySide)
            out.dividers.push_back({d.splitID, true, width * d.position - 5, height * d.crossStart,
                                    10, height * d.crossLength});
        else
            out.dividers.push_back({d.splitID, false, width * d.crossStart, height * d.position - 5,
                                    width * d.crossLength, 10});
    }
    // Corners are found in the layout at rest and only then placed on the dragged dividers, so a
    // knob's key stays the same throughout its drag.
    for (const UnitCorner& corner : unitCorners(layout)) {
        UnitCorner at = corner.located(unit.dividers);
        out.knobs.push_back({panelayout::knobKey(corner), width * at.x(), height * at.y()});
    }
    return out;
}

void PaneResize::divider(const TabLayout& layout, const std::string& split, double x, double y,
                         double width, double height) {
    // A snapshot that came in meanwhile may have moved the divider's split: found again then.
    if (!held_ || held_->splitID != split || heldLayout_ != layout) {
        held_.reset();
        heldLayout_ = layout;
        for (UnitDivider& d : layout.unitDividers())
            if (d.splitID == split) {
                held_ = std::move(d);
                break;
            }
    }
    // An unknown split leaves drag_ as the last event set it.
    if (!held_)
        return;
    const UnitDivider& d = *held_;
    // The line jumps under the pointer: its absolute place, not the distance moved.
    double t = d.sideBySide ? x / std::max(width, 1.0) : y / std::max(height, 1.0);
    // The pointer's place in the whole area becomes a share of this split's own stretch. In a
    // width of 800, x = 500 gives t = 0.625; for a split starting at 0.5 with length 0.5 the ratio
    // is 0.25. The epsilon keeps a split without length from dividing by zero.
    double ratio =
        (t - d.axisStart) / std::max(d.axisLength, std::numeric_limits<double>::epsilon());
    drag_ = std::map<std::string, double>{{split, clampedRatio(ratio)}};
}

void PaneResize::knob(const TabLayout& layout, const std::string& key, double dx, double dy,
                      double width, double height) {
    // The corner is looked up on the first event only and copied, as the local list ends with this
    // call. Later events ignore layout and key until cancel() clears origin_, so dx and dy must be
    // totals since the start, not distances since the last event.
    if (!origin_) {
        const std::vector<UnitCorner> corners = unitCorners(layout);
        const UnitCorner* corner = panelayout::cornerNamed(corners, key);
        if (!corner)
            return;
        origin_ = *corner;
    }
    std::map<std::string, double> ratios = origin_->ratios(
        origin_->x() + dx / std::max(width, 1.0), origin_->y() + dy / std::max(height, 1.0));
    // When the corner yields no ratios, the last good ones stay in force.
    if (!ratios.empty())
        drag_ = std::move(ratios);
}

std::map<std::string, double> PaneResize::step(const TabLayout& layout, const std::string& key,
                                               int dx, int dy) {
    const std::vector<UnitCorner> corners = unitCorners(layout);
    const UnitCorner* corner = panelayout::cornerNamed(corners, key);
    if (!corner)
        return {};
    // In unit coordinates, so a step moves the corner as far whatever the area's size.
    constexpr double fortieth = 0.025;
    return corner->ratios(corner->x() + fortieth * dx, corner->y() + fortieth * dy);
}

void PaneResize::release(Fleet& fleet, const std::string& machine, const TabLayout& layout) {
    if (drag_)
        commit(fleet, machine, layout, *drag_);
    // The state is cleared after commit, which reads the ratios by reference from drag_.
    cancel();
}

void PaneResize::cancel() {
    drag_.reset();
    origin_.reset();
    held_.reset();
    heldLayout_.reset();
}

bool PaneResize::animates(const std::optional<TabLayout>& before,
                          const std::optional<TabLayout>& after, bool dragging) {
    // Both layouts must be present before their tab ids are read.
    if (dragging || !before || !after || before->tabID != after->tabID)
        return false;
    return before->unitFrames() != after->unitFrames();
}

void PaneResize::commit(Fleet& fleet, const std::string& machine, const TabLayout& layout,
                        const std::map<std::string, double>& ratios) {
    if (!layout.splits)
        return;
    // A nested split lies inside its parent's rectangle, so sorting by area puts parents first;
    // equal areas keep the layout's order.
    std::vector<LayoutSplit> order = *layout.splits;
    std::ranges::stable_sort(order, [](const LayoutSplit& a, const LayoutSplit& b) {
        return a.rect.width * a.rect.height > b.rect.width * b.rect.height;
    });
    // Each later split's action describes the rectangle its parent's new ratio gives it.
    TabLayout working = layout;
    for (const LayoutSplit& split : order) {
        auto ratio = ratios.find(split.id);
        if (ratio == ratios.end())
            continue;
        // The split is looked up again in working, because the rectangle in order is the one from
        // before any ratio changed. The loop ends before working is replaced, since current refers
        // into it.
        for (const LayoutSplit& current : *working.splits)
            if (current.id == split.id) {
                fleet.run(machine,
                          PanexAction::setSplit(working, current, clampedRatio(ratio->second)));
                break;
            }
        working = working.settingSplit(split.id, ratio->second);
    }
}

PaneDropZone nearestDropZone(double x, double y, double width, double height, bool centerAllowed) {
    // A side of 1 point or less is not divided by, which rules out a division by zero.
    double fx = width > 1 ? x / width : x;
    double fy = height > 1 ? y / height : y;
    const std::pair<PaneDropZone, double> edges[] = {{PaneDropZone::left, fx},
                                                     {PaneDropZone::right, 1 - fx},
                                                     {PaneDropZone::top, fy},
                                                     {PaneDropZone::bottom, 1 - fy}};
    auto nearest = edges[0];
    // Strictly less keeps the earlier edge on a tie, so the order of the array is the order of
    // preference.
    for (const auto& edge : edges)
        if (edge.second < nearest.second)
            nearest = edge;
    // In a 200 x 100 cell the point (60, 50) is 0.3 from the left, 0.7 from the right and 0.5 from
    // top and bottom: the centre if allowed, otherwise left.
    if (centerAllowed && nearest.second >= 0.25)
        return PaneDropZone::center;
    return nearest.first;
}

const char* dropZoneName(PaneDropZone zone) {
    switch (zone) {
    case PaneDropZone::left:
        return "left";
    case PaneDropZone::right:
        return "right";
    case PaneDropZone::top:
        return "top";
    case PaneDropZone::bottom:
        return "bottom";
    case PaneDropZone::center:
        return "center";
    }
    return "";
}

// Compares against dropZoneName, so the two directions cannot disagree. A new zone must also be
// added to this list, or its name will not be found.
std::optional<PaneDropZone> dropZoneNamed(const std::string& name) {
    for (PaneDropZone zone : {PaneDropZone::left, PaneDropZone::right, PaneDropZone::top,
                              PaneDropZone::bottom, PaneDropZone::center})
        if (name == dropZoneName(zone))
            return zone;
    return std::nullopt;
}

} // namespace tolvan
