#include "app/fleet/PaneState.hpp"

namespace tolvan {

std::int64_t PaneState::addObserver(Observer observer) {
    std::int64_t id = nextObserver_++;
    observers_.emplace(id, std::move(observer));
    return id;
}

PaneIndex
PaneIndex::build(const std::vector<std::pair<std::string, const MachineSnapshot*>>& machines,
                 const std::vector<AttentionEntry>& queue) {
    PaneIndex index;
    for (const auto& [name, snapshot] : machines) {
        if (snapshot == nullptr)
            continue;
        for (const PanexAgent& agent : snapshot->agents) {
            PanexAgent copy = agent;
            // The multiplexer's focus moves often; no pane's view cares.
            copy.focused = false;
            index.agents.insert_or_assign(AgentRef{name, agent.paneID}, std::move(copy));
        }
        if (snapshot->statusLines)
            for (const auto& [pane, line] : *snapshot->statusLines)
                index.statusLines.insert_or_assign(AgentRef{name, pane}, line);
    }
    for (const AttentionEntry& entry : queue) {
        AgentRef ref = entry.ref();
        index.entries.try_emplace(ref, entry);
        index.allEntries[ref].push_back(entry);
    }
    return index;
}

std::set<AgentRef> PaneIndex::agentPanes() const {
    std::set<AgentRef> panes;
    for (const auto& [ref, agent] : agents)
        if (agent.isAgent())
            panes.insert(ref);
    return panes;
}

} // namespace tolvan
