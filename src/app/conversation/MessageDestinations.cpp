/*
 * Lists the fleet's agents as targets for a message and adds its text to the draft of the chosen
 * one.
 */
#include "app/conversation/MessageDestinations.hpp"

#include "app/library/LibraryRules.hpp"

namespace tolvan {

std::vector<MessageDestination> MessageDestinations::of(const Fleet& fleet, const AgentRef& own) {
    std::vector<MessageDestination> out;
    for (const auto& [machine, agent] : fleet.allAgents()) {
        AgentRef ref{machine, agent.paneID};
        if (ref == own || !agent.isAgent())
            continue;
        // An agent whose space has no known name is still listed, with nothing after the dot.
        std::string space = fleet.spaceName(ref).value_or("");
        out.push_back({ref, agent.title() + " · " + space});
    }
    return out;
}

void MessageDestinations::send(Fleet& fleet, const AgentRef& destination, const std::string& text) {
    // The current draft is read and joined with the text before the edit, so what was already
    // typed is kept.
    fleet.prompts.editDraft(
        destination, Library::appendingParagraph(text, fleet.prompts.drafts.text(destination)));
    if (fleet.screen() == Screen::home)
        fleet.show(destination);
}

} // namespace tolvan
