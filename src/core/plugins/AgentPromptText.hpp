#pragma once
// Reading what a user typed into an agent's prompt box on a terminal screen, checking that the
// box shows a given text, the keystrokes that change one typed text into another, and a message
// with attached file paths. Agents draw placeholders and suggestions in faint intensity, so the
// screen comes with its escape sequences and the typed text is told apart from the dim one.
// Characters are user-perceived characters (grapheme clusters). Pure functions.

#include <string>
#include <string_view>
#include <vector>

namespace tolvan::AgentPromptText {

/// One screen line: all of its visible text, and the same without the characters drawn faint.
struct Line {
    std::string plain;
    std::string typed;
    bool operator==(const Line&) const = default;
};

/// The visible text of one screen line; escape sequences are removed and faint intensity
/// (rendition 2, ended by 0 or 22) is followed.
Line visible(std::string_view line);
/// A horizontal rule: 20 or more "─" anywhere on the line.
bool isRule(std::string_view line);
/// The number of leading spaces (U+0020 only).
std::size_t leadingSpaces(std::string_view line);
/// The line without its first character when that is a space or a no-break space.
std::string droppingLeadingSpace(std::string_view line);
/// The lines without trailing spaces and no-break spaces, joined with line feeds; unless
/// `preservingTrailingEmptyLines`, empty lines at the end are dropped (one stays).
std::string clean(const std::vector<std::string>& lines, bool preservingTrailingEmptyLines);
/// Whether `prompt` (as its reader cleaned it) agrees byte for byte with `typed` cleaned the
/// same way.
bool matches(std::string_view prompt, std::string_view typed, bool preservingTrailingEmptyLines);
/// One delete (U+007F) for each character of `from` after the common prefix with `to`, then the
/// rest of `to` with every line feed replaced by `newline`. The cursor is assumed at the end.
std::string keystrokes(std::string_view from, std::string_view to, std::string_view newline);
/// The message text followed by the paths, empty ones left out, joined with line feeds.
std::string message(const std::string& text, const std::vector<std::string>& paths);

} // namespace tolvan::AgentPromptText
