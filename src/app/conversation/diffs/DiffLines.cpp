/*
 * Turns a file's diff into the text, marks and row pairings a view draws, with free functions that
 * keep no state between calls. A line's first byte decides its kind in lineKind, and marker, text,
 * spokenLabel and lineFacts build on that answer. Pairing works on kinds alone: partners and
 * sideBySide match the i-th removed line of a change with the i-th added one, so both give the
 * same pairs. For such a pair, wordChanges takes the two texts without their markers and returns
 * byte spans covering each of them, through a table of common words or, for long input, through
 * byEnds.
 */
#include "app/conversation/diffs/DiffLines.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace tolvan::diffs {

namespace {

// Three bytes in UTF-8, while the diff line itself holds a one-byte '-'; text has to allow for
// that difference.
const char* const minusText = "\u2212";

// The plural only appends "s", so the last word of the phrase must form its plural that way. Zero
// takes the plural too.
std::string countedWords(std::int64_t n, std::string_view word) {
    return std::to_string(n) + " " + std::string(word) + (n == 1 ? "" : "s");
}

// Bytes from 0x80 up count as word bytes, so a multi-byte UTF-8 character always falls inside one
// span. Callers can therefore convert each span to text on its own.
bool isWordByte(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
           c >= 0x80;
}
bool isSpaceByte(unsigned char c) {
    return c == ' ' || c == '\t';
}

/// The text cut into wordSpans: [begin, end) byte ranges.
std::vector<Span> wordSpans(std::string_view text) {
    // The spans touch and cover the whole text: "foo(x)  y" gives 0-3, 3-4, 4-5, 5-6, 6-8 and 8-9.
    // Starting j at i + 1 makes a lone punctuation byte a span and guarantees that the loop moves
    // on.
    std::vector<Span> out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t j = i + 1;
        if (isWordByte(c))
            while (j < text.size() && isWordByte(static_cast<unsigned char>(text[j])))
                ++j;
        else if (isSpaceByte(c))
            while (j < text.size() && isSpaceByte(static_cast<unsigned char>(text[j])))
                ++j;
        out.push_back({i, j, false});
        i = j;
    }
    return out;
}

/// Neighbouring spans of the same state become one.
std::vector<Span> joinedSpans(std::vector<Span> spans) {
    std::vector<Span> out;
    for (const Span& span : spans) {
        // byEnds hands in empty spans when the texts share no start or no end; they are dropped
        // here.
        if (span.begin == span.end)
            continue;
        // Spans are merged only when they also touch, so no byte between two of them is ever
        // claimed by accident.
        if (!out.empty() && out.back().changed == span.changed && out.back().end == span.begin)
            out.back().end = span.end;
        else
            out.push_back(span);
    }
    return out;
}

/// Above this many word pairs the table of common subsequences costs more than a line's worth
/// of drawing; such lines are compared by their common start and end.
constexpr std::size_t wordPairLimit = 40'000;

// Marks everything between the common start and the common end as changed. An empty text on one
// side gives no spans there and one changed span over the whole other side.
WordChanges byEnds(std::string_view a, std::string_view b) {
    std::size_t head = 0;
    while (head < a.size() && head < b.size() && a[head] == b[head])
        ++head;
    // Never cut a character in two.
    while (head > 0 && head < a.size() && (static_cast<unsigned char>(a[head]) & 0xC0) == 0x80)
        --head;
    // The tail may only use bytes the head has not taken, or the spans would overlap. For "aa"
    // against "aaa" the head is 2 and the tail stays 0, which leaves the third "a" as the changed
    // part.
    std::size_t tail = 0;
    while (tail < a.size() - head && tail < b.size() - head &&
           a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
        ++tail;
    // The same care at the other end: two different characters can share their last byte, and the
    // tail must then start after that character, not inside it.
    while (tail > 0 && (static_cast<unsigned char>(a[a.size() - tail]) & 0xC0) == 0x80)
        --tail;
    auto side = [&](std::string_view s) {
        return joinedSpans(
            {{0, head, false}, {head, s.size() - tail, true}, {s.size() - tail, s.size(), false}});
    };
    return {side(a), side(b)};
}

} // namespace

// Sums the totals each diff carries and does not count its lines.
Counts counts(const std::vector<FileDiff>& diffs) {
    Counts out;
    for (const FileDiff& diff : diffs) {
        out.added += diff.added;
        out.removed += diff.removed;
    }
    return out;
}

std::string addedText(const Counts& counts) {
    return counts.added >= 1 ? "+" + std::to_string(counts.added) : std::string();
}

std::string removedText(const Counts& counts) {
    return counts.removed >= 1 ? minusText + std::to_string(counts.removed) : std::string();
}

std::string countsLabel(const Counts& counts) {
    return std::to_string(counts.added) + " lines added, " + std::to_string(counts.removed) +
           " removed";
}

// The '/' test keeps a sibling folder from matching: with home "/home/u", "/home/u/a" becomes
// "~/a" but "/home/u2/a" stays. The size test before it makes the index valid.
std::string displayPath(std::string_view path, std::string_view home) {
    if (!home.empty() && path.size() > home.size() && path.substr(0, home.size()) == home &&
        path[home.size()] == '/')
        return "~" + std::string(path.substr(home.size()));
    return std::string(path);
}

std::optional<KindLabel> kindLabel(const FileDiff& diff, std::string_view home) {
    switch (diff.kind) {
    case FileDiff::Kind::created:
        return KindLabel{"new", KindLabel::Colour::faint};
    case FileDiff::Kind::deleted:
        return KindLabel{"deleted", KindLabel::Colour::blocked};
    // Only kinds other than created and deleted look at movedTo, so a created file that has one
    // still reads "new".
    default:
        if (diff.movedTo)
            return KindLabel{"\u2192 " + displayPath(*diff.movedTo, home),
                             KindLabel::Colour::secondary};
        return std::nullopt;
    }
}

// Only the exact text "@@" is a gap; "@@ -1" is context. An empty line, or one with any other
// first byte, is context as well.
LineKind lineKind(std::string_view line) {
    if (line == "@@")
        return LineKind::gap;
    if (!line.empty() && line[0] == '+')
        return LineKind::added;
    if (!line.empty() && line[0] == '-')
        return LineKind::removed;
    return LineKind::context;
}

std::string marker(std::string_view line) {
    if (line.empty() || lineKind(line) == LineKind::gap)
        return " ";
    if (line[0] == '-')
        return minusText;
    // The first character, whole even when it is not ASCII.
    std::size_t end = 1;
    // Bytes whose top bits are 10 continue a UTF-8 character, so they belong to the marker.
    while (end < line.size() && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80)
        ++end;
    return std::string(line.substr(0, end));
}

std::string text(std::string_view line) {
    if (lineKind(line) == LineKind::gap)
        return "\u22ef";
    if (line.empty())
        return {};
    // The cut is measured in bytes of the line, not of the marker as drawn: for "-abc" it must be
    // one byte, not the three of U+2212.
    const std::string first = marker(line) == minusText ? "-" : marker(line);
    return std::string(line.substr(std::min(line.size(), first.size())));
}

std::string spokenLabel(std::string_view line) {
    switch (lineKind(line)) {
    case LineKind::gap:
        return "Lines skipped";
    case LineKind::added:
        return "Added: " + text(line);
    case LineKind::removed:
        return "Removed: " + text(line);
    case LineKind::context:
        return text(line);
    }
    return {};
}

std::size_t shownLines(std::size_t total, bool whole) {
    return whole ? total : std::min(total, previewLines);
}

// The preview's remainder comes first: 20 lines with whole false give "Show 8 more lines" as a
// button. The hidden count appears only once no held line is left out. The subtraction cannot
// wrap, since shownLines never exceeds the total.
std::optional<Footer> footer(const FileDiff& diff, bool whole) {
    const std::size_t left = diff.lines.size() - shownLines(diff.lines.size(), whole);
    if (left >= 1)
        return Footer{"Show " + countedWords(static_cast<std::int64_t>(left), "more line"), true};
    if (diff.hidden >= 1)
        return Footer{countedWords(diff.hidden, "more changed line") + " not shown", false};
    return std::nullopt;
}

WordChanges wordChanges(std::string_view removed, std::string_view added) {
    const std::vector<Span> a = wordSpans(removed);
    const std::vector<Span> b = wordSpans(added);
    // An empty side has no words to align, and the product bounds both the time and the table,
    // which grows with the number of pairs.
    if (a.empty() || b.empty() || a.size() * b.size() > wordPairLimit)
        return byEnds(removed, added);
    auto word = [](std::string_view s, const Span& w) {
        return s.substr(w.begin, w.end - w.begin);
    };
    // Longest common subsequence of wordSpans, by the table of suffix lengths.
    const std::size_t n = a.size(), m = b.size();
    // One extra row and column stay zero: they stand for an exhausted side, so the fill needs no
    // edge checks.
    std::vector<std::uint32_t> table((n + 1) * (m + 1), 0);
    auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& {
        return table[i * (m + 1) + j];
    };
    // Cell (i, j) holds the length of the longest common subsequence of the words from i and from
    // j onward. It reads the cells below and to the right, so both loops must run backwards.
    for (std::size_t i = n; i-- > 0;)
        for (std::size_t j = m; j-- > 0;)
            at(i, j) = word(removed, a[i]) == word(added, b[j])
                           ? at(i + 1, j + 1) + 1
                           : std::max(at(i + 1, j), at(i, j + 1));
    WordChanges out;
    std::size_t i = 0, j = 0;
    // Walks forward from the start, taking equal words as a pair and otherwise stepping to the
    // side that keeps the longer common rest; a tie takes the added word first. "a b" against "a
    // c" gives unchanged 0-2 and changed 2-3 on both sides.
    while (i < n || j < m) {
        if (i < n && j < m && word(removed, a[i]) == word(added, b[j])) {
            out.removed.push_back({a[i].begin, a[i].end, false});
            out.added.push_back({b[j].begin, b[j].end, false});
            ++i;
            ++j;
        } else if (j < m && (i == n || at(i, j + 1) >= at(i + 1, j))) {
            out.added.push_back({b[j].begin, b[j].end, true});
            ++j;
        } else {
            out.removed.push_back({a[i].begin, a[i].end, true});
            ++i;
        }
    }
    out.removed = joinedSpans(std::move(out.removed));
    out.added = joinedSpans(std::move(out.added));
    return out;
}

std::vector<std::optional<std::size_t>> partners(const std::vector<std::string>& lines) {
    return partners(lineFacts(lines).kinds);
}

std::vector<std::optional<std::size_t>> partners(const std::vector<LineKind>& kinds) {
    std::vector<std::optional<std::size_t>> out(kinds.size());
    std::size_t i = 0;
    while (i < kinds.size()) {
        if (kinds[i] != LineKind::removed) {
            ++i;
            continue;
        }
        const std::size_t removedStart = i;
        while (i < kinds.size() && kinds[i] == LineKind::removed)
            ++i;
        const std::size_t addedStart = i;
        while (i < kinds.size() && kinds[i] == LineKind::added)
            ++i;
        const std::size_t pairs = std::min(addedStart - removedStart, i - addedStart);
        for (std::size_t k = 0; k < pairs; ++k) {
            out[removedStart + k] = addedStart + k;
            out[addedStart + k] = removedStart + k;
        }
    }
    return out;
}

std::vector<SideRow> sideBySide(const std::vector<std::string>& lines) {
    return sideBySide(lineFacts(lines).kinds);
}

std::vector<SideRow> sideBySide(const std::vector<LineKind>& kinds) {
    std::vector<SideRow> out;
    // Each row uses up at least one line, so there are never more rows than lines.
    out.reserve(kinds.size());
    std::size_t i = 0;
    while (i < kinds.size()) {
        if (kinds[i] == LineKind::context || kinds[i] == LineKind::gap) {
            out.push_back({i, i});
            ++i;
            continue;
        }
        // A change: its removed lines on the left beside its added lines on the right, row by
        // row; the longer side goes on alone.
        const std::size_t removedStart = i;
        while (i < kinds.size() && kinds[i] == LineKind::removed)
            ++i;
        const std::size_t addedStart = i;
        while (i < kinds.size() && kinds[i] == LineKind::added)
            ++i;
        const std::size_t left = addedStart - removedStart, right = i - addedStart;
        for (std::size_t k = 0; k < std::max(left, right); ++k)
            out.push_back({k < left ? std::optional(removedStart + k) : std::nullopt,
                           k < right ? std::optional(addedStart + k) : std::nullopt});
    }
    return out;
}

namespace {

/// A line's width in characters: code points, tabs as four. Eight bytes at a time (a long diff's
/// every byte is read before its first screen): a continuation byte has its top bits 10, and a
/// tab is a byte that is zero once xor-ed with 0x09.
std::size_t lineWidth(std::string_view line) {
    // The masks select the top bit, or the other seven, of each of the eight bytes. Results are
    // only counted, so the machine's byte order makes no difference.
    constexpr std::uint64_t highs = 0x8080808080808080ull, lows = 0x7F7F7F7F7F7F7F7Full;
    constexpr std::uint64_t tabs = 0x0909090909090909ull;
    // Most lines are ASCII without tabs: their width is their length. Telling so takes one
    // operation per eight bytes and the library's search for a tab.
    std::uint64_t any = 0;
    std::size_t i = 0;
    for (; i + 8 <= line.size(); i += 8) {
        std::uint64_t v;
        // Copying allows a read at any alignment.
        std::memcpy(&v, line.data() + i, 8);
        any |= v;
    }
    for (; i < line.size(); ++i)
        any |= static_cast<unsigned char>(line[i]);
    if ((any & highs) == 0 && std::memchr(line.data(), '\t', line.size()) == nullptr)
        return line.size();
    std::size_t continuations = 0, tabCount = 0;
    for (i = 0; i + 8 <= line.size(); i += 8) {
        std::uint64_t v;
        std::memcpy(&v, line.data() + i, 8);
        // The shift moves each byte's second-highest bit under its top bit, so a bit survives only
        // for the pattern 10. What spills over from a neighbouring byte lands in the lowest bit,
        // which the mask drops.
        continuations += std::size_t(std::popcount(v & ~(v << 1) & highs));
        const std::uint64_t t = v ^ tabs;
        // The top bit of each byte of `t` that is not zero.
        const std::uint64_t nonZero = (((t & lows) + lows) | t) & highs;
        // Adding 0x7F to a seven-bit value reaches at most 0xFE, so no carry spoils the next byte
        // and the count of non-zero bytes is exact.
        tabCount += 8 - std::size_t(std::popcount(nonZero));
    }
    for (; i < line.size(); ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        continuations += (c & 0xC0) == 0x80;
        tabCount += c == '\t';
    }
    // A tab is already counted once as a byte and so adds three more. "+é", a tab and "x" are 5
    // bytes: 5 - 1 + 3 = 7.
    return line.size() - continuations + 3 * tabCount;
}

} // namespace

std::size_t widestLine(const std::vector<std::string>& lines) {
    return lineFacts(lines).widest;
}

LineFacts lineFacts(const std::vector<std::string>& lines) {
    LineFacts out;
    out.kinds.reserve(lines.size());
    for (const std::string& line : lines) {
        out.kinds.push_back(lineKind(line));
        // Without its marker.
        const std::size_t width = lineWidth(line);
        // The guard matters because the width is unsigned: an empty line would otherwise wrap to a
        // huge number.
        out.widest = std::max(out.widest, width > 0 ? width - 1 : 0);
    }
    return out;
}

} // namespace tolvan::diffs
