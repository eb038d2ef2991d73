// The composer's draft and the agent's own prompt line kept in step: draft edits typed into the
// pane (or sent to its open exact prompt editor), prompt lines read back by the mirror adopted as
// the draft, and the exact editor opened, adopted, finished and forgotten.
//
// Typing goes through the command road, so each edit is journalled once and a resend after a
// reconnect is a duplicate the daemon does not type again.

#include "app/fleet/Fleet.hpp"
#include "core/attention/ScreenReading.hpp"
#include "core/daemon/DaemonClient.hpp"

namespace tolvan {

namespace FleetPrompt {

/// How long after the app's own edit a prompt line or editor read back is not adopted: the
/// read may predate the edit.
constexpr auto settleTime = std::chrono::milliseconds(800);

bool recentlyTyped(const std::map<AgentRef, Date>& lastTyped, const AgentRef& ref) {
    auto found = lastTyped.find(ref);
    return found != lastTyped.end() &&
           std::chrono::system_clock::now() - found->second < settleTime;
}

CommandAction edit(const AgentRef& ref, std::optional<std::string> text, PromptEdit edit) {
    return CommandAction(CommandActions::Input{ref.pane, std::move(text), {}, std::move(edit)});
}

} // namespace FleetPrompt

void Fleet::setDraftText(const AgentRef& ref, const std::string& text) {
    std::optional<Draft> current = drafts.get(ref);
    Draft wanted{text, current ? current->attachments : std::vector<Attachment>{}};
    if (current && *current == wanted)
        return;
    drafts.set(ref, std::move(wanted));
    drafts.scheduleSave();
    notify(FleetProperty::drafts);
}

// Updates the message box first, then passes the change on by the one road that fits the pane: an
// editor being opened, an open editor, or keystrokes for a known prompt line. The mirror also
// calls this with the draft's own text; the box part is then skipped and the pane side still runs,
// which is how a held draft gets typed in.
void Fleet::editDraft(const AgentRef& ref, const std::string& text) {
    const std::string boxText = drafts.get(ref) ? drafts.get(ref)->text : std::string();
    if (boxText != text) {
        setDraftText(ref, text);
        lastTyped[ref] = std::chrono::system_clock::now();
        unconfirmedPromptDrafts.insert(ref);
    }
    if (startingExactEditors.contains(ref)) {
        // The editor's lease is not known yet: the daemon applies the edit to whichever editor
        // it opens for the pane.
        lastTyped[ref] = std::chrono::system_clock::now();
        // Each edit starts from the text last recorded for the pane, even before the opening
        // reply: with no record, typing "a" and then "ab" goes out as "" to "a" and "a" to "ab".
        std::string from = promptInPanex.contains(ref) ? promptInPanex[ref] : std::string();
        promptInPanex[ref] = text;
        run(ref.machine,
            FleetPrompt::edit(ref, std::nullopt, PromptEdit{from, text, {}, true, {}}));
        return;
    }
    if (auto open = exactPromptEditors.find(ref); open != exactPromptEditors.end()) {
        if (open->second.text == text)
            return;
        std::string from = open->second.text;
        open->second.text = text;
        lastTyped[ref] = std::chrono::system_clock::now();
        promptInPanex[ref] = text;
        run(ref.machine, FleetPrompt::edit(ref, std::nullopt,
                                           PromptEdit{from, text, open->second.leaseID, {}, {}}));
        return;
    }
    // Without a known prompt line there is nothing to compute keystrokes from, so only the draft
    // changes. It stays marked unconfirmed, and the first line read back lets applyAgentPrompt
    // type the difference.
    auto typed = promptInPanex.find(ref);
    if (typed == promptInPanex.end() || typed->second == text)
        return;
    unconfirmedPromptDrafts.insert(ref);
    std::optional<Date> sentAt;
    if (auto last = lastTyped.find(ref); last != lastTyped.end())
        sentAt = last->second;
    std::string from = typed->second;
    typed->second = text;
    std::optional<PanexAgent> paneAgent = agent(ref);
    std::string agentName = paneAgent ? paneAgent->agent : std::string();
    std::string keys = AgentPrompt::keystrokes(from, text, agentName, inputPlugins);
    if (keys.empty())
        return;
    std::weak_ptr<bool> alive = alive_;
    run(ref.machine, FleetPrompt::edit(ref, keys, PromptEdit{from, text, {}, {}, {}}), nullptr,
        [this, alive, ref, sentAt, text](const CommandReply& reply) {
            if (!alive.lock())
                return;
            if (reply.status == CommandReply::Status::failed) {
                if (onCommandFailed)
                    onCommandFailed(reply.error.value_or("Typing did not reach the agent"));
                return;
            }
            if (reply.status != CommandReply::Status::done)
                return;
            std::optional<Date> last;
            if (auto found = lastTyped.find(ref); found != lastTyped.end())
                last = found->second;
            std::optional<Draft> draft = drafts.get(ref);
            // The reply vouches for this edit alone. Had the user typed again meanwhile, lastTyped
            // would differ from sentAt or the draft from the text, and the mark must stay so that
            // applyAgentPrompt does not adopt an older line as the draft.
            if (last == sentAt && (draft ? draft->text : std::string()) == text)
                unconfirmedPromptDrafts.erase(ref);
        });
}

// Decides between the line read from the pane and the app's draft. No line at all drops the
// record, so that later edits are not typed until a line is read again.
void Fleet::applyAgentPrompt(const AgentRef& ref, const std::optional<std::string>& prompt) {
    if (!prompt) {
        promptInPanex.erase(ref);
        return;
    }
    std::optional<PanexAgent> paneAgent = agent(ref);
    std::string agentName = paneAgent ? paneAgent->agent : std::string();
    std::optional<Draft> draft = drafts.get(ref);
    std::string draftText = draft ? draft->text : std::string();
    // While an edit is unconfirmed the draft wins over the line. A line that shows the draft
    // confirms it. Otherwise a recorded line means the typing was already handed over, and without
    // a record the line read becomes the start from which editDraft types the rest.
    if (unconfirmedPromptDrafts.contains(ref)) {
        if (AgentPrompt::shows(*prompt, draftText, agentName, inputPlugins)) {
            unconfirmedPromptDrafts.erase(ref);
            promptInPanex[ref] = draftText;
            return;
        }
        if (promptInPanex.contains(ref))
            return; // the typing is still on its way
        promptInPanex[ref] = *prompt;
        editDraft(ref, draftText);
        return;
    }
    if (FleetPrompt::recentlyTyped(lastTyped, ref))
        return;
    auto typed = promptInPanex.find(ref);
    if (typed != promptInPanex.end() &&
        AgentPrompt::shows(*prompt, typed->second, agentName, inputPlugins))
        return;
    // With "fix" recorded and "" read, the first test holds and the draft is emptied. With no
    // record, an empty line and the draft "fix", all three tests fail and the draft is typed in
    // below.
    if (typed != promptInPanex.end() || !prompt->empty() || draftText.empty()) {
        // The prompt line wins: what was typed in the terminal becomes the draft, and a line the
        // agent cleared by taking the prompt clears the draft (its files stay).
        promptInPanex[ref] = *prompt;
        if (draftText != *prompt)
            setDraftText(ref, *prompt);
        return;
    }
    // Seen for the first time with an empty line while the app holds a draft: type it all in.
    promptInPanex[ref] = "";
    // Relies on the "" recorded just above: editDraft sends no keystrokes for a pane that has no
    // record.
    editDraft(ref, draftText);
}

// Needs a pane the mirror has marked ready. The starting mark keeps a second request from going
// out before the first is answered, and steers editDraft to edits without a lease.
void Fleet::beginExactPrompt(const AgentRef& ref) {
    if (!exactPromptReady.contains(ref) || startingExactEditors.contains(ref))
        return;
    std::optional<PaneReadScope> scope = paneReadScope(ref);
    if (!scope)
        return;
    startingExactEditors.insert(ref);
    notify(FleetProperty::exactPrompt);
    std::weak_ptr<bool> alive = alive_;
    run(ref.machine, CommandAction(CommandActions::BeginPromptEditor{ref.pane}), nullptr,
        [this, alive, ref, scope = *scope](const CommandReply& reply) {
            if (!alive.lock() || reply.status == CommandReply::Status::held)
                return;
            // Cleared before the scope check, so that a reply whose scope is no longer current
            // cannot leave the pane marked as starting and shut out further attempts.
            startingExactEditors.erase(ref);
            notify(FleetProperty::exactPrompt);
            if (!isCurrent(scope, ref))
                return;
            if (reply.error) {
                setMessageError(ref, *reply.error);
                return;
            }
            if (!reply.result || reply.result->isNull())
                return;
            try {
                applyExactEditor(ref, ExactPromptEditorSnapshot::decode(*reply.result));
            } catch (const std::exception&) {
                // Not an editor: nothing is recorded.
            }
        });
}

// The editor's record goes before the command is run, so later edits no longer find the closing
// editor. The finishing mark makes canMirror refuse the pane until a reply other than held
// arrives; a status read in between could otherwise bring the editor back as open.
void Fleet::finishExactPrompt(const AgentRef& ref) {
    auto open = exactPromptEditors.find(ref);
    if (open == exactPromptEditors.end())
        return;
    ExactPromptEditorSnapshot editor = std::move(open->second);
    exactPromptEditors.erase(open);
    notify(FleetProperty::exactPrompt);
    finishingExactEditors.insert(ref);
    lastTyped[ref] = std::chrono::system_clock::now();
    promptInPanex.erase(ref);
    std::optional<Draft> draft = drafts.get(ref);
    std::weak_ptr<bool> alive = alive_;
    run(ref.machine,
        FleetPrompt::edit(
            ref, std::nullopt,
            PromptEdit{editor.text, draft ? draft->text : std::string(), editor.leaseID, {}, true}),
        nullptr, [this, alive, ref](const CommandReply& reply) {
            if (!alive.lock() || reply.status == CommandReply::Status::held)
                return;
            finishingExactEditors.erase(ref);
            if (reply.error)
                setMessageError(ref, *reply.error);
        });
}

// Serves both the reply that opens an editor and each later status read. `known` has to be taken
// before the assignment creates the entry: it decides whether observers are told and whether a
// held draft goes into an empty editor. An already known editor that turns empty clears the draft
// instead, unless typing is recent.
void Fleet::applyExactEditor(const AgentRef& ref, const ExactPromptEditorSnapshot& snapshot) {
    bool known = exactPromptEditors.contains(ref);
    std::optional<Draft> draft = drafts.get(ref);
    std::string draftText = draft ? draft->text : std::string();
    exactPromptEditors[ref] = snapshot;
    promptInPanex[ref] = snapshot.text;
    if (!known)
        notify(FleetProperty::exactPrompt);
    if (!known && snapshot.text.empty() && !draftText.empty()) {
        // A freshly opened, empty editor while the app holds a draft: the draft goes in.
        editDraft(ref, draftText);
        return;
    }
    if (FleetPrompt::recentlyTyped(lastTyped, ref) || draftText == snapshot.text)
        return;
    setDraftText(ref, snapshot.text);
}

void Fleet::forgetExactEditor(const AgentRef& ref) {
    if (exactPromptEditors.erase(ref) > 0) {
        promptInPanex.erase(ref);
        notify(FleetProperty::exactPrompt);
    }
}

// The prompt mirror ------------------------------------------------------------------------------

void Fleet::startPromptMirror() {
    if (mirrorRunning_)
        return;
    mirrorRunning_ = true;
    // Starting and stopping both raise the generation, and a running loop compares it with the one
    // it captured. After a stop and a quick restart the old loop's delayed step therefore ends,
    // and two loops do not run side by side.
    long generation = ++mirrorGeneration_;
    auto count = std::make_shared<long>(0);
    auto loop = std::make_shared<std::function<void()>>();
    std::weak_ptr<bool> alive = alive_;
    std::weak_ptr<std::function<void()>> weakLoop = loop;
    *loop = [this, alive, generation, count, weakLoop] {
        if (!alive.lock() || generation != mirrorGeneration_)
            return;
        // Passes 0, 3, 6 and so on are full; the two between them read only the selected pane.
        bool full = *count % 3 == 0;
        ++*count;
        // The loop keeps itself alive through the pass's continuation only.
        std::shared_ptr<std::function<void()>> self = weakLoop.lock();
        mirrorPrompts(full, [this, alive, generation, self] {
            if (!alive.lock() || generation != mirrorGeneration_)
                return;
            main_->postAfter(promptMirrorPause, [self] { (*self)(); });
        });
    };
    main_->post([loop] { (*loop)(); });
}

void Fleet::stopPromptMirror() {
    // The keys are copied first because finishExactPrompt erases from exactPromptEditors, which
    // would invalidate the iterator of a loop over it. Editors are finished even when the mirror
    // is not running.
    std::vector<AgentRef> open;
    for (const auto& [ref, editor] : exactPromptEditors)
        open.push_back(ref);
    for (const AgentRef& ref : open)
        finishExactPrompt(ref);
    if (mirrorRunning_) {
        mirrorRunning_ = false;
        ++mirrorGeneration_;
    }
}

// Asked before a read and again when its answer arrives, with the same typedAt. An edit made in
// between changes lastTyped and so rejects the answer, which may show the line as it was before
// that edit.
bool Fleet::canMirror(const AgentRef& ref, const std::optional<Date>& typedAt) const {
    if (finishingExactEditors.contains(ref))
        return false;
    std::optional<Date> last;
    if (auto found = lastTyped.find(ref); found != lastTyped.end())
        last = found->second;
    if (last != typedAt)
        return false;
    // A message without a status, or an Input still in the outbox, may yet change the prompt line,
    // so a line read now could soon be out of date.
    if (auto pending = pendingMessages_.find(ref); pending != pendingMessages_.end())
        for (const PendingMessage& message : pending->second)
            if (!message.status)
                return false;
    for (const Outbox::Entry& entry : outbox_.entries)
        if (const auto* input = entry.command.action.as<CommandActions::Input>();
            input && entry.machine == ref.machine && input->pane == ref.pane)
            return false;
    return true;
}

// Puts the selected pane first, and on a full pass on the home screen adds the panes of the
// selected space's active tab. The selected pane can be among those too, hence the find before
// each push.
void Fleet::mirrorPrompts(bool full, std::function<void()> done) {
    auto candidates = std::make_shared<std::vector<AgentRef>>();
    if (selectedAgent_)
        candidates->push_back(*selectedAgent_);
    if (full && screen_ == Screen::home && selectedMachine_ && selectedSpace_) {
        auto snapshot = panexSnapshots_.find(*selectedMachine_);
        std::optional<std::string> tab;
        if (snapshot != panexSnapshots_.end())
            for (const PanexWorkspace& workspace : snapshot->second.workspaces)
                if (workspace.workspaceID == *selectedSpace_)
                    tab = workspace.activeTabID;
        if (std::optional<TabLayout> shown = tab ? layout(*selectedMachine_, *tab) : std::nullopt)
            for (const auto& frame : shown->panes) {
                AgentRef ref{*selectedMachine_, frame.paneID};
                if (std::find(candidates->begin(), candidates->end(), ref) == candidates->end())
                    candidates->push_back(ref);
            }
    }
    mirrorCandidate(candidates, 0, mirrorGeneration_, std::move(done));
}

void Fleet::mirrorCandidate(std::shared_ptr<std::vector<AgentRef>> candidates, std::size_t index,
                            long generation, std::function<void()> done) {
    if (generation != mirrorGeneration_)
        return done(); // stopped meanwhile: the pass ends
    // Panes that cannot be read are skipped in this loop. The first that can sends its request and
    // returns, and the answer resumes at index + 1 through `next`, so panes are read one after
    // another and done runs once the list is exhausted.
    for (; index < candidates->size(); ++index) {
        const AgentRef ref = (*candidates)[index];
        std::optional<PanexAgent> paneAgent = agent(ref);
        if (!paneAgent || !paneAgent->isAgent())
            continue;
        MachineState* state = machine(ref.machine);
        if (state == nullptr)
            continue;
        std::optional<PaneReadScope> scope = paneReadScope(ref);
        if (!scope)
            continue;
        std::optional<Date> typedAt;
        if (auto found = lastTyped.find(ref); found != lastTyped.end())
            typedAt = found->second;
        if (!canMirror(ref, typedAt))
            continue;
        std::weak_ptr<bool> alive = alive_;
        auto next = [this, alive, candidates, index, generation, done] {
            if (alive.lock())
                mirrorCandidate(candidates, index + 1, generation, done);
        };
        if (paneAgent->agent != "claude" || !state->link ||
            !state->link->takesExactPromptEditor()) {
            promptRead(ref, *paneAgent, *scope, typedAt, generation, next);
            return;
        }
        oneShot(state->opener(), "editor.status", JSON::Object{{"pane", ref.pane}}, 5,
                [this, ref, paneAgent = *paneAgent, scope = *scope, typedAt, generation, next,
                 done](const std::optional<JSON>& result) {
                    // A failed status call says nothing about an editor already recorded, so that
                    // one is kept; falling back to the prompt line is left to panes without one.
                    if (!result) {
                        if (exactPromptEditors.contains(ref))
                            next();
                        else
                            promptRead(ref, paneAgent, scope, typedAt, generation, next);
                        return;
                    }
                    if (generation != mirrorGeneration_)
                        return done();
                    if (!isCurrent(scope, ref) || !canMirror(ref, typedAt))
                        return next();
                    const JSON* active = result->member("active");
                    if (active != nullptr && !active->isNull()) {
                        try {
                            ExactPromptEditorSnapshot snapshot =
                                ExactPromptEditorSnapshot::decode(*active);
                            if (exactPromptReady.erase(ref) > 0)
                                notify(FleetProperty::exactPrompt);
                            applyExactEditor(ref, snapshot);
                            return next();
                        } catch (const std::exception&) {
                            // An unexpected shape counts as no open editor.
                        }
                    }
                    // Reached when `active` is missing, null or could not be decoded, so a
                    // recorded editor is dropped before the pane's readiness is judged.
                    forgetExactEditor(ref);
                    const JSON* configured = result->member("configured");
                    if (configured != nullptr && configured->asBool() && *configured->asBool()) {
                        // Without a prompt record editDraft sends no keystrokes, so a pane
                        // configured for an exact editor is not typed into while none is open.
                        promptInPanex.erase(ref);
                        const JSON* ready = result->member("ready");
                        bool changed = ready != nullptr && ready->asBool() && *ready->asBool()
                                           ? exactPromptReady.insert(ref).second
                                           : exactPromptReady.erase(ref) > 0;
                        if (changed)
                            notify(FleetProperty::exactPrompt);
                        return next();
                    }
                    promptRead(ref, paneAgent, scope, typedAt, generation, next);
                });
        return;
    }
    done();
}

void Fleet::promptRead(const AgentRef& ref, const PanexAgent& paneAgent, const PaneReadScope& scope,
                       const std::optional<Date>& typedAt, long generation,
                       std::function<void()> next) {
    if (exactPromptReady.erase(ref) > 0)
        notify(FleetProperty::exactPrompt);
    MachineState* state = machine(ref.machine);
    if (state == nullptr)
        return next();
    oneShot(state->opener(), "agent_prompt",
            JSON::Object{{"pane", ref.pane}, {"kind", paneAgent.agent}}, 5,
            [this, ref, scope, typedAt, generation, next](const std::optional<JSON>& result) {
                // A failed read leaves the record and the draft as they were. That differs from an
                // answer that is not a string, which reaches applyAgentPrompt as nullopt and drops
                // the record.
                if (!result || generation != mirrorGeneration_)
                    return next();
                if (!isCurrent(scope, ref) || !canMirror(ref, typedAt))
                    return next();
                const auto* text = result->asString();
                applyAgentPrompt(ref, text ? std::optional<std::string>(std::string(*text))
                                           : std::nullopt);
                next();
            });
}

} // namespace tolvan
