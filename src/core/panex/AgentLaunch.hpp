#pragma once
// Shared pieces of the flows that start agents in multiplexer panes: the new-task flow
// (worktree, agent, wait, first prompt), the agent swap's replacement start, and the two agent
// views the system installs in the multiplexer's own agent list.

#include "agentkit/JSON.hpp"
#include "panexkit/generated/PanexTypesAgentPane.hpp"
#include "panexkit/generated/PanexTypesAgentview.hpp"
#include "panexkit/generated/PanexTypesWorkspace.hpp"
#include "panexkit/generated/PanexTypesWorktree.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan {

namespace AgentLaunch {
/// The error code with which the multiplexer refuses to start an agent in a pane whose shell is
/// not ready yet.
inline constexpr std::string_view shellNotReady = "agent_pane_busy";
/// How long a caller keeps retrying a start refused with `shellNotReady`.
inline constexpr std::chrono::seconds shellWait{15};

/// The "agent.start" parameters: "pane_id", "kind", "name" and "timeout_ms".
JSON startParams(std::string_view pane, std::string_view kind, std::string_view name,
                 std::int64_t timeoutMilliseconds);
/// The agent kinds the multiplexer can start, from its agent-manifest listing ("manifests",
/// else "agents", else the value itself as an array): each entry's text "agent", without
/// duplicates, in ascending order.
std::vector<std::string> kinds(const JSON& manifests);
/// The first of `base`-1, `base`-2, ... that no pane is named; never `base` itself.
std::string name(std::string_view base, const std::set<std::string>& taken);
} // namespace AgentLaunch

namespace NewTask {
/// The error code that ends a wait because the new agent is blocked asking the user.
inline constexpr std::string_view agentAsking = "agent_blocked";
/// The error code of a wait that ran out of time.
inline constexpr std::string_view waitTimedOut = "timeout";
/// How long the new-task flow keeps waiting while the new agent asks.
inline constexpr std::chrono::seconds askingWait{1800};

/// The steps of the new-task flow, in order.
enum class Step { worktree, agent, wait, prompt };
/// Every step in order.
const std::array<Step, 4>& allSteps();
/// "Creating the worktree", "Starting the agent", "Waiting for it to be ready", "Sending your
/// prompt".
std::string_view label(Step step);

/// "worktree.create" for `branch` in workspace `space`, explicitly without taking the focus.
panex::WorktreeCreateParams worktreeParams(std::string_view branch, std::string_view space);
/// "agent.wait" for `pane` with a time-out and no status list.
panex::AgentWaitParams waitParams(std::string_view pane, std::int64_t timeoutMilliseconds);
/// "agent.wait" for `pane` until it is idle or done, at most a minute.
panex::AgentWaitParams freeParams(std::string_view pane);
/// "agent.prompt" for `pane` with `text`, without waiting.
panex::AgentPromptParams promptParams(std::string_view pane, std::string_view text);
/// "task-" + whole seconds since 1970 + "-" + a new lower-case random UUID.
std::string suggestedBranch(std::chrono::system_clock::time_point now);
/// Whether a workspace sits in a repository: whether it has worktree information.
bool isGitRepository(const std::optional<panex::WorkspaceWorktreeInfo>& worktree);
} // namespace NewTask

namespace AgentViews {
/// The source under which the system's views are set in the multiplexer.
inline constexpr std::string_view source = "tolvan";
/// "Waiting on you": the agents whose status equals "blocked".
panex::AgentViewSetParams waitingOnYou();
/// "By status": no filter, sorted by status ascending.
panex::AgentViewSetParams sortByStatus();
/// Clears the system's views.
panex::AgentViewClearParams clear();
} // namespace AgentViews

} // namespace tolvan
