// The multiplexer event watch: one subscription to the events that change what a snapshot shows
// and to each agent pane's status, a status change patched into the snapshot at once, and the
// subscription made again when the agent panes change or the multiplexer goes away.

#include "core/daemon/TolvanDaemon.hpp"

#include "core/panex/AgentStatusRules.hpp"
#include "panexkit/PanexError.hpp"
#include "panexkit/generated/PanexAPI.hpp"

#include <algorithm>
#include <chrono>
#include <fmt/format.h>
#include <thread>

namespace tolvan {

namespace {

/// The 23 multiplexer event kinds that change what a snapshot shows.
const std::vector<std::string>& eventKinds() {
    static const std::vector<std::string> kinds{"pane.agent_detected",
                                                "pane.created",
                                                "pane.closed",
                                                "pane.exited",
                                                "pane.focused",
                                                "tab.focused",
                                                "workspace.focused",
                                                "layout.updated",
                                                "pane.moved",
                                                "tab.created",
                                                "tab.closed",
                                                "tab.renamed",
                                                "tab.moved",
                                                "workspace.created",
                                                "workspace.closed",
                                                "workspace.renamed",
                                                "workspace.metadata_updated",
                                                "workspace.reordered",
                                                "workspace.moved",
                                                "workspace.updated",
                                                "worktree.created",
                                                "worktree.opened",
                                                "worktree.removed"};
    return kinds;
}

} // namespace

std::set<std::string> TolvanDaemon::agentPanes(const std::optional<MachineSnapshot>& snapshot) {
    std::set<std::string> panes;
    if (snapshot)
        for (const PanexAgent& agent : snapshot->agents)
            if (agent.shell != true)
                panes.insert(agent.paneID);
    return panes;
}

std::vector<JSON> TolvanDaemon::eventSubscriptions(const std::set<std::string>& panes) {
    std::vector<JSON> subscriptions;
    for (const std::string& kind : eventKinds())
        subscriptions.push_back(JSON::Object{{"type", kind}});
    for (const std::string& pane : panes)
        subscriptions.push_back(
            JSON::Object{{"pane_id", pane}, {"type", "pane.agent_status_changed"}});
    return subscriptions;
}

std::optional<MachineSnapshot>
TolvanDaemon::patchedStatus(const MachineSnapshot& snapshot,
                            const panex::PaneAgentStatusChangedEventPayload& change,
                            std::optional<std::size_t> row) {
    auto found = snapshot.agents.end();
    if (row && *row < snapshot.agents.size() && snapshot.agents[*row].paneID == change.paneId)
        found = snapshot.agents.begin() + static_cast<std::ptrdiff_t>(*row);
    else
        found =
            std::find_if(snapshot.agents.begin(), snapshot.agents.end(),
                         [&](const PanexAgent& agent) { return agent.paneID == change.paneId; });
    if (found == snapshot.agents.end())
        return std::nullopt;
    PanexAgent patched = *found;
    std::optional<std::string> title =
        change.title ? std::optional<std::string>(change.title) : found->terminalTitle;
    patched.status = reconciledAgentStatus(std::string(change.agentStatus.text()), title);
    patched.terminalTitle = title;
    if (change.displayAgent)
        patched.displayAgent = change.displayAgent;
    if (change.stateLabels)
        patched.stateLabels = change.stateLabels;
    if (patched == *found)
        return std::nullopt;
    MachineSnapshot next = snapshot;
    next.agents.set(static_cast<std::size_t>(found - snapshot.agents.begin()), std::move(patched));
    return next;
}

void TolvanDaemon::applyStatusChange(const panex::PaneAgentStatusChangedEventPayload& change) {
    // The screen moves with the status; the snapshot's revision learns of it only at the pane's
    // next look.
    polledReads_.forget(std::string(change.paneId));
    SharedList<PanexAgent> agents;
    std::uint64_t hold = 0;
    {
        std::lock_guard guard(lock_);
        if (!current_)
            return;
        std::optional<std::size_t> row;
        if (auto found = rowOf_.find(std::string(change.paneId)); found != rowOf_.end())
            row = found->second;
        auto patched = patchedStatus(*current_, change, row);
        if (!patched)
            return;
        const bool same = sameContent(*patched, *current_);
        current_ = std::move(*patched);
        agents = current_->agents;
        // The look at the pane follows at once and sends the patch with what it read; events
        // arriving meanwhile go out together with it, so a storm never queues a line per event.
        if (!same)
            hold = heldPushLocked();
    }
    commands().agentsChanged(statusesOf(std::move(agents)));
    holdStatusPush(hold);
    scheduleArming();
}

namespace watchpanex {

// The multiplexer's answer to a request it will not take as asked; to a subscription that names
// agent panes, most likely its size.
bool refusedAsAsked(const std::exception& error) {
    const auto* panexError = dynamic_cast<const panex::PanexError*>(&error);
    return panexError &&
           (panexError->code() == "invalid_params" || panexError->code() == "too_large" ||
            panexError->code() == "too_many_subscriptions");
}

} // namespace watchpanex

void TolvanDaemon::watchPanex() {
    double delay = 0.5;
    // The size of the smallest subscription the multiplexer refused. A subscription at least as
    // large names no pane: the pane-independent kinds still bring their events, and agent status
    // changes are left to the reconcile loop's refreshes.
    std::optional<std::size_t> refusedSize;
    bool loggedRefusal = false;
    for (;;) {
        std::set<std::string> panes;
        {
            std::lock_guard guard(lock_);
            panes = agentPanes(current_);
        }
        std::vector<JSON> subscriptions = eventSubscriptions(panes);
        const bool namesPanes =
            !panes.empty() && !(refusedSize && subscriptions.size() >= *refusedSize);
        if (!namesPanes)
            subscriptions = eventSubscriptions({});
        bool skipLog = false;
        bool refused = false;
        try {
            engine_->panex().subscribeTyped(
                subscriptions,
                [&](const std::shared_ptr<panex::PanexLineSocket>& socket) {
                    {
                        std::lock_guard guard(lock_);
                        panexEventSocket_ = socket;
                        watchedPanes_ = panes;
                    }
                    // The multiplexer may have started again, its revisions with it.
                    polledReads_.clear();
                    // Whatever changed while no subscription was open is picked up now.
                    scheduleRefresh(0);
                },
                [this](const panex::PanexEvent& event) {
                    // A status change is pushed at once and then looked at in its pane alone;
                    // anything else may have changed the panes themselves.
                    if (const auto* change = std::get_if<panex::PaneAgentStatusChangedEventPayload>(
                            static_cast<const panex::PanexEvent::Base*>(&event))) {
                        applyStatusChange(*change);
                        schedulePaneRefresh(std::string(change->paneId), 0);
                    } else {
                        scheduleRefresh(0.008);
                    }
                });
            delay = 0.5;
        } catch (const std::exception& error) {
            {
                std::lock_guard guard(lock_);
                // A refresh closed the connection because the agent panes changed: not a
                // failure worth a log line.
                skipLog = panexEventSocket_ && watchedPanes_ != agentPanes(current_);
            }
            if (!skipLog && namesPanes && watchpanex::refusedAsAsked(error)) {
                refused = true;
                refusedSize =
                    std::min(refusedSize.value_or(subscriptions.size()), subscriptions.size());
                if (!loggedRefusal)
                    log(fmt::format("panex events: a subscription of {} entries was refused ({}); "
                                    "agent status changes are read on each refresh instead",
                                    subscriptions.size(), error.what()));
                loggedRefusal = true;
            } else if (!skipLog) {
                log(fmt::format("panex events: {}; retrying in {:.1f}s", error.what(), delay));
            }
        }
        bool panesChanged = false;
        {
            std::lock_guard guard(lock_);
            if (panexEventSocket_) {
                panesChanged = watchedPanes_ != agentPanes(current_);
                panexEventSocket_.reset();
            }
        }
        if (panesChanged || refused)
            continue; // at once: the next subscription names no pane
        std::this_thread::sleep_for(std::chrono::duration<double>(delay));
        delay = std::min(delay * 2, 30.0);
    }
}

} // namespace tolvan
