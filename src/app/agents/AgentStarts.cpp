// Starting agents in multiplexer panes (a split beside a pane, a new tab of a space, or an
// existing shell pane) and driving the multiplexer's agent panel. Every step is a one-off
// request whose answer comes back on the main thread; each flow ends in one sentence.

#include "app/agents/AgentsController.hpp"

#include "app/fleet/machines/FleetPanexCall.hpp"

#include "core/editor/PromptEditorLaunch.hpp"
#include "core/overview/PanexCommandSpec.hpp"
#include "core/panex/AgentKind.hpp"
#include "core/panex/AgentLaunch.hpp"

#include <chrono>

namespace tolvan {

namespace agentstarts {

/// The agent's working folder: its foreground one when known, else the one it started in.
std::optional<std::string> workingFolder(const PanexAgent& agent) {
    // An empty string counts as unknown at both steps, so callers never get an empty folder. With
    // foreground "/src/app" and start folder "/src" the result is "/src/app"; with an empty
    // foreground it is "/src".
    if (agent.foregroundCwd && !agent.foregroundCwd->empty())
        return agent.foregroundCwd;
    if (!agent.cwd.empty())
        return agent.cwd;
    return std::nullopt;
}

/// One start of an agent in a pane, tried again while the pane's shell is not ready.
struct StartAttempt {
    // Shared by the callbacks of one start, so that each later step finds the name and the
    // sentence callback chosen at its beginning.
    std::string machine;
    panex::AgentStartRequest request;
    std::string display;
    std::string name;
    // Empty means the agent starts without the prompt editor, and the activation step is then
    // skipped.
    std::optional<PromptEditorStartup> settings;
    AgentsController::SentenceDone done;
};

} // namespace agentstarts

// A kind that is not known, or known only as other, is shown by its raw text, so a kind new to the
// multiplexer still gets a readable name.
std::string AgentsController::agentKindDisplayName(const std::string& kind) {
    std::optional<AgentKind> known = agentKindFromRawValue(kind);
    if (!known || *known == AgentKind::other)
        return kind;
    return std::string(displayName(*known));
}

void AgentsController::loadAgentKinds(const std::string& name,
                                      std::function<void(std::vector<std::string>)> done) {
    // A failed call gives an empty list, so the caller cannot tell it from a machine without
    // kinds. The callback uses only the reply and done and makes no check that the fleet is alive;
    // a done that touches the fleet must do so itself.
    FleetCalls(fleet_).panexCall(name, panex::ServerAgentManifestsRequest{},
                                 [done = std::move(done)](const CallResult& result) {
                                     const JSON* reply = std::get_if<JSON>(&result);
                                     done(reply ? AgentLaunch::kinds(*reply)
                                                : std::vector<std::string>{});
                                 });
}

void AgentsController::startAgent(const std::string& kind) {
    std::optional<std::string> name = fleet_.currentMachineName();
    if (!name) {
        fleet_.flash("No machine to start an agent on");
        return;
    }
    // Pane and space are both passed on; startAgentInNewPane prefers the pane.
    PanexSelection selection = fleet_.panexSelection();
    // The new agent works where the selected one works now: its foreground folder when the
    // multiplexer knows it (a `cd` since it started), else the folder it started in.
    if (fleet_.selectedAgent())
        if (std::optional<PanexAgent> selected = fleet_.agent(*fleet_.selectedAgent()))
            selection.cwd = agentstarts::workingFolder(*selected);
    // The answer can come after this controller is gone, so the callback takes the fleet and its
    // alive token in place of this. The raw pointer may be used only after the token has been
    // locked.
    Fleet* fleet = &fleet_;
    std::weak_ptr<bool> alive = fleet_.alive();
    startAgentInNewPane(kind, *name, selection.pane, selection.space, selection.cwd,
                        [fleet, alive](const std::string& sentence) {
                            if (alive.lock())
                                fleet->flash(sentence);
                        });
}

void AgentsController::startAgent(const std::string& kind, const AgentRef& beside,
                                  SentenceDone done) {
    // Stays empty when the fleet does not know the pane's agent or its folder; the split is then
    // sent without a folder.
    std::optional<std::string> cwd;
    // A plain shell pane has a working folder too, and the new agent opens in it.
    if (std::optional<PanexAgent> found = fleet_.agent(beside))
        cwd = agentstarts::workingFolder(*found);
    startAgentInNewPane(kind, beside.machine, beside.pane, std::nullopt, cwd, std::move(done));
}

// Opens a pane first and starts the agent in it only once the reply names that pane. A given pane
// is split, otherwise a given space gets a new tab, and with neither nothing is sent. Unless the
// fleet goes away, done gets the sentence for whichever step ended the flow.
void AgentsController::startAgentInNewPane(const std::string& kind, const std::string& name,
                                           const std::optional<std::string>& pane,
                                           const std::optional<std::string>& space,
                                           const std::optional<std::string>& cwd,
                                           SentenceDone done) {
    std::string display = agentKindDisplayName(kind);
    Fleet* fleet = &fleet_;
    std::weak_ptr<bool> alive = fleet_.alive();
    auto opened = [fleet, alive, kind, name, display, done](const CallResult& result) {
        if (!alive.lock())
            return;
        // Failures leave here, so the result below holds a JSON reply; std::get on any other
        // content would throw.
        if (const PanexCallFailure* failure = callFailure(result)) {
            done("No pane for " + display + ": " + failure->description);
            return;
        }
        const JSON& reply = std::get<JSON>(result);
        // The pane id is looked for under "pane" and then under "root_pane", so one callback
        // serves both the split and the new tab. A reply with neither ends the flow, as there is
        // no pane to start in.
        const SharedString* created = nullptr;
        if (const JSON* newPane = reply.member("pane"))
            created = newPane->stringMember("pane_id");
        if (created == nullptr)
            if (const JSON* root = reply.member("root_pane"))
                created = root->stringMember("pane_id");
        if (created == nullptr) {
            done("panex opened no pane for " + display);
            return;
        }
        AgentRef ref{name, std::string(*created)};
        // Comes before the start, so the fleet is told of the new pane even if the agent then
        // fails to start in it.
        fleet->showWhenSeen(ref);
        // A temporary controller is enough: it holds on to nothing between steps, and the
        // callbacks that follow carry the state.
        AgentsController(*fleet).startAgentIn(kind, ref, done);
    };
    if (pane) {
        // The split goes to the right and asks for no focus. "cwd" is added only when known, so
        // the request never carries an empty one.
        JSON::Object members{{"target_pane_id", *pane}, {"direction", "right"}, {"focus", false}};
        if (cwd)
            members.insert_or_assign("cwd", *cwd);
        panex::PaneSplitRequest request;
        // Building the typed parameters from JSON can throw. That is caught before anything is
        // sent, so the flow still ends in a sentence.
        try {
            request.params = decodedAs<panex::PaneSplitParams>(JSON(std::move(members)));
        } catch (const std::exception&) {
            done("No pane for " + display);
            return;
        }
        // The callback is moved away here, which is why this branch returns at once and does not
        // fall through to the next use of it.
        FleetCalls(fleet_).panexCall(name, request, std::move(opened));
        return;
    }
    if (space) {
        panex::TabCreateRequest request;
        request.params.workspaceId = *space;
        request.params.focus = false;
        FleetCalls(fleet_).panexCall(name, request, std::move(opened));
        return;
    }
    done("Select a pane or a space first");
}

std::string AgentsController::freeAgentName(const std::string& name,
                                            const std::string& kind) const {
    // Only agents of the same machine count, so one name may be in use on two machines. Agents
    // without a name take none.
    std::set<std::string> taken;
    for (const auto& [machineName, found] : fleet_.allAgents())
        if (machineName == name && found.name)
            taken.insert(*found.name);
    return AgentLaunch::name(kind, taken);
}

// Runs three steps in order: fetch the prompt editor's settings, start the agent once the shell is
// ready, then activate the editor. The settings come first because their arguments are part of the
// start request. Each step begins in the answer to the one before, and the first failure ends the
// flow with its sentence.
void AgentsController::startAgentIn(const std::string& kind, const AgentRef& ref,
                                    SentenceDone done) {
    auto attempt = std::make_shared<agentstarts::StartAttempt>();
    attempt->machine = ref.machine;
    attempt->display = agentKindDisplayName(kind);
    attempt->name = freeAgentName(ref.machine, kind);
    attempt->done = std::move(done);
    Fleet* fleet = &fleet_;
    std::weak_ptr<bool> alive = fleet_.alive();
    promptEditorStartupSettings(
        ref, kind,
        [fleet, alive, attempt, kind, ref](const std::optional<PromptEditorStartup>& settings,
                                           const std::optional<std::string>& error) {
            if (!alive.lock())
                return;
            // An error stops the start altogether. Having neither settings nor error is the normal
            // case of an agent without the prompt editor.
            if (error) {
                attempt->done(attempt->display + " did not start: " + *error);
                return;
            }
            attempt->settings = settings;
            panex::AgentStartParams& params = attempt->request.params;
            // Without settings the request keeps its default arguments.
            if (settings)
                params.args = settings->args;
            params.kind = kind;
            params.name = attempt->name;
            params.paneId = ref.pane;
            params.timeoutMs = 30000;
            // No deadline is passed, so the wait for the shell is counted from the first answer.
            AgentsController(*fleet).startWhenShellReady(
                attempt->machine, attempt->request, std::nullopt,
                [alive, attempt, fleet, ref](const CallResult& result) {
                    if (!alive.lock())
                        return;
                    if (const PanexCallFailure* failure = callFailure(result)) {
                        attempt->done(attempt->display + " did not start: " + failure->description);
                        return;
                    }
                    std::string started = "Started " + attempt->display + " as " + attempt->name;
                    // Without settings there is nothing to activate, and the flow ends with the
                    // plain success sentence.
                    if (!attempt->settings) {
                        attempt->done(started);
                        return;
                    }
                    // The agent is already running at this point, so a failed activation is added
                    // to the success sentence and not reported as a failed start. The launch id is
                    // the one that came with the settings.
                    AgentsController(*fleet).activatePromptEditor(
                        ref, attempt->settings->launchID,
                        [attempt, started](const std::optional<std::string>& error) {
                            attempt->done(error ? started +
                                                      ", but Tolvan could not enable exact "
                                                      "prompt editing: " +
                                                      *error
                                                : started);
                        });
                });
        });
}

// Sends the request again after a pause as long as the refusal is that the shell is not ready and
// the deadline has not passed. Success, any other failure or a late refusal goes to done
// unchanged.
void AgentsController::startWhenShellReady(
    const std::string& name, const panex::AgentStartRequest& request,
    std::optional<std::chrono::steady_clock::time_point> deadline, CallDone done) {
    // Shared between the tries, so a deadline set at the first answer also holds for the later
    // ones.
    auto until = std::make_shared<std::optional<std::chrono::steady_clock::time_point>>(deadline);
    // The function captures the pointer to itself, which keeps it alive between tries when nobody
    // else owns it. For that reason it has to be emptied at the last answer, or it would never be
    // freed.
    auto tryStart = std::make_shared<std::function<void()>>();
    Fleet* fleet = &fleet_;
    std::weak_ptr<bool> alive = fleet_.alive();
    *tryStart = [fleet, alive, name, request, until, tryStart, done] {
        FleetCalls(*fleet).panexCall(
            name, request, [fleet, alive, until, tryStart, done](const CallResult& result) {
                if (!alive.lock())
                    return;
                auto now = std::chrono::steady_clock::now();
                // Counting from the first answer keeps a slow first call from using up the wait.
                // If shellWait were 10 s and the first refusal came 4 s after sending, refusals
                // would be retried until 14 s after sending.
                if (!*until)
                    *until = now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                       std::chrono::duration<double>(
                                           AgentsController::patience(*fleet).shellWait));
                const PanexCallFailure* failure = callFailure(result);
                // The deadline is tested before the pause, so a refusal just inside it still gets
                // one more try, which may go out after the deadline.
                if (failure && failure->code == std::string(AgentLaunch::shellNotReady) &&
                    now < **until) {
                    fleet->mainQueue()->postAfter(AgentsController::patience(*fleet).retryPause,
                                                  [alive, tryStart] {
                                                      // The fleet can go away during the pause as well, so
                                                      // the token is tested again before the next try uses
                                                      // it.
                                                      if (alive.lock())
                                                          (*tryStart)();
                                                  });
                    return;
                }
                // The retry chain ends here; drop its self-reference.
                auto keep = std::move(*tryStart);
                *tryStart = nullptr;
                // The callback has its own copy of done, so it can still be called after the retry
                // function has been emptied.
                done(result);
            });
    };
    (*tryStart)();
}

// Answers in one of three ways: settings alone, an error alone, or neither, which means the agent
// starts without the prompt editor.
void AgentsController::promptEditorStartupSettings(
    const AgentRef& ref, const std::string& kind,
    std::function<void(const std::optional<PromptEditorStartup>&,
                       const std::optional<std::string>&)>
        done) {
    MachineState* state = fleet_.machine(ref.machine);
    // The link is tested for null before it is asked, since a machine state can be without one. In
    // these cases done runs at once, before this method returns, and no request is sent.
    if (kind != "claude" || state == nullptr || !state->link ||
        !state->link->takesExactPromptEditor()) {
        done(std::nullopt, std::nullopt);
        return;
    }
    FleetCalls(fleet_).daemonRequest(
        ref.machine, std::string(PromptEditorLaunch::configureMethod),
        JSON::Object{{"pane", ref.pane}, {"kind", kind}}, 15,
        [done = std::move(done)](const CallResult& result) {
            if (const PanexCallFailure* failure = callFailure(result)) {
                done(std::nullopt, failure->description);
                return;
            }
            // A reply that cannot be decoded becomes an error sentence, so an exception does not
            // escape into the code that delivers the answer.
            try {
                done(PromptEditorStartup::decode(std::get<JSON>(result)), std::nullopt);
            } catch (const std::exception&) {
                done(std::nullopt,
                     std::string("Tolvan could not read prompt editor startup settings"));
            }
        });
}

void AgentsController::activatePromptEditor(
    const AgentRef& ref, const std::string& launchID,
    std::function<void(const std::optional<std::string>&)> done) {
    // Fixed before the first request, unlike the wait for the shell, so time spent on slow answers
    // counts against it.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    auto tryActivate = std::make_shared<std::function<void()>>();
    Fleet* fleet = &fleet_;
    std::weak_ptr<bool> alive = fleet_.alive();
    *tryActivate = [fleet, alive, ref, launchID, until, done, tryActivate] {
        FleetCalls(*fleet).daemonRequest(
            ref.machine, std::string(PromptEditorLaunch::activateMethod),
            JSON::Object{{"pane", ref.pane}, {"launch_id", launchID}}, 2,
            [fleet, alive, until, done, tryActivate](const CallResult& result) {
                const PanexCallFailure* failure = callFailure(result);
                // Every ending goes through here, so the self-reference is dropped whichever way
                // the retries end. An empty outcome means success.
                auto finish = [tryActivate, done](std::optional<std::string> outcome) {
                    // The retry chain ends here; drop its self-reference.
                    auto keep = std::move(*tryActivate);
                    *tryActivate = nullptr;
                    done(outcome);
                };
                // The agent may not have reported its session yet: ask again after a pause, while
                // the pause ends before the deadline; past it, this refusal is the answer.
                if (failure && failure->description.find("sessionMismatch") != std::string::npos) {
                    fleet->mainQueue()->postAfter(
                        0.2, [alive, until, tryActivate, finish, why = failure->description] {
                            if (!alive.lock())
                                return;
                            // The time is tested after the pause: if it ends 4.9 s after the
                            // beginning, the request is sent again; if it ends at 5.1 s, the
                            // refusal kept in why is the answer.
                            if (std::chrono::steady_clock::now() < until)
                                (*tryActivate)();
                            else
                                finish(why);
                        });
                    return;
                }
                // Reached on success and on any other failure; neither is tried again.
                finish(failure ? std::optional<std::string>(failure->description) : std::nullopt);
            });
    };
    (*tryActivate)();
}

void AgentsController::setAgentView(const panex::AgentViewSetParams& params) {
    std::optional<std::string> name = fleet_.currentMachineName();
    if (!name) {
        fleet_.flash("No machine to set panex's agent panel on");
        return;
    }
    // Taken before sending, since the answer does not bring the label. A view without one is
    // reported as "panex panel: view set".
    std::string label = params.label ? std::string(*params.label) : std::string("view set");
    Fleet* fleet = &fleet_;
    std::weak_ptr<bool> alive = fleet_.alive();
    FleetCalls(fleet_).panexCall(
        *name, panex::AgentViewSetRequest{params}, [fleet, alive, label](const CallResult& result) {
            if (!alive.lock())
                return;
            const PanexCallFailure* failure = callFailure(result);
            // Both outcomes use the same prefix: a failure shows its description where success
            // shows the label.
            fleet->flash("panex panel: " + (failure ? failure->description : label));
        });
}

// The counterpart of setAgentView: the same checks and the same message prefix, with a fixed text
// for success because there is no label to show.
void AgentsController::clearAgentView() {
    std::optional<std::string> name = fleet_.currentMachineName();
    if (!name) {
        fleet_.flash("No machine to reset panex's agent panel on");
        return;
    }
    Fleet* fleet = &fleet_;
    std::weak_ptr<bool> alive = fleet_.alive();
    FleetCalls(fleet_).panexCall(
        *name, panex::AgentViewClearRequest{AgentViews::clear()},
        [fleet, alive](const CallResult& result) {
            // The message is shown through the fleet, so it is dropped when the fleet has gone
            // before the answer.
            if (!alive.lock())
                return;
            const PanexCallFailure* failure = callFailure(result);
            fleet->flash("panex panel: " +
                         (failure ? failure->description : std::string("showing all agents")));
        });
}

} // namespace tolvan
