#pragma once
// One tab of a multiplexer workspace with its aggregate status and pane count.

#include "agentkit/JSON.hpp"
#include "panexkit/generated/PanexTypesAgentPane.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace tolvan {

struct PanexTab {
    /// The multiplexer's tab identifier; the record's identity.
    std::string tabID;
    std::string workspaceID;
    /// The tab's number within its workspace.
    std::int64_t number = 0;
    std::string label;
    /// The multiplexer's aggregate agent status of the tab.
    panex::AgentStatus status;
    std::int64_t paneCount = 0;

    /// From one multiplexer tab object; nothing when `tab_id` is missing or not a text. A status
    /// text the system does not know becomes `unknown`.
    static std::optional<PanexTab> fromJSON(const JSON& json);

    const std::string& id() const { return tabID; }

    /// The system's own JSON form; every member is required on decoding, which keeps an unknown
    /// status text in the catch-all case. decode throws JSONError.
    JSON encode() const;
    static PanexTab decode(const JSON& json);

    bool operator==(const PanexTab&) const = default;
};

} // namespace tolvan
