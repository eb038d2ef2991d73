#pragma once
// Character classes and small scans shared by the line-oriented diagram readers. Every reader
// works on UTF-8 bytes in one forward pass (no backtracking matcher), so a hostile line costs time
// in proportion to its length.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mermaid::linetext {

/// One decoded code point and the number of bytes it took; malformed input gives U+FFFD over one
/// byte, so a scan always moves forward.
struct CodePoint {
    char32_t value = 0;
    std::size_t length = 1;
};
CodePoint decodeAt(std::string_view text, std::size_t at);

/// Pattern white space: tab, line feed, form feed, carriage return and the separators (Z*).
bool isPatternSpace(char32_t c);
/// Pattern word characters: letters, marks, decimal digits, connector punctuation, ZWNJ, ZWJ.
bool isWordChar(char32_t c);

/// The offset of the first pattern space at or after `from` (text.size() when none).
std::size_t nextSpace(std::string_view text, std::size_t from);
/// The offset of the first character at or after `from` that is not pattern space.
std::size_t skipSpace(std::string_view text, std::size_t from);

/// The text without leading and trailing pattern space.
std::string_view trimSpace(std::string_view text);
std::string_view trimSpaceLeft(std::string_view text);
std::string_view trimSpaceRight(std::string_view text);
/// The text without leading and trailing white space and line breaks (Unicode White_Space).
std::string_view trimLine(std::string_view text);

/// True when the text holds at least one character and none of them is pattern space.
bool isSingleToken(std::string_view text);
/// True when the text has a pattern space anywhere.
bool containsSpace(std::string_view text);

/// True when every character is a word character and there is at least one.
bool isWord(std::string_view text);
/// True when the character ending just before `at` and the one starting at `at` differ in being
/// word characters (a word boundary at `at`).
bool isWordBoundary(std::string_view text, std::size_t at);

/// ASCII-only case-insensitive comparison of the prefix of `text` with the lower-case `lower`.
bool startsWithNoCase(std::string_view text, std::string_view lower);

/// True when the text, compared without regard to ASCII case, is `lowerHeader` followed only by
/// pattern space (a diagram header line).
bool isHeaderLine(std::string_view line, std::string_view lowerHeader);

/// The text cut at every occurrence of `separator`, empty pieces kept.
std::vector<std::string_view> split(std::string_view text, std::string_view separator);

/// Every match of "<br\s*/?>" (ASCII case ignored) replaced by `replacement`.
std::string replaceBreakTags(std::string_view text, std::string_view replacement);

/// The text split at pattern space, empty pieces dropped.
std::vector<std::string_view> splitAtSpace(std::string_view text);

/// The text with every line end made a line feed: CR LF, CR, vertical tab, form feed, NEL and the
/// line and paragraph separators. Diagram text copied out of documents and web pages ends its
/// lines with any of them, and every reader splits at the line feed only.
std::string normalizeLineEnds(std::string_view text);
/// True when the text holds a line end other than a lone line feed.
bool hasOtherLineEnds(std::string_view text);

} // namespace mermaid::linetext
