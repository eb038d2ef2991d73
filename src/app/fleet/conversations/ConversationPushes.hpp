#pragma once
// The panes' conversations as their daemons push them: which panes the fleet asked to push, the
// watch sent over a machine's link, and each push merged into the pane's log. Once the
// conversation feature installs its feeds (ConversationFeedHooks.hpp) they decide which panes'
// conversations are watched, loaded or polled and take every push; before that only the panes
// shown are watched.
//
// Threads: main thread only, like the fleet.

#include "app/fleet/conversations/ConversationFeedHooks.hpp"

#include <cstdint>
#include <memory>
#include <set>
#include <string>

namespace tolvan {

class Fleet;
struct ConversationPush;

class ConversationPushes {
public:
    explicit ConversationPushes(Fleet& fleet) : fleet_(fleet) {}
    ConversationPushes(const ConversationPushes&) = delete;
    ConversationPushes& operator=(const ConversationPushes&) = delete;

    /// The panes whose conversation the fleet asked the daemons to push.
    std::set<AgentRef> conversationWatches;
    /// "conversation.max_entries" truncated toward zero; 0 when it is not a number.
    std::int64_t conversationMaxEntries() const;
    /// Records that the pane's conversation is on screen and asks its daemon to push it.
    void showConversation(const AgentRef& ref);
    /// Asks the pane's daemon over its link to push the conversation beyond what is held.
    void watchConversation(const AgentRef& ref);
    /// Brings the pane's conversation up to date after the user changed it (an answer that went
    /// through): through the feeds when they are installed, else by watching it.
    void catchUp(const AgentRef& ref);
    /// Merges a pushed conversation into the pane's log; an appended part that does not continue
    /// the log asks for the whole conversation instead. With feeds installed, hands it to them.
    void receiveConversation(const ConversationPush& push, const std::string& machine);
    /// Installs the conversation feeds (once, by the conversation feature): from then on they
    /// decide which panes' conversations are watched, loaded or polled.
    void installConversationFeeds(std::shared_ptr<ConversationFeedHooks> feeds);
    const std::shared_ptr<ConversationFeedHooks>& conversationFeeds() const { return feeds_; }

private:
    Fleet& fleet_;
    std::shared_ptr<ConversationFeedHooks> feeds_;
};

} // namespace tolvan
