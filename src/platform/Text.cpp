/*
 * Answers questions about UTF-8 text and transforms it, mostly by converting to ICU's UTF-16
 * strings and back, or by decoding code points in place where no new text is needed. Several
 * functions first test for pure ASCII and then answer from the bytes alone, which must give the
 * same result as the ICU path. Equality and hashing both rest on the one normalising function, so
 * they agree with each other. Grapheme counting and cutting share a break iterator owned by the
 * calling thread, which each use points at its own text before moving it.
 */
#include "platform/Text.hpp"

#include "platform/ICUText.hpp"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <memory>

namespace tolvan::text {
namespace {

const icu::Normalizer2* nfcNormalizer() {
    // The initialiser runs once even when threads race to it. ICU owns the instance, so nobody
    // here deletes it.
    static const icu::Normalizer2* normalizer = [] {
        UErrorCode status = U_ZERO_ERROR;
        return icu::Normalizer2::getNFCInstance(status);
    }();
    return normalizer;
}

bool isASCII(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80)
            return false;
    return true;
}

} // namespace

std::string nfc(std::string_view utf8) {
    // ASCII text is already in form C, so it comes back byte for byte.
    if (isASCII(utf8))
        return std::string(utf8);
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString normalized = nfcNormalizer()->normalize(fromUTF8(utf8), status);
    if (U_FAILURE(status))
        return std::string(utf8);
    return toUTF8(normalized);
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
    if (a == b)
        return true;
    // Two different ASCII texts can never be canonically equivalent.
    if (isASCII(a) && isASCII(b))
        return false;
    // A text that is ASCII can still equal one that is not: the Kelvin sign U+212A normalises to a
    // plain "K". That is why the shortcut above needs both sides to be ASCII.
    return nfc(a) == nfc(b);
}

std::size_t canonicalHash(std::string_view utf8) {
    if (isASCII(utf8))
        return std::hash<std::string_view>{}(utf8);
    // The standard gives a string and a string_view of the same characters the same hash, so
    // U+212A, normalised to "K" here, lands on the value the ASCII branch gives for "K".
    return std::hash<std::string>{}(nfc(utf8));
}

namespace textgraphemes {

// This thread's character break iterator: made once per thread (making one loads and copies
// ICU's rules, which costs far more than a cut), reset by every use with setText.
icu::BreakIterator* characterIterator() {
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status))
            made.reset();
        return made;
    }();
    return iterator.get();
}

} // namespace textgraphemes

std::size_t graphemeCount(std::string_view utf8) {
    if (isASCII(utf8)) {
        // CR LF is one cluster; every other ASCII byte is a cluster of its own.
        std::size_t n = utf8.size();
        // Writing the bound as i + 1 keeps an empty text from wrapping below zero. "a\r\nb" starts
        // at 4 and loses one for the pair, giving 3.
        for (std::size_t i = 0; i + 1 < utf8.size(); ++i)
            if (utf8[i] == '\r' && utf8[i + 1] == '\n')
                --n;
        return n;
    }
    icu::BreakIterator* it = textgraphemes::characterIterator();
    if (!it)
        return utf8.size();
    icu::UnicodeString u = fromUTF8(utf8);
    // The iterator refers to the string and does not copy it, so `u` has to live until the last
    // next().
    it->setText(u);
    std::size_t count = 0;
    it->first();
    // first() stands at boundary 0 and each next() gives the end of one cluster. For "e" followed
    // by U+0301 the only further boundary is 2, so the count is 1.
    while (it->next() != icu::BreakIterator::DONE)
        ++count;
    return count;
}

std::string graphemePrefix(std::string_view utf8, std::size_t count) {
    if (isASCII(utf8)) {
        // CR LF is one cluster; every other ASCII byte is a cluster of its own.
        std::size_t at = 0;
        // For "\r\nab" and a count of 2, `at` goes 0, 2, 3 and the prefix is "\r\na".
        for (std::size_t i = 0; i < count && at < utf8.size(); ++i)
            at += utf8[at] == '\r' && at + 1 < utf8.size() && utf8[at + 1] == '\n' ? 2 : 1;
        return std::string(utf8.substr(0, at));
    }
    icu::BreakIterator* it = textgraphemes::characterIterator();
    icu::UnicodeString u = fromUTF8(utf8);
    if (!it)
        return std::string(utf8);
    it->setText(u);
    // Starting at boundary 0 makes a count of zero give an empty text.
    int32_t end = it->first();
    for (std::size_t i = 0; i < count; ++i) {
        int32_t next = it->next();
        if (next == icu::BreakIterator::DONE)
            return toUTF8(u);
        end = next;
    }
    // `end` counts UTF-16 units, not bytes, so the cut is made in `u` and not in the input.
    return toUTF8(u.tempSubString(0, end));
}

std::size_t utf16Length(std::string_view utf8) {
    if (isASCII(utf8))
        return utf8.size();
    // Code points above U+FFFF take two units: U+1F600 is four bytes of UTF-8 and counts 2.
    return static_cast<std::size_t>(fromUTF8(utf8).length());
}

std::string caseFold(std::string_view utf8) {
    // Full folding can change the length, as "ß" becomes "ss", so offsets into the input don't
    // carry over.
    return toUTF8(fromUTF8(utf8).foldCase());
}

std::string lowercased(std::string_view utf8) {
    // The root locale keeps the result independent of the user's language: "I" becomes "i" even on
    // a Turkish system.
    return toUTF8(fromUTF8(utf8).toLower(icu::Locale::getRoot()));
}

std::string uppercased(std::string_view utf8) {
    return toUTF8(fromUTF8(utf8).toUpper(icu::Locale::getRoot()));
}

bool isValidUTF8(std::string_view bytes) {
    int32_t i = 0;
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto length = static_cast<int32_t>(bytes.size());
    while (i < length) {
        UChar32 c;
        // Moves `i` past the sequence it read and sets `c` negative when that sequence is
        // ill-formed.
        U8_NEXT(s, i, length, c);
        if (c < 0)
            return false;
    }
    return true;
}

std::string trimmed(std::string_view utf8) {
    icu::UnicodeString u = fromUTF8(utf8);
    int32_t start = 0;
    int32_t end = u.length();
    while (start < end && u_isUWhiteSpace(u.char32At(start)))
        start = u.moveIndex32(start, 1);
    // Text of white space alone has already brought `start` up to `end`, so this loop is skipped
    // and the result is empty.
    while (end > start) {
        int32_t prev = u.moveIndex32(end, -1);
        if (!u_isUWhiteSpace(u.char32At(prev)))
            break;
        end = prev;
    }
    return toUTF8(u.tempSubStringBetween(start, end));
}

bool isNumeric(std::string_view utf8) {
    if (utf8.empty())
        return false;
    int32_t i = 0;
    UChar32 c;
    // Only the first code point is decoded; whatever follows it has no say in the answer.
    U8_NEXT(reinterpret_cast<const uint8_t*>(utf8.data()), i, static_cast<int32_t>(utf8.size()), c);
    if (c < 0)
        return false;
    return u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isAlphanumeric(char32_t codePoint) {
    const int32_t mask = U_GET_GC_MASK(static_cast<UChar32>(codePoint));
    return (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

bool isLettersOr(std::string_view utf8, std::string_view also) {
    if (utf8.empty())
        return false;
    const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
    const auto length = static_cast<int32_t>(utf8.size());
    int32_t i = 0;
    while (i < length) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c < 0)
            return false;
        // The range test comes before the cast, which would otherwise cut U+202D down to 0x2D and
        // let it pass as a listed "-".
        bool listed = c < 0x80 && also.find(static_cast<char>(c)) != std::string_view::npos;
        if (!listed && (U_GET_GC_MASK(c) & U_GC_L_MASK) == 0)
            return false;
    }
    return true;
}

std::string isolated(std::string_view utf8) {
    std::string out = "\u2068";
    out.append(utf8);
    out += "\u2069";
    return out;
}

void appendUTF8(std::string& out, char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        c = 0xFFFD;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        // U+20AC splits into 2, 0x02 and 0x2C, giving E2 82 AC.
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

} // namespace tolvan::text
