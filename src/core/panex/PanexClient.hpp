#pragma once
// The one object through which the shared core talks to the multiplexer of one machine: its
// agents, panes and workspaces as the system's models, pane reading and typing, prompts, a
// pass-through call by method name, event subscriptions, and thin forwards to the multiplexer's
// locator and command line.
//
// Threads: the client holds no lock and no mutable state of its own; every call opens its own
// connection, so any number of threads may share one client. The only shared state is the
// connection's request counter, raised under the connection's own lock.

#include "agentkit/JSON.hpp"
#include "core/panex/PanexAgent.hpp"
#include "core/panex/PanexWorkspace.hpp"
#include "panexkit/PanexConnection.hpp"
#include "platform/Environment.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace panex {
struct PanexEvent;
}

namespace tolvan {

class Process;

/// A pane's size in terminal cells.
struct PaneSize {
    std::int64_t cols = 0;
    std::int64_t rows = 0;

    bool operator==(const PaneSize&) const = default;
};

class PanexClient {
public:
    /// The time-out of every typed operation but `prompt`, in seconds.
    static constexpr double callTimeout = 10;
    /// The time-out of `prompt`, in seconds: the multiplexer waits for the agent to take it.
    static constexpr double promptTimeout = 20;

    using OnOpen = panex::PanexConnection::OnOpen;

    /// A client of the socket at `socketPath`, or, when none is given, of the socket the locator
    /// finds in `environment` (no session). Opens nothing.
    explicit PanexClient(std::optional<std::string> socketPath = std::nullopt,
                         const Environment& environment = processEnvironment());

    /// The multiplexer API socket this client talks to.
    const std::string& socketPath() const { return socketPath_; }

    /// The locator's socket for `session` in `environment`.
    static std::string resolveSocketPath(const std::optional<std::string>& session,
                                         const Environment& environment);
    /// The multiplexer's executable; nothing when none is installed.
    static std::optional<std::string> executable(const Environment& environment);
    /// True when `method` is one of the multiplexer's method names.
    static bool knows(std::string_view method);
    /// The time-out in seconds for a pass-through request with `params`: 10 s, or a
    /// "timeout_ms" (top level, else inside "wait") plus 5 s when that is longer.
    static double patience(const JSON& params);

    /// Starts the multiplexer's server for `session` (the locator finds the executable). The
    /// server runs as long as the returned Process is kept: dropping it terminates the server.
    /// Throws PanexError "not_found" when none is installed, or the launch error.
    static std::unique_ptr<Process> startSession(const std::string& session,
                                                 const std::optional<Environment>& environment);
    /// Deletes a session through the multiplexer's command line; every outcome is ignored.
    static void deleteSession(const std::string& session) noexcept;

    // Typed operations. Each sends one request and throws what the connection throws:
    // PanexError for an error reply, PanexSocketError when the socket cannot be reached or a read
    // times out, PanexDecodingError when the reply does not fit.

    /// The multiplexer's agent list, one row per entry in reply order.
    std::vector<PanexAgent> agents() const;
    /// The multiplexer's pane list of every workspace, one row per entry in reply order.
    std::vector<PanexAgent> panes() const;
    /// The multiplexer's workspaces in reply order.
    std::vector<PanexWorkspace> workspaces() const;
    /// The text of a pane. `source` is sent as given ("visible", "recent", ...); `format` is
    /// "ansi" only for exactly "ansi" (then without stripping escapes), else "text".
    std::string read(const std::string& pane, const std::string& source,
                     std::optional<std::int64_t> lines, const std::string& format) const;
    /// Types key names into a pane.
    void sendKeys(const std::string& pane, const std::vector<std::string>& keys) const;
    /// Types text into a pane.
    void sendText(const std::string& pane, const std::string& text) const;
    /// Focuses a pane.
    void focus(const std::string& pane) const;
    /// Prompts an agent without waiting for its turn; the reply as JSON (member "agent").
    JSON prompt(const std::string& target, const std::string& text) const;
    /// The multiplexer's explanation of an agent's state, as JSON (member "explain").
    JSON explain(const std::string& target) const;
    /// The ping reply as JSON ("protocol", "version", "capabilities" when present).
    JSON ping() const;
    /// A pane's size from the session snapshot: the first layout pane with that id and a positive
    /// size. Nothing when there is none or the call fails; never throws.
    std::optional<PaneSize> paneSize(const std::string& pane) const noexcept;

    /// Any typed request with the caller's time-out in seconds.
    template <typename Request>
    typename Request::Result send(const Request& request, double timeout) const {
        return connection_.call(request, timeout);
    }

    /// As send(), but nothing when the reply's text is the one `memo` holds: the caller's last
    /// decoded reply stands.
    template <typename Request>
    std::optional<typename Request::Result>
    sendUnlessSame(const Request& request, double timeout,
                   panex::PanexConnection::ReplyMemo& memo) const {
        return connection_.callUnlessSame(request, timeout, memo);
    }

    /// A pass-through request by method name with a JSON object of parameters; returns the
    /// reply's "result". An unknown method throws PanexError "unknown_method" before anything is
    /// sent; other failures are thrown unchanged.
    JSON request(std::string_view method, const JSON& params, double timeout) const;

    /// Subscribes to events and blocks until the stream ends. `subscriptions` are JSON objects
    /// naming one subscription kind each; `onOpen` receives the socket (closing it ends the
    /// subscription) and `onEvent` each event the client can decode. Throws what the connection
    /// throws.
    void subscribeTyped(const std::vector<JSON>& subscriptions, const OnOpen& onOpen,
                        const std::function<void(const panex::PanexEvent&)>& onEvent) const;
    /// As subscribeTyped, handing each event over as the JSON of its encoding.
    void subscribe(const std::vector<JSON>& subscriptions, const OnOpen& onOpen,
                   const std::function<void(const JSON&)>& onEvent) const;

    /// Registers an SSH agent socket and keeps it registered until the result is closed; nothing
    /// when the multiplexer does not offer that.
    std::unique_ptr<panex::PanexSSHAgentRegistration>
    registerSSHAgent(const std::string& agentSocketPath, double timeout) const;

    /// Reports an agent for a pane through the multiplexer's command line, on this client's
    /// socket; the command's outcome is ignored. Throws PanexError "not_found" when the
    /// multiplexer is not installed, or the launch error.
    void reportAgent(const std::string& pane, const std::string& source, const std::string& agent,
                     const std::string& state,
                     const std::optional<std::string>& agentSessionID = std::nullopt) const;

private:
    std::string socketPath_;
    // Internally locked; `mutable` because a call raises its request counter.
    mutable panex::PanexConnection connection_;
};

} // namespace tolvan
