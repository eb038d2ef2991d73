/*
 * Works as a small state machine that hands out one request per call of next and reads the
 * previous request's result on the following call. The mode chosen by dock or tabs is fixed at
 * creation and decides which branch runs. Docking moves the pane first, then either rebuilds the
 * old tab or makes at most one swap. Bringing tabs back runs one relocation after another, with a
 * move to the right position after each that yields a tab. Results must be passed in the order of
 * the requests, because identifiers are learnt from them.
 */
#include "core/overview/Homecoming.hpp"

namespace tolvan {

Homecoming Homecoming::dock(std::string pane, std::string tab, std::string beside,
                            std::string direction, double ratio, bool first,
                            std::optional<Original> original) {
    return Homecoming(DockMode{std::move(pane), std::move(tab), std::move(beside),
                               std::move(direction), ratio, first, std::move(original)});
}

Homecoming Homecoming::tabs(std::vector<Tab> tabs, std::string workspace, std::int64_t at) {
    Homecoming out(TabsMode{std::move(workspace)});
    out.waiting = std::move(tabs);
    out.index = at;
    return out;
}

std::optional<PaneTree::Step> Homecoming::next(const JSON* result) {
    if (auto* docking = std::get_if<DockMode>(&mode_))
        return nextDock(*docking, result);
    return nextTab(std::get<TabsMode>(mode_), result);
}

// The first call ignores the result and sends the move; later calls depend on what the results
// report.
std::optional<PaneTree::Step> Homecoming::nextDock(DockMode& mode, const JSON* result) {
    if (!moved) {
        moved = true;
        return PaneTree::Step{
            "pane.move",
            {{"pane_id", mode.pane},
             {"destination", JSON::object({{"type", "tab"},
                                           {"tab_id", mode.tab},
                                           {"target_pane_id", mode.beside},
                                           {"split", mode.direction == "right" ? "right" : "down"},
                                           {"ratio", mode.ratio}})}}};
    }
    const std::optional<PaneMoveOutcome> outcome =
        result ? std::optional(PaneMoveOutcome::read(*result)) : std::nullopt;
    // Only the first identifier reported is kept, so results of later rebuild steps do not replace
    // it.
    if (!landed && outcome)
        landed = outcome->paneID;

    if (mode.original) {
        if (!rebuild) {
            // Rebuilding needs both the pane's new identifier and its workspace. Without them
            // rebuild stays unset and no step is given.
            if (!outcome || !outcome->paneID || !outcome->workspaceID)
                return std::nullopt;
            std::vector<std::string> panes = mode.original->panes;
            // The empty slot takes the new identifier: {"a", "", "c"} with a pane landed as "p9"
            // becomes {"a", "p9", "c"}.
            for (auto& pane : panes)
                if (pane.empty())
                    pane = *outcome->paneID;
            // A refused rearrangement (the pane list does not fit the shape) leaves nothing to do.
            rebuild =
                PaneTree::rearrange(panes, mode.original->shape, mode.tab, *outcome->workspaceID)
                    .value_or(std::vector<PaneTree::Step>{});
        }
        if (rebuild->empty())
            return std::nullopt;
        PaneTree::Step step = std::move(rebuild->front());
        rebuild->erase(rebuild->begin());
        return step;
    }

    // The multiplexer docks a moved pane after its neighbour; one swap puts it before.
    if (mode.first && !swapped && outcome && outcome->paneID) {
        // Set before the step goes out, so that a swap result which names a pane cannot lead to a
        // second swap.
        swapped = true;
        return PaneTree::Step{
            "pane.swap", {{"source_pane_id", *outcome->paneID}, {"target_pane_id", mode.beside}}};
    }
    return std::nullopt;
}

std::optional<PaneTree::Step> Homecoming::nextTab(const TabsMode& mode, const JSON* result) {
    if (relocation) {
        if (auto step = relocation->next(result))
            return step;
        const std::optional<std::string> tab = relocation->tab;
        // The tab is copied out first because the reset destroys the relocation that holds it.
        relocation.reset();
        if (tab) {
            PaneTree::Step step{"tab.move", {{"tab_id", *tab}, {"insert_index", index}}};
            // The position advances only when a tab is really placed. Starting at 3, two placed
            // tabs take 3 and 4, and one that yields no tab leaves no gap.
            ++index;
            return step;
        }
    }
    while (!waiting.empty()) {
        Tab tab = std::move(waiting.front());
        waiting.erase(waiting.begin());
        // A tab for which no relocation can be made is dropped and the loop tries the next. A new
        // relocation starts with nullptr, as the result at hand belongs to an earlier request.
        relocation = Relocation::of(tab.tree, Relocation::NewTab{mode.workspace, tab.label});
        if (relocation)
            return relocation->next(nullptr);
    }
    return std::nullopt;
}

std::optional<PaneTree> Homecoming::rebuilt() const {
    const auto* docking = std::get_if<DockMode>(&mode_);
    if (!docking || !docking->original || !landed)
        return std::nullopt;
    std::vector<std::string> panes = docking->original->panes;
    for (auto& pane : panes)
        if (pane.empty())
            pane = *landed;
    return docking->original->shape.withPanes(panes);
}

} // namespace tolvan
