/*
 * Follows a sent message from its first showing until the transcript, a reply or a withdrawal
 * removes it. add() gives the message the user-message count at which it counts as recorded, and
 * setMark() brings the current count and prunes against it. replied() handles the other way out: a
 * failure returns the text to the draft, a finished send starts a timer. Messages live in one list
 * per pane in sending order, while carried_ and beforeSend_ are keyed by command and message id
 * and are cleared separately. Changes to what is shown end in changed_().
 */
#include "app/fleet/conversations/PendingMessages.hpp"

#include "app/fleet/Fleet.hpp"

#include <algorithm>

namespace tolvan {

namespace PendingMessageFiles {

std::vector<MessageAttachment> shownAttachments(const std::vector<Attachment>& attachments) {
    std::vector<MessageAttachment> out;
    // Only pictures advance the number: a picture, a file and a picture are labelled "Image 1",
    // the file's name and "Image 2".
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
        // A file of this computer's previews under its chip while the message waits, as it
        // will once the conversation shows it.
        shown.path = attachment.localPath;
        shown.type = attachment.type;
        out.push_back(std::move(shown));
    }
    return out;
}

Attachment fromStaged(const StagedAttachmentReference& reference) {
    Attachment attachment = Attachment::fromStaged(reference);
    attachment.isImage = isPictureType(reference.type);
    return attachment;
}

} // namespace PendingMessageFiles

std::vector<Attachment> PendingMessages::attachmentsOf(const std::vector<CommandImage>& images) {
    using namespace PendingMessageFiles;
    std::vector<Attachment> attachments;
    for (const CommandImage& image : images) {
        // A staged reference wins over inline data, and an image with neither is left out, so the
        // result can be shorter than the input.
        if (image.staged)
            attachments.push_back(fromStaged(*image.staged));
        else if (image.data)
            attachments.push_back(Attachment::fromInlineData(
                *image.data, image.name.value_or("Attachment." + image.type)));
    }
    return attachments;
}

using namespace PendingMessageFiles;

PendingMessage PendingMessages::add(const std::string& id, const std::string& text,
                                    const std::vector<Attachment>& attachments,
                                    const AgentRef& ref) {
    std::optional<ConversationMark> log = mark(ref);
    long epoch = log ? log->epoch : 0;
    long lastArrival = 0;
    std::vector<PendingMessage>& list = messages_[ref];
    // Searches from the newest message back for one of the current epoch; arrival numbers of an
    // earlier conversation say nothing about this one.
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if (it->epoch == epoch) {
            lastArrival = it->arrivesAt;
            break;
        }
    PendingMessage message;
    message.id = id;
    message.text = text;
    message.attachments = shownAttachments(attachments);
    if (std::optional<PanexAgent> found = fleet_.agent(ref); found && found->isAgent())
        message.submittingAgentName = found->agent;
    // With 3 user messages recorded and none pending, the first message gets 4 and a second sent
    // right after it gets 5. When the count reaches 4, prune() drops the first and keeps the
    // second. Taking the larger of the two numbers also covers a transcript that has moved past
    // the last pending message.
    message.arrivesAt = 1 + std::max(lastArrival, log ? log->userCount : 0L);
    message.epoch = epoch;
    list.push_back(message);
    changed_();
    return message;
}

void PendingMessages::replied(const CommandReply& reply, const AgentRef& ref,
                              const std::optional<std::string>& text,
                              const std::vector<Attachment>& attachments) {
    fleet_.prompts.lastTyped[ref] = std::chrono::system_clock::now();
    auto list = messages_.find(ref);
    PendingMessage* message = nullptr;
    if (list != messages_.end())
        for (PendingMessage& m : list->second)
            if (m.id == reply.id)
                message = &m;
    // The message may already have been pruned or withdrawn. Then only a failure still matters,
    // and it shows its error without touching the draft.
    if (message == nullptr) {
        if (reply.status == CommandReply::Status::failed)
            fleet_.prompts.setMessageError(ref, reply.error);
        return;
    }
    if (reply.status == CommandReply::Status::failed) {
        // From here `message` points at an erased element, and `list` is invalid once its entry is
        // erased, so this branch uses neither again and works from the parameters.
        std::erase_if(list->second, [&](const PendingMessage& m) { return m.id == reply.id; });
        if (list->second.empty())
            messages_.erase(list);
        changed_();
        std::optional<Draft> current = fleet_.prompts.drafts.get(ref);
        // Several messages of one pane can fail together (kept for an away machine, they go
        // at once when it is back): each one after the first joins the one given back before
        // it, as a paragraph of its own, as long as the user has not changed that draft.
        auto given = givenBack_.find(ref);
        // True only while the draft equals what the last failure put there. If "one" and then
        // "two" fail, the second finds "one" unchanged and the draft becomes "one\n\ntwo"; had the
        // user edited it, the draft would stay as edited and only the error would be shown.
        const bool untouched = given != givenBack_.end() && current && *current == given->second &&
                               !current->isEmpty();
        if (text && (!current || current->isEmpty() || untouched)) {
            Draft back{*text, attachments};
            if (untouched) {
                std::string before = current->text;
                while (!before.empty() && (before.back() == '\n' || before.back() == '\r'))
                    before.pop_back();
                back.text = before + "\n\n" + *text;
                back.attachments = current->attachments;
                back.attachments.insert(back.attachments.end(), attachments.begin(),
                                        attachments.end());
            }
            // Stored even when the draft already holds the same value, since the next failure
            // compares against it.
            givenBack_[ref] = back;
            if (!current || !(*current == back)) {
                fleet_.prompts.drafts.set(ref, back);
                fleet_.notify(FleetProperty::drafts);
            }
            fleet_.prompts.unconfirmedPromptDrafts.insert(ref);
            fleet_.prompts.promptInPanex.erase(ref);
        }
        fleet_.prompts.setMessageError(ref, reply.error.value_or("Not sent"));
        return;
    }
    message->status = reply.status;
    changed_();
    // Neither status is final: the message stays, showing its status, until a later reply or the
    // transcript settles it.
    if (reply.status == CommandReply::Status::held || reply.status == CommandReply::Status::queued)
        return;
    // Done: an agent that never records such input in its transcript would leave the message
    // shown for ever; otherwise it goes once the transcript has had time to show it.
    const std::string id = reply.id;
    // Without an agent name no plugin can be asked, so the message takes the timed way out below.
    if (message->submittingAgentName) {
        auto plugin = fleet_.inputPlugins.plugin(*message->submittingAgentName);
        if (plugin &&
            !plugin->waitsForRecordedInput(message->text, !message->attachments.empty())) {
            std::erase_if(list->second, [&](const PendingMessage& m) { return m.id == id; });
            changed_();
            return;
        }
    }
    // The timer can fire after the fleet is gone, so the weak pointer is tested before any member
    // is touched. The pane and id are captured by value and looked up again, because the list may
    // have changed or vanished meanwhile.
    std::weak_ptr<bool> alive = fleet_.alive();
    fleet_.mainQueue()->postAfter(deliveredLinger, [this, alive, ref, id] {
        if (!alive.lock())
            return;
        auto found = messages_.find(ref);
        if (found == messages_.end())
            return;
        // Nothing is erased when the transcript showed the message first, and then nobody is
        // notified.
        if (std::erase_if(found->second, [&](const PendingMessage& m) { return m.id == id; }) > 0)
            changed_();
    });
}

std::function<void(const CommandReply&)>
PendingMessages::replay(const std::string& id, const CommandActions::Prompt& prompt,
                        const AgentRef& ref) {
    add(id, prompt.text, {}, ref);
    if (!prompt.images.empty()) {
        std::vector<MessageAttachment> shown;
        for (const CommandImage& image : prompt.images) {
            MessageAttachment attachment;
            attachment.kind = isPictureType(image.type) ? MessageAttachment::Kind::image
                                                        : MessageAttachment::Kind::file;
            attachment.label = image.name.value_or("Attachment." + image.type);
            shown.push_back(std::move(attachment));
        }
        // back() is the message add() has just appended. Its labels are built from the command's
        // images here because add() was given no attachments.
        messages_[ref].back().attachments = std::move(shown);
    }
    // The handler owns copies of the images and text, since it can run long after `prompt` is
    // gone.
    return [this, alive = fleet_.alive(), images = prompt.images, ref,
            text = prompt.text](const CommandReply& reply) {
        if (!alive.lock())
            return;
        // The files come back to the draft as the command carried them.
        std::vector<Attachment> attachments;
        if (reply.status == CommandReply::Status::failed)
            attachments = attachmentsOf(images);
        replied(reply, ref, text, attachments);
    };
}

void PendingMessages::carry(const std::string& message, const std::string& answer) {
    if (answer.empty())
        return;
    // Forgotten with the messages they belong to, so the map stays as small as what is shown.
    std::erase_if(carried_, [&](const auto& one) { return !carries(one.first); });
    carried_[answer] = message;
    changed_();
}

bool PendingMessages::carries(const std::string& answer) const {
    auto found = carried_.find(answer);
    if (found == carried_.end())
        return false;
    // An entry in carried_ is not enough: once its message has left every pane's list, the answer
    // no longer counts as carried.
    for (const auto& [ref, list] : messages_)
        for (const PendingMessage& message : list)
            if (message.id == found->second)
                return true;
    return false;
}

std::optional<std::string> PendingMessages::answerOf(const std::string& message) const {
    for (const auto& [answer, carrier] : carried_)
        if (carrier == message)
            return answer;
    return std::nullopt;
}

void PendingMessages::withdrawn(const std::string& id, const AgentRef& ref, const std::string& text,
                                const std::vector<Attachment>& attachments) {
    if (auto list = messages_.find(ref); list != messages_.end()) {
        std::erase_if(list->second, [&](const PendingMessage& m) { return m.id == id; });
        if (list->second.empty())
            messages_.erase(list);
    }
    // The id is removed from both side maps as well, so no answer stays tied to it and no
    // take-back function outlives it.
    std::erase_if(carried_, [&](const auto& one) { return one.second == id; });
    beforeSend_.erase(id);
    changed_();
    Draft back{text, attachments};
    // With neither text nor files to return, the current draft is left exactly as it is.
    if (back.isEmpty())
        return;
    // What was typed since stays, after the message taken back: the message came first.
    if (std::optional<Draft> current = fleet_.prompts.drafts.get(ref);
        current && !current->isEmpty()) {
        // Taking back "first" while the draft holds "second" gives "first\n\nsecond"; the blank
        // line is added only when both sides have text. Files follow the same order.
        if (!back.text.empty() && !current->text.empty())
            back.text += "\n\n";
        back.text += current->text;
        back.attachments.insert(back.attachments.end(), current->attachments.begin(),
                                current->attachments.end());
    }
    fleet_.prompts.setDraft(ref, back);
    fleet_.prompts.unconfirmedPromptDrafts.insert(ref);
    fleet_.prompts.promptInPanex.erase(ref);
}

void PendingMessages::holdBeforeSend(const std::string& id,
                                     std::function<std::optional<Draft>()> takeBack) {
    beforeSend_[id] = std::move(takeBack);
}

void PendingMessages::sending(const std::string& id) {
    // Its row says what the command road allows from now on.
    if (beforeSend_.erase(id) > 0)
        changed_();
}

std::optional<Draft> PendingMessages::takeBackBeforeSend(const std::string& id) {
    auto found = beforeSend_.find(id);
    if (found == beforeSend_.end())
        return std::nullopt;
    // Moved out and erased before the call, so the function may itself call withdrawn() or
    // sending() for this id without destroying itself while it runs. A second request for the same
    // id finds nothing.
    std::function<std::optional<Draft>()> takeBack = std::move(found->second);
    beforeSend_.erase(found);
    return takeBack ? takeBack() : std::nullopt;
}

void PendingMessages::setMark(const AgentRef& ref, ConversationMark mark) {
    marks_[ref] = std::move(mark);
    // The mark has to be stored first, because prune() reads it back through mark().
    prune(ref);
}

std::optional<ConversationMark> PendingMessages::mark(const AgentRef& ref) const {
    auto found = marks_.find(ref);
    if (found == marks_.end())
        return std::nullopt;
    return found->second;
}

void PendingMessages::prune(const AgentRef& ref) {
    auto list = messages_.find(ref);
    std::optional<ConversationMark> log = mark(ref);
    // Without a mark there is nothing to compare with, so every message stays.
    if (list == messages_.end() || list->second.empty() || !log)
        return;
    std::vector<PendingMessage> kept;
    bool dropped = false;
    for (const PendingMessage& message : list->second) {
        // The tests run in order. A message still in the outbox stays whatever the transcript
        // shows. Within the same epoch the count decides: arrival 5 stays at count 4 and goes at
        // 5. After an epoch change the counts are not comparable, so "/new" and "/clear" go at
        // once, and other messages go when the new conversation holds exactly the same text.
        bool keep;
        if (fleet_.outbox().contains(message.id))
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
    // An unchanged list is not written back and causes no notification, so frequent marks stay
    // quiet.
    if (!dropped)
        return;
    list->second = std::move(kept);
    changed_();
}

} // namespace tolvan
