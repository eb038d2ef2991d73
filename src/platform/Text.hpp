#pragma once
// Unicode helpers over plain UTF-8 std::string. ICU stays inside Text.cpp so the rest of the code
// never includes its headers.

#include <cstddef>
#include <string>
#include <string_view>

namespace tolvan::text {

/// The text in Unicode normalisation form C; invalid UTF-8 sequences become U+FFFD.
std::string nfc(std::string_view utf8);

/// True when the two texts are canonically equivalent (equal after NFC). Equal bytes answer at
/// once without touching ICU.
bool canonicallyEqual(std::string_view a, std::string_view b);

/// A hash that agrees with canonicallyEqual: canonically equivalent texts hash alike.
std::size_t canonicalHash(std::string_view utf8);

/// The number of user-perceived characters (extended grapheme clusters).
std::size_t graphemeCount(std::string_view utf8);

/// The first `count` user-perceived characters of the text (the whole text when shorter).
std::string graphemePrefix(std::string_view utf8, std::size_t count);

/// The length of the text in UTF-16 code units.
std::size_t utf16Length(std::string_view utf8);

/// Full Unicode case folding (for case-insensitive comparison).
std::string caseFold(std::string_view utf8);

/// Lower-cases the text by the root locale's rules.
std::string lowercased(std::string_view utf8);

/// Upper-cases the text by the root locale's rules ("ß" becomes "SS").
std::string uppercased(std::string_view utf8);

/// `utf8` between the first-strong isolates (U+2068, U+2069): a name shown inside other text
/// keeps its own direction, and a right-to-left name neither turns the text around it nor
/// swaps places with its neighbours.
std::string isolated(std::string_view utf8);

/// Appends one code point as UTF-8; a surrogate or a value beyond U+10FFFF becomes U+FFFD.
void appendUTF8(std::string& out, char32_t codePoint);

/// True when the bytes are well-formed UTF-8.
bool isValidUTF8(std::string_view bytes);

/// Leading and trailing white space (Unicode White_Space) removed.
std::string trimmed(std::string_view utf8);

/// True when the text's first code point is a number in any script (its Unicode Numeric_Type is
/// not None: digits, numerals, fractions); false for an empty text.
bool isNumeric(std::string_view utf8);

/// True for a letter, a combining mark or a number of any script (Unicode general categories L,
/// M and N); false for punctuation, symbols, spaces, controls and format characters such as the
/// bidirectional marks.
bool isAlphanumeric(char32_t codePoint);

/// True when the text is not empty and every code point of it is a letter of any script (Unicode
/// general category L) or one of `also`'s ASCII characters; false for invalid UTF-8.
bool isLettersOr(std::string_view utf8, std::string_view also);

} // namespace tolvan::text
