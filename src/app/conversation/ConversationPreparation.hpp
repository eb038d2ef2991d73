#pragma once
// Between a pane's feed and the log its conversation view shows: every transcript is merged into
// the newest log at once, and before a log is published the code blocks of its messages get
// their highlighting prepared, by one worker per pane that yields to the main queue between
// rows. The newest log wins: a log queued while another is prepared replaces any older queued
// one, and the work of a replaced conversation (another epoch or generation) is dropped.
//
// Threads: main thread only. The worker is a chain of main-queue turns holding the preparation
// weakly; a raised revision ends it without committing anything.

#include "app/fleet/MainQueue.hpp"
#include "app/fleet/conversations/ConversationLog.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tolvan {

class ConversationPreparation : public std::enable_shared_from_this<ConversationPreparation> {
public:
    using Done = std::function<void(ConversationLog)>;
    /// The work on a log before it is published: given the job, the last published log and
    /// whether the job was given up meanwhile, hands the prepared log to `done` (at once or in a
    /// later main-queue turn).
    using Prepare =
        std::function<void(ConversationLog job, const std::optional<ConversationLog>& previous,
                           std::function<bool()> cancelled, Done done)>;
    struct Hooks {
        Prepare prepare;
        /// Stores a finished log for the pane.
        std::function<void(const ConversationLog&)> publish;
        /// The pane this preparation serves is still the same.
        std::function<bool()> isCurrent;
    };

    /// `published`: the pane's cached log, if any.
    static std::shared_ptr<ConversationPreparation>
    make(std::shared_ptr<MainQueue> main, std::optional<ConversationLog> published, Hooks hooks);

    /// Merges a full or appended transcript into the newest log. False when refused: the pane is
    /// no longer current, or an appended part does not continue the newest log.
    bool receive(const Transcript& transcript, bool append, ConversationLog::ToolMode mode,
                 std::int64_t capacity);
    /// Ends the work in progress and forgets the queued log; the published one stays.
    void cancel();
    /// Runs `done` once the worker has ended: with whether the pane is still current when it
    /// ended by itself, false when it was cancelled. At once when no worker runs.
    void whenSettled(std::function<void(bool)> done);

    bool working() const { return working_; }
    const std::optional<ConversationLog>& published() const { return published_; }
    const std::optional<ConversationLog>& pending() const { return pending_; }
    const std::optional<ConversationLog>& active() const { return active_; }
    std::uint64_t revision() const { return revision_; }

    /// A user or assistant row of the log has no prepared highlights yet.
    static bool lacksHighlights(const ConversationLog& log);

    explicit ConversationPreparation(std::shared_ptr<MainQueue> main,
                                     std::optional<ConversationLog> published, Hooks hooks);

private:
    void startWorker();
    void step(std::uint64_t revision);
    void finished(std::uint64_t revision, ConversationLog result);
    void stopWorker(bool outcome);

    std::shared_ptr<MainQueue> main_;
    Hooks hooks_;
    std::optional<ConversationLog> published_;
    std::optional<ConversationLog> pending_;
    std::optional<ConversationLog> active_;
    bool working_ = false;
    std::uint64_t revision_ = 0;
    std::vector<std::function<void(bool)>> settled_;
};

} // namespace tolvan
