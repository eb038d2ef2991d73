#pragma once
// What one step of a tool group shows: whether it opens at all (a step with nothing behind it
// shows a dot and stays shut), whether it is drawn as failed, which body it opens to (a
// subagent's prompt and report, the file changes, or the call's input), and the heading of its
// output.
//
// Pure functions.

#include "agentkit/TranscriptEntry.hpp"

#include <optional>
#include <string>

namespace tolvan::ToolStepFace {

/// The step has something to open to: an input that is not empty, a report, diffs or a result.
bool expandable(const TranscriptEntry& step);
/// The step, or its result, says it failed.
bool inError(const TranscriptEntry& step);

/// What an open step shows above its output, the first that applies.
enum class Body { none, subagent, diffs, detail };
/// `diffsShown`: the conversation draws file changes (a step with diffs otherwise opens to its
/// input).
Body body(const TranscriptEntry& step, bool diffsShown);

/// "Output", or "Output · " and the result's summary when it has one; none without a result.
std::optional<std::string> outputHeading(const TranscriptEntry& step);

} // namespace tolvan::ToolStepFace
