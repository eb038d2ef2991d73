#pragma once
// What an agent shows on its screen before its record holds it: the reply it is writing (below
// its last record bullet) and a few words of its working indicator or the step it runs; whether
// such a reply is already recorded; and the pace at which a client reveals a reply word by word.
// Screen lines are the pane's rows, top to bottom; every reader returns nothing when the screen
// does not have the expected shape.

#include "agentkit/Transcript.hpp"

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan {

namespace LiveReply {

/// The reply Claude Code is writing: the text of the last bullet above the prompt box, its
/// continuation lines unindented; nothing when that bullet is a tool step or has tool output.
std::optional<std::vector<std::string>> claude(std::span<const std::string> lines);
/// A horizontal rule: at least four "─" and nothing else but spaces and tabs around them.
bool isRule(std::string_view line);
/// The text after a bullet names a tool step ("Read(notes.txt)", "Run(make) · 12s").
bool isClaudeStep(std::string_view text);
/// The lines without trailing blank rows and rows that start with 20 spaces.
std::vector<std::string> trimmedEnd(std::span<const std::string> lines);
/// The comparison form of a reply: lower-cased letters, marks and digits only.
std::string letters(std::string_view text);
/// True when the transcript already holds the reply since its last user prompt (an assistant
/// entry that begins with it or with which it begins, or a question asked with the same text).
bool recorded(std::string_view reply, const std::optional<Transcript>& transcript);

} // namespace LiveReply

namespace LiveStatus {

/// The seven characters of Claude Code's working spinner.
const std::vector<std::string>& claudeSpinner();
/// Claude Code's working indicator or the step it runs; nothing when the turn is over.
std::optional<std::string> claude(std::span<const std::string> lines);
/// Grok's spinner line above its input box.
std::optional<std::string> grok(std::span<const std::string> lines);
/// The step being run among the lines above a spinner line.
std::optional<std::string> claudeRunningStep(std::span<const std::string> lines);
/// A status text cut to its words: through the last "…", or before " (" with "…" added;
/// nothing when fewer than two characters remain.
std::optional<std::string> words(std::string_view text);

} // namespace LiveStatus

namespace StreamReveal {

/// The interval at which a client advances a reveal.
inline constexpr std::chrono::milliseconds tick{30};
/// The number of characters to show next of `text`, `shown` being shown now; always at a word
/// boundary or the end.
std::size_t next(std::size_t shown, std::string_view text);
/// True when `newer` continues `shown` (its letters form begins with a non-empty one of
/// `shown`), so a reveal in progress may go on.
bool continues(std::string_view shown, std::string_view newer);

} // namespace StreamReveal

/// Splits screen text at line feeds after removing every carriage return.
std::vector<std::string> screenLines(std::string_view screen);

} // namespace tolvan
