// The app's side of repository review: a daemon client for a machine that grants review, the
// snapshot, file page, pull-request and receipt requests run off the main thread, and review
// feedback sent to an agent as one durable prompt bound to the agent session it was written for.

#include "app/review/ReviewController.hpp"

#include "agentkit/Strings.hpp"
#include "core/daemon/client/DaemonClient.hpp"

#include <thread>

namespace tolvan {

namespace reviewrequests {

// Answered where the prompt may already have left: a receipt request that brings no reply, or a
// deadline that passes without one. The other failures here say that nothing was sent. This one
// must not, because a resend on its word could reach the agent twice.
const char* const deliveryUnknown =
    "Delivery unknown. Check the original conversation before sending new feedback.";

/// Runs the blocking request on a thread of its own and hands its answer to `done` on the main
/// thread while the fleet exists. The request holds the client, never the fleet.
template <typename T>
void request(const std::shared_ptr<MainQueue>& mainQueue, const std::weak_ptr<bool>& alive,
             std::unique_ptr<DaemonClient> client, std::function<T(DaemonClient&)> call,
             ReviewDone<T> done) {
    // Held weakly so that a slow request does not keep the queue alive. If the queue is gone when
    // the answer comes, the answer is dropped and `done` is not called.
    std::weak_ptr<MainQueue> main = mainQueue;
    // The thread is detached and outlives this call, so it owns copies or moved values of what it
    // uses. A captured reference to a parameter would dangle.
    std::thread([client = std::move(client), call = std::move(call), done = std::move(done), main,
                 alive]() mutable {
        ReviewAnswer<T> answer;
        // An exception leaving a thread's function ends the process, so a failed call becomes the
        // answer's error text and `value` stays empty.
        try {
            answer.value = call(*client);
        } catch (const std::exception& error) {
            answer.error = error.what();
        }
        if (auto queue = main.lock())
            queue->post([alive, done = std::move(done), answer = std::move(answer)] {
                // Checked here on the main thread rather than on the worker: the fleet could go
                // away between a check on the worker and the moment this callback runs.
                if (alive.lock())
                    done(answer);
            });
    }).detach();
}

// Names what has to be fetched, not what was seen: branch scope against main gives "branch:main",
// uncommitted changes without a base give "uncommitted:". The fingerprint stays out of the key, so
// comments drafted on different snapshots of one comparison share a single fetch.
std::string contextKey(const ReviewRepositoryContext& context) {
    return std::string(context.scope == RepositoryReviewScope::branch ? "branch" : "uncommitted") +
           ":" + context.base.value_or("");
}

} // namespace reviewrequests

// The pane is stored before the notification, so an observer that reads `reviewRequest` while
// handling it gets the new pane.
void ReviewController::requestReview(const AgentRef& ref) {
    fleet_.featureState<Asked>().ref = ref;
    fleet_.notify(FleetProperty::reviewRequest);
}

// Makes a new client on each call, which lets `request` move it to a thread of its own. The
// connection is checked before the capability, so a machine that is away is reported as not
// connected rather than as needing an update.
std::unique_ptr<DaemonClient> ReviewController::reviewClient(const std::string& name) const {
    MachineState* state = fleet_.machine(name);
    if (state == nullptr || !state->connected())
        throw ReviewClientFailure(name + " is not connected");
    if (!state->link || !state->link->takesRepositoryReview())
        throw ReviewClientFailure(
            "Update this machine’s Tolvan to review changes and send contextual feedback");
    return std::make_unique<DaemonClient>(state->opener());
}

// The lookup runs on the calling thread because it reads the fleet. When it fails, `done` runs
// before this method returns, so callers must have their state ready before they ask. Callers
// spell out T, since a lambda does not let the compiler deduce it from std::function.
template <typename T>
void ReviewController::ask(const std::string& machine, std::function<T(DaemonClient&)> call,
                           ReviewDone<T> done) {
    std::unique_ptr<DaemonClient> client;
    try {
        client = reviewClient(machine);
    } catch (const ReviewClientFailure& failure) {
        return done({std::nullopt, failure.description()});
    }
    reviewrequests::request<T>(fleet_.mainQueue(), fleet_.alive(), std::move(client),
                               std::move(call), std::move(done));
}

void ReviewController::repositoryReview(const AgentRef& ref, RepositoryReviewScope scope,
                                        const std::optional<std::string>& base,
                                        ReviewDone<RepositoryReviewSnapshot> done) {
    // The pane, scope and base are captured by value because the call runs on another thread after
    // the caller's references may have ended. The two requests below do the same.
    ask<RepositoryReviewSnapshot>(
        ref.machine,
        [pane = ref.pane, scope, base](DaemonClient& client) {
            return client.repositoryReview(pane, scope, base);
        },
        std::move(done));
}

void ReviewController::repositoryReviewFile(const AgentRef& ref, const std::string& snapshotID,
                                            const std::string& fileID, int offset,
                                            ReviewDone<RepositoryReviewPage> done) {
    ask<RepositoryReviewPage>(
        ref.machine,
        [pane = ref.pane, snapshotID, fileID, offset](DaemonClient& client) {
            return client.repositoryReviewFile(pane, snapshotID, fileID, offset);
        },
        std::move(done));
}

void ReviewController::repositoryReviewPR(const AgentRef& ref, const std::string& snapshotID,
                                          bool refresh, ReviewDone<RepositoryPRSummary> done) {
    ask<RepositoryPRSummary>(
        ref.machine,
        [pane = ref.pane, snapshotID, refresh](DaemonClient& client) {
            return client.repositoryReviewPR(pane, snapshotID, refresh);
        },
        std::move(done));
}

// Two levels of optional reach `done`: the outer one is empty when the request failed, the inner
// one when it succeeded but brought no reply for this id.
void ReviewController::reviewFeedbackReceipt(const std::string& name, const std::string& id,
                                             ReviewDone<std::optional<CommandReply>> done) {
    ask<std::optional<CommandReply>>(
        name, [id](DaemonClient& client) { return client.reviewFeedbackReceipt(id); },
        std::move(done));
}

// The checks run in a fixed order: blank comments, the machine, an earlier attempt, the outbox,
// the agent's session, then the repository's state. The earlier attempt and the outbox come before
// the session check, because feedback already on its way has to be followed up even if the session
// has changed since.
void ReviewController::submitReviewFeedback(const ReviewFeedbackDraft& draft,
                                            std::function<void(const CommandReply&)> done) {
    // Captures by reference, so it may be used only while this call runs. The callbacks below that
    // run later capture `done` and the draft by value.
    auto fail = [&](const std::string& error) { done(CommandReply::failed(draft.id, error)); };
    // One blank comment holds back the whole draft: "Rename this" together with "  " is refused,
    // as is a draft without comments.
    bool blank = draft.comments.empty();
    for (const ReviewComment& comment : draft.comments)
        blank = blank || strings::trimWhitespace(comment.text).empty();
    if (blank)
        return fail("Feedback was not sent: add a comment before sending feedback");
    // The client is discarded; the call is made for its exception, so that a machine that cannot
    // take reviews is reported as "not sent" before anything is queued.
    try {
        reviewClient(draft.machine);
    } catch (const ReviewClientFailure& failure) {
        return fail("Feedback was not sent: " + failure.description());
    }
    if (draft.state) {
        // It may already have reached the daemon: ask what became of it, never type it again.
        reviewFeedbackReceipt(
            draft.machine, draft.id,
            [id = draft.id, done](ReviewAnswer<std::optional<CommandReply>> a) {
                // A failed request and an answer without a reply end the same way: neither tells
                // whether the prompt arrived.
                if (a.value && *a.value)
                    done(**a.value);
                else
                    done(CommandReply::failed(id, reviewrequests::deliveryUnknown));
            });
        return;
    }
    if (fleet_.outbox().contains(draft.id))
        return sendReviewFeedback(draft, std::move(done));
    AgentRef ref{draft.machine, draft.target.pane};
    std::optional<PanexAgent> paneAgent = fleet_.agent(ref);
    if (!paneAgent || !matches(draft.target, *paneAgent))
        return fail("The agent session changed. Your feedback was not sent.");

    // Each distinct scope and base is fetched once; every context is checked against it.
    auto contexts = std::make_shared<std::vector<ReviewRepositoryContext>>();
    // Comments without a repository context need no check. If none has one, the list is empty and
    // the loop below goes straight to sending.
    for (const ReviewComment& comment : draft.comments)
        if (comment.repository)
            contexts->push_back(*comment.repository);
    auto fingerprints = std::make_shared<std::map<std::string, std::string>>();
    // A loop that pauses for each fetch and is called again with the same index. For contexts A,
    // A, B it fetches A, resumes at 0, passes 0 and 1 from the map, fetches B, resumes at 2 and
    // sends. It holds itself weakly, since a strong capture would be a cycle that is not freed;
    // the callback of a fetch in progress holds the strong reference that keeps it alive.
    auto check = std::make_shared<std::function<void(std::size_t)>>();
    std::weak_ptr<std::function<void(std::size_t)>> weakCheck = check;
    Fleet* fleet = &fleet_;
    *check = [fleet, draft, done, contexts, fingerprints, weakCheck](std::size_t index) {
        for (; index < contexts->size(); ++index) {
            const ReviewRepositoryContext& context = (*contexts)[index];
            std::string key = reviewrequests::contextKey(context);
            auto known = fingerprints->find(key);
            if (known == fingerprints->end()) {
                auto self = weakCheck.lock();
                // A new controller is made from the fleet's address because the one that started
                // this may be gone. The address is still good on resuming, as `request` calls back
                // only while the fleet exists.
                ReviewController(*fleet).repositoryReview(
                    AgentRef{draft.machine, draft.target.pane}, context.scope, context.base,
                    [draft, done, fingerprints, key, index,
                     self](ReviewAnswer<RepositoryReviewSnapshot> answer) {
                        if (!answer.value)
                            return done(CommandReply::failed(
                                draft.id,
                                "Could not verify reviewed changes. Your feedback was not sent: " +
                                    answer.error.value_or("")));
                        (*fingerprints)[key] = answer.value->fingerprint;
                        (*self)(index);
                    });
                return;
            }
            // An unset permission counts as a refusal; only an explicit true lets an older
            // snapshot through. It does not excuse a failed fetch, which has already ended the
            // submission above.
            if (known->second != context.fingerprint && draft.allowsStaleRepositoryContext != true)
                return done(CommandReply::failed(
                    draft.id, "Repository changes since this feedback was drafted. Your feedback "
                              "was not sent. Review the new changes or acknowledge sending "
                              "against the older snapshot in Preview feedback."));
        }
        ReviewController(*fleet).sendReviewFeedback(draft, done);
    };
    (*check)(0);
}

void ReviewController::sendReviewFeedback(const ReviewFeedbackDraft& draft,
                                          std::function<void(const CommandReply&)> done) {
    AgentRef ref{draft.machine, draft.target.pane};
    // The caller hears the first of: a reply, or the deadline. Emptying the slot before calling
    // it keeps a reply that races the timer from answering twice.
    auto waiting = std::make_shared<std::function<void(const CommandReply&)>>(std::move(done));
    auto answer = [waiting](const CommandReply& reply) {
        if (!*waiting)
            return;
        auto caller = std::move(*waiting);
        *waiting = nullptr;
        caller(reply);
    };
    Fleet* fleet = &fleet_;
    std::weak_ptr<bool> alive = fleet_.alive();
    // The pending entry is settled even when the deadline has already answered the caller: a late
    // reply still updates the fleet, and `answer` then finds its slot empty.
    Fleet::ReplyHandler handler = [fleet, alive, ref, answer](const CommandReply& reply) {
        if (alive.lock())
            fleet->pending.replied(reply, ref, std::nullopt, {});
        answer(reply);
    };
    // Feedback that an earlier submission left in the outbox (answered "Delivery unknown" while
    // the machine was away) is on its way already: a second copy would reach the agent twice, so
    // the caller only waits for the first.
    if (fleet_.outbox().contains(draft.id)) {
        fleet_.commands.awaitReply(draft.id, std::move(handler));
    } else {
        std::optional<std::string> typed;
        if (auto found = fleet_.prompts.promptInPanex.find(ref);
            found != fleet_.prompts.promptInPanex.end())
            typed = found->second;
        std::optional<std::string> lease;
        if (auto found = fleet_.prompts.exactPromptEditors.find(ref);
            found != fleet_.prompts.exactPromptEditors.end())
            lease = found->second.leaseID;
        // Both values were copied out above, since the command has to carry them and the erased
        // entries cannot be read again.
        if (typed || lease) {
            fleet_.prompts.promptInPanex.erase(ref);
            fleet_.prompts.exactPromptEditors.erase(ref);
            fleet_.prompts.unconfirmedPromptDrafts.erase(ref);
            fleet_.prompts.lastTyped[ref] = std::chrono::system_clock::now();
        }
        // The daemon is told a safe base name and the type the bytes show, whatever the review
        // view called the picture.
        std::vector<CommandImage> images;
        for (const ReviewFeedbackAttachment& attachment : draft.attachments)
            images.push_back(CommandImage::inlineData(
                attachment.data, sniffAttachmentType(attachment.data, attachment.name),
                safeAttachmentName(attachment.name)));
        const std::string message = draft.message();
        // Added before the command is sent, so that a reply or the failure below finds an entry to
        // settle. It holds the same text as the command.
        fleet_.pending.add(draft.id, message, {}, ref);
        Command command{
            draft.id,
            CommandAction(CommandActions::Prompt{draft.target.pane, message, typed,
                                                 SendMode::afterTurn, std::move(images), lease}),
            draft.target};
        // A returned text means the command was neither saved nor sent. The handler has been given
        // away by then, so this branch settles the pending entry and answers the caller itself.
        if (std::optional<std::string> stored =
                fleet_.commands.sendCommand(command, draft.machine, std::move(handler))) {
            CommandReply reply =
                CommandReply::failed(draft.id, "Command was not saved or sent. " + *stored);
            fleet_.pending.replied(reply, ref, std::nullopt, {});
            return answer(reply);
        }
    }
    // No timer is needed when the caller has already been answered. The timer holds the id and the
    // shared slot, not the fleet, and does nothing if a reply came first.
    if (*waiting)
        fleet_.mainQueue()->postAfter(feedbackDeadline(fleet_), [id = draft.id, answer] {
            answer(CommandReply::failed(id, reviewrequests::deliveryUnknown));
        });
}

} // namespace tolvan
