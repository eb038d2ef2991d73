#pragma once
// A message sent with files reaches the agent as its text followed by one line per file: the
// path of the file's staged copy, "<data folder>/artifacts/<64 hex digest>-<name>". The agent's
// record keeps those lines as part of the user's message; the conversation shows them as the
// files they stand for (chips under the message) rather than as paths nobody typed.
//
// Pure functions.

#include "agentkit/Transcript.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace tolvan::StagedPaths {

/// The file's name when `line` is a staged copy's absolute path; nothing otherwise.
std::optional<std::string> stagedName(std::string_view line);
/// A user entry with the staged paths that close its text taken out of the text and added as
/// its attachments (an image kind for a picture's extension, else a file); any other entry,
/// and a user entry without such lines, unchanged.
TranscriptEntry lifted(const TranscriptEntry& entry);
/// The transcript with every entry lifted; unchanged (and not copied entry by entry) when no
/// entry holds a staged path.
Transcript lifted(const Transcript& transcript);

} // namespace tolvan::StagedPaths
