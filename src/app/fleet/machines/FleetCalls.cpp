// One-shot daemon calls made for views: the screen's text, multiplexer requests through the
// daemon, and the slash commands of a pane's agent.

#include "app/fleet/machines/FleetCalls.hpp"

#include "app/fleet/Fleet.hpp"

#include "core/panex/PanexClient.hpp"
#include "core/plugins/claude/SlashCommands.hpp"
#include "panexkit/PanexError.hpp"
#include "platform/ThreadName.hpp"

#include <thread>

namespace tolvan {

// Runs the blocking call on a thread of its own with a client of its own, then hands the result to
// `done` on the main queue. Every exception of the call becomes an empty result, so `done` learns
// that it failed but not why; daemonRequest() is the variant that keeps the reason.
void FleetCalls::oneShot(const std::shared_ptr<const LineChannelOpener>& opener, std::string method,
                         JSON::Object params, double timeout,
                         std::function<void(const std::optional<JSON>&)> done) {
    // Both are weak because the detached thread may outlast the fleet. If either is gone when the
    // answer comes, `done` is not called at all, so a caller must not rely on it for cleanup.
    std::weak_ptr<MainQueue> main = fleet_.mainQueue();
    std::weak_ptr<bool> alive = fleet_.alive();
    std::thread([opener, method = std::move(method), params = std::move(params), timeout, main,
                 alive, done = std::move(done)] {
        nameThisThread("tolvan.call");
        std::optional<JSON> result;
        try {
            result = DaemonClient(opener).call(method, params, timeout);
        } catch (const std::exception&) {
        }
        if (auto queue = main.lock())
            queue->post([alive, done, result] {
                if (alive.lock())
                    done(result);
            });
    }).detach();
}

PanexCallFailure daemonFailure(const std::string& code, const std::string& message) {
    const std::string text = message.empty() ? code : message;
    const std::string lead = "panex ";
    // Searching from behind the lead keeps the code apart from it. In "panex agent_pane_busy: try
    // later" the lead is 6 long and the colon stands at 21, so the code is the 15 characters from
    // 6 and the reason starts at 23.
    const std::size_t colon = text.find(": ", lead.size());
    bool refusal = text.rfind(lead, 0) == 0 && colon != std::string::npos && colon > lead.size();
    // Only letters and underscores make a code. "panex not running: no socket" has a space before
    // the colon, so it stays whole and keeps the daemon's code.
    for (std::size_t i = lead.size(); refusal && i < colon; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        refusal = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    }
    if (refusal)
        return {text.substr(colon + 2), text.substr(lead.size(), colon - lead.size())};
    // An empty message with the code "failed" shows "failed" as text and carries no code.
    return {text, code == "failed" ? std::nullopt : std::optional<std::string>(code)};
}

void FleetCalls::daemonRequest(const std::string& name, const std::string& method,
                               JSON::Object params, double timeout, CallDone done) {
    MachineState* state = fleet_.machine(name);
    if (state == nullptr) {
        // Here `done` runs before this method returns; in the other cases it runs later, from the
        // main queue. Callers must be ready for both.
        done(PanexCallFailure{name + " is not connected", std::nullopt});
        return;
    }
    std::weak_ptr<MainQueue> main = fleet_.mainQueue();
    std::weak_ptr<bool> alive = fleet_.alive();
    // The opener and instance are copied out now, so the thread never touches the MachineState.
    // The plain fleet pointer is used only on the main queue, after `alive` has been checked.
    std::thread([fleet = &fleet_, opener = state->opener(), instance = state->instanceID(), name,
                 method, params = std::move(params), timeout, main, alive, done = std::move(done)] {
        CallResult result = PanexCallFailure{"request failed", std::nullopt};
        try {
            result = DaemonClient(opener).call(method, params, timeout);
        } catch (const panex::PanexError& error) {
            // Caught apart from other exceptions because only this one carries a code for the
            // caller.
            result = daemonFailure(error.code(), error.message());
        } catch (const std::exception& error) {
            result = PanexCallFailure{error.what(), std::nullopt};
        }
        if (auto queue = main.lock())
            queue->post([fleet, alive, instance, name, done, result = std::move(result)] {
                if (!alive.lock())
                    return;
                MachineState* now = fleet->machine(name);
                // An answer from an earlier instance of the machine is withheld, even a successful
                // one. The daemon may have carried the request out all the same, so
                // "machine_changed" does not mean that nothing happened.
                if (now == nullptr || now->instanceID() != instance) {
                    done(PanexCallFailure{name + " changed while the request was running",
                                          "machine_changed"});
                    return;
                }
                done(result);
            });
    }).detach();
}

void FleetCalls::linkRequest(const std::string& name, const std::string& method,
                             JSON::Object params, double timeout, CallDone done) {
    MachineState* state = fleet_.machine(name);
    if (state == nullptr || !state->link) {
        done(PanexCallFailure{name + " is not connected", std::nullopt});
        return;
    }
    std::shared_ptr<DaemonLink> link = state->link;
    // A link that takes no commands cannot carry the request, so it goes through a client of its
    // own with the same timeout and callback.
    if (!link->takesCommands()) {
        daemonRequest(name, method, std::move(params), timeout, std::move(done));
        return;
    }
    // Shared, so that the write and the timer below can still settle the call after the
    // MachineState is gone. The call is added before its line is written, since the line needs the
    // id and the answer may come right after the write.
    std::shared_ptr<LinkCalls> calls = state->calls;
    const std::int64_t id = calls->add(std::move(done));
    JSON line = JSON::Object{{"id", id}, {"method", method}, {"params", std::move(params)}};
    std::weak_ptr<MainQueue> main = fleet_.mainQueue();
    std::weak_ptr<bool> alive = fleet_.alive();
    // Written on the machine's sender, the one queue that writes to its link, so a link that
    // blocks never holds the main thread.
    state->sender().async([link, line = std::move(line), calls, id, main, alive] {
        try {
            link->write(line);
        } catch (const std::exception& error) {
            // The sender's queue only reports the error; the call is failed on the main queue, as
            // it is in the timer.
            if (auto queue = main.lock())
                queue->post([calls, id, alive, text = std::string(error.what())] {
                    if (alive.lock())
                        calls->fail(id, PanexCallFailure{text, std::nullopt});
                });
        }
    });
    // The time runs from here, not from the write, so waiting behind a blocked link counts too.
    // Nothing withdraws the timer: a call whose write failed reaches fail() a second time with the
    // same id, which fail() has to tolerate.
    if (auto queue = main.lock())
        queue->postAfter(timeout, [fleet = &fleet_, calls, id, alive, name,
                                   instance = state->instanceID()] {
            if (!alive.lock())
                return;
            MachineState* now = fleet->machine(name);
            if (now == nullptr || now->instanceID() != instance)
                calls->fail(id, PanexCallFailure{name + " changed while the request was running",
                                                 "machine_changed"});
            else
                calls->fail(id, PanexCallFailure{SocketError::timedOut().what(), std::nullopt});
        });
}

void FleetCalls::panexRequest(const std::string& name, const std::string& method,
                              JSON::Object params, CallDone done) {
    MachineState* state = fleet_.machine(name);
    if (state == nullptr || !state->link) {
        done(PanexCallFailure{name + " is not connected", std::nullopt});
        return;
    }
    JSON sent = JSON(params);
    // Has to be read before `sent` is moved into the request. The 5 extra seconds let the
    // multiplexer use up its own patience and the daemon still report that, instead of this side
    // giving up first: a patience of 20 gives 25.
    double timeout = PanexClient::patience(sent) + 5;
    // The real method travels inside the daemon's "panex" method, so a refusal comes back as the
    // daemon's error and daemonFailure() takes it apart.
    daemonRequest(name, "panex", JSON::Object{{"method", method}, {"params", std::move(sent)}},
                  timeout, std::move(done));
}

void FleetCalls::panexEncodedCall(const std::string& name, const std::string& method,
                                  const std::optional<JSON>& params, CallDone done) {
    // Missing parameters and parameters that are no JSON object both end as null here, and are
    // refused before anything is sent.
    const JSON::Object* object = params ? params->asObject() : nullptr;
    if (object == nullptr) {
        done(PanexCallFailure{"panex's request could not be written", std::nullopt});
        return;
    }
    panexRequest(name, method, *object, std::move(done));
}

void FleetCalls::screenText(const AgentRef& ref, int lines,
                            std::function<void(const std::string&)> done) {
    // A failed read and an empty screen both arrive as ""; a caller that must tell them apart
    // needs paneText().
    paneText(ref, "visible", lines,
             [done = std::move(done)](const std::optional<std::string>& text) {
                 done(text.value_or(""));
             });
}

void FleetCalls::paneText(const AgentRef& ref, const std::string& source, int lines,
                          std::function<void(const std::optional<std::string>&)> done) {
    MachineState* state = fleet_.machine(ref.machine);
    // Taken before the request and compared when the answer arrives, so text read for a scope that
    // has since ended is reported as nothing.
    std::optional<PaneReadScope> scope = fleet_.paneReadScope(ref);
    if (state == nullptr || !scope) {
        done(std::nullopt);
        return;
    }
    oneShot(state->opener(), "screen",
            JSON::Object{{"pane", ref.pane}, {"source", source}, {"lines", lines}}, 15,
            [fleet = &fleet_, ref, scope = *scope, done](const std::optional<JSON>& result) {
                const auto* text = result ? result->asString() : nullptr;
                if (text == nullptr || !fleet->isCurrent(scope, ref)) {
                    done(std::nullopt);
                    return;
                }
                done(std::string(*text));
            });
}

// Unlike panexRequest(), this needs no link, waits a fixed 15 seconds whatever the parameters ask
// for, and gives no reason on failure.
void FleetCalls::panex(const std::string& name, const std::string& method,
                       const JSON::Object& params,
                       std::function<void(const std::optional<JSON>&)> done) {
    MachineState* state = fleet_.machine(name);
    if (state == nullptr) {
        done(std::nullopt);
        return;
    }
    // The multiplexer's own patience plus 5 seconds for the daemon.
    oneShot(state->opener(), "panex", JSON::Object{{"method", method}, {"params", params}}, 15,
            std::move(done));
}

void FleetCalls::artifactChunk(const WatchArtifactRequest& request,
                               std::function<void(ArtifactChunkAnswer)> done) {
    try {
        request.validate();
    } catch (...) {
        // Handed over as an exception pointer, so a bad request reaches the caller the same way as
        // a failed fetch.
        done({std::nullopt, std::current_exception()});
        return;
    }
    MachineState* state = fleet_.machine(request.machine);
    if (state == nullptr || !state->connected() || !state->link || !state->link->takesArtifacts()) {
        done({std::nullopt, std::make_exception_ptr(SendError(
                                "Connect this machine and update Tolvan to fetch images"))});
        return;
    }
    std::weak_ptr<MainQueue> main = fleet_.mainQueue();
    std::weak_ptr<bool> alive = fleet_.alive();
    // A client of its own, never the machine's subscription link: a slow read holds up nothing.
    std::thread([opener = state->opener(), request, main, alive, done = std::move(done)] {
        ArtifactChunkAnswer answer;
        try {
            DaemonClient::ArtifactPiece piece = DaemonClient(opener).artifactChunk(
                request.artifactID, request.offset, request.length);
            WatchArtifactChunk chunk{request.machine, request.artifactID, request.offset,
                                     piece.size, std::move(piece.data)};
            // Checked against the request before it is stored: a piece that does not fit throws,
            // and the answer then carries the error and no chunk.
            chunk.validate(request);
            answer.chunk = std::move(chunk);
        } catch (...) {
            answer.error = std::current_exception();
        }
        if (auto queue = main.lock())
            queue->post([alive, done, answer = std::move(answer)] {
                if (alive.lock())
                    done(answer);
            });
    }).detach();
}

void FleetCalls::loadCommands(const AgentRef& ref) {
    if (fleet_.commandCache().contains(ref))
        return;
    MachineState* state = fleet_.machine(ref.machine);
    std::optional<PaneReadScope> scope = fleet_.paneReadScope(ref);
    if (state == nullptr || !scope)
        return;
    // The agent kind's built-in commands serve at once; the daemon's list replaces them when it
    // answers.
    std::optional<PanexAgent> found = fleet_.agent(ref);
    fleet_.setCommands(ref, found ? SlashCommands::builtIns(found->kind())
                                  : std::vector<AgentCommand>{});
    oneShot(state->opener(), "commands", JSON::Object{{"pane", ref.pane}}, 15,
            [fleet = &fleet_, ref, scope = *scope](const std::optional<JSON>& result) {
                std::vector<AgentCommand> commands;
                if (const JSON::Array* list = result ? result->asArray() : nullptr) {
                    try {
                        for (const JSON& item : *list)
                            commands.push_back(AgentCommand::decode(item));
                    } catch (const std::exception&) {
                        // One item that does not decode drops the whole list, so a partial one
                        // never replaces the built-in commands.
                        commands.clear();
                    }
                }
                // A failed call, an answer that is no array and a dropped list all arrive here
                // empty, and leave the commands set above in place.
                if (commands.empty() || !fleet->isCurrent(scope, ref))
                    return;
                fleet->setCommands(ref, std::move(commands));
            });
}

} // namespace tolvan
