/*
 * Builds the list of agents that can receive feedback from the machines' snapshots, then picks one
 * to preselect. The list keeps the order of machines and of agents within them, and the choice
 * relies on that order when it falls back to the first entry. Both functions work on their
 * arguments alone and keep no state.
 */
#include "app/review/ReviewRecipients.hpp"

#include <algorithm>

namespace tolvan {

std::string ReviewRecipient::menuText() const {
    return space.empty() ? title : title + " · " + space;
}

std::vector<ReviewRecipient> reviewRecipients(const RecipientMachines& machines,
                                              const std::optional<std::string>& machine) {
    std::vector<ReviewRecipient> offered;
    for (const auto& [name, snapshot] : machines) {
        // A machine may have no snapshot, so the pointer is tested before its agents are read.
        if ((machine && name != *machine) || !snapshot)
            continue;
        for (const PanexAgent& agent : snapshot->agents) {
            // Only a launched agent with a session can take feedback; an empty session id is
            // still one.
            if (agent.shell == true || agent.launchPending == true || !agent.sessionID)
                continue;
            std::string space;
            // An agent whose workspace is not in the snapshot keeps an empty space, and `menuText`
            // then shows the title alone.
            for (const PanexWorkspace& w : snapshot->workspaces)
                if (w.workspaceID == agent.workspaceID) {
                    space = w.label;
                    break;
                }
            offered.push_back({AgentRef{name, agent.paneID}, agent.title(), std::move(space),
                               ReviewTarget{agent.paneID, *agent.sessionID, agent.agent}});
        }
    }
    return offered;
}

std::optional<ReviewRecipient> defaultRecipient(const std::vector<ReviewRecipient>& offered,
                                                const std::optional<AgentRef>& from,
                                                const std::optional<ReviewTarget>& sourceTarget,
                                                const std::optional<AgentRef>& selectedAgent,
                                                const std::optional<std::string>& machine) {
    auto offeredAs = [&](const AgentRef& ref) -> std::optional<ReviewRecipient> {
        auto found = std::find_if(offered.begin(), offered.end(),
                                  [&](const ReviewRecipient& r) { return r.ref == ref; });
        return found == offered.end() ? std::nullopt : std::optional(*found);
    };
    // Both values are needed: the pane says where to send, and the target binds the feedback to
    // the session. The built recipient uses the agent's name as its title, since no offered entry
    // supplies one.
    if (from && sourceTarget) {
        // The page's own agent, even when it is no longer offered: the feedback is about its page.
        if (auto found = offeredAs(*from))
            return found;
        return ReviewRecipient{*from, sourceTarget->agent, "", *sourceTarget};
    }
    // A selection on another machine than the page's is passed over, and the first offered agent
    // is taken instead.
    if (selectedAgent && (!machine || selectedAgent->machine == *machine))
        return offeredAs(*selectedAgent);
    if (offered.empty())
        return std::nullopt;
    return offered.front();
}

} // namespace tolvan
