#pragma once
// The rules that turn an agent's records into its status line: for Claude Code the newest
// assistant record with usage (model and context use), for Grok the session's summary file
// (model and reasoning effort), and a one-shot reading of any found record.

#include "agentkit/JSON.hpp"
#include "agentkit/StatusLine.hpp"
#include "core/records/RecordLocator.hpp"

#include <optional>
#include <span>
#include <string>

namespace tolvan::StatusLineReader {

/// Bytes from the end of a Claude Code record that a status reading looks at.
inline constexpr std::int64_t claudeTailBytes = 524288;

/// Sets model, context use and context window of `status` from one Claude Code record when it
/// is a main-line assistant record with usage and a real model; false (nothing changed)
/// otherwise.
bool applyClaude(StatusLine& status, const JSON& record);
/// The status of the newest qualifying record (every field absent when none qualifies).
StatusLine claude(std::span<const JSON> records);
/// Model and effort from the directory's summary.json; every field absent when it cannot be
/// read or decoded.
StatusLine grok(const std::string& directory);
/// The status line of a found record read from scratch; nothing when it is empty. Codex and pi
/// records are read through the extension, when there is one.
std::optional<StatusLine> read(const RecordLocator::Record& record,
                               RecordLocator::Extension* extension = nullptr);

} // namespace tolvan::StatusLineReader
