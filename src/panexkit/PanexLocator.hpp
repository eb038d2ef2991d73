#pragma once
// Where the multiplexer lives: its executable, configuration, sessions and API socket, the
// environment a multiplexer subprocess gets, and the scripts that find it on another machine.
// Everything is computed from the environment map passed in, never from the process's own.

#include "platform/Environment.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace panex::PanexLocator {

/// The multiplexer's own variables that a subprocess keeps, in this order.
inline constexpr std::array<std::string_view, 4> environmentVariableNames = {
    "PANEX_CONFIG_PATH", "PANEX_SOCKET_PATH", "PANEX_SESSION", "PANEX_BIN_PATH"};

/// The first executable among PANEX_BIN_PATH (when set), ~/.local/bin/panex,
/// /opt/homebrew/bin/panex, /usr/local/bin/panex, /usr/bin/panex and panex in each absolute
/// folder of PATH in order; nothing when none is.
std::optional<std::string> executable(const tolvan::Environment& environment);

/// The folder of PANEX_CONFIG_PATH when set, else ~/.config/panex.
std::string configDirectory(const tolvan::Environment& environment);

/// PANEX_CONFIG_PATH when set, else configDirectory + "/config.toml".
std::string configPath(const tolvan::Environment& environment);

/// The given session, else PANEX_SESSION when present, else "default"; empty becomes "default".
std::string sessionName(const std::optional<std::string>& session,
                        const tolvan::Environment& environment);

/// ~/.config/panex/sessions/<name>.
std::string sessionDirectory(std::string_view name, const tolvan::Environment& environment);

/// The API socket of a session: a given session wins over PANEX_SOCKET_PATH; a named session
/// other than "default" lives in its session folder; the default one beside the configuration.
std::string socketPath(const std::optional<std::string>& session,
                       const tolvan::Environment& environment);

/// `base` without the PANEX_ variables of the calling pane (all but environmentVariableNames),
/// with PANEX_SOCKET_PATH set and PANEX_BIN_PATH set when an executable is given.
tolvan::Environment subprocessEnvironment(const tolvan::Environment& base,
                                          const std::string& socketPath,
                                          const std::optional<std::string>& executablePath);

/// A POSIX shell script that runs the first executable multiplexer on a remote machine with
/// `arguments`, each quoted as one shell word, and exits with 1 when there is none.
std::string remoteExecScript(const std::vector<std::string>& arguments);

/// Quotes `text` as one POSIX shell word ('...' with embedded quotes escaped).
std::string shellQuoted(std::string_view text);

/// A shell script that prints the multiplexer's configuration file on a remote machine.
std::string remoteConfigScript();

/// ~/.config/panex/scripts/attention-popup.
std::string attentionPopupScript();

/// XDG_STATE_HOME/panex/attention-popup-last when XDG_STATE_HOME is present (even empty), else
/// ~/.local/state/panex/attention-popup-last.
std::string attentionPopupLastPickPath(const tolvan::Environment& environment);

} // namespace panex::PanexLocator
