/*
 * Walks the text line by line, carrying the fence that is open, whether a blank line came just
 * before, and the last line that was not blank. From these it records the byte offsets where a new
 * top-level block starts. Nothing is kept between calls, so a text that has grown is read again
 * from its beginning.
 */
#include "app/conversation/rows/StreamedText.hpp"

#include <algorithm>
#include <optional>

namespace tolvan::StreamedText {

bool blank(std::string_view line) {
    return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

std::optional<std::pair<char, std::size_t>> fence(std::string_view line) {
    std::size_t at = 0;
    // Stops after three spaces, so a fourth is taken for the mark and the line is no fence.
    while (at < line.size() && at < 3 && line[at] == ' ')
        ++at;
    if (at >= line.size() || (line[at] != '`' && line[at] != '~'))
        return std::nullopt;
    const char mark = line[at];
    std::size_t length = 0;
    while (at + length < line.size() && line[at + length] == mark)
        ++length;
    if (length < 3)
        return std::nullopt;
    return std::pair(mark, length);
}

bool container(std::string_view line) {
    if (line.empty())
        return true;
    switch (line.front()) {
    case ' ':
    case '\t':
    case '-':
    case '*':
    case '+':
    case '|':
    case '>':
    case '<':
        return true;
    default:
        return line.front() >= '0' && line.front() <= '9';
    }
}

std::vector<std::size_t> cuts(std::string_view text) {
    std::vector<std::size_t> out;
    if (text.find("]:") != std::string_view::npos)
        return out;
    std::optional<std::pair<char, std::size_t>> open;
    bool afterBlank = false;
    std::string_view lastText;
    for (std::size_t at = 0; at < text.size();) {
        // A last line without its line feed may still grow, but its first character already
        // tells whether it starts a block a cut may precede.
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, end - at);
        if (open) {
            const auto closing = fence(line);
            // Four backticks are not closed by three, nor by a line with words after its marks.
            if (closing && closing->first == open->first && closing->second >= open->second &&
                blank(line.substr(line.find(open->first) + closing->second)))
                open.reset();
            lastText = line;
            afterBlank = false;
        } else if (blank(line)) {
            afterBlank = true;
        } else {
            // "a\n\nb" gives a cut at 3; blank lines before the first text give none, as lastText
            // is still empty.
            if (afterBlank && !lastText.empty() && !container(line) && !container(lastText))
                out.push_back(at);
            open = fence(line);
            lastText = line;
            afterBlank = false;
        }
        at = end + 1;
    }
    return out;
}

} // namespace tolvan::StreamedText
