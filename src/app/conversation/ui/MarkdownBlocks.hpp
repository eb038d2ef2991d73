#pragma once
// How a line of Markdown sits in the block quotes and list items open before it: where the
// content of each of them starts on the line, which marks open new ones, and whether a line
// without their marks goes on in a paragraph of theirs (a lazy line). The cut of a message at
// its diagrams reads its lines as QStrings, the cut of a long text into runs as bytes of UTF-8:
// the marks are all ASCII, so either reads them alike.
//
// Plain functions, on any thread.

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvan::markdownblocks {

/// A block quote or a list item a line may sit in. An item's content starts `indent` columns in
/// from where the item itself starts.
struct Container {
    bool quote = false;
    std::ptrdiff_t indent = 0;
    bool operator==(const Container&) const = default;
};

template <typename Line> std::ptrdiff_t length(const Line& line) {
    return static_cast<std::ptrdiff_t>(line.size());
}

template <typename Line> bool blankFrom(const Line& line, std::ptrdiff_t at) {
    for (std::ptrdiff_t i = at; i < length(line); ++i)
        if (line[i] != ' ' && line[i] != '\t')
            return false;
    return true;
}

/// Where the content of `container` starts on `line` read from `at`, or -1 when the line is not
/// in it (a blank line stays in a list item, never in a quote).
template <typename Line>
std::ptrdiff_t within(const Line& line, std::ptrdiff_t at, const Container& container) {
    const std::ptrdiff_t size = length(line);
    if (container.quote) {
        std::ptrdiff_t i = at;
        while (i < size && i - at < 3 && line[i] == ' ')
            ++i;
        if (i >= size || line[i] != '>')
            return -1;
        ++i;
        return i < size && line[i] == ' ' ? i + 1 : i;
    }
    if (blankFrom(line, at))
        return size;
    std::ptrdiff_t spaces = 0;
    while (at + spaces < size && line[at + spaces] == ' ')
        ++spaces;
    return spaces >= container.indent ? at + container.indent : -1;
}

/// A quote mark or a list item's marker starting at `at`, and where its content starts.
template <typename Line>
std::optional<std::pair<Container, std::ptrdiff_t>> opening(const Line& line, std::ptrdiff_t at) {
    const std::ptrdiff_t size = length(line);
    std::ptrdiff_t i = at;
    while (i < size && i - at < 3 && line[i] == ' ')
        ++i;
    if (i >= size)
        return std::nullopt;
    if (line[i] == '>')
        return std::pair{Container{true, 0}, i + 1 < size && line[i + 1] == ' ' ? i + 2 : i + 1};
    const auto mark = line[i];
    if (mark == '-' || mark == '*' || mark == '+') {
        // "---", "* * *": a rule, not an item.
        std::ptrdiff_t marks = 0;
        bool rule = true;
        for (std::ptrdiff_t k = i; k < size && rule; ++k)
            if (line[k] == mark)
                ++marks;
            else if (line[k] != ' ' && line[k] != '\t')
                rule = false;
        if (rule && marks >= 3)
            return std::nullopt;
        ++i;
    } else {
        const std::ptrdiff_t digits = i;
        while (i < size && i - digits < 9 && line[i] >= '0' && line[i] <= '9')
            ++i;
        if (i == digits || i >= size || (line[i] != '.' && line[i] != ')'))
            return std::nullopt;
        ++i;
    }
    if (i < size && line[i] != ' ')
        return std::nullopt;
    std::ptrdiff_t spaces = 0;
    while (i + spaces < size && line[i + spaces] == ' ')
        ++spaces;
    // An empty item, or one whose text is indented code, has its content one column past the mark.
    if (i + spaces >= size || spaces > 4)
        return std::pair{Container{false, i - at + 1}, std::min(size, i + 1)};
    return std::pair{Container{false, i - at + spaces}, i + spaces};
}

/// Whether a fence (up to three spaces, then three or more backticks or tildes) starts at `at`.
template <typename Line> bool fenceAt(const Line& line, std::ptrdiff_t at) {
    const std::ptrdiff_t size = length(line);
    std::ptrdiff_t i = at;
    while (i < size && i - at < 4 && line[i] == ' ')
        ++i;
    if (i - at > 3 || i >= size || (line[i] != '`' && line[i] != '~'))
        return false;
    const auto mark = line[i];
    std::ptrdiff_t run = 0;
    while (i + run < size && line[i + run] == mark)
        ++run;
    if (run < 3)
        return false;
    // A backtick fence's info may not hold a backtick (it would be inline code).
    if (mark == '`')
        for (std::ptrdiff_t k = i + run; k < size; ++k)
            if (line[k] == '`')
                return false;
    return true;
}

/// One line read against the containers open before it.
struct LineShape {
    std::size_t kept = 0;                  ///< how many of the open containers it stays in
    std::vector<std::ptrdiff_t> contentAt; ///< where the content of each kept container starts
    bool lazy = false;                     ///< a paragraph's continuation that keeps them all
};

template <typename Line>
LineShape shapeOf(const Line& line, const std::vector<Container>& open, bool afterParagraph) {
    LineShape shape;
    std::ptrdiff_t at = 0;
    for (const Container& container : open) {
        const std::ptrdiff_t next = within(line, at, container);
        if (next < 0)
            break;
        at = next;
        ++shape.kept;
        shape.contentAt.push_back(at);
    }
    // A paragraph's line without the marks of its quote or item goes on in it, unless it
    // starts a block of its own.
    if (shape.kept < open.size() && afterParagraph && !blankFrom(line, at) && !opening(line, at) &&
        !fenceAt(line, at)) {
        shape.lazy = true;
        shape.kept = open.size();
        shape.contentAt.resize(open.size(), at);
    }
    return shape;
}

/// An ATX heading, a thematic break or a setext underline: a line that is a block, or ends one,
/// of its own.
inline bool headingOrRule(std::string_view line) {
    const std::size_t in = line.find_first_not_of(' ');
    if (in == std::string_view::npos || in > 3)
        return false;
    const char first = line[in];
    if (first == '#') {
        // One to six marks, then a space or the line's end: seven or more ("#######"), or marks
        // glued to a word ("#define"), are a paragraph's text.
        const std::size_t marks = std::min(line.find_first_not_of('#', in), line.size()) - in;
        return marks <= 6 && (in + marks == line.size() || line[in + marks] == ' ' ||
                              line[in + marks] == '\t' || line[in + marks] == '\r');
    }
    if (std::string_view("-=*_").find(first) == std::string_view::npos)
        return false;
    return std::all_of(line.begin() + static_cast<std::ptrdiff_t>(in), line.end(),
                       [&](char c) { return c == first || c == ' ' || c == '\t' || c == '\r'; });
}

} // namespace tolvan::markdownblocks
