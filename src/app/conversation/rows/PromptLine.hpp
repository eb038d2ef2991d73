#pragma once
// The line the prompt header shows for the user's message: its first line with visible
// characters. A pasted text may break its lines with any of the line breaks Unicode names, not
// only line feeds, and a header that took a line feed for the only one would show the whole
// paste run together.
//
// Pure functions.

#include <optional>
#include <string>
#include <string_view>

namespace tolvan::PromptLine {

/// The first piece of `text` between line breaks (line feed, vertical tab, form feed, carriage
/// return, next line, line separator, paragraph separator) that is not blank, trimmed of its
/// white space; none when every piece is blank.
std::optional<std::string> firstLine(std::string_view text);

} // namespace tolvan::PromptLine
