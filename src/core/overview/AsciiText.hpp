#pragma once
// ASCII-only trimming and case mapping for the overview's small text formats (key names, keymap
// and template lines): these formats are ASCII by definition, so no Unicode tables are needed.

#include <string>
#include <string_view>

namespace tolvan::asciiText {

/// The text without leading and trailing spaces and tabs.
inline std::string_view trimBlank(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

/// The text with A-Z lowered; other bytes as they are.
inline std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

} // namespace tolvan::asciiText
