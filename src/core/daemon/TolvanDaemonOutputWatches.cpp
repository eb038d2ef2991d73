// "watch_output" and "unwatch_output": a client asks to be told when a pane prints a text. The
// watch lives in the attention engine, so every snapshot shows it; a thread of its own waits for
// the text through the multiplexer; the daemon tracks that thread and joins it.

#include "core/daemon/DaemonMethods.hpp"

#include "core/daemon/DaemonParams.hpp"
#include "core/daemon/TolvanDaemon.hpp"
#include "panexkit/PanexError.hpp"
#include "platform/Text.hpp"

#include <stdexcept>

namespace tolvan::DaemonMethods {

namespace {

/// The multiplexer's longest single wait for output, in milliseconds.
constexpr std::int64_t watchSlice = 60000;

/// "watch_output": a watch on text still to come, followed on a thread of its own.
JSON watchOutput(TolvanDaemon& daemon, const JSON& params) {
    const auto* pane = params.stringMember("pane");
    const auto* text = params.stringMember("text");
    if (pane == nullptr || text == nullptr)
        throw DaemonError::missing("pane, text");
    if (text::trimmed(*text).empty())
        throw DaemonError::missing("text");
    AttentionEngine& engine = daemon.engine();
    if (OutputWatches::alreadyShown(*text, *pane, engine.panex()))
        throw panex::PanexError("already_shown",
                                *pane + " already shows \u201c" + *text +
                                    "\u201d; a watch waits for text still to come");
    OutputWatch watch = engine.outputWatches().add(*pane, *text, engine.now());

    // The thread keeps only a weak hold between its steps; while it waits it keeps the daemon
    // (and so the engine whose watch it follows) alive, and it ends once the watch fires, is
    // removed or the multiplexer stops answering.
    std::weak_ptr<TolvanDaemon> weak = daemon.weak_from_this();
    auto follow = [weak, watch] {
        auto self = weak.lock();
        if (!self)
            return;
        std::weak_ptr<TolvanDaemon> again = self;
        OutputWatches& watches = self->engine().outputWatches();
        watches.run(watch, self->engine().panex(), watchSlice, [again] {
            if (auto owner = again.lock())
                owner->scheduleRefresh(0);
        });
        // Only a watch that is still registered and has fired since it started is announced.
        for (const OutputWatch& now : watches.all()) {
            if (now.id != watch.id || now.firedAt == watch.firedAt)
                continue;
            std::string title = watch.pane;
            if (auto snapshot = self->snapshot())
                for (const PanexAgent& agent : snapshot->agents)
                    if (agent.paneID == watch.pane) {
                        title = OutputWatches::label(agent);
                        break;
                    }
            self->mirror().watchFired(now, title);
        }
    };
    if (!daemon.startOutputWatch(watch.id, follow)) {
        // Without its thread the watch could never fire: take it back and say why.
        engine.outputWatches().remove(watch.id);
        throw std::runtime_error("tolvand cannot start a thread to follow " + *pane + " now");
    }
    daemon.scheduleRefresh(0);
    return watch.encode();
}

} // namespace

void addOutputWatchMethods(DaemonMethodTable& table) {
    table.answer("unwatch_output", [](TolvanDaemon& daemon, const JSON& params) -> JSON {
        daemon.engine().outputWatches().remove(DaemonParams::required(params, "id"));
        daemon.scheduleRefresh(0);
        return JSON::Object{{"removed", true}};
    });
    table.answer("watch_output", watchOutput);
}

} // namespace tolvan::DaemonMethods
