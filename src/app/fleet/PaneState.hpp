#pragma once
// What every view of one pane reads about it: the pane's agent record, the attention entries
// waiting on it, its status line, whether it is the selected pane and whether it is asked to take
// the keyboard. The fleet keeps one `PaneState` per pane for its whole life and refreshes them
// all from a `PaneIndex` it rebuilds whenever the machines, their snapshots or the queue change,
// so a view observes only its own pane's state, and a write that stores an equal value tells no
// observer.
//
// Threads: main thread only, like the fleet.

#include "agentkit/StatusLine.hpp"
#include "app/fleet/FleetTypes.hpp"
#include "core/panex/PanexAgent.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tolvan {

class PaneState {
public:
    enum class Field { agent, entry, entries, statusLine, isSelected, keyboardToken };
    using Observer = std::function<void(Field)>;

    PaneState() = default;
    PaneState(const PaneState&) = delete;
    PaneState& operator=(const PaneState&) = delete;

    /// The agent record of the pane's machine's newest snapshot, with `focused` false.
    const std::optional<PanexAgent>& agent() const { return agent_; }
    /// The pane's first entry in queue order.
    const std::optional<AttentionEntry>& entry() const { return entry_; }
    /// Every queue entry of the pane, in queue order.
    const std::vector<AttentionEntry>& entries() const { return entries_; }
    const std::optional<StatusLine>& statusLine() const { return statusLine_; }
    bool isSelected() const { return isSelected_; }
    /// The fleet's focus request counter while the pane is selected, else nothing.
    const std::optional<long>& keyboardToken() const { return keyboardToken_; }

    void setAgent(std::optional<PanexAgent> agent) {
        store(agent_, std::move(agent), Field::agent);
    }
    void setEntry(std::optional<AttentionEntry> entry) {
        store(entry_, std::move(entry), Field::entry);
    }
    void setEntries(std::vector<AttentionEntry> entries) {
        store(entries_, std::move(entries), Field::entries);
    }
    void setStatusLine(std::optional<StatusLine> line) {
        store(statusLine_, std::move(line), Field::statusLine);
    }
    void setSelected(bool selected) { store(isSelected_, selected, Field::isSelected); }
    void setKeyboardToken(std::optional<long> token) {
        store(keyboardToken_, token, Field::keyboardToken);
    }

    /// Hears every write that changed a field; the returned number removes it.
    std::int64_t addObserver(Observer observer);
    void removeObserver(std::int64_t id) { observers_.erase(id); }

private:
    template <typename T> void store(T& field, T value, Field which) {
        if (field == value)
            return;
        field = std::move(value);
        // A copy: an observer may remove itself while it is told.
        std::map<std::int64_t, Observer> observers = observers_;
        for (const auto& [id, observer] : observers)
            observer(which);
    }

    std::optional<PanexAgent> agent_;
    std::optional<AttentionEntry> entry_;
    std::vector<AttentionEntry> entries_;
    std::optional<StatusLine> statusLine_;
    bool isSelected_ = false;
    std::optional<long> keyboardToken_;
    std::map<std::int64_t, Observer> observers_;
    std::int64_t nextObserver_ = 0;
};

/// Every pane's facts as the machines' snapshots and the queue give them, keyed by pane.
struct PaneIndex {
    std::map<AgentRef, PanexAgent> agents;
    std::map<AgentRef, AttentionEntry> entries;
    std::map<AgentRef, std::vector<AttentionEntry>> allEntries;
    std::map<AgentRef, StatusLine> statusLines;

    /// The index of the snapshots (machines in order; a later agent of the same pane replaces an
    /// earlier one) and the queue (matched by the card's pane, so an entry reaches its pane's
    /// state even when the agent list lacks the pane).
    static PaneIndex
    build(const std::vector<std::pair<std::string, const MachineSnapshot*>>& machines,
          const std::vector<AttentionEntry>& queue);
    /// Makes the index of one machine again from its snapshot (none: the machine is gone or has
    /// none) and its entries of `queue`, leaving every other machine's as it was: what one
    /// machine's snapshot costs does not grow with the fleet's other machines.
    void update(const std::string& machine, const MachineSnapshot* snapshot,
                const std::vector<AttentionEntry>& queue);
    /// The panes whose agent is not a plain shell (an unknown flag counts as an agent).
    std::set<AgentRef> agentPanes() const;
    /// The same, of one machine.
    std::set<AgentRef> agentPanes(const std::string& machine) const;
};

} // namespace tolvan
