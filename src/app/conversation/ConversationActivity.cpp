/*
 * Derives display texts from two kinds of snapshot, keeping no state of its own. For the activity
 * row, label decides from the pane's facts, and in some cases from inTurn, whether anything shows,
 * then takes the wording from activity. For task notices, the exit code is judged first through
 * cleanExit and the status only afterwards, so a non-zero code overrides whatever the status says.
 */
#include "app/conversation/ConversationActivity.hpp"

#include "agentkit/tools/ToolSummary.hpp"

namespace tolvan::ConversationActivity {

bool inTurn(const std::optional<Transcript>& transcript, Date now) {
    if (!transcript || transcript->entries.empty() || transcript->turnFinished ||
        transcript->errorMessage || !transcript->lastActivity)
        return false;
    // Events after the agent's answer (a rename, a mode change) do not reopen its turn.
    if (const TranscriptEntry* last = transcript->lastTurnEntry();
        last && last->role == EntryRole::assistant)
        return false;
    // Strictly less: at exactly 900 seconds the turn is over. Activity stamped later than now
    // gives a negative difference and still counts as running.
    return now - *transcript->lastActivity < turnTimeout;
}

std::string activity(const std::optional<Transcript>& transcript) {
    if (transcript && transcript->liveStatus)
        return *transcript->liveStatus;
    if (transcript && transcript->runningStep)
        return ToolSummary::ongoing(*transcript->runningStep);
    return "Thinking\u2026";
}

std::optional<std::string> label(const PaneFacts& pane, const std::optional<Transcript>& transcript,
                                 Date now) {
    // A working agent or a queued pane goes straight to the asking check. Otherwise an idle claude
    // agent shows nothing, and for the rest the transcript decides through inTurn.
    if (!pane.hasAgent || !pane.working) {
        if (!pane.queued) {
            if (pane.hasAgent && pane.claude)
                return std::nullopt;
            if (!inTurn(transcript, now))
                return std::nullopt;
        }
    }
    if (pane.asking)
        return std::nullopt;
    return activity(transcript);
}

std::optional<Date> turnStart(const std::optional<Transcript>& transcript) {
    if (!transcript)
        return std::nullopt;
    // Walks backwards so that the newest opening entry wins over those of earlier turns.
    for (auto it = transcript->entries.rbegin(); it != transcript->entries.rend(); ++it)
        if (it->opensTurn())
            return it->timestamp;
    return std::nullopt;
}

std::string elapsedText(Date now, Date since) {
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - since).count();
    if (seconds < 0)
        seconds = 0;
    if (seconds < 60)
        return std::to_string(seconds) + "s";
    // Minutes are not carried into hours: 3725 seconds read "62m 5s".
    return std::to_string(seconds / 60) + "m " + std::to_string(seconds % 60) + "s";
}

namespace {
// A missing exit code counts as clean. When this returns false the code is therefore present,
// which taskStatusText relies on to dereference it.
bool cleanExit(const TaskNotice& notice) {
    return !notice.exitCode || *notice.exitCode == 0;
}
} // namespace

bool finishedSubagent(const TaskNotice& notice) {
    return notice.kind == TaskNotice::Kind::agent && cleanExit(notice) &&
           (!notice.status || *notice.status == "completed");
}

std::optional<std::string> taskStatusText(const TaskNotice& notice) {
    if (!cleanExit(notice))
        return "exit " + std::to_string(*notice.exitCode);
    // An absent status never equals a string, so it falls through and is returned as nothing.
    if (notice.status == "completed")
        return std::string("finished");
    return notice.status;
}

std::string taskKindName(TaskNotice::Kind kind) {
    switch (kind) {
    case TaskNotice::Kind::command:
        return "Background command";
    case TaskNotice::Kind::agent:
        return "Subagent";
    case TaskNotice::Kind::monitor:
        return "Monitor";
    case TaskNotice::Kind::other:
        break;
    }
    return "Background task";
}

std::string taskBadge(TaskNotice::Kind kind) {
    switch (kind) {
    case TaskNotice::Kind::command:
        return "COMMAND";
    case TaskNotice::Kind::agent:
        return "SUBAGENT";
    case TaskNotice::Kind::monitor:
        return "MONITOR";
    case TaskNotice::Kind::other:
        break;
    }
    return "TASK";
}

std::string taskAccessibilityLabel(const TaskNotice& notice) {
    std::string text = taskKindName(notice.kind) + ", " + notice.title;
    if (auto status = taskStatusText(notice))
        text += ", " + *status;
    return text;
}

std::string taskTooltip(const TaskNotice& notice) {
    const auto status = taskStatusText(notice);
    return notice.summary + (status ? " \u2014 " + *status : std::string());
}

std::string taskHint(const TaskNotice& notice, bool unfolded) {
    // Either an event or a result counts as a report to unfold.
    if (!notice.event && !notice.result)
        return {};
    return unfolded ? "Hides the report" : "Shows the report";
}

// Exit code 0 without a status still reads "running"; "completed" with exit code 1 reads "failed",
// as does any status other than "completed".
std::string taskOutcome(const TaskNotice& notice) {
    if (cleanExit(notice) && !notice.status)
        return "running";
    if (cleanExit(notice) && notice.status == "completed")
        return "done";
    return "failed";
}

std::string taskSymbolName(const TaskNotice& notice) {
    if (!cleanExit(notice))
        return "xmark.circle";
    if (notice.status)
        return *notice.status == "completed" ? "checkmark.circle" : "xmark.circle";
    // Reached only with a clean exit and no status, the same condition under which taskOutcome
    // says "running"; change the two together.
    switch (notice.kind) {
    case TaskNotice::Kind::command:
        return "terminal";
    case TaskNotice::Kind::agent:
        return "person.crop.circle";
    case TaskNotice::Kind::monitor:
        return "bell";
    case TaskNotice::Kind::other:
        break;
    }
    return "clock.arrow.circlepath";
}

} // namespace tolvan::ConversationActivity
