#pragma once
// A message of a conversation kept in the saved library as an excerpt, or quoted in review
// feedback: the message's stable identifier, the excerpt's title, the attachments the transcript
// holds for the message, where the excerpt came from, and the feedback draft that quotes it.

#include "agentkit/Transcript.hpp"
#include "app/fleet/FleetTypes.hpp"
#include "core/library/SavedLibraryItem.hpp"
#include "core/panex/PanexAgent.hpp"
#include "core/review/ReviewFeedback.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tolvan::MessageExcerpt {

/// Shown when a message is quoted from a pane whose agent has no captured session.
inline constexpr const char* noSessionNotice =
    "The agent needs a captured session before feedback can be sent.";
/// The prefix of the remembered feedback drafts opened from a conversation.
inline constexpr const char* feedbackDraftPrefix = "review.feedback.draft";

/// The sent time in seconds since 1970 in its shortest exact decimal form, always with a
/// fraction ("1734300000.0"), or empty; a line feed; the text.
std::string messageKey(const std::string& text, const std::optional<Date>& sentAt);
/// The SHA-256 of the message key, 64 lower-case hexadecimal digits.
std::string messageID(const std::string& text, const std::optional<Date>& sentAt);
/// The first non-empty line of the excerpt cut to 80 user-perceived characters; "Excerpt"
/// without one.
std::string title(const std::string& excerpt);
/// The attachments of the newest transcript entry with exactly this text and sent time (both
/// absent counts as equal); none without a match.
std::vector<MessageAttachment> attachments(const std::optional<Transcript>& transcript,
                                           const std::string& text,
                                           const std::optional<Date>& sentAt);
/// The sent time of the message a bubble shows, whose window knows it only to the millisecond
/// (`shownMillis`, the time cut down to whole milliseconds): the timestamp of the newest
/// transcript entry with exactly this text whose time cuts down to the same millisecond, so the
/// identifier and the attachments are the message's own; that millisecond when no entry has it;
/// nothing without a shown time.
std::optional<Date> sentTime(const std::optional<Transcript>& transcript, const std::string& text,
                             std::optional<std::int64_t> shownMillis);
/// One library reference per attachment, in order.
std::vector<SavedLibraryAttachmentReference>
references(const std::vector<MessageAttachment>& attachments, const std::string& messageID);
/// Where the excerpt came from, captured at `now`.
SavedLibraryProvenance provenance(const AgentRef& pane, const std::optional<PanexAgent>& agent,
                                  const std::string& messageID, Date now);
/// The agent feedback goes to: nothing without an agent or its session.
std::optional<ReviewTarget> reviewTarget(const AgentRef& pane,
                                         const std::optional<PanexAgent>& agent);
/// A new feedback draft with one comment quoting `quoted` of the message.
ReviewFeedbackDraft conversationQuote(const std::string& machine, const ReviewTarget& target,
                                      const std::string& message, const std::string& quoted,
                                      const std::optional<Date>& sentAt);

} // namespace tolvan::MessageExcerpt
