// Swapping the agent of a pane for another kind, with the conversation carried over. The daemon
// does the swap and keeps each preparation's phase on its own disk; the app asks for each step
// by a durable command, keeps the one visible review (remembered across restarts), and offers the
// same steps as plain answers to callers that wait for text (the phone relay).

#include "app/fleet/Fleet.hpp"

#include "app/fleet/FleetDefaults.hpp"
#include "core/panex/AgentKind.hpp"

namespace tolvan {

namespace fleetagentswap {

/// The display name of a kind; "Agent" for the catch-all kind and for any text that is no kind.
std::string displayName(std::string_view kind) {
    std::optional<AgentKind> known = agentKindFromRawValue(kind);
    if (!known || *known == AgentKind::other)
        return "Agent";
    return std::string(tolvan::displayName(*known));
}

std::optional<std::string> member(const CommandReply& reply, std::string_view key) {
    if (!reply.result)
        return std::nullopt;
    if (const SharedString* text = reply.result->stringMember(key))
        return std::string(*text);
    return std::nullopt;
}

} // namespace fleetagentswap

void Fleet::useDefaults(std::shared_ptr<FleetDefaults> defaults) {
    defaults_ = std::move(defaults);
    // The device keeps one identifier for good: made at the first start, read at every other.
    JSON stored = defaults_->value("tolvan.device_id");
    if (const SharedString* id = stored.asString(); id && !id->empty()) {
        thisDevice.id = std::string(*id);
    } else {
        defaults_->set("tolvan.device_id", JSON(thisDevice.id));
    }
    {
        std::lock_guard<std::mutex> guard(presenceBox_->lock);
        presenceBox_->stored = presence();
    }
    setAgentSwapReview(AgentSwapReview::load(*defaults_));
    loadPaneMemory();
}

void Fleet::setAgentSwapReview(std::optional<AgentSwapReview> review) {
    assign(agentSwapReview_, std::move(review), FleetProperty::agentSwapReview);
}

bool Fleet::isSwappingAgent(const AgentRef& ref) const {
    if (agentSwapReview_ && agentSwapReview_->ref() == ref)
        return true;
    for (const Outbox::Entry& entry : outbox_.entries) {
        if (entry.machine != ref.machine)
            continue;
        const CommandAction& action = entry.command.action;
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

void Fleet::prepareAgentSwap(const std::string& kind, const AgentRef& ref) {
    prepareAgentSwap(kind, ref, true, nullptr);
}

void Fleet::prepareAgentSwap(
    const std::string& kind, const AgentRef& ref, bool showsReview,
    std::function<void(const std::optional<AgentSwapReview>&, const std::optional<std::string>&)>
        then) {
    std::optional<PanexAgent> found = agent(ref);
    if (!found || found->shell == true || isSwappingAgent(ref)) {
        if (then)
            then(std::nullopt, std::string("No agent to swap"));
        return;
    }
    setMessageError(ref, std::nullopt);
    const std::string target = fleetagentswap::displayName(kind);
    const std::string source = fleetagentswap::displayName(found->agent);
    flash("Preparing swap to " + target + "\u2026");
    CommandActions::PrepareAgentSwap action{ref.pane, kind, found->agent, found->sessionID};
    std::weak_ptr<bool> alive = alive_;
    run(ref.machine, action, nullptr,
        [this, alive, ref, source, target, showsReview, then](const CommandReply& reply) {
            if (!reply.isFinal() || !alive.lock())
                return;
            auto fail = [&](const std::string& text) {
                setMessageError(ref, text);
                flash(text);
                if (then)
                    then(std::nullopt, text);
            };
            if (reply.error)
                return fail(*reply.error);
            std::optional<std::string> preparation = fleetagentswap::member(reply, "preparation");
            if (!preparation)
                preparation = fleetagentswap::member(reply, "folder");
            if (!preparation)
                return fail("The swap was prepared, but Tolvan did not return a review record");
            AgentSwapReview review;
            review.id = *preparation;
            review.machine = ref.machine;
            review.pane = ref.pane;
            review.source = source;
            review.target = target;
            review.preparation = *preparation;
            review.record = fleetagentswap::member(reply, "record");
            review.context = fleetagentswap::member(reply, "context");
            review.message = "Tolvan saved the conversation record and context. Confirm only if " +
                             source + " is idle and this is still the pane you want to swap; " +
                             "Cancel keeps " + source + " running.";
            if (showsReview) {
                setAgentSwapReview(review);
                AgentSwapReview::save(*defaults_, review);
            }
            flash("Review swap to " + target);
            if (then)
                then(review, std::nullopt);
        });
}

void Fleet::confirmAgentSwap(const AgentSwapReview& review) {
    AgentSwapReview sent = review;
    sent.status = "Confirmation sent. Use Status before taking any recovery action; Tolvan will "
                  "not send this handoff again automatically.";
    sent.confirmationSent = true;
    // Remembered before anything is sent: a restart before the reply must not offer the
    // confirmation again.
    setAgentSwapReview(sent);
    AgentSwapReview::save(*defaults_, sent);
    const AgentRef ref = review.ref();
    setMessageError(ref, std::nullopt);
    flash("Swapping to " + review.target + "\u2026");
    std::weak_ptr<bool> alive = alive_;
    run(review.machine, CommandActions::ConfirmAgentSwap{review.pane, review.preparation}, nullptr,
        [this, alive, sent, ref](const CommandReply& reply) {
            if (!reply.isFinal() || !alive.lock())
                return;
            if (reply.error) {
                AgentSwapReview failed = sent;
                failed.status = *reply.error;
                setAgentSwapReview(failed);
                AgentSwapReview::save(*defaults_, failed);
                setMessageError(ref, *reply.error);
                flash(*reply.error);
                return;
            }
            setAgentSwapReview(std::nullopt);
            AgentSwapReview::save(*defaults_, std::nullopt);
            setMessageError(ref, std::nullopt);
            flash(fleetagentswap::member(reply, "message").value_or("Agent swapped"));
        });
}

void Fleet::cancelAgentSwap(const AgentSwapReview& review) {
    if (agentSwapReview_ && agentSwapReview_->id == review.id) {
        setAgentSwapReview(std::nullopt);
        AgentSwapReview::save(*defaults_, std::nullopt);
    } else if (std::optional<AgentSwapReview> stored = AgentSwapReview::load(*defaults_);
               stored && stored->id == review.id) {
        AgentSwapReview::save(*defaults_, std::nullopt);
    }
    const AgentRef ref = review.ref();
    std::weak_ptr<bool> alive = alive_;
    run(review.machine, CommandActions::CancelAgentSwap{review.pane, review.preparation}, nullptr,
        [this, alive, ref](const CommandReply& reply) {
            if (!reply.isFinal() || !alive.lock())
                return;
            if (reply.error) {
                setMessageError(ref, *reply.error);
                flash(*reply.error);
                return;
            }
            flash("Swap canceled");
        });
}

void Fleet::refreshAgentSwapStatus(const AgentSwapReview& review) {
    flash("Checking swap status\u2026");
    const AgentRef ref = review.ref();
    std::weak_ptr<bool> alive = alive_;
    run(review.machine, CommandActions::AgentSwapStatus{review.pane, review.preparation}, nullptr,
        [this, alive, review, ref](const CommandReply& reply) {
            if (!reply.isFinal() || !alive.lock())
                return;
            AgentSwapReview updated = review;
            if (reply.error) {
                updated.status = *reply.error;
                setMessageError(ref, *reply.error);
                flash(*reply.error);
            } else {
                AgentSwapStatusUpdate update = AgentSwapReview::statusUpdate(reply.result);
                updated.status = update.status;
                updated.recoveryAction = update.recoveryAction;
                updated.confirmationSent = review.confirmationSent || update.confirmed;
                setMessageError(ref, std::nullopt);
                flash(update.notice);
            }
            // Shown again even when it was hidden meanwhile.
            setAgentSwapReview(updated);
            AgentSwapReview::save(*defaults_, updated);
        });
}

void Fleet::hideAgentSwapReview() {
    setAgentSwapReview(std::nullopt);
}

void Fleet::cancelVisibleAgentSwapReview() {
    if (agentSwapReview_)
        cancelAgentSwap(AgentSwapReview(*agentSwapReview_));
}

void Fleet::prepareAgentSwapForRelay(
    const std::string& kind, const AgentRef& ref,
    std::function<void(const std::optional<AgentSwapReview>&, const std::optional<std::string>&)>
        done) {
    prepareAgentSwap(kind, ref, false, std::move(done));
}

void Fleet::confirmAgentSwap(const std::string& preparation, const AgentRef& ref,
                             SentenceDone done) {
    run(ref.machine, CommandActions::ConfirmAgentSwap{ref.pane, preparation}, nullptr,
        [done](const CommandReply& reply) {
            if (!reply.isFinal())
                return;
            done(reply.error ? *reply.error
                             : fleetagentswap::member(reply, "message").value_or("Agent swapped"));
        });
}

void Fleet::cancelAgentSwap(const std::string& preparation, const AgentRef& ref,
                            SentenceDone done) {
    run(ref.machine, CommandActions::CancelAgentSwap{ref.pane, preparation}, nullptr,
        [done](const CommandReply& reply) {
            if (reply.isFinal())
                done(reply.error ? *reply.error : std::string("Swap canceled"));
        });
}

void Fleet::agentSwapStatus(const std::string& preparation, const AgentRef& ref,
                            SentenceDone done) {
    run(ref.machine, CommandActions::AgentSwapStatus{ref.pane, preparation}, nullptr,
        [done](const CommandReply& reply) {
            if (!reply.isFinal())
                return;
            if (reply.error) {
                done(*reply.error);
                return;
            }
            AgentSwapStatusUpdate update = AgentSwapReview::statusUpdate(reply.result);
            done(update.recoveryAction ? update.status + "\n\n" + *update.recoveryAction
                                       : update.status);
        });
}

} // namespace tolvan
