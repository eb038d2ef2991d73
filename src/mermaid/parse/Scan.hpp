#pragma once
// Character classes and small scanning helpers shared by the hand-written Mermaid scanners.
// Every scanner walks its input once (or a bounded number of times), so no statement, however
// long, takes more than linear time. Internal to the module's .cpp files.

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace mermaid::scan {

/// The code point at byte offset i and the offset after it; malformed bytes read as U+FFFD.
inline char32_t decodeAt(std::string_view s, std::size_t i, std::size_t* next) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
        *next = i + 1;
        return c;
    }
    auto offset = static_cast<int32_t>(i);
    UChar32 cp = 0;
    U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), offset, static_cast<int32_t>(s.size()), cp);
    *next = static_cast<std::size_t>(offset);
    return cp < 0 ? 0xFFFD : static_cast<char32_t>(cp);
}

/// The code point that ends just before byte offset i, and its start.
inline char32_t decodeBefore(std::string_view s, std::size_t i, std::size_t* start) {
    auto offset = static_cast<int32_t>(i);
    UChar32 cp = 0;
    U8_PREV(reinterpret_cast<const uint8_t*>(s.data()), 0, offset, cp);
    *start = static_cast<std::size_t>(offset);
    return cp < 0 ? 0xFFFD : static_cast<char32_t>(cp);
}

/// The pattern class \s: tab, line feed, form feed, carriage return and the separators (Z).
inline bool isPatternSpace(char32_t c) {
    if (c < 0x80)
        return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
    auto type = u_charType(static_cast<UChar32>(c));
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

/// White space and line breaks, as trimmed from the ends of statements and labels.
inline bool isTrimSpace(char32_t c) {
    if (c < 0x80)
        return c == ' ' || (c >= '\t' && c <= '\r');
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}

/// What the pattern dot does not match.
inline bool isLineTerminator(char32_t c) {
    return c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 ||
           c == 0x2029;
}

/// The pattern class \w: letters (Alphabetic), marks, decimal digits, connector punctuation and
/// the two joiners.
inline bool isWordChar(char32_t c) {
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_';
    auto cp = static_cast<UChar32>(c);
    if (c == 0x200C || c == 0x200D || u_hasBinaryProperty(cp, UCHAR_ALPHABETIC))
        return true;
    auto mask = U_GET_GC_MASK(cp);
    return (mask & (U_GC_M_MASK | U_GC_ND_MASK | U_GC_PC_MASK)) != 0;
}

/// The offset after a run of pattern white space starting at i.
inline std::size_t skipSpace(std::string_view s, std::size_t i) {
    while (i < s.size()) {
        std::size_t next = 0;
        if (!isPatternSpace(decodeAt(s, i, &next)))
            break;
        i = next;
    }
    return i;
}

/// The offset after a run of word characters starting at i.
inline std::size_t skipWord(std::string_view s, std::size_t i) {
    while (i < s.size()) {
        std::size_t next = 0;
        if (!isWordChar(decodeAt(s, i, &next)))
            break;
        i = next;
    }
    return i;
}

/// True when [from, to) holds a character the pattern dot does not match.
inline bool hasLineTerminator(std::string_view s, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to;) {
        std::size_t next = 0;
        if (isLineTerminator(decodeAt(s, i, &next)))
            return true;
        i = next;
    }
    return false;
}

/// The text without leading and trailing white space and line breaks.
inline std::string_view trim(std::string_view s) {
    std::size_t start = 0;
    while (start < s.size()) {
        std::size_t next = 0;
        if (!isTrimSpace(decodeAt(s, start, &next)))
            break;
        start = next;
    }
    std::size_t end = s.size();
    while (end > start) {
        std::size_t before = 0;
        if (!isTrimSpace(decodeBefore(s, end, &before)))
            break;
        end = before;
    }
    return s.substr(start, end - start);
}

/// ASCII letters compared without case.
inline bool startsWithNoCase(std::string_view s, std::size_t i, std::string_view word) {
    if (i > s.size() || s.size() - i < word.size())
        return false;
    for (std::size_t k = 0; k < word.size(); ++k) {
        char a = s[i + k];
        if (a >= 'A' && a <= 'Z')
            a = static_cast<char>(a - 'A' + 'a');
        if (a != word[k])
            return false;
    }
    return true;
}

inline bool startsWith(std::string_view s, std::size_t i, std::string_view word) {
    return i <= s.size() && s.substr(i).starts_with(word);
}

} // namespace mermaid::scan
