#pragma once
// The feedback composer's rules, without Qt: what it offers for a draft in each state, and what
// a submission's reply does to the draft and its store. A draft that has a state was handed to
// the machine once: it is never sent again under its identifier, only its receipt is asked, or it
// becomes new feedback under a new identifier when the user asks.
//
// Threads: main thread only.

#include "core/commands/Command.hpp"
#include "core/review/ReviewFeedback.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tolvan {

class ReviewDraftStore;
struct PanexAgent;

namespace ReviewComposer {

inline constexpr const char* submitting = "Submitting feedback...";
inline constexpr const char* queued = "Queued for after the current turn.";

/// The agent's name as the composer writes it: each word's first letter upper case, the rest
/// lower case ("claude" reads "Claude", "CLAUDE code" reads "Claude Code").
std::string capitalisedAgent(const std::string& agent);
/// The composer's title: the recipient's own title when there is one, else the capitalised agent
/// name and " feedback".
std::string title(const ReviewFeedbackDraft& draft, const std::optional<std::string>& recipient);
/// "<machine> - <Agent> - after current turn": where the feedback goes, and when.
std::string recipientLine(const ReviewFeedbackDraft& draft);
/// "Pane <pane> - session <session>": what the feedback is pinned to.
std::string pinLine(const ReviewFeedbackDraft& draft);
/// A comment's heading: for lines of a repository change the file and its lines ("hello.py line
/// 2", "hello.py lines 2-4", the old lines when no new one is left); any other comment's context
/// as it stands.
std::string commentHeading(const ReviewComment& comment);

bool deliveryUnknown(const ReviewFeedbackDraft& draft);
bool canTryAsNew(const ReviewFeedbackDraft& draft);
bool allCommentsHaveText(const ReviewFeedbackDraft& draft);
/// Why new feedback cannot go to the pane: it holds another session, or no agent at all.
std::optional<std::string> pinnedSessionMessage(const ReviewFeedbackDraft& draft,
                                                const PanexAgent* agent);
bool canSend(const ReviewFeedbackDraft& draft, bool sending, const PanexAgent* agent);
/// The main button's title.
std::string actionTitle(const ReviewFeedbackDraft& draft, bool sending);

/// The repository snapshots the draft's comments were written against, each once, in comment
/// order; two are the same when snapshot, fingerprint, scope and base agree.
std::vector<ReviewRepositoryContext> repositoryContexts(const ReviewFeedbackDraft& draft);
/// Why sending waits for the user's confirmation after a freshness check.
std::string freshnessUnverified(const std::string& snapshotID, const std::string& error);
std::string freshnessMoved(const std::string& snapshotID);

/// Marks the draft as being submitted and keeps it; returns the copy that goes to the fleet
/// (without the state, unless the draft had one already: then its receipt is asked).
ReviewFeedbackDraft beginSubmit(ReviewFeedbackDraft& draft, ReviewDraftStore& store);
/// Applies the reply; true when delivery is confirmed and the composer closes.
bool finishSubmit(ReviewFeedbackDraft& draft, const CommandReply& reply, ReviewDraftStore& store);
/// The same comments as new feedback under a new identifier.
void tryAsNew(ReviewFeedbackDraft& draft, ReviewDraftStore& store,
              const std::function<std::string()>& newID);

} // namespace ReviewComposer

} // namespace tolvan
