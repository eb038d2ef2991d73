// Answering a queue entry through its machine's daemon, and typing keys into a pane: both go
// through the command road.

#include "app/fleet/Fleet.hpp"

#include "app/fleet/commands/AnswerKey.hpp"
#include "core/daemon/LineSocket.hpp"

#include <cerrno>
#include <set>
#include <string_view>

namespace tolvan {

std::string Fleet::answer(const AttentionEntry& entry, const std::optional<std::string>& choice,
                          const std::optional<std::string>& text,
                          const std::vector<CommandImage>& images,
                          const std::optional<MenuSelectionScope>& scope,
                          std::function<void(const AnswerOutcome&)> done) {
    QuestionDraftKey draftKey = questionDrafts.key(entry);
    std::string draft = questionDrafts.draft(entry);
    AnswerRequest request{entry.item.fingerprint,
                          choice,
                          text,
                          answerKey(entry.item.fingerprint, choice, text, scope),
                          scope,
                          entry.item.run};
    cues.play("send");
    std::optional<PanexAgent> paneAgent = agent(entry.ref());
    // An answer for a machine that is away waits in the outbox: the capsule says it is kept,
    // not that it went.
    const MachineState* owner = machine(entry.machine);
    SentNote note{entry.ref(), paneAgent ? paneAgent->title() : entry.machine,
                  sent_ ? sent_->seq + 1 : 1, owner && !owner->connected()};
    assign(sent_, std::optional<SentNote>(note), FleetProperty::sent);
    if (!machine(entry.machine)) {
        cues.play("error");
        if (done)
            done(AnswerOutcome::notFound());
        return {};
    }

    // The outcome is reported once, by the first final reply: an answer to a machine that is
    // away waits for it, however long.
    auto finished = std::make_shared<bool>(false);
    std::weak_ptr<bool> alive = alive_;
    auto finish = [this, alive, finished, entry, draftKey, draft,
                   done](const AnswerOutcome& outcome) {
        if (*finished || !alive.lock())
            return;
        *finished = true;
        cues.play(outcome);
        Fingerprint fingerprint = entry.item.fingerprint;
        if (std::holds_alternative<AnswerOutcome::Stale>(outcome.value))
            if (std::optional<AttentionEntry> now = this->entry(entry.ref()))
                fingerprint = now->item.fingerprint;
        assign(lastAnswer_,
               std::optional<AnswerNote>(AnswerNote{entry.ref(), fingerprint, outcome.message()}),
               FleetProperty::lastAnswer);
        if (outcome.succeeded())
            questionDrafts.clear(draftKey, draft);
        if (done)
            done(outcome);
    };
    // The answered question leaves at once. An agent asking several questions in a row may show
    // the next one under the same fingerprint (the same pane, state counter and content hash
    // when its screen does not say which question it shows); that one is new, so an item goes
    // only while it still asks what was answered.
    auto predict = [answered = entry.item](MachineSnapshot& snapshot) {
        snapshot.queue.eraseIf([&](const AttentionItem& item) {
            return item.fingerprint == answered.fingerprint && item.choices == answered.choices &&
                   item.screenQuestion == answered.screenQuestion &&
                   item.card.pending == answered.card.pending;
        });
    };
    auto handler = [finish](const CommandReply& reply) {
        switch (reply.status) {
        case CommandReply::Status::held:
            return;
        case CommandReply::Status::failed:
            finish(AnswerOutcome::failed(reply.error.value_or("failed")));
            return;
        case CommandReply::Status::queued:
        case CommandReply::Status::done:
            if (!reply.result) {
                finish(AnswerOutcome::unverified("sent"));
                return;
            }
            try {
                finish(AnswerOutcome::decode(*reply.result));
            } catch (const std::exception&) {
                finish(AnswerOutcome::unverified("sent"));
            }
            return;
        }
    };
    const std::string id =
        run(entry.machine, CommandActions::Answer{request, images}, predict, handler);
    // Taken back before its machine was back: no cue and no note (the user chose it, and the
    // question asks again), but whoever waits for the outcome hears that nothing was sent.
    commands.onWithdrawn(id, [finished, done, machine = entry.machine] {
        if (*finished)
            return;
        *finished = true;
        if (done)
            done(AnswerOutcome::failed("withdrawn before " + machine + " was back"));
    });
    return id;
}

namespace {

/// The entry's answer while it waits to be sent; nothing for any other entry.
const CommandActions::Answer* waitingAnswer(const Outbox::Entry& entry) {
    const auto* answer = entry.command.action.as<CommandActions::Answer>();
    return answer && !entry.answeredAt ? answer : nullptr;
}

} // namespace

std::vector<WaitingAnswer> Fleet::waitingAnswers(const AgentRef& ref) const {
    const MachineState* state = machine(ref.machine);
    if (!state || state->connected())
        return {};
    std::vector<WaitingAnswer> waiting;
    for (const Outbox::Entry& entry : outbox().entries) {
        const CommandActions::Answer* answer = waitingAnswer(entry);
        if (!answer || entry.machine != ref.machine ||
            answer->request.fingerprint.paneID != ref.pane || pending.carries(entry.command.id))
            continue;
        waiting.push_back(
            {entry.command.id, answer->request.choice.value_or(answer->request.text.value_or(""))});
    }
    return waiting;
}

std::set<AgentRef> Fleet::panesWithWaitingAnswers() const {
    std::set<AgentRef> panes;
    for (const Outbox::Entry& entry : outbox().entries)
        if (const CommandActions::Answer* answer = waitingAnswer(entry)) {
            const MachineState* state = machine(entry.machine);
            if (state && !state->connected())
                panes.insert({entry.machine, answer->request.fingerprint.paneID});
        }
    // A message (or review feedback) no daemon has had yet waits for its machine as well.
    for (const auto& [ref, messages] : pendingMessages())
        for (const PendingMessage& message : messages)
            if (waitingNote(ref, message)) {
                panes.insert(ref);
                break;
            }
    return panes;
}

std::string Fleet::willSendWhenBack(const std::string& machine) {
    return "Will send when " + machine + " is back";
}

namespace {

/// The command that stands for what the pane shows waiting under `id`: its own (an answer, a
/// message's prompt), or the answer a message went as.
std::optional<std::string> commandBehind(const Fleet& fleet, const std::string& id) {
    if (fleet.outbox().contains(id))
        return id;
    return fleet.pending.answerOf(id);
}

/// The pane's pending message `id`, if it shows one.
std::optional<PendingMessage> pendingOf(const Fleet& fleet, const AgentRef& ref,
                                        const std::string& id) {
    if (auto list = fleet.pendingMessages().find(ref); list != fleet.pendingMessages().end())
        for (const PendingMessage& m : list->second)
            if (m.id == id)
                return m;
    return std::nullopt;
}

} // namespace

bool Fleet::canWithdraw(const AgentRef& ref, const std::string& id) const {
    // Still in this app behind another message's upload: no command carries it yet.
    if (pending.heldBeforeSend(id))
        return pendingOf(*this, ref, id).has_value();
    std::optional<std::string> command = commandBehind(*this, id);
    return command && commands.canWithdraw(*command, ref.machine);
}

std::vector<WaitingAnswer> Fleet::withdrawable(const AgentRef& ref) const {
    std::vector<WaitingAnswer> found;
    if (auto list = pendingMessages().find(ref); list != pendingMessages().end())
        for (const PendingMessage& message : list->second)
            if (waitingNote(ref, message) && canWithdraw(ref, message.id)) {
                // Files alone are known by their names.
                std::string text = message.text;
                for (const MessageAttachment& file : message.attachments)
                    if (message.text.empty())
                        text += (text.empty() ? "" : ", ") + file.label;
                found.push_back({message.id, text});
            }
    for (const WaitingAnswer& answer : waitingAnswers(ref))
        if (canWithdraw(ref, answer.id))
            found.push_back(answer);
    return found;
}

std::optional<std::string> Fleet::withdraw(const AgentRef& ref, const std::string& id) {
    std::optional<PendingMessage> message = pendingOf(*this, ref, id);
    if (message && pending.heldBeforeSend(id)) {
        // Taken off the road it waits on before it leaves: its draft, files and all, as written.
        std::optional<Draft> draft = pending.takeBackBeforeSend(id);
        pending.withdrawn(id, ref, draft ? draft->text : message->text,
                          draft ? draft->attachments : std::vector<Attachment>{});
        return std::nullopt;
    }
    std::optional<std::string> command = commandBehind(*this, id);
    // The files the command carries go back to the draft with the message's text.
    std::vector<CommandImage> images;
    if (command)
        for (const Outbox::Entry& entry : outbox().entries)
            if (entry.command.id == *command) {
                if (const auto* prompt = entry.command.action.as<CommandActions::Prompt>())
                    images = prompt->images;
                else if (const auto* answer = entry.command.action.as<CommandActions::Answer>())
                    images = answer->images;
                break;
            }
    CommandRoad::Withdrawal outcome =
        command ? commands.withdraw(*command, ref.machine) : CommandRoad::Withdrawal{};
    std::string refusal;
    switch (outcome.kind) {
    case CommandRoad::Withdrawal::Kind::withdrawn:
        if (message) {
            // The message's own road waits for nothing more: the message is the draft again.
            pending.withdrawn(id, ref, message->text, PendingMessages::attachmentsOf(images));
        } else {
            if (outcome.tell)
                outcome.tell();
            // The pane's rows and its line in the sidebar say what still waits.
            notify(FleetProperty::pendingMessages);
        }
        return std::nullopt;
    case CommandRoad::Withdrawal::Kind::failed:
        refusal = "Could not withdraw it, so it still waits: " + outcome.why;
        break;
    case CommandRoad::Withdrawal::Kind::sent:
        refusal = "Already sent to " + ref.machine + ": it can no longer be withdrawn";
        break;
    }
    flash(refusal);
    return refusal;
}

std::optional<std::string> Fleet::waitingNote(const AgentRef& ref,
                                              const PendingMessage& message) const {
    // A reply of any kind means the daemon has the message (a held one waits there for the
    // agent's turn, not for this app).
    const MachineState* state = machine(ref.machine);
    if (!state || state->connected() || message.status)
        return std::nullopt;
    return willSendWhenBack(ref.machine);
}

std::optional<std::string> Fleet::notCurrent(const std::string& machine) const {
    const MachineState* state = this->machine(machine);
    if (!state || state->connected() || !state->restoredSnapshot)
        return std::nullopt;
    return "Not current: " + machine +
           " has not been reached since Tolvan started, so this may be answered already; its "
           "choices come back with the machine.";
}

std::optional<std::string> Fleet::reason(const std::string& machine) const {
    const MachineState* state = this->machine(machine);
    if (!state || state->connected() || !state->lastError() || state->lastError()->empty())
        return std::nullopt;
    const std::string& error = *state->lastError();
    // The socket's words, made here as the link made them: the system's text of the error
    // number follows the user's language.
    if (const auto* local = std::get_if<Endpoints::Local>(&state->endpoint().value))
        for (int code : {ENOENT, ECONNREFUSED})
            if (error == SocketError::connect(local->socket, code).what())
                return "Tolvan's daemon is not running on " + machine +
                       ", this computer: start it with `systemctl --user start tolvand`, or run "
                       "tolvand.";
    return error;
}

std::optional<std::string> Fleet::unreachable(const std::string& machine) const {
    std::optional<std::string> why = this->reason(machine);
    if (!why)
        return std::nullopt;
    // One sentence: a reason that names the machine says it all ("The host key of remotebox
    // has changed…"), and is not put after "remotebox cannot be reached:" as a second one.
    std::string reason = std::move(*why);
    auto names = [&] {
        // As a word: "studio" in ".../studio.sock" is a file's name, not the machine.
        for (std::size_t at = reason.find(machine); at != std::string::npos;
             at = reason.find(machine, at + 1)) {
            const std::size_t end = at + machine.size();
            const bool before = at == 0 || reason[at - 1] == ' ' || reason[at - 1] == '`';
            const bool after = end == reason.size() || std::string_view(" :.,`)").find(
                                                           reason[end]) != std::string_view::npos;
            if (before && after)
                return true;
        }
        return false;
    };
    if (!names())
        reason = machine + " cannot be reached: " + reason;
    if (const char last = reason.back(); last != '.' && last != '!' && last != '?')
        reason += '.';
    return reason;
}

void Fleet::sendKeys(const AgentRef& ref, const std::vector<std::string>& keys) {
    run(ref.machine, CommandActions::Input{ref.pane, std::nullopt, keys, std::nullopt});
}

} // namespace tolvan
