#pragma once
// What one step of a tool group shows: whether it opens at all (a step with nothing behind it
// shows a dot and stays shut), whether it starts open, whether it is drawn as failed, which body
// it opens to (a subagent's prompt and report, the file changes, or the call's input), the heading
// of its output and the names its header and output are found by.
//
// Pure functions.

#include "agentkit/TranscriptEntry.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tolvan::ToolStepFace {

/// The step has something to open to: an input that is not empty, a report, diffs or a result.
bool expandable(const TranscriptEntry& step);
/// The step, or its result, says it failed.
bool inError(const TranscriptEntry& step);

/// The user turned the call down when the agent asked for permission (its result says the user
/// did not want to proceed, or a Codex command completed "declined" or "rejected by user"): the
/// step never ran.
bool declined(const TranscriptEntry& step);
/// The step's line: its text, or for a declined step "Declined" in place of the text's first word
/// (the call's verb: "Ran rm -rf build" reads "Declined rm -rf build").
std::string line(const TranscriptEntry& step);
/// A group's title, the verb of a group whose every step was declined read as "Declined" ("Ran 1
/// command" reads "Declined 1 command"), and a group where only some were with how many were
/// ("Ran 3 commands · 1 declined").
std::string groupTitle(const std::string& title, const std::vector<TranscriptEntry>& steps);

/// Whether the step is open before the reader opens or shuts it: a step that changed files starts
/// open while the conversation shows diffs (`diffsShown`); every other step starts shut.
bool startsOpen(const TranscriptEntry& step, bool diffsShown);

/// What an open step shows above its output, the first that applies. A step that changed files
/// opens to its diffs whatever the diffs setting says: the setting decides only what starts open.
enum class Body { none, subagent, diffs, detail };
Body body(const TranscriptEntry& step);

/// "Output", or "Output · " and the result's summary when it has one; none without a result.
std::optional<std::string> outputHeading(const TranscriptEntry& step);

/// "tool-step-" and the call's identifier, or the step's text when the call has none.
std::string headerName(const TranscriptEntry& step);
/// "tool-result-" and the call's identifier, or "unidentified" when the call has none.
std::string resultName(const TranscriptEntry& step);

} // namespace tolvan::ToolStepFace
