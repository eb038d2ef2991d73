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
    // Each field is copied from the index only when it differs: every pane of a machine is
    // brought up to date on each of its snapshots, and nearly all of them are as they were.
    auto set = [&ref](const auto& map, const auto& field, auto write) {
        auto at = map.find(ref);
        if (at == map.end() ? !field.has_value() : field && *field == at->second)
            return;
        write(at == map.end() ? std::nullopt : std::optional(at->second));
    };
    set(paneIndex_.agents, state.agent(), [&](auto value) { state.setAgent(std::move(value)); });
    set(paneIndex_.entries, state.entry(), [&](auto value) { state.setEntry(std::move(value)); });
    auto entries = paneIndex_.allEntries.find(ref);
    if (entries == paneIndex_.allEntries.end() ? !state.entries().empty()
                                               : state.entries() != entries->second)
        state.setEntries(entries != paneIndex_.allEntries.end() ? entries->second
                                                                : std::vector<AttentionEntry>{});
    set(paneIndex_.statusLines, state.statusLine(),
        [&](auto value) { state.setStatusLine(std::move(value)); });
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
