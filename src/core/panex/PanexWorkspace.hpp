#pragma once
// One multiplexer workspace (a "space" in the user interface): number, label, aggregate status,
// counts, the multiplexer's free-form tokens, the active tab and the git worktree it stands for.

#include "agentkit/JSON.hpp"
#include "panexkit/generated/PanexTypesAgentPane.hpp"
#include "panexkit/generated/PanexTypesWorkspace.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace tolvan {

struct PanexWorkspace {
    /// The multiplexer's workspace identifier; the record's identity.
    std::string workspaceID;
    std::int64_t number = 0;
    std::string label;
    /// The multiplexer's aggregate agent status of the workspace.
    panex::AgentStatus status;
    std::int64_t paneCount = 0;
    std::int64_t tabCount = 0;
    /// The multiplexer's tokens; empty when it reports none.
    std::map<std::string, std::string> tokens;
    std::optional<std::string> activeTabID;
    std::optional<panex::WorkspaceWorktreeInfo> worktree;

    /// From one multiplexer workspace object; nothing when `workspace_id` is missing or not a
    /// text. The label falls back to the identifier; an unknown status text becomes `unknown`.
    static std::optional<PanexWorkspace> fromJSON(const JSON& json);
    /// From an entry of the multiplexer's workspace list (its `focused` flag is not kept).
    static PanexWorkspace fromWorkspaceInfo(const panex::WorkspaceInfo& info);

    const std::string& id() const { return workspaceID; }
    /// The first status by priority whose "space_<status>" token is non-empty; else `status`.
    panex::AgentStatus attentionState() const;
    /// The value of that same token; nothing when there is none.
    std::optional<std::string> attentionLabel() const;
    /// True when the token "space_kind" is exactly "header".
    bool isHeader() const;

    /// The system's own JSON form: camelCase members, `activeTabID` and `worktree` optional, the
    /// worktree with the multiplexer's snake_case members. decode throws JSONError.
    JSON encode() const;
    static PanexWorkspace decode(const JSON& json);

    bool operator==(const PanexWorkspace&) const = default;
};

namespace PanexModelDecoding {
/// The worktree of a workspace from its `worktree` member: nothing when the value is missing,
/// is no object, or lacks or mistypes any of its five members.
std::optional<panex::WorkspaceWorktreeInfo> workspaceWorktree(const JSON* json);
} // namespace PanexModelDecoding

} // namespace tolvan
