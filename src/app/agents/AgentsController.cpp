// The agents a machine can start, and swapping the agent of a pane for another kind with the
// conversation carried over. The daemon does the swap and keeps each preparation's phase on its own
// disk; the app asks for each step by a durable command, keeps the one visible review (remembered
// across restarts), and offers the same steps as plain answers to callers that wait for text (the
// phone relay).

#include "app/agents/AgentsController.hpp"

#include "app/fleet/FleetDefaults.hpp"
#include "core/panex/AgentKind.hpp"

namespace tolvan {

namespace agentswap {

/// The display name of a kind; "Agent" for the catch-all kind and for any text that is no kind.
std::string displayName(std::string_view kind) {
    // The kind arrives as raw text, so it has to be parsed before a name can be looked up.
    std::optional<AgentKind> known = agentKindFromRawValue(kind);
    if (!known || *known == AgentKind::other)
        return "Agent";
    return std::string(tolvan::displayName(*known));
}

// Reads a text from a reply's result. A reply without a result and a result without that text look
// the same to the caller, which then supplies its own fallback or error.
std::optional<std::string> member(const CommandReply& reply, std::string_view key) {
    if (!reply.result)
        return std::nullopt;
    if (const SharedString* text = reply.result->stringMember(key))
        return std::string(*text);
    return std::nullopt;
}

} // namespace agentswap

void AgentsController::loadAgentKinds(std::function<void(std::vector<std::string>)> done) {
    std::optional<std::string> name = fleet_.currentMachineName();
    if (!name) {
        // Without a current machine the caller still gets its answer, an empty list, before this
        // method returns.
        done({});
        return;
    }
    loadAgentKinds(*name, std::move(done));
}

void AgentsController::setAgentSwapReview(std::optional<AgentSwapReview> review) {
    // A reference into state held by the fleet, not by this controller. That is why the reply
    // callbacks below can build a temporary AgentsController and still change the same review.
    std::optional<AgentSwapReview>& shown = fleet_.featureState<Swaps>().review;
    // An equal review causes no notification, so setting the same one repeatedly is harmless to
    // observers.
    if (shown == review)
        return;
    shown = std::move(review);
    fleet_.notify(FleetProperty::agentSwapReview);
}

void AgentsController::showRememberedAgentSwap() {
    // When nothing readable is stored this sets no review, which also takes down one that is
    // currently shown.
    setAgentSwapReview(AgentSwapReview::load(fleet_.defaults()));
}

// A pane counts as busy while its review is visible or while a swap, prepare, confirm or cancel
// command for it is still in the outbox. Status requests do not count. prepareAgentSwap relies on
// this to refuse a second preparation.
bool AgentsController::isSwappingAgent(const AgentRef& ref) const {
    if (agentSwapReview(fleet_) && agentSwapReview(fleet_)->ref() == ref)
        return true;
    for (const Outbox::Entry& entry : fleet_.outbox().entries) {
        if (entry.machine != ref.machine)
            continue;
        const CommandAction& action = entry.command.action;
        // Stays unset for other kinds of command; an unset optional never equals a pane text, so
        // those entries fall through the comparison below.
        std::optional<std::string> pane;
        if (const auto* swap = action.as<CommandActions::SwapAgent>())
            pane = swap->pane;
        else if (const auto* prepare = action.as<CommandActions::PrepareAgentSwap>())
            pane = prepare->pane;
        else if (const auto* confirm = action.as<CommandActions::ConfirmAgentSwap>())
            pane = confirm->pane;
        else if (const auto* cancel = action.as<CommandActions::CancelAgentSwap>())
            pane = cancel->pane;
        if (pane == ref.pane)
            return true;
    }
    return false;
}

void AgentsController::prepareAgentSwap(const std::string& kind, const AgentRef& ref) {
    prepareAgentSwap(kind, ref, true, nullptr);
}

void AgentsController::prepareAgentSwap(
    const std::string& kind, const AgentRef& ref, bool showsReview,
    std::function<void(const std::optional<AgentSwapReview>&, const std::optional<std::string>&)>
        then) {
    // Refuses when the pane has no known agent, runs a plain shell or is already being swapped.
    // Nothing is sent and no message error is set; the refusal reaches the caller through then
    // alone.
    std::optional<PanexAgent> found = fleet_.agent(ref);
    if (!found || found->shell == true || isSwappingAgent(ref)) {
        // The two-argument overload passes a null callback, and calling an empty std::function
        // throws, so each use of then is guarded.
        if (then)
            then(std::nullopt, std::string("No agent to swap"));
        return;
    }
    fleet_.prompts.setMessageError(ref, std::nullopt);
    const std::string target = agentswap::displayName(kind);
    // Taken before the command is sent, so the review names the agent that ran at that moment even
    // if the pane changes before the reply. The command itself carries the raw kinds, not these
    // names.
    const std::string source = agentswap::displayName(found->agent);
    fleet_.flash("Preparing swap to " + target + "\u2026");
    CommandActions::PrepareAgentSwap action{ref.pane, kind, found->agent, found->sessionID};
    // The callback holds a plain pointer to the fleet and may run after the fleet is gone. This
    // weak pointer tells it so, and must be checked before the pointer is used. The callbacks of
    // the other steps that touch the fleet follow the same pattern.
    std::weak_ptr<bool> alive = fleet_.alive();
    fleet_.run(
        ref.machine, action, nullptr,
        [fleet = &fleet_, alive, ref, source, target, showsReview,
         then](const CommandReply& reply) {
            if (!reply.isFinal() || alive.expired())
                return;
            // Captures by reference, which holds because it is called only while this callback is
            // running; it must not be stored or passed on.
            auto fail = [&](const std::string& text) {
                fleet->prompts.setMessageError(ref, text);
                fleet->flash(text);
                if (then)
                    then(std::nullopt, text);
            };
            if (reply.error)
                return fail(*reply.error);
            // The identifier is looked for under two keys, with preparation preferred over folder.
            // Without either, the later steps would have nothing to refer to, so the reply is
            // treated as a failure even though it carries no error.
            std::optional<std::string> preparation = agentswap::member(reply, "preparation");
            if (!preparation)
                preparation = agentswap::member(reply, "folder");
            if (!preparation)
                return fail("The swap was prepared, but Tolvan did not return a review record");
            AgentSwapReview review;
            // The preparation identifier doubles as the review's id, which cancelAgentSwap
            // compares to decide whether the shown or stored review is the one being canceled.
            review.id = *preparation;
            review.machine = ref.machine;
            review.pane = ref.pane;
            review.source = source;
            review.target = target;
            review.preparation = *preparation;
            review.record = agentswap::member(reply, "record");
            review.context = agentswap::member(reply, "context");
            review.message = "Tolvan saved the conversation record and context. Confirm only if " +
                             source + " is idle and this is still the pane you want to swap; " +
                             "Cancel keeps " + source + " running.";
            // A relay request skips this block: the review goes back through then, and the one
            // visible and remembered in the app is left as it was.
            if (showsReview) {
                AgentsController(*fleet).setAgentSwapReview(review);
                AgentSwapReview::save(fleet->defaults(), review);
            }
            fleet->flash("Review swap to " + target);
            if (then)
                then(review, std::nullopt);
        });
}

void AgentsController::confirmAgentSwap(const AgentSwapReview& review) {
    // Works on a copy, since the caller's review is const; the same copy is captured below as the
    // base for a failed reply.
    AgentSwapReview sent = review;
    sent.status = "Confirmation sent. Use Status before taking any recovery action; Tolvan will "
                  "not send this handoff again automatically.";
    sent.confirmationSent = true;
    // Remembered before anything is sent: a restart before the reply must not offer the
    // confirmation again.
    setAgentSwapReview(sent);
    AgentSwapReview::save(fleet_.defaults(), sent);
    const AgentRef ref = review.ref();
    fleet_.prompts.setMessageError(ref, std::nullopt);
    fleet_.flash("Swapping to " + review.target + "\u2026");
    std::weak_ptr<bool> alive = fleet_.alive();
    fleet_.run(review.machine, CommandActions::ConfirmAgentSwap{review.pane, review.preparation},
               nullptr, [fleet = &fleet_, alive, sent, ref](const CommandReply& reply) {
                   if (!reply.isFinal() || alive.expired())
                       return;
                   if (reply.error) {
                       // Built from the sent copy, so confirmationSent stays true after an error.
                       // The review remains on screen and stored with the error as its status,
                       // because an error does not show how far the swap got.
                       AgentSwapReview failed = sent;
                       failed.status = *reply.error;
                       AgentsController(*fleet).setAgentSwapReview(failed);
                       AgentSwapReview::save(fleet->defaults(), failed);
                       fleet->prompts.setMessageError(ref, *reply.error);
                       fleet->flash(*reply.error);
                       return;
                   }
                   // Success ends the review: it is cleared from the screen and from the defaults,
                   // so a restart does not bring it back.
                   AgentsController(*fleet).setAgentSwapReview(std::nullopt);
                   AgentSwapReview::save(fleet->defaults(), std::nullopt);
                   fleet->prompts.setMessageError(ref, std::nullopt);
                   fleet->flash(agentswap::member(reply, "message").value_or("Agent swapped"));
               });
}

void AgentsController::cancelAgentSwap(const AgentSwapReview& review) {
    // Forgets the review at once, before the daemon answers. A shown review with this id is
    // cleared in both places; otherwise one that was hidden but is still stored under this id is
    // erased. A different review is left alone.
    if (agentSwapReview(fleet_) && agentSwapReview(fleet_)->id == review.id) {
        setAgentSwapReview(std::nullopt);
        AgentSwapReview::save(fleet_.defaults(), std::nullopt);
    } else if (std::optional<AgentSwapReview> stored = AgentSwapReview::load(fleet_.defaults());
               stored && stored->id == review.id) {
        AgentSwapReview::save(fleet_.defaults(), std::nullopt);
    }
    const AgentRef ref = review.ref();
    std::weak_ptr<bool> alive = fleet_.alive();
    fleet_.run(review.machine, CommandActions::CancelAgentSwap{review.pane, review.preparation},
               nullptr, [fleet = &fleet_, alive, ref](const CommandReply& reply) {
                   if (!reply.isFinal() || alive.expired())
                       return;
                   // A failed cancel is reported on the pane and as a flash, but does not bring
                   // the review back.
                   if (reply.error) {
                       fleet->prompts.setMessageError(ref, *reply.error);
                       fleet->flash(*reply.error);
                       return;
                   }
                   fleet->flash("Swap canceled");
               });
}

void AgentsController::refreshAgentSwapStatus(const AgentSwapReview& review) {
    fleet_.flash("Checking swap status\u2026");
    const AgentRef ref = review.ref();
    std::weak_ptr<bool> alive = fleet_.alive();
    fleet_.run(review.machine, CommandActions::AgentSwapStatus{review.pane, review.preparation},
               nullptr, [fleet = &fleet_, alive, review, ref](const CommandReply& reply) {
                   if (!reply.isFinal() || alive.expired())
                       return;
                   // Starts from the review the request was made for, so its identity and texts
                   // carry over. On an error just the status changes; the earlier recovery action
                   // and confirmationSent stay.
                   AgentSwapReview updated = review;
                   if (reply.error) {
                       updated.status = *reply.error;
                       fleet->prompts.setMessageError(ref, *reply.error);
                       fleet->flash(*reply.error);
                   } else {
                       AgentSwapStatusUpdate update = AgentSwapReview::statusUpdate(reply.result);
                       updated.status = update.status;
                       updated.recoveryAction = update.recoveryAction;
                       // Once true it stays true: if a confirmation was sent and the daemon still
                       // reports prepared, update.confirmed is false but the result is true.
                       updated.confirmationSent = review.confirmationSent || update.confirmed;
                       fleet->prompts.setMessageError(ref, std::nullopt);
                       fleet->flash(update.notice);
                   }
                   // Shown again even when it was hidden meanwhile.
                   AgentsController(*fleet).setAgentSwapReview(updated);
                   AgentSwapReview::save(fleet->defaults(), updated);
               });
}

void AgentsController::hideAgentSwapReview() {
    // Clears just the visible review; the stored one remains, so showRememberedAgentSwap can show
    // it again.
    setAgentSwapReview(std::nullopt);
}

void AgentsController::cancelVisibleAgentSwapReview() {
    // Passes a copy because cancelAgentSwap resets the shown review and afterwards still reads the
    // machine, pane and preparation from its argument.
    if (agentSwapReview(fleet_))
        cancelAgentSwap(AgentSwapReview(*agentSwapReview(fleet_)));
}

void AgentsController::prepareAgentSwapForRelay(
    const std::string& kind, const AgentRef& ref,
    std::function<void(const std::optional<AgentSwapReview>&, const std::optional<std::string>&)>
        done) {
    prepareAgentSwap(kind, ref, false, std::move(done));
}

// The relay's form of confirming: it neither reads nor changes the visible or stored review. Its
// callback uses just done and the reply, so it needs no check that the fleet is alive. The cancel
// and status forms below work the same way.
void AgentsController::confirmAgentSwap(const std::string& preparation, const AgentRef& ref,
                                        SentenceDone done) {
    fleet_.run(ref.machine, CommandActions::ConfirmAgentSwap{ref.pane, preparation}, nullptr,
               [done](const CommandReply& reply) {
                   if (!reply.isFinal())
                       return;
                   // The caller gets one sentence either way: the error, the daemon's own message,
                   // or a fixed text when the reply has none.
                   done(reply.error
                            ? *reply.error
                            : agentswap::member(reply, "message").value_or("Agent swapped"));
               });
}

void AgentsController::cancelAgentSwap(const std::string& preparation, const AgentRef& ref,
                                       SentenceDone done) {
    fleet_.run(ref.machine, CommandActions::CancelAgentSwap{ref.pane, preparation}, nullptr,
               [done](const CommandReply& reply) {
                   if (reply.isFinal())
                       done(reply.error ? *reply.error : std::string("Swap canceled"));
               });
}

void AgentsController::agentSwapStatus(const std::string& preparation, const AgentRef& ref,
                                       SentenceDone done) {
    fleet_.run(ref.machine, CommandActions::AgentSwapStatus{ref.pane, preparation}, nullptr,
               [done](const CommandReply& reply) {
                   if (!reply.isFinal())
                       return;
                   if (reply.error) {
                       done(*reply.error);
                       return;
                   }
                   AgentSwapStatusUpdate update = AgentSwapReview::statusUpdate(reply.result);
                   // The recovery action is appended as a last paragraph, since a caller that
                   // receives plain text has no separate field for it. With evidence present the
                   // answer reads notice, evidence, recovery action, parted by blank lines.
                   done(update.recoveryAction ? update.status + "\n\n" + *update.recoveryAction
                                              : update.status);
               });
}

} // namespace tolvan
