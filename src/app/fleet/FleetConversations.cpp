// Each pane's conversation: pushed by its daemon and merged into the pane's log. Keeping the logs
// of the panes shown most recently across launches is the conversation feature's.

#include "app/fleet/Fleet.hpp"
#include "core/daemon/ConversationWatches.hpp"
#include "platform/Numbers.hpp"

#include <algorithm>

namespace tolvan {

std::int64_t Fleet::conversationMaxEntries() const {
    std::optional<double> value = config_["conversation.max_entries"].asDouble();
    return value ? clampToInteger<std::int64_t>(*value) : 0;
}

void Fleet::showConversation(const AgentRef& ref) {
    keptConversations.shownAt[ref] = std::chrono::system_clock::now();
    // The feeds keep every agent pane's conversation by demand; without them only the shown
    // pane's is watched.
    if (!conversationFeeds_)
        watchConversation(ref);
}

void Fleet::watchConversation(const AgentRef& ref) {
    conversationWatches.insert(ref);
    MachineState* state = machine(ref.machine);
    if (state == nullptr || !state->link || !state->link->takesConversations())
        return;
    std::optional<ConversationHave> have;
    const std::optional<ConversationLog>& log = conversations.box(ref).log;
    if (log && log->generation)
        have = ConversationHave{*log->generation,
                                log->base + static_cast<std::int64_t>(log->entries.size())};
    try {
        state->link->watchConversation(ref.pane, have, conversationMaxEntries());
    } catch (const std::exception&) {
        // A closed link: the next link watches the pane again.
    }
}

void Fleet::receiveConversation(const ConversationPush& push, const std::string& machineName) {
    if (conversationFeeds_) {
        conversationFeeds_->pushed(push, machineName);
        return;
    }
    AgentRef ref{machineName, push.pane};
    ConversationLog::ToolMode mode =
        ConversationLog::toolModeSetting(config_["conversation.tool_calls"]);
    std::int64_t capacity = ConversationLog::capacityFor(conversationMaxEntries());
    const std::optional<ConversationLog>& held = conversations.box(ref).log;
    if (push.kind == ConversationPush::Kind::append &&
        (!held || !held->continues(push.transcript))) {
        // A tail of something the app does not hold: ask for the whole conversation.
        MachineState* state = machine(machineName);
        if (state != nullptr && state->link)
            try {
                state->link->watchConversation(push.pane, std::nullopt, conversationMaxEntries());
            } catch (const std::exception&) {
            }
        return;
    }
    if (held && held->mode == mode && held->capacity == std::max<std::int64_t>(capacity, 1) &&
        held->alreadyHolds(push.transcript))
        return;
    if (!held) {
        conversations.setLog(ConversationLog(push.transcript, 0, mode, capacity), ref);
        return;
    }
    ConversationLog next = *held;
    next.configure(mode, capacity);
    next.merge(push.transcript);
    conversations.setLog(std::move(next), ref);
}

} // namespace tolvan
