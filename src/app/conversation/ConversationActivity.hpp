#pragma once
// What the agent of a conversation is doing while its turn runs: whether the turn still runs,
// the activity row's label and running time, and the texts and symbols of the task notice rows.
//
// Pure functions.

#include "agentkit/TaskNotice.hpp"
#include "agentkit/Transcript.hpp"

#include <optional>
#include <string>

namespace tolvan::ConversationActivity {

/// A turn without activity for this long counts as over.
inline constexpr std::chrono::seconds turnTimeout{900};

/// Whether the agent is still in its turn at `now`: entries, turn not finished, the last turn
/// entry not the agent's answer, no error, and activity less than `turnTimeout` ago (or ahead).
bool inTurn(const std::optional<Transcript>& transcript, Date now);
/// What the agent is doing: its live status, else its running step in the ongoing form, else
/// "Thinking…".
std::string activity(const std::optional<Transcript>& transcript);

/// The pane's state as the activity label reads it.
struct PaneFacts {
    bool hasAgent = false;
    bool working = false;
    /// The agent kind is "claude", whose transcripts say reliably when a turn ends.
    bool claude = false;
    bool queued = false;
    bool asking = false;
};
/// The activity row's label; nothing while the agent is not working (or asks the user).
std::optional<std::string> label(const PaneFacts& pane, const std::optional<Transcript>& transcript,
                                 Date now);
/// When the running turn started: the timestamp of the newest entry that opens a turn.
std::optional<Date> turnStart(const std::optional<Transcript>& transcript);
/// The running time: "42s", "3m 7s"; negative times read "0s".
std::string elapsedText(Date now, Date since);

/// The task notice is a subagent that finished well.
bool finishedSubagent(const TaskNotice& notice);
/// "exit 2", "finished", or the status unchanged.
std::optional<std::string> taskStatusText(const TaskNotice& notice);
/// "Background command", "Subagent", "Monitor", "Background task".
std::string taskKindName(TaskNotice::Kind kind);
/// "COMMAND", "SUBAGENT", "MONITOR", "TASK".
std::string taskBadge(TaskNotice::Kind kind);
/// The kind's name, the title and the status text joined with ", ".
std::string taskAccessibilityLabel(const TaskNotice& notice);
/// The header's tooltip: the summary, then " — " and the status text when there is one.
std::string taskTooltip(const TaskNotice& notice);
/// What pressing the header does, as a screen reader hints it: "Hides the report" while it is
/// unfolded, "Shows the report" while folded, nothing when there is no report.
std::string taskHint(const TaskNotice& notice, bool unfolded);
/// The outcome: "running" (no status yet), "done" or "failed".
std::string taskOutcome(const TaskNotice& notice);
/// The outcome's symbol: "xmark.circle" for an exit code other than 0; with no status yet the
/// kind's own ("terminal", "person.crop.circle", "bell", "clock.arrow.circlepath"),
/// "checkmark.circle" once "completed", else "xmark.circle".
std::string taskSymbolName(const TaskNotice& notice);

} // namespace tolvan::ConversationActivity
