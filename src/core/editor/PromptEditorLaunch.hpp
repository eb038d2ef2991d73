#pragma once
// How an agent is launched so that tolvand's editor shim is its external editor: the settings
// that set EDITOR and VISUAL to `tolvand editor` and hand the shim the daemon's socket, the
// launch's token, the pane and the multiplexer's socket.
//
// The settings hold the token, so they never travel on the agent's command line (where any
// user's process listing would show them): they are written to a private file (0600 in a 0700
// folder) and the command line names only that file.

#include "agentkit/JSON.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace tolvan {

/// The extra arguments an agent is started with so that the editor shim is its editor.
struct PromptEditorStartup {
    /// "--settings" and the path of the settings file.
    std::vector<std::string> args;
    /// The settings sections the arguments set: "env".
    std::vector<std::string> scopes;
    std::string launchID;

    JSON encode() const;
    static PromptEditorStartup decode(const JSON& json);
    bool operator==(const PromptEditorStartup&) const = default;
};

namespace PromptEditorLaunch {
inline constexpr std::string_view capability = "exact_prompt_editor";
inline constexpr std::string_view configureMethod = "editor.configure";
inline constexpr std::string_view activateMethod = "editor.activate";

/// The path followed by " editor".
std::string editorCommand(const std::string& executablePath);
/// The path unchanged when it holds no white space; otherwise a symbolic link to it named
/// "tolvand" in a new folder "/tmp/tolvan-editor-<UUID>" (0700), since the agent splits its
/// EDITOR text at white space. Throws ExactPromptEditorError(missing) when the folder cannot
/// be made, or the file system's error when the link cannot.
std::string executablePathForEditor(const std::string& executablePath);
/// The settings text: {"env": {...}} with EDITOR, VISUAL and the four TOLVAN_EDITOR_ entries.
std::string settingsJSON(const std::string& launchID, const std::string& pane,
                         const std::string& daemonSocketPath, const std::string& panexSocketPath,
                         const std::string& executablePath);
/// Writes the settings to a new private file in `settingsDirectory` (created 0700 when
/// missing) and returns the startup naming that file. Throws the file system's error.
PromptEditorStartup startup(const std::string& launchID, const std::string& pane,
                            const std::string& daemonSocketPath, const std::string& panexSocketPath,
                            const std::string& executablePath,
                            const std::string& settingsDirectory);
} // namespace PromptEditorLaunch

} // namespace tolvan
