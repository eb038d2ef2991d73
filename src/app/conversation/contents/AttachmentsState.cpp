/*
 * Decides what a row of attachment chips shows and what each click or finished fetch asks of the
 * view. A click folds an attachment with text at once; others go through `open`, which uses a
 * known local path or marks the index as loading and asks for a fetch. The view reports the end of
 * that fetch through `fetched` or `failed`, which clear the mark. Paths, marks and errors are kept
 * by attachment index, and the single `opened_` index means that opening one chip closes another.
 */
#include "app/conversation/contents/AttachmentsState.hpp"

#include "app/conversation/artifacts/ArtifactCards.hpp"

namespace tolvan {

namespace AttachmentFiles {

bool isInline(const MessageAttachment& attachment) {
    return artifacts::webPreviewable(artifacts::fileType(attachment)) ||
           attachment.kind == MessageAttachment::Kind::image;
}

std::string symbol(const MessageAttachment& attachment) {
    switch (attachment.kind) {
    case MessageAttachment::Kind::image:
        return "photo";
    case MessageAttachment::Kind::text:
        return "doc.plaintext";
    default:
        return "paperclip";
    }
}

std::string tooltip(const MessageAttachment& attachment) {
    if (attachment.path)
        return *attachment.path;
    return attachment.artifactID ? *attachment.artifactID : attachment.label;
}

} // namespace AttachmentFiles

AttachmentsState::AttachmentsState(std::vector<MessageAttachment> attachments)
    : attachments_(std::move(attachments)) {}

AttachmentsState::Accessory AttachmentsState::accessory(std::size_t index) const {
    if (!valid(index))
        return Accessory::none;
    const MessageAttachment& attachment = attachments_[index];
    // The order of the tests sets precedence: loading hides the other faces, and an error gives a
    // chevron even to a file that would otherwise get an arrow, because its message unfolds under
    // the chip.
    if (loading_.contains(index))
        return Accessory::progress;
    if (attachment.text || AttachmentFiles::isInline(attachment) || errors_.contains(index))
        return Accessory::chevron;
    if (attachment.path || attachment.artifactID)
        return Accessory::arrow;
    return Accessory::none;
}

AttachmentsState::Expansion AttachmentsState::expansion(std::size_t index) const {
    if (opened_ != index || !valid(index))
        return Expansion::none;
    if (attachments_[index].text)
        return Expansion::text;
    // A known local path comes before an error, so the error's text shows only while there is no
    // path.
    if (localPaths_.contains(index))
        return Expansion::preview;
    return errors_.contains(index) ? Expansion::error : Expansion::none;
}

std::optional<std::string> AttachmentsState::localPath(std::size_t index) const {
    const auto found = localPaths_.find(index);
    return found == localPaths_.end() ? std::nullopt : std::optional(found->second);
}

std::optional<std::string> AttachmentsState::error(std::size_t index) const {
    const auto found = errors_.find(index);
    return found == errors_.end() ? std::nullopt : std::optional(found->second);
}

AttachmentsState::Effect AttachmentsState::toggle(std::size_t index) {
    // With chip 2 open, toggling 2 closes it, and toggling 0 moves the expansion to 0.
    opened_ = opened_ == index ? std::nullopt : std::optional(index);
    return {.toggled = true};
}

AttachmentsState::Effect AttachmentsState::click(std::size_t index) {
    if (!valid(index))
        return {};
    return attachments_[index].text ? toggle(index) : open(index);
}

AttachmentsState::Effect AttachmentsState::open(std::size_t index) {
    if (!valid(index))
        return {};
    if (const auto path = localPath(index)) {
        // A file with a recorded error unfolds like an inline one instead of being handed out to
        // open again.
        if (AttachmentFiles::isInline(attachments_[index]) || errors_.contains(index))
            return toggle(index);
        return {.open = *path};
    }
    loading_.insert(index);
    // `fetched` does not clear errors, so one left from an earlier attempt has to go before the
    // new fetch starts.
    errors_.erase(index);
    return {.fetch = true};
}

AttachmentsState::Effect AttachmentsState::fetchAgain(std::size_t index) {
    // With the path still recorded, `open` would toggle or open the old copy instead of asking for
    // a fetch.
    localPaths_.erase(index);
    return open(index);
}

AttachmentsState::Effect AttachmentsState::fetched(std::size_t index,
                                                   std::optional<std::string> path) {
    if (!valid(index))
        return {};
    if (!path)
        return failed(index, "The artifact is unavailable");
    localPaths_[index] = *path;
    loading_.erase(index);
    if (AttachmentFiles::isInline(attachments_[index]))
        return toggle(index);
    return {.open = std::move(*path)};
}

AttachmentsState::Effect AttachmentsState::failed(std::size_t index, const std::string& reason) {
    if (!valid(index))
        return {};
    loading_.erase(index);
    errors_[index] = "Could not open attachment: " + reason;
    // Set directly and not through `toggle`, which would close a chip that is already open.
    opened_ = index;
    return {};
}

} // namespace tolvan
