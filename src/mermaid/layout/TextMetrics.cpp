#include "mermaid/layout/TextMetrics.hpp"

#include "mermaid/parse/LabelText.hpp"
#include "platform/ICUText.hpp"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

namespace mermaid {

namespace text_metrics {

bool isASCII(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80)
            return false;
    return true;
}

char32_t firstScalar(std::string_view s) {
    if (s.empty())
        return 0;
    int32_t i = 0;
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), i, static_cast<int32_t>(s.size()), c);
    return c < 0 ? 0xFFFD : static_cast<char32_t>(c);
}

bool isEmojiScalar(UChar32 c) {
    return u_hasBinaryProperty(c, UCHAR_EMOJI_PRESENTATION) ||
           u_hasBinaryProperty(c, UCHAR_EXTENDED_PICTOGRAPHIC);
}

bool anyEmoji(std::string_view s) {
    int32_t i = 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
    const auto length = static_cast<int32_t>(s.size());
    while (i < length) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c >= 0 && isEmojiScalar(c))
            return true;
    }
    return false;
}

bool inRanges(char32_t c, std::initializer_list<std::pair<char32_t, char32_t>> ranges) {
    for (auto [low, high] : ranges)
        if (c >= low && c <= high)
            return true;
    return false;
}

bool isCombiningMark(char32_t c) {
    return inRanges(
        c,
        {{0x0300, 0x036F}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x20D0, 0x20FF}, {0xFE20, 0xFE2F}});
}

/// The width class of a single-byte character (everything the set tests can match).
double asciiWidth(unsigned char c) {
    switch (c) {
    case ' ':
        return 0.3;
    case 'W':
    case 'M':
        return 1.5;
    case 'w':
    case 'm':
    case '@':
    case '%':
        return 1.2;
    case 'i':
    case 'l':
    case 't':
    case 'f':
    case 'j':
    case 'I':
    case '1':
    case '!':
    case '|':
    case '.':
    case ',':
    case ':':
    case ';':
    case '\'':
        return 0.4;
    case '(':
    case ')':
    case '[':
    case ']':
    case '{':
    case '}':
    case '\\':
    case '/':
    case '-':
    case '"':
    case '`':
        return 0.5;
    case 'r':
        return 0.8;
    default:
        return c >= 'A' && c <= 'Z' ? 1.2 : 1.0;
    }
}

/// Calls f with every extended grapheme cluster of the text. ASCII text needs no segmenter:
/// every byte is a cluster except CR LF, which is one.
template <typename F> void forEachCharacter(std::string_view s, F&& f) {
    if (isASCII(s)) {
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') {
                f(s.substr(i, 2));
                ++i;
            } else {
                f(s.substr(i, 1));
            }
        }
        return;
    }
    // A break iterator is not safe to share between threads: one per thread, cloned from a
    // prototype built once.
    static const std::unique_ptr<icu::BreakIterator> prototype = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_FAILURE(status) ? nullptr : std::move(it);
    }();
    thread_local std::unique_ptr<icu::BreakIterator> iterator(prototype ? prototype->clone()
                                                                        : nullptr);
    if (!iterator) {
        f(s);
        return;
    }
    UErrorCode status = U_ZERO_ERROR;
    UText* ut = utext_openUTF8(nullptr, s.data(), static_cast<int64_t>(s.size()), &status);
    if (U_FAILURE(status)) {
        f(s);
        return;
    }
    iterator->setText(ut, status);
    int32_t start = iterator->first();
    for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE;
         start = end, end = iterator->next())
        f(s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
    // Detach the text before closing it: the iterator keeps a reference until its next use.
    UText* empty = utext_openUTF8(nullptr, "", 0, &status);
    iterator->setText(empty, status);
    utext_close(ut);
    utext_close(empty);
}

} // namespace text_metrics

bool isFullWidthCodePoint(char32_t c) {
    return text_metrics::inRanges(c, {{0x1100, 0x115F},
                                      {0x2E80, 0x2EFF},
                                      {0x2F00, 0x2FDF},
                                      {0x3000, 0x303F},
                                      {0x3040, 0x31FF},
                                      {0x3200, 0x33FF},
                                      {0x3400, 0x4DBF},
                                      {0x4E00, 0x9FFF},
                                      {0xAC00, 0xD7AF},
                                      {0xF900, 0xFAFF},
                                      {0xFF00, 0xFF60},
                                      {0xFFE0, 0xFFE6}}) ||
           c >= 0x20000;
}

double getCharWidth(std::string_view character) {
    if (character.empty())
        return 1.0;
    char32_t first = text_metrics::firstScalar(character);
    if (text_metrics::isCombiningMark(first))
        return 0;
    if (isFullWidthCodePoint(first))
        return 2;
    // No single ASCII character is an emoji, so the set tests answer those without ICU.
    if (character.size() == 1)
        return text_metrics::asciiWidth(static_cast<unsigned char>(character[0]));
    if (text_metrics::anyEmoji(character))
        return 2;
    if (first >= 'A' && first <= 'Z')
        return 1.2;
    return 1.0;
}

namespace {

thread_local const LineWidthMeasure* scopedMeasure = nullptr;

/// The advances of the printable ASCII characters (space to tilde) in DejaVu Sans and DejaVu Sans
/// Bold, in 2048ths of an em. Where the document's font is not installed, librsvg and most Linux
/// viewers draw its text in that face (fontconfig's sans-serif), which is wider than the one the
/// class estimate follows: a box sized for the estimate alone lets a title run past its frame.
constexpr std::array<std::uint16_t, 95> kFallbackBook = {
    651,  821,  942,  1716, 1303, 1946, 1597, 563,  799,  799,  1024, 1716, 651,  739,  651,  690,
    1303, 1303, 1303, 1303, 1303, 1303, 1303, 1303, 1303, 1303, 690,  690,  1716, 1716, 1716, 1087,
    2048, 1401, 1405, 1430, 1577, 1294, 1178, 1587, 1540, 604,  604,  1343, 1141, 1767, 1532, 1612,
    1235, 1612, 1423, 1300, 1251, 1499, 1401, 2025, 1403, 1251, 1403, 799,  690,  799,  1716, 1024,
    1024, 1255, 1300, 1126, 1300, 1260, 721,  1300, 1298, 569,  569,  1186, 569,  1995, 1298, 1253,
    1300, 1300, 842,  1067, 803,  1298, 1212, 1675, 1212, 1212, 1075, 1303, 690,  1303, 1716};
constexpr std::array<std::uint16_t, 95> kFallbackBold = {
    713,  934,  1067, 1716, 1425, 2052, 1786, 627,  936,  936,  1071, 1716, 778,  850,  778,  748,
    1425, 1425, 1425, 1425, 1425, 1425, 1425, 1425, 1425, 1425, 819,  819,  1716, 1716, 1716, 1188,
    2048, 1585, 1561, 1503, 1700, 1399, 1399, 1681, 1714, 762,  762,  1587, 1305, 2038, 1714, 1741,
    1501, 1741, 1577, 1475, 1397, 1663, 1585, 2259, 1579, 1483, 1485, 936,  748,  936,  1716, 1024,
    1024, 1382, 1466, 1214, 1466, 1389, 891,  1466, 1458, 702,  702,  1362, 702,  2134, 1458, 1407,
    1466, 1466, 1010, 1219, 979,  1458, 1335, 1892, 1321, 1335, 1192, 1458, 748,  1458, 1716};
/// A letter outside ASCII that decomposes to none of it (Greek, Cyrillic, ...): the face's mean
/// over those two scripts.
constexpr double kFallbackOtherBook = 1380, kFallbackOtherBold = 1545;

/// The advance in ems of one character in the fallback face; fontconfig gives a weight below 600
/// the book face and the rest the bold one. Wide characters, emoji and combining marks keep their
/// class width, which no face of the kind exceeds.
double fallbackCharWidth(std::string_view character, bool bold) {
    const auto& table = bold ? kFallbackBold : kFallbackBook;
    const auto ascii = [&](unsigned char c) -> std::optional<double> {
        if (c < 0x20 || c > 0x7E)
            return std::nullopt;
        return table[c - 0x20] / 2048.0;
    };
    if (character.size() == 1)
        return ascii(static_cast<unsigned char>(character[0])).value_or(0);
    const char32_t first = text_metrics::firstScalar(character);
    if (first < 0x80)
        return ascii(static_cast<unsigned char>(first)).value_or(0);
    if (text_metrics::isCombiningMark(first) || isFullWidthCodePoint(first) ||
        text_metrics::anyEmoji(character))
        return getCharWidth(character) * (bold ? 0.6 : 0.54);
    // An accented Latin letter is as wide as its base letter.
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    icu::UnicodeString decomposed;
    if (U_SUCCESS(status) && nfd->getDecomposition(static_cast<UChar32>(first), decomposed) &&
        decomposed.length() > 0 && decomposed.char32At(0) < 0x80)
        if (auto width = ascii(static_cast<unsigned char>(decomposed.char32At(0))))
            return *width;
    return (bold ? kFallbackOtherBold : kFallbackOtherBook) / 2048.0;
}

/// The estimate from the character classes at `fontWeight`, or the fallback face's advances at
/// `drawnWeight` where those are wider, so the text fits in either.
double estimatedTextWidth(std::string_view text, double fontSize, int fontWeight, int drawnWeight) {
    double sum = 0, fallback = 0;
    const bool bold = drawnWeight >= 600;
    text_metrics::forEachCharacter(text, [&](std::string_view c) {
        sum += getCharWidth(c);
        fallback += fallbackCharWidth(c, bold);
    });
    double ratio = fontWeight >= 600 ? 0.6 : fontWeight >= 500 ? 0.57 : 0.54;
    return std::max(fontSize * 0.15 + ratio * fontSize * sum, fontSize * fallback);
}

} // namespace

ScopedLineWidthMeasure::ScopedLineWidthMeasure(LineWidthMeasure measure)
    : measure_(std::move(measure)), previous_(scopedMeasure) {
    scopedMeasure = measure_ ? &measure_ : previous_;
}

ScopedLineWidthMeasure::~ScopedLineWidthMeasure() {
    scopedMeasure = previous_;
}

double measureTextWidth(std::string_view text, double fontSize, int fontWeight) {
    return measureTextWidth(text, fontSize, fontWeight, fontWeight);
}

double measureTextWidth(std::string_view text, double fontSize, int fontWeight, int drawnWeight) {
    if (scopedMeasure)
        return (*scopedMeasure)(text, fontSize, drawnWeight);
    return estimatedTextWidth(text, fontSize, fontWeight, drawnWeight);
}

MultilineMetrics measureMultilineText(std::string_view text, double fontSize, int fontWeight) {
    MultilineMetrics metrics;
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find('\n', start);
        std::string_view line =
            text.substr(start, end == std::string_view::npos ? text.npos : end - start);
        metrics.lines.emplace_back(line);
        double width = measureTextWidth(stripFormattingTags(line), fontSize, fontWeight);
        if (width > metrics.width)
            metrics.width = width;
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    metrics.lineHeight = fontSize * LINE_HEIGHT_RATIO;
    metrics.height = metrics.lineHeight * static_cast<double>(metrics.lines.size());
    return metrics;
}

bool containsEmoji(std::string_view text) {
    return text_metrics::anyEmoji(text);
}

std::size_t characterCount(std::string_view text) {
    std::size_t count = 0;
    text_metrics::forEachCharacter(text, [&](std::string_view) { ++count; });
    return count;
}

} // namespace mermaid
