#pragma once
// The review feature's controller: repository review requests to the machine of an agent's pane
// (the snapshot of its changes, a file's page, the pull request, a feedback receipt) and review
// feedback sent to the agent as one durable prompt bound to the agent session it was written for.
// Also what the requests hand back: the value a machine's daemon answered, or the text of the
// failure; and the failure of looking up a daemon that can review repositories.

#include "app/fleet/Fleet.hpp"
#include "core/commands/Command.hpp"
#include "core/review/RepositoryReview.hpp"
#include "core/review/ReviewFeedback.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace tolvan {

/// A machine that cannot take review requests now; `what()` is the whole message shown.
class ReviewClientFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    std::string description() const { return what(); }
};

/// The answer of one review request: the value, or the failure's text.
template <typename T> struct ReviewAnswer {
    std::optional<T> value;
    std::optional<std::string> error;
};

/// Runs on the main thread with the request's answer.
template <typename T> using ReviewDone = std::function<void(ReviewAnswer<T>)>;

/// Runs review requests and sends review feedback, on the fleet it is given.
/// Threads: main thread only, like the fleet. A controller holds nothing of its own: make one
/// where it is needed (`ReviewController(fleet).repositoryReview(...)`); callbacks that outlive a
/// call hold the fleet's address and `Fleet::alive()`, never the controller.
class ReviewController {
public:
    explicit ReviewController(Fleet& fleet) : fleet_(fleet) {}

    /// How long review feedback waits for its first reply, in seconds (the review's state kept in
    /// the fleet).
    static double& feedbackDeadline(Fleet& fleet) { return fleet.featureState<Patience>().seconds; }

    /// Asks the window to open the review of the changes in the pane's repository (the pane's
    /// menu and the palette offer it); notifies FleetProperty::reviewRequest on every ask.
    void requestReview(const AgentRef& ref);
    /// The pane whose review was asked for last; none before the first ask.
    static const std::optional<AgentRef>& reviewRequest(const Fleet& fleet) {
        return fleet.featureState<Asked>().ref;
    }

    /// A client of the machine's daemon for review requests; throws ReviewClientFailure.
    std::unique_ptr<DaemonClient> reviewClient(const std::string& machine) const;
    void repositoryReview(const AgentRef& ref, RepositoryReviewScope scope,
                          const std::optional<std::string>& base,
                          ReviewDone<RepositoryReviewSnapshot> done);
    void repositoryReviewFile(const AgentRef& ref, const std::string& snapshotID,
                              const std::string& fileID, int offset,
                              ReviewDone<RepositoryReviewPage> done);
    void repositoryReviewPR(const AgentRef& ref, const std::string& snapshotID, bool refresh,
                            ReviewDone<RepositoryPRSummary> done);
    void reviewFeedbackReceipt(const std::string& machine, const std::string& id,
                               ReviewDone<std::optional<CommandReply>> done);
    /// Sends review feedback as a durable prompt bound to the agent it was written for, after
    /// checking it can still be delivered as drafted; `done` gets exactly one reply.
    /// `feedbackDeadline` bounds the wait for the first reply.
    void submitReviewFeedback(const ReviewFeedbackDraft& draft,
                              std::function<void(const CommandReply&)> done);

private:
    struct Patience {
        double seconds = 20;
    };
    struct Asked {
        std::optional<AgentRef> ref;
    };

    /// Runs `call` with a review client of the machine off the main thread; a machine that
    /// cannot take review requests answers at once with the failure.
    template <typename T>
    void ask(const std::string& machine, std::function<T(DaemonClient&)> call, ReviewDone<T> done);
    void sendReviewFeedback(const ReviewFeedbackDraft& draft,
                            std::function<void(const CommandReply&)> done);

    Fleet& fleet_;
};

} // namespace tolvan
