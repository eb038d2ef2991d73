#pragma once
// The feedback a user writes on a review and sends to the agent as one message: the comments on
// quoted passages, each with the snapshot it was written against, the files sent along, and the
// draft that gathers them for one agent. The target a draft is meant for travels with the
// command that delivers it, so tolvand can refuse it once another agent runs in the pane.

#include "agentkit/JSON.hpp"
#include "core/commands/ReviewTarget.hpp"
#include "core/review/RepositoryReview.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tolvan {

struct PanexAgent;

/// True only when the agent in the pane is still the one the target names: the target has a
/// session, the row is a launched agent (no shell, no pending launch), and its pane, session and
/// agent kind equal the target's exactly.
bool matches(const ReviewTarget& target, const PanexAgent& agent);

/// The review snapshot a comment was written against.
struct ReviewRepositoryContext {
    std::string snapshotID;
    std::string fingerprint;
    RepositoryReviewScope scope = RepositoryReviewScope::uncommitted;
    std::optional<std::string> base;
    std::optional<std::string> head;

    bool operator==(const ReviewRepositoryContext&) const = default;
    JSON encode() const;
    /// Throws JSONError for a missing member or a scope other than "uncommitted" and "branch".
    static ReviewRepositoryContext decode(const JSON& json);
};

/// One comment: the heading that places it, the quoted passage and the reviewer's words.
struct ReviewComment {
    std::string id;
    std::string context;
    std::string quote;
    std::string text;
    std::optional<ReviewRepositoryContext> repository;

    bool operator==(const ReviewComment&) const = default;
    JSON encode() const;
    static ReviewComment decode(const JSON& json);
};

/// A file sent along with the feedback; its bytes travel as Base64 text.
struct ReviewFeedbackAttachment {
    std::string name;
    std::string data;

    bool operator==(const ReviewFeedbackAttachment&) const = default;
    JSON encode() const;
    /// Throws JSONError also when "data" is not Base64.
    static ReviewFeedbackAttachment decode(const JSON& json);
};

/// The comments for one agent, sent together as one message.
struct ReviewFeedbackDraft {
    std::string id;
    std::string machine;
    ReviewTarget target;
    std::vector<ReviewComment> comments;
    std::vector<ReviewFeedbackAttachment> attachments;
    /// The sending state the sending flows record; absent until one is recorded.
    std::optional<std::string> state;
    /// The user allowed sending although the repository changed after the comments' snapshot.
    std::optional<bool> allowsStaleRepositoryContext;

    bool operator==(const ReviewFeedbackDraft&) const = default;
    /// "attachments" is always written; a missing one reads as none.
    JSON encode() const;
    static ReviewFeedbackDraft decode(const JSON& json);

    /// The text typed into the agent's pane: per comment its context, an empty line, the quote
    /// with every line prefixed "> ", an empty line and the words; comments separated by an
    /// empty line, "---" and an empty line. Empty without comments; no trailing line feed.
    std::string message() const;
};

} // namespace tolvan
