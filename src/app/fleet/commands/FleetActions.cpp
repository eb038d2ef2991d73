// The multiplexer action road: a pane, tab or space action goes out as a command with its
// prediction, and the selection follows it: off a pane the action removes, onto a pane it opens,
// onto the real pane once the multiplexer names it, and back where it was when the action fails,
// unless the user navigated meanwhile. Also the three fixed-key operations.

#include "app/fleet/Fleet.hpp"

#include "app/fleet/commands/PaneInResult.hpp"
#include "core/overview/PanexAction.hpp"

#include <algorithm>

namespace tolvan {

namespace FleetActions {

/// The selection of the window at one moment.
struct Selection {
    // The three parts are compared together by the defaulted operator, so a change in one of them
    // is enough for run to count the selection as moved.
    std::optional<std::string> machine;
    std::optional<std::string> space;
    std::optional<AgentRef> agent;
    bool operator==(const Selection&) const = default;
};

/// What one action's reply handler needs of its call.
struct ActionCall {
    // Navigation counters as run left them; the reply handler touches the selection only while
    // they still match.
    NavigationStamp stamp;
    bool moved = false;
    Selection before;
    // Copied from the action: whether it opens a pane, which decides if a done reply is searched
    // for the real one.
    bool opens = false;
    std::string machine;
    // Empty when the action names no pane it will make; the selection then waits for the reply.
    std::optional<AgentRef> predicted;
    Fleet::ReplyHandler then;
};

} // namespace FleetActions

// Tries the remembered pane, then the multiplexer's focus, then the first pane of the layout. If
// the remembered pane was closed and the focus is still in the tab, the focused pane is returned.
// Nothing comes back without a snapshot, layouts, a matching tab or a pane in it.
std::optional<std::string> Fleet::shownPane(const std::string& name, const std::string& tab) const {
    MachineState* state = machine(name);
    if (state == nullptr || !state->snapshot() || !state->snapshot()->layouts)
        return std::nullopt;
    auto found =
        std::find_if(state->snapshot()->layouts->begin(), state->snapshot()->layouts->end(),
                     [&](const TabLayout& layout) { return layout.tabID == tab; });
    if (found == state->snapshot()->layouts->end())
        return std::nullopt;
    // The remembered pane and the multiplexer's focus are taken only while the tab still holds
    // them: a pane closed since, or moved to another tab, would select nothing, or the pane in
    // the tab it went to.
    auto inTab = [&](const std::string& pane) {
        return std::any_of(found->panes.begin(), found->panes.end(),
                           [&](const PaneFrame& frame) { return frame.paneID == pane; });
    };
    if (std::optional<std::string> remembered = paneMemory.lastInTab(name, tab);
        remembered && inTab(*remembered))
        return remembered;
    if (found->focusedPaneID && inTab(*found->focusedPaneID))
        return found->focusedPaneID;
    if (!found->panes.empty())
        return found->panes.front().paneID;
    return std::nullopt;
}

// The call record is shared with the reply handler, because moved and the final stamp are known
// only after the command has been issued.
std::string Fleet::run(const std::string& name, const PanexAction& action, ReplyHandler then) {
    auto call = std::make_shared<FleetActions::ActionCall>();
    call->before = {selectedMachine_, selectedSpace_, selectedAgent_};
    std::optional<PanexAgent> oldAgent;
    // Copied before the command goes out: the prediction may take this agent out of the snapshot,
    // and moveSelectionOff still needs its tab and space.
    if (selectedAgent_ && selectedAgent_->machine == name)
        oldAgent = agent(*selectedAgent_);
    // A first stamp for a reply that arrives before the command call returns, as CommandRoad::run
    // can do on failure; moved is still false then, so nothing is restored.
    call->stamp = {focusRequest_, navigationContext_};
    call->opens = action.opens;
    call->machine = name;
    if (action.made)
        call->predicted = AgentRef{name, *action.made};
    call->then = std::move(then);

    std::weak_ptr<bool> alive = alive_;
    auto handler = [this, alive, call](const CommandReply& reply) {
        if (!alive.lock())
            return;
        if (call->stamp == NavigationStamp{focusRequest_, navigationContext_}) {
            if (reply.status == CommandReply::Status::failed && call->moved) {
                setSelectedMachine(call->before.machine);
                setSelectedSpace(call->before.space);
                std::optional<PanexAgent> back;
                // The old agent is looked up again, since it may have gone while the command was
                // under way; the agent selection is then cleared.
                if (call->before.agent)
                    back = agent(*call->before.agent);
                if (back) {
                    setSelectedAgent(call->before.agent);
                    rememberPane(*call->before.agent, *back);
                } else {
                    setSelectedAgent(std::nullopt);
                }
            } else if (call->opens && reply.status == CommandReply::Status::done && reply.result) {
                if (std::optional<std::string> real = paneInResult(*reply.result)) {
                    AgentRef realRef{call->machine, *real};
                    // With no predicted pane the real one is shown once seen. If pane "a" was
                    // predicted and the reply names "b", the selection changes only while "a" is
                    // still selected; if both are the same it is already right.
                    if (!call->predicted)
                        showWhenSeen(realRef);
                    else if (*call->predicted != realRef && selectedAgent_ == call->predicted)
                        showWhenSeen(realRef);
                }
            }
        }
        // Runs even when the user has navigated. The road sees a handler for this command and
        // reports no failure itself, so one without a caller's handler is reported here.
        if (call->then)
            call->then(reply);
        else if (reply.status == CommandReply::Status::failed && commands.onCommandFailed)
            commands.onCommandFailed(reply.error.value_or("panex command failed"));
    };
    std::string id =
        run(name, CommandActions::Panex{action.method, action.params}, action.predict, handler);

    if (action.opens) {
        // Shown at once, ahead of the daemon's reply.
        if (call->predicted)
            show(*call->predicted);
    } else if (call->before.agent && oldAgent && selectedAgent_ == call->before.agent) {
        MachineState* state = machine(name);
        const std::string& gone = call->before.agent->pane;
        if (state && state->snapshot()) {
            const std::vector<PanexAgent>& agents = state->snapshot()->agents;
            auto has = [&](const std::string& pane) {
                return std::any_of(agents.begin(), agents.end(),
                                   [&](const PanexAgent& a) { return a.paneID == pane; });
            };
            // The snapshot is expected to carry the prediction by now, so a missing pane means
            // this action removes it; otherwise the selection stays.
            if (!has(gone))
                moveSelectionOff(name, *oldAgent, agents);
        }
    }
    FleetActions::Selection now{selectedMachine_, selectedSpace_, selectedAgent_};
    call->moved = !(now == call->before);
    // Stamped again after the moves above, so that they don't pass for navigation by the user and
    // block the restore.
    call->stamp = {focusRequest_, navigationContext_};
    return id;
}

// Picks the nearest agent left: the pane its tab shows, another in that tab, one in the same
// space, then the first of the machine. The replacement points into agents, which must stay
// unchanged until the end.
void Fleet::moveSelectionOff(const std::string& name, const PanexAgent& oldAgent,
                             const std::vector<PanexAgent>& agents) {
    const PanexAgent* replacement = nullptr;
    if (std::optional<std::string> shown = shownPane(name, oldAgent.tabID)) {
        // The shown pane may have no entry among the agents; the wider searches below then take
        // over.
        auto found = std::find_if(agents.begin(), agents.end(),
                                  [&](const PanexAgent& a) { return a.paneID == *shown; });
        if (found != agents.end())
            replacement = &*found;
    }
    auto first = [&](auto&& matches) -> const PanexAgent* {
        auto found = std::find_if(agents.begin(), agents.end(), matches);
        return found == agents.end() ? nullptr : &*found;
    };
    if (!replacement)
        replacement = first([&](const PanexAgent& a) { return a.tabID == oldAgent.tabID; });
    if (!replacement)
        replacement =
            first([&](const PanexAgent& a) { return a.workspaceID == oldAgent.workspaceID; });
    if (!replacement && !agents.empty())
        replacement = &agents.front();
    if (replacement) {
        AgentRef ref{name, replacement->paneID};
        if (std::optional<PanexAgent> held = agent(ref)) {
            setSelectedAgent(ref);
            rememberPane(ref, *held);
        }
    } else {
        setSelectedAgent(std::nullopt);
    }
    // The space follows only if the removed agent's space was the selected one; a user looking at
    // another space stays there.
    if (selectedMachine_ == name && selectedSpace_ == oldAgent.workspaceID)
        setSelectedSpace(replacement ? std::optional<std::string>(replacement->workspaceID)
                                     : std::nullopt);
}

// The cue plays before the command is issued, whatever its outcome; no prediction or reply handler
// is passed.
void Fleet::sendFixedKey(const AgentRef& ref, std::string_view cue, const std::string& key) {
    cues.play(cue);
    run(ref.machine, CommandActions::Input{ref.pane, std::nullopt, {key}, std::nullopt});
}

void Fleet::cycleMode(const AgentRef& ref) {
    sendFixedKey(ref, "select", "shift+tab");
}

void Fleet::controlC(const AgentRef& ref) {
    sendFixedKey(ref, "stop", "ctrl+c");
}

void Fleet::interrupt(const AgentRef& ref) {
    sendFixedKey(ref, "stop", "esc");
}

} // namespace tolvan
