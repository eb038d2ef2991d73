/*
 * Turns a pane reference into JSON bytes and back, and picks the zone of a target pane's cell that
 * a hovering drag would drop on, leaving the geometry to nearestDropZone.
 */
#include "app/canvas/PaneDrag.hpp"

#include "agentkit/JSON.hpp"
#include "app/canvas/PaneLayout.hpp"

namespace tolvan {

std::string PaneDrag::encoded() const {
    // The writer sorts keys, and "machine" sorts before "pane": the order the payload promises.
    return JSON(JSONObject{{"machine", JSON(machine)}, {"pane", JSON(pane)}}).serialized();
}

std::optional<PaneDrag> PaneDrag::decoded(std::string_view bytes) {
    const std::optional<JSON> json = JSON::parse(bytes, std::nothrow);
    if (!json)
        return std::nullopt;
    const SharedString* machine = json->stringMember("machine");
    const SharedString* pane = json->stringMember("pane");
    if (!machine || !pane)
        return std::nullopt;
    // The texts are copied out, so the result does not depend on json, which ends with this call.
    return PaneDrag{std::string(*machine), std::string(*pane)};
}

std::optional<PaneDropZone> paneDropZone(const std::optional<AgentRef>& dragged,
                                         const AgentRef& target,
                                         const std::optional<std::string>& draggedTab,
                                         const std::optional<std::string>& targetTab, double x,
                                         double y, double width, double height) {
    // The empty test comes first because the two after it read through dragged.
    if (!dragged || dragged->machine != target.machine || *dragged == target)
        return std::nullopt;
    return nearestDropZone(x, y, width, height, draggedTab == targetTab);
}

} // namespace tolvan
