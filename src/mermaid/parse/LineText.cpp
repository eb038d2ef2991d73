/*
 * Provides the scanning primitives for diagram lines held as UTF-8: decoding, character classes,
 * trimming, splitting and line end conversion. The space, word and trimming functions go through
 * decodeAt, which reports a malformed byte as a one-byte replacement character, so these loops
 * advance on any input. Offsets and lengths are in bytes, and the functions that return string
 * views point into the caller's text, which must outlive them.
 */
#include "mermaid/parse/LineText.hpp"

#include <unicode/uchar.h>

namespace mermaid::linetext {

// Requires at to be less than text.size(), since the lead byte is read unchecked. Each failure
// returns length 1, so the scan resumes at the very next byte and no valid character after a
// broken one is lost.
CodePoint decodeAt(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80)
        return {lead, 1};
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
        minimum = 0x10000;
    } else {
        return {0xFFFD, 1};
    }
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (at + length > text.size())
        return {0xFFFD, 1};
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(at + i);
        if ((next & 0xC0) != 0x80)
            return {0xFFFD, 1};
        // Each continuation byte adds six bits: C3 A9 starts with 3 and gives (3 << 6) | 0x29 =
        // 0xE9.
        value = (value << 6) | (next & 0x3F);
    }
    // Refuses overlong forms, values beyond Unicode and surrogates. C0 AF would decode to 0x2F,
    // below the minimum 0x80 for two bytes, and so does not pass as a slash.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return {0xFFFD, 1};
    return {value, length};
}

// The vertical tab and U+0085 do not count as space here, though isLineSpace accepts both. The
// no-break space does count, being a space separator.
bool isPatternSpace(char32_t c) {
    if (c < 0x80)
        return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
    const auto type = u_charType(static_cast<UChar32>(c));
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

bool isWordChar(char32_t c) {
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_';
    // The zero-width non-joiner and joiner are format characters, which none of the tests below
    // would accept.
    if (c == 0x200C || c == 0x200D)
        return true;
    const auto cp = static_cast<UChar32>(c);
    if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC))
        return true;
    const auto type = u_charType(cp);
    return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK ||
           type == U_COMBINING_SPACING_MARK || type == U_DECIMAL_DIGIT_NUMBER ||
           type == U_CONNECTOR_PUNCTUATION;
}

// Gives the offset where the space starts, or text.size() when there is none; isSingleToken and
// containsSpace rely on that end value.
std::size_t nextSpace(std::string_view text, std::size_t from) {
    std::size_t i = from;
    while (i < text.size()) {
        const CodePoint cp = decodeAt(text, i);
        if (isPatternSpace(cp.value))
            return i;
        i += cp.length;
    }
    return text.size();
}

std::size_t skipSpace(std::string_view text, std::size_t from) {
    std::size_t i = from;
    while (i < text.size()) {
        const CodePoint cp = decodeAt(text, i);
        if (!isPatternSpace(cp.value))
            return i;
        i += cp.length;
    }
    return text.size();
}

namespace line_text {

// The start of the code point that ends just before `end` (UTF-8 continuation bytes skipped).
std::size_t previousStart(std::string_view text, std::size_t end) {
    // Requires end to be greater than 0. It steps back over at most three continuation bytes, as a
    // UTF-8 character has no more.
    std::size_t i = end - 1;
    std::size_t steps = 0;
    while (i > 0 && steps < 3 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) {
        --i;
        ++steps;
    }
    // A lone continuation byte decodes as one replacement character on its own.
    if (decodeAt(text, i).length != end - i)
        return end - 1;
    return i;
}

// Trims whole code points from the chosen sides and returns a view into text. When everything is
// space and the left side is trimmed, begin reaches end, the right loop does not run and the view
// is empty.
template <typename Predicate>
std::string_view trimBy(std::string_view text, Predicate isSpace, bool left, bool right) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    if (left) {
        while (begin < end) {
            const CodePoint cp = decodeAt(text, begin);
            if (!isSpace(cp.value))
                break;
            begin += cp.length;
        }
    }
    if (right) {
        // The condition also keeps previousStart from being called with end 0.
        while (end > begin) {
            const std::size_t start = previousStart(text, end);
            if (!isSpace(decodeAt(text, start).value))
                break;
            end = start;
        }
    }
    return text.substr(begin, end - begin);
}

bool isLineSpace(char32_t c) {
    if (c < 0x80)
        return c == ' ' || (c >= 0x09 && c <= 0x0D);
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}

} // namespace line_text

std::string_view trimSpace(std::string_view text) {
    return line_text::trimBy(text, isPatternSpace, true, true);
}
std::string_view trimSpaceLeft(std::string_view text) {
    return line_text::trimBy(text, isPatternSpace, true, false);
}
std::string_view trimSpaceRight(std::string_view text) {
    return line_text::trimBy(text, isPatternSpace, false, true);
}
std::string_view trimLine(std::string_view text) {
    return line_text::trimBy(text, line_text::isLineSpace, true, true);
}

// Empty text is neither a single token nor does it contain space.
bool isSingleToken(std::string_view text) {
    return !text.empty() && nextSpace(text, 0) == text.size();
}

bool containsSpace(std::string_view text) {
    return nextSpace(text, 0) != text.size();
}

bool isWord(std::string_view text) {
    if (text.empty())
        return false;
    for (std::size_t i = 0; i < text.size();) {
        const CodePoint cp = decodeAt(text, i);
        if (!isWordChar(cp.value))
            return false;
        i += cp.length;
    }
    return true;
}

// Holds where exactly one neighbour is a word character, with both ends of the text counting as
// non-word. In "ab c" offset 2 is a boundary and offset 1 is not. The offset may equal text.size()
// but not exceed it.
bool isWordBoundary(std::string_view text, std::size_t at) {
    const bool before =
        at > 0 && isWordChar(decodeAt(text, line_text::previousStart(text, at)).value);
    const bool after = at < text.size() && isWordChar(decodeAt(text, at).value);
    return before != after;
}

// Only text is folded, and only its ASCII letters, so the second argument must already be in lower
// case.
bool startsWithNoCase(std::string_view text, std::string_view lower) {
    if (text.size() < lower.size())
        return false;
    for (std::size_t i = 0; i < lower.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i])
            return false;
    }
    return true;
}

// Trailing space is allowed but leading space is not, so an indented line has to be trimmed first.
bool isHeaderLine(std::string_view line, std::string_view lowerHeader) {
    return startsWithNoCase(line, lowerHeader) &&
           skipSpace(line, lowerHeader.size()) == line.size();
}

// Keeps empty pieces: "a,,b" split at "," gives "a", "" and "b", and empty text gives one empty
// piece. The separator must not be empty, because find would then match at start each time and the
// loop would not end.
std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t found = text.find(separator, start);
        if (found == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, found - start));
        start = found + separator.size();
    }
}

std::string replaceBreakTags(std::string_view text, std::string_view replacement) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '<' && startsWithNoCase(text.substr(i + 1), "br")) {
            // Skips "<br" and any space after it. A longer name such as "bright" fails the ">"
            // test below and is copied unchanged.
            std::size_t j = skipSpace(text, i + 3);
            if (j < text.size() && text[j] == '/')
                ++j;
            if (j < text.size() && text[j] == '>') {
                out.append(replacement);
                i = j + 1;
                continue;
            }
        }
        out.push_back(text[i]);
        ++i;
    }
    return out;
}

// Unlike split, this never yields an empty piece: runs of space count as one separator, and blank
// text gives an empty list.
std::vector<std::string_view> splitAtSpace(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t i = skipSpace(text, 0);
    while (i < text.size()) {
        const std::size_t end = nextSpace(text, i);
        pieces.push_back(text.substr(i, end - i));
        i = skipSpace(text, end);
    }
    return pieces;
}

namespace {

/// The length of the line end starting at `at`, or 0 when none starts there.
std::size_t lineEndAt(std::string_view text, std::size_t at) {
    // A plain line feed gives 0, as it is already the normal form. Comparing with char literals
    // keeps the tests for bytes above 0x7F right whether char is signed or not.
    const char c = text[at];
    // CR LF counts as one line end of two bytes; taken separately it would become two line feeds
    // and shift the line numbers.
    if (c == '\r')
        return at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
    if (c == '\v' || c == '\f')
        return 1;
    // U+0085 is C2 85 in UTF-8, and U+2028 and U+2029 are E2 80 A8 and E2 80 A9.
    if (c == '\xC2' && at + 1 < text.size() && text[at + 1] == '\x85')
        return 2;
    if (c == '\xE2' && at + 2 < text.size() && text[at + 1] == '\x80' &&
        (text[at + 2] == '\xA8' || text[at + 2] == '\xA9'))
        return 3;
    return 0;
}

} // namespace

// "a\r\nb\rc" becomes "a\nb\nc". No replacement is longer than what it replaces, so the reserved
// size suffices.
std::string normalizeLineEnds(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (const std::size_t length = lineEndAt(text, i)) {
            out.push_back('\n');
            i += length;
        } else {
            out.push_back(text[i++]);
        }
    }
    return out;
}

// True exactly when normalizeLineEnds would change the text, so a caller can use it to avoid a
// needless copy.
bool hasOtherLineEnds(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i)
        if (lineEndAt(text, i))
            return true;
    return false;
}

} // namespace mermaid::linetext
