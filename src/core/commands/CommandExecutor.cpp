/*
 * Takes commands in, runs each on the serial queue of its lane and sees that its callers get a
 * reply. `submit` refuses or answers repeats, registers the command and queues `carryOut`, which
 * runs it and then finishes it, directly or through `confirm` and `drain` when a snapshot must be
 * published first. A command told to hold waits in `held_` until `agentsChanged` or `sendNow`
 * queues it again as released. `lock_` guards the shared maps and is let go before callbacks run
 * or work is queued. The journal and the review ledger, both optional, keep receipts beyond
 * memory.
 */
#include "core/commands/CommandExecutor.hpp"

#include "panexkit/PanexError.hpp"

#include <cstdio>
#include <exception>
#include <utility>

namespace tolvan {
namespace {

constexpr const char* receiptsUnreadable = "Command was not sent: receipts could not be read";
constexpr const char* differentContent =
    "This command identifier already belongs to different content";
constexpr const char* differentFeedback =
    "This feedback identifier already belongs to different content";

// Commands without a pane share the empty key, which `agentsChanged` skips.
std::string heldPaneOf(const Command& command) {
    return command.action.pane().value_or(std::string());
}

std::string laneLabel(const CommandLane& lane) {
    return lane.pane ? "tolvand.commands.pane." + *lane.pane : "tolvand.commands.layout";
}

} // namespace

// Takes up the commands an earlier run left held, so that they can still be released. The default
// clock is the steady one, because the spacing between releases must not shift when the wall clock
// is set.
CommandExecutor::CommandExecutor(Run run, Run deliver, Publish publish,
                                 std::unique_ptr<ReviewSubmissionLedger> reviewLedger,
                                 std::unique_ptr<CommandJournal> journal, Now now)
    : run_(std::move(run)), deliver_(std::move(deliver)), publish_(std::move(publish)),
      reviewLedger_(std::move(reviewLedger)), journal_(std::move(journal)),
      now_(now ? std::move(now) : Now([] { return std::chrono::steady_clock::now(); })),
      confirmQueue_(std::make_unique<SerialQueue>("tolvand.commands.confirm")) {
    if (!journal_)
        return;
    std::vector<Command> commands;
    try {
        commands = journal_->heldCommands();
    } catch (const CommandJournal::Failure& failure) {
        // A file that is no database (overwritten, or corrupt) would refuse every command of
        // every later start, and what it held cannot be read in any case: it is kept under
        // another name for whoever wants to look into it, and the journal starts empty.
        std::optional<std::string> aside;
        if (failure.damaged())
            aside = journal_->setAside();
        // Reached when the journal is not damaged or could not be renamed. The constructor does
        // not throw; the stored reason makes `submit` refuse commands instead.
        if (!aside) {
            restoreFailure_ = failure.what();
            return;
        }
        try {
            commands = journal_->heldCommands();
        } catch (const std::exception& error) {
            restoreFailure_ = error.what();
            return;
        }
        std::fprintf(stderr,
                     "tolvand: the command journal %s was damaged (%s): it was kept as %s and "
                     "commands are journaled in a new %s\n",
                     journal_->path().c_str(), failure.what(), aside->c_str(),
                     journal_->path().c_str());
        std::fflush(stderr); // a log file takes it at once, not at the exit it may never see
    } catch (const std::exception& error) {
        restoreFailure_ = error.what();
        return;
    }
    for (const Command& command : commands) {
        // Appending keeps the journal's order within each pane, and that is the order in which
        // `agentsChanged` releases them.
        held_[heldPaneOf(command)].push_back(command);
        // Creates an empty callback list. Nobody is waiting yet, but the entry makes a repeated
        // submission join this command instead of starting it a second time.
        waiting_[command.id];
        try {
            identities_[command.id] = CommandJournal::digest(command);
        } catch (const std::exception& error) {
            restoreFailure_ = error.what();
            return;
        }
        if (command.expectedReviewTarget)
            reviewCommands_.insert_or_assign(command.id, command);
    }
}

CommandExecutor::~CommandExecutor() {
    // Work already queued finishes first. A command with several lanes waits on its further
    // (pane) lanes from the layout lane, so the layout lane is drained while the pane lanes still
    // run; the confirmation queue, which lane work feeds, is drained last.
    std::unordered_map<CommandLane, std::unique_ptr<SerialQueue>> queues;
    {
        // The lock covers the swap alone. The queues must be drained without it, since the work
        // still in them takes `lock_` in `carryOut` and `finish`.
        std::lock_guard<std::mutex> guard(lock_);
        queues.swap(queues_);
    }
    queues.erase(CommandLane::layout());
    queues.clear();
    confirmQueue_.reset();
}

// The caller must hold `lock_`. A queue is made on first use and stays until the destructor, and
// the map holds it by pointer, so the returned reference remains good after the lock is released
// and when the map grows.
SerialQueue& CommandExecutor::queueLocked(const CommandLane& lane) {
    auto& queue = queues_[lane];
    if (!queue)
        queue = std::make_unique<SerialQueue>(laneLabel(lane));
    return *queue;
}

// The caller must hold `lock_`. The lists are keyed by pane, not by identifier, so every held
// command may have to be looked at.
bool CommandExecutor::isHeldLocked(const std::string& id) const {
    for (const auto& [pane, commands] : held_)
        for (const Command& command : commands)
            if (command.id == id)
                return true;
    return false;
}

// The checks run from the cheapest refusal to the registration of a new command, under one hold of
// `lock_`. Two callers submitting the same identifier at once therefore cannot both queue it: the
// second finds the first one's entry in `waiting_`.
void CommandExecutor::submit(const Command& command, Reply reply) {
    // Handled before the lock is taken, because `sendNow` takes `lock_` itself and a std::mutex
    // cannot be locked twice by one thread. The reply is done whether or not a held command had
    // that identifier.
    if (const auto* sendNowAction = command.action.as<CommandActions::SendNow>()) {
        sendNow(sendNowAction->message);
        reply(CommandReply{command.id, CommandReply::Status::done, std::nullopt, std::nullopt});
        return;
    }

    std::unique_lock<std::mutex> guard(lock_);
    // Unlocks before replying, so that a callback may call the executor again. Nothing guarded may
    // be touched after it, hence each use is a return. It refers to `reply`, so it cannot be used
    // once `reply` has been moved into `waiting_`.
    auto answer = [&](CommandReply immediate) {
        guard.unlock();
        reply(immediate);
    };

    if (restoreFailure_)
        return answer(
            CommandReply::failed(command.id, "Commands unavailable: " + *restoreFailure_));

    std::optional<std::string> digest;
    if (journal_) {
        try {
            digest = CommandJournal::digest(command);
        } catch (const std::exception&) {
            return answer(CommandReply::failed(command.id, receiptsUnreadable));
        }
        auto known = identities_.find(command.id);
        // Catches an identifier reused while its first command is still held or running; `finish`
        // drops the entry when a journal is there.
        if (known != identities_.end() && known->second != *digest)
            return answer(CommandReply::failed(command.id, differentContent));
        // Review feedback is answered by its ledger, which is written before the journal and
        // completed after the run: a crash between the two leaves the journal ahead of the
        // ledger, and the two must never give one submission two different answers.
        bool ledgerDecides = command.expectedReviewTarget && reviewLedger_;
        // A command still waiting has no final reply to look up, so the journal is not asked and
        // the submission joins it further down.
        if (!waiting_.contains(command.id) && !ledgerDecides) {
            std::optional<CommandReply> earlier;
            try {
                earlier = journal_->receipt(command);
            } catch (const std::exception&) {
                return answer(CommandReply::failed(command.id, receiptsUnreadable));
            }
            if (earlier)
                return answer(*earlier);
        }
    }

    // Compares the whole command, which also covers running without a journal, when no digests are
    // kept.
    if (command.expectedReviewTarget) {
        auto known = reviewCommands_.find(command.id);
        if (known != reviewCommands_.end() && !(known->second == command))
            return answer(CommandReply::failed(command.id, differentFeedback));
    }

    // Filled only when there is no journal; with one, the receipt above has already answered.
    if (auto done = finished_.find(command.id); done != finished_.end())
        return answer(done->second);

    if (auto inFlight = waiting_.find(command.id); inFlight != waiting_.end()) {
        // Copied, not moved, since `answer` may still call `reply` on the next line. The caller
        // then gets a held reply now and the final one later through the copy.
        inFlight->second.push_back(reply);
        if (isHeldLocked(command.id))
            return answer(CommandReply::held(command.id));
        return;
    }

    if (command.expectedReviewTarget) {
        if (reviewLedger_) {
            std::optional<CommandReply> earlier;
            try {
                // Written before the command is registered or queued. If it fails, nothing has run
                // and no entry is left in `waiting_`, so the same feedback can be submitted again.
                earlier = reviewLedger_->prepare(command);
            } catch (const std::exception&) {
                return answer(CommandReply::failed(
                    command.id, "Feedback was not sent: receipt could not be saved"));
            }
            if (earlier)
                return answer(*earlier);
        }
        reviewCommands_.insert_or_assign(command.id, command);
    }
    if (journal_ && digest)
        identities_[command.id] = *digest;
    waiting_[command.id] = {std::move(reply)};

    std::vector<CommandLane> lanes = command.action.lanes();
    std::vector<SerialQueue*> queues;
    for (const CommandLane& lane : lanes)
        queues.push_back(&queueLocked(lane));
    guard.unlock();

    // The command is copied into the work, as the caller's reference may be gone by then. For a
    // "pane.close" this runs on the layout lane, and the empty `sync` returns once the pane's
    // earlier work is through. The waiting goes from layout to pane and not back, so the two
    // cannot block each other.
    queues.front()->async([this, command, queues] {
        // Everything queued earlier on each further lane finishes before this command starts.
        for (std::size_t i = 1; i < queues.size(); ++i)
            queues[i]->sync([] {});
        carryOut(command, false);
    });
}

// Runs on the command's first lane. `released` is true for a command that was held before, and
// selects `deliver_` in place of `run_`.
void CommandExecutor::carryOut(const Command& command, bool released) {
    if (journal_) {
        std::optional<CommandReply> earlier;
        try {
            // The start is journaled before anything runs; if that fails, the command is not run
            // at all. Both early exits pass false to `finish`, so the journal is not written
            // again.
            earlier = journal_->start(command, released);
        } catch (const std::exception&) {
            finish(CommandReply::failed(command.id,
                                        "Command was not sent: receipt could not be saved"),
                   false);
            return;
        }
        if (earlier) {
            finish(*earlier, false);
            return;
        }
    }

    std::string failure;
    bool reviewTargetChanged = false;
    try {
        Outcome outcome = released ? deliver_(command) : run_(command);
        if (outcome.kind == Outcome::Kind::hold) {
            // Recorded before the command enters `held_` and before a caller is told, so a held
            // reply stands for something the next start can restore. An exception here ends in the
            // handlers below, as a failure.
            if (journal_)
                journal_->hold(command);
            std::vector<Reply> callbacks;
            {
                std::lock_guard<std::mutex> guard(lock_);
                held_[heldPaneOf(command)].push_back(command);
                // Copied, so that the same callbacks are still in `waiting_` for the final reply
                // after the release.
                callbacks = waiting_[command.id];
            }
            for (const Reply& callback : callbacks)
                callback(CommandReply::held(command.id));
            return;
        }
        CommandReply reply{command.id,
                           outcome.kind == Outcome::Kind::queued ? CommandReply::Status::queued
                                                                 : CommandReply::Status::done,
                           std::move(outcome.result), std::nullopt};
        if (command.action.changesSnapshot())
            confirm(std::move(reply));
        else
            finish(std::move(reply), true);
        return;
    } catch (const panex::PanexError& error) {
        // This handler has its own place because it reads `code()`, which the general one below
        // cannot.
        failure = error.what();
        reviewTargetChanged = error.code() == "review_target_changed";
    } catch (const std::exception& error) {
        failure = error.what();
    } catch (...) {
        failure = "The command failed";
    }
    // An exception does not tell whether the feedback had already gone out, so the ledger's text
    // for an unknown outcome replaces the message. A changed target is the exception and keeps its
    // own message.
    if (command.expectedReviewTarget && !reviewTargetChanged)
        failure = ReviewSubmissionLedger::unknown(command.id).error.value_or(failure);
    finish(CommandReply::failed(command.id, std::move(failure)), true);
}

// Gives the final reply: records it, forgets the waiting entry and calls the callbacks. `write`
// false leaves the journal alone but not the ledger.
void CommandExecutor::finish(CommandReply reply, bool write) {
    std::vector<Reply> callbacks;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // The ledger first: a crash before the journal's write then still finds the outcome in
        // the ledger, which answers every later submission of the feedback.
        if (reviewLedger_ && reviewCommands_.contains(reply.id)) {
            try {
                reviewLedger_->record(reply);
            } catch (const std::exception&) {
                // The replacement is what the journal and the callers get too, so they are not
                // told of an outcome the ledger failed to keep.
                reply = ReviewSubmissionLedger::unknown(reply.id);
            }
        }
        if (write && journal_) {
            try {
                journal_->record(reply);
            } catch (const std::exception&) {
                reply = CommandJournal::unknown(reply.id);
            }
        }
        // The entry is removed under the lock, so each callback gets one final reply. For a
        // restored command the list may be empty.
        if (auto found = waiting_.find(reply.id); found != waiting_.end()) {
            callbacks = std::move(found->second);
            waiting_.erase(found);
        }
        if (journal_) {
            reviewCommands_.erase(reply.id);
            identities_.erase(reply.id);
        } else {
            // `second` is true only for a new identifier, so each one stands once in
            // `finishedOrder_` and the two containers keep the same size.
            if (finished_.insert_or_assign(reply.id, reply).second)
                finishedOrder_.push_back(reply.id);
            // Drops the oldest replies first. With one entry more than `remember`, a single pass
            // removes the front one, which is then no longer answered from memory.
            while (finishedOrder_.size() > remember) {
                finished_.erase(finishedOrder_.front());
                reviewCommands_.erase(finishedOrder_.front());
                finishedOrder_.pop_front();
            }
        }
    }
    for (const Reply& callback : callbacks)
        callback(reply);
}

// Gathers replies so that one publish can serve several. The caller that turns `confirming_` on
// queues `drain`; later ones only add to the list. If B and C arrive while A's snapshot is being
// published, the next round publishes once for both.
void CommandExecutor::confirm(CommandReply reply) {
    bool wasConfirming;
    {
        std::lock_guard<std::mutex> guard(lock_);
        unconfirmed_.push_back(std::move(reply));
        wasConfirming = confirming_;
        confirming_ = true;
    }
    if (!wasConfirming)
        confirmQueue_->async([this] { drain(); });
}

void CommandExecutor::drain() {
    for (;;) {
        std::vector<CommandReply> batch;
        {
            std::lock_guard<std::mutex> guard(lock_);
            // Taken before publishing, so the snapshot is made after every command in the batch
            // has run. A reply added during the publish waits for the next round.
            batch.swap(unconfirmed_);
            if (batch.empty()) {
                // Cleared under the same lock as the empty check. Otherwise a reply could be added
                // in between, see `confirming_` still true and be left with no `drain` to send it.
                confirming_ = false;
                return;
            }
        }
        try {
            publish_();
        } catch (...) {
            // A failed refresh does not undo the commands; their replies go out all the same.
        }
        for (CommandReply& reply : batch)
            finish(std::move(reply), true);
    }
}

void CommandExecutor::agentsChanged(const std::map<std::string, panex::AgentStatus>& statuses) {
    // A pane missing from the map gives nothing, which the other overload treats as an unknown
    // status.
    agentsChanged([&](const std::string& pane) -> std::optional<panex::AgentStatus> {
        auto given = statuses.find(pane);
        if (given == statuses.end())
            return std::nullopt;
        return given->second;
    });
}

// Releases at most one command per pane and call, the oldest. `statusOf` and `now_` are called
// with `lock_` held, so they must not call back into the executor.
void CommandExecutor::agentsChanged(const StatusOf& statusOf) {
    using Case = panex::AgentStatus::Case;
    std::vector<std::pair<Command, SerialQueue*>> noted;
    {
        std::lock_guard<std::mutex> guard(lock_);
        auto now = now_();
        for (auto it = held_.begin(); it != held_.end();) {
            const std::string& pane = it->first;
            if (pane.empty()) {
                // Commands that name no pane have no agent whose turn could end: only sendNow
                // releases them.
                ++it;
                continue;
            }
            panex::AgentStatus status = statusOf(pane).value_or(panex::AgentStatus(Case::unknown));
            bool leaveAlone = false;
            // After a release the agent may still read as idle because it has not begun yet. Such
            // a status is ignored until more than `releaseSpacing` has passed; a gap of exactly
            // that length still waits. Once the agent is seen working or blocked, the mark is
            // dropped, and the next done or idle releases the next command at once, even within
            // the spacing.
            if (auto last = released_.find(pane); last != released_.end()) {
                if (status.kind == Case::blocked || status.kind == Case::working)
                    released_.erase(last);
                else if (now - last->second <= releaseSpacing)
                    leaveAlone = true;
                else
                    released_.erase(last);
            }
            if (!leaveAlone && (status.kind == Case::done || status.kind == Case::idle) &&
                !it->second.empty()) {
                Command command = std::move(it->second.front());
                it->second.pop_front();
                released_[pane] = now;
                // Found before the command is moved into `noted` on the next line, and while the
                // lock that `queueLocked` needs is held.
                SerialQueue* queue = &queueLocked(command.action.lanes().front());
                noted.emplace_back(std::move(command), queue);
            }
            // Erasing moves the iterator on by itself, so it must not be advanced again. `pane`
            // refers to the erased key and cannot be used after this.
            if (it->second.empty())
                it = held_.erase(it);
            else
                ++it;
        }
    }
    // Queued after the lock is released. The commands have already left `held_`, so a `sendNow`
    // arriving now cannot release them a second time.
    for (auto& [command, queue] : noted)
        queue->async([this, command = std::move(command)] { carryOut(command, true); });
}

// In order of release: the first identifier is the next to go. An empty pane lists the held
// commands that name none.
std::vector<std::string> CommandExecutor::heldMessages(const std::string& pane) {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<std::string> ids;
    if (auto found = held_.find(pane); found != held_.end())
        for (const Command& command : found->second)
            ids.push_back(command.id);
    return ids;
}

// Releases one held command wherever it stands in its list, without asking for the agent's status
// or the release spacing. An identifier that is not held changes nothing. The callbacks stay in
// `waiting_`, so the original submitter still gets the final reply.
void CommandExecutor::sendNow(const std::string& id) {
    std::optional<Command> found;
    SerialQueue* queue = nullptr;
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (auto it = held_.begin(); it != held_.end() && !found; ++it) {
            auto& commands = it->second;
            for (auto command = commands.begin(); command != commands.end(); ++command) {
                if (command->id == id) {
                    found = std::move(*command);
                    commands.erase(command);
                    break;
                }
            }
            if (found && commands.empty())
                held_.erase(it);
            // Leaves before the loop's increment, which would use an iterator the line above may
            // have erased.
            if (found)
                break;
        }
        if (found)
            queue = &queueLocked(found->action.lanes().front());
    }
    if (found)
        queue->async([this, command = std::move(*found)] { carryOut(command, true); });
}

// Looks at the remembered replies, then the held commands, then the ledger. Feedback still held
// thus reads as held whatever the ledger has for it, and without a ledger an identifier found in
// neither place gives nothing.
std::optional<CommandReply> CommandExecutor::reviewReceipt(const std::string& id) {
    std::lock_guard<std::mutex> guard(lock_);
    if (auto done = finished_.find(id); done != finished_.end())
        return done->second;
    if (isHeldLocked(id))
        return CommandReply::held(id);
    if (reviewLedger_)
        return reviewLedger_->receipt(id);
    return std::nullopt;
}

} // namespace tolvan
