// Each pane's conversation: pushed by its daemon and merged into the pane's log. Keeping the logs
// of the panes shown most recently across launches is the conversation feature's.

#include "app/fleet/conversations/ConversationPushes.hpp"

#include "app/fleet/Fleet.hpp"
#include "core/daemon/ConversationWatches.hpp"
#include "platform/Numbers.hpp"

#include <algorithm>

namespace tolvan {

std::int64_t ConversationPushes::conversationMaxEntries() const {
    std::optional<double> value = fleet_.config()["conversation.max_entries"].asDouble();
    return value ? clampToInteger<std::int64_t>(*value) : 0;
}

void ConversationPushes::showConversation(const AgentRef& ref) {
    fleet_.keptConversations.shownAt[ref] = std::chrono::system_clock::now();
    // The feeds keep every agent pane's conversation by demand; without them only the shown
    // pane's is watched.
    if (!feeds_)
        watchConversation(ref);
}

void ConversationPushes::watchConversation(const AgentRef& ref) {
    conversationWatches.insert(ref);
    MachineState* state = fleet_.machine(ref.machine);
    if (state == nullptr || !state->link || !state->link->takesConversations())
        return;
    std::optional<ConversationHave> have;
    const std::optional<ConversationLog>& log = fleet_.conversations.box(ref).log;
    if (log && log->generation)
        have = ConversationHave{*log->generation,
                                log->base + static_cast<std::int64_t>(log->entries.size())};
    try {
        state->link->watchConversation(ref.pane, have, conversationMaxEntries());
    } catch (const std::exception&) {
        // A closed link: the next link watches the pane again.
    }
}

void ConversationPushes::catchUp(const AgentRef& ref) {
    if (feeds_)
        feeds_->catchUp(ref);
    else
        watchConversation(ref);
}

void ConversationPushes::receiveConversation(const ConversationPush& push,
                                             const std::string& machineName) {
    if (feeds_) {
        feeds_->pushed(push, machineName);
        return;
    }
    AgentRef ref{machineName, push.pane};
    ConversationLog::ToolMode mode =
        ConversationLog::toolModeSetting(fleet_.config()["conversation.tool_calls"]);
    std::int64_t capacity = ConversationLog::capacityFor(conversationMaxEntries());
    const std::optional<ConversationLog>& held = fleet_.conversations.box(ref).log;
    if (push.kind == ConversationPush::Kind::append &&
        (!held || !held->continues(push.transcript))) {
        // A tail of something the app does not hold: ask for the whole conversation.
        MachineState* state = fleet_.machine(machineName);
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
        fleet_.conversations.setLog(ConversationLog(push.transcript, 0, mode, capacity), ref);
        return;
    }
    ConversationLog next = *held;
    next.configure(mode, capacity);
    next.merge(push.transcript);
    fleet_.conversations.setLog(std::move(next), ref);
}

void ConversationPushes::installConversationFeeds(std::shared_ptr<ConversationFeedHooks> feeds) {
    feeds_ = std::move(feeds);
    if (feeds_)
        feeds_->agentPanes(fleet_.paneIndex().agentPanes());
}

} // namespace tolvan
