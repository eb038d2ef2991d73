/*
 * Fills a plugin's invocation context from the fleet's selection and one machine's snapshot. It
 * settles three facts in order: the focused agent, the space that the agent or the selection
 * points to, and that space's record in the snapshot. The context's fields are then copied from
 * these, and what could not be found stays unset.
 */
#include "app/fleet/commands/PluginInvocation.hpp"

#include "app/fleet/Fleet.hpp"
#include "app/fleet/machines/MachineState.hpp"

#include <algorithm>

namespace tolvan {

panex::PluginInvocationContext
pluginInvocationContext(const Fleet& fleet, const std::string& machine, std::string source) {
    panex::PluginInvocationContext context;
    context.invocationSource = std::move(source);
    const MachineState* state = fleet.machine(machine);
    // Null for an unknown machine as well as for one without a snapshot, so the lookups below test
    // it before reading.
    const MachineSnapshot* snapshot = state && state->snapshot()
                                          ? &*state->snapshot()
                                          : static_cast<const MachineSnapshot*>(nullptr);

    const std::optional<AgentRef>& selected = fleet.selectedAgent();
    const PanexAgent* focused = nullptr;
    if (selected && selected->machine == machine && snapshot) {
        auto found =
            std::find_if(snapshot->agents.begin(), snapshot->agents.end(),
                         [&](const PanexAgent& agent) { return agent.paneID == selected->pane; });
        if (found != snapshot->agents.end())
            focused = &*found;
    }

    std::optional<std::string> workspace;
    if (focused) {
        workspace = focused->workspaceID;
    } else {
        // An agent selected on another machine leaves the space unknown here, whichever
        // machine is selected.
        const std::optional<std::string> reference =
            selected ? std::optional(selected->machine) : fleet.selectedMachine();
        // Also reached when the selected agent is on this machine but the snapshot does not list
        // it; the selected space then stands in.
        if (reference == machine)
            workspace = fleet.selectedSpace();
    }

    const PanexWorkspace* record = nullptr;
    if (workspace && snapshot) {
        auto found = std::find_if(
            snapshot->workspaces.begin(), snapshot->workspaces.end(),
            [&](const PanexWorkspace& space) { return space.workspaceID == *workspace; });
        if (found != snapshot->workspaces.end())
            record = &*found;
    }

    if (focused) {
        const bool shell = focused->shell.value_or(false);
        context.focusedPaneId = focused->paneID;
        if (!shell) {
            context.focusedPaneAgent = focused->agent;
            context.focusedPaneStatus = focused->status;
        }
        context.focusedPaneCwd = focused->foregroundCwd ? *focused->foregroundCwd : focused->cwd;
        context.tabId = focused->tabID;
        // A focused agent was found in the snapshot, so the pointer cannot be null here.
        if (snapshot->tabs) {
            auto tab = std::find_if(snapshot->tabs->begin(), snapshot->tabs->end(),
                                    [&](const PanexTab& candidate) {
                                        // Both identifiers must agree, so a tab with the same id
                                        // in another space does not lend its label.
                                        return candidate.tabID == focused->tabID &&
                                               candidate.workspaceID == focused->workspaceID;
                                    });
            if (tab != snapshot->tabs->end())
                context.tabLabel = tab->label;
        }
        context.workspaceId = focused->workspaceID;
    } else if (record) {
        // Without a focused pane the space is reported only when the snapshot lists it. A focused
        // pane's space is reported even without a record, but then has no label or worktree.
        context.workspaceId = record->workspaceID;
    }
    if (record) {
        context.workspaceLabel = record->label;
        context.worktree = record->worktree;
    }
    return context;
}

} // namespace tolvan
