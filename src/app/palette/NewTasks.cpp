// A new task: a worktree of a space with a fresh agent in its pane that has been given its first
// prompt. Each step is one multiplexer request through the machine's daemon, sent after the one
// before answered; a step that fails ends the task with its label and the reason. A first prompt
// the agent cannot take yet (it asks something first) is sent later, once it is free.

#include "app/palette/PaletteController.hpp"

#include "app/agents/AgentsController.hpp"
#include "app/fleet/machines/FleetPanexCall.hpp"
#include "app/palette/NewTaskEntry.hpp"
#include "core/editor/PromptEditorLaunch.hpp"
#include "core/panex/AgentLaunch.hpp"

namespace tolvan {

namespace NewTaskSteps {

/// The failure of a step: its label, ": " and the reason.
TaskStepFailure failed(NewTask::Step step, const std::string& reason) {
    return {std::string(NewTask::label(step)) + ": " + reason};
}

// False for a null failure, which is how callers pass a call that succeeded, and for a failure
// that carries no code.
bool hasCode(const PanexCallFailure* failure, std::string_view code) {
    return failure && failure->code == std::string(code);
}

} // namespace NewTaskSteps

void openNewTask(Fleet& fleet, const std::string& machine, const std::string& space) {
    PaletteController(fleet).openNewTask(machine, space);
}

void PaletteController::openNewTask(const std::string& name, const std::string& space) {
    std::optional<panex::WorkspaceWorktreeInfo> worktree;
    if (MachineState* state = fleet_.machine(name); state && state->snapshot())
        for (const PanexWorkspace& workspace : state->snapshot()->workspaces)
            if (workspace.workspaceID == space) {
                // An unknown machine, a machine without a snapshot and a space that is not listed
                // leave this empty, and the git check below then refuses them like a space outside
                // a repository.
                worktree = workspace.worktree;
                break;
            }
    if (!NewTask::isGitRepository(worktree)) {
        fleet_.flash("This space is not in a git repository");
        return;
    }
    // The session is in place before the palette opens, so the form has something to show; the
    // kinds arrive later and fill the same session through the captured pointer.
    auto session = std::make_shared<NewTaskSession>(name, space, fleet_.clock());
    setNewTaskCommand(session);
    fleet_.setPaletteOpen(true);
    // The kinds fill the session they were asked for, even when another one shows by then.
    AgentsController(fleet_).loadAgentKinds(name, [session](std::vector<std::string> kinds) {
        if (!kinds.empty())
            session->adoptAgentKinds(std::move(kinds));
    });
}

// The steps are written last to first because each lambda captures the following one by value;
// control runs from the worktree request at the bottom upwards. A failed step calls done and sends
// nothing further, and it undoes nothing: if the agent does not start, the new worktree and its
// pane stay. When the fleet's alive token has expired, a late answer is dropped and done is not
// called.
void PaletteController::createTask(const std::string& name, const std::string& space,
                                   const std::string& branch, const std::string& kind,
                                   const std::string& prompt,
                                   std::function<void(const std::string&)> onStep,
                                   std::function<void(const TaskOutcome&)> done) {
    using NewTaskSteps::failed;
    using Step = NewTask::Step;
    // The callbacks hold the fleet and its alive token, not this: callers make the controller as a
    // temporary, which is gone before the first answer comes.
    Fleet* fleet = &fleet_;
    std::weak_ptr<bool> alive = fleet_.alive();
    auto step = [onStep](Step which) {
        if (onStep)
            onStep(std::string(NewTask::label(which)));
    };

    // 4. The prompt, deferred when the agent asks something first.
    auto sendPrompt = [fleet, alive, step, name, branch, prompt, done](const std::string& pane,
                                                                       const std::string& agent) {
        step(Step::prompt);
        FleetCalls(*fleet).panexCall(
            name, panex::AgentPromptRequest{NewTask::promptParams(pane, prompt)},
            [fleet, alive, name, branch, prompt, done, pane, agent](const CallResult& result) {
                if (!alive.lock())
                    return;
                const PanexCallFailure* failure = callFailure(result);
                // An agent that asks something first counts as a successful task. The run ends
                // here with its text, and whatever happens to the prompt later is told by
                // promptWhenFree as a flash, not through done.
                if (NewTaskSteps::hasCode(failure, NewTask::agentAsking)) {
                    PaletteController(*fleet).promptWhenFree(name, pane, agent, prompt);
                    done("Started " + agent + " on " + branch +
                         ". It is asking something first; answer it, and your prompt "
                         "follows.");
                } else if (failure) {
                    done(failed(Step::prompt, failure->description));
                } else {
                    done("Started " + agent + " on " + branch + " and sent your prompt.");
                }
            });
    };
    // 3. Waiting until the agent is ready.
    auto waitReady = [fleet, alive, step, name, done, sendPrompt](const std::string& pane,
                                                                  const std::string& agent) {
        step(Step::wait);
        FleetCalls(*fleet).panexCall(
            name, panex::AgentWaitRequest{NewTask::waitParams(pane, 30000)},
            [alive, done, sendPrompt, pane, agent](const CallResult& result) {
                if (!alive.lock())
                    return;
                if (const PanexCallFailure* failure = callFailure(result))
                    done(failed(Step::wait, failure->description));
                else
                    sendPrompt(pane, agent);
            });
    };
    // 2. The agent, under the kind's first free name on the machine.
    auto startAgent = [fleet, alive, step, name, kind, done, waitReady](const std::string& pane) {
        step(Step::agent);
        // The name is settled once, before the settings are loaded, so the start request and the
        // sentences shown to the user agree on it.
        std::string agent = AgentsController(*fleet).freeAgentName(name, kind);
        AgentRef ref{name, pane};
        // The answer has three shapes: an error ends the task, settings supply the start arguments
        // and a launch ID to activate afterwards, and neither of them means a plain start with no
        // activation step.
        AgentsController(*fleet).promptEditorStartupSettings(
            ref, kind,
            [fleet, alive, name, kind, done, waitReady, ref,
             agent](const std::optional<PromptEditorStartup>& settings,
                    const std::optional<std::string>& error) {
                if (!alive.lock())
                    return;
                if (error) {
                    done(failed(Step::agent, *error));
                    return;
                }
                panex::AgentStartRequest request;
                if (settings)
                    request.params.args = settings->args;
                request.params.kind = kind;
                request.params.name = agent;
                request.params.paneId = ref.pane;
                request.params.timeoutMs = 30000;
                // The shell's time starts once the settings have arrived, so a slow worktree or
                // settings load does not eat into it. shellWait is a floating-point number of
                // seconds, converted to the clock's own unit: 1.5 becomes 1500 milliseconds.
                auto deadline = std::chrono::steady_clock::now() +
                                std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                    std::chrono::duration<double>(
                                        AgentsController::patience(*fleet).shellWait));
                AgentsController(*fleet).startWhenShellReady(
                    name, request, deadline,
                    [fleet, alive, done, waitReady, ref, agent,
                     settings](const CallResult& result) {
                        if (!alive.lock())
                            return;
                        if (const PanexCallFailure* failure = callFailure(result)) {
                            done(failed(Step::agent, failure->description));
                            return;
                        }
                        // Without settings no prompt editor was launched, so there is nothing to
                        // activate and the wait can begin.
                        if (!settings) {
                            waitReady(ref.pane, agent);
                            return;
                        }
                        // The agent has started by now, but its prompt editor must also be active
                        // before the first prompt is sent. A failure here is reported under the
                        // agent step's label, as there is no separate step for it.
                        AgentsController(*fleet).activatePromptEditor(
                            ref, settings->launchID,
                            [done, waitReady, ref, agent](const std::optional<std::string>& error) {
                                if (error)
                                    done(failed(Step::agent,
                                                "exact prompt editor did not activate: " + *error));
                                else
                                    waitReady(ref.pane, agent);
                            });
                    });
            });
    };
    // 1. The worktree, which opens as a new space with one pane.
    step(Step::worktree);
    FleetCalls(fleet_).panexCall(
        name, panex::WorktreeCreateRequest{NewTask::worktreeParams(branch, space)},
        [fleet, alive, name, done, startAgent](const CallResult& result) {
            if (!alive.lock())
                return;
            if (const PanexCallFailure* failure = callFailure(result)) {
                done(failed(Step::worktree, failure->description));
                return;
            }
            std::string pane;
            try {
                // Decoding throws when the answer lacks the expected shape; that becomes a failed
                // worktree step, because the later steps cannot go on without a pane ID. The
                // std::get is sound since a failure was ruled out above.
                pane = std::string(decodedAs<panex::WorktreeCreatedResult>(std::get<JSON>(result))
                                       .rootPane.paneId);
            } catch (const std::exception&) {
                done(failed(Step::worktree, "panex's answer could not be read"));
                return;
            }
            // Asked for before the agent starts, so the user is taken to the new pane even if a
            // later step fails.
            fleet->showWhenSeen({name, pane});
            startAgent(pane);
        });
}

// Carries on after createTask has reported its outcome, so its results reach the user as flashes.
// One round is a wait for the agent to be free followed by an offer of the prompt; a wait that
// times out, or an agent that asks again, leads to another round.
void PaletteController::promptWhenFree(const std::string& name, const std::string& pane,
                                       const std::string& agent, const std::string& prompt) {
    // Checked at the start of a round and not inside it: a round begun just before the deadline
    // still runs to its end, and a prompt accepted then is reported as sent.
    auto deadline = std::chrono::steady_clock::now() + NewTask::askingWait;
    // The function has to call itself from callbacks that run after this method returned, so it
    // lives in a shared_ptr that it captures itself.
    auto attempt = std::make_shared<std::function<void()>>();
    Fleet* fleet = &fleet_;
    std::weak_ptr<bool> alive = fleet_.alive();
    // Each round waits up to a minute for the agent to be free, then offers the prompt; the
    // chain holds itself until one of its stops drops it.
    *attempt = [fleet, alive, name, pane, agent, prompt, deadline, attempt] {
        auto stop = [attempt](Fleet& fleet, const std::string& text) {
            // Breaks that cycle. A moved-from std::function is in an unspecified state, hence the
            // explicit null after the move, and keep holds the closure until the flash has been
            // shown.
            auto keep = std::move(*attempt);
            *attempt = nullptr;
            fleet.flash(text);
        };
        if (std::chrono::steady_clock::now() >= deadline) {
            stop(*fleet, agent + " was still asking after 30 minutes; your prompt was not sent");
            return;
        }
        FleetCalls(*fleet).panexCall(
            name, panex::AgentWaitRequest{NewTask::freeParams(pane)},
            [fleet, alive, name, pane, agent, prompt, attempt, stop](const CallResult& waited) {
                if (!alive.lock())
                    return;
                const PanexCallFailure* failure = callFailure(waited);
                // The normal end of a round in which the agent stayed busy, not an error: the next
                // round begins at once and checks the deadline first.
                if (NewTaskSteps::hasCode(failure, NewTask::waitTimedOut)) {
                    (*attempt)();
                    return;
                }
                // A failure other than a timeout, such as a lost machine, ends the chain instead
                // of being retried.
                if (failure) {
                    stop(*fleet,
                         "Stopped waiting to prompt " + agent + ": " + failure->description);
                    return;
                }
                FleetCalls(*fleet).panexCall(
                    name, panex::AgentPromptRequest{NewTask::promptParams(pane, prompt)},
                    [fleet, alive, agent, attempt, stop](const CallResult& sent) {
                        if (!alive.lock())
                            return;
                        // The agent may have begun asking again between the wait's answer and this
                        // request, so that one refusal goes back to waiting; other refusals end
                        // the chain with their reason.
                        const PanexCallFailure* refused = callFailure(sent);
                        if (NewTaskSteps::hasCode(refused, NewTask::agentAsking))
                            (*attempt)();
                        else if (refused)
                            stop(*fleet,
                                 agent + " did not take your prompt: " + refused->description);
                        else
                            stop(*fleet, "Sent your prompt to " + agent);
                    });
            });
    };
    (*attempt)();
}

} // namespace tolvan
