#pragma once
// Small text scans the transcript model shares. Agents' texts are mostly ASCII, so these work on
// UTF-8 bytes directly and never go through ICU for the common case.

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan::strings {

/// The text without leading and trailing white space and line breaks (Unicode White_Space).
std::string_view trimWhitespace(std::string_view text);
/// The text without leading and trailing spaces and tabs.
std::string_view trimSpacesAndTabs(std::string_view text);

/// The text between the first `open` and the first `close` after it; nothing found gives npos
/// in `found`. Exact, case-sensitive.
struct Between {
    bool found = false;
    std::string_view inner;
};
Between between(std::string_view text, std::string_view open, std::string_view close);

/// Every occurrence of `from` replaced by `to`, in one left-to-right pass.
std::string replaceAll(std::string_view text, std::string_view from, std::string_view to);

/// The text cut at every `separator`, empty pieces kept.
std::vector<std::string_view> split(std::string_view text, char separator);

/// The first `count` user-perceived characters followed by "…" when the text has more than
/// `limit` of them; the text unchanged otherwise.
std::string clipCharacters(std::string_view text, std::size_t limit, std::size_t count);

/// The pieces joined into one text (one allocation).
std::string concat(std::initializer_list<std::string_view> pieces);

/// The text in lower case (ASCII quickly, other scripts through the shared text helper).
std::string lowercased(std::string_view text);

} // namespace tolvan::strings
