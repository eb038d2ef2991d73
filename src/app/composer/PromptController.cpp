// The composer's draft and the agent's own prompt line kept in step: prompt lines read back by the
// mirror adopted as the draft (or the draft typed in), and the exact editor opened, adopted,
// finished and forgotten. Draft edits themselves are the fleet's (`PromptLines::editDraft`): the
// library edits drafts too.
//
// Typing goes through the command road, so each edit is journalled once and a resend after a
// reconnect is a duplicate the daemon does not type again.

#include "app/composer/PromptController.hpp"

#include "app/fleet/machines/FleetCalls.hpp"
#include "core/attention/ScreenReading.hpp"

#include <algorithm>

namespace tolvan {

namespace promptlines {

/// How long after the app's own edit a prompt line or editor read back is not adopted: the
/// read may predate the edit.
constexpr auto settleTime = std::chrono::milliseconds(800);

// A pane with no recorded edit counts as settled. The comparison is strict: an edit 500 ms old is
// recent, one exactly 800 ms old is not.
bool recentlyTyped(const std::map<AgentRef, Date>& lastTyped, const AgentRef& ref) {
    auto found = lastTyped.find(ref);
    return found != lastTyped.end() &&
           std::chrono::system_clock::now() - found->second < settleTime;
}

/// The mirror's reads come back as a result or nothing: a failed read is skipped.
CallDone resultOrNothing(std::function<void(const std::optional<JSON>&)> done) {
    // A reply that carries a JSON null still arrives as a value, distinct from the empty optional
    // of a failure. promptRead depends on the difference: it skips a failure, but takes a result
    // that is not a string as a prompt that can't be read.
    return [done = std::move(done)](const CallResult& reply) {
        const JSON* result = std::get_if<JSON>(&reply);
        done(result ? std::optional<JSON>(*result) : std::nullopt);
    };
}

} // namespace promptlines

// Notifies when an editor appears or goes away, not when one snapshot replaces another, so
// presence has to be read before the map changes.
void PromptController::setExactPromptEditor(const AgentRef& ref,
                                            std::optional<ExactPromptEditorSnapshot> editor) {
    bool known = fleet_.prompts.exactPromptEditors.contains(ref);
    if (editor)
        fleet_.prompts.exactPromptEditors[ref] = std::move(*editor);
    else
        fleet_.prompts.exactPromptEditors.erase(ref);
    if (known != editor.has_value())
        fleet_.notify(FleetProperty::exactPrompt);
}

// The insert and erase results are true just when the set really changed, so the mirror can repeat
// the same value pass after pass without a notification.
void PromptController::setExactPromptReady(const AgentRef& ref, bool ready) {
    if (ready ? mirror(fleet_).exactReady.insert(ref).second
              : mirror(fleet_).exactReady.erase(ref) > 0)
        fleet_.notify(FleetProperty::exactPrompt);
}

void PromptController::setStartingExactEditor(const AgentRef& ref, bool starting) {
    if (starting ? fleet_.prompts.startingExactEditors.insert(ref).second
                 : fleet_.prompts.startingExactEditors.erase(ref) > 0)
        fleet_.notify(FleetProperty::exactPrompt);
}

// Reconciles one reading of the prompt line with the draft. promptInPanex holds the text the line
// was last known to have: a reading that still shows it changes nothing, and one that differs
// counts as typing in the terminal and replaces the draft. A missing entry means the line is seen
// for the first time.
void PromptController::applyAgentPrompt(const AgentRef& ref,
                                        const std::optional<std::string>& prompt) {
    std::map<AgentRef, std::string>& promptInPanex = fleet_.prompts.promptInPanex;
    if (!prompt) {
        // Forgetting the known text makes the next readable line a first sight again; the draft is
        // left alone.
        promptInPanex.erase(ref);
        return;
    }
    // A draft written for an earlier life of the pane's agent is neither typed into the new
    // prompt nor replaced by what it holds.
    if (fleet_.prompts.draftsOfEarlierLives.contains(ref)) {
        promptInPanex[ref] = *prompt;
        return;
    }
    std::optional<PanexAgent> paneAgent = fleet_.agent(ref);
    std::string agentName = paneAgent ? paneAgent->agent : std::string();
    std::optional<Draft> draft = fleet_.prompts.drafts.get(ref);
    std::string draftText = draft ? draft->text : std::string();
    // The draft was sent to the pane but no reading has shown it yet. Until one does, the line
    // must not be adopted, or a half-typed prompt would overwrite the draft.
    if (fleet_.prompts.unconfirmedPromptDrafts.contains(ref)) {
        if (AgentPrompt::shows(*prompt, draftText, agentName, fleet_.inputPlugins)) {
            fleet_.prompts.unconfirmedPromptDrafts.erase(ref);
            // Records the draft's own text rather than the reading, because the two are matched by
            // AgentPrompt::shows and need not be equal strings.
            promptInPanex[ref] = draftText;
            return;
        }
        if (promptInPanex.contains(ref))
            return; // the typing is still on its way
        // Nothing is known about the line, so this reading becomes the starting point and the
        // draft is handed to editDraft again. The record must be set first.
        promptInPanex[ref] = *prompt;
        fleet_.prompts.editDraft(ref, draftText);
        return;
    }
    if (promptlines::recentlyTyped(fleet_.prompts.lastTyped, ref))
        return;
    auto typed = promptInPanex.find(ref);
    if (typed != promptInPanex.end() &&
        AgentPrompt::shows(*prompt, typed->second, agentName, fleet_.inputPlugins))
        return;
    // With "fix" on record and "fix it" read, the draft becomes "fix it". A first reading of "ls"
    // replaces a draft "hello" too. A first reading that is empty while the draft is "hello" fails
    // all three conditions and goes on to the typing below.
    if (typed != promptInPanex.end() || !prompt->empty() || draftText.empty()) {
        // The prompt line wins: what was typed in the terminal becomes the draft, and a line the
        // agent cleared by taking the prompt clears the draft (its files stay).
        promptInPanex[ref] = *prompt;
        if (draftText != *prompt)
            fleet_.prompts.setDraftText(ref, *prompt);
        return;
    }
    // Seen for the first time with an empty line while the app holds a draft: type it all in.
    promptInPanex[ref] = "";
    fleet_.prompts.editDraft(ref, draftText);
}

void PromptController::beginExactPrompt(const AgentRef& ref) {
    if (!mirror(fleet_).exactReady.contains(ref) ||
        fleet_.prompts.startingExactEditors.contains(ref))
        return;
    // The scope is taken before the command goes out, so the reply can be checked against the pane
    // as it was when the user asked.
    std::optional<PaneReadScope> scope = fleet_.paneReadScope(ref);
    if (!scope)
        return;
    setStartingExactEditor(ref, true);
    Fleet* fleet = &fleet_;
    std::weak_ptr<bool> alive = fleet_.alive();
    fleet_.run(ref.machine, CommandAction(CommandActions::BeginPromptEditor{ref.pane}), nullptr,
               [fleet, alive, ref, scope = *scope](const CommandReply& reply) {
                   // A held reply leaves the starting mark set, so further calls for this pane
                   // keep returning early until a reply with another status clears it.
                   if (!alive.lock() || reply.status == CommandReply::Status::held)
                       return;
                   // Cleared ahead of the checks below, so a stale scope, an error or a null
                   // result can't leave the pane marked as starting.
                   PromptController(*fleet).setStartingExactEditor(ref, false);
                   if (!fleet->isCurrent(scope, ref))
                       return;
                   if (reply.error) {
                       fleet->prompts.setMessageError(ref, *reply.error);
                       return;
                   }
                   if (!reply.result || reply.result->isNull())
                       return;
                   try {
                       PromptController(*fleet).applyExactEditor(
                           ref, ExactPromptEditorSnapshot::decode(*reply.result));
                   } catch (const std::exception&) {
                       // Not an editor: nothing is recorded.
                   }
               });
}

// Closes the recorded editor with one last edit that brings its text to the current draft. The
// local record goes at once, while finishingExactEditors keeps the mirror off the pane until the
// reply, so a status read in between can't bring the editor back.
void PromptController::finishExactPrompt(const AgentRef& ref) {
    auto open = fleet_.prompts.exactPromptEditors.find(ref);
    if (open == fleet_.prompts.exactPromptEditors.end())
        return;
    // The snapshot is moved out first because the next call erases the map entry and invalidates
    // the iterator.
    ExactPromptEditorSnapshot editor = std::move(open->second);
    setExactPromptEditor(ref, std::nullopt);
    mirror(fleet_).finishingExactEditors.insert(ref);
    // The new time also discards reads already under way: they carry the earlier time, and
    // canMirror compares the two.
    fleet_.prompts.lastTyped[ref] = std::chrono::system_clock::now();
    fleet_.prompts.promptInPanex.erase(ref);
    std::optional<Draft> draft = fleet_.prompts.drafts.get(ref);
    Fleet* fleet = &fleet_;
    std::weak_ptr<bool> alive = fleet_.alive();
    // The edit runs from the editor's last known text to the draft, under the editor's lease:
    // "fix" to "fix tests", for example. A pane without a draft gives an empty target text.
    PromptEdit last{editor.text, draft ? draft->text : std::string(), editor.leaseID, {}, true};
    fleet_.run(ref.machine,
               CommandAction(CommandActions::Input{ref.pane, std::nullopt, {}, std::move(last)}),
               nullptr, [fleet, alive, ref](const CommandReply& reply) {
                   if (!alive.lock() || reply.status == CommandReply::Status::held)
                       return;
                   mirror(*fleet).finishingExactEditors.erase(ref);
                   if (reply.error)
                       fleet->prompts.setMessageError(ref, *reply.error);
               });
}

void PromptController::applyExactEditor(const AgentRef& ref,
                                        const ExactPromptEditorSnapshot& snapshot) {
    // Read before the snapshot is stored, since afterwards a fresh editor looks the same as a
    // known one.
    bool known = fleet_.prompts.exactPromptEditors.contains(ref);
    std::optional<Draft> draft = fleet_.prompts.drafts.get(ref);
    std::string draftText = draft ? draft->text : std::string();
    fleet_.prompts.promptInPanex[ref] = snapshot.text;
    setExactPromptEditor(ref, snapshot);
    if (!known && snapshot.text.empty() && !draftText.empty()) {
        // A freshly opened, empty editor while the app holds a draft: the draft goes in.
        fleet_.prompts.editDraft(ref, draftText);
        return;
    }
    // Otherwise the editor's text wins once the app's own edit has settled. A known editor that
    // the user emptied therefore clears the draft, unlike a fresh empty one.
    if (promptlines::recentlyTyped(fleet_.prompts.lastTyped, ref) || draftText == snapshot.text)
        return;
    fleet_.prompts.setDraftText(ref, snapshot.text);
}

void PromptController::forgetExactEditor(const AgentRef& ref) {
    // The known text is dropped just when an editor was on record. mirrorCandidate calls this
    // ahead of ordinary prompt reads as well, and an unconditional erase would turn each of those
    // into a first sight.
    if (fleet_.prompts.exactPromptEditors.contains(ref)) {
        fleet_.prompts.promptInPanex.erase(ref);
        setExactPromptEditor(ref, std::nullopt);
    }
}

// The prompt mirror ------------------------------------------------------------------------------

void PromptController::startPromptMirror() {
    PromptMirrorState& mirror = PromptController::mirror(fleet_);
    if (mirror.running)
        return;
    mirror.running = true;
    // Passes and timers hold the generation they began with. After a stop and a new start, those
    // of the earlier loop see a different number and end, so two loops don't run side by side.
    long generation = ++mirror.generation;
    auto count = std::make_shared<long>(0);
    auto loop = std::make_shared<std::function<void()>>();
    Fleet* fleet = &fleet_;
    std::weak_ptr<bool> alive = fleet_.alive();
    // The function captures itself weakly; a shared capture would be a cycle that is never freed.
    std::weak_ptr<std::function<void()>> weakLoop = loop;
    *loop = [fleet, alive, generation, count, weakLoop] {
        if (!alive.lock() || generation != PromptController::mirror(*fleet).generation)
            return;
        // Passes 0, 3, 6 and so on are full; those between read the selected agent alone.
        bool full = *count % 3 == 0;
        ++*count;
        // The loop keeps itself alive through the pass's continuation only.
        std::shared_ptr<std::function<void()>> self = weakLoop.lock();
        PromptController(*fleet).mirrorPrompts(full, [fleet, alive, generation, self] {
            if (!alive.lock() || generation != PromptController::mirror(*fleet).generation)
                return;
            // The pause is counted from the end of a pass, so slow reads delay the next pass
            // instead of overlapping it.
            fleet->mainQueue()->postAfter(PromptController::mirror(*fleet).pause,
                                          [self] { (*self)(); });
        });
    };
    fleet_.mainQueue()->post([loop] { (*loop)(); });
}

void PromptController::stopPromptMirror() {
    // The refs are copied first because finishExactPrompt erases from the map being walked.
    std::vector<AgentRef> open;
    for (const auto& [ref, editor] : fleet_.prompts.exactPromptEditors)
        open.push_back(ref);
    for (const AgentRef& ref : open)
        finishExactPrompt(ref);
    PromptMirrorState& mirror = PromptController::mirror(fleet_);
    if (mirror.running) {
        mirror.running = false;
        ++mirror.generation;
    }
}

// Asked twice for a read: before it starts and again when its result arrives, with typedAt being
// the last edit time seen at the start. An edit made in between changes that time, and the result,
// which may predate the edit, is dropped.
bool PromptController::canMirror(const AgentRef& ref, const std::optional<Date>& typedAt) const {
    if (mirror(fleet_).finishingExactEditors.contains(ref))
        return false;
    std::optional<Date> last;
    if (auto found = fleet_.prompts.lastTyped.find(ref); found != fleet_.prompts.lastTyped.end())
        last = found->second;
    if (last != typedAt)
        return false;
    if (auto pending = fleet_.pendingMessages().find(ref);
        pending != fleet_.pendingMessages().end())
        for (const PendingMessage& message : pending->second)
            if (!message.status)
                return false;
    // Input for this pane still in the outbox means the line may not hold the app's typing yet, so
    // a reading could be mistaken for a change by the user.
    for (const Outbox::Entry& entry : fleet_.outbox().entries)
        if (const auto* input = entry.command.action.as<CommandActions::Input>();
            input && entry.machine == ref.machine && input->pane == ref.pane)
            return false;
    return true;
}

void PromptController::mirrorPrompts(bool full, std::function<void()> done) {
    // Shared because the list is walked by callbacks that run after this method has returned.
    auto candidates = std::make_shared<std::vector<AgentRef>>();
    const std::optional<AgentRef>& selected = fleet_.selectedAgent();
    const std::optional<std::string>& machine = fleet_.selectedMachine();
    const std::optional<std::string>& space = fleet_.selectedSpace();
    if (selected)
        candidates->push_back(*selected);
    if (full && fleet_.screen() == Screen::home && machine && space) {
        // The tab the window shows for the space, which may not be the multiplexer's active one
        // once the user showed an agent in another tab.
        std::optional<std::string> tab = fleet_.shownTab(*machine, *space);
        if (std::optional<TabLayout> shown = tab ? fleet_.layout(*machine, *tab) : std::nullopt)
            for (const auto& frame : shown->panes) {
                AgentRef ref{*machine, frame.paneID};
                if (std::find(candidates->begin(), candidates->end(), ref) == candidates->end())
                    candidates->push_back(ref);
            }
    }
    mirrorCandidate(candidates, 0, mirror(fleet_).generation, std::move(done));
}

// Walks the candidates one read at a time. Those that can't be read are skipped in the loop; the
// first that can starts a request and returns, and its continuation resumes at index + 1. With A
// skipped and B read, the walk resumes at 2, finds the list at its end and calls done.
void PromptController::mirrorCandidate(std::shared_ptr<std::vector<AgentRef>> candidates,
                                       std::size_t index, long generation,
                                       std::function<void()> done) {
    if (generation != mirror(fleet_).generation)
        return done(); // stopped meanwhile: the pass ends
    Fleet* fleet = &fleet_;
    for (; index < candidates->size(); ++index) {
        const AgentRef ref = (*candidates)[index];
        std::optional<PanexAgent> paneAgent = fleet_.agent(ref);
        if (!paneAgent || !paneAgent->isAgent())
            continue;
        MachineState* state = fleet_.machine(ref.machine);
        if (state == nullptr)
            continue;
        std::optional<PaneReadScope> scope = fleet_.paneReadScope(ref);
        if (!scope)
            continue;
        std::optional<Date> typedAt;
        if (auto found = fleet_.prompts.lastTyped.find(ref);
            found != fleet_.prompts.lastTyped.end())
            typedAt = found->second;
        if (!canMirror(ref, typedAt))
            continue;
        std::weak_ptr<bool> alive = fleet_.alive();
        auto next = [fleet, alive, candidates, index, generation, done] {
            if (alive.lock())
                PromptController(*fleet).mirrorCandidate(candidates, index + 1, generation, done);
        };
        if (paneAgent->agent != "claude" || !state->link ||
            !state->link->takesExactPromptEditor()) {
            promptRead(ref, *paneAgent, *scope, typedAt, generation, next);
            return;
        }
        // Every pass repeats these reads: they go on the machine's link.
        FleetCalls(fleet_).linkRequest(
            ref.machine, "editor.status", JSON::Object{{"pane", ref.pane}}, 5,
            promptlines::resultOrNothing([fleet, ref, paneAgent = *paneAgent, scope = *scope,
                                          typedAt, generation, next,
                                          done](const std::optional<JSON>& result) {
                PromptController prompts(*fleet);
                // A failed status call doesn't prove the editor closed, so a recorded one is kept.
                // Without one, the ordinary prompt line is read instead.
                if (!result) {
                    if (fleet->prompts.exactPromptEditors.contains(ref))
                        next();
                    else
                        prompts.promptRead(ref, paneAgent, scope, typedAt, generation, next);
                    return;
                }
                if (generation != PromptController::mirror(*fleet).generation)
                    return done();
                if (!fleet->isCurrent(scope, ref) || !prompts.canMirror(ref, typedAt))
                    return next();
                const JSON* active = result->member("active");
                if (active != nullptr && !active->isNull()) {
                    try {
                        ExactPromptEditorSnapshot snapshot =
                            ExactPromptEditorSnapshot::decode(*active);
                        // An editor that is already open can't be begun again, so readiness is
                        // withdrawn before the snapshot is applied.
                        PromptController(*fleet).setExactPromptReady(ref, false);
                        prompts.applyExactEditor(ref, snapshot);
                        return next();
                    } catch (const std::exception&) {
                        // An unexpected shape counts as no open editor.
                    }
                }
                prompts.forgetExactEditor(ref);
                const JSON* configured = result->member("configured");
                if (configured != nullptr && configured->asBool() && *configured->asBool()) {
                    // With the exact editor configured but not open, the prompt line is not read
                    // at all. The known text is dropped and the ready flag decides whether
                    // beginExactPrompt may run.
                    fleet->prompts.promptInPanex.erase(ref);
                    const JSON* ready = result->member("ready");
                    PromptController(*fleet).setExactPromptReady(
                        ref, ready != nullptr && ready->asBool() && *ready->asBool());
                    return next();
                }
                prompts.promptRead(ref, paneAgent, scope, typedAt, generation, next);
            }));
        return;
    }
    done();
}

void PromptController::promptRead(const AgentRef& ref, const PanexAgent& paneAgent,
                                  const PaneReadScope& scope, const std::optional<Date>& typedAt,
                                  long generation, std::function<void()> next) {
    // A pane read through its prompt line has no exact editor to offer, so beginExactPrompt must
    // refuse it.
    setExactPromptReady(ref, false);
    MachineState* state = fleet_.machine(ref.machine);
    if (state == nullptr)
        return next();
    Fleet* fleet = &fleet_;
    FleetCalls(fleet_).linkRequest(
        ref.machine, "agent_prompt", JSON::Object{{"pane", ref.pane}, {"kind", paneAgent.agent}}, 5,
        promptlines::resultOrNothing(
            [fleet, ref, scope, typedAt, generation, next](const std::optional<JSON>& result) {
                // Every way out calls next, even after a stop; mirrorCandidate then sees the
                // changed generation and ends the pass.
                if (!result || generation != PromptController::mirror(*fleet).generation)
                    return next();
                PromptController prompts(*fleet);
                if (!fleet->isCurrent(scope, ref) || !prompts.canMirror(ref, typedAt))
                    return next();
                const auto* text = result->asString();
                prompts.applyAgentPrompt(ref, text ? std::optional<std::string>(std::string(*text))
                                                   : std::nullopt);
                next();
            }));
}

} // namespace tolvan
