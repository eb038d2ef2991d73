#pragma once
// What a conversation search matches in a message and shows of it: the message as a reader
// sees it once its Markdown is drawn (no fences, table bars, heading marks, emphasis marks or
// link targets), on one line.

#include <string>
#include <string_view>

namespace tolvan::SearchText {

/// The Markdown's text as it reads: code kept without its fences, a table's cells joined by
/// " · " without its rule rows, headings, quotes and list items without their marks, links and
/// images as their words, emphasis and code marks dropped, rules dropped; lines joined by one
/// space and runs of blanks made one.
std::string plain(std::string_view markdown);

/// The part of `text` a hit shows: from `before` characters (code points) ahead of the match at
/// byte `at` (or the start), at most `length` characters (grapheme clusters).
std::string snippet(const std::string& text, std::size_t at, std::size_t before,
                    std::size_t length);

} // namespace tolvan::SearchText
