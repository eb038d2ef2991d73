// Each pane's observed state, refreshed from the pane index, and the conversation feeds' hook.

#include "app/fleet/Fleet.hpp"

namespace tolvan {

PaneState& Fleet::paneState(const AgentRef& ref) {
    auto found = paneStates_.find(ref);
    if (found != paneStates_.end())
        return *found->second;
    PaneState& made = *paneStates_.emplace(ref, std::make_unique<PaneState>()).first->second;
    updatePaneState(made, ref);
    return made;
}

void Fleet::rebuildPaneIndex() {
    if (observedMachine_ && machine(*observedMachine_) != nullptr) {
        // One machine's snapshot: its panes alone are indexed and their states brought up to
        // date; the others' stay as they are.
        const std::string& name = *observedMachine_;
        const std::optional<MachineSnapshot>& snapshot = machine(name)->snapshot();
        std::set<AgentRef> before = paneIndex_.agentPanes(name);
        paneIndex_.update(name, snapshot ? &*snapshot : nullptr, queue());
        for (auto it = paneStates_.lower_bound(AgentRef{name, ""});
             it != paneStates_.end() && it->first.machine == name; ++it)
            updatePaneState(*it->second, it->first);
        if (const auto& feeds = pushes.conversationFeeds())
            if (paneIndex_.agentPanes(name) != before)
                feeds->agentPanes(paneIndex_.agentPanes());
        return;
    }
    std::vector<std::pair<std::string, const MachineSnapshot*>> snapshots;
    for (const auto& state : machines_)
        snapshots.emplace_back(state->name(), state->snapshot() ? &*state->snapshot() : nullptr);
    paneIndex_ = PaneIndex::build(snapshots, queue());
    for (const auto& [ref, state] : paneStates_)
        updatePaneState(*state, ref);
    if (const auto& feeds = pushes.conversationFeeds())
        feeds->agentPanes(paneIndex_.agentPanes());
}

void Fleet::updatePaneState(PaneState& state, const AgentRef& ref) {
    auto agent = paneIndex_.agents.find(ref);
    state.setAgent(agent != paneIndex_.agents.end() ? std::optional(agent->second) : std::nullopt);
    auto entry = paneIndex_.entries.find(ref);
    state.setEntry(entry != paneIndex_.entries.end() ? std::optional(entry->second) : std::nullopt);
    auto entries = paneIndex_.allEntries.find(ref);
    state.setEntries(entries != paneIndex_.allEntries.end() ? entries->second
                                                            : std::vector<AttentionEntry>{});
    auto line = paneIndex_.statusLines.find(ref);
    state.setStatusLine(line != paneIndex_.statusLines.end() ? std::optional(line->second)
                                                             : std::nullopt);
    refreshSelection(state, ref);
}

void Fleet::refreshSelection(PaneState& state, const AgentRef& ref) {
    bool selected = selectedAgent_ && *selectedAgent_ == ref;
    state.setSelected(selected);
    state.setKeyboardToken(selected ? std::optional<long>(focusRequest_) : std::nullopt);
}

void Fleet::selectionDidChange(const std::optional<AgentRef>& from,
                               const std::optional<AgentRef>& to) {
    auto refresh = [this](const std::optional<AgentRef>& ref) {
        if (!ref)
            return;
        // Panes nobody asked for get no state made here.
        auto found = paneStates_.find(*ref);
        if (found != paneStates_.end())
            refreshSelection(*found->second, *ref);
    };
    refresh(from);
    if (to != from)
        refresh(to);
}

} // namespace tolvan
