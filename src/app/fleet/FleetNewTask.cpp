// A new task: a worktree of a space with a fresh agent in its pane that has been given its first
// prompt. Each step is one multiplexer request through the machine's daemon, sent after the one
// before answered; a step that fails ends the task with its label and the reason. A first prompt
// the agent cannot take yet (it asks something first) is sent later, once it is free.

#include "app/fleet/Fleet.hpp"

#include "app/fleet/FleetPanexCall.hpp"
#include "core/editor/PromptEditorLaunch.hpp"
#include "core/panex/AgentLaunch.hpp"

namespace tolvan {

namespace FleetNewTask {

/// The failure of a step: its label, ": " and the reason.
TaskStepFailure failed(NewTask::Step step, const std::string& reason) {
    return {std::string(NewTask::label(step)) + ": " + reason};
}

// A null failure means the request succeeded and matches no code, so callers can test the result
// without checking for null first.
bool hasCode(const PanexCallFailure* failure, std::string_view code) {
    return failure && failure->code == std::string(code);
}

} // namespace FleetNewTask

// Opens the palette on a new task for the space. The worktree stays empty when the machine is
// unknown, has no snapshot yet or does not list the space, and that empty value goes through the
// same repository check.
void Fleet::openNewTask(const std::string& name, const std::string& space) {
    std::optional<panex::WorkspaceWorktreeInfo> worktree;
    if (MachineState* state = machine(name); state && state->snapshot())
        for (const PanexWorkspace& workspace : state->snapshot()->workspaces)
            if (workspace.workspaceID == space) {
                worktree = workspace.worktree;
                break;
            }
    if (!NewTask::isGitRepository(worktree)) {
        flash("This space is not in a git repository");
        return;
    }
    // The session is shared because the reply with the agent kinds may arrive after the palette
    // has moved on; the callback keeps it alive until then.
    auto session = std::make_shared<NewTaskSession>(name, space, clock());
    setNewTaskCommand(session);
    setPaletteOpen(true);
    // The kinds fill the session they were asked for, even when another one shows by then.
    loadAgentKinds(name, [session](std::vector<std::string> kinds) {
        // An empty answer leaves the session with the kinds it already has.
        if (!kinds.empty())
            session->adoptAgentKinds(std::move(kinds));
    });
}

// Runs the four steps as a chain of callbacks. The lambdas are defined last step first, since each
// one captures the next by value; execution begins at the bottom with the worktree. `done` ends
// the chain with a message or the failed step, and must be callable, while `onStep` may be empty.
// Nothing is undone on failure: a worktree already created stays.
void Fleet::createTask(const std::string& name, const std::string& space, const std::string& branch,
                       const std::string& kind, const std::string& prompt,
                       std::function<void(const std::string&)> onStep,
                       std::function<void(const TaskOutcome&)> done) {
    using FleetNewTask::failed;
    using Step = NewTask::Step;
    // Replies can arrive after the fleet is gone. Callbacks that take a CallResult test this token
    // before touching `this`; when it has expired they return without calling `done`.
    std::weak_ptr<bool> alive = alive_;
    auto step = [onStep](Step which) {
        if (onStep)
            onStep(std::string(NewTask::label(which)));
    };

    // 4. The prompt, deferred when the agent asks something first.
    auto sendPrompt = [this, alive, step, name, branch, prompt, done](const std::string& pane,
                                                                      const std::string& agent) {
        step(Step::prompt);
        panexCall(name, panex::AgentPromptRequest{NewTask::promptParams(pane, prompt)},
                  [this, alive, name, branch, prompt, done, pane, agent](const CallResult& result) {
                      if (!alive.lock())
                          return;
                      const PanexCallFailure* failure = callFailure(result);
                      // An agent that asks something first still counts as a started task. `done`
                      // runs now, and promptWhenFree carries the prompt on by itself, reporting
                      // its result as a flash, since the task's callbacks are finished.
                      if (FleetNewTask::hasCode(failure, NewTask::agentAsking)) {
                          promptWhenFree(name, pane, agent, prompt);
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
    auto waitReady = [this, alive, step, name, done, sendPrompt](const std::string& pane,
                                                                 const std::string& agent) {
        step(Step::wait);
        panexCall(name, panex::AgentWaitRequest{NewTask::waitParams(pane, 30000)},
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
    auto startAgent = [this, alive, step, name, kind, done, waitReady](const std::string& pane) {
        step(Step::agent);
        // The name is chosen only once the worktree exists, as close to the start request as
        // possible, and this one copy is used for the request and all later messages.
        std::string agent = freeAgentName(name, kind);
        AgentRef ref{name, pane};
        promptEditorStartupSettings(
            ref, kind,
            [this, alive, name, kind, done, waitReady, ref,
             agent](const std::optional<PromptEditorStartup>& settings,
                    const std::optional<std::string>& error) {
                if (!alive.lock())
                    return;
                // A settings error ends the task before any agent is started. Missing settings
                // without an error are normal: the agent then starts without extra arguments and
                // no editor is activated.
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
                // agentShellWait is a number of seconds that may have a fraction, so it is
                // converted to the clock's own duration. This limit is for the shell to become
                // ready; the request's 30000 ms timeout is separate.
                auto deadline = std::chrono::steady_clock::now() +
                                std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                    std::chrono::duration<double>(agentShellWait));
                startWhenShellReady(
                    name, request, deadline,
                    [this, alive, done, waitReady, ref, agent, settings](const CallResult& result) {
                        if (!alive.lock())
                            return;
                        if (const PanexCallFailure* failure = callFailure(result)) {
                            done(failed(Step::agent, failure->description));
                            return;
                        }
                        // Without editor settings there is no launch to activate, so the chain
                        // goes straight to waiting for the agent.
                        if (!settings) {
                            waitReady(ref.pane, agent);
                            return;
                        }
                        // The launch ID ties the activation to the editor settings this agent was
                        // started with. The prompt must wait for it: a failed activation ends the
                        // task under the agent step's label, although the agent itself has
                        // started.
                        activatePromptEditor(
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
    panexCall(name, panex::WorktreeCreateRequest{NewTask::worktreeParams(branch, space)},
              [this, alive, name, done, startAgent](const CallResult& result) {
                  if (!alive.lock())
                      return;
                  if (const PanexCallFailure* failure = callFailure(result)) {
                      done(failed(Step::worktree, failure->description));
                      return;
                  }
                  std::string pane;
                  // Both std::get, when the result holds no JSON, and the decoding can throw.
                  // Either way the task ends as a failed worktree step instead of letting the
                  // exception escape from the callback.
                  try {
                      pane = std::string(
                          decodedAs<panex::WorktreeCreatedResult>(std::get<JSON>(result))
                              .rootPane.paneId);
                  } catch (const std::exception&) {
                      done(failed(Step::worktree, "panex's answer could not be read"));
                      return;
                  }
                  // Asked for before the agent starts, so a failure in a later step does not take
                  // back the request to show the new pane.
                  showWhenSeen({name, pane});
                  startAgent(pane);
              });
}

// Retries in rounds until the prompt is taken, a request fails for another reason or the deadline
// passes. Nobody waits on the result, so each of these ends is told by a flash.
void Fleet::promptWhenFree(const std::string& name, const std::string& pane,
                           const std::string& agent, const std::string& prompt) {
    // Fixed once for the whole chain and tested only at the start of a round, so a round that
    // began just before the deadline still runs to its end and may send the prompt.
    auto deadline = std::chrono::steady_clock::now() + NewTask::askingWait;
    // The function sits behind a shared pointer because the closure must call itself again from
    // replies that arrive after this method has returned.
    auto attempt = std::make_shared<std::function<void()>>();
    std::weak_ptr<bool> alive = alive_;
    // Each round waits up to a minute for the agent to be free, then offers the prompt; the
    // chain holds itself until one of its stops drops it.
    *attempt = [this, alive, name, pane, agent, prompt, deadline, attempt] {
        // Every ending while the fleet lives must go through `stop`: the closure holds the pointer
        // that owns it, and the cycle would otherwise keep both alive.
        auto stop = [attempt](Fleet& fleet, const std::string& text) {
            // The closure is moved into a local before the pointer is cleared, because it may be
            // the one running; it is destroyed only when `stop` returns, after the flash.
            auto keep = std::move(*attempt);
            *attempt = nullptr;
            fleet.flash(text);
        };
        if (std::chrono::steady_clock::now() >= deadline) {
            // The 30 minutes are written out here while the deadline comes from
            // NewTask::askingWait, so a change to one needs the other.
            stop(*this, agent + " was still asking after 30 minutes; your prompt was not sent");
            return;
        }
        panexCall(
            name, panex::AgentWaitRequest{NewTask::freeParams(pane)},
            [this, alive, name, pane, agent, prompt, attempt, stop](const CallResult& waited) {
                if (!alive.lock())
                    return;
                const PanexCallFailure* failure = callFailure(waited);
                // A timed-out wait only means the agent is still busy, so a new round begins and
                // checks the deadline first. Other failures end the chain.
                if (FleetNewTask::hasCode(failure, NewTask::waitTimedOut)) {
                    (*attempt)();
                    return;
                }
                if (failure) {
                    stop(*this, "Stopped waiting to prompt " + agent + ": " + failure->description);
                    return;
                }
                panexCall(name, panex::AgentPromptRequest{NewTask::promptParams(pane, prompt)},
                          [this, alive, agent, attempt, stop](const CallResult& sent) {
                              if (!alive.lock())
                                  return;
                              const PanexCallFailure* refused = callFailure(sent);
                              // The agent may have asked something new between becoming free and
                              // receiving the prompt. That refusal starts another round, under the
                              // same deadline, instead of giving up.
                              if (FleetNewTask::hasCode(refused, NewTask::agentAsking))
                                  (*attempt)();
                              else if (refused)
                                  stop(*this, agent + " did not take your prompt: " +
                                                  refused->description);
                              else
                                  stop(*this, "Sent your prompt to " + agent);
                          });
            });
    };
    (*attempt)();
}

} // namespace tolvan
