#pragma once
// The daemon's "editor." socket methods over its one exact prompt editor registry, and the two
// operations the daemon's own commands use: begin an exact edit (open the agent's editor by a
// keystroke and wait for the lease) and complete one (save a text and wait until the agent shows
// it). The daemon owns one of these; the socket dispatcher hands it the ten method names.
//
// Every call reads the pane's agent session afresh from the multiplexer; only a Claude Code
// session identified by id counts. All shared state lives in the registry, so calls may run on
// any number of threads at once.

#include "agentkit/JSON.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tolvan {

class AgentInputPlugin;
class ExactPromptEditors;
class PanexClient;

class DaemonEditorMethods {
public:
    struct Services {
        /// The daemon's multiplexer client.
        const PanexClient* panex = nullptr;
        /// The daemon's one registry.
        ExactPromptEditors* editors = nullptr;
        /// The daemon's own socket, handed to the shim.
        std::string daemonSocketPath;
        /// The running daemon's executable; nothing when it cannot be known.
        std::optional<std::string> executablePath;
        /// Where launch settings files are written (private).
        std::string settingsDirectory;
        /// The Claude Code input plugin of the built-in extensions; nothing when absent.
        std::shared_ptr<const AgentInputPlugin> claudeInput;
        /// Waits between two polls (tests shorten it).
        std::function<void(std::chrono::milliseconds)> sleep;
        /// The reads a client's status poll makes of a pane: its "pane.get" result and its
        /// visible screen with escapes. Unset, the multiplexer is asked each time; the daemon
        /// answers an unchanged pane from memory. Each throws what the multiplexer throws.
        std::function<JSON(const std::string& pane)> polledPaneGet;
        std::function<std::string(const std::string& pane)> polledScreen;
    };

    explicit DaemonEditorMethods(Services services);

    /// True for the ten "editor." method names.
    static bool handles(std::string_view method);
    /// The ten "editor." method names.
    static std::span<const std::string_view> names();
    /// One socket method with its params object. Throws DaemonError for a missing parameter,
    /// ExactPromptEditorError for the registry's refusals, and the multiplexer's failures.
    JSON call(std::string_view method, const JSON::Object& params);
    /// The pane's editing lease, or null when the pane is not ready; sends "ctrl+g" and waits up
    /// to 10 s for the shim's callback otherwise.
    JSON beginExactEdit(const std::string& pane);
    /// "editor.status" as a client's poll asks it: through the polled reads when set.
    JSON polledStatus(const JSON::Object& params);
    /// Saves `text` into the lease and waits up to 10 s until the shim reported it applied, the
    /// agent still runs the same session and its prompt box is visible again.
    void completeExactEdit(const std::string& pane, const std::string& leaseID,
                           const std::string& text);

    static constexpr std::chrono::seconds waitLimit{10};
    static constexpr std::chrono::milliseconds pollInterval{20};

private:
    std::optional<std::string> currentSession(const std::string& pane);
    bool promptVisible(const std::string& pane);
    JSON status(const std::string& pane, bool polled);

    Services services_;
};

} // namespace tolvan
