#include "app/terminal/TerminalFindMatcher.hpp"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace tolvan::TerminalFindMatcher {

namespace {

constexpr unsigned char lower(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c;
}

/// The first byte at or after `from` that is not ASCII, or the text's size.
std::size_t nextHigh(std::string_view t, std::size_t from) {
    std::size_t i = from;
    for (; i + 8 <= t.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, t.data() + i, 8);
        if (word & 0x8080808080808080ull)
            break;
    }
    for (; i < t.size(); ++i)
        if (static_cast<unsigned char>(t[i]) >= 0x80)
            return i;
    return t.size();
}

/// Whether the text holds a character whose case folding or case closure reaches ASCII letters:
/// a query of ASCII letters could match it, which only the general matcher knows.
bool holdsFoldingTrap(std::string_view t) {
    // Only the bytes past ASCII are looked at; the rest is skipped eight bytes at a time.
    for (std::size_t i = nextHigh(t, 0); i + 1 < t.size(); i = nextHigh(t, i + 1)) {
        const auto a = static_cast<unsigned char>(t[i]);
        if (a < 0xC3)
            continue;
        const auto b = static_cast<unsigned char>(t[i + 1]);
        const auto c = i + 2 < t.size() ? static_cast<unsigned char>(t[i + 2]) : 0;
        if ((a == 0xC3 && b == 0x9F) ||                                            // ß
            (a == 0xC4 && b == 0xB0) ||                                            // İ
            (a == 0xC5 && (b == 0x89 || b == 0xBF)) ||                             // ŉ ſ
            (a == 0xC7 && b == 0xB0) ||                                            // ǰ
            (a == 0xE1 && b == 0xBA && ((c >= 0x96 && c <= 0x9A) || c == 0x9E)) || // ẖ…ẚ ẞ
            (a == 0xE2 && b == 0x84 && c == 0xAA) ||                               // K (Kelvin)
            (a == 0xEF && b == 0xAC && c >= 0x80 && c <= 0x86))                    // ﬀ…ﬆ
            return true;
    }
    return false;
}

/// Character offsets, lines and columns of byte positions asked for in increasing order. ASCII
/// runs are counted directly (every byte a character, except the line feed of a CR LF); a
/// stretch around other characters, cut where two ASCII characters meet (always a character
/// boundary), goes through the character break rules.
class Indexer {
public:
    explicit Indexer(std::string_view t) : t_(t), high_(nextHigh(t, 0)) {}

    /// The character holding the byte at `p` (a code point start, or the text's end) and the
    /// number of line-ending line feeds before that character together with the last one's end.
    struct At {
        std::int64_t offset;
        std::int64_t lineStart;
        std::int64_t line;
    };

    At at(std::size_t p) {
        for (;;) {
            if (island_ && p >= islandStart_ && p < islandEnd_)
                return inIsland(p);
            if (island_ && p >= islandEnd_)
                leaveIsland();
            if (high_ < t_.size()) {
                std::size_t start = islandStartFor(high_);
                if (start <= p) {
                    countAscii(start);
                    if (start == pos_ && start > 0 && t_[start] == '\n' && t_[start - 1] == '\r') {
                        // Counting stopped inside a CR LF: the island takes the CR back.
                        --start;
                        --pos_;
                        --before_;
                    }
                    enterIsland(start);
                    continue;
                }
            }
            countAscii(p);
            const bool starts = p >= t_.size() || !(t_[p] == '\n' && p > 0 && t_[p - 1] == '\r');
            return {before_ + (starts ? 1 : 0) - 1, lineStart_, lines_};
        }
    }

private:
    std::size_t islandStartFor(std::size_t high) const {
        std::size_t s = high;
        if (s > pos_) {
            --s; // the ASCII character a combining mark may lean on
            if (t_[s] == '\n' && s > pos_ && t_[s - 1] == '\r')
                --s;
        }
        return s;
    }

    void countAscii(std::size_t to) {
        while (pos_ < to) {
            const void* found = std::memchr(t_.data() + pos_, '\n', to - pos_);
            const std::size_t lf = found ? static_cast<const char*>(found) - t_.data() : to;
            before_ += static_cast<std::int64_t>(lf - pos_);
            pos_ = lf;
            if (lf == to)
                break;
            if (lf > 0 && t_[lf - 1] == '\r') {
                // The line feed of a CR LF: the same character as the CR, and no line end.
            } else {
                lineStart_ = before_ + 1;
                ++lines_;
                ++before_;
            }
            ++pos_;
        }
    }

    void enterIsland(std::size_t s) {
        std::size_t e = s;
        for (;;) {
            e = std::max(e, high_);
            while (e < t_.size() && static_cast<unsigned char>(t_[e]) >= 0x80)
                ++e;
            if (e < t_.size()) {
                ++e; // one ASCII character after: a prepended mark may lean on it
                if (t_[e - 1] == '\r' && e < t_.size() && t_[e] == '\n')
                    ++e;
            }
            high_ = nextHigh(t_, e);
            if (e >= t_.size() || high_ != e)
                break;
        }
        island_ = true;
        islandStart_ = s;
        islandEnd_ = e;
        islandBefore_ = before_;
        islandLines_ = lines_;
        islandLineStart_ = lineStart_;

        const std::string_view bytes = t_.substr(s, e - s);
        // Where each code point starts, in bytes and by its number in the island; whether each
        // one is a character of its own (no mark, joiner, Hangul jamo or flag half among them).
        cpByte_.clear();
        cpUnit_.clear();
        bool plain = true;
        int32_t count = 0;
        for (int32_t i = 0; i < static_cast<int32_t>(bytes.size());) {
            cpByte_.push_back(static_cast<std::size_t>(i));
            cpUnit_.push_back(count++);
            UChar32 c;
            U8_NEXT(bytes.data(), i, static_cast<int32_t>(bytes.size()), c);
            if (c >= 0x80 && u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK) != U_GCB_OTHER)
                plain = false;
        }
        bounds_.assign(1, 0);
        lineFeeds_.clear();
        if (plain) {
            // Each code point is a character, but a CR LF is one.
            for (int32_t k = 0; k < count; ++k) {
                const char c = bytes[cpByte_[static_cast<std::size_t>(k)]];
                const bool crlf = c == '\r' && k + 1 < count &&
                                  bytes[cpByte_[static_cast<std::size_t>(k) + 1]] == '\n';
                if (c == '\n' &&
                    !(k > 0 && bytes[cpByte_[static_cast<std::size_t>(k) - 1]] == '\r'))
                    lineFeeds_.push_back(static_cast<std::int64_t>(bounds_.size()) - 1);
                if (!crlf)
                    bounds_.push_back(k + 1);
            }
            return;
        }
        icu::UnicodeString u = icu::UnicodeString::fromUTF8(
            icu::StringPiece(bytes.data(), static_cast<int32_t>(bytes.size())));
        UErrorCode status = U_ZERO_ERROR;
        if (!breaker_)
            breaker_.reset(
                icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_SUCCESS(status) && breaker_) {
            breaker_->setText(u);
            breaker_->first();
            for (int32_t b = breaker_->next(); b != icu::BreakIterator::DONE; b = breaker_->next())
                bounds_.push_back(b);
        } else {
            for (int32_t i = 1; i <= u.length(); ++i)
                bounds_.push_back(i);
        }
        // Code points numbered in UTF-16 units, as the break rules count them.
        int32_t units = 0;
        for (std::size_t k = 0; k < cpByte_.size(); ++k) {
            cpUnit_[k] = units;
            auto i = static_cast<int32_t>(cpByte_[k]);
            UChar32 c;
            U8_NEXT(bytes.data(), i, static_cast<int32_t>(bytes.size()), c);
            units += c < 0 ? 1 : U16_LENGTH(c);
        }
        // The island's line-ending line feeds, by character.
        for (std::size_t i = 0; i + 1 < bounds_.size(); ++i)
            if (bounds_[i + 1] - bounds_[i] == 1 && u.charAt(bounds_[i]) == u'\n')
                lineFeeds_.push_back(static_cast<std::int64_t>(i));
    }

    At inIsland(std::size_t p) const {
        const std::size_t rel = p - islandStart_;
        auto cp = std::lower_bound(cpByte_.begin(), cpByte_.end(), rel);
        const int32_t unit = cpUnit_[static_cast<std::size_t>(cp - cpByte_.begin())];
        const auto local = static_cast<std::int64_t>(
            std::upper_bound(bounds_.begin(), bounds_.end(), unit) - bounds_.begin() - 1);
        auto lf = std::lower_bound(lineFeeds_.begin(), lineFeeds_.end(), local);
        const auto feeds = static_cast<std::int64_t>(lf - lineFeeds_.begin());
        At at{islandBefore_ + local, islandLineStart_, islandLines_ + feeds};
        if (feeds > 0)
            at.lineStart = islandBefore_ + *(lf - 1) + 1;
        return at;
    }

    void leaveIsland() {
        island_ = false;
        before_ = islandBefore_ + static_cast<std::int64_t>(bounds_.size()) - 1;
        lines_ = islandLines_ + static_cast<std::int64_t>(lineFeeds_.size());
        if (!lineFeeds_.empty())
            lineStart_ = islandBefore_ + lineFeeds_.back() + 1;
        pos_ = islandEnd_;
    }

    std::string_view t_;
    std::size_t pos_ = 0;     // counted up to here, a character boundary
    std::int64_t before_ = 0; // characters before pos_
    std::int64_t lines_ = 0;  // line-ending line feeds before pos_
    std::int64_t lineStart_ = 0;
    std::size_t high_; // the next non-ASCII byte at or after the counted part

    bool island_ = false;
    std::size_t islandStart_ = 0;
    std::size_t islandEnd_ = 0;
    std::int64_t islandBefore_ = 0;
    std::int64_t islandLines_ = 0;
    std::int64_t islandLineStart_ = 0;
    std::vector<int32_t> bounds_;
    std::vector<std::size_t> cpByte_;
    std::vector<int32_t> cpUnit_;
    std::vector<std::int64_t> lineFeeds_;
    std::unique_ptr<icu::BreakIterator> breaker_;
};

} // namespace

std::vector<TerminalRecentOutputMatch> matches(std::string_view text, std::string_view query) {
    std::vector<TerminalRecentOutputMatch> out;
    if (text.empty() || query.empty())
        return out;
    const bool asciiQuery = std::all_of(
        query.begin(), query.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!asciiQuery || (nextHigh(text, 0) < text.size() && holdsFoldingTrap(text)))
        return TerminalRecentOutputMatcher::matches(std::string(text), std::string(query));

    const std::size_t m = query.size();
    std::string q(query);
    for (char& c : q)
        c = static_cast<char>(lower(static_cast<unsigned char>(c)));
    const auto* t = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    if (m > n)
        return out;
    Indexer indexer(text);
    std::size_t next = 0; // hits do not overlap: none starts before the end of the last
    auto tryAt = [&](std::size_t pos) {
        if (pos < next)
            return;
        for (std::size_t i = 0; i < m; ++i)
            if (lower(t[pos + i]) != static_cast<unsigned char>(q[i]))
                return;
        const Indexer::At start = indexer.at(pos);
        const Indexer::At end = indexer.at(pos + m);
        TerminalRecentOutputMatch match;
        match.id = static_cast<std::int64_t>(out.size());
        match.lowerBoundOffset = start.offset;
        match.upperBoundOffset = end.offset;
        match.line = start.line + 1;
        match.column = start.offset - start.lineStart + 1;
        out.push_back(match);
        next = pos + m;
    };
    // Sixteen starts at a time: those whose first and last bytes equal the query's, a letter in
    // either case (setting bit 5 folds an ASCII letter, and only a letter, onto its small form).
    auto isLetter = [](unsigned char c) { return c >= 'a' && c <= 'z'; };
    const auto firstQ = static_cast<unsigned char>(q[0]);
    const auto lastQ = static_cast<unsigned char>(q[m - 1]);
    const __m128i first = _mm_set1_epi8(static_cast<char>(firstQ));
    const __m128i last = _mm_set1_epi8(static_cast<char>(lastQ));
    const __m128i firstFold = _mm_set1_epi8(isLetter(firstQ) ? 0x20 : 0);
    const __m128i lastFold = _mm_set1_epi8(isLetter(lastQ) ? 0x20 : 0);
    std::size_t pos = 0;
    for (; pos + (m - 1) + 16 <= n; pos += 16) {
        const __m128i a =
            _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t + pos)), firstFold);
        const __m128i z = _mm_or_si128(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + pos + m - 1)), lastFold);
        auto mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(z, last))));
        while (mask) {
            tryAt(pos + static_cast<std::size_t>(__builtin_ctz(mask)));
            mask &= mask - 1;
        }
    }
    for (; pos + m <= n; ++pos)
        tryAt(pos);
    return out;
}

} // namespace tolvan::TerminalFindMatcher
