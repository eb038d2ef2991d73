/*
 * Reads a tab in two ways: fromJSON takes the multiplexer's snake_case object and forgives gaps,
 * while encode and decode are a strict pair over the core's own camelCase keys. The two forms are
 * not interchangeable, and a key changed in encode must change in decode too.
 */
#include "core/panex/PanexTab.hpp"

#include "agentkit/JSONCoding.hpp"
#include "core/panex/AgentStatusRules.hpp"
#include "core/panex/ModelCoding.hpp"

namespace tolvan {

std::optional<PanexTab> PanexTab::fromJSON(const JSON& json) {
    std::optional<std::string> tabID = lenient::text(&json, "tab_id");
    if (!tabID)
        return std::nullopt;
    // Only the identifier is indispensable: an object holding just a tab_id gives empty texts,
    // zero counts and the status unknown.
    return PanexTab{std::move(*tabID),
                    lenient::text(&json, "workspace_id").value_or(""),
                    lenient::integer(&json, "number").value_or(0),
                    lenient::text(&json, "label").value_or(""),
                    knownAgentStatus(lenient::text(&json, "agent_status").value_or("unknown")),
                    lenient::integer(&json, "pane_count").value_or(0)};
}

JSON PanexTab::encode() const {
    return JSON::object({{"tabID", tabID},
                         {"workspaceID", workspaceID},
                         {"number", number},
                         {"label", label},
                         {"status", rawValue(status)},
                         {"paneCount", paneCount}});
}

PanexTab PanexTab::decode(const JSON& json) {
    const JSON::Object& object = coding::object(json, "tab");
    // The status skips knownAgentStatus, so a text outside the known set survives encoding and
    // decoding.
    return PanexTab{coding::requiredString(object, "tabID"),
                    coding::requiredString(object, "workspaceID"),
                    coding::requiredInt(object, "number"),
                    coding::requiredString(object, "label"),
                    panex::AgentStatus::fromText(coding::requiredString(object, "status")),
                    coding::requiredInt(object, "paneCount")};
}

} // namespace tolvan
