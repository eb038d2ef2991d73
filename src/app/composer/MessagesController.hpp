#pragma once
// The composer's message road: a pane's draft becomes a pending message shown at once and a prompt
// command (or the answer to the pane's open item) after its files are uploaded to the pane's
// machine, one message of a pane at a time; held messages are sent now on request, and review text
// steers the agent through the composer.

#include "app/composer/MessageSends.hpp"
#include "app/fleet/Fleet.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tolvan {

/// Sends the composers' messages, on the fleet it is given; the pending messages, their replies
/// and the drafts they give back are the fleet's.
/// Threads: main thread only, like the fleet. A controller holds nothing of its own: its state is
/// the composer's `sends` kept in the fleet; callbacks that outlive a call hold the fleet's address
/// and `Fleet::alive()`, never the controller.
class MessagesController {
public:
    explicit MessagesController(Fleet& fleet) : fleet_(fleet) {}

    using UploadResult = MessageSendState::UploadResult;

    /// The messages on their way (the composer's state kept in the fleet).
    static MessageSendState& sends(Fleet& fleet) { return fleet.featureState<MessageSendState>(); }

    /// Sends the pane's draft: checks its files, clears it, shows it as a pending message and
    /// sends it (after the files of an earlier message of the pane are uploaded).
    void sendMessage(const AgentRef& ref, SendMode mode);
    /// Asks the daemon to deliver a held message now; once per message.
    void sendNow(const PendingMessage& message, const AgentRef& ref);
    /// Sends the selected pane's first held message now.
    void sendQueuedNow();
    /// Sends review text (and the screenshot as its only file) to the pane's agent to steer it
    /// now, through the pane's composer, which afterwards holds again what the user had written
    /// there. A send the message road refuses leaves the review in the composer instead; a review
    /// without text or screenshot changes nothing.
    void sendReview(const AgentRef& ref, const std::string& text,
                    const std::optional<Attachment>& screenshot);
    /// The first problem of a draft's files for the machine, or nothing.
    std::optional<std::string> attachmentProblem(const std::vector<Attachment>& attachments,
                                                 const std::string& machine) const;
    std::optional<MessageSendTarget> messageSendTarget(const AgentRef& ref) const;

private:
    bool messageTargetStillMatches(const std::optional<MessageSendTarget>& target,
                                   const AgentRef& ref) const;
    void startMessageSend(UploadingMessageSend send, const AgentRef& ref);
    void startNextQueuedSend(const AgentRef& ref);
    /// Takes the pane's message `id` off this app's road before it is any command: out of
    /// those waiting behind an upload, or its own upload stopped. Its draft as written, or
    /// nothing when it is on neither.
    std::optional<Draft> takeBack(const AgentRef& ref, const std::string& id);
    void uploadAttachments(const std::vector<Attachment>& attachments, const AgentRef& ref,
                           const std::string& id,
                           std::shared_ptr<const std::atomic<bool>> withdrawn,
                           std::function<void(UploadResult)> done);
    void sendPreparedMessage(const UploadingMessageSend& send, const AgentRef& ref,
                             const std::vector<CommandImage>& images);

    Fleet& fleet_;
};

} // namespace tolvan
