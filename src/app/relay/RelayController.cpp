// The fleet's side of the compact summary the phone, watch and companion relay read: it gathers
// the machines' freshness, the agents and the confirmed queue from the fleet's current state and
// hands them to the pure builders of the notifications module.

#include "app/relay/RelayController.hpp"

#include "core/notifications/FleetGlance.hpp"
#include "core/notifications/NotificationCardSync.hpp"
#include "core/notifications/WatchTheme.hpp"

namespace tolvan {

namespace relaySummary {

// A machine that never sent a snapshot is as stale as the empty glance.
Date distantPast() {
    return FleetGlance::empty().at;
}

struct Inputs {
    std::vector<std::pair<std::string, PanexAgent>> agentList;
    std::vector<Fleet::QueueElement> queueList;
    std::vector<FleetAgentEntry> agents;
    std::vector<FleetQueueEntry> queue;
    std::set<std::string> guarded;
    std::vector<std::string> quickReplies;
    std::vector<FleetSourceState> sources;
    std::optional<WatchTheme> theme;
};

// The queue entries point into `queueList`, so the inputs are filled in place and never copied.
void gather(const Fleet& fleet, Inputs& in) {
    in.agentList = fleet.allAgents();
    for (const auto& [machine, agent] : in.agentList)
        in.agents.push_back({machine, agent.paneID, agent.status});
    in.queueList = fleet.queueWithConfirmation();
    for (const Fleet::QueueElement& element : in.queueList)
        in.queue.push_back({element.entry.machine, &element.entry.item, element.confirmed});
    for (std::string& choice : fleet.config().list("notifications.face_id_choices"))
        in.guarded.insert(std::move(choice));
    in.quickReplies = fleet.config().list("quick_replies.finished");
    in.sources = RelayController(fleet).sourceStates();
    in.theme = WatchTheme::fromConfig(fleet.config());
}

std::string cardName(const AttentionItem& item) {
    return NotificationCardSync::recordName(item.fingerprint.machine,
                                            item.fingerprint.description());
}

} // namespace relaySummary

std::vector<FleetSourceState> RelayController::sourceStates() const {
    std::vector<FleetSourceState> states;
    for (const auto& state : fleet_.machines()) {
        std::int64_t waiting = 0;
        if (state->connected() && state->snapshot())
            for (const AttentionItem& item : state->snapshot()->queue)
                waiting += item.kind != AttentionKind::finished ? 1 : 0;
        states.push_back({state->name(), state->observedAt.value_or(relaySummary::distantPast()),
                          state->connected(), waiting});
    }
    return states;
}

FleetActivityState RelayController::activityState() const {
    relaySummary::Inputs in;
    relaySummary::gather(fleet_, in);
    return FleetActivityState::build(in.agents, in.queue, relaySummary::cardName, in.guarded,
                                     in.quickReplies, in.sources, in.theme);
}

FleetGlance RelayController::glance() const {
    relaySummary::Inputs in;
    relaySummary::gather(fleet_, in);
    return FleetGlance::build(in.agents, in.queue, relaySummary::cardName, in.guarded,
                              in.quickReplies, in.sources, in.theme,
                              std::chrono::system_clock::now());
}

} // namespace tolvan
