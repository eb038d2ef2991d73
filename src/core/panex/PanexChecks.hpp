#pragma once
// Small judgements of what the multiplexer reports about itself, and the texts the user reads
// about them: the protocol check, integrations that need installing or updating, local agent
// manifests that shadow or lag behind the multiplexer's own, and admin status lines. None of
// these performs a request.

#include "panexkit/generated/PanexTypesIntegration.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace panex {
struct AgentManifestInfo;
struct ConfigReloadStatus;
struct PluginCommandLogInfo;
struct PongResult;
} // namespace panex

namespace tolvan {

/// The multiplexer protocol this build speaks.
inline constexpr std::int64_t tolvanPanexProtocol = 22;

/// One available agent integration as the set-up checklist shows it.
struct IntegrationCheckRow {
    panex::IntegrationTarget target;
    std::string label;
    std::string command;
    panex::IntegrationState state;

    /// True for every state except current (an unknown state text needs action too).
    bool needsAction() const;
    /// "Install" when not installed, "Update" otherwise.
    std::string actionTitle() const;

    bool operator==(const IntegrationCheckRow&) const = default;
};

namespace PanexProtocolCheck {
/// Nothing when the two protocols match; otherwise the warning the user reads.
std::optional<std::string> warning(std::int64_t panexProtocol,
                                   std::int64_t tolvanProtocol = tolvanPanexProtocol);
} // namespace PanexProtocolCheck

namespace IntegrationCheck {
/// One row per available integration, in the given order.
std::vector<IntegrationCheckRow> rows(const std::vector<panex::IntegrationInfo>& integrations);
} // namespace IntegrationCheck

namespace ManifestOverrideCheck {
/// At most one warning per manifest, in the given order: a local override that shadows a remote
/// manifest, or one older than the cached remote version.
std::vector<std::string> warnings(const std::vector<panex::AgentManifestInfo>& manifests);
/// Whether version `a` is older than `b`: dotted decimal parts compared numerically when both
/// are made only of them, the texts compared otherwise.
bool isOlder(std::string_view a, std::string_view than);
} // namespace ManifestOverrideCheck

/// Whether an integration can be installed and uninstalled from the settings.
struct IntegrationActions {
    bool canInstall = false;
    bool canUninstall = false;

    bool operator==(const IntegrationActions&) const = default;
};

namespace PanexAdminFormatting {
/// The protocol warning for a ping reply.
std::optional<std::string> versionWarning(const panex::PongResult& pong,
                                          std::int64_t tolvanProtocol = tolvanPanexProtocol);
/// "Applied.", "Failed.", "Partially applied.", or an unknown status text unchanged.
std::string configStatusText(const panex::ConfigReloadStatus& status);
/// "Installed, up to date", "Not installed", "Installed, an older version", or an unknown state
/// text unchanged.
std::string integrationStateText(const panex::IntegrationState& state);
/// Install when available and not current; uninstall unless not installed.
IntegrationActions integrationActions(const panex::IntegrationState& state, bool available);
/// "Running · 14:05", "Failed (exit 2) · 14:05", ...: the status and the start time in the
/// locale's short time style.
std::string pluginLogStatusText(const panex::PluginCommandLogInfo& log);
/// The start time of a plugin command (milliseconds since 1970) in the locale's short time style.
std::string shortTime(std::int64_t unixMilliseconds);
} // namespace PanexAdminFormatting

} // namespace tolvan
