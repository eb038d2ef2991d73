#pragma once
// The messages shown in the panes' conversations before the agents' transcripts record them: added
// as a message is sent (or replayed from the outbox after a restart), settled by its replies (a
// failure gives the text back to an empty draft and shows the error under the composer), and
// dropped once the conversation shows them, or once delivered to an agent that never records such
// input. The composer's and the review's sends add them; the conversation feeds tell what each
// conversation shows.

#include "app/fleet/conversations/FleetMessages.hpp"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tolvan {

class Fleet;

class PendingMessages {
public:
    /// `changed` runs after every change (the fleet's notification of its pending messages).
    PendingMessages(Fleet& fleet, std::function<void()> changed)
        : fleet_(fleet), changed_(std::move(changed)) {}
    PendingMessages(const PendingMessages&) = delete;
    PendingMessages& operator=(const PendingMessages&) = delete;

    const std::map<AgentRef, std::vector<PendingMessage>>& all() const { return messages_; }
    /// How long a delivered message stays shown waiting for the transcript.
    double deliveredLinger = 15;

    /// Appends a pending message to the pane, expected at the conversation's next user message.
    PendingMessage add(const std::string& id, const std::string& text,
                       const std::vector<Attachment>& attachments, const AgentRef& ref);
    /// Shows a message the outbox kept from an earlier launch, with its files as the command
    /// names them; returns the handler of its replies.
    std::function<void(const CommandReply&)>
    replay(const std::string& id, const CommandActions::Prompt& prompt, const AgentRef& ref);
    /// Applies a reply to the pane's pending message; a failure gives `text` and `attachments`
    /// back to an empty draft and shows the error under the composer.
    void replied(const CommandReply& reply, const AgentRef& ref,
                 const std::optional<std::string>& text,
                 const std::vector<Attachment>& attachments);
    /// Drops the pane's pending messages its conversation now shows.
    void prune(const AgentRef& ref);
    /// The message `message` went as the answer `answer` (a message to a pane whose agent asks
    /// something answers it): the answer is the message's, shown by it alone.
    void carry(const std::string& message, const std::string& answer);
    /// Whether the command `answer` is carried by a message still shown.
    bool carries(const std::string& answer) const;
    /// The answer command the message went as, if it went as one.
    std::optional<std::string> answerOf(const std::string& message) const;
    /// The pane's message `id` was taken back before any daemon had it: it goes, and its text
    /// and files return to the pane's draft, before what the draft holds now (nothing is lost).
    void withdrawn(const std::string& id, const AgentRef& ref, const std::string& text,
                   const std::vector<Attachment>& attachments);
    /// The message `id` waits in this app behind another message's upload, not yet a command:
    /// `takeBack` takes it off that road and gives back its draft as written. Told before the
    /// message is added, so that what shows it knows from the start.
    void holdBeforeSend(const std::string& id, std::function<std::optional<Draft>()> takeBack);
    /// It leaves for its machine: from now on the command road holds it.
    void sending(const std::string& id);
    bool heldBeforeSend(const std::string& id) const { return beforeSend_.contains(id); }
    /// Takes the held message off its road: its draft, or nothing when none is held so.
    std::optional<Draft> takeBackBeforeSend(const std::string& id);
    /// Stores what the pane's conversation shows now and prunes its pending messages.
    void setMark(const AgentRef& ref, ConversationMark mark);
    std::optional<ConversationMark> mark(const AgentRef& ref) const;
    /// The files a command carries, as a draft holds them.
    static std::vector<Attachment> attachmentsOf(const std::vector<CommandImage>& images);

private:
    Fleet& fleet_;
    std::function<void()> changed_;
    std::map<AgentRef, std::vector<PendingMessage>> messages_;
    /// The draft a failed message last gave back to each pane, while the user leaves it as it is.
    std::map<AgentRef, Draft> givenBack_;
    std::map<AgentRef, ConversationMark> marks_;
    /// Message by answer command, for the messages that went as answers.
    std::map<std::string, std::string> carried_;
    /// By message, how to take back each one held before its send.
    std::map<std::string, std::function<std::optional<Draft>()>> beforeSend_;
};

} // namespace tolvan
