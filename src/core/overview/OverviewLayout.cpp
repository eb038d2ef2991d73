/*
 * Turns machines, spaces and tabs into rectangles on one plane, maps that plane to the screen and
 * ranks panes for building and committing. plan() walks the machines from top to bottom and hands
 * each tab's block to place(), whose rectangles then go through Pane::make to fill in missing cell
 * sizes. Cameras are plain values: an operation returns a new one, and no state is kept between
 * calls. nextToBuild and nextToCommit share one ranking and differ in what they do with a winner
 * that is off screen.
 */
#include "core/overview/OverviewLayout.hpp"

#include <algorithm>
#include <cmath>

#include "core/panex/CellMath.hpp"
#include "platform/Numbers.hpp"

namespace tolvan::OverviewLayout {
namespace {

// The constant comes first in std::max, so a NaN zoom, which compares false, comes out as the
// minimum.
double clampZoom(double zoom) {
    return std::min(Camera::maximumZoom, std::max(Camera::minimumZoom, zoom));
}

std::int64_t roundedCount(double value) {
    return std::max<std::int64_t>(clampToInteger<std::int64_t>(std::round(value)), 1);
}

// The pointer refers into the caller's vector, so a candidate must not outlive it; the public
// functions return a copy of the pane.
struct Candidate {
    const Pane* pane = nullptr;
    bool visible = false;
    double distance = 0;
};

// One pass, no sorting: the app calls this once per frame.
std::optional<Candidate> choose(const std::vector<Pane>& panes, const Camera& camera, double width,
                                double height, const std::set<std::string>& done) {
    std::optional<Candidate> best;
    std::string bestID;
    for (const auto& pane : panes) {
        std::string id = pane.id();
        // The set has to hold Pane::id() strings, machine and pane joined by "|"; a bare pane id
        // would match nothing.
        if (done.contains(id))
            continue;
        const Rect screen = camera.onScreen(pane.rect);
        Candidate c{&pane,
                    screen.x < width && screen.maxX() > 0 && screen.y < height && screen.maxY() > 0,
                    std::hypot(screen.midX() - width / 2, screen.midY() - height / 2)};
        // Distance counts only between panes of equal visibility, and the id only at equal
        // distance. The id makes the choice independent of the vector's order, so it does not
        // flicker between equally near panes.
        const bool better = !best || (c.visible != best->visible     ? c.visible
                                      : c.distance != best->distance ? c.distance < best->distance
                                                                     : id < bestID);
        if (better) {
            best = c;
            bestID = std::move(id);
        }
    }
    return best;
}

} // namespace

// The comparisons are strict, so rectangles that share only an edge do not intersect: {0, 0, 10,
// 10} and {10, 0, 10, 10} fail at 10 < 10.
bool Rect::intersects(const Rect& o) const {
    return x < o.maxX() && o.x < maxX() && y < o.maxY() && o.y < maxY();
}

// Left and top edges belong to the rectangle, right and bottom do not, so a point on the edge
// between two neighbours hits one of them.
bool Rect::contains(double px, double py) const {
    return x <= px && px < maxX() && y <= py && py < maxY();
}

Rect Rect::united(const Rect& o) const {
    const double left = std::min(x, o.x), top = std::min(y, o.y);
    return {left, top, std::max(maxX(), o.maxX()) - left, std::max(maxY(), o.maxY()) - top};
}

Pane Pane::make(std::string machine, std::string pane, std::string tab, Rect rect,
                std::optional<std::int64_t> columns, std::optional<std::int64_t> rows) {
    // A given size is taken as it is, even zero. A missing one is derived: a width of 1116 gives
    // 1116 / 7 = 159.4, so 159 columns.
    const std::int64_t c = columns ? *columns : roundedCount(rect.width / cellWidth);
    const std::int64_t r = rows ? *rows : roundedCount(rect.height / cellHeight);
    return Pane{std::move(machine), std::move(pane), std::move(tab), rect, c, r};
}

Rect Camera::onScreen(const Rect& p) const {
    return {p.x * zoom + x, p.y * zoom + y, p.width * zoom, p.height * zoom};
}

std::pair<double, double> Camera::onPlane(double sx, double sy) const {
    return {(sx - x) / zoom, (sy - y) / zoom};
}

// The plane point under the cursor is (sx - x) / zoom, and the new offset puts it back at sx. From
// zoom 1 and x 0, factor 0.5 at sx 100 gives x = 50, and 100 × 0.5 + 50 is 100 again. Using the
// clamped zoom keeps the offset still once a limit is reached.
Camera Camera::zoomed(double factor, double sx, double sy) const {
    const double next = clampZoom(zoom * factor);
    return {next, sx - (sx - x) / zoom * next, sy - (sy - y) / zoom * next};
}

Camera Camera::panned(double dx, double dy) const {
    return {zoom, x + dx, y + dy};
}

Camera Camera::blended(const Camera& target, double t, double width, double height) const {
    t = std::min(1.0, std::max(0.0, t));
    // Interpolating logarithms makes equal steps of t scale by equal factors: halfway from 0.25 to
    // 1 is 0.5. Both zooms must be above zero.
    const double next = std::exp(std::log(zoom) + t * (std::log(target.zoom) - std::log(zoom)));
    const double c0x = (width / 2 - x) / zoom, c0y = (height / 2 - y) / zoom;
    const double c1x = (width / 2 - target.x) / target.zoom,
                 c1y = (height / 2 - target.y) / target.zoom;
    const double cx = c0x + t * (c1x - c0x), cy = c0y + t * (c1y - c0y);
    return {next, width / 2 - next * cx, height / 2 - next * cy};
}

// The tighter of the two directions decides. A rectangle side below 1 counts as 1, which avoids
// dividing by zero, and a view smaller than its margins gives a negative zoom that the clamp
// raises to the minimum.
Camera Camera::fitting(const Rect& rect, double width, double height, double margin) {
    const double zoom = clampZoom(std::min((height - 2 * margin) / std::max(rect.height, 1.0),
                                           (width - 2 * margin) / std::max(rect.width, 1.0)));
    return centred(rect, zoom, width, height);
}

Camera Camera::centred(const Rect& rect, double zoom, double width, double height) {
    return {zoom, width / 2 - (rect.x + rect.width / 2) * zoom,
            height / 2 - (rect.y + rect.height / 2) * zoom};
}

std::vector<PlacedPane> place(const Tab& tab, const Rect& b) {
    std::vector<PlacedPane> out;
    const double inset = paneGap / 2;
    // Cell rectangles are scaled as fractions of the tab's area. With an area 160 wide and a block
    // of 1120, a pane at column 80 that is 80 wide lands at 560 + 2 with width 560 - 4. Half the
    // gap on each side leaves 4 points between neighbours.
    if (tab.layout && !tab.layout->panes.empty()) {
        const TabLayout& layout = *tab.layout;
        const double w = static_cast<double>(std::max<std::int64_t>(layout.area.width, 1));
        const double h = static_cast<double>(std::max<std::int64_t>(layout.area.height, 1));
        for (const auto& frame : layout.panes) {
            const auto& r = frame.rect;
            out.push_back({frame.paneID,
                           {b.x + b.width * cells::difference(r.x, layout.area.x) / w + inset,
                            b.y + b.height * cells::difference(r.y, layout.area.y) / h + inset,
                            std::max(b.width * static_cast<double>(r.width) / w - paneGap, 0.0),
                            std::max(b.height * static_cast<double>(r.height) / h - paneGap, 0.0)},
                           r.width,
                           r.height});
        }
        return out;
    }
    // Without frames the panes become equal columns, and their cell sizes stay empty for
    // Pane::make to derive.
    const double f = static_cast<double>(std::max<std::size_t>(tab.panes.size(), 1));
    for (std::size_t i = 0; i < tab.panes.size(); ++i)
        out.push_back({tab.panes[i],
                       {b.x + b.width * static_cast<double>(i) / f + inset, b.y + inset,
                        std::max(b.width / f - paneGap, 0.0), std::max(b.height - paneGap, 0.0)},
                       std::nullopt,
                       std::nullopt});
    return out;
}

Plan plan(const std::vector<Machine>& machines) {
    Plan out;
    double y = 0;
    for (const auto& machine : machines) {
        out.sections.push_back({machine.name, {0, y, 600, sectionHeight}});
        double rowY = y + sectionHeight;
        for (const auto& space : machine.spaces) {
            // A space without tabs takes no row, so it leaves no blank strip.
            if (space.tabs.empty())
                continue;
            double x = 0, rowHeight = 0;
            for (const auto& tab : space.tabs) {
                double width = fallbackWidth, height = fallbackHeight;
                if (tab.layout) {
                    width = static_cast<double>(std::max<std::int64_t>(tab.layout->area.width, 1)) *
                            cellWidth;
                    height =
                        static_cast<double>(std::max<std::int64_t>(tab.layout->area.height, 1)) *
                        cellHeight;
                }
                const Rect block{x, rowY + labelHeight, width, height};
                out.blocks.push_back(
                    {machine.name, space.id, space.label, tab.id, tab.label, block});
                for (auto& placed : place(tab, block))
                    out.panes.push_back(Pane::make(machine.name, std::move(placed.pane), tab.id,
                                                   placed.rect, placed.columns, placed.rows));
                // The tallest tab sets the row's height, label strip included, because blocks
                // start labelHeight below the row's top.
                rowHeight = std::max(rowHeight, height + labelHeight);
                x += width + gap;
            }
            rowY += rowHeight + gap;
        }
        y = rowY + gap;
    }
    // The union starts from a real section; with no machines the bounds keep their default of 1 by
    // 1, never an empty size.
    if (!out.sections.empty()) {
        Rect bounds = out.sections.front().rect;
        for (const auto& section : out.sections)
            bounds = bounds.united(section.rect);
        for (const auto& block : out.blocks)
            bounds = bounds.united(block.rect);
        out.bounds = bounds;
    }
    return out;
}

std::optional<Pane> nextToBuild(const std::vector<Pane>& panes, const Camera& camera, double width,
                                double height, const std::set<std::string>& built) {
    const auto best = choose(panes, camera, width, height, built);
    if (!best)
        return std::nullopt;
    return *best->pane;
}

std::optional<Pane> nextToCommit(const std::vector<Pane>& panes, const Camera& camera, double width,
                                 double height, const std::set<std::string>& committed) {
    const auto best = choose(panes, camera, width, height, committed);
    // Visible panes rank first, so a hidden winner means that no uncommitted pane is on screen and
    // no second search is needed.
    if (!best || !best->visible)
        return std::nullopt;
    return *best->pane;
}

} // namespace tolvan::OverviewLayout
