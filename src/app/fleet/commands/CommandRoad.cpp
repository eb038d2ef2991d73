// The command road: every change the app asks of a machine gets an identifier, is kept in the
// durable outbox with its prediction, and reaches the machine's daemon on its link; replies come
// back on the subscription and reach the handler registered for the command.

#include "app/fleet/commands/CommandRoad.hpp"

#include "app/fleet/Fleet.hpp"
#include "app/fleet/commands/LegacyCommandRoad.hpp"
#include "platform/Files.hpp"
#include "platform/Random.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

namespace tolvan {

namespace FleetCommands {

std::string upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string folderOf(const std::string& path) {
    return std::filesystem::path(path).parent_path().string();
}

/// The longest a done command's prediction outlives its reply without a later snapshot.
constexpr double answeredShownAtMost = 5;

/// Whether the command's prediction still changes the machine's last snapshot (nothing: none
/// came yet).
bool stillPredicts(const Outbox& outbox, const std::string& id, const std::string& machine,
                   const MachineSnapshot* last) {
    for (const Outbox::Entry& e : outbox.entries)
        if (e.machine == machine && e.command.id == id) {
            if (!e.predict || e.answeredAt || !last)
                return false;
            MachineSnapshot predicted = *last;
            e.predict(predicted);
            return !(predicted == *last);
        }
    return false;
}

/// Whether the reply is that of an answer the agent was not given (stale, refused, gone): its
/// question, which its prediction hides, is still asked and shows again at once.
bool refusedAnswer(const Outbox& outbox, const CommandReply& reply) {
    if (!reply.result)
        return false;
    for (const Outbox::Entry& e : outbox.entries)
        if (e.command.id == reply.id) {
            if (!e.command.action.as<CommandActions::Answer>())
                return false;
            try {
                return AnswerOutcome::decode(*reply.result).isFailure();
            } catch (const std::exception&) {
                return false;
            }
        }
    return false;
}

bool momentary(const Command& command) {
    const auto* input = command.action.as<CommandActions::Input>();
    return input && input->edit && !input->edit->finish;
}

} // namespace FleetCommands

CommandRoad::CommandRoad(Fleet& fleet)
    : fleet_(fleet), prefix_(FleetCommands::upper(randomUUID())) {}

void CommandRoad::keepCommands(const std::optional<std::string>& journalPath) {
    // Once per launch, even after a failure: a journal that could not be opened stays closed, so
    // commands never go out half journaled.
    if (persistenceStarted_)
        return;
    persistenceStarted_ = true;
    std::string path =
        journalPath ? *journalPath
                    : FleetCommands::folderOf(fleet_.config().path) + "/command-outbox.sqlite";
    auto open = [&] {
        std::filesystem::create_directories(FleetCommands::folderOf(path));
        Outbox loaded(std::make_shared<CommandJournal>(path));
        // Commands issued before the journal opened are journaled now, with their predictions.
        for (const Outbox::Entry& entry : outbox_.entries)
            loaded.add(entry.command, entry.machine, entry.predict);
        outbox_ = std::move(loaded);
        persistenceError_.reset();
    };
    auto paused = [&](const std::string& why) {
        persistenceError_ = "Saved commands could not be opened. Commands are paused: " + why +
                            ". They are kept in " + path +
                            "; move that file aside and restart Tolvan to send commands again.";
        if (onCommandFailed)
            onCommandFailed(*persistenceError_);
    };
    try {
        open();
    } catch (const CommandJournal::Failure& failure) {
        if (!failure.damaged())
            return paused(failure.what());
        // A file that is no database (overwritten, or corrupt) would pause every command of
        // every launch: it is kept under another name for whoever wants to look into it, and
        // the outbox starts empty. What it held could not be read in any case.
        // Its write-ahead log and shared memory go with it: left beside a new, empty file, a
        // log would be read into it.
        std::optional<std::string> aside = setAsideDamaged(path, {"-wal", "-shm"});
        if (!aside)
            return paused(failure.what());
        try {
            open();
        } catch (const std::exception& error) {
            return paused(error.what());
        }
        std::string notice = std::string("Saved commands could not be opened (") + failure.what() +
                             "): the damaged file was kept as " + *aside +
                             " and commands are saved in a new " + path + ".";
        std::fprintf(stderr, "tolvan: %s\n", notice.c_str());
        if (onCommandFailed)
            onCommandFailed(notice);
    } catch (const std::exception& error) {
        return paused(error.what());
    }
    // Messages saved by an earlier launch show again in their conversations until the daemon
    // answers them; other commands go out again without a handler.
    for (const Outbox::Entry& entry : outbox_.entries) {
        const auto* prompt = entry.command.action.as<CommandActions::Prompt>();
        if (handlers_.contains(entry.command.id) || !prompt)
            continue;
        handlers_[entry.command.id] =
            fleet_.pending.replay(entry.command.id, *prompt, AgentRef{entry.machine, prompt->pane});
    }
}

std::optional<std::vector<Outbox::Entry>> CommandRoad::takeMachine(const std::string& name) {
    try {
        return outbox_.remove(name);
    } catch (const std::exception& error) {
        if (onCommandFailed)
            onCommandFailed(std::string("Could not cancel this machine’s saved commands. ") +
                            error.what());
        return std::nullopt;
    }
}

std::string CommandRoad::paneTarget(const AgentRef& ref) const {
    for (const Outbox::Entry& entry : outbox_.entries)
        if (entry.machine == ref.machine && entry.command.action.as<CommandActions::Shell>())
            return "$focused";
    return ref.pane;
}

std::string CommandRoad::nextCommandID() {
    return prefix_ + "-" + std::to_string(++count_);
}

std::string CommandRoad::run(const std::string& name, CommandAction action,
                             Outbox::Prediction predict, ReplyHandler then) {
    std::string id = nextCommandID();
    Command command{id, std::move(action), std::nullopt};
    auto fail = [&](const std::string& why) {
        CommandReply reply = CommandReply::failed(id, "Command was not saved or sent. " + why);
        if (then)
            then(reply);
        else if (onCommandFailed)
            onCommandFailed(*reply.error);
        return id;
    };
    if (persistenceError_)
        return fail(*persistenceError_);
    try {
        outbox_.add(command, name, std::move(predict));
    } catch (const std::exception& error) {
        return fail(error.what());
    }
    if (const auto* request = command.action.as<CommandActions::Panex>();
        request && request->method == "pane.move")
        if (const JSON* pane = request->params.find("pane_id"); pane && pane->asString())
            paneMoves.sent(id, name, std::string(*pane->asString()));
    if (then)
        handlers_[id] = std::move(then);
    if (fleet_.machine(name)) {
        reapplyOutbox(name);
        deliverCommand(command, name);
    } else {
        recordReply(CommandReply::failed(id, "Machine not found"), name);
    }
    return id;
}

void CommandRoad::reapplyOutbox(const std::string& name) {
    MachineState* state = fleet_.machine(name);
    auto found = fleet_.panexSnapshots().find(name);
    if (state == nullptr || found == fleet_.panexSnapshots().end())
        return;
    state->setSnapshot(outbox_.apply(found->second, name));
}

void CommandRoad::deliverCommand(const Command& command, const std::string& name) {
    MachineState* state = fleet_.machine(name);
    if (state == nullptr || !state->link)
        return;
    std::shared_ptr<DaemonLink> link = state->link;
    std::optional<std::string> refusal;
    const auto* prompt = command.action.as<CommandActions::Prompt>();
    if (command.expectedReviewTarget && !link->takesRepositoryReview())
        refusal = "Update this machine’s Tolvan to send session-bound feedback";
    else if (prompt && prompt->editorLease && !link->takesExactPromptEditor())
        refusal = "Update this machine’s Tolvan to finish exact prompt edits";
    else if (command.action.as<CommandActions::SwapAgent>() && !link->takesAgentSwap())
        refusal = "Update this machine’s Tolvan to swap agents with context";
    else if (command.action.usesStagedAttachments() && !link->takesFiles())
        refusal = "Update this machine’s Tolvan to send large attachments";
    else if ((command.action.as<CommandActions::PrepareAgentSwap>() ||
              command.action.as<CommandActions::ConfirmAgentSwap>() ||
              command.action.as<CommandActions::CancelAgentSwap>() ||
              command.action.as<CommandActions::AgentSwapStatus>()) &&
             !link->takesRecoverableAgentSwap())
        refusal = "Update this machine’s Tolvan to review and confirm agent swaps";
    else if (command.action.as<CommandActions::BeginPromptEditor>() &&
             !link->takesExactPromptEditor())
        refusal = "Update this machine’s Tolvan to edit prompts exactly";
    // A daemon without the command road gets each action replayed as one-shot requests; shell
    // text and raw multiplexer requests never go that way, unchecked by any journal or lane.
    else if (!link->takesCommands() && (command.action.as<CommandActions::Shell>() ||
                                        command.action.as<CommandActions::Panex>()))
        refusal = LegacyCommandRoad::refusal;
    else if (!outbox_.canSend(command.id, link->takesDurableCommands()))
        refusal = "Delivery unknown. Check the original pane before repeating this action.";
    if (refusal) {
        recordReply(CommandReply::failed(command.id, *refusal), name);
        return;
    }
    try {
        outbox_.markAttempted(command.id);
    } catch (const std::exception& error) {
        if (onCommandFailed)
            onCommandFailed(
                std::string("Command is saved locally and waiting for storage to recover. ") +
                error.what());
        // Nothing else would send it again before the link ends by itself: closing it makes the
        // worker subscribe again, and the next attach delivers every unfinished command.
        link->close();
        return;
    }
    if (!link->takesCommands()) {
        deliverLegacy(command, name);
        return;
    }
    state->sender().async([link, command] {
        try {
            link->send(command);
        } catch (const std::exception&) {
            // The link's end is reported by its worker; the command stays in the outbox and is
            // sent again when the next link opens.
        }
    });
}

void CommandRoad::attachLink(std::shared_ptr<DaemonLink> link, const std::string& name) {
    MachineState* state = fleet_.machine(name);
    if (state == nullptr) {
        link->close();
        return;
    }
    state->link = std::move(link);
    state->restoredSnapshot = false;
    for (const Command& command : outbox_.unfinished(name)) {
        if (FleetCommands::momentary(command)) {
            forget(command.id);
            continue;
        }
        deliverCommand(command, name);
    }
    // A new link knows nothing of the watches of the one before.
    if (fleet_.pushes.conversationFeeds()) {
        fleet_.pushes.conversationFeeds()->linkOpened(name);
        return;
    }
    for (const AgentRef& ref : fleet_.pushes.conversationWatches)
        if (ref.machine == name)
            fleet_.pushes.watchConversation(ref);
}

void CommandRoad::recordReply(const CommandReply& reply, const std::string& name) {
    bool known =
        std::any_of(outbox_.entries.begin(), outbox_.entries.end(), [&](const Outbox::Entry& e) {
            return e.machine == name && e.command.id == reply.id;
        });
    if (!known)
        return;
    // A reply can overtake the snapshot that shows its command carried out (the daemon answers
    // as soon as the multiplexer did, and refreshes its snapshot on its own schedule): a done
    // command whose prediction the last snapshot does not show yet keeps it shown until a
    // snapshot taken after the reply, or one that shows it, arrives; else the change would
    // flicker back to the old shape meanwhile.
    auto last = fleet_.panexSnapshots().find(name);
    const bool keepShown = reply.status == CommandReply::Status::done &&
                           !FleetCommands::refusedAnswer(outbox_, reply) &&
                           FleetCommands::stillPredicts(
                               outbox_, reply.id, name,
                               last == fleet_.panexSnapshots().end() ? nullptr : &last->second);
    try {
        if (keepShown)
            outbox_.answered(reply.id, std::chrono::system_clock::now());
        else
            outbox_.record(reply);
    } catch (const std::exception& error) {
        if (onCommandFailed)
            onCommandFailed(std::string("The machine answered, but its confirmation could not be "
                                        "saved. Reconnect to confirm it again. ") +
                            error.what());
        // The entry stays; a new link delivers it again and the daemon's journal answers with
        // the same reply, which is then recorded.
        if (MachineState* state = fleet_.machine(name); state && state->link)
            state->link->close();
        return;
    }
    if (keepShown) {
        // A daemon whose clock lags ours never sends a snapshot "taken after" the reply: the
        // prediction goes after a bounded wait all the same.
        std::weak_ptr<bool> alive = fleet_.alive();
        fleet_.mainQueue()->postAfter(
            FleetCommands::answeredShownAtMost + 0.1, [this, alive, name] {
                if (!alive.lock())
                    return;
                outbox_.expireAnswered(name, std::chrono::system_clock::now(),
                                       FleetCommands::answeredShownAtMost);
                reapplyOutbox(name);
            });
    }
    reapplyOutbox(name);
    paneMoves.answered(reply);
    handleReply(reply);
}

void CommandRoad::handleReply(const CommandReply& reply) {
    if (reply.status == CommandReply::Status::failed)
        fleet_.cues.play("error");
    auto found = handlers_.find(reply.id);
    if (found == handlers_.end()) {
        if (reply.isFinal())
            withdrawals_.erase(reply.id);
        if (reply.status == CommandReply::Status::failed && onCommandFailed)
            onCommandFailed(reply.error.value_or("failed"));
        return;
    }
    if (!reply.isFinal()) {
        ReplyHandler handler = found->second;
        handler(reply);
        return;
    }
    withdrawals_.erase(reply.id);
    ReplyHandler handler = std::move(found->second);
    handlers_.erase(found);
    handler(reply);
}

// A command its caller made --------------------------------------------------------------------

std::optional<std::string> CommandRoad::sendCommand(const Command& command, const std::string& name,
                                                    ReplyHandler then) {
    if (persistenceError_)
        return persistenceError_;
    try {
        outbox_.add(command, name);
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
    handlers_[command.id] = std::move(then);
    if (fleet_.machine(name)) {
        reapplyOutbox(name);
        deliverCommand(command, name);
    } else {
        recordReply(CommandReply::failed(command.id, "Machine not found"), name);
    }
    return std::nullopt;
}

void CommandRoad::awaitReply(const std::string& id, ReplyHandler then) {
    handlers_[id] = std::move(then);
}

// Taking a command back ---------------------------------------------------------------------

namespace FleetCommands {

const Outbox::Entry* entryOf(const Outbox& outbox, const std::string& id,
                             const std::string& machine) {
    for (const Outbox::Entry& entry : outbox.entries)
        if (entry.command.id == id)
            return entry.machine == machine ? &entry : nullptr;
    return nullptr;
}

} // namespace FleetCommands

bool CommandRoad::canWithdraw(const std::string& id, const std::string& machine) const {
    const Outbox::Entry* entry = FleetCommands::entryOf(outbox_, id, machine);
    return entry && !entry->attempted && !entry->status && !entry->answeredAt;
}

CommandRoad::Withdrawal CommandRoad::withdraw(const std::string& id, const std::string& machine) {
    Withdrawal outcome;
    if (!canWithdraw(id, machine))
        return outcome;
    try {
        if (!outbox_.withdraw(id))
            return outcome;
    } catch (const std::exception& error) {
        outcome.kind = Withdrawal::Kind::failed;
        outcome.why = error.what();
        return outcome;
    }
    outcome.kind = Withdrawal::Kind::withdrawn;
    handlers_.erase(id);
    if (auto tell = withdrawals_.find(id); tell != withdrawals_.end()) {
        outcome.tell = std::move(tell->second);
        withdrawals_.erase(tell);
    }
    reapplyOutbox(machine);
    return outcome;
}

void CommandRoad::forget(const std::string& id) {
    handlers_.erase(id);
    withdrawals_.erase(id);
    try {
        // Whether or not a link took it before: its reply, if it comes, has no entry to settle.
        if (!outbox_.withdraw(id))
            outbox_.record(CommandReply::failed(id, "dropped"));
    } catch (const std::exception& error) {
        if (onCommandFailed)
            onCommandFailed(std::string("Could not drop an edit of a prompt line. ") +
                            error.what());
    }
}

void CommandRoad::onWithdrawn(const std::string& id, std::function<void()> then) {
    // A command already settled (a failure answered before run returned) has nothing to take
    // back.
    if (outbox_.contains(id))
        withdrawals_[id] = std::move(then);
}

} // namespace tolvan
