#pragma once
// Where a reply that is still streaming in can be cut so that what comes before the cut is
// settled: Markdown before it renders the same whether or not more text follows, and the text
// after it renders as it would inside the whole. The view draws the settled text as pieces an
// update leaves alone, and on each update renders only the text after the last cut.
//
// The cut is only ever at the start of a line that follows a blank line at the top level, with
// no fence open, where neither that line nor the last text line before the blank one belongs to
// a list, a block quote, a table, an HTML block or indented code (which blank lines do not end).
// A text with a link reference definition is never cut (a definition anywhere changes links
// everywhere).
//
// Plain functions.

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvan::StreamedText {

/// Every cut in `text`, in order: the text between two of them is settled as well, and renders
/// on its own as it does inside the whole.
std::vector<std::size_t> cuts(std::string_view text);

/// Whether a line holds nothing but white space.
bool blank(std::string_view line);
/// A fence line: up to three spaces, then three or more backticks or tildes; its mark and
/// length.
std::optional<std::pair<char, std::size_t>> fence(std::string_view line);
/// A line that begins a block a blank line cannot end on its own: anything indented, list
/// items, quotes, tables and HTML. (Digits start ordered items; a paragraph starting with one is
/// simply not cut before.)
bool container(std::string_view line);

} // namespace tolvan::StreamedText
