/*
 * Turns multiplexer workspace data into PanexWorkspace records and moves those records in and out
 * of the system's own JSON form. The two JSON readers differ in strictness: fromJSON needs only an
 * identifier and fills the other gaps with defaults, while decode throws on a bad member. The
 * attention queries share one token lookup and one priority order, so the state and the label they
 * report come from the same token.
 */
#include "core/panex/PanexWorkspace.hpp"

#include "agentkit/JSONCoding.hpp"
#include "core/panex/AgentStatusRules.hpp"
#include "core/panex/ModelCoding.hpp"
#include "core/panex/PanexJSONBridge.hpp"
#include "panexkit/PanexDecoding.hpp"
#include "panexkit/generated/PanexCodersWorkspace.hpp"

namespace tolvan {

namespace {

// Builds the key from the status text, so status "unknown" looks up "space_unknown". An empty
// value counts as no token. The result points into `tokens`, so it is valid only while that map
// keeps the entry.
const std::string* statusToken(const std::map<std::string, std::string>& tokens,
                               const panex::AgentStatus& status) {
    auto it = tokens.find("space_" + rawValue(status));
    return it != tokens.end() && !it->second.empty() ? &it->second : nullptr;
}

} // namespace

std::optional<panex::WorkspaceWorktreeInfo>
PanexModelDecoding::workspaceWorktree(const JSON* json) {
    // A null pointer is accepted so that fromJSON can pass the result of member() unchecked.
    if (!json || !json->asObject())
        return std::nullopt;
    try {
        return panex::decodeValue<panex::WorkspaceWorktreeInfo>(toPanexJSON(*json));
    } catch (const panex::PanexDecodingError&) {
        return std::nullopt; // a worktree we cannot read is dropped; the workspace stands
    }
}

std::optional<PanexWorkspace> PanexWorkspace::fromJSON(const JSON& json) {
    std::optional<std::string> workspaceID = lenient::text(&json, "workspace_id");
    if (!workspaceID)
        return std::nullopt;
    PanexWorkspace workspace;
    workspace.workspaceID = std::move(*workspaceID);
    workspace.number = lenient::integer(&json, "number").value_or(0);
    // The fallback reads the identifier from the record, so workspaceID must be filled before this
    // line; the local optional has already been moved from.
    workspace.label = lenient::text(&json, "label").value_or(workspace.workspaceID);
    // A missing status takes the same path as the text "unknown".
    workspace.status = knownAgentStatus(lenient::text(&json, "agent_status").value_or("unknown"));
    workspace.paneCount = lenient::integer(&json, "pane_count").value_or(0);
    workspace.tabCount = lenient::integer(&json, "tab_count").value_or(0);
    workspace.tokens =
        lenient::textMap(&json, "tokens").value_or(std::map<std::string, std::string>{});
    workspace.activeTabID = lenient::text(&json, "active_tab_id");
    workspace.worktree = PanexModelDecoding::workspaceWorktree(json.member("worktree"));
    return workspace;
}

// The typed entry already holds its members, so only the optional tokens need a default. The
// status still passes through knownAgentStatus, as in fromJSON, so both sources yield the same
// status for the same text.
PanexWorkspace PanexWorkspace::fromWorkspaceInfo(const panex::WorkspaceInfo& info) {
    PanexWorkspace workspace;
    workspace.workspaceID = info.workspaceId;
    workspace.number = info.number;
    workspace.label = info.label;
    workspace.status = knownAgentStatus(rawValue(info.agentStatus));
    workspace.paneCount = info.paneCount;
    workspace.tabCount = info.tabCount;
    workspace.tokens = info.tokens.value_or(std::map<std::string, std::string>{});
    workspace.activeTabID = info.activeTabId;
    workspace.worktree = info.worktree;
    return workspace;
}

panex::AgentStatus PanexWorkspace::attentionState() const {
    // The priority order decides, not the order of the map: with two non-empty status tokens, the
    // one earlier in agentStatusPriorityOrder() wins.
    for (const panex::AgentStatus& candidate : agentStatusPriorityOrder())
        if (statusToken(tokens, candidate))
            return candidate;
    return status;
}

// Unlike attentionState, this does not fall back to `status`: a workspace without status tokens
// has a state but no label.
std::optional<std::string> PanexWorkspace::attentionLabel() const {
    for (const panex::AgentStatus& candidate : agentStatusPriorityOrder())
        if (const std::string* label = statusToken(tokens, candidate))
            return *label;
    return std::nullopt;
}

bool PanexWorkspace::isHeader() const {
    auto it = tokens.find("space_kind");
    return it != tokens.end() && it->second == "header";
}

// Absent optionals are left out rather than written as null.
JSON PanexWorkspace::encode() const {
    JSON::Object object{{"workspaceID", workspaceID},
                        {"number", number},
                        {"label", label},
                        {"status", rawValue(status)},
                        {"paneCount", paneCount},
                        {"tabCount", tabCount},
                        {"tokens", modelcoding::encodeStringMap(tokens)}};
    if (activeTabID)
        object.insert_or_assign("activeTabID", *activeTabID);
    if (worktree)
        object.insert_or_assign("worktree", jsonFromPanex(panex::encode(*worktree)));
    return object;
}

PanexWorkspace PanexWorkspace::decode(const JSON& json) {
    const JSON::Object& object = coding::object(json, "workspace");
    PanexWorkspace workspace;
    workspace.workspaceID = coding::requiredString(object, "workspaceID");
    workspace.number = coding::requiredInt(object, "number");
    workspace.label = coding::requiredString(object, "label");
    // The text is read directly, without the knownAgentStatus step the multiplexer readers apply.
    workspace.status = panex::AgentStatus::fromText(coding::requiredString(object, "status"));
    workspace.paneCount = coding::requiredInt(object, "paneCount");
    workspace.tabCount = coding::requiredInt(object, "tabCount");
    workspace.tokens = modelcoding::stringMap(coding::required(object, "tokens"), "tokens");
    workspace.activeTabID = coding::optionalString(object, "activeTabID");
    // A malformed worktree fails the whole record here, whereas workspaceWorktree drops it.
    if (const JSON* worktree = coding::optional(object, "worktree")) {
        try {
            workspace.worktree =
                panex::decodeValue<panex::WorkspaceWorktreeInfo>(toPanexJSON(*worktree));
        } catch (const panex::PanexDecodingError& error) {
            // Rethrown as JSONError, with the member's name in front, because that is the error
            // type decode promises.
            throw JSONError(std::string("worktree: ") + error.what());
        }
    }
    return workspace;
}

} // namespace tolvan
