// The message road: a pane's draft becomes a pending message shown at once and a prompt command
// (or the answer to the pane's open item) after its files are uploaded to the pane's machine, one
// message of a pane at a time; replies settle the pending message, and a failure gives the text
// back to the composer.

#include "app/composer/MessagesController.hpp"

#include "core/daemon/client/DaemonClient.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <thread>

namespace tolvan {

namespace messageroad {

constexpr std::size_t maxFiles = 10;
constexpr std::int64_t maxFileBytes = 104'857'600;
constexpr std::int64_t maxTotalBytes = 1'073'741'824;
constexpr std::int64_t chunkBytes = 4'194'304;

std::string trimmed(const std::string& text) {
    auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    std::size_t begin = 0, end = text.size();
    while (begin < end && blank(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && blank(static_cast<unsigned char>(text[end - 1])))
        --end;
    return text.substr(begin, end - begin);
}

std::int64_t sizeOf(const Attachment& attachment) {
    if (attachment.staged)
        return attachment.staged->size;
    if (attachment.localPath) {
        std::error_code error;
        auto size = std::filesystem::file_size(*attachment.localPath, error);
        if (!error)
            return static_cast<std::int64_t>(size);
    }
    return attachment.inlineData ? static_cast<std::int64_t>(attachment.inlineData->size()) : 0;
}

} // namespace messageroad

std::optional<std::string>
MessagesController::attachmentProblem(const std::vector<Attachment>& attachments,
                                      const std::string& name) const {
    if (attachments.empty())
        return std::nullopt;
    if (attachments.size() > messageroad::maxFiles)
        return "Tolvan sends at most " + std::to_string(messageroad::maxFiles) + " files at once";
    std::int64_t total = 0;
    for (const Attachment& attachment : attachments) {
        std::int64_t size = messageroad::sizeOf(attachment);
        if (size > messageroad::maxFileBytes)
            return attachment.name + " is too large. Files can be up to 100 MB.";
        total += size;
    }
    if (total > messageroad::maxTotalBytes)
        return std::string(
            "Those files are too large to stage together. Tolvan stages up to 1 GB at once.");
    if (sends(fleet_).attachmentUploader)
        return std::nullopt;
    MachineState* state = fleet_.machine(name);
    if (state == nullptr)
        return std::string("Machine not found");
    if (!state->link)
        return name + " is not connected";
    if (!state->link->takesFiles())
        return std::string("Update this machine’s Tolvan to send large attachments");
    return std::nullopt;
}

std::optional<MessageSendTarget> MessagesController::messageSendTarget(const AgentRef& ref) const {
    MachineState* state = fleet_.machine(ref.machine);
    std::optional<PanexAgent> found = fleet_.agent(ref);
    if (state == nullptr || !found || !found->isAgent())
        return std::nullopt;
    return MessageSendTarget{state->instanceID(), found->sessionID,
                             agentKindFromRawValue(found->agent).value_or(AgentKind::other)};
}

bool MessagesController::messageTargetStillMatches(const std::optional<MessageSendTarget>& target,
                                                   const AgentRef& ref) const {
    return !target || messageSendTarget(ref) == target;
}

void MessagesController::sendMessage(const AgentRef& ref, SendMode mode) {
    Draft draft = fleet_.prompts.drafts.get(ref).value_or(Draft{});
    if (draft.isEmpty())
        return;
    std::string text = messageroad::trimmed(draft.text);
    if (std::optional<std::string> problem = attachmentProblem(draft.attachments, ref.machine)) {
        fleet_.prompts.setMessageError(ref, std::move(*problem));
        fleet_.cues.play(InteractionCue::error);
        return;
    }
    UploadingMessageSend send{fleet_.commands.nextCommandID(), draft,       text, text, mode,
                              messageSendTarget(ref),          std::nullopt};
    if (auto lease = fleet_.prompts.exactPromptEditors.find(ref);
        lease != fleet_.prompts.exactPromptEditors.end())
        send.editorLease = lease->second.leaseID;
    fleet_.prompts.setMessageError(ref, std::nullopt);
    fleet_.prompts.setDraft(ref, std::nullopt);
    fleet_.prompts.unconfirmedPromptDrafts.erase(ref);
    fleet_.prompts.lastTyped[ref] = std::chrono::system_clock::now();
    fleet_.cues.play(InteractionCue::send);
    const bool behindUpload = sends(fleet_).uploading.contains(ref);
    // No command carries it while it waits behind an upload or uploads its own files, so the
    // user can still take it back; held so before it is shown, so that its row offers that from
    // the start.
    if (behindUpload || !draft.attachments.empty())
        fleet_.pending.holdBeforeSend(send.id, [fleet = &fleet_, ref, id = send.id] {
            return MessagesController(*fleet).takeBack(ref, id);
        });
    fleet_.pending.add(send.id, send.shown, draft.attachments, ref);
    if (behindUpload)
        sends(fleet_).queued[ref].push_back(std::move(send));
    else
        startMessageSend(std::move(send), ref);
}

void MessagesController::sendReview(const AgentRef& ref, const std::string& text,
                                    const std::optional<Attachment>& screenshot) {
    Draft review{text, {}};
    if (screenshot)
        review.attachments.push_back(*screenshot);
    // An empty review would be refused by the message road after it had replaced the composer's
    // draft, and the user's own text would be lost with nothing sent.
    if (review.isEmpty())
        return;
    std::optional<Draft> remembered = fleet_.prompts.drafts.get(ref);
    fleet_.prompts.setDraft(ref, review);
    sendMessage(ref, SendMode::steerNow);
    if (fleet_.prompts.drafts.get(ref))
        return; // refused: the review stays in the composer
    if (remembered && !remembered->isEmpty())
        fleet_.prompts.setDraft(ref, remembered);
}

void MessagesController::startMessageSend(UploadingMessageSend send, const AgentRef& ref) {
    MessageSendState& sends = MessagesController::sends(fleet_);
    sends.uploading[ref] = send;
    if (send.draft.attachments.empty()) {
        sends.uploading.erase(ref);
        sendPreparedMessage(send, ref, {});
        startNextQueuedSend(ref);
        return;
    }
    Fleet* fleet = &fleet_;
    std::weak_ptr<bool> alive = fleet_.alive();
    uploadAttachments(send.draft.attachments, ref, send.id, send.withdrawn,
                      [fleet, alive, send, ref](UploadResult result) {
                          if (!alive.lock())
                              return;
                          MessageSendState& sends = MessagesController::sends(*fleet);
                          auto uploading = sends.uploading.find(ref);
                          if (uploading == sends.uploading.end() || uploading->second.id != send.id)
                              return; // given up or withdrawn meanwhile
                          sends.uploading.erase(uploading);
                          // From here the command road (or the failure) says what becomes of it.
                          fleet->pending.sending(send.id);
                          MessagesController road(*fleet);
                          if (result.error) {
                              fleet->cues.play(InteractionCue::error);
                              fleet->prompts.setMessageError(ref, *result.error);
                              fleet->pending.replied(CommandReply::failed(send.id, *result.error),
                                                     ref, send.draft.text, send.draft.attachments);
                          } else {
                              road.sendPreparedMessage(send, ref, result.images);
                          }
                          road.startNextQueuedSend(ref);
                      });
}

void MessagesController::startNextQueuedSend(const AgentRef& ref) {
    MessageSendState& sends = MessagesController::sends(fleet_);
    if (sends.uploading.contains(ref))
        return;
    auto queued = sends.queued.find(ref);
    if (queued == sends.queued.end() || queued->second.empty())
        return;
    UploadingMessageSend next = std::move(queued->second.front());
    queued->second.erase(queued->second.begin());
    if (queued->second.empty())
        sends.queued.erase(queued);
    // One with files of its own stays this app's to take back until they are uploaded.
    if (next.draft.attachments.empty())
        fleet_.pending.sending(next.id);
    startMessageSend(std::move(next), ref);
}

std::optional<Draft> MessagesController::takeBack(const AgentRef& ref, const std::string& id) {
    MessageSendState& sends = MessagesController::sends(fleet_);
    if (auto uploading = sends.uploading.find(ref);
        uploading != sends.uploading.end() && uploading->second.id == id) {
        // The transfer stops before its next file, and its result is dropped: the daemon is
        // never given the message. The next message of the pane goes on its way once this
        // withdrawal has given the draft back.
        *uploading->second.withdrawn = true;
        Draft draft = std::move(uploading->second.draft);
        sends.uploading.erase(uploading);
        Fleet* fleet = &fleet_;
        std::weak_ptr<bool> alive = fleet_.alive();
        fleet_.mainQueue()->post([fleet, alive, ref] {
            if (alive.lock())
                MessagesController(*fleet).startNextQueuedSend(ref);
        });
        return draft;
    }
    auto queued = sends.queued.find(ref);
    if (queued == sends.queued.end())
        return std::nullopt;
    std::vector<UploadingMessageSend>& list = queued->second;
    auto found = std::find_if(list.begin(), list.end(),
                              [&](const UploadingMessageSend& one) { return one.id == id; });
    if (found == list.end())
        return std::nullopt;
    Draft draft = std::move(found->draft);
    list.erase(found);
    if (list.empty())
        sends.queued.erase(queued);
    return draft;
}

void MessagesController::uploadAttachments(const std::vector<Attachment>& attachments,
                                           const AgentRef& ref, const std::string& id,
                                           std::shared_ptr<const std::atomic<bool>> withdrawn,
                                           std::function<void(UploadResult)> done) {
    if (sends(fleet_).attachmentUploader) {
        sends(fleet_).attachmentUploader(attachments, ref, id, std::move(done));
        return;
    }
    MachineState* state = fleet_.machine(ref.machine);
    if (state == nullptr || !state->link || !state->link->takesFiles()) {
        done(UploadResult{{}, "Update this machine’s Tolvan to send large attachments"});
        return;
    }
    std::shared_ptr<const LineChannelOpener> opener = state->opener();
    std::weak_ptr<MainQueue> main = fleet_.mainQueue();
    // The upload blocks for as long as the files take; it runs on a thread of its own and hands
    // its result back to the main thread.
    std::thread([opener, attachments, ref, id, main, withdrawn, done = std::move(done)]() mutable {
        UploadResult result;
        try {
            DaemonClient client(opener);
            for (const Attachment& attachment : attachments) {
                if (*withdrawn)
                    break; // nobody waits for the rest
                if (attachment.staged) {
                    result.images.push_back(CommandImage::fromStaged(*attachment.staged));
                    continue;
                }
                // The daemon is told a safe base name and the type the bytes show, whatever
                // the draft called the file.
                std::string name = safeAttachmentName(attachment.name);
                std::string uploadID = id + "-" + attachment.id;
                StagedAttachmentReference reference;
                if (attachment.localPath) {
                    // Opened once: the type is told from the bytes the upload sends, and a
                    // FIFO or link put in the file's place is refused rather than waited on.
                    const AttachmentFile file(*attachment.localPath);
                    std::string type = sniffAttachmentType(file.head(32), attachment.name);
                    reference = client.uploadAttachmentFile(uploadID, file, name, type, ref.pane,
                                                            std::nullopt, messageroad::chunkBytes);
                } else {
                    std::string_view data = attachment.inlineData
                                                ? std::string_view(*attachment.inlineData)
                                                : std::string_view();
                    reference = client.uploadAttachmentData(
                        uploadID, data, name, sniffAttachmentType(data, attachment.name), ref.pane,
                        std::nullopt, messageroad::chunkBytes);
                }
                result.images.push_back(CommandImage::fromStaged(reference));
            }
        } catch (const std::exception& error) {
            result.images.clear();
            result.error = error.what();
        }
        if (auto queue = main.lock())
            queue->post([done = std::move(done), result = std::move(result)] { done(result); });
    }).detach();
}

void MessagesController::sendPreparedMessage(const UploadingMessageSend& send, const AgentRef& ref,
                                             const std::vector<CommandImage>& images) {
    if (!messageTargetStillMatches(send.target, ref)) {
        fleet_.pending.replied(
            CommandReply::failed(send.id,
                                 "The agent changed before this message was ready to send"),
            ref, send.draft.text, send.draft.attachments);
        return;
    }
    Fleet* fleet = &fleet_;
    std::weak_ptr<bool> alive = fleet_.alive();
    std::optional<CommandAction> action;
    // Written while the agent's machine is away, the message waits in the outbox, and what the
    // window showed of the agent is no longer so when it goes: the agent may have started over
    // and work a moment before it asks. Typed into the working agent then, its keys and its
    // Enter reached the question drawn as the work ended and became its answer. It goes into
    // the agent's prompt once the turn has ended instead, which is where an agent that queues
    // what is typed while it works would have put it anyway.
    SendMode mode = send.mode;
    if (const MachineState* machine = fleet_.machine(ref.machine);
        mode == SendMode::steerNow && machine && !machine->connected())
        mode = SendMode::afterTurn;
    auto typed = fleet_.prompts.promptInPanex.find(ref);
    if (typed != fleet_.prompts.promptInPanex.end() || send.editorLease) {
        std::string typedText =
            typed != fleet_.prompts.promptInPanex.end() ? typed->second : std::string();
        fleet_.prompts.lastTyped[ref] = std::chrono::system_clock::now();
        fleet_.prompts.promptInPanex[ref] = "";
        fleet_.prompts.exactPromptEditors.erase(ref);
        // Written while the pane showed no wait, it is for the prompt line only; with a wait
        // shown, the text typed into its field is the answer the user means.
        const std::optional<bool> forPrompt =
            fleet_.entry(ref) ? std::nullopt : std::optional<bool>(true);
        action = CommandActions::Prompt{ref.pane, send.draft.text,  typedText, mode,
                                        images,   send.editorLease, forPrompt};
    } else if (std::optional<AttentionEntry> open = fleet_.entry(ref)) {
        std::optional<std::string> choice;
        if (open->item.kind == AttentionKind::plan)
            choice = open->item.choices.empty() ? std::string("Revise") : open->item.choices.back();
        std::optional<std::string> text;
        if (!send.text.empty())
            text = send.text;
        const std::string answerID = fleet_.answer(
            *open, choice, text, images, std::nullopt,
            [fleet, alive, send, ref](const AnswerOutcome& outcome) {
                if (!alive.lock())
                    return;
                bool failedOutright = std::holds_alternative<AnswerOutcome::Failed>(outcome.value);
                CommandReply reply = outcome.succeeded()
                                         ? CommandReply{send.id, CommandReply::Status::done,
                                                        std::nullopt, std::nullopt}
                                         : CommandReply::failed(send.id, outcome.message());
                if (failedOutright)
                    fleet->pending.replied(reply, ref, send.draft.text, send.draft.attachments);
                else
                    fleet->pending.replied(reply, ref, std::nullopt, {});
            });
        // The message shows the answer it went as, once.
        fleet_.pending.carry(send.id, answerID);
        return;
    } else {
        action = CommandActions::Prompt{ref.pane, send.text,    std::nullopt,      mode,
                                        images,   std::nullopt, /*forPrompt=*/true};
    }

    Command command{send.id, std::move(*action), std::nullopt};
    if (std::optional<std::string> why = fleet_.commands.sendCommand(
            command, ref.machine,
            [fleet, alive, ref, draft = send.draft](const CommandReply& reply) {
                if (alive.lock())
                    fleet->pending.replied(reply, ref, draft.text, draft.attachments);
            }))
        fleet_.pending.replied(
            CommandReply::failed(send.id, "Command was not saved or sent. " + *why), ref,
            send.draft.text, send.draft.attachments);
    else
        // Its command waits in the outbox from now on: its row, shown before, reads again
        // whether it can still be taken back (else it offered no Withdraw until the next change
        // of the machine, seconds later).
        fleet_.notify(FleetProperty::pendingMessages);
}

void MessagesController::sendNow(const PendingMessage& message, const AgentRef& ref) {
    // One request per held message: the daemon delivers it once, and a second request would
    // only race the first.
    std::set<std::string>& sentNow = sends(fleet_).sentNow;
    if (message.status != CommandReply::Status::held || sentNow.contains(message.id))
        return;
    sentNow.insert(message.id);
    fleet_.cues.play(InteractionCue::send);
    fleet_.run(ref.machine, CommandActions::SendNow{message.id});
}

void MessagesController::sendQueuedNow() {
    const std::optional<AgentRef> selected = fleet_.selectedAgent();
    if (!selected)
        return;
    auto list = fleet_.pendingMessages().find(*selected);
    if (list == fleet_.pendingMessages().end())
        return;
    for (const PendingMessage& message : list->second)
        if (message.isQueued()) {
            PendingMessage held = message;
            sendNow(held, *selected);
            return;
        }
}

} // namespace tolvan
