/*
 * Turns machine snapshots and the attention queue into maps keyed by pane, and numbers the
 * observers of a pane's state. A full build runs the one-machine update for each machine and then
 * files the queue in a single pass. Agents and status lines are merged in place, while queue
 * entries are erased and filled in again. All of it needs AgentRef to sort by machine first, so
 * that a machine's panes lie side by side in each map.
 */
#include "app/fleet/PaneState.hpp"

#include <algorithm>
#include <string_view>

namespace tolvan {

std::int64_t PaneState::addObserver(Observer observer) {
    // Numbers only go up, so removing an old one cannot hit a later observer, and observers are
    // told in the order they were added.
    std::int64_t id = nextObserver_++;
    observers_.emplace(id, std::move(observer));
    return id;
}

PaneIndex
PaneIndex::build(const std::vector<std::pair<std::string, const MachineSnapshot*>>& machines,
                 const std::vector<AttentionEntry>& queue) {
    PaneIndex index;
    // The queue is left out here so that it is not scanned once per machine; the loop below files
    // it, including entries of machines not in the list.
    for (const auto& [name, snapshot] : machines)
        index.update(name, snapshot, {});
    for (const AttentionEntry& entry : queue) {
        AgentRef ref = entry.ref();
        // try_emplace keeps the first entry of a pane. For a queue x1, y1, x2 on panes x and y,
        // `entries` holds x1 for x, and `allEntries` holds x1 and x2.
        index.entries.try_emplace(ref, entry);
        index.allEntries[ref].push_back(entry);
    }
    return index;
}

namespace {

/// The entries of `map` on `machine`: its keys sort by machine first.
template <typename Map> auto machineRange(Map& map, const std::string& machine) {
    // The empty string sorts before every other pane id, so this finds the machine's first key.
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

/// Sets the entries of `machine` in `map` to `fresh` (its panes and values; of two values of
/// one pane the later counts), erasing the entries of panes it lacks and leaving an entry whose
/// value `same` finds equal as it is: a machine's snapshot that changed one agent copies that
/// agent, not every agent of the machine.
template <typename Value, typename Fresh, typename Same, typename Make>
void replaceMachine(std::map<AgentRef, Value>& map, const std::string& machine,
                    std::vector<std::pair<std::string_view, const Fresh*>> fresh, Same same,
                    Make make) {
    // Sorting by pane matches the map's order, so one walk over both is enough. It must be stable:
    // the last of several equal panes is then the one given last, which the loop keeps.
    std::stable_sort(fresh.begin(), fresh.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    auto [at, to] = machineRange(map, machine);
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        if (i + 1 < fresh.size() && fresh[i + 1].first == fresh[i].first)
            continue;
        const auto& [pane, value] = fresh[i];
        // With a, c and d in the map and b and c fresh, a is erased here, b is inserted before c,
        // c is compared, and d goes in the final erase.
        while (at != to && std::string_view(at->first.pane) < pane)
            at = map.erase(at);
        if (at != to && at->first.pane == pane) {
            if (!same(at->second, *value))
                at->second = make(*value);
            ++at;
        } else {
            map.emplace_hint(at, AgentRef{machine, std::string(pane)}, make(*value));
        }
    }
    // Whatever the walk did not reach is stale. With nothing fresh this clears the whole machine,
    // which is how a null snapshot empties it.
    map.erase(at, to);
}

} // namespace

void PaneIndex::update(const std::string& machine, const MachineSnapshot* snapshot,
                       const std::vector<AttentionEntry>& queue) {
    // Both lists point into the snapshot, so it must stay unchanged until the merges are done.
    std::vector<std::pair<std::string_view, const PanexAgent*>> freshAgents;
    std::vector<std::pair<std::string_view, const StatusLine*>> freshLines;
    if (snapshot != nullptr) {
        freshAgents.reserve(snapshot->agents.size());
        for (const PanexAgent& agent : snapshot->agents)
            freshAgents.emplace_back(agent.paneID, &agent);
        if (snapshot->statusLines)
            for (const auto& [pane, line] : *snapshot->statusLines)
                freshLines.emplace_back(pane, &line);
    }
    // The multiplexer's focus moves often; no pane's view cares.
    replaceMachine(
        agents, machine, std::move(freshAgents),
        [](PanexAgent& kept, const PanexAgent& agent) {
            // Borrows the new focus flag so that the comparison covers every field but that one,
            // then restores the false that stored agents keep. An agent that only gained focus
            // therefore counts as equal and is not copied.
            kept.focused = agent.focused;
            bool same = kept == agent;
            kept.focused = false;
            return same;
        },
        [](const PanexAgent& agent) {
            PanexAgent copy = agent;
            copy.focused = false;
            return copy;
        });
    replaceMachine(
        statusLines, machine, std::move(freshLines),
        [](const StatusLine& kept, const StatusLine& line) { return kept == line; },
        [](const StatusLine& line) { return line; });
    // Erased before refilling, or the old entries would block try_emplace and pile up in
    // `allEntries`. The queue may hold other machines' entries; they are skipped.
    eraseMachine(entries, machine);
    eraseMachine(allEntries, machine);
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
