#pragma once
// The multiplexer plugin that offers "tell me when this pane prints" and "this pane's watches" in
// a pane's menu. These are offered operations: nothing at start-up, in a command or in the
// settings writes the manifest.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace panex {
struct PluginPaneOpenParams;
}

namespace tolvan::TolvanPanexPlugin {

/// The plugin's identifier.
inline constexpr std::string_view id = "ostrel.tolvan";
/// The environment variable that carries the pane id into the plugin's popup panes.
inline constexpr std::string_view paneVariable = "TOLVAN_WATCH_PANE";
/// The manifest's file name inside the plugin folder.
inline constexpr std::string_view manifestFileName = "panex-plugin.toml";

/// The plugin folder: `home` + "/.config/tolvan/panex-plugin" (not the data directory).
std::filesystem::path directory(const std::string& home);

/// The manifest text whose commands run the executable at `tolvan`.
std::string manifest(std::string_view tolvan);

/// Creates `folder` (and missing parents) and writes the manifest into "panex-plugin.toml" in it,
/// whole and atomically: a failed write leaves any earlier manifest in place. Throws
/// std::system_error when the folder or the file cannot be made.
void write(const std::filesystem::path& folder, std::string_view tolvan);

/// The pane a plugin command was opened for, read from its environment; nothing when it cannot
/// tell.
std::optional<std::string> pane(const std::map<std::string, std::string>& environment);

/// The "plugin.pane.open" parameters that open the popup `entrypoint` ("watch" or "watches") for
/// `pane`.
panex::PluginPaneOpenParams popupParams(std::string_view entrypoint, std::string_view pane);

} // namespace tolvan::TolvanPanexPlugin
