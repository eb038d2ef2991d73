#pragma once
// One multiplexer pane seen as an agent row (plain shell panes are rows too, flagged by
// `shell`). Every machine snapshot carries its agents as a list of these.

#include "agentkit/JSON.hpp"
#include "core/panex/AgentKind.hpp"
#include "panexkit/generated/PanexTypesAgentPane.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace panex {
struct PaneInfo;
}

namespace tolvan {

struct PanexAgent {
    /// The multiplexer's pane identifier; the row's identity.
    std::string paneID;
    std::string workspaceID;
    std::string tabID;
    /// The agent name as reported ("claude", "codex", another name, or "unknown").
    std::string agent;
    /// The status after reconciliation with the terminal title.
    panex::AgentStatus status;
    /// The pane's working directory; empty when not reported.
    std::string cwd;
    std::optional<std::string> foregroundCwd;
    bool focused = false;
    std::int64_t revision = 0;
    /// The sequence number of the agent's last state change; -1 when not reported.
    std::int64_t stateChangeSeq = -1;
    std::optional<std::int64_t> completionSeq;
    std::optional<std::string> restoreError;
    /// The terminal title (the stripped form when the multiplexer gives one).
    std::optional<std::string> terminalTitle;
    /// The pane's name or label.
    std::optional<std::string> name;
    std::optional<std::string> sessionID;
    std::optional<std::string> sessionSource;
    /// True when the multiplexer reported no agent for the pane; never false.
    std::optional<bool> shell;
    std::optional<bool> interactiveReady;
    std::optional<bool> launchPending;
    std::optional<std::string> displayAgent;
    std::optional<panex::AgentSessionRefKind> sessionKind;
    std::optional<std::map<std::string, std::string>> stateLabels;

    /// From one multiplexer agent or pane object (snake_case keys); nothing when `pane_id` is
    /// missing or not a text. Every other member falls back when missing or of another kind.
    static std::optional<PanexAgent> fromJSON(const JSON& json);
    /// From an entry of the multiplexer's agent list and, when known, the same pane's entry of
    /// its pane list (whose label wins over the agent's name).
    static PanexAgent fromAgentInfo(const panex::AgentInfo& agentInfo,
                                    const panex::PaneInfo* paneInfo = nullptr);
    /// From an entry of the multiplexer's pane list alone.
    static PanexAgent fromPaneInfo(const panex::PaneInfo& paneInfo);

    const std::string& id() const { return paneID; }
    /// The kind named by `agent`, `other` for any name the system does not know.
    AgentKind kind() const;
    /// The name, else the terminal title without the agent's status glyph, else the last
    /// component of the working directory.
    std::string title() const;
    /// The kind's display name; for `other`, the multiplexer's display name or "Agent".
    std::string effectiveDisplayName() const;
    /// True unless the agent is still launching.
    bool isReady() const { return launchPending != true; }
    /// True unless the pane is a plain shell.
    bool isAgent() const { return shell != true; }

    /// The system's own JSON form (one member per field, absent optionals left out); decode
    /// throws JSONError on a missing, null or mistyped required member and applies no
    /// reconciliation.
    JSON encode() const;
    static PanexAgent decode(const JSON& json);

    bool operator==(const PanexAgent&) const = default;
};

} // namespace tolvan
