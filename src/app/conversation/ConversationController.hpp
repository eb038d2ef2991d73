#pragma once
// What the conversation feature asks of the fleet: keeping the conversations of the panes shown
// most recently across launches, in the archive beside the configuration file, saved by a timer
// whenever a conversation changed. The logs themselves are the fleet's (`Fleet::conversations`);
// what the archive keeps between ticks is `Fleet::keptConversations`.
//
// Threads: main thread only, like the fleet. A controller holds nothing of its own: make one
// where it is needed (`ConversationController(fleet).saveConversations()`); the saver's timer
// holds the fleet's address and `Fleet::alive()`, never the controller.

#include "app/conversation/ConversationArchive.hpp"
#include "app/fleet/Fleet.hpp"

#include <optional>
#include <string>

namespace tolvan {

class ConversationController {
public:
    explicit ConversationController(Fleet& fleet) : fleet_(fleet) {}

    /// Opens the archive in `folder` (else "conversations" beside the configuration file),
    /// restores its conversations and row heights, and starts the saver. Once at launch.
    void keepConversations(const std::optional<std::string>& folder = std::nullopt);
    /// Writes the drafts now and, with an archive open, those of the 30 most recently shown
    /// panes' conversations whose log or row heights differ from what their files hold
    /// (removing every other file).
    void saveConversations();
    /// One tick of the saver: saves when a conversation was stored since the last tick (the
    /// first tick always saves).
    void saveChangedConversations();
    /// The open archive; nothing before `keepConversations`.
    std::optional<ConversationArchive> conversationArchive() const;

private:
    Fleet& fleet_;
};

} // namespace tolvan
