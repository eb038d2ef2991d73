#pragma once
// Line-oriented text comparison for file diffs: Myers' shortest edit script in its linear-space
// form (O((N+M)·D) time, O(N+M) memory), listed with removed lines before added ones and trimmed
// to three lines of context around each change.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan::linediff {

/// Above this many lines (old and new together) no comparison is made: every old line is listed
/// as removed and every new line as added.
inline constexpr std::size_t compareLimit = 20000;
/// Unchanged lines kept before and after each change.
inline constexpr std::size_t contextLines = 3;

/// The lines of a text: cut at every line feed that is a character of its own (a carriage
/// return and line feed together are one character and do not cut), empty pieces kept, a last
/// empty piece dropped. The empty text has no lines.
std::vector<std::string_view> splitLines(std::string_view text);

/// Which lines a shortest edit script removes from `before` and inserts from `after`.
struct EditScript {
    std::vector<bool> removed;  // by index into before
    std::vector<bool> inserted; // by index into after
};
EditScript shortestEditScript(const std::vector<std::string_view>& before,
                              const std::vector<std::string_view>& after);

/// The diff listing of two texts: "-" removed, "+" added, " " context lines and "@@" gaps, with
/// context trimmed (or every line removed then added beyond compareLimit).
std::vector<std::string> compare(std::string_view before, std::string_view after);

/// Every line of the text prefixed "+".
std::vector<std::string> addedLines(std::string_view text);

/// Keeps changed lines with contextLines around them; other runs between kept lines become one
/// "@@", runs at either end are dropped.
std::vector<std::string> trimContext(std::vector<std::string> lines);

} // namespace tolvan::linediff
