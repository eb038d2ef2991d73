// Starting agents in multiplexer panes (a split beside a pane, a new tab of a space, or an
// existing shell pane) and driving the multiplexer's agent panel. Every step is a one-off
// request whose answer comes back on the main thread; each flow ends in one sentence.

#include "app/fleet/Fleet.hpp"
#include "app/fleet/FleetPanexCall.hpp"

#include "core/editor/PromptEditorLaunch.hpp"
#include "core/overview/PanexCommandSpec.hpp"
#include "core/panex/AgentKind.hpp"
#include "core/panex/AgentLaunch.hpp"

#include <chrono>

namespace tolvan {

namespace fleetagents {

/// The agent's working folder: its foreground one when known, else the one it started in.
std::optional<std::string> workingFolder(const PanexAgent& agent) {
    if (agent.foregroundCwd && !agent.foregroundCwd->empty())
        return agent.foregroundCwd;
    if (!agent.cwd.empty())
        return agent.cwd;
    return std::nullopt;
}

/// One start of an agent in a pane, tried again while the pane's shell is not ready.
struct StartAttempt {
    std::string machine;
    panex::AgentStartRequest request;
    std::string display;
    std::string name;
    std::optional<PromptEditorStartup> settings;
    Fleet::SentenceDone done;
};

} // namespace fleetagents

std::string Fleet::agentKindDisplayName(const std::string& kind) {
    std::optional<AgentKind> known = agentKindFromRawValue(kind);
    if (!known || *known == AgentKind::other)
        return kind;
    return std::string(displayName(*known));
}

void Fleet::loadAgentKinds(const std::string& name,
                           std::function<void(std::vector<std::string>)> done) {
    panexCall(name, panex::ServerAgentManifestsRequest{},
              [done = std::move(done)](const CallResult& result) {
                  const JSON* reply = std::get_if<JSON>(&result);
                  done(reply ? AgentLaunch::kinds(*reply) : std::vector<std::string>{});
              });
}

void Fleet::startAgent(const std::string& kind) {
    std::optional<std::string> name = currentMachineName();
    if (!name) {
        flash("No machine to start an agent on");
        return;
    }
    PanexSelection selection = panexSelection();
    // The new agent works where the selected one works now: its foreground folder when the
    // multiplexer knows it (a `cd` since it started), else the folder it started in.
    if (selectedAgent_)
        if (std::optional<PanexAgent> selected = agent(*selectedAgent_))
            selection.cwd = fleetagents::workingFolder(*selected);
    std::weak_ptr<bool> alive = alive_;
    startAgentInNewPane(kind, *name, selection.pane, selection.space, selection.cwd,
                        [this, alive](const std::string& sentence) {
                            if (alive.lock())
                                flash(sentence);
                        });
}

void Fleet::startAgent(const std::string& kind, const AgentRef& beside, SentenceDone done) {
    std::optional<std::string> cwd;
    // A plain shell pane has a working folder too, and the new agent opens in it.
    if (std::optional<PanexAgent> found = agent(beside))
        cwd = fleetagents::workingFolder(*found);
    startAgentInNewPane(kind, beside.machine, beside.pane, std::nullopt, cwd, std::move(done));
}

void Fleet::startAgentInNewPane(const std::string& kind, const std::string& name,
                                const std::optional<std::string>& pane,
                                const std::optional<std::string>& space,
                                const std::optional<std::string>& cwd, SentenceDone done) {
    std::string display = agentKindDisplayName(kind);
    std::weak_ptr<bool> alive = alive_;
    auto opened = [this, alive, kind, name, display, done](const CallResult& result) {
        if (!alive.lock())
            return;
        if (const PanexCallFailure* failure = callFailure(result)) {
            done("No pane for " + display + ": " + failure->description);
            return;
        }
        const JSON& reply = std::get<JSON>(result);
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
        showWhenSeen(ref);
        startAgentIn(kind, ref, done);
    };
    if (pane) {
        JSON::Object members{{"target_pane_id", *pane}, {"direction", "right"}, {"focus", false}};
        if (cwd)
            members.insert_or_assign("cwd", *cwd);
        panex::PaneSplitRequest request;
        try {
            request.params = decodedAs<panex::PaneSplitParams>(JSON(std::move(members)));
        } catch (const std::exception&) {
            done("No pane for " + display);
            return;
        }
        panexCall(name, request, std::move(opened));
        return;
    }
    if (space) {
        panex::TabCreateRequest request;
        request.params.workspaceId = *space;
        request.params.focus = false;
        panexCall(name, request, std::move(opened));
        return;
    }
    done("Select a pane or a space first");
}

std::string Fleet::freeAgentName(const std::string& name, const std::string& kind) const {
    std::set<std::string> taken;
    for (const auto& [machineName, found] : allAgents())
        if (machineName == name && found.name)
            taken.insert(*found.name);
    return AgentLaunch::name(kind, taken);
}

void Fleet::startAgentIn(const std::string& kind, const AgentRef& ref, SentenceDone done) {
    auto attempt = std::make_shared<fleetagents::StartAttempt>();
    attempt->machine = ref.machine;
    attempt->display = agentKindDisplayName(kind);
    attempt->name = freeAgentName(ref.machine, kind);
    attempt->done = std::move(done);
    std::weak_ptr<bool> alive = alive_;
    promptEditorStartupSettings(
        ref, kind,
        [this, alive, attempt, kind, ref](const std::optional<PromptEditorStartup>& settings,
                                          const std::optional<std::string>& error) {
            if (!alive.lock())
                return;
            if (error) {
                attempt->done(attempt->display + " did not start: " + *error);
                return;
            }
            attempt->settings = settings;
            panex::AgentStartParams& params = attempt->request.params;
            if (settings)
                params.args = settings->args;
            params.kind = kind;
            params.name = attempt->name;
            params.paneId = ref.pane;
            params.timeoutMs = 30000;
            startWhenShellReady(
                attempt->machine, attempt->request, std::nullopt,
                [alive, attempt, this, ref](const CallResult& result) {
                    if (!alive.lock())
                        return;
                    if (const PanexCallFailure* failure = callFailure(result)) {
                        attempt->done(attempt->display + " did not start: " + failure->description);
                        return;
                    }
                    std::string started = "Started " + attempt->display + " as " + attempt->name;
                    if (!attempt->settings) {
                        attempt->done(started);
                        return;
                    }
                    activatePromptEditor(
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

void Fleet::startWhenShellReady(const std::string& name, const panex::AgentStartRequest& request,
                                std::optional<std::chrono::steady_clock::time_point> deadline,
                                CallDone done) {
    auto until = std::make_shared<std::optional<std::chrono::steady_clock::time_point>>(deadline);
    auto tryStart = std::make_shared<std::function<void()>>();
    std::weak_ptr<bool> alive = alive_;
    *tryStart = [this, alive, name, request, until, tryStart, done] {
        panexCall(name, request, [this, alive, until, tryStart, done](const CallResult& result) {
            if (!alive.lock())
                return;
            auto now = std::chrono::steady_clock::now();
            if (!*until)
                *until = now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                   std::chrono::duration<double>(agentShellWait));
            const PanexCallFailure* failure = callFailure(result);
            if (failure && failure->code == std::string(AgentLaunch::shellNotReady) &&
                now < **until) {
                main_->postAfter(agentShellRetryPause, [alive, tryStart] {
                    if (alive.lock())
                        (*tryStart)();
                });
                return;
            }
            // The retry chain ends here; drop its self-reference.
            auto keep = std::move(*tryStart);
            *tryStart = nullptr;
            done(result);
        });
    };
    (*tryStart)();
}

void Fleet::promptEditorStartupSettings(
    const AgentRef& ref, const std::string& kind,
    std::function<void(const std::optional<PromptEditorStartup>&,
                       const std::optional<std::string>&)>
        done) {
    MachineState* state = machine(ref.machine);
    if (kind != "claude" || state == nullptr || !state->link ||
        !state->link->takesExactPromptEditor()) {
        done(std::nullopt, std::nullopt);
        return;
    }
    daemonRequest(ref.machine, std::string(PromptEditorLaunch::configureMethod),
                  JSON::Object{{"pane", ref.pane}, {"kind", kind}}, 15,
                  [done = std::move(done)](const CallResult& result) {
                      if (const PanexCallFailure* failure = callFailure(result)) {
                          done(std::nullopt, failure->description);
                          return;
                      }
                      try {
                          done(PromptEditorStartup::decode(std::get<JSON>(result)), std::nullopt);
                      } catch (const std::exception&) {
                          done(std::nullopt,
                               std::string("Tolvan could not read prompt editor startup settings"));
                      }
                  });
}

void Fleet::activatePromptEditor(const AgentRef& ref, const std::string& launchID,
                                 std::function<void(const std::optional<std::string>&)> done) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    auto tryActivate = std::make_shared<std::function<void()>>();
    std::weak_ptr<bool> alive = alive_;
    *tryActivate = [this, alive, ref, launchID, until, done, tryActivate] {
        daemonRequest(
            ref.machine, std::string(PromptEditorLaunch::activateMethod),
            JSON::Object{{"pane", ref.pane}, {"launch_id", launchID}}, 2,
            [this, alive, until, done, tryActivate](const CallResult& result) {
                const PanexCallFailure* failure = callFailure(result);
                // The agent may not have reported its session yet: ask again briefly.
                if (failure && failure->description.find("sessionMismatch") != std::string::npos &&
                    std::chrono::steady_clock::now() < until) {
                    main_->postAfter(0.2, [alive, tryActivate] {
                        if (alive.lock())
                            (*tryActivate)();
                    });
                    return;
                }
                auto keep = std::move(*tryActivate);
                *tryActivate = nullptr;
                done(failure ? std::optional<std::string>(failure->description) : std::nullopt);
            });
    };
    (*tryActivate)();
}

void Fleet::setAgentView(const panex::AgentViewSetParams& params) {
    std::optional<std::string> name = currentMachineName();
    if (!name) {
        flash("No machine to set panex's agent panel on");
        return;
    }
    std::string label = params.label ? std::string(*params.label) : std::string("view set");
    std::weak_ptr<bool> alive = alive_;
    panexCall(*name, panex::AgentViewSetRequest{params},
              [this, alive, label](const CallResult& result) {
                  if (!alive.lock())
                      return;
                  const PanexCallFailure* failure = callFailure(result);
                  flash("panex panel: " + (failure ? failure->description : label));
              });
}

void Fleet::clearAgentView() {
    std::optional<std::string> name = currentMachineName();
    if (!name) {
        flash("No machine to reset panex's agent panel on");
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    panexCall(*name, panex::AgentViewClearRequest{AgentViews::clear()},
              [this, alive](const CallResult& result) {
                  if (!alive.lock())
                      return;
                  const PanexCallFailure* failure = callFailure(result);
                  flash("panex panel: " +
                        (failure ? failure->description : std::string("showing all agents")));
              });
}

} // namespace tolvan
