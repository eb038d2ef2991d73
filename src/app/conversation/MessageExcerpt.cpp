/*
 * Makes the records that a saved excerpt or a quote in review feedback needs. A message is
 * identified by its text and exact sent time: `messageID` hashes what `messageKey` writes, and
 * references and quotes carry that identifier. Where the time is known only to the millisecond,
 * `sentTime` has to run first, because the identifier and the search in `attachments` depend on
 * the full precision.
 */
#include "app/conversation/MessageExcerpt.hpp"

#include "core/records/Attachments.hpp"
#include "core/records/Characters.hpp"
#include "platform/Random.hpp"

#include <charconv>

namespace tolvan {

// The line feed is written even without a time. The format is part of the identity: a change to it
// alters the hashes, and identifiers stored before would no longer match.
std::string MessageExcerpt::messageKey(const std::string& text, const std::optional<Date>& sentAt) {
    std::string seconds;
    if (sentAt) {
        // Whole seconds and the fraction apart, so the fraction is not lost to the magnitude of
        // the nanosecond count.
        auto since = sentAt->time_since_epoch();
        // Rounding down keeps the fraction from being negative before 1970 too: -0.25 s becomes -1
        // and 0.75.
        auto whole = std::chrono::floor<std::chrono::seconds>(since);
        double value = static_cast<double>(whole.count()) +
                       std::chrono::duration<double>(since - whole).count();
        char buffer[64];
        auto result =
            std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
        // to_chars writes no terminating null, so the end comes from the returned pointer. A whole
        // number comes out without a point and gets ".0" below.
        seconds.assign(buffer, result.ptr);
        if (seconds.find('.') == std::string::npos)
            seconds += ".0";
    }
    return seconds + "\n" + text;
}

std::string MessageExcerpt::messageID(const std::string& text, const std::optional<Date>& sentAt) {
    return Attachments::sha256(messageKey(text, sentAt));
}

std::string MessageExcerpt::title(const std::string& excerpt) {
    std::size_t start = 0;
    // Lines of length zero are skipped, but one of spaces counts as a title. An empty excerpt
    // makes one pass and falls through to the default.
    while (start <= excerpt.size()) {
        std::size_t end = excerpt.find('\n', start);
        if (end == std::string::npos)
            end = excerpt.size();
        if (end > start) {
            std::string_view line(excerpt.data() + start, end - start);
            std::vector<std::string_view> perceived = characters::split(line);
            if (perceived.size() <= 80)
                return std::string(line);
            // The pieces are views into `line`, so the pointer difference is the byte offset of
            // the 80th character. Adding its size cuts after it and never inside a multi-byte
            // character.
            std::string_view last = perceived[79];
            return std::string(
                line.substr(0, static_cast<std::size_t>(last.data() - line.data()) + last.size()));
        }
        start = end + 1;
    }
    return "Excerpt";
}

std::vector<MessageAttachment>
MessageExcerpt::attachments(const std::optional<Transcript>& transcript, const std::string& text,
                            const std::optional<Date>& sentAt) {
    if (!transcript)
        return {};
    // Going from the back lets the newest of several equal messages win. The search ends at the
    // first match even if that entry has no attachments.
    for (auto entry = transcript->entries.rbegin(); entry != transcript->entries.rend(); ++entry)
        if (entry->text == text && entry->timestamp == sentAt)
            return entry->attachments.value_or(std::vector<MessageAttachment>{});
    return {};
}

std::optional<Date> MessageExcerpt::sentTime(const std::optional<Transcript>& transcript,
                                             const std::string& text,
                                             std::optional<std::int64_t> shownMillis) {
    if (!shownMillis)
        return std::nullopt;
    // The entry's time is cut the same way as the shown one: 5.123456 s gives 5123 and matches a
    // shown 5123, and the full timestamp is returned rather than the cut one.
    if (transcript)
        for (auto entry = transcript->entries.rbegin(); entry != transcript->entries.rend();
             ++entry)
            if (entry->timestamp && entry->text == text &&
                std::chrono::duration_cast<std::chrono::milliseconds>(
                    entry->timestamp->time_since_epoch())
                        .count() == *shownMillis)
                return entry->timestamp;
    // This fallback has lost what lay below the millisecond, so an identifier made from it can
    // differ from one made from the full time.
    return Date(std::chrono::milliseconds(*shownMillis));
}

std::vector<SavedLibraryAttachmentReference>
MessageExcerpt::references(const std::vector<MessageAttachment>& attachments,
                           const std::string& messageID) {
    std::vector<SavedLibraryAttachmentReference> out;
    for (std::size_t i = 0; i < attachments.size(); ++i) {
        const MessageAttachment& attachment = attachments[i];
        SavedLibraryAttachmentReference reference;
        // Without a path the identifier is made from the message and the position, as in
        // "#attachment-1" for the second one. The position counts attachments with a path as well.
        reference.identifier =
            attachment.path ? *attachment.path : messageID + "#attachment-" + std::to_string(i);
        reference.filename = attachment.label;
        if (attachment.kind == MessageAttachment::Kind::text)
            reference.contentType = "text/plain";
        // The size is in bytes, and stays unset when the attachment carries no text.
        if (attachment.text)
            reference.byteCount = static_cast<std::int64_t>(attachment.text->size());
        out.push_back(std::move(reference));
    }
    return out;
}

// Without an agent the conversation and the source title stay unset, while machine, pane and
// message are still recorded.
SavedLibraryProvenance MessageExcerpt::provenance(const AgentRef& pane,
                                                  const std::optional<PanexAgent>& agent,
                                                  const std::string& messageID, Date now) {
    SavedLibraryProvenance made;
    made.machine = pane.machine;
    made.conversationID = agent ? agent->sessionID : std::nullopt;
    made.paneID = pane.pane;
    made.messageID = messageID;
    if (agent)
        made.sourceTitle = agent->title();
    made.capturedAt = now;
    return made;
}

std::optional<ReviewTarget> MessageExcerpt::reviewTarget(const AgentRef& pane,
                                                         const std::optional<PanexAgent>& agent) {
    if (!agent || !agent->sessionID)
        return std::nullopt;
    return ReviewTarget{pane.pane, *agent->sessionID, agent->agent};
}

// Draft and comment get fresh random identifiers, so quoting the same passage twice makes two
// separate drafts.
ReviewFeedbackDraft MessageExcerpt::conversationQuote(const std::string& machine,
                                                      const ReviewTarget& target,
                                                      const std::string& message,
                                                      const std::string& quoted,
                                                      const std::optional<Date>& sentAt) {
    ReviewFeedbackDraft draft;
    draft.id = randomUUID();
    draft.machine = machine;
    draft.target = target;
    ReviewComment comment;
    comment.id = randomUUID();
    // The context names the message by the first 16 of its 64 hexadecimal digits. The hash covers
    // the whole message, not the quoted part.
    comment.context = "Conversation quote - session " + target.sessionID + " - message " +
                      messageID(message, sentAt).substr(0, 16);
    comment.quote = quoted;
    draft.comments.push_back(std::move(comment));
    return draft;
}

} // namespace tolvan
