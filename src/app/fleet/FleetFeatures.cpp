// Output watches and multiplexer command forms: small requests the app makes of a machine's daemon
// and multiplexer on the user's behalf, each ending in a sentence for the user.

#include "app/fleet/Fleet.hpp"

#include "app/fleet/PanexCommandSession.hpp"
#include "core/overview/PanexAction.hpp"
#include "core/overview/PanexCatalog.hpp"
#include "core/panex/PanexClient.hpp"
#include "platform/Text.hpp"

#include <algorithm>
#include <thread>

namespace tolvan {

namespace FleetFeatures {

/// Trims spaces, tabs and line breaks from both ends.
std::string trimLines(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

} // namespace FleetFeatures

void Fleet::daemonCall(
    const std::string& name, const std::string& method, JSON::Object params, double timeout,
    std::function<void(const std::optional<JSON>&, const std::string& error)> done) {
    MachineState* state = machine(name);
    if (state == nullptr) {
        done(std::nullopt, name + " is not connected");
        return;
    }
    std::weak_ptr<MainQueue> main = main_;
    std::weak_ptr<bool> alive = alive_;
    std::thread([opener = state->opener(), method, params = std::move(params), timeout, main, alive,
                 done = std::move(done)] {
        std::optional<JSON> result;
        std::string error;
        try {
            result = DaemonClient(opener).call(method, params, timeout);
        } catch (const std::exception& failure) {
            error = failure.what();
        }
        if (auto queue = main.lock())
            queue->post([alive, done, result = std::move(result), error = std::move(error)] {
                if (alive.lock())
                    done(result, error);
            });
    }).detach();
}

void Fleet::watchOutputResult(const AgentRef& ref, const std::string& text,
                              std::function<void(const std::string&)> done) {
    std::string trimmed = FleetFeatures::trimLines(text);
    if (trimmed.empty()) {
        done("Nothing to watch for");
        return;
    }
    daemonCall(ref.machine, "watch_output", JSON::Object{{"pane", ref.pane}, {"text", trimmed}}, 15,
               [ref, trimmed, done](const std::optional<JSON>& result, const std::string& error) {
                   if (result) {
                       done("Watching " + ref.pane + " for “" + trimmed + "”");
                   } else if (error.find("unknown_method") != std::string::npos ||
                              error.find("watch_output") != std::string::npos) {
                       done(ref.machine + "'s tolvand is too old to watch output");
                   } else {
                       done(error);
                   }
               });
}

void Fleet::watchOutput(const AgentRef& ref, const std::string& text) {
    watchOutputResult(ref, text, [this](const std::string& sentence) { flash(sentence); });
}

void Fleet::unwatchOutputResult(const std::string& name, const std::string& id,
                                std::function<void(const std::string&)> done) {
    daemonCall(name, "unwatch_output", JSON::Object{{"id", id}}, 15,
               [done](const std::optional<JSON>& result, const std::string& error) {
                   done(result ? "Stopped watching" : error);
               });
}

void Fleet::unwatchOutput(const std::string& name, const std::string& id) {
    unwatchOutputResult(name, id, [this](const std::string& sentence) {
        if (sentence != "Stopped watching")
            flash(sentence);
    });
}

void Fleet::panexCall(
    const std::string& name, const std::string& method, JSON::Object params,
    std::function<void(const std::optional<JSON>&, const std::string& error)> done) {
    // The multiplexer's own patience plus 5 seconds for the daemon.
    double timeout = PanexClient::patience(JSON(params)) + 5;
    daemonCall(name, "panex", JSON::Object{{"method", method}, {"params", std::move(params)}},
               timeout, std::move(done));
}

std::optional<std::string> Fleet::currentMachineName() const {
    if (selectedAgent_)
        return selectedAgent_->machine;
    if (selectedMachine_)
        return selectedMachine_;
    for (const auto& state : machines_)
        if (state->connected())
            return state->name();
    return std::nullopt;
}

PanexSelection Fleet::panexSelection() const {
    PanexSelection selection;
    // A selected pane the snapshot does not show (yet) names nothing: the selected space stands.
    if (std::optional<PanexAgent> found = selectedAgent_ ? agent(*selectedAgent_) : std::nullopt) {
        selection.pane = selectedAgent_->pane;
        selection.tab = found->tabID;
        selection.space = found->workspaceID;
        // Where the agent works now, when it moved since it started.
        selection.cwd = found->foregroundCwd ? *found->foregroundCwd : found->cwd;
        return selection;
    }
    selection.space = selectedSpace_;
    return selection;
}

std::shared_ptr<PanexCommandSession> Fleet::openPanexCommand(const std::string& method) {
    const PanexCommandSpec* spec = PanexCatalog::command(method);
    std::optional<std::string> name = currentMachineName();
    if (spec == nullptr || !name)
        return nullptr;
    auto session =
        std::make_shared<PanexCommandSession>(PanexCommandRequest{*spec, *name, panexSelection()});
    setPaletteCommand(session);
    setPaletteOpen(true);
    return session;
}

} // namespace tolvan
