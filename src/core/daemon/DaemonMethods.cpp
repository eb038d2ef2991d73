// The one-shot methods on panes kept beside the daemon (the card, bound shell commands) and the
// agent swap steps of durable commands.

#include "core/daemon/DaemonMethods.hpp"

#include "core/commands/AgentSwap.hpp"
#include "core/daemon/DaemonParams.hpp"
#include "core/daemon/TolvanDaemon.hpp"
#include "core/daemon/TolvanPaths.hpp"
#include "core/daemon/relays/BoundShell.hpp"
#include "core/editor/DaemonError.hpp"
#include "panexkit/PanexLocator.hpp"
#include "platform/Files.hpp"

#include <chrono>

namespace tolvan::DaemonMethods {

namespace {

/// How long a bound shell command is waited for before its reply says it still runs.
constexpr std::chrono::milliseconds shellWait{10000};

/// The multiplexer's configuration text; an unreadable file binds nothing.
std::optional<std::string> panexConfigText() {
    try {
        return readFile(panex::PanexLocator::configPath(processEnvironment()));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

JSON runShellAction(TolvanDaemon& daemon, const CommandActions::Shell& shell) {
    const PanexClient& panex = daemon.engine().panex();
    if (shell.pane)
        panex.focus(*shell.pane);
    PanexAgent focused = daemon.focusedPane();
    Environment active{{"PANEX_ACTIVE_WORKSPACE_ID", focused.workspaceID},
                       {"PANEX_ACTIVE_TAB_ID", focused.tabID},
                       {"PANEX_ACTIVE_PANE_ID", focused.paneID},
                       {"PANEX_ACTIVE_PANE_CWD", focused.cwd}};
    JSON reply = runShell(daemon, shell.command, focused.cwd, active);
    JSON::Object result = reply.asObject() ? *reply.asObject() : JSON::Object{};
    try {
        result.insert_or_assign("focused", daemon.focusedPane().paneID);
    } catch (const std::exception&) {
        result.insert_or_assign("focused", JSON());
    }
    return result;
}

AgentSwap swapper(TolvanDaemon& daemon) {
    const PanexClient& panex = daemon.engine().panex();
    AgentSwap swap;
    swap.request = [&panex](panex::PanexMethod method, const JSON::Object& params) {
        JSON sent = params;
        return panex.request(panex::rawValue(method), sent, PanexClient::patience(sent));
    };
    swap.agents = [&panex] { return panex.agents(); };
    swap.directory = TolvanPaths::directory() + "/handoffs";
    return swap;
}

/// The checks before a swap is prepared, then the preparation.
JSON prepareSwap(TolvanDaemon& daemon, const std::string& pane, const std::string& kind,
                 const std::string& from, const std::optional<std::string>& session) {
    PanexAgent source = daemon.agent(pane);
    if (source.agent != from || source.sessionID != session)
        throw AgentSwap::Failure("The pane's agent changed; choose Swap to Agent again");
    if (!daemon.commands().heldMessages(pane).empty())
        throw AgentSwap::Failure("Send the queued messages before swapping agents");
    auto location = daemon.engine().recordLocation(source);
    auto reading = location ? daemon.engine().wholeRecordReading(source, false) : std::nullopt;
    if (!location || !reading)
        throw AgentSwap::Failure(
            "The conversation record is not available yet; the current agent is still running");
    return swapper(daemon).prepare(source, kind, location->second.watchedPath, reading->transcript);
}

} // namespace

void addPaneMethods(DaemonMethodTable& table) {
    table.answer("card", [](TolvanDaemon& daemon, const JSON& params) -> JSON {
        return card(daemon, DaemonParams::required(params, "pane"));
    });
    table
        .answer("run_command",
                [](TolvanDaemon& daemon, const JSON& params) -> JSON {
                    const auto* command = params.stringMember("command");
                    if (command == nullptr || command->empty())
                        throw DaemonError::missing("command");
                    Environment active;
                    if (const JSON::Object* env = params.objectMember("env"))
                        for (const auto& [key, value] : *env)
                            if (key.starts_with("PANEX_ACTIVE_"))
                                if (const auto* text = value.asString())
                                    active[key] = *text;
                    return runShell(daemon, *command, DaemonParams::optional(params, "cwd"),
                                    active);
                })
        .traced = true;
}

JSON runShell(TolvanDaemon& daemon, const std::string& command,
              const std::optional<std::string>& cwd, const Environment& active) {
    if (!BoundShell::isBound(panexConfigText(), command))
        throw DaemonError::notBound(command);
    Environment process = processEnvironment();
    Environment environment = panex::PanexLocator::subprocessEnvironment(
        process, daemon.engine().panex().socketPath(), panex::PanexLocator::executable(process));
    for (const auto& [key, value] : active)
        environment[key] = value;
    return BoundShell::run(command, cwd, environment, shellWait);
}

std::optional<CommandExecutor::Outcome> runCommand(TolvanDaemon& daemon, const Command& command) {
    using namespace CommandActions;
    using Outcome = CommandExecutor::Outcome;
    if (auto* a = command.action.as<Shell>())
        return Outcome::done(runShellAction(daemon, *a));
    if (auto* a = command.action.as<SwapAgent>()) {
        JSON prepared = prepareSwap(daemon, a->pane, a->kind, a->from, a->session);
        const auto* folder = prepared.stringMember("folder");
        if (folder == nullptr)
            throw AgentSwap::Failure("Swap preparation was not written");
        return Outcome::done(swapper(daemon).confirm(*folder));
    }
    if (auto* a = command.action.as<PrepareAgentSwap>())
        return Outcome::done(prepareSwap(daemon, a->pane, a->kind, a->from, a->session));
    if (auto* a = command.action.as<ConfirmAgentSwap>())
        return Outcome::done(swapper(daemon).confirm(a->preparation));
    if (auto* a = command.action.as<CancelAgentSwap>()) {
        // Cancelling only rewrites the swap's own file; it needs no multiplexer.
        AgentSwap swap;
        swap.directory = TolvanPaths::directory() + "/handoffs";
        return Outcome::done(swap.cancel(a->preparation));
    }
    if (auto* a = command.action.as<AgentSwapStatus>())
        return Outcome::done(swapper(daemon).status(a->preparation));
    return std::nullopt;
}

} // namespace tolvan::DaemonMethods
