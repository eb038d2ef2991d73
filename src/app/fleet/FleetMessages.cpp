// The message road: a pane's draft becomes a pending message shown at once and a prompt command
// (or the answer to the pane's open item) after its files are uploaded to the pane's machine, one
// message of a pane at a time; replies settle the pending message, and a failure gives the text
// back to the composer.

#include "app/fleet/Fleet.hpp"

#include "platform/Random.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <thread>

namespace tolvan {

namespace FleetMessages {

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

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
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

/// The first bytes of a file, for telling its type.
std::string headOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string head(32, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return head;
}

std::vector<MessageAttachment> shownAttachments(const std::vector<Attachment>& attachments) {
    std::vector<MessageAttachment> out;
    int images = 0;
    for (const Attachment& attachment : attachments) {
        MessageAttachment shown;
        if (attachment.isImage) {
            shown.kind = MessageAttachment::Kind::image;
            shown.label = "Image " + std::to_string(++images);
        } else {
            shown.kind = MessageAttachment::Kind::file;
            shown.label = attachment.name;
        }
        out.push_back(std::move(shown));
    }
    return out;
}

Attachment fromStaged(const StagedAttachmentReference& reference) {
    Attachment attachment = Attachment::fromStaged(reference);
    attachment.isImage = isPictureType(reference.type);
    return attachment;
}

} // namespace FleetMessages

// Values ---------------------------------------------------------------------------------------

std::string safeAttachmentName(std::string_view name) {
    std::size_t slash = name.find_last_of("/\\");
    if (slash != std::string_view::npos)
        name.remove_prefix(slash + 1);
    std::string out;
    for (char c : name)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f)
            out += c;
    std::size_t start = out.find_first_not_of(". ");
    out = start == std::string::npos ? std::string() : out.substr(start);
    if (out.size() > 200) {
        // Keep whole UTF-8 sequences: never cut before a continuation byte.
        std::size_t cut = 200;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80)
            --cut;
        out.resize(cut);
    }
    return out.empty() ? "attachment" : out;
}

std::string sniffAttachmentType(std::string_view bytes, std::string_view name) {
    auto starts = [&](std::string_view magic, std::size_t at = 0) {
        return bytes.size() >= at + magic.size() && bytes.substr(at, magic.size()) == magic;
    };
    if (starts("\x89PNG\r\n\x1a\n"))
        return "png";
    if (starts("\xff\xd8\xff"))
        return "jpg";
    if (starts("GIF87a") || starts("GIF89a"))
        return "gif";
    if (starts("RIFF") && starts("WEBP", 8))
        return "webp";
    if (starts("BM"))
        return "bmp";
    if (starts(std::string_view("II*\0", 4)) || starts(std::string_view("MM\0*", 4)))
        return "tiff";
    if (starts("ftypheic", 4) || starts("ftypheix", 4) || starts("ftypmif1", 4))
        return "heic";
    if (starts("%PDF-"))
        return "pdf";
    if (starts(std::string_view("PK\x03\x04", 4)))
        return "zip";
    std::string base = safeAttachmentName(name);
    std::size_t dot = base.rfind('.');
    if (dot != std::string::npos && dot + 1 < base.size() && base.size() - dot - 1 <= 10) {
        std::string extension = FleetMessages::lower(base.substr(dot + 1));
        if (std::all_of(extension.begin(), extension.end(),
                        [](unsigned char c) { return std::isalnum(c) != 0; }))
            return extension;
    }
    return "bin";
}

bool isPictureType(std::string_view type) {
    static const char* pictures[] = {"png",  "jpg",  "jpeg", "gif", "webp",
                                     "heic", "heif", "tiff", "bmp"};
    std::string lowered = FleetMessages::lower(type);
    return std::any_of(std::begin(pictures), std::end(pictures),
                       [&](const char* p) { return lowered == p; });
}

// Sending --------------------------------------------------------------------------------------

void Fleet::setMessageError(const AgentRef& ref, std::optional<std::string> text) {
    auto found = messageErrors_.find(ref);
    if (text) {
        if (found != messageErrors_.end() && found->second == *text)
            return;
        messageErrors_[ref] = std::move(*text);
    } else {
        if (found == messageErrors_.end())
            return;
        messageErrors_.erase(found);
    }
    notify(FleetProperty::messageErrors);
}

std::optional<std::string> Fleet::attachmentProblem(const std::vector<Attachment>& attachments,
                                                    const std::string& name) const {
    if (attachments.empty())
        return std::nullopt;
    if (attachments.size() > FleetMessages::maxFiles)
        return "Tolvan sends at most " + std::to_string(FleetMessages::maxFiles) + " files at once";
    std::int64_t total = 0;
    for (const Attachment& attachment : attachments) {
        std::int64_t size = FleetMessages::sizeOf(attachment);
        if (size > FleetMessages::maxFileBytes)
            return attachment.name + " is too large. Files can be up to 100 MB.";
        total += size;
    }
    if (total > FleetMessages::maxTotalBytes)
        return std::string(
            "Those files are too large to stage together. Tolvan stages up to 1 GB at once.");
    if (attachmentUploader)
        return std::nullopt;
    MachineState* state = machine(name);
    if (state == nullptr)
        return std::string("Machine not found");
    if (!state->link)
        return name + " is not connected";
    if (!state->link->takesFiles())
        return std::string("Update this machine’s Tolvan to send large attachments");
    return std::nullopt;
}

std::optional<MessageSendTarget> Fleet::messageSendTarget(const AgentRef& ref) const {
    MachineState* state = machine(ref.machine);
    std::optional<PanexAgent> found = agent(ref);
    if (state == nullptr || !found || !found->isAgent())
        return std::nullopt;
    return MessageSendTarget{state->instanceID(), found->sessionID,
                             agentKindFromRawValue(found->agent).value_or(AgentKind::other)};
}

bool Fleet::messageTargetStillMatches(const std::optional<MessageSendTarget>& target,
                                      const AgentRef& ref) const {
    return !target || messageSendTarget(ref) == target;
}

void Fleet::sendMessage(const AgentRef& ref, SendMode mode) {
    Draft draft = drafts.get(ref).value_or(Draft{});
    if (draft.isEmpty())
        return;
    std::string text = FleetMessages::trimmed(draft.text);
    if (std::optional<std::string> problem = attachmentProblem(draft.attachments, ref.machine)) {
        setMessageError(ref, std::move(*problem));
        playSound(InteractionCue::error);
        return;
    }
    UploadingMessageSend send{nextCommandID(),        draft,       text, text, mode,
                              messageSendTarget(ref), std::nullopt};
    if (auto lease = exactPromptEditors.find(ref); lease != exactPromptEditors.end())
        send.editorLease = lease->second.leaseID;
    setMessageError(ref, std::nullopt);
    if (drafts.get(ref)) {
        drafts.set(ref, std::nullopt);
        notify(FleetProperty::drafts);
    }
    unconfirmedPromptDrafts.erase(ref);
    lastTyped[ref] = std::chrono::system_clock::now();
    playSound(InteractionCue::send);
    addPendingMessage(send.id, send.shown, draft.attachments, ref);
    if (uploadingMessageSends_.contains(ref))
        queuedMessageSends_[ref].push_back(std::move(send));
    else
        startMessageSend(std::move(send), ref);
}

void Fleet::sendReview(const AgentRef& ref, const std::string& text,
                       const std::optional<Attachment>& screenshot) {
    Draft review{text, {}};
    if (screenshot)
        review.attachments.push_back(*screenshot);
    // An empty review would be refused by the message road after it had replaced the composer's
    // draft, and the user's own text would be lost with nothing sent.
    if (review.isEmpty())
        return;
    std::optional<Draft> remembered = drafts.get(ref);
    if (remembered != review) {
        drafts.set(ref, review);
        notify(FleetProperty::drafts);
    }
    sendMessage(ref, SendMode::steerNow);
    if (drafts.get(ref))
        return; // refused: the review stays in the composer
    if (remembered && !remembered->isEmpty()) {
        drafts.set(ref, remembered);
        notify(FleetProperty::drafts);
    }
}

void Fleet::startMessageSend(UploadingMessageSend send, const AgentRef& ref) {
    uploadingMessageSends_[ref] = send;
    if (send.draft.attachments.empty()) {
        uploadingMessageSends_.erase(ref);
        sendPreparedMessage(send, ref, {});
        startNextQueuedSend(ref);
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    uploadAttachments(
        send.draft.attachments, ref, send.id, [this, alive, send, ref](UploadResult result) {
            if (!alive.lock())
                return;
            auto uploading = uploadingMessageSends_.find(ref);
            if (uploading == uploadingMessageSends_.end() || uploading->second.id != send.id)
                return; // given up meanwhile
            uploadingMessageSends_.erase(uploading);
            if (result.error) {
                playSound(InteractionCue::error);
                setMessageError(ref, *result.error);
                messageReplied(CommandReply::failed(send.id, *result.error), ref, send.draft.text,
                               send.draft.attachments);
            } else {
                sendPreparedMessage(send, ref, result.images);
            }
            startNextQueuedSend(ref);
        });
}

void Fleet::startNextQueuedSend(const AgentRef& ref) {
    if (uploadingMessageSends_.contains(ref))
        return;
    auto queued = queuedMessageSends_.find(ref);
    if (queued == queuedMessageSends_.end() || queued->second.empty())
        return;
    UploadingMessageSend next = std::move(queued->second.front());
    queued->second.erase(queued->second.begin());
    if (queued->second.empty())
        queuedMessageSends_.erase(queued);
    startMessageSend(std::move(next), ref);
}

void Fleet::uploadAttachments(const std::vector<Attachment>& attachments, const AgentRef& ref,
                              const std::string& id, std::function<void(UploadResult)> done) {
    if (attachmentUploader) {
        attachmentUploader(attachments, ref, id, std::move(done));
        return;
    }
    MachineState* state = machine(ref.machine);
    if (state == nullptr || !state->link || !state->link->takesFiles()) {
        done(UploadResult{{}, "Update this machine’s Tolvan to send large attachments"});
        return;
    }
    std::shared_ptr<const LineChannelOpener> opener = state->opener();
    std::weak_ptr<MainQueue> main = main_;
    // The upload blocks for as long as the files take; it runs on a thread of its own and hands
    // its result back to the main thread.
    std::thread([opener, attachments, ref, id, main, done = std::move(done)]() mutable {
        UploadResult result;
        try {
            DaemonClient client(opener);
            for (const Attachment& attachment : attachments) {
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
                    std::string type = sniffAttachmentType(
                        FleetMessages::headOf(*attachment.localPath), attachment.name);
                    reference = client.uploadAttachmentFile(uploadID, *attachment.localPath, name,
                                                            type, ref.pane, std::nullopt,
                                                            FleetMessages::chunkBytes);
                } else {
                    std::string_view data = attachment.inlineData
                                                ? std::string_view(*attachment.inlineData)
                                                : std::string_view();
                    reference = client.uploadAttachmentData(
                        uploadID, data, name, sniffAttachmentType(data, attachment.name), ref.pane,
                        std::nullopt, FleetMessages::chunkBytes);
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

void Fleet::sendPreparedMessage(const UploadingMessageSend& send, const AgentRef& ref,
                                const std::vector<CommandImage>& images) {
    if (!messageTargetStillMatches(send.target, ref)) {
        messageReplied(CommandReply::failed(
                           send.id, "The agent changed before this message was ready to send"),
                       ref, send.draft.text, send.draft.attachments);
        return;
    }
    std::optional<CommandAction> action;
    auto typed = promptInPanex.find(ref);
    if (typed != promptInPanex.end() || send.editorLease) {
        std::string typedText = typed != promptInPanex.end() ? typed->second : std::string();
        lastTyped[ref] = std::chrono::system_clock::now();
        promptInPanex[ref] = "";
        exactPromptEditors.erase(ref);
        action = CommandActions::Prompt{ref.pane,  send.draft.text, typedText,
                                        send.mode, images,          send.editorLease};
    } else if (std::optional<AttentionEntry> open = entry(ref)) {
        std::optional<std::string> choice;
        if (open->item.kind == AttentionKind::plan)
            choice = open->item.choices.empty() ? std::string("Revise") : open->item.choices.back();
        std::optional<std::string> text;
        if (!send.text.empty())
            text = send.text;
        std::weak_ptr<bool> alive = alive_;
        answer(*open, choice, text, images, std::nullopt,
               [this, alive, send, ref](const AnswerOutcome& outcome) {
                   if (!alive.lock())
                       return;
                   bool failedOutright =
                       std::holds_alternative<AnswerOutcome::Failed>(outcome.value);
                   CommandReply reply = outcome.succeeded()
                                            ? CommandReply{send.id, CommandReply::Status::done,
                                                           std::nullopt, std::nullopt}
                                            : CommandReply::failed(send.id, outcome.message());
                   if (failedOutright)
                       messageReplied(reply, ref, send.draft.text, send.draft.attachments);
                   else
                       messageReplied(reply, ref, std::nullopt, {});
               });
        return;
    } else {
        action = CommandActions::Prompt{ref.pane,  send.text, std::nullopt,
                                        send.mode, images,    std::nullopt};
    }

    Command command{send.id, std::move(*action), std::nullopt};
    auto failBeforeStored = [&](const std::string& why) {
        messageReplied(CommandReply::failed(send.id, "Command was not saved or sent. " + why), ref,
                       send.draft.text, send.draft.attachments);
    };
    if (commandPersistenceError_) {
        failBeforeStored(*commandPersistenceError_);
        return;
    }
    try {
        outbox_.add(command, ref.machine);
    } catch (const std::exception& error) {
        failBeforeStored(error.what());
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    commandHandlers_[send.id] = [this, alive, ref, draft = send.draft](const CommandReply& reply) {
        if (alive.lock())
            messageReplied(reply, ref, draft.text, draft.attachments);
    };
    if (machine(ref.machine)) {
        reapplyOutbox(ref.machine);
        deliverCommand(command, ref.machine);
    } else {
        recordReply(CommandReply::failed(send.id, "Machine not found"), ref.machine);
    }
}

// Pending messages -----------------------------------------------------------------------------

PendingMessage Fleet::addPendingMessage(const std::string& id, const std::string& text,
                                        const std::vector<Attachment>& attachments,
                                        const AgentRef& ref) {
    std::optional<ConversationMark> log = conversationMark(ref);
    long epoch = log ? log->epoch : 0;
    long lastArrival = 0;
    std::vector<PendingMessage>& list = pendingMessages_[ref];
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if (it->epoch == epoch) {
            lastArrival = it->arrivesAt;
            break;
        }
    PendingMessage message;
    message.id = id;
    message.text = text;
    message.attachments = FleetMessages::shownAttachments(attachments);
    if (std::optional<PanexAgent> found = agent(ref); found && found->isAgent())
        message.submittingAgentName = found->agent;
    message.arrivesAt = 1 + std::max(lastArrival, log ? log->userCount : 0L);
    message.epoch = epoch;
    list.push_back(message);
    notify(FleetProperty::pendingMessages);
    return message;
}

void Fleet::messageReplied(const CommandReply& reply, const AgentRef& ref,
                           const std::optional<std::string>& text,
                           const std::vector<Attachment>& attachments) {
    lastTyped[ref] = std::chrono::system_clock::now();
    auto list = pendingMessages_.find(ref);
    PendingMessage* message = nullptr;
    if (list != pendingMessages_.end())
        for (PendingMessage& m : list->second)
            if (m.id == reply.id)
                message = &m;
    if (message == nullptr) {
        if (reply.status == CommandReply::Status::failed)
            setMessageError(ref, reply.error);
        return;
    }
    if (reply.status == CommandReply::Status::failed) {
        std::erase_if(list->second, [&](const PendingMessage& m) { return m.id == reply.id; });
        if (list->second.empty())
            pendingMessages_.erase(list);
        notify(FleetProperty::pendingMessages);
        std::optional<Draft> current = drafts.get(ref);
        if (text && (!current || current->isEmpty())) {
            Draft back{*text, attachments};
            if (!current || !(*current == back)) {
                drafts.set(ref, back);
                notify(FleetProperty::drafts);
            }
            unconfirmedPromptDrafts.insert(ref);
            promptInPanex.erase(ref);
        }
        setMessageError(ref, reply.error.value_or("Not sent"));
        return;
    }
    message->status = reply.status;
    notify(FleetProperty::pendingMessages);
    if (reply.status == CommandReply::Status::held || reply.status == CommandReply::Status::queued)
        return;
    // Done: an agent that never records such input in its transcript would leave the message
    // shown for ever; otherwise it goes once the transcript has had time to show it.
    const std::string id = reply.id;
    if (message->submittingAgentName) {
        auto plugin = inputPlugins.plugin(*message->submittingAgentName);
        if (plugin &&
            !plugin->waitsForRecordedInput(message->text, !message->attachments.empty())) {
            std::erase_if(list->second, [&](const PendingMessage& m) { return m.id == id; });
            notify(FleetProperty::pendingMessages);
            return;
        }
    }
    std::weak_ptr<bool> alive = alive_;
    main_->postAfter(deliveredMessageLinger, [this, alive, ref, id] {
        if (!alive.lock())
            return;
        auto found = pendingMessages_.find(ref);
        if (found == pendingMessages_.end())
            return;
        if (std::erase_if(found->second, [&](const PendingMessage& m) { return m.id == id; }) > 0)
            notify(FleetProperty::pendingMessages);
    });
}

void Fleet::replayedMessageReplied(const CommandReply& reply,
                                   const std::vector<CommandImage>& images, const AgentRef& ref,
                                   const std::string& text) {
    std::vector<Attachment> attachments;
    if (reply.status == CommandReply::Status::failed)
        for (const CommandImage& image : images) {
            if (image.staged)
                attachments.push_back(FleetMessages::fromStaged(*image.staged));
            else if (image.data)
                attachments.push_back(Attachment::fromInlineData(
                    *image.data, image.name.value_or("Attachment." + image.type)));
        }
    messageReplied(reply, ref, text, attachments);
}

void Fleet::sendNow(const PendingMessage& message, const AgentRef& ref) {
    // One request per held message: the daemon delivers it once, and a second request would
    // only race the first.
    if (message.status != CommandReply::Status::held || sentNow_.contains(message.id))
        return;
    sentNow_.insert(message.id);
    playSound(InteractionCue::send);
    run(ref.machine, CommandActions::SendNow{message.id});
}

void Fleet::sendQueuedNow() {
    if (!selectedAgent_)
        return;
    auto list = pendingMessages_.find(*selectedAgent_);
    if (list == pendingMessages_.end())
        return;
    for (const PendingMessage& message : list->second)
        if (message.isQueued()) {
            PendingMessage held = message;
            sendNow(held, *selectedAgent_);
            return;
        }
}

void Fleet::setConversationMark(const AgentRef& ref, ConversationMark mark) {
    conversationMarks_[ref] = std::move(mark);
    prunePendingMessages(ref);
}

std::optional<ConversationMark> Fleet::conversationMark(const AgentRef& ref) const {
    auto found = conversationMarks_.find(ref);
    if (found == conversationMarks_.end())
        return std::nullopt;
    return found->second;
}

void Fleet::prunePendingMessages(const AgentRef& ref) {
    auto list = pendingMessages_.find(ref);
    std::optional<ConversationMark> log = conversationMark(ref);
    if (list == pendingMessages_.end() || list->second.empty() || !log)
        return;
    std::vector<PendingMessage> kept;
    bool dropped = false;
    for (const PendingMessage& message : list->second) {
        bool keep;
        if (outbox_.contains(message.id))
            keep = true;
        else if (message.epoch == log->epoch)
            keep = log->userCount < message.arrivesAt;
        else if (message.text == "/new" || message.text == "/clear")
            keep = false;
        else
            keep = std::find(log->userTexts.begin(), log->userTexts.end(), message.text) ==
                   log->userTexts.end();
        if (keep)
            kept.push_back(message);
        else
            dropped = true;
    }
    if (!dropped)
        return;
    list->second = std::move(kept);
    notify(FleetProperty::pendingMessages);
}

} // namespace tolvan
