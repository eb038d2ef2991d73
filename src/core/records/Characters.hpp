#pragma once
// User-perceived characters (grapheme clusters) of UTF-8 text as byte ranges, and the character
// classes screen readers test. The ICU types stay in the .cpp.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan::characters {

/// The text cut into user-perceived characters, in order (views into `text`).
std::vector<std::string_view> split(std::string_view text);

/// The first user-perceived character, or empty.
std::string_view first(std::string_view text);

/// The text without its first user-perceived character.
std::string_view dropFirst(std::string_view text);

/// True when the text's first user-perceived character is exactly `glyph`.
bool beginsWith(std::string_view text, std::string_view glyph);

/// True when the character's first code point is a letter.
bool isLetter(std::string_view character);

/// True when the character's first code point is white space (line breaks included).
bool isWhitespace(std::string_view character);

/// The text lower-cased, keeping only letters, marks and digits of any script.
std::string letters(std::string_view text);

/// The cells a terminal's grid gives the text: two for a wide character (CJK, most emoji), none
/// for a combining mark, one for any other code point.
std::size_t cells(std::string_view text);

/// The first code point of the text, or -1 when it is empty or malformed.
int firstScalar(std::string_view text);

} // namespace tolvan::characters
