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
#include <string_view>
#include <vector>

namespace tolvan::StreamedText {

/// Every cut in `text`, in order: the text between two of them is settled as well, and renders
/// on its own as it does inside the whole.
std::vector<std::size_t> cuts(std::string_view text);

} // namespace tolvan::StreamedText
