/*
 * Scans and reshapes UTF-8 text on its bytes, turning to the platform's text helper only to count
 * or cut by user-perceived characters and to lower non-ASCII text. trimWhitespace decodes code
 * points at both ends through the local helpers; the other scans look for bytes or substrings. The
 * trims, between and split return views into the caller's text, which must outlive them, while the
 * remaining functions return new strings.
 */
#include "agentkit/Strings.hpp"

#include "platform/Text.hpp"

#include <cstdint>

namespace tolvan::strings {
namespace {

bool isWhiteSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Decodes the code point starting at `i` (ill-formed bytes give U+FFFD and length 1).
char32_t decodeAt(std::string_view s, std::size_t i, std::size_t& length) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    // Gives the six payload bits, or -1 past the end or for a byte that is no continuation, so a
    // sequence cut off by the end of the view is not read beyond it.
    auto cont = [&](std::size_t k) -> int {
        if (i + k >= s.size())
            return -1;
        const auto b = static_cast<unsigned char>(s[i + k]);
        return (b & 0xC0) == 0x80 ? (b & 0x3F) : -1;
    };
    // Stays 1 on the failing paths, so a caller stepping by `length` always moves forward.
    length = 1;
    if (b0 < 0x80)
        return b0;
    if ((b0 & 0xE0) == 0xC0) {
        int c1 = cont(1);
        if (c1 < 0)
            return 0xFFFD;
        length = 2;
        return static_cast<char32_t>(((b0 & 0x1F) << 6) | c1);
    }
    if ((b0 & 0xF0) == 0xE0) {
        int c1 = cont(1), c2 = cont(2);
        if (c1 < 0 || c2 < 0)
            return 0xFFFD;
        length = 3;
        return static_cast<char32_t>(((b0 & 0x0F) << 12) | (c1 << 6) | c2);
    }
    if ((b0 & 0xF8) == 0xF0) {
        int c1 = cont(1), c2 = cont(2), c3 = cont(3);
        if (c1 < 0 || c2 < 0 || c3 < 0)
            return 0xFFFD;
        length = 4;
        return static_cast<char32_t>(((b0 & 0x07) << 18) | (c1 << 12) | (c2 << 6) | c3);
    }
    return 0xFFFD;
}

// Start of the code point that ends just before `end`.
std::size_t previousStart(std::string_view s, std::size_t end) {
    // `end` must be above 0. The walk back covers at most four bytes, the longest sequence
    // decodeAt takes.
    std::size_t i = end - 1;
    while (i > 0 && end - i < 4 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80)
        --i;
    return i;
}

} // namespace

std::string_view trimWhitespace(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t length;
        if (!isWhiteSpace(decodeAt(text, start, length)))
            break;
        start += length;
    }
    std::size_t end = text.size();
    while (end > start) {
        std::size_t prev = previousStart(text, end);
        std::size_t length;
        char32_t c = decodeAt(text, prev, length);
        // The decoded character must reach exactly to `end`. With a space followed by a stray byte
        // 0x80, previousStart lands on the space, whose length 1 falls short, so the stray byte is
        // kept and trimming stops.
        if (prev + length != end || !isWhiteSpace(c))
            break;
        end = prev;
    }
    return text.substr(start, end - start);
}

std::string_view trimSpacesAndTabs(std::string_view text) {
    std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos)
        return {};
    std::size_t end = text.find_last_not_of(" \t");
    return text.substr(start, end - start + 1);
}

// `close` is searched for behind `open`, so both may be the same text, such as a double quote.
// Marks side by side give `found` with an empty `inner`.
Between between(std::string_view text, std::string_view open, std::string_view close) {
    std::size_t o = text.find(open);
    if (o == std::string_view::npos)
        return {};
    std::size_t from = o + open.size();
    std::size_t c = text.find(close, from);
    if (c == std::string_view::npos)
        return {};
    return {true, text.substr(from, c - from)};
}

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (true) {
        std::size_t hit = text.find(from, at);
        // An empty `from` would match at the same place for ever, so it ends the loop and the text
        // comes back unchanged.
        if (hit == std::string_view::npos || from.empty())
            break;
        out.append(text.substr(at, hit - at));
        out.append(to);
        // Continues behind the match, so inserted text is not searched again: replacing `aa` by
        // `b` in `aaa` gives `ba`.
        at = hit + from.size();
    }
    out.append(text.substr(at));
    return out;
}

// There is one piece more than there are separators: `a--b` cut at `-` gives `a`, an empty piece
// and `b`, and an empty text gives one empty piece.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        std::size_t hit = text.find(separator, start);
        if (hit == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, hit - start));
        start = hit + 1;
    }
}

// `limit` decides whether to cut, `count` how much stays: with 100 and 80, a text of 100
// characters is kept whole and one of 101 becomes its first 80 and the ellipsis.
std::string clipCharacters(std::string_view text, std::size_t limit, std::size_t count) {
    // A text of at most `limit` bytes cannot hold more than `limit` characters.
    if (text.size() <= limit || text::graphemeCount(text) <= limit)
        return std::string(text);
    return text::graphemePrefix(text, count) + "\u2026";
}

std::string concat(std::initializer_list<std::string_view> pieces) {
    std::size_t size = 0;
    for (std::string_view piece : pieces)
        size += piece.size();
    std::string out;
    out.reserve(size);
    for (std::string_view piece : pieces)
        out.append(piece);
    return out;
}

std::string lowercased(std::string_view text) {
    // The variable is unsigned because a plain `char` may be signed and would then never reach
    // 0x80. One such byte sends the whole text to the helper.
    for (unsigned char c : text)
        if (c >= 0x80)
            return text::lowercased(text);
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

} // namespace tolvan::strings
