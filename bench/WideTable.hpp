#pragma once
// The long Markdown table an agent writes again and again in the memory benches: 20 columns of
// numbers, about 140 bytes a row.

#include <cstddef>
#include <string>
#include <string_view>

namespace bench {

/// A table of `rows` rows after its header, each line ended by `lineBreak` ("\n" for the text,
/// "\\n" for the body of a JSON string).
inline std::string wideTable(std::size_t rows, std::string_view lineBreak) {
    std::string text = "|";
    for (int column = 0; column < 20; ++column)
        text += " c" + std::to_string(column) + " |";
    text += lineBreak;
    text += "|";
    for (int column = 0; column < 20; ++column)
        text += "---|";
    text += lineBreak;
    for (std::size_t row = 0; row < rows; ++row) {
        text += "|";
        for (std::size_t column = 0; column < 20; ++column) {
            text += ' ';
            text += std::to_string((row * 20 + column) * 7919 % 100003);
            text += " |";
        }
        text += lineBreak;
    }
    return text;
}

} // namespace bench
