/*
 * Cuts UTF-8 text into user-perceived characters and tests or measures its code points. The
 * cutting functions return views into the caller's bytes, so the text must outlive them; dropping
 * or matching a leading character rests on finding the first one, which falls back to the full cut
 * when a look at two bytes cannot decide. The class tests decode one code point and the cell count
 * decodes them all, without the ICU iterator, which is the sole state kept between calls.
 */
#include "core/records/Characters.hpp"

#include "platform/Text.hpp"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <memory>

namespace tolvan::characters {

namespace {

bool isASCII(std::string_view text) {
    // Plain char may be signed, which would make bytes from 0x80 up negative and the comparison
    // below always false.
    for (unsigned char c : text)
        if (c >= 0x80)
            return false;
    return true;
}

} // namespace

std::vector<std::string_view> split(std::string_view text) {
    std::vector<std::string_view> out;
    if (text.empty())
        return out;
    // ASCII without CR LF pairs: every byte is a character.
    if (isASCII(text) && text.find("\r\n") == std::string_view::npos) {
        out.reserve(text.size());
        for (std::size_t i = 0; i < text.size(); ++i)
            out.push_back(text.substr(i, 1));
        return out;
    }
    // One iterator per thread: making one loads and copies ICU's rules, which costs far more
    // than cutting a screen line; setText below resets it for each use.
    thread_local std::unique_ptr<icu::BreakIterator> made = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> iterator(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status))
            iterator.reset();
        return iterator;
    }();
    icu::BreakIterator* it = made.get();
    UErrorCode status = U_ZERO_ERROR;
    UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    std::unique_ptr<UText, UText* (*)(UText*)> guard(ut, utext_close);
    // Without an iterator each byte becomes a piece: "é" in two bytes gives two, but the pieces
    // joined still equal the text.
    if (!it || U_FAILURE(status)) {
        for (std::size_t i = 0; i < text.size(); ++i)
            out.push_back(text.substr(i, 1));
        return out;
    }
    it->setText(ut, status);
    // Over a UTF-8 UText the boundaries are byte offsets, so they index the text directly: "e",
    // U+0301, "x" has boundaries 0, 3 and 4, giving pieces of 3 and 1 bytes.
    int32_t start = it->first();
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; end = it->next()) {
        out.push_back(
            text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
        start = end;
    }
    return out;
}

std::string_view first(std::string_view text) {
    if (text.empty())
        return text;
    // Most lines start with an ASCII character followed by another: no ICU needed.
    if (static_cast<unsigned char>(text[0]) < 0x80 &&
        (text.size() == 1 ||
         (static_cast<unsigned char>(text[1]) < 0x80 && !(text[0] == '\r' && text[1] == '\n'))))
        return text.substr(0, 1);
    // A bounded head keeps the cost independent of the text's length; four emoji joined by three
    // zero-width joiners take 25 bytes.
    std::string_view head = text.substr(0, std::min<std::size_t>(text.size(), 64));
    std::vector<std::string_view> parts = split(head);
    return parts.empty() ? text.substr(0, 0) : parts.front();
}

std::string_view dropFirst(std::string_view text) {
    return text.substr(first(text).size());
}

bool beginsWith(std::string_view text, std::string_view glyph) {
    if (text.substr(0, glyph.size()) != glyph)
        return false;
    // Equal bytes are not enough: "e" followed by U+0301 starts with the bytes of "e", yet its
    // first character is the accented letter.
    return first(text) == glyph;
}

int firstScalar(std::string_view text) {
    if (text.empty())
        return -1;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    int32_t i = 0;
    UChar32 c;
    // Malformed bytes make c negative, which callers treat like empty text.
    U8_NEXT(bytes, i, static_cast<int32_t>(text.size()), c);
    return c;
}

bool isLetter(std::string_view character) {
    int c = firstScalar(character);
    return c >= 0 && u_isalpha(c);
}

bool isWhitespace(std::string_view character) {
    int c = firstScalar(character);
    return c >= 0 && u_isUWhiteSpace(c);
}

std::string letters(std::string_view text) {
    // Lower-casing can change byte lengths, so the offsets below refer to the lowered copy.
    std::string lower = text::lowercased(text);
    std::string out;
    const auto* bytes = reinterpret_cast<const uint8_t*>(lower.data());
    const int32_t length = static_cast<int32_t>(lower.size());
    for (int32_t i = 0; i < length;) {
        int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c >= 0 && (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0)
            out.append(lower, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
    }
    return out;
}

std::size_t cells(std::string_view text) {
    std::size_t count = 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        // The malformed bytes are already passed, so the loop still advances.
        if (c < 0) {
            ++count;
            continue;
        }
        const auto category = static_cast<UCharCategory>(u_charType(c));
        if (category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK)
            continue;
        // Ambiguous widths count as one cell; "a", U+0301, "世" gives 1 + 0 + 2 = 3.
        const auto width = u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH);
        count += width == U_EA_WIDE || width == U_EA_FULLWIDTH ? 2 : 1;
    }
    return count;
}

} // namespace tolvan::characters
