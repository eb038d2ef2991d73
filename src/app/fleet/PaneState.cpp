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
    for (const auto& [name, snapshot] : machines)
        index.update(name, snapshot, {});
    for (const AttentionEntry& entry : queue) {
        AgentRef ref = entry.ref();
        index.entries.try_emplace(ref, entry);
        index.allEntries[ref].push_back(entry);
    }
    return index;
}

namespace {

/// The entries of `map` on `machine`: its keys sort by machine first.
template <typename Map> auto machineRange(Map& map, const std::string& machine) {
    auto from = map.lower_bound(AgentRef{machine, ""});
    auto to = from;
    while (to != map.end() && to->first.machine == machine)
        ++to;
    return std::pair(from, to);
}

template <typename Map> void eraseMachine(Map& map, const std::string& machine) {
    auto [from, to] = machineRange(map, machine);
    map.erase(from, to);
}

} // namespace

void PaneIndex::update(const std::string& machine, const MachineSnapshot* snapshot,
                       const std::vector<AttentionEntry>& queue) {
    eraseMachine(agents, machine);
    eraseMachine(entries, machine);
    eraseMachine(allEntries, machine);
    eraseMachine(statusLines, machine);
    if (snapshot != nullptr) {
        for (const PanexAgent& agent : snapshot->agents) {
            PanexAgent copy = agent;
            // The multiplexer's focus moves often; no pane's view cares.
            copy.focused = false;
            agents.insert_or_assign(AgentRef{machine, agent.paneID}, std::move(copy));
        }
        if (snapshot->statusLines)
            for (const auto& [pane, line] : *snapshot->statusLines)
                statusLines.insert_or_assign(AgentRef{machine, pane}, line);
    }
    for (const AttentionEntry& entry : queue) {
        AgentRef ref = entry.ref();
        if (ref.machine != machine)
            continue;
        entries.try_emplace(ref, entry);
        allEntries[ref].push_back(entry);
    }
}

std::set<AgentRef> PaneIndex::agentPanes(const std::string& machine) const {
    std::set<AgentRef> panes;
    auto [from, to] = machineRange(agents, machine);
    for (auto it = from; it != to; ++it)
        if (it->second.isAgent())
            panes.insert(it->first);
    return panes;
}

std::set<AgentRef> PaneIndex::agentPanes() const {
    std::set<AgentRef> panes;
    for (const auto& [ref, agent] : agents)
        if (agent.isAgent())
            panes.insert(ref);
    return panes;
}

} // namespace tolvan
