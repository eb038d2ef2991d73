// Output watches and the multiplexer command forms' requests: small calls the palette makes of a
// machine's daemon and multiplexer on the user's behalf, each off the main thread and each ending
// in a sentence (or a result) for the user.

#include "app/palette/PaletteController.hpp"

#include "app/fleet/machines/FleetCalls.hpp"
#include "app/palette/PanexCommandForm.hpp"

#include "core/panex/PanexClient.hpp"

namespace tolvan {

namespace PaletteCalls {

/// Trims spaces, tabs and line breaks from both ends.
std::string trimLines(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

} // namespace PaletteCalls

void PaletteController::daemonCall(
    const std::string& name, const std::string& method, JSON::Object params, double timeout,
    std::function<void(const std::optional<JSON>&, const std::string& error)> done) {
    // The fleet's one daemon request: an unknown machine is "not connected" at once, one
    // replaced while the call ran is told so, and a daemon's error keeps its code beside the
    // reason, so an old daemon's unknown method can still be told apart.
    FleetCalls(fleet_).daemonRequest(name, method, std::move(params), timeout,
                                     [done = std::move(done)](const CallResult& result) {
                                         if (const PanexCallFailure* failure = callFailure(result))
                                             done(std::nullopt,
                                                  failure->code == "unknown_method"
                                                      ? "unknown_method: " + failure->description
                                                      : failure->description);
                                         else
                                             done(std::get<JSON>(result), "");
                                     });
}

void PaletteController::watchOutputResult(const AgentRef& ref, const std::string& text,
                                          std::function<void(const std::string&)> done) {
    std::string trimmed = PaletteCalls::trimLines(text);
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

void PaletteController::watchOutput(const AgentRef& ref, const std::string& text) {
    Fleet* fleet = &fleet_;
    watchOutputResult(ref, text, [fleet](const std::string& sentence) { fleet->flash(sentence); });
}

void PaletteController::unwatchOutputResult(const std::string& name, const std::string& id,
                                            std::function<void(const std::string&)> done) {
    daemonCall(name, "unwatch_output", JSON::Object{{"id", id}}, 15,
               [done](const std::optional<JSON>& result, const std::string& error) {
                   done(result ? "Stopped watching" : error);
               });
}

void PaletteController::unwatchOutput(const std::string& name, const std::string& id) {
    Fleet* fleet = &fleet_;
    unwatchOutputResult(name, id, [fleet](const std::string& sentence) {
        if (sentence != "Stopped watching")
            fleet->flash(sentence);
    });
}

void PaletteController::panexCall(
    const std::string& name, const std::string& method, JSON::Object params,
    std::function<void(const std::optional<JSON>&, const std::string& error)> done) {
    // The fleet's pass-through: a machine without a link is "not connected" at once, one
    // replaced while the request ran is told so, and the wait is the multiplexer's own patience
    // plus 5 seconds for the daemon.
    FleetCalls(fleet_).panexRequest(
        name, method, std::move(params), [done = std::move(done)](const CallResult& result) {
            if (const PanexCallFailure* failure = callFailure(result))
                done(std::nullopt, failure->description.empty() ? failure->code.value_or("")
                                                                : failure->description);
            else
                done(std::get<JSON>(result), "");
        });
}

} // namespace tolvan
