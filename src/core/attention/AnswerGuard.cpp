/*
 * Types a user's answer into an agent's pane and reports whether it took effect. answer()
 * recognises repeats by their idempotency key and lets the answers for one pane through in order
 * of arrival; apply() then checks that the question still stands, submits the answer through a
 * Transport and leaves it to settle() to watch for the effect. The mutex guards the completed
 * answers, the flights and the lanes, and is not held while apply() talks to the multiplexer. The
 * run that apply() notes is stored with the receipt, so that a later repeat can be told from the
 * same question in a new run.
 */
#include "core/attention/AnswerGuard.hpp"

#include "core/plugins/AgentMenuAnswer.hpp"
#include "panexkit/generated/PanexAPI.hpp"

#include <chrono>
#include <thread>

namespace tolvan {
namespace {

constexpr double keysTimeout = 10;
constexpr double promptTimeout = 20;
constexpr double pollPause = 0.25;

// The result points into `agents`, so the caller must keep that vector alive and unchanged while
// using it; null when the pane is not listed.
const PanexAgent* agentIn(const std::vector<PanexAgent>& agents, const std::string& pane) {
    for (const PanexAgent& agent : agents)
        if (agent.paneID == pane)
            return &agent;
    return nullptr;
}

} // namespace

// ---- Transport ----

AnswerGuard::Transport::Transport(const PanexClient& panex, std::string pane,
                                  std::function<void(double)> pause,
                                  std::function<bool()> stillAsks, std::function<bool()> sameRun)
    : panex_(panex), pane_(std::move(pane)), pauseAction_(std::move(pause)),
      stillAsks_(std::move(stillAsks)), sameRun_(std::move(sameRun)) {}

// Comes before everything that types into the pane. The exception leaves the plugin's or menu's
// code at whatever key it had reached, and apply() turns it into a stale outcome. Reading the
// screen types nothing and skips the check.
void AnswerGuard::Transport::checkRun() {
    if (sameRun_ && !sameRun_())
        throw StartedOver();
}

std::string AnswerGuard::Transport::readScreen(const std::string& source, int lines,
                                               const std::optional<std::string>& format) {
    return panex_.read(pane_, source, lines, format.value_or("text"));
}

void AnswerGuard::Transport::sendKeys(const std::vector<std::string>& keys) {
    checkRun();
    panex::PaneSendKeysRequest request;
    request.params.paneId = pane_;
    request.params.keys = keys;
    panex_.send(request, keysTimeout);
}

void AnswerGuard::Transport::sendText(const std::string& text) {
    checkRun();
    panex::PaneSendTextRequest request;
    request.params.paneId = pane_;
    request.params.text = text;
    panex_.send(request, keysTimeout);
}

void AnswerGuard::Transport::prompt(const std::string& text) {
    checkRun();
    panex::AgentPromptRequest request;
    request.params.target = pane_;
    request.params.text = text;
    panex_.send(request, promptTimeout);
}

void AnswerGuard::Transport::pause(double seconds) {
    pauseAction_(seconds);
}

// Without a callback the question counts as gone.
bool AnswerGuard::Transport::stillAsks() {
    return stillAsks_ && stillAsks_();
}

// ---- AnswerGuard ----

AnswerGuard::AnswerGuard(AttentionEngine& engine)
    : sleep([](double seconds) {
          // The transport's pauses and the polling in settle() both go through this function; zero
          // or a negative time returns at once.
          if (seconds > 0)
              std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
      }),
      engine_(engine) {}

AnswerOutcome AnswerGuard::answer(const AnswerRequest& request) {
    const std::string& pane = request.fingerprint.paneID;
    std::unique_lock lock(mutex_);
    std::shared_ptr<InFlight> flight;
    if (request.idempotencyKey) {
        const std::string& key = *request.idempotencyKey;
        // A receipt answers a repeat only within the run of the pane it was delivered in: once
        // the agent, the multiplexer or the machine started over, the same question at the same
        // place (the same fingerprint) is asked anew and its answer is typed again.
        if (engine_.answerState().sameRun(key, pane)) {
            // Looked up before the stored receipts because it also holds the answers whose receipt
            // could not be persisted.
            if (auto done = completed_.find(key); done != completed_.end())
                return AnswerOutcome::duplicate(done->second);
            if (auto receipt = engine_.answerState().receipt(key))
                return AnswerOutcome::duplicate(*receipt);
        }
    }
    // Tested before a flight or a ticket is taken, so returning here leaves nothing for other
    // callers to wait on.
    if (auto error = engine_.answerState().loadError())
        return AnswerOutcome::failed("Answer state is unavailable: " + *error);
    if (request.idempotencyKey) {
        const std::string& key = *request.idempotencyKey;
        if (auto running = inFlight_.find(key); running != inFlight_.end()) {
            std::shared_ptr<InFlight> first = running->second;
            // The wait gives up the mutex, and the shared pointer keeps the flight alive after the
            // first caller has erased it from the map. The repeat gets that caller's outcome even
            // if it was a failure.
            condition_.wait(lock, [&] { return first->outcome.has_value(); });
            return AnswerOutcome::duplicate(*first->outcome);
        }
        flight = std::make_shared<InFlight>();
        inFlight_.emplace(key, flight);
    }
    PaneLane& lane = paneLanes_[pane];
    // Tickets keep the order of arrival. The first answer takes 0 and is served at once; a second
    // takes 1 and waits until the first has raised `serving` to 1.
    const std::int64_t ticket = lane.issued++;
    condition_.wait(lock, [&] { return paneLanes_[pane].serving == ticket; });

    // Delivery may take many seconds of calls and pauses; answers for other panes must not wait
    // for it.
    lock.unlock();
    AnswerOutcome outcome = AnswerOutcome::failed("the answer could not be delivered");
    std::optional<std::string> run;
    try {
        outcome = apply(request, run);
    } catch (const std::exception& error) {
        // An exception must not leave this function from here: the flight would stay without an
        // outcome and the lane would not move on, blocking everyone behind it.
        outcome = AnswerOutcome::failed(error.what());
    }
    lock.lock();

    if (request.idempotencyKey) {
        const std::string& key = *request.idempotencyKey;
        // Other outcomes leave no receipt, so the same key can be used to try again. An unverified
        // answer is recorded because it may have reached the agent, and a repeat could type it
        // twice.
        if (outcome.succeeded() || outcome.isUnverified()) {
            try {
                engine_.answerState().complete(outcome, key, run);
            } catch (const std::exception&) {
                // The answer was typed, so it is not called a failure. The outcome still goes into
                // completed_ below, which stops a repeat for as long as this object lives.
                outcome = AnswerOutcome::unverified("answer receipt not persisted");
            }
            completed_.insert_or_assign(key, outcome);
        }
        flight->outcome = outcome;
        inFlight_.erase(key);
    }
    PaneLane& done = paneLanes_[pane];
    // The lane goes only when no ticket is outstanding. With two issued, the first finisher makes
    // `serving` 1 and keeps it, the second makes it 2 and erases it. Erasing earlier would restart
    // the count at 0 under those waiting.
    if (++done.serving == done.issued)
        paneLanes_.erase(pane);
    condition_.notify_all();
    return outcome;
}

// Asks the multiplexer afresh what the pane wants now, for reporting with a stale outcome. An
// unreachable multiplexer and a missing pane both give nullopt.
std::optional<AttentionItem> AnswerGuard::currentItem(const std::string& pane) {
    std::vector<PanexAgent> agents;
    try {
        agents = engine_.panex().agents();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const PanexAgent* agent = agentIn(agents, pane);
    if (!agent)
        return std::nullopt;
    std::string space = agent->workspaceID;
    try {
        for (const PanexWorkspace& workspace : engine_.panex().workspaces())
            if (workspace.workspaceID == agent->workspaceID)
                space = workspace.label;
    } catch (const std::exception&) {
    }
    return engine_.item(*agent, space);
}

AnswerOutcome AnswerGuard::apply(const AnswerRequest& request, std::optional<std::string>& run) {
    const std::string& pane = request.fingerprint.paneID;
    const PanexClient& panex = engine_.panex();
    std::vector<PanexAgent> agents;
    try {
        agents = panex.agents();
    } catch (const std::exception& error) {
        // The multiplexer could not be asked: say why, rather than that the agent is gone.
        return AnswerOutcome::failed(error.what());
    }
    const PanexAgent* found = agentIn(agents, pane);
    if (!found)
        return AnswerOutcome::notFound();
    const PanexAgent agent = *found;
    // A pane without an agent, or one whose launch is pending, leaves `run` empty; the comparison
    // of runs and the check before each key then let the answer pass.
    if (agent.isAgent() && agent.launchPending != true)
        run = engine_.answerState().noteRun(
            {agent.paneID, agent.agent, agent.sessionID, agent.stateChangeSeq});
    // The label is only looked up for naming the space: if the workspaces cannot be read, the id
    // stands in and the answer goes on.
    std::string space = agent.workspaceID;
    try {
        for (const PanexWorkspace& workspace : panex.workspaces())
            if (workspace.workspaceID == agent.workspaceID) {
                space = workspace.label;
                break;
            }
    } catch (const std::exception&) {
    }
    const std::vector<AttentionItem> items = engine_.items(agent, space);
    if (items.empty())
        return AnswerOutcome::stale(std::nullopt);
    const AttentionItem* item = nullptr;
    for (const AttentionItem& candidate : items)
        if (candidate.fingerprint == request.fingerprint) {
            item = &candidate;
            break;
        }
    // The pane asks something, but not what the user answered; the first of its present items goes
    // back with the refusal.
    if (!item)
        return AnswerOutcome::stale(items.front().fingerprint);
    // The same question at the same place, asked again by an agent that started over since the
    // user saw it: the answer was given for the run before (a permission approved there was
    // never asked of the user in this one).
    if (request.run && run && *request.run != *run)
        return AnswerOutcome::stale(item->fingerprint);

    AgentAnswerContext context;
    context.choice = request.choice;
    context.text = request.text;
    context.selectionScope = request.selectionScope;
    context.isFinished = item->kind == AttentionKind::finished;
    context.isAsking = item->kind == AttentionKind::asking;
    context.isBlocked = item->card.status.kind == panex::AgentStatus::Case::blocked;
    if (item->card.pending)
        if (const auto* questions = std::get_if<PendingQuestion>(&item->card.pending->value))
            if (!questions->questions.empty())
                context.question = questions->questions.front();
    // `question` is the first question of the matched item alone, while this list gathers the
    // questions of all the pane's items, in their order.
    for (const AttentionItem& each : items)
        if (each.card.pending)
            if (const auto* questions = std::get_if<PendingQuestion>(&each.card.pending->value))
                context.pendingQuestions.insert(context.pendingQuestions.end(),
                                                questions->questions.begin(),
                                                questions->questions.end());

    // An agent can start over in its pane between two keys of one answer (its digit went to the
    // run that asked, its Enter would pick the new run's first choice): every key is checked.
    auto sameRun = [this, pane, run] {
        if (!run)
            return true;
        std::vector<PanexAgent> now;
        try {
            now = engine_.panex().agents();
        } catch (const std::exception&) {
            return true; // the send itself meets the multiplexer's state
        }
        const PanexAgent* there = agentIn(now, pane);
        // A pane that vanished, lost its agent or is launching one is no longer the run that
        // asked.
        if (!there || !there->isAgent() || there->launchPending == true)
            return false;
        return engine_.answerState().noteRun(
                   {there->paneID, there->agent, there->sessionID, there->stateChangeSeq}) == *run;
    };
    // The lambda refers to `request` and `space` in this call, so the transport must not outlive
    // it.
    Transport transport(
        panex, pane, sleep, [&] { return stillHas(request.fingerprint, space); }, sameRun);
    AgentAnswerSubmission submission;
    try {
        // An agent without a plugin of its own is answered through the generic menu.
        if (auto plugin = engine_.extensions().answerPlugins.plugin(agent.agent))
            submission = plugin->answer(context, transport);
        else
            submission = AgentMenuAnswer::submit(context, transport, std::nullopt);
    } catch (const StartedOver&) {
        // The items read above belong to the run that ended, so the pane is asked again.
        const std::optional<AttentionItem> now = currentItem(pane);
        return AnswerOutcome::stale(now ? std::optional(now->fingerprint) : std::nullopt);
    } catch (const std::exception& error) {
        return AnswerOutcome::failed(error.what());
    }
    if (const auto* rejected = std::get_if<AgentAnswerRejected>(&submission.value)) {
        // A stale rejection means the question changed under the answer, and the caller learns
        // what stands there now; other rejections carry their own message.
        if (rejected->stale) {
            const std::optional<AttentionItem> now = currentItem(pane);
            return AnswerOutcome::stale(now ? std::optional(now->fingerprint) : std::nullopt);
        }
        return AnswerOutcome::failed(rejected->message);
    }
    const auto& submitted = std::get<AgentAnswerSubmitted>(submission.value);

    if (context.question && context.question->answerIndependently == true && context.question->id) {
        try {
            engine_.answerState().accept(*context.question->id,
                                         AnswerSession{agent.paneID, agent.agent, agent.sessionID});
        } catch (const std::exception&) {
            // The answer is already submitted at this point. Reporting a failure would leave no
            // receipt and let a repeat type it again.
            return AnswerOutcome::unverified(submitted.method + " (acceptance not persisted)");
        }
    }
    // Only where the submission says its effect shows in the item is the item's disappearance
    // taken as proof; otherwise settle() relies on the agent's state alone.
    std::optional<Fingerprint> watched;
    if (submitted.observesItemChange)
        watched = item->fingerprint;
    return settle(pane, item->stateChangeSeq, watched, submitted.method);
}

bool AnswerGuard::stillHas(const Fingerprint& fingerprint, const std::string& space) {
    std::vector<PanexAgent> agents;
    try {
        agents = engine_.panex().agents();
    } catch (const std::exception&) {
        // Not knowing counts as not asking.
        return false;
    }
    const PanexAgent* agent = agentIn(agents, fingerprint.paneID);
    if (!agent)
        return false;
    for (const AttentionItem& item : engine_.items(*agent, space))
        if (item.fingerprint == fingerprint)
            return true;
    return false;
}

// Polls until something shows that the answer took effect: the pane is gone, the agent's state
// sequence differs from `before`, the agent is working, or the watched item has disappeared.
// `before` must come from the state read ahead of the submission, or a quick reaction would go
// unnoticed.
AnswerOutcome AnswerGuard::settle(const std::string& pane, std::int64_t before,
                                  const std::optional<Fingerprint>& watched,
                                  const std::string& method) {
    using Clock = std::chrono::steady_clock;
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(std::max(0.0, settleTimeout)));
    // Each round sleeps first. With a timeout of 1 second and the pause of 0.25 there are at most
    // four rounds; with zero or less there is none and the result is unverified.
    while (Clock::now() < deadline) {
        sleep(pollPause);
        std::vector<PanexAgent> agents;
        try {
            agents = engine_.panex().agents();
        } catch (const std::exception&) {
            // A failed call says nothing about the answer, so it uses up time but decides nothing.
            continue;
        }
        const PanexAgent* agent = agentIn(agents, pane);
        if (!agent)
            return AnswerOutcome::applied(method);
        if (agent->stateChangeSeq != before ||
            agent->status.kind == panex::AgentStatus::Case::working)
            return AnswerOutcome::applied(method);
        if (!watched)
            continue;
        VisibleScreen visible(engine_.panex(), pane);
        std::vector<AttentionItem> now = engine_.items(*agent, agent->workspaceID, visible);
        // If the screen could not be read, a missing item may only be one that was not seen, so
        // this round is no proof either.
        if (visible.failed())
            continue;
        bool stillThere = false;
        for (const AttentionItem& item : now)
            stillThere = stillThere || item.fingerprint == *watched;
        if (!stillThere)
            return AnswerOutcome::applied(method);
    }
    // Submitted, but without a visible effect in time. answer() still records this under the
    // request's key, so a repeat is not typed again within the same run.
    return AnswerOutcome::unverified(method);
}

} // namespace tolvan
