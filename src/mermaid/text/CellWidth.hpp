#pragma once
// How many terminal cells a user-perceived character covers. Terminals draw East Asian wide and
// fullwidth characters (CJK ideographs, kana, Hangul syllables, most emoji) over two cells and
// combining marks over none; a drawing that counted every character as one cell would push the
// rest of its row to the right.

#include <string_view>

namespace mermaid::text {

/// 2 for a double-width code point (East Asian Wide or Fullwidth, or a regional indicator),
/// 0 for one that takes no cell of its own (combining and enclosing marks, format characters
/// such as the zero-width joiner), 1 otherwise.
int codePointWidth(char32_t c);

/// The cells a grapheme cluster (UTF-8) covers: its first code point's width, or 2 when the
/// cluster asks for emoji presentation (U+FE0F); 0 for an empty text.
int clusterWidth(std::string_view cluster);

} // namespace mermaid::text
