#pragma once
// What a machine's administration section says about the multiplexer's answers: the words for
// an integration's state and the buttons it offers, a configuration reload's outcome, the
// version line. Plain rules the views show as they are.

#include "panexkit/generated/PanexAPI.hpp"

#include <string>
#include <vector>

namespace tolvan {

/// "Installed, up to date", "Installed, an older version", "Not installed", or the text as it
/// came for a state the app does not know.
std::string integrationStateText(const panex::IntegrationState& state);
/// The row's buttons in order: "Uninstall" for anything installed or unknown, then "Install"
/// (not installed or unknown) or "Update" (outdated) where the integration is available.
std::vector<std::string> integrationButtons(const panex::IntegrationState& state, bool available);
/// "Applied.", "Failed.", "Partially applied.", or the status text as it came.
std::string reloadStatusText(const panex::ConfigReloadStatus& status);
/// "<version> · protocol <n>".
std::string versionLine(const panex::PongResult& ping);

} // namespace tolvan
