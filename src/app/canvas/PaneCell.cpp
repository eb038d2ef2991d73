#include "app/canvas/PaneCell.hpp"

#include "app/canvas/CanvasController.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/sidebar/SidebarRules.hpp"
#include "core/config/ThemeCatalog.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tolvan {

PaneCellFace PaneCellFace::of(const Fleet& fleet, const AgentRef& ref) {
    PaneCellFace face;
    std::optional<PanexAgent> agent = fleet.agent(ref);
    if (!agent) {
        face.title = ref.pane;
        return face;
    }
    face.hasAgent = true;
    face.title = CanvasController::title(fleet, PanexObject::pane(ref));
    if (face.title.empty())
        face.title = agent->title();
    face.status = std::string(agent->status.text());
    face.statusColour = tolvan::statusColour(agent->status);
    face.detail = agent->effectiveDisplayName() + " · " + ref.machine + " · " +
                  fleet.spaceName(ref).value_or(agent->workspaceID);
    return face;
}

PaneCellBorder PaneCellFace::border(bool focused, const ThemePalette& palette) {
    if (focused)
        return {"accent", 1, 1.5};
    if (palette.id == "matrix")
        return {"text", 0.1, 1};
    return {palette.isLight ? "black" : "white", 0.1, 1};
}

double PaneCellFace::padding(const std::string& density) {
    return density == "ultracompact" ? 6 : 8;
}

PaneCellFace::Click PaneCellFace::click(bool focused, bool inPopOut) {
    if (focused)
        return Click::none;
    return inPopOut ? Click::focusInPlace : Click::show;
}

void PaneCellFace::perform(Fleet& fleet, const AgentRef& ref, Click click) {
    if (click == Click::focusInPlace)
        fleet.focusInPlace(ref);
    else if (click == Click::show)
        fleet.show(ref);
}

double PanePlacement::gap(const std::string& density) {
    return density == "ultracompact" ? 6 : 8;
}

PanePlacement PanePlacement::rest(const UnitFrame& frame, double width, double height, double gap) {
    // Edges on whole points: a cell border that falls between two pixels is not drawn at all
    // (each column of a four-wide tab lost its right-hand edge).
    auto span = [gap](double from, double length, double extent) {
        double start = std::round(gap / 2 + extent * from);
        double end = std::round(extent * (from + length) - gap / 2);
        return std::pair{start, std::max(0.0, end - start)};
    };
    auto [x, w] = span(frame.x, frame.width, width);
    auto [y, h] = span(frame.y, frame.height, height);
    return {x, y, w, h};
}

PanePlacement PanePlacement::held(double x, double y, double grabX, double grabY) const {
    return {x - grabX * width, y - grabY * height, width, height};
}

} // namespace tolvan
