// The state document of the control socket: the screen, the selection, the machines with their
// spaces, the agents, the queue, the selected pane's attention and the theme, as scripts and the
// end-to-end tests read them.

#include "app/shell/ControlStateExport.hpp"

#include "app/sidebar/SearchController.hpp"
#include "platform/Text.hpp"

#include <algorithm>

namespace tolvan {

namespace ControlStateExport {

// An absent text becomes a default JSON() and an empty one stays a text, so a reader can tell them
// apart while the key is there in both cases.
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

/// The hits the sidebar lists now, in its order; their space and snippet stay the sidebar's.
JSON searchHits(const Fleet& fleet) {
    JSON::Array hits;
    // The order is kept because a script compares it with what the sidebar shows. A hit without a
    // pane still carries the "pane" key, through optionalText.
    for (const SearchHit& hit : SearchController::hits(fleet))
        hits.push_back(JSON::Object{{"kind", std::string(SearchHit::kindName(hit.kind))},
                                    {"machine", hit.machine},
                                    {"title", hit.title},
                                    {"pane", optionalText(hit.pane)}});
    return hits;
}

} // namespace ControlStateExport

// Builds the whole document in one pass and only reads the fleet. Each top-level key is set
// whatever the state: what does not exist now is a default JSON() or an empty array, so a script
// can look up a key without first asking whether it is there.
JSON controlState(const Fleet& fleet, std::optional<std::int64_t> windowID) {
    const std::optional<AgentRef>& selectedAgent = fleet.selectedAgent();
    JSON::Object state;
    state.insert_or_assign("local_machine", fleet.localMachineName());
    state.insert_or_assign("screen", std::string(rawValue(fleet.screen())));
    state.insert_or_assign("search", fleet.search());
    state.insert_or_assign("search_hits", ControlStateExport::searchHits(fleet));
    state.insert_or_assign("selected_space",
                           ControlStateExport::optionalText(fleet.selectedSpace()));
    // Machine and pane are joined by a slash, "box/p3" for pane "p3" on "box"; the entries further
    // down keep the two in separate keys.
    state.insert_or_assign("selected_agent",
                           selectedAgent ? JSON(selectedAgent->machine + "/" + selectedAgent->pane)
                                         : JSON());
    // Compared with true rather than read as a flag, so a value of another type counts as off.
    const bool useAttention = fleet.config()["sidebar.use_space_attention"] == JSON(true);
    JSON::Array machines;
    for (const auto& machineState : fleet.machines()) {
        JSON::Array spaces;
        // A machine without a snapshot is still listed, with its error and an empty "spaces".
        if (machineState->snapshot()) {
            // A copy, since the sort works in place and the fleet's own order must stay as it is.
            std::vector<PanexWorkspace> workspaces = machineState->snapshot()->workspaces;
            // Stable, so spaces that share a number keep the snapshot's order and two exports of
            // the same snapshot agree.
            std::stable_sort(workspaces.begin(), workspaces.end(),
                             [](const auto& a, const auto& b) { return a.number < b.number; });
            for (const PanexWorkspace& workspace : workspaces) {
                std::optional<std::string> attention = workspace.attentionLabel();
                std::int64_t count = 0;
                // Counted from the snapshot's agents by workspace id: agents in w1, w2 and w1 give
                // w1 a count of 2, and a space without agents gets 0.
                for (const PanexAgent& agent : machineState->snapshot()->agents)
                    count += agent.workspaceID == workspace.workspaceID ? 1 : 0;
                // "label" stays the plain name, while "display" takes the attention label when the
                // setting is on and there is one. A test can so check the shown name against the
                // real one.
                spaces.push_back(JSON::Object{
                    {"workspace_id", workspace.workspaceID},
                    {"label", workspace.label},
                    {"display", useAttention && attention ? *attention : workspace.label},
                    {"state", std::string(workspace.attentionState().text())},
                    {"agent_count", count},
                });
            }
        }
        machines.push_back(
            JSON::Object{{"name", machineState->name()},
                         {"connected", machineState->connected()},
                         {"error", ControlStateExport::optionalText(machineState->lastError())},
                         {"spaces", spaces}});
    }
    state.insert_or_assign("machines", machines);
    JSON::Array agents;
    for (const auto& [name, agent] : fleet.allAgents()) {
        // Stays empty when the machine is unknown, has no snapshot, or its snapshot holds no space
        // with the agent's id.
        std::string space;
        const MachineState* owner = fleet.machine(name);
        if (owner && owner->snapshot())
            for (const PanexWorkspace& workspace : owner->snapshot()->workspaces)
                if (workspace.workspaceID == agent.workspaceID) {
                    space = workspace.label;
                    break;
                }
        agents.push_back(JSON::Object{{"machine", name},
                                      {"pane_id", agent.paneID},
                                      {"title", agent.title()},
                                      {"status", std::string(agent.status.text())},
                                      {"kind", ControlStateExport::kindText(agent)},
                                      {"space", space}});
    }
    state.insert_or_assign("agents", agents);
    JSON::Array queued;
    // Entries keep the queue's own order; a script that takes the first one depends on it.
    for (const AttentionEntry& entry : fleet.queue()) {
        const AttentionItem& item = entry.item;
        queued.push_back(
            JSON::Object{{"machine", entry.machine},
                         {"pane_id", item.card.paneID},
                         {"kind", std::string(wireName(item.kind))},
                         {"status", std::string(item.card.status.text())},
                         {"title", item.card.title},
                         {"question", ControlStateExport::optionalText(item.questionText())},
                         {"choices", ControlStateExport::strings(item.choices)},
                         {"screen_asking", item.screenAsking},
                         {"fingerprint", item.fingerprint.description()}});
    }
    state.insert_or_assign("queue", queued);
    // Asked of the fleet, not counted from the array above.
    state.insert_or_assign("needs_you", fleet.needsYouCount());
    // Remains a default JSON() when no agent is selected or the fleet has no entry for the
    // selected one.
    JSON attention;
    if (selectedAgent)
        if (std::optional<AttentionEntry> shown = fleet.entry(*selectedAgent)) {
            const AttentionItem& item = shown->item;
            // Not the same shape as a queue entry: it adds "asked" and "did" and leaves out the
            // status, "screen_asking" and the fingerprint.
            attention =
                JSON::Object{{"machine", selectedAgent->machine},
                             {"pane_id", selectedAgent->pane},
                             {"kind", std::string(wireName(item.kind))},
                             {"title", item.card.title},
                             {"asked", ControlStateExport::optionalText(item.card.asked)},
                             {"did", ControlStateExport::strings(item.card.did)},
                             {"question", ControlStateExport::optionalText(item.questionText())},
                             {"choices", ControlStateExport::strings(item.choices)}};
        }
    state.insert_or_assign("attention", attention);
    // The panes a view shows now, in one order whatever the views' own (machine, then pane, as
    // plain text).
    JSON::Array shown;
    // Without conversation feeds the list is empty, not absent.
    if (const auto& feeds = fleet.pushes.conversationFeeds()) {
        std::vector<AgentRef> panes = feeds->visiblePanes();
        // Text order, not number order: "box/10" comes before "box/2".
        std::sort(panes.begin(), panes.end(), [](const AgentRef& a, const AgentRef& b) {
            return a.machine + "/" + a.pane < b.machine + "/" + b.pane;
        });
        // std::unique drops only neighbours that are equal, so it needs the sort above. A pane
        // shown by two views is then listed once.
        panes.erase(std::unique(panes.begin(), panes.end()), panes.end());
        for (const AgentRef& ref : panes) {
            // A view may still show a pane whose agent the fleet no longer finds; the pane is
            // listed all the same, with a default JSON() as its kind.
            std::optional<PanexAgent> agent = fleet.agent(ref);
            const Conversations::Box* box = fleet.conversations.find(ref);
            // Null both without a box and with a box that holds no log yet. "entries" is then a
            // default JSON(), which differs from the 0 of a log that is there but empty.
            const ConversationLog* log = box && box->log ? &*box->log : nullptr;
            JSON lastReply;
            if (log)
                for (auto entry = log->entries.rbegin(); entry != log->entries.rend(); ++entry)
                    if (entry->role == EntryRole::assistant) {
                        // The search runs from the end of the log, so this is the last assistant
                        // entry, whatever other roles follow it. Only its beginning is exported,
                        // which keeps the document small when replies are long.
                        lastReply = text::graphemePrefix(entry->text, 120);
                        break;
                    }
            shown.push_back(JSON::Object{
                {"machine", ref.machine},
                {"pane_id", ref.pane},
                {"kind", agent ? JSON(ControlStateExport::kindText(*agent)) : JSON()},
                {"entries", log ? JSON(static_cast<std::int64_t>(log->entries.size())) : JSON()},
                {"last_reply", lastReply}});
        }
    }
    state.insert_or_assign("shown_panes", shown);
    state.insert_or_assign("last_answer",
                           fleet.lastAnswer() ? JSON(fleet.lastAnswer()->text) : JSON());
    state.insert_or_assign("cloud", ControlStateExport::optionalText(fleet.cloudStatus()));
    state.insert_or_assign("window_id", windowID ? JSON(*windowID) : JSON());
    const JSON accent = fleet.config()["appearance.accent"];
    const JSON opacity = fleet.config()["appearance.window_opacity"];
    const JSON material = fleet.config()["appearance.material"];
    // Each value is checked for its type and replaced by an empty text or 0 when it does not fit,
    // so a reader finds a text, a number and a text here even with a setting missing or mistyped.
    state.insert_or_assign("theme",
                           JSON::Object{{"accent", accent.asString() ? accent : JSON("")},
                                        {"opacity", opacity.asDouble() ? opacity : JSON(0)},
                                        {"material", material.asString() ? material : JSON("")}});
    return state;
}

} // namespace tolvan
