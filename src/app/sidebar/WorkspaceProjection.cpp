/*
 * Turns one machine's snapshot into the rows a sidebar can draw: spaces sorted by number, worktree
 * children nested under their parent, then the top rows divided into prefix groups and loose ones.
 * The build is a pure function of the snapshot and the configuration, and the cache in front of it
 * decides when it has to run again. Each snapshot is first noted, which raises a generation number
 * only if the inputs that shape the rows differ. Asking for the projection then rebuilds only when
 * that generation or the configuration has changed, so noting has to come before asking.
 */
#include "app/sidebar/WorkspaceProjection.hpp"

#include "core/config/TolvanConfig.hpp"
#include "core/panex/WorkspaceHierarchy.hpp"

#include <algorithm>
#include <map>

namespace tolvan {

WorkspaceProjectionConfiguration
WorkspaceProjectionConfiguration::read(const TolvanConfig& config) {
    // The values fill the result by position, so their order here must follow the configuration's
    // own.
    return {config.list("sidebar.collapse_prefixes"), config.boolValue("sidebar.show_idle_spaces"),
            config.boolValue("sidebar.use_space_attention")};
}

WorkspaceProjectionInputs::WorkspaceProjectionInputs(const MachineSnapshot* snapshot) {
    if (!snapshot)
        return;
    workspaces = snapshot->workspaces;
    panes.reserve(snapshot->agents.size());
    for (const PanexAgent& agent : snapshot->agents)
        panes.push_back({agent.paneID, agent.workspaceID, agent.isAgent()});
}

// The "~" test comes last, so it also turns an attention label of "~" into "home".
std::string WorkspaceProjection::label(const PanexWorkspace& space, bool useAttentionLabel) {
    std::string shown = space.label;
    if (useAttentionLabel)
        if (std::optional<std::string> attention = space.attentionLabel())
            shown = *attention;
    return shown == "~" ? "home" : shown;
}

WorkspaceProjection WorkspaceProjection::build(const MachineSnapshot* snapshot,
                                               const WorkspaceProjectionConfiguration& config) {
    WorkspaceProjection projection;
    if (!snapshot)
        return projection;
    std::vector<PanexWorkspace> sorted = snapshot->workspaces;
    // Stable, so spaces sharing a number keep their snapshot order.
    std::stable_sort(
        sorted.begin(), sorted.end(),
        [](const PanexWorkspace& a, const PanexWorkspace& b) { return a.number < b.number; });
    // Holds pointers into the snapshot's agents, as the index below does into `sorted`; neither
    // list may change while rows are being made.
    std::map<std::string, std::vector<const PanexAgent*>> bySpace;
    for (const PanexAgent& agent : snapshot->agents)
        bySpace[agent.workspaceID].push_back(&agent);
    std::map<std::string, const PanexWorkspace*> index;
    // For a repeated identifier emplace keeps the first entry, the space with the lowest number.
    for (const PanexWorkspace& space : sorted)
        index.emplace(space.workspaceID, &space);

    auto makeRow = [&](const PanexWorkspace& space) {
        Row row;
        row.space = space;
        row.label = label(space, config.useAttentionLabel);
        for (const PanexAgent* agent : bySpace[space.workspaceID]) {
            // Every pane is listed, shells included, but only agents are counted: two agents and a
            // shell give three pane identifiers and a count of 2.
            row.paneIDs.push_back(agent->paneID);
            row.agentCount += agent->isAgent() ? 1 : 0;
        }
        return row;
    };
    auto idle = [](const PanexWorkspace& space) {
        return space.attentionState().kind == panex::AgentStatus::Case::idle;
    };

    for (const WorkspaceHierarchy::Entry& entry : WorkspaceHierarchy(sorted).entries) {
        auto found = index.find(entry.workspaceID);
        if (found == index.end())
            continue;
        std::vector<Row> children;
        for (const std::string& child : entry.children) {
            auto space = index.find(child);
            if (space == index.end())
                continue;
            if (!config.showIdle && idle(*space->second))
                continue;
            children.push_back(makeRow(*space->second));
        }
        // Children are filtered first because an idle parent stays as long as one child is still
        // shown.
        if (!config.showIdle && idle(*found->second) && children.empty())
            continue;
        Row row = makeRow(*found->second);
        row.children = std::move(children);
        projection.rows.push_back(std::move(row));
    }

    std::vector<std::vector<Row>> grouped(config.prefixes.size());
    for (const Row& row : projection.rows) {
        // The first matching prefix in configured order wins, not the longest: with "api-" before
        // "api-v2-", the label "api-v2-web" joins "api-". The space's own label is tested, not the
        // attention label shown.
        auto prefix =
            std::find_if(config.prefixes.begin(), config.prefixes.end(),
                         [&](const std::string& p) { return row.space.label.starts_with(p); });
        if (prefix == config.prefixes.end())
            projection.loose.push_back(row);
        else
            grouped[static_cast<std::size_t>(prefix - config.prefixes.begin())].push_back(row);
    }
    // Groups come out in configured order, and a prefix without rows gives no group.
    for (std::size_t i = 0; i < grouped.size(); ++i)
        if (!grouped[i].empty())
            projection.groups.push_back({config.prefixes[i], std::move(grouped[i])});
    // Counted over the whole snapshot, so agents in hidden idle spaces are included and the total
    // can exceed the sum over the rows.
    for (const PanexAgent& agent : snapshot->agents)
        projection.agentCount += agent.isAgent() ? 1 : 0;
    return projection;
}

void WorkspaceProjectionCache::noteSnapshot(const MachineSnapshot* snapshot) {
    // Every machine's snapshot is noted on each refresh of the sidebar, and a refresh follows
    // every change of any machine: a machine whose spaces are the ones noted and whose agents
    // keep their panes, spaces and kinds (a status change, or nothing at all) has the inputs it
    // had, found without copying a pane.
    if (snapshot && inputs && noted && noted->workspaces == snapshot->workspaces &&
        noted->agents.size() == snapshot->agents.size() &&
        SharedList<PanexAgent>::forEachUnshared(
            noted->agents, snapshot->agents, [&](std::size_t i) {
                const PanexAgent& was = noted->agents[i];
                const PanexAgent& now = snapshot->agents[i];
                return was.paneID == now.paneID && was.workspaceID == now.workspaceID &&
                       was.isAgent() == now.isAgent();
            })) {
        // The newest lists replace the noted ones even though the inputs are equal, so the next
        // comparison runs against the latest snapshot.
        noted = Noted{snapshot->workspaces, snapshot->agents};
        return;
    }
    if (snapshot)
        noted = Noted{snapshot->workspaces, snapshot->agents};
    else
        noted.reset();
    ++inputScanCount;
    WorkspaceProjectionInputs now(snapshot);
    // Equal inputs leave the generation alone, which keeps the built projection valid.
    if (inputs && *inputs == now)
        return;
    inputs = std::move(now);
    ++generation; // unsigned: wraps to 0 after its maximum
}

const WorkspaceProjection&
WorkspaceProjectionCache::projectionFor(const MachineSnapshot* snapshot,
                                        const WorkspaceProjectionConfiguration& config) {
    // The snapshot itself is not compared here: one that was not noted first would get the
    // previous rows. The returned reference is to the cache's own projection, which the next
    // rebuild overwrites.
    if (builtGeneration && *builtGeneration == generation && configuration &&
        *configuration == config)
        return projection;
    projection = WorkspaceProjection::build(snapshot, config);
    ++buildCount;
    builtGeneration = generation;
    configuration = config;
    return projection;
}

} // namespace tolvan
