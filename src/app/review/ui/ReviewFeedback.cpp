/*
 * Carries a feedback draft from typing to sending. A first submit runs checkFreshness, which
 * fetches one repository snapshot per context in turn and compares fingerprints; send then passes
 * a copy to the controller, and finishSubmit decides from the reply whether the draft is done.
 * Answers come later, so their callbacks compare the counters they started with: generation_ for
 * the open review, freshnessRun_ for the check under way. resetComposer goes with each change of
 * draft, or an answer about the old one would count for the new.
 */
#include "app/review/ui/ReviewViewModel.hpp"

#include "app/fleet/Fleet.hpp"
#include "app/fleet/ui/QtText.hpp"
#include "app/review/ReviewComposer.hpp"
#include "app/review/ReviewController.hpp"
#include "platform/Random.hpp"

#include <QPointer>

// The review's feedback: the comments' texts, the check that the repository has not moved under
// them, and the submit that sends the draft to its agent; the draft is saved in its store at
// each change, so a restart finds it as it was left.

namespace tolvan {

void ReviewViewModel::setCommentText(int row, const QString& text) {
    auto& draft = screen_.feedbackDraft;
    if (!draft || draft->state || row < 0 || row >= static_cast<int>(draft->comments.size()))
        return;
    const std::string value = text.toStdString();
    // An unchanged text stops before the save and the signal, so a view that writes back what it
    // was given does not start another round.
    if (draft->comments[static_cast<std::size_t>(row)].text == value)
        return;
    draft->comments[static_cast<std::size_t>(row)].text = value;
    store_.save(*draft);
    // The editor holds the text it shows; only the derived values are told.
    emit changed();
}

// Drops what was learned about the previous draft. Raising freshnessRun_ makes a check still under
// way discard its answer without calling its done.
void ReviewViewModel::resetComposer() {
    sending_ = false;
    lastReply_.reset();
    acknowledgedStale_ = false;
    checkingFreshness_ = false;
    freshnessReason_.reset();
    ++freshnessRun_;
}

// Tells done whether the user must confirm before sending. done may run before this returns, when
// there is no editable draft or nothing to compare, or after the last answer. It does not run at
// all if the review, the run or the draft has gone meanwhile, so whoever ends a check early must
// reset the busy flags, as resetComposer does.
void ReviewViewModel::checkFreshness(std::function<void(bool mustConfirm)> done) {
    const auto& draft = screen_.feedbackDraft;
    if (!draft || draft->state) {
        done(false);
        return;
    }
    std::vector<ReviewRepositoryContext> contexts = ReviewComposer::repositoryContexts(*draft);
    if (contexts.empty()) {
        freshnessReason_.reset();
        done(screen_.staleReason().has_value());
        return;
    }
    checkingFreshness_ = true;
    update();
    checkContext(0, std::move(contexts), ++freshnessRun_, std::move(done));
}

void ReviewViewModel::checkContext(std::size_t index, std::vector<ReviewRepositoryContext> contexts,
                                   std::uint64_t run, std::function<void(bool)> done) {
    // Past the last context every fingerprint has matched, so an earlier reason is dropped and
    // only the screen's own stale reason can still ask for confirmation.
    if (index == contexts.size()) {
        freshnessReason_.reset();
        checkingFreshness_ = false;
        update();
        done(screen_.staleReason().has_value());
        return;
    }
    const ReviewFeedbackDraft& draft = *screen_.feedbackDraft;
    // A copy, because the vector it comes from is moved into the callback, which needs this entry
    // as well.
    const ReviewRepositoryContext context = contexts[index];
    QPointer<ReviewViewModel> self(this);
    const std::uint64_t generation = generation_;
    // One snapshot at a time, each against the pane the feedback is for.
    ReviewController(fleet_).repositoryReview(
        AgentRef{draft.machine, draft.target.pane}, context.scope, context.base,
        [self, generation, run, index, contexts = std::move(contexts), context,
         done = std::move(done)](ReviewAnswer<RepositoryReviewSnapshot> answer) mutable {
            if (!self || self->generation_ != generation || self->freshnessRun_ != run ||
                !self->screen_.feedbackDraft)
                return;
            // The first failure ends the walk. A snapshot that could not be fetched asks for
            // confirmation just as a moved one does, with its own wording.
            if (!answer.value || answer.value->fingerprint != context.fingerprint) {
                self->freshnessReason_ =
                    answer.value ? ReviewComposer::freshnessMoved(context.snapshotID)
                                 : ReviewComposer::freshnessUnverified(
                                       context.snapshotID, answer.error.value_or("unknown error"));
                self->checkingFreshness_ = false;
                self->update();
                done(true);
                return;
            }
            self->checkContext(index + 1, std::move(contexts), run, std::move(done));
        });
}

void ReviewViewModel::submit() {
    if (!canSend())
        return;
    if (screen_.feedbackDraft->state) {
        send();
        return;
    }
    // A draft not yet sent is checked against the repository first, at every press.
    sending_ = true;
    update();
    QPointer<ReviewViewModel> self(this);
    const std::string id = screen_.feedbackDraft->id;
    checkFreshness([self, id](bool mustConfirm) {
        if (!self || !self->screen_.feedbackDraft || self->screen_.feedbackDraft->id != id)
            return;
        // Without an acknowledgement this press ends here, and sending_ is cleared so the user can
        // act. Once setAcknowledgedStale(true) has been called, another press repeats the check
        // and goes on to send.
        if (mustConfirm && !self->acknowledgedStale_) {
            self->sending_ = false;
            self->update();
            return;
        }
        self->send();
    });
}

// Needs a draft: submit tests for one on both of its ways here. The stale permission is set on the
// copy, not on the draft the composer shows.
void ReviewViewModel::send() {
    ReviewFeedbackDraft copy = ReviewComposer::beginSubmit(*screen_.feedbackDraft, store_);
    // Sent on purpose against the snapshot it was written for, although it has moved since.
    if (!copy.state && effectiveStaleReason() && acknowledgedStale_)
        copy.allowsStaleRepositoryContext = true;
    sending_ = true;
    update();
    QPointer<ReviewViewModel> self(this);
    const std::uint64_t generation = generation_;
    const std::string id = screen_.feedbackDraft->id;
    ReviewController(fleet_).submitReviewFeedback(copy, [self, generation,
                                                         id](const CommandReply& reply) {
        if (!self || self->generation_ != generation)
            return;
        self->sending_ = false;
        auto& draft = self->screen_.feedbackDraft;
        if (!draft || draft->id != id)
            return;
        self->lastReply_ = reply;
        if (ReviewComposer::finishSubmit(*draft, reply, self->store_)) {
            self->screen_.status = "Feedback sent to " +
                                   self->screen_.snapshotAgentTitle.value_or(draft->target.agent) +
                                   ".";
            // The draft goes only after the status text above has read the agent's name from it.
            draft.reset();
            self->feedbackPane_.reset();
            self->screen_.selectedRange.reset();
        }
        self->update();
    });
}

void ReviewViewModel::showFeedback(const ReviewFeedbackDraft& draft) {
    // With no review open, paneAgent has no other way to find the recipient than the draft's own
    // pane.
    if (!ref_)
        feedbackPane_ = AgentRef{draft.machine, draft.target.pane};
    screen_.feedbackDraft = draft;
    store_.save(draft);
    resetComposer();
    // A moved repository shows in the composer before the user presses Send.
    checkFreshness([](bool) {});
    update();
}

void ReviewViewModel::cancelDraft() {
    // Saved before it is let go, so cancelling empties the composer but keeps the draft in the
    // store.
    if (screen_.feedbackDraft)
        store_.save(*screen_.feedbackDraft);
    screen_.feedbackDraft.reset();
    feedbackPane_.reset();
    resetComposer();
    update();
}

void ReviewViewModel::tryAsNew() {
    if (!screen_.feedbackDraft || !ReviewComposer::canTryAsNew(*screen_.feedbackDraft))
        return;
    ReviewComposer::tryAsNew(*screen_.feedbackDraft, store_, [] { return randomUUID(); });
    // The reply belongs to the earlier attempt; if kept, draftState could show its error beside
    // the new one.
    lastReply_.reset();
    update();
}

} // namespace tolvan
