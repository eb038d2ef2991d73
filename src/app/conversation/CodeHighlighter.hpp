#pragma once
// The tokens a message's code blocks are coloured by: a small lexer over the code of one block
// (the Markdown library finds the blocks and their language; this only colours their text).
// It knows the shapes most languages share: line and block comments, quoted strings, numbers,
// a keyword list per family, capitalised type names and calls; unknown languages get the
// C-like rules. Pure; any thread.

#include <cstddef>
#include <string_view>
#include <vector>

namespace tolvan::CodeHighlighter {

enum class Kind { keyword, string, number, comment, function, type, constant };

struct Token {
    std::size_t start = 0;
    std::size_t length = 0;
    Kind kind = Kind::keyword;
    bool operator==(const Token&) const = default;
};

/// The coloured spans of `code` (byte offsets, in order, never overlapping) for the fence's
/// language hint ("cpp", "python", "sh", ...; empty when the block has none).
std::vector<Token> tokens(std::string_view code, std::string_view language);

} // namespace tolvan::CodeHighlighter
