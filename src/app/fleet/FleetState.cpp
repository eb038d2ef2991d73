// The state document of the control socket.

#include "app/fleet/Fleet.hpp"

#include "platform/Text.hpp"

#include <algorithm>

namespace tolvan {

namespace FleetState {

// An absent text becomes a default JSON value instead of empty text, so a reader can tell the two
// apart.
JSON optionalText(const std::optional<std::string>& text) {
    return text ? JSON(*text) : JSON();
}

JSON strings(const std::vector<std::string>& list) {
    JSON::Array array;
    for (const std::string& s : list)
        array.push_back(JSON(s));
    return array;
}

std::string kindText(const PanexAgent& agent) {
    return std::string(rawValue(agent.kind()));
}

} // namespace FleetState

// The state document -----------------------------------------------------------------------

JSON Fleet::exportState(std::optional<std::int64_t> windowID) const {
    // Every top-level key is written on each call, even when it has no value, so clients can count
    // on the same set of keys.
    JSON::Object state;
    state.insert_or_assign("local_machine", localMachineName_);
    state.insert_or_assign("screen", std::string(rawValue(screen_)));
    state.insert_or_assign("search", search_);
    state.insert_or_assign("search_hits", JSON::Array{});
    state.insert_or_assign("selected_space", FleetState::optionalText(selectedSpace_));
    // Machine and pane are joined into one text: machine "desk" with pane "p3" gives "desk/p3".
    // The "attention" object below carries the two separately.
    state.insert_or_assign(
        "selected_agent",
        selectedAgent_ ? JSON(selectedAgent_->machine + "/" + selectedAgent_->pane) : JSON());
    // Only the boolean true switches this on; a text or number in the setting leaves the plain
    // labels.
    const bool useAttention = config_["sidebar.use_space_attention"] == JSON(true);
    JSON::Array machines;
    // A machine without a snapshot is still listed, with an empty "spaces" array, so its
    // connection state and error stay visible.
    for (const auto& machineState : machines_) {
        JSON::Array spaces;
        if (machineState->snapshot()) {
            // Sorting needs a copy, because the snapshot itself must keep its order. The stable
            // sort leaves workspaces with equal numbers in snapshot order.
            std::vector<PanexWorkspace> workspaces = machineState->snapshot()->workspaces;
            std::stable_sort(workspaces.begin(), workspaces.end(),
                             [](const auto& a, const auto& b) { return a.number < b.number; });
            for (const PanexWorkspace& workspace : workspaces) {
                // The attention label replaces only "display", and only when the setting is on and
                // the workspace has one; "label" keeps the workspace's own name either way.
                std::optional<std::string> attention = workspace.attentionLabel();
                std::int64_t count = 0;
                // Counted by scanning the machine's agents for each workspace: agents in w1, w2
                // and w1 give w1 a count of 2, and a workspace without agents gets 0.
                for (const PanexAgent& agent : machineState->snapshot()->agents)
                    count += agent.workspaceID == workspace.workspaceID ? 1 : 0;
                spaces.push_back(JSON::Object{
                    {"workspace_id", workspace.workspaceID},
                    {"label", workspace.label},
                    {"display", useAttention && attention ? *attention : workspace.label},
                    {"state", std::string(workspace.attentionState().text())},
                    {"agent_count", count},
                });
            }
        }
        // "spaces" depends on the snapshot alone and not on the connection, so a client has to
        // read "connected" to judge how current the spaces are.
        machines.push_back(
            JSON::Object{{"name", machineState->name()},
                         {"connected", machineState->connected()},
                         {"error", FleetState::optionalText(machineState->lastError())},
                         {"spaces", spaces}});
    }
    state.insert_or_assign("machines", machines);
    JSON::Array agents;
    for (const auto& [name, agent] : allAgents()) {
        // An agent knows its workspace only by id, so the label is looked up in its own machine's
        // snapshot. It stays empty when the machine is not found, has no snapshot or holds no
        // workspace of that id.
        std::string space;
        MachineState* owner = machine(name);
        if (owner && owner->snapshot())
            for (const PanexWorkspace& workspace : owner->snapshot()->workspaces)
                if (workspace.workspaceID == agent.workspaceID) {
                    space = workspace.label;
                    // The first match decides; this leaves only the workspace loop, and the agent
                    // is still added below.
                    break;
                }
        agents.push_back(JSON::Object{{"machine", name},
                                      {"pane_id", agent.paneID},
                                      {"title", agent.title()},
                                      {"status", std::string(agent.status.text())},
                                      {"kind", FleetState::kindText(agent)},
                                      {"space", space}});
    }
    state.insert_or_assign("agents", agents);
    JSON::Array queued;
    // The array keeps the order queue() gives, so its first element is the queue's front entry.
    for (const AttentionEntry& entry : queue()) {
        const AttentionItem& item = entry.item;
        queued.push_back(JSON::Object{{"machine", entry.machine},
                                      {"pane_id", item.card.paneID},
                                      {"kind", std::string(wireName(item.kind))},
                                      {"status", std::string(item.card.status.text())},
                                      {"title", item.card.title},
                                      {"question", FleetState::optionalText(item.questionText())},
                                      {"choices", FleetState::strings(item.choices)},
                                      {"screen_asking", item.screenAsking},
                                      {"fingerprint", item.fingerprint.description()}});
    }
    state.insert_or_assign("queue", queued);
    state.insert_or_assign("needs_you", needsYouCount());
    // Stays a default JSON value unless an agent is selected and entry() finds a waiting item for
    // it; a selected agent with nothing waiting leaves it unset.
    JSON attention;
    if (selectedAgent_)
        if (std::optional<AttentionEntry> shown = entry(*selectedAgent_)) {
            const AttentionItem& item = shown->item;
            // Unlike the "queue" elements, this object adds what was asked and what the agent did,
            // and omits the status and fingerprint.
            attention = JSON::Object{{"machine", selectedAgent_->machine},
                                     {"pane_id", selectedAgent_->pane},
                                     {"kind", std::string(wireName(item.kind))},
                                     {"title", item.card.title},
                                     {"asked", FleetState::optionalText(item.card.asked)},
                                     {"did", FleetState::strings(item.card.did)},
                                     {"question", FleetState::optionalText(item.questionText())},
                                     {"choices", FleetState::strings(item.choices)}};
        }
    state.insert_or_assign("attention", attention);
    state.insert_or_assign("shown_panes", JSON::Array{});
    // Only the outcome's text is exported, not the pane or fingerprint the note also holds.
    state.insert_or_assign("last_answer", lastAnswer_ ? JSON(lastAnswer_->text) : JSON());
    state.insert_or_assign("cloud", FleetState::optionalText(cloudStatus_));
    // The caller's own value is handed back; the fleet's state plays no part in it.
    state.insert_or_assign("window_id", windowID ? JSON(*windowID) : JSON());
    const JSON accent = config_["appearance.accent"];
    const JSON opacity = config_["appearance.window_opacity"];
    const JSON material = config_["appearance.material"];
    // Each member keeps one type whatever the configuration holds: a missing or mistyped accent or
    // material becomes empty text, and such an opacity becomes 0. An opacity of 0 can therefore
    // also mean that no number was set.
    state.insert_or_assign("theme",
                           JSON::Object{{"accent", accent.asString() ? accent : JSON("")},
                                        {"opacity", opacity.asDouble() ? opacity : JSON(0)},
                                        {"material", material.asString() ? material : JSON("")}});
    return state;
}

} // namespace tolvan
