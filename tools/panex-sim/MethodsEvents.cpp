// Event subscriptions and the waits on events and on pane output.

#include "ModelViews.hpp"
#include "RequestHandler.hpp"
#include "SimError.hpp"

#include <algorithm>
#include <set>

namespace panexsim {

namespace {

// Enough for a status subscription per agent pane of a large fleet (a few thousand panes)
// beside the fixed kinds; still a bound on what one request may make the server hold.
constexpr std::size_t kMaxSubscriptions = 8192;

// The kinds events.subscribe accepts. The set is built on the first call and shared from then on;
// a kind that is not listed here makes the whole request fail.
const std::set<std::string>& subscriptionKinds() {
    static const std::set<std::string> kinds = {"layout.updated",
                                                "pane.agent_detected",
                                                "pane.agent_status_changed",
                                                "pane.closed",
                                                "pane.created",
                                                "pane.exited",
                                                "pane.focused",
                                                "pane.moved",
                                                "pane.output_matched",
                                                "pane.scroll_changed",
                                                "pane.updated",
                                                "tab.closed",
                                                "tab.created",
                                                "tab.focused",
                                                "tab.moved",
                                                "tab.renamed",
                                                "workspace.closed",
                                                "workspace.created",
                                                "workspace.focused",
                                                "workspace.metadata_updated",
                                                "workspace.moved",
                                                "workspace.renamed",
                                                "workspace.reordered",
                                                "workspace.updated",
                                                "worktree.created",
                                                "worktree.opened",
                                                "worktree.removed"};
    return kinds;
}

/// Reads an OutputMatch and the read options shared by subscriptions and waits.
OutputWatch watchFrom(const Params& p) {
    // The target is not filled in here: each caller sets it, and once where it applies, before
    // handing the watch to the model.
    OutputWatch w;
    const PanexJSON* match = p.raw("match");
    if (!match || !match->asObject())
        throw SimError("invalid_params", "\"match\" must be an object");
    // The type and value come from the nested match object, while the source and the other read
    // options come from the enclosing parameters.
    Params m(*match);
    auto type = m.str("type");
    if (type != "substring" && type != "regex")
        throw SimError("invalid_params", "\"match\" type must be \"substring\" or \"regex\"");
    // Compiled once here, for every line it will meet; a pattern that does not compile is
    // refused now.
    w.pattern = std::make_shared<const OutputPattern>(m.str("value"), type == "regex");
    w.source = p.str("source");
    if (w.source != "visible" && w.source != "detection" && w.source != "recent" &&
        w.source != "recent_unwrapped")
        throw SimError("invalid_params", "unknown read source " + w.source);
    w.lines = p.optInt("lines");
    // Escape sequences are stripped unless the request turns that off explicitly.
    w.stripAnsi = p.optBool("strip_ansi").value_or(true);
    return w;
}

} // namespace

// The methods share one mechanism, a Subscriber that entries are delivered to. Subscribing hands
// it to the reply as a stream and returns at once, whereas the two waits pop a single entry and
// close it. The code calls watchOutput and pop without holding the model mutex.
void registerEventMethods(MethodTable& t) {
    t["events.subscribe"] = [](Call& c) {
        const PanexJSON* subs = c.params.raw("subscriptions");
        if (!subs || !subs->asArray())
            throw SimError("invalid_params", "\"subscriptions\" must be an array");
        if (subs->asArray()->size() > kMaxSubscriptions)
            throw SimError("invalid_params", "a subscription may ask for at most " +
                                                 std::to_string(kMaxSubscriptions) + " kinds");
        auto subscriber = std::make_shared<Subscriber>();
        // Watches are only collected while the list is being checked and are registered after it,
        // so a bad entry late in the list fails before the model has been given anything.
        std::vector<std::pair<std::string, std::shared_ptr<OutputWatch>>> watches;
        for (const auto& sub : *subs->asArray()) {
            const PanexJSON* type = sub.member("type");
            if (!sub.asObject() || !type || !type->asString())
                throw SimError("invalid_params", "each subscription needs a string \"type\"");
            if (!subscriptionKinds().count(*type->asString()))
                throw SimError("invalid_params", "unknown subscription type " + *type->asString());
            Params sp(sub);
            if (*type->asString() == "pane.agent_status_changed" ||
                *type->asString() == "pane.scroll_changed") {
                std::string paneId = sp.str("pane_id");
                // A status subscription without an agent_status filter is kept just as a pane id
                // in statusPanes and skips the general list. One with a filter falls through and
                // is stored whole, as is pane.scroll_changed.
                if (!sp.optStr("agent_status") &&
                    *type->asString() == "pane.agent_status_changed") {
                    subscriber->statusPanes.insert(std::move(paneId));
                    continue;
                }
            }
            if (*type->asString() == "pane.output_matched") {
                auto w = std::make_shared<OutputWatch>(watchFrom(sp));
                // Lets the watch deliver its matches to the same subscriber as the other events,
                // so they come out on one stream.
                w->target = subscriber;
                watches.emplace_back(sp.str("pane_id"), std::move(w));
            }
            // The complete entry is stored, not only its type, so its other fields stay available
            // when events are matched.
            subscriber->subscriptions.push_back(sub);
        }
        try {
            for (auto& [paneId, w] : watches)
                c.model.watchOutput(paneId, w); // what is already on screen is not news
            std::lock_guard lock(c.model.mutex);
            // Done last, so the subscriber joins the model only when its lists are complete and
            // its watches were accepted.
            c.model.addSubscriber(subscriber);
        } catch (...) {
            subscriber->close(); // drops the watches already added
            throw;
        }
        c.reply.stream = subscriber;
        // The callback holds its own shared pointer, so the subscriber still exists when the
        // connection ends and can be closed then.
        c.reply.onClose = [subscriber] { subscriber->close(); };
        return PanexJSON::object({{"type", "subscription_started"}});
    };
    t["events.wait"] = [](Call& c) {
        const PanexJSON* match = c.params.raw("match_event");
        if (!match || !match->asObject() || !match->member("event") ||
            !match->member("event")->asString())
            throw SimError("invalid_params",
                           "\"match_event\" must be an object with a string \"event\"");
        // Fixed before registration, so the time spent on that counts towards the timeout.
        auto end = deadline(c.model, c.params.optInt("timeout_ms"));
        auto waiter = std::make_shared<Subscriber>();
        // Set before addSubscriber, so the filter is in place from the moment the model knows the
        // waiter.
        waiter->eventMatch = *match;
        {
            // The block ends the lock before pop starts waiting. Handlers such as tab.move emit
            // under this mutex, so keeping it would hold back the very events awaited here.
            std::lock_guard lock(c.model.mutex);
            c.model.addSubscriber(waiter);
        }
        auto envelope = waiter->pop(end);
        waiter->close();
        // An empty result stands for both a timeout and a shutdown; stopping() tells them apart,
        // so the client gets the right error.
        if (!envelope) {
            if (c.model.stopping())
                throw SimError("server_stopping", "the server is stopping");
            throw SimError("timeout", "no matching event arrived in time");
        }
        return PanexJSON::object({{"type", "wait_matched"}, {"event", *envelope}});
    };
    t["pane.wait_for_output"] = [](Call& c) {
        auto paneId = c.params.str("pane_id");
        OutputWatch w = watchFrom(c.params);
        auto end = deadline(c.model, c.params.optInt("timeout_ms"));
        auto waiter = std::make_shared<Subscriber>();
        auto watch = std::make_shared<OutputWatch>(std::move(w));
        // Both fields must be set before watchOutput, which is where the model gets the watch. One
        // match is enough here, unlike in a subscription, which leaves once alone.
        watch->once = true;
        watch->target = waiter;
        // A returned value means the output is already there, so the reply goes out without
        // waiting. events.subscribe makes the same call but ignores this result.
        if (auto found = c.model.watchOutput(paneId, watch)) {
            // Copied so that the type can be set for this reply without touching the match itself.
            PanexJSON::Object result = *found->asObject();
            result["type"] = "output_matched";
            return PanexJSON(result);
        }
        auto found = waiter->pop(end);
        waiter->close();
        // An entry that is not an object cannot form a reply and is handled as if nothing had
        // arrived.
        if (!found || !found->asObject()) {
            if (c.model.stopping())
                throw SimError("server_stopping", "the server is stopping");
            throw SimError("timeout",
                           "pane " + paneId + " did not show the awaited output in time");
        }
        // The late match gets the same shape as the immediate one above, so a client cannot tell
        // from the type which path answered.
        PanexJSON::Object result = *found->asObject();
        result["type"] = "output_matched";
        return PanexJSON(result);
    };
}

} // namespace panexsim
