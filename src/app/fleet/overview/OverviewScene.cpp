/*
 * Turns machine snapshots into one comparable value. The agents, tabs and workspaces of a snapshot
 * are regrouped into the layout's input, one plan is made for all machines together, and the block
 * titles and the pane lookup are then read back from that finished plan. Pane texts are collected
 * in the same pass that groups the panes. The fleet overload only gathers sources and passes them
 * on; the sources borrow their snapshots by pointer, so these must outlive the call.
 */
#include "app/fleet/overview/OverviewScene.hpp"

#include "app/fleet/Fleet.hpp"
#include "core/panex/AgentStatusRules.hpp"
#include "platform/Text.hpp"

#include <algorithm>

namespace tolvan {

const OverviewScene& OverviewScene::empty() {
    // The plan comes from the same planner as a real scene, so a build over no machines compares
    // equal to this one and counts as no change.
    static const OverviewScene scene{OverviewLayout::plan({}), {}, {}, {}, {}};
    return scene;
}

namespace {

/// The card's line under its title. The terminal title is compared and shown without the status
/// glyph, as the title is: with it, every waiting agent's card would show its title again, behind
/// a hand, instead of its folder.
std::string paneDetail(const PanexAgent& agent, const std::string& title) {
    if (agent.terminalTitle) {
        std::string bare = titleWithoutStatusGlyph(*agent.terminalTitle);
        // A terminal title of nothing but the glyph is empty here, and one equal to the title adds
        // nothing; both fall through to the folder.
        if (!bare.empty() && bare != title)
            return bare;
    }
    return agent.cwd;
}

/// One machine's spaces as the layout takes them; fills the scene's pane entries on the way.
OverviewLayout::Machine layoutMachine(const OverviewScene::Source& source,
                                      std::map<std::string, OverviewScene::Pane>& panes) {
    // The caller must have skipped sources without a snapshot.
    const MachineSnapshot& snapshot = *source.snapshot;
    // Grouped once, so that no tab has to scan the agents again; both maps keep the snapshot's
    // agent order within a group.
    std::map<std::string, std::vector<std::string>> byTab, bySpace;
    for (const PanexAgent& agent : snapshot.agents) {
        std::string title = agent.title();
        std::string detail = paneDetail(agent, title);
        // The machine name in the key keeps equal pane ids of two machines apart, as in "A|1" and
        // "B|1". The title is moved from here, so the detail has to be worked out before. The last
        // agent with a repeated key wins.
        panes.insert_or_assign(source.name + "|" + agent.paneID,
                               OverviewScene::Pane{std::move(title), agent.status, agent.isAgent(),
                                                   std::move(detail)});
        byTab[agent.tabID].push_back(agent.paneID);
        bySpace[agent.workspaceID].push_back(agent.paneID);
    }
    std::map<std::string, const TabLayout*> layouts;
    if (snapshot.layouts)
        for (const TabLayout& layout : *snapshot.layouts)
            layouts.emplace(layout.tabID, &layout); // the first of a tab id wins
    std::vector<const PanexWorkspace*> workspaces;
    for (const PanexWorkspace& workspace : snapshot.workspaces)
        workspaces.push_back(&workspace);
    // Stable, so spaces with equal numbers keep the snapshot's order.
    std::stable_sort(workspaces.begin(), workspaces.end(),
                     [](const auto* a, const auto* b) { return a->number < b->number; });

    OverviewLayout::Machine machine{source.name, {}};
    for (const PanexWorkspace* workspace : workspaces) {
        OverviewLayout::Space space{workspace->workspaceID, workspace->label, {}};
        // A tab list that is present but empty also takes this branch: the space then gets no
        // blocks, even if it has panes.
        if (snapshot.tabs) {
            for (const PanexTab& tab : *snapshot.tabs) {
                if (tab.workspaceID != workspace->workspaceID)
                    continue;
                OverviewLayout::Tab laid{tab.tabID, tab.label, std::nullopt, {}};
                // Without a matching layout the field stays empty and the tab carries only its
                // list of panes.
                if (auto found = layouts.find(tab.tabID); found != layouts.end())
                    laid.layout = *found->second;
                if (auto found = byTab.find(tab.tabID); found != byTab.end())
                    laid.panes = found->second;
                space.tabs.push_back(std::move(laid));
            }
        } else if (auto found = bySpace.find(workspace->workspaceID); found != bySpace.end()) {
            // An older daemon sends no tabs: the space's panes make one untitled block.
            space.tabs.push_back({workspace->workspaceID, "", std::nullopt, found->second});
        }
        machine.spaces.push_back(std::move(space));
    }
    return machine;
}

} // namespace

OverviewScene OverviewScene::build(const std::vector<Source>& machines) {
    OverviewScene scene;
    std::vector<OverviewLayout::Machine> laid;
    for (const Source& source : machines) {
        if (source.snapshot == nullptr)
            continue;
        scene.sectionTitles[source.name] =
            source.connected ? source.name : source.name + "  \u00b7  offline";
        scene.drawnSectionTitles[source.name] =
            source.connected ? source.name : text::isolated(source.name) + "  \u00b7  offline";
        // Also fills the scene's pane texts, under the same keys.
        laid.push_back(layoutMachine(source, scene.panes));
    }
    scene.plan = OverviewLayout::plan(laid);
    for (const OverviewLayout::Block& block : scene.plan.blocks) {
        // Space "api" with tab "build" reads "api  ›  build". With an empty label, or a tab also
        // called "api", it reads just "api", which needs no isolating because nothing stands
        // beside it.
        const bool tabTitled = !block.tabLabel.empty() && block.tabLabel != block.spaceLabel;
        scene.blockTitles.insert_or_assign(block.id(), tabTitled ? block.spaceLabel + "  \u203a  " +
                                                                       block.tabLabel
                                                                 : block.spaceLabel);
        // Each name isolated where drawn: a right-to-left space name would otherwise take the
        // tab's name into its run and stand after it.
        scene.drawnBlockTitles.insert_or_assign(
            block.id(), tabTitled ? text::isolated(block.spaceLabel) + "  \u203a  " +
                                        text::isolated(block.tabLabel)
                                  : block.spaceLabel);
    }
    for (const OverviewLayout::Pane& pane : scene.plan.panes)
        scene.placed.emplace(pane.id(), pane);
    return scene;
}

std::string OverviewScene::tone(const Pane* pane, bool focused) {
    // Focus is tested first, so a focused shell, or a pane without an entry, is still "accent".
    if (focused)
        return "accent";
    // Has to come before the switch, which reads through the pointer.
    if (pane == nullptr || !pane->isAgent)
        return "faint";
    using Case = panex::AgentStatus::Case;
    switch (pane->status.kind) {
    case Case::blocked:
        return "blocked";
    case Case::done:
        return "done";
    case Case::working:
        return "working";
    default:
        return "idle";
    }
}

OverviewScene OverviewScene::build(const Fleet& fleet) {
    std::vector<Source> sources;
    // A machine without a snapshot is passed on as a null pointer, which the other overload skips.
    for (const auto& machine : fleet.machines())
        sources.push_back({machine->name(), machine->connected(),
                           machine->snapshot() ? &*machine->snapshot() : nullptr});
    return build(sources);
}

} // namespace tolvan
