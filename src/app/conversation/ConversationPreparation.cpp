/*
 * Merges each incoming transcript into the newest log held for a pane and publishes the result,
 * either directly or after a worker has prepared it. A log moves from pending to active to
 * published, and the worker takes one pending log per main-queue turn until none is left. Every
 * worker turn and prepared result carries the revision it started under and does nothing once
 * cancelling has raised it. Whoever waits for the worker is told when it stops.
 */
#include "app/conversation/ConversationPreparation.hpp"

#include "app/conversation/StagedPaths.hpp"

#include <algorithm>
#include <variant>

namespace tolvan {

std::shared_ptr<ConversationPreparation>
ConversationPreparation::make(std::shared_ptr<MainQueue> main,
                              std::optional<ConversationLog> published, Hooks hooks) {
    return std::make_shared<ConversationPreparation>(std::move(main), std::move(published),
                                                     std::move(hooks));
}

ConversationPreparation::ConversationPreparation(std::shared_ptr<MainQueue> main,
                                                 std::optional<ConversationLog> published,
                                                 Hooks hooks)
    : main_(std::move(main)), hooks_(std::move(hooks)), published_(std::move(published)) {}

// Reads the highlights by row index, so they must run parallel to the rows. Other kinds of row
// never count as lacking.
bool ConversationPreparation::lacksHighlights(const ConversationLog& log) {
    for (std::size_t i = 0; i < log.rows.size(); ++i) {
        bool message = std::holds_alternative<ConversationRows::User>(log.rows[i]) ||
                       std::holds_alternative<ConversationRows::Assistant>(log.rows[i]);
        if (message && !log.preparedCodeHighlights[i])
            return true;
    }
    return false;
}

bool ConversationPreparation::receive(const Transcript& received, bool append,
                                      ConversationLog::ToolMode mode, std::int64_t capacity) {
    if (!hooks_.isCurrent())
        return false;
    // Files sent with a message come back as their staged paths at its end: the log holds them
    // as the message's files.
    const Transcript transcript = StagedPaths::lifted(received);
    // Merging starts from the latest log, even one still unpublished, so rows received during
    // preparation are kept. This refers to a member that cancelling resets below, so it must not
    // be read after that.
    const std::optional<ConversationLog>& newest =
        pending_ ? pending_ : (active_ ? active_ : published_);
    // An appended part is also refused when there is no log yet to extend.
    if (append && (!newest || !newest->continues(transcript)))
        return false;
    // A capacity below 1 is compared as 1, so a request for 0 matches a log whose capacity is 1.
    if (newest && newest->mode == mode && newest->capacity == std::max<std::int64_t>(capacity, 1) &&
        newest->alreadyHolds(transcript))
        return true;
    ConversationLog next;
    if (newest) {
        next = *newest;
        next.configure(mode, capacity);
        next.merge(transcript);
    } else {
        next = ConversationLog(transcript, 0, mode, capacity);
    }
    // Work on a conversation that was replaced is of no use to the new one.
    if (active_ && (active_->epoch != next.epoch || active_->generation != next.generation))
        cancel();
    // While a worker runs, even a log that needs no highlighting is queued; published directly, it
    // would be overwritten when the older active log finishes.
    if (!working_ && !lacksHighlights(next)) {
        published_ = next;
        hooks_.publish(*published_);
        return true;
    }
    pending_ = std::move(next);
    if (!working_)
        startWorker();
    return true;
}

void ConversationPreparation::cancel() {
    // With the revision going from 4 to 5, a turn or result still carrying 4 returns early, while
    // a worker started afterwards carries 5.
    ++revision_;
    pending_.reset();
    active_.reset();
    if (working_)
        stopWorker(false);
}

void ConversationPreparation::whenSettled(std::function<void(bool)> done) {
    if (!working_) {
        done(hooks_.isCurrent());
        return;
    }
    settled_.push_back(std::move(done));
}

void ConversationPreparation::startWorker() {
    working_ = true;
    std::uint64_t revision = revision_;
    // The first step runs in a later turn: transcripts arriving until then only replace the
    // pending log.
    main_->post([weak = weak_from_this(), revision] {
        if (auto self = weak.lock())
            self->step(revision);
    });
}

void ConversationPreparation::step(std::uint64_t revision) {
    if (revision != revision_)
        return;
    if (!pending_) {
        stopWorker(hooks_.isCurrent());
        return;
    }
    active_ = std::move(pending_);
    // A moved-from optional still has a value; without the reset the next step would prepare the
    // emptied log.
    pending_.reset();
    std::weak_ptr<ConversationPreparation> weak = weak_from_this();
    auto cancelled = [weak, revision] {
        auto self = weak.lock();
        return !self || self->revision_ != revision;
    };
    hooks_.prepare(*active_, published_, cancelled, [weak, revision](ConversationLog result) {
        if (auto self = weak.lock())
            self->finished(revision, std::move(result));
    });
}

void ConversationPreparation::finished(std::uint64_t revision, ConversationLog result) {
    if (revision != revision_)
        return;
    if (!hooks_.isCurrent()) {
        pending_.reset();
        active_.reset();
        stopWorker(false);
        return;
    }
    published_ = std::move(result);
    active_.reset();
    hooks_.publish(*published_);
    // Yield before the next pending log, as the worker does between rows.
    main_->post([weak = weak_from_this(), revision] {
        if (auto self = weak.lock())
            self->step(revision);
    });
}

void ConversationPreparation::stopWorker(bool outcome) {
    // Cleared before the callbacks run, and the list is taken out first, because a callback may
    // ask to wait again or start new work.
    working_ = false;
    std::vector<std::function<void(bool)>> waiting = std::move(settled_);
    settled_.clear();
    for (const auto& done : waiting)
        done(outcome);
}

} // namespace tolvan
