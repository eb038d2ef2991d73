#pragma once
// Runs the multiplexer's command-line tool, panex, as a child process: started directly by path
// with a fixed argument list, never through a shell.

#include "platform/Environment.hpp"
#include "platform/Process.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace panex::PanexCLI {

/// A finished run: the exit status and standard output as UTF-8 (empty when not valid UTF-8).
struct Result {
    int status = 0;
    std::string output;
    bool operator==(const Result&) const = default;
};

/// Runs `executable` (or the locator's, else PanexError "not_found") with `arguments` and waits.
/// The child gets `environment` when given, else ours; its standard error is discarded. A
/// failure to start is passed on as std::system_error.
Result run(const std::vector<std::string>& arguments,
           const std::optional<tolvan::Environment>& environment = std::nullopt,
           const std::optional<std::string>& executable = std::nullopt);

/// Starts "--session <name> server" (without a name just "server", which serves the socket the
/// environment's PANEX_SOCKET_PATH names) with output and errors to the null device; returns it
/// running. Destroying the returned Process terminates the server unless it was detach()ed.
std::unique_ptr<tolvan::Process>
startSession(const std::optional<std::string>& name,
             const std::optional<tolvan::Environment>& environment = std::nullopt,
             const std::optional<std::string>& executable = std::nullopt);

/// "session delete <name>".
Result deleteSession(const std::string& name,
                     const std::optional<std::string>& executable = std::nullopt);
/// The output of "machine list" (exit status ignored).
std::string machineList(const std::optional<std::string>& executable = std::nullopt);
/// The output of "status" (exit status ignored).
std::string status(const std::optional<std::string>& executable = std::nullopt);
/// The output of "api schema --json" (exit status ignored).
std::string apiSchemaJSON(const std::optional<std::string>& executable = std::nullopt);

/// "pane report-agent --source S --agent A --state T [--agent-session-id I] <pane>".
Result reportAgent(const std::string& pane, const std::string& source, const std::string& agent,
                   const std::string& state, const std::optional<std::string>& agentSessionID,
                   const std::string& socketPath,
                   const std::optional<std::string>& executable = std::nullopt);
/// "pane report-agent-session --source S --agent A --agent-session-id I <pane>".
Result reportAgentSession(const std::string& pane, const std::string& source,
                          const std::string& agent, const std::string& agentSessionID,
                          const std::string& socketPath,
                          const std::optional<std::string>& executable = std::nullopt);

/// Runs "terminal session observe <pane> [--cols C --rows R]" and passes each complete UTF-8
/// output line to `onLine` until the output ends or `isCancelled` answers true. Cancellation is
/// noticed within a tenth of a second even when the pane prints nothing; the child is then
/// terminated.
void observePane(const std::string& pane, std::optional<int> cols, std::optional<int> rows,
                 const std::string& socketPath, const std::optional<std::string>& executable,
                 const std::function<bool()>& isCancelled,
                 const std::function<void(const std::string&)>& onLine);

/// The same child as observePane, configured but not started, standard output a pipe. To cancel
/// promptly, call terminate() on it from any thread: its output ends and a blocked read returns.
std::unique_ptr<tolvan::Process> observeProcess(const std::string& pane, std::optional<int> cols,
                                                std::optional<int> rows,
                                                const std::string& socketPath,
                                                const std::optional<std::string>& executable);

/// Our environment without any PANEX_ variable, with PANEX_SOCKET_PATH set to `socketPath`.
tolvan::Environment withSocket(const std::string& socketPath);

/// The argument list of an observer (exposed for tests).
std::vector<std::string> observeArguments(const std::string& pane, std::optional<int> cols,
                                          std::optional<int> rows);

} // namespace panex::PanexCLI
