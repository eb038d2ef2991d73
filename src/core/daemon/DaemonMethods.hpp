#pragma once
// The daemon's one-shot methods that act on panes and files, the pane card, review requests,
// bound shell commands and agent swap steps. Each is a function of the daemon it serves, so that
// the daemon's own class stays about its lifecycle and streams.

#include "agentkit/JSON.hpp"
#include "core/commands/Command.hpp"
#include "core/commands/CommandExecutor.hpp"
#include "core/daemon/DaemonMethodTable.hpp"
#include "platform/Environment.hpp"

#include <optional>
#include <string>

namespace tolvan {

class TolvanDaemon;

namespace DaemonMethods {

/// The one-shot methods on panes kept here: "card" and "run_command".
void addPaneMethods(DaemonMethodTable& table);
/// Attachments, artifacts and the artifact cache ("attach", "attachment.*", "artifact.get",
/// "cache.*").
void addTransferMethods(DaemonMethodTable& table);
/// "watch_output" and "unwatch_output".
void addOutputWatchMethods(DaemonMethodTable& table);
/// "review.snapshot", "review.file" and "review.pr".
void addReviewMethods(DaemonMethodTable& table);

/// What the daemon knows of one pane: the pane's attention item, else {"card": card} built now.
/// Throws DaemonError::notFound when no agent runs in the pane, or the multiplexer's error when
/// its agent list is needed and cannot be read.
JSON card(TolvanDaemon& daemon, const std::string& pane);

/// Runs a shell command the user bound in this machine's multiplexer configuration, with the
/// multiplexer's subprocess environment plus `active`; waits up to 10 s for it. Throws
/// DaemonError::notBound for any other command, or the error of starting it.
JSON runShell(TolvanDaemon& daemon, const std::string& command,
              const std::optional<std::string>& cwd, const Environment& active);

/// A durable command's action when it is a shell command or an agent swap step; nothing for any
/// other action. Throws the step's error.
std::optional<CommandExecutor::Outcome> runCommand(TolvanDaemon& daemon, const Command& command);

} // namespace DaemonMethods

} // namespace tolvan
