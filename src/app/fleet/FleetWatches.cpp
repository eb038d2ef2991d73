// Output watches: the daemon keeps them (and shows them in its snapshots); the app only asks for
// one or for its removal and turns the answer into a short text for the user.

#include "app/fleet/Fleet.hpp"

#include "platform/Text.hpp"

namespace tolvan {

void Fleet::watchOutputResult(const AgentRef& ref, const std::string& text, SentenceDone done) {
    std::string wanted = text::trimmed(text);
    if (wanted.empty()) {
        done("Nothing to watch for");
        return;
    }
    daemonCall(ref.machine, "watch_output", JSON::Object{{"pane", ref.pane}, {"text", wanted}}, 15,
               [ref, wanted, done = std::move(done)](const CallResult& result) {
                   const PanexCallFailure* failure = callFailure(result);
                   if (failure == nullptr) {
                       done("Watching " + ref.pane + " for \u201c" + wanted + "\u201d");
                       return;
                   }
                   // An old daemon is known only by its refusal of the method.
                   const std::string& said = failure->description;
                   if (said.find("unknown_method") != std::string::npos ||
                       said.find("watch_output") != std::string::npos) {
                       done(ref.machine + "'s tolvand is too old to watch output");
                       return;
                   }
                   done(said);
               });
}

void Fleet::watchOutput(const AgentRef& ref, const std::string& text) {
    std::weak_ptr<bool> alive = alive_;
    watchOutputResult(ref, text, [this, alive](const std::string& sentence) {
        if (alive.lock())
            flash(sentence);
    });
}

void Fleet::unwatchOutputResult(const std::string& name, const std::string& id, SentenceDone done) {
    daemonCall(name, "unwatch_output", JSON::Object{{"id", id}}, 15,
               [done = std::move(done)](const CallResult& result) {
                   const PanexCallFailure* failure = callFailure(result);
                   done(failure ? failure->description : std::string("Stopped watching"));
               });
}

void Fleet::unwatchOutput(const std::string& name, const std::string& id) {
    std::weak_ptr<bool> alive = alive_;
    unwatchOutputResult(name, id, [this, alive](const std::string& sentence) {
        // A removal that worked needs no word.
        if (alive.lock() && sentence != "Stopped watching")
            flash(sentence);
    });
}

} // namespace tolvan
