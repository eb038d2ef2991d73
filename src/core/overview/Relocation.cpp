/*
 * Turns a tab's pane tree into a run of pane.move requests and keeps up with the identifiers the
 * results bring back. The first step moves the anchor pane into a new space or tab; the later ones
 * dock the other panes beside a holder in the tab a result has named. Calls must go in order,
 * since next both reads the last result and changes the plan.
 */
#include "core/overview/Relocation.hpp"

namespace tolvan {
namespace {

std::optional<std::string> stringOf(const JSON* value, std::string_view key) {
    if (!value)
        return std::nullopt;
    if (const auto* text = value->stringMember(key))
        return *text;
    return std::nullopt;
}

} // namespace

PaneMoveOutcome PaneMoveOutcome::read(const JSON& result) {
    const JSON* wrapped = result.member("move_result");
    // Refers to whichever object holds the move, so an unwrapped result is read the same way.
    const JSON& move = wrapped ? *wrapped : result;
    PaneMoveOutcome out;
    out.previousPaneID = stringOf(&move, "previous_pane_id");
    const JSON* pane = move.member("pane");
    out.hasPane = pane != nullptr;
    out.paneID = stringOf(pane, "pane_id");
    out.tabID = stringOf(pane, "tab_id");
    out.workspaceID = stringOf(pane, "workspace_id");
    return out;
}

std::optional<Relocation> Relocation::of(const PaneTree& tree, Destination destination) {
    const auto panes = tree.panes();
    if (panes.empty())
        return std::nullopt;
    Relocation out;
    out.destination = std::move(destination);
    out.anchor = panes.front();
    out.docks = tree.docks();
    return out;
}

std::optional<PaneTree::Step> Relocation::next(const JSON* result) {
    if (result) {
        const PaneMoveOutcome moved = PaneMoveOutcome::read(*result);
        // Without both the old identifier and a pane nothing is learned, and ids, tab and
        // workspace stay as they were.
        if (moved.previousPaneID && moved.hasPane) {
            if (moved.paneID)
                ids[*moved.previousPaneID] = *moved.paneID;
            else
                ids.erase(*moved.previousPaneID);
            if (moved.tabID)
                tab = moved.tabID;
            if (moved.workspaceID)
                workspace = moved.workspaceID;
        }
    }
    if (!started) {
        started = true;
        JSON::Object where;
        if (const auto* space = std::get_if<NewSpace>(&destination)) {
            where.insert_or_assign("type", "new_workspace");
            if (space->label)
                where.insert_or_assign("label", *space->label);
            if (space->tabLabel)
                where.insert_or_assign("tab_label", *space->tabLabel);
        } else {
            const auto& newTab = std::get<NewTab>(destination);
            where.insert_or_assign("type", "new_tab");
            where.insert_or_assign("workspace_id", newTab.workspace);
            if (newTab.label)
                where.insert_or_assign("label", *newTab.label);
        }
        return PaneTree::Step{"pane.move", {{"pane_id", anchor}, {"destination", where}}};
    }
    // With no tab there is no target yet; the docks stay in place, so a later result that names
    // the tab lets the plan go on.
    if (!tab || docks.empty())
        return std::nullopt;
    const PaneTree::Dock dock = docks.front();
    docks.erase(docks.begin());
    // The holder has already moved and goes by its new name; the docked pane has not moved yet.
    const auto renamed = ids.find(dock.holder);
    // If w1:p1 came back as w2:p1, a pane docked on w1:p1 is sent with target w2:p1; a holder with
    // no entry keeps its old identifier.
    const std::string holder = renamed == ids.end() ? dock.holder : renamed->second;
    return PaneTree::Step{
        "pane.move",
        {{"pane_id", dock.pane},
         {"destination", JSON::object({{"type", "tab"},
                                       {"tab_id", *tab},
                                       {"target_pane_id", holder},
                                       {"split", dock.direction == "right" ? "right" : "down"},
                                       {"ratio", dock.ratio}})}}};
}

} // namespace tolvan
