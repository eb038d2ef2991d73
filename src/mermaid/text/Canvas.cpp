/*
 * Keeps drawings as grids of cells indexed [x][y], splits text into such cells, merges grids and
 * turns the result into lines of output. A cell holds one grapheme cluster, and a double-width one
 * is followed by an empty cell, so lengths and positions count columns, not bytes. Sizes are
 * passed as the last index, and growth keeps the columns equally long, which lets much of the code
 * read the height from column 0. An optional grid of roles runs beside the characters: it tells
 * flipping which cells are text and is read again when the output is coloured.
 */
#include "mermaid/text/Canvas.hpp"

#include "mermaid/text/CellWidth.hpp"
#include "mermaid/text/ColorOutput.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <memory>
#include <unordered_map>

namespace mermaid::text {

namespace canvas_cpp {

// Line feed is left out, while the other C0 controls, delete and the C1 range count; characters()
// shows those as "?" so that none reaches the output.
bool isControl(UChar32 c) {
    return (c < 0x20 && c != '\n') || (c >= 0x7f && c <= 0x9f);
}

// Breaks text into grapheme clusters; one iterator per thread, since creating one is costly.
icu::BreakIterator* graphemeBreaker() {
    // The iterator carries its text and position, so threads must not share one. If ICU cannot
    // create it, the null result is kept for the life of the thread and characters() falls back to
    // single code points.
    thread_local std::unique_ptr<icu::BreakIterator> breaker = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(it) : nullptr;
    }();
    return breaker.get();
}

// True only if every code point of the cluster is a letter, mark or number, so "é" written as a
// letter plus a combining accent still passes. An empty cell gives false.
bool isLetterMarkOrDigit(std::string_view ch) {
    if (ch.empty())
        return false;
    if (ch.size() == 1) {
        const char c = ch[0];
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    }
    std::int32_t i = 0;
    const auto length = static_cast<std::int32_t>(ch.size());
    while (i < length) {
        UChar32 c;
        U8_NEXT(ch.data(), i, length, c);
        // U8_NEXT moves i forward itself and yields a negative value for malformed UTF-8, which
        // makes the whole cluster fail.
        if (c < 0)
            return false;
        const auto mask = U_GET_GC_MASK(c);
        if (!(mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)))
            return false;
    }
    return true;
}

// Row: the character there; column: the character placed, both in the order ─ │ ┌ ┐ └ ┘ ├ ┤ ┬ ┴
// (mergeIndex); an empty entry keeps the character there.
constexpr std::array<std::array<std::string_view, 10>, 10> kMergeTable = {{
    {"", "┼", "┬", "┬", "┴", "┴", "┼", "┼", "┬", "┴"},
    {"┼", "", "├", "┤", "├", "┤", "├", "┤", "┼", "┼"},
    {"┬", "├", "", "┬", "├", "┼", "├", "┼", "┬", "┼"},
    {"┬", "┤", "┬", "", "┼", "┤", "┼", "┤", "┬", "┼"},
    {"┴", "├", "├", "┼", "", "┴", "├", "┼", "┼", "┴"},
    {"┴", "┤", "┼", "┤", "┴", "", "┼", "┤", "┼", "┴"},
    {"┼", "├", "├", "┼", "├", "┼", "", "┼", "┼", "┼"},
    {"┼", "┤", "┼", "┤", "┼", "┤", "┼", "", "┼", "┼"},
    {"┬", "┼", "┬", "┬", "┼", "┼", "┼", "┼", "", "┼"},
    {"┴", "┼", "┼", "┼", "┴", "┴", "┼", "┼", "┼", ""},
}};

// The code point of a three-byte box-drawing character (U+2500 to U+257F), or 0. Drawing asks
// this of every cell a line crosses, so it reads the bytes instead of comparing texts.
char32_t boxDrawingCodePoint(std::string_view ch) {
    if (ch.size() != 3 || static_cast<unsigned char>(ch[0]) != 0xE2)
        return 0;
    const auto b1 = static_cast<unsigned char>(ch[1]);
    const auto b2 = static_cast<unsigned char>(ch[2]);
    if ((b1 != 0x94 && b1 != 0x95) || (b2 & 0xC0) != 0x80)
        return 0;
    // The lead byte 0xE2 contributes 0x2000 and the other two six bits each: "│" is E2 94 82, so
    // 0x2000 | (0x14 << 6) | 0x02 gives 0x2502.
    return 0x2000 | (static_cast<char32_t>(b1 & 0x3F) << 6) | (b2 & 0x3F);
}

// The position of a merging line in the merge table, or -1.
int mergeIndex(std::string_view ch) {
    // These numbers are the row and column order of kMergeTable, so the two must change together.
    // ┼ has no index because no further stroke can add to it.
    switch (boxDrawingCodePoint(ch)) {
    case 0x2500:
        return 0; // ─
    case 0x2502:
        return 1; // │
    case 0x250C:
        return 2; // ┌
    case 0x2510:
        return 3; // ┐
    case 0x2514:
        return 4; // └
    case 0x2518:
        return 5; // ┘
    case 0x251C:
        return 6; // ├
    case 0x2524:
        return 7; // ┤
    case 0x252C:
        return 8; // ┬
    case 0x2534:
        return 9; // ┴
    default:
        return -1;
    }
}

// An unlisted character comes back as a view of the argument itself, so a caller that writes into
// the same cell has to make a string of it first. ─, │, ├, ┤ and ┼ look the same upside down and
// need no entry.
std::string_view flipped(std::string_view ch) {
    static const std::unordered_map<std::string_view, std::string_view> map = {
        {"▲", "▼"}, {"▼", "▲"}, {"◤", "◣"}, {"◣", "◤"}, {"◥", "◢"}, {"◢", "◥"},
        {"^", "v"}, {"v", "^"}, {"┌", "└"}, {"└", "┌"}, {"┐", "┘"}, {"┘", "┐"},
        {"┬", "┴"}, {"┴", "┬"}, {"╵", "╷"}, {"╷", "╵"}};
    const auto found = map.find(ch);
    return found == map.end() ? ch : found->second;
}

long long columnLength(const Canvas& canvas) {
    return canvas.empty() ? 0 : static_cast<long long>(canvas[0].size());
}

} // namespace canvas_cpp

// Returns one entry per column: "A漢" gives "A", "漢" and an empty string. Callers can therefore use
// an index into the result as a column offset.
std::vector<std::string> characters(std::string_view text) {
    std::vector<std::string> out;
    // Printable ASCII is one byte, one cluster and one column per character, so it needs neither
    // ICU nor a width lookup. Empty text also takes this path and yields no entries.
    const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7f;
    });
    if (plain) {
        out.reserve(text.size());
        for (char c : text)
            out.emplace_back(1, c);
        return out;
    }
    const icu::UnicodeString ustr = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    icu::BreakIterator* breaker = canvas_cpp::graphemeBreaker();
    auto push = [&out](const icu::UnicodeString& cluster) {
        const UChar32 first = cluster.char32At(0);
        if (canvas_cpp::isControl(first)) {
            out.emplace_back("?");
            return;
        }
        std::string utf8;
        cluster.toUTF8String(utf8);
        // A double-width character is followed by an empty cell: the one it also covers. One
        // that covers none (a combining mark with nothing to sit on) is left out.
        const int width = clusterWidth(utf8);
        if (width == 0)
            return;
        out.push_back(std::move(utf8));
        if (width == 2)
            out.emplace_back();
    };
    // Without an iterator each code point is its own cluster. moveIndex32 steps over surrogate
    // pairs whole, so characters outside the basic plane are not cut in half.
    if (!breaker) {
        for (std::int32_t i = 0; i < ustr.length();) {
            const std::int32_t next = ustr.moveIndex32(i, 1);
            push(icu::UnicodeString(ustr, i, next - i));
            i = next;
        }
        return out;
    }
    // The iterator is shared by all calls on this thread, so each call must set its own text and
    // start from first() before reading a boundary.
    breaker->setText(ustr);
    std::int32_t start = breaker->first();
    for (std::int32_t end = breaker->next(); end != icu::BreakIterator::DONE;
         start = end, end = breaker->next()) {
        const icu::UnicodeString cluster(ustr, start, end - start);
        // A cluster that joins a control with something else ("\r\n") is split so that the line
        // feed survives as a separator.
        if (cluster.length() > 1 && canvas_cpp::isControl(cluster.char32At(0))) {
            for (std::int32_t i = 0; i < cluster.length();) {
                const std::int32_t next = cluster.moveIndex32(i, 1);
                push(icu::UnicodeString(cluster, i, next - i));
                i = next;
            }
            continue;
        }
        push(cluster);
    }
    return out;
}

long long charCount(std::string_view text) {
    return static_cast<long long>(characters(text).size());
}

// Returns at least one line: empty text gives one empty line, and "a\n" gives "a" and an empty
// line. A carriage return is not a separator and stays in its line.
std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            return lines;
        }
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
}

long long maxLineWidth(std::string_view text) {
    long long widest = 0;
    for (const std::string& line : splitLines(text))
        widest = std::max(widest, charCount(line));
    return widest;
}

// Agrees with the size of splitLines without building the lines: one more than the number of line
// feeds, so 1 for empty text.
long long lineCount(std::string_view text) {
    return static_cast<long long>(std::count(text.begin(), text.end(), '\n')) + 1;
}

// The arguments are last indexes, not counts: mkCanvas(3, 1) has four columns of two blank cells.
// Negative values count as 0, so the result has at least one cell.
Canvas mkCanvas(long long maxX, long long maxY) {
    return Canvas(static_cast<std::size_t>(std::max(maxX, 0LL) + 1),
                  std::vector<std::string>(static_cast<std::size_t>(std::max(maxY, 0LL) + 1), " "));
}

RoleCanvas mkRoleCanvas(long long maxX, long long maxY) {
    return RoleCanvas(
        static_cast<std::size_t>(std::max(maxX, 0LL) + 1),
        std::vector<std::optional<CharRole>>(static_cast<std::size_t>(std::max(maxY, 0LL) + 1)));
}

// The inverse of mkCanvas: it returns last indexes. An empty canvas and one with a single cell
// both give {0, 0}, so code that must tell them apart has to test empty() as well.
std::pair<long long, long long> getCanvasSize(const Canvas& canvas) {
    if (canvas.empty())
        return {0, 0};
    return {std::max(static_cast<long long>(canvas.size()) - 1, 0LL),
            std::max(static_cast<long long>(canvas[0].size()) - 1, 0LL)};
}

std::pair<long long, long long> getRoleCanvasSize(const RoleCanvas& canvas) {
    if (canvas.empty())
        return {0, 0};
    return {std::max(static_cast<long long>(canvas.size()) - 1, 0LL),
            std::max(static_cast<long long>(canvas[0].size()) - 1, 0LL)};
}

// Takes over only the size; the cells of the result are blank. An empty canvas yields one with a
// single cell.
Canvas copyCanvas(const Canvas& canvas) {
    const auto [x, y] = getCanvasSize(canvas);
    return mkCanvas(x, y);
}

RoleCanvas copyRoleCanvas(const RoleCanvas& canvas) {
    const auto [x, y] = getRoleCanvasSize(canvas);
    return mkRoleCanvas(x, y);
}

Canvas& increaseSize(Canvas& canvas, long long maxX, long long maxY) {
    const auto [cx, cy] = getCanvasSize(canvas);
    const long long nx = std::max(maxX, cx);
    const long long ny = std::max({maxY, cy, 0LL});
    // An empty canvas reports size {0, 0} like a single cell does, so without the empty() test a
    // request for (0, 0) would return with no cell to write to.
    if (!canvas.empty() && nx == cx && ny == cy)
        return canvas;
    // Growth only adds columns on the right and rows at the bottom: cells keep their coordinates.
    for (auto& column : canvas)
        column.resize(static_cast<std::size_t>(ny + 1), " ");
    // The old columns were lengthened first and the new ones are made at the same height, so the
    // grid stays rectangular. Neither dimension shrinks, because nx and ny are at least the
    // current last indexes.
    canvas.resize(static_cast<std::size_t>(nx + 1),
                  std::vector<std::string>(static_cast<std::size_t>(ny + 1), " "));
    return canvas;
}

// Grows as increaseSize does, but the added cells hold no role rather than a blank character.
RoleCanvas& increaseRoleCanvasSize(RoleCanvas& canvas, long long maxX, long long maxY) {
    const auto [cx, cy] = getRoleCanvasSize(canvas);
    const long long nx = std::max(maxX, cx);
    const long long ny = std::max({maxY, cy, 0LL});
    for (auto& column : canvas)
        column.resize(static_cast<std::size_t>(ny + 1));
    canvas.resize(static_cast<std::size_t>(nx + 1),
                  std::vector<std::optional<CharRole>>(static_cast<std::size_t>(ny + 1)));
    return canvas;
}

// Grows the role grid when the cell lies past its right or bottom edge. Negative coordinates are
// ignored, since growth cannot add columns or rows before 0.
void setRole(RoleCanvas& roles, long long x, long long y, CharRole role) {
    if (x < 0 || y < 0)
        return;
    if (x >= static_cast<long long>(roles.size()) || roles.empty() ||
        y >= static_cast<long long>(roles[0].size()))
        increaseRoleCanvasSize(roles, x, y);
    roles[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)] = role;
}

void setCharAndRole(long long x, long long y, std::string_view ch, CharRole role, Canvas& canvas,
                    RoleCanvas& roles) {
    if (x < 0 || y < 0)
        return;
    // Both grids are grown to the same point here. A role grid that was smaller than the canvas
    // from the start is still covered, because setRole checks its own bounds.
    if (x >= static_cast<long long>(canvas.size()) || y >= canvas_cpp::columnLength(canvas)) {
        increaseSize(canvas, x, y);
        increaseRoleCanvasSize(roles, x, y);
    }
    canvas[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)] = std::string(ch);
    setRole(roles, x, y, role);
}

// Wider than the set mergeIndex knows: ┼ and the half strokes count as junctions too. For those
// mergeCell goes through mergeJunctions, which keeps the character already there.
bool isJunctionChar(std::string_view ch) {
    switch (canvas_cpp::boxDrawingCodePoint(ch)) {
    case 0x2500: // ─
    case 0x2502: // │
    case 0x250C: // ┌
    case 0x2510: // ┐
    case 0x2514: // └
    case 0x2518: // ┘
    case 0x251C: // ├
    case 0x2524: // ┤
    case 0x252C: // ┬
    case 0x2534: // ┴
    case 0x253C: // ┼
    case 0x2574: // ╴
    case 0x2575: // ╵
    case 0x2576: // ╶
    case 0x2577: // ╷
        return true;
    default:
        return false;
    }
}

// Looks up the character that shows both strokes: "─" under "│" gives "┼", and "┌" under "┐" gives
// "┬". If either has no index, or the table entry is empty as on the diagonal, the current
// character stays.
std::string mergeJunctions(std::string_view current, std::string_view next) {
    const int row = canvas_cpp::mergeIndex(current);
    const int column = canvas_cpp::mergeIndex(next);
    if (row < 0 || column < 0)
        return std::string(current);
    const std::string_view merged =
        canvas_cpp::kMergeTable[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
    return std::string(merged.empty() ? current : merged);
}

namespace canvas_cpp {

// Computes last indexes that hold the base and each overlay placed at the offset. A base of {4, 2}
// with an overlay of five columns and two rows at (3, 1) gives {7, 2}. An empty overlay is counted
// as one cell at the offset.
template <typename Grid>
std::pair<long long, long long> mergedSize(std::pair<long long, long long> baseSize,
                                           DrawingCoord offset,
                                           const std::vector<const Grid*>& overlays) {
    long long maxX = baseSize.first;
    long long maxY = std::max(baseSize.second, 0LL);
    for (const Grid* overlay : overlays) {
        if (overlay->empty()) {
            maxX = std::max(maxX, offset.x);
            maxY = std::max(maxY, offset.y);
            continue;
        }
        maxX = std::max(maxX, offset.x + static_cast<long long>(overlay->size()) - 1);
        maxY = std::max(maxY,
                        offset.y + std::max(static_cast<long long>((*overlay)[0].size()) - 1, 0LL));
    }
    return {maxX, maxY};
}

} // namespace canvas_cpp

namespace canvas_cpp {

// Arms as bits: left 1, right 2, up 4, down 8.
int lineArms(std::string_view ch) {
    // Dashed and heavy strokes report arms as well, so a light line next to one can join it even
    // though joinLineEnds leaves those strokes themselves unchanged.
    switch (boxDrawingCodePoint(ch)) {
    case 0x2500: // ─
    case 0x2501: // ━
    case 0x2504: // ┄
    case 0x254C: // ╌
        return 1 | 2;
    case 0x2502: // │
    case 0x2503: // ┃
    case 0x2506: // ┆
    case 0x250A: // ┊
        return 4 | 8;
    case 0x250C:
        return 2 | 8; // ┌
    case 0x2510:
        return 1 | 8; // ┐
    case 0x2514:
        return 2 | 4; // └
    case 0x2518:
        return 1 | 4; // ┘
    case 0x251C:
        return 2 | 4 | 8; // ├
    case 0x2524:
        return 1 | 4 | 8; // ┤
    case 0x252C:
        return 1 | 2 | 8; // ┬
    case 0x2534:
        return 1 | 2 | 4; // ┴
    case 0x253C:
        return 15; // ┼
    default:
        return 0;
    }
}

// The light character with these arms (two or more), or empty.
std::string_view lightWithArms(int arms) {
    // Indexed by the arm bits of lineArms: left and down is 1 | 8 = 9, which is "┐". Entries with
    // no arm or a single arm are empty, since no full light character has them.
    static constexpr std::array<std::string_view, 16> byArms = {
        "", "", "", "─", "", "┘", "└", "┴", "", "┐", "┌", "┬", "│", "┤", "├", "┼"};
    return byArms[static_cast<std::size_t>(arms & 15)];
}

} // namespace canvas_cpp

// Gives a light line character an extra arm wherever a neighbour's arm points at it from the side.
// For example, a "─" (3) above a "│", whose up arm reaches it, becomes 3 | 8 = 11, which is "┬".
void joinLineEnds(Canvas& canvas) {
    using canvas_cpp::lineArms;
    // Reading from the canvas being changed would let an arm added to one cell spread to the next,
    // and the result would depend on the order of the loops.
    const Canvas before = canvas; // every decision reads the drawing as it was
    const long long width = static_cast<long long>(before.size());
    auto arms = [&before, width](long long x, long long y) {
        if (x < 0 || x >= width || y < 0 ||
            y >= static_cast<long long>(before[static_cast<std::size_t>(x)].size()))
            return 0;
        return lineArms(before[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)]);
    };
    for (long long x = 0; x < width; ++x)
        for (long long y = 0;
             y < static_cast<long long>(before[static_cast<std::size_t>(x)].size()); ++y) {
            std::string& cell = canvas[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)];
            // Only the light set has a character for every combination of arms; dashed, heavy
            // and rounded cells keep theirs.
            if (canvas_cpp::lightWithArms(arms(x, y)) != cell)
                continue;
            // Arms are only added, never removed. The cell already has at least two when it is a
            // line, so the combined value has a character in the table.
            int own = arms(x, y);
            if (arms(x - 1, y) & 2)
                own |= 1;
            if (arms(x + 1, y) & 1)
                own |= 2;
            if (arms(x, y - 1) & 8)
                own |= 4;
            if (arms(x, y + 1) & 4)
                own |= 8;
            cell = std::string(canvas_cpp::lightWithArms(own));
        }
}

// Puts one overlay character over a cell, and the order of the tests matters. A blank erases
// nothing, light strokes combine, and a thick stroke over a light one becomes a crossing.
// Otherwise the new character wins, except that a letter or digit does not replace another: "a"
// under "b" stays "a", while "a" under "─" becomes "─".
void mergeCell(std::string& old, const std::string& c, bool useAscii) {
    // The same character over itself changes nothing; it is the common case where many edges
    // share a run.
    if (c == " " || old == c)
        return;
    if (!useAscii && isJunctionChar(c) && isJunctionChar(old))
        old = mergeJunctions(old, c);
    // A thick edge through a light line (a subgraph's frame, another edge) crosses it: the
    // crossing keeps the thick stroke and the light line goes on on both sides.
    else if (!useAscii && ((old == "─" && c == "┃") || (old == "┃" && c == "─")))
        old = "╂";
    else if (!useAscii && ((old == "│" && c == "━") || (old == "━" && c == "│")))
        old = "┿";
    else if (!(canvas_cpp::isLetterMarkOrDigit(old) && canvas_cpp::isLetterMarkOrDigit(c)))
        old = c;
}

// Grows the canvas in place to the right and bottom as needed. Overlay cells that a negative
// offset pushes left of column 0 or above row 0 are dropped.
void mergeInto(Canvas& canvas, DrawingCoord offset, bool useAscii, const Canvas& overlay) {
    const auto [maxX, maxY] =
        canvas_cpp::mergedSize(getCanvasSize(canvas), offset, std::vector<const Canvas*>{&overlay});
    increaseSize(canvas, maxX, maxY);
    const long long width = static_cast<long long>(canvas.size());
    const long long height = canvas_cpp::columnLength(canvas);
    for (std::size_t x = 0; x < overlay.size(); ++x) {
        const long long tx = offset.x + static_cast<long long>(x);
        if (tx < 0 || tx >= width)
            continue;
        const auto& column = overlay[x];
        for (std::size_t y = 0; y < column.size(); ++y) {
            const long long ty = offset.y + static_cast<long long>(y);
            if (ty < 0 || ty >= height)
                continue;
            mergeCell(canvas[static_cast<std::size_t>(tx)][static_cast<std::size_t>(ty)], column[y],
                      useAscii);
        }
    }
}

Canvas mergeCanvases(const Canvas& base, DrawingCoord offset, bool useAscii,
                     const std::vector<const Canvas*>& overlays) {
    const auto [maxX, maxY] = canvas_cpp::mergedSize(getCanvasSize(base), offset, overlays);
    Canvas result = base;
    // The size is worked out for all overlays at once, so the calls of mergeInto below need no
    // further growth. They run in list order on top of each other, which lets a later overlay
    // merge with what an earlier one drew.
    increaseSize(result, maxX, maxY);
    for (const Canvas* overlay : overlays)
        mergeInto(result, offset, useAscii, *overlay);
    return result;
}

Canvas mergeCanvases(const Canvas& base, DrawingCoord offset, bool useAscii,
                     const Canvas& overlay) {
    return mergeCanvases(base, offset, useAscii, std::vector<const Canvas*>{&overlay});
}

// Later overlays replace the roles of earlier ones, but a cell without a role leaves the one below
// untouched, much as a blank does in mergeCell.
RoleCanvas mergeRoleCanvases(const RoleCanvas& base, DrawingCoord offset,
                             const std::vector<const RoleCanvas*>& overlays) {
    const auto [maxX, maxY] = canvas_cpp::mergedSize(getRoleCanvasSize(base), offset, overlays);
    RoleCanvas result = base;
    increaseRoleCanvasSize(result, maxX, maxY);
    for (const RoleCanvas* overlay : overlays)
        for (std::size_t x = 0; x < overlay->size(); ++x)
            for (std::size_t y = 0; y < (*overlay)[x].size(); ++y) {
                const auto& role = (*overlay)[x][y];
                const long long tx = offset.x + static_cast<long long>(x);
                const long long ty = offset.y + static_cast<long long>(y);
                if (role && tx >= 0 && ty >= 0 && tx < static_cast<long long>(result.size()) &&
                    ty < static_cast<long long>(result[0].size()))
                    result[static_cast<std::size_t>(tx)][static_cast<std::size_t>(ty)] = role;
            }
    return result;
}

void drawText(Canvas& canvas, DrawingCoord start, std::string_view text, bool forceOverwrite) {
    const std::vector<std::string> chars = characters(text);
    const long long n = static_cast<long long>(chars.size());
    // Asks for one column more than the text fills: "abc" at x 2 occupies columns 2 to 4 and the
    // canvas reaches at least column 5.
    increaseSize(canvas, start.x + n, start.y);
    const long long width = static_cast<long long>(canvas.size());
    const long long height = canvas_cpp::columnLength(canvas);
    for (long long k = 0; k < n; ++k) {
        const long long x = start.x + k;
        if (x < 0 || x >= width || start.y < 0 || start.y >= height)
            continue;
        std::string& cell = canvas[static_cast<std::size_t>(x)][static_cast<std::size_t>(start.y)];
        // Without forceOverwrite each character is judged on its own, so text crossing a line
        // shows only in the blank cells and the line remains between its letters.
        if (forceOverwrite || cell == " ")
            cell = chars[static_cast<std::size_t>(k)];
    }
}

// Turns the drawing upside down: rows are reversed and direction-dependent characters are
// exchanged for their mirror images. The roles must be passed before flipRoleCanvasVertically is
// applied to them, because they are looked up by the old row. Without roles a letter "v" in a
// label would turn into "^", since it cannot be told from an arrowhead.
Canvas& flipCanvasVertically(Canvas& canvas, const RoleCanvas* roles) {
    for (std::size_t x = 0; x < canvas.size(); ++x) {
        auto& column = canvas[x];
        std::reverse(column.begin(), column.end());
        const long long maxY = static_cast<long long>(column.size()) - 1;
        for (std::size_t y = 0; y < column.size(); ++y) {
            // The role canvas is still in the old orientation: the cell came from row maxY − y.
            if (roles && x < roles->size()) {
                const auto& roleColumn = (*roles)[x];
                const long long from = maxY - static_cast<long long>(y);
                if (from >= 0 && from < static_cast<long long>(roleColumn.size()) &&
                    roleColumn[static_cast<std::size_t>(from)] == CharRole::text)
                    continue;
            }
            column[y] = std::string(canvas_cpp::flipped(column[y]));
        }
    }
    return canvas;
}

RoleCanvas& flipRoleCanvasVertically(RoleCanvas& roles) {
    for (auto& column : roles)
        std::reverse(column.begin(), column.end());
    return roles;
}

// Sums the column widths and row heights of the grid. Widths of 3, 5 and 3 need 11 columns, so the
// last index passed on is 10. The canvas is only enlarged, and what it already holds stays.
void setCanvasSizeToGrid(Canvas& canvas, const std::map<long long, long long>& widths,
                         const std::map<long long, long long>& heights) {
    long long w = 0;
    long long h = 0;
    for (const auto& [key, value] : widths)
        w += value;
    for (const auto& [key, value] : heights)
        h += value;
    increaseSize(canvas, w - 1, h - 1);
}

// Prepares one row for output with exactly one entry per column. The entries are views into the
// canvas strings, so the canvas must not change while the row is in use. y must be a valid row, as
// it is not checked.
void rowCells(const Canvas& canvas, long long y, std::vector<std::string_view>& row) {
    row.clear();
    const auto at = [&canvas, y](std::size_t x) -> const std::string& {
        return canvas[x][static_cast<std::size_t>(y)];
    };
    for (std::size_t x = 0; x < canvas.size(); ++x) {
        const std::string& cell = at(x);
        // The lead byte test spares ASCII cells the costlier width lookup; an empty cell is
        // treated as byte 0 and so is not wide.
        const bool wide = static_cast<unsigned char>(cell.empty() ? 0 : cell[0]) >= 0xE1 &&
                          clusterWidth(cell) == 2;
        // A wide character is kept only while its second cell is still empty. If something was
        // drawn there, as in "漢" followed by "│", the character becomes one blank, and an empty
        // cell without its wide character does too. Otherwise everything to the right would shift
        // by a column.
        if (wide && x + 1 < canvas.size() && at(x + 1).empty()) {
            row.emplace_back(cell);
            row.emplace_back(at(x + 1));
            ++x;
        } else if (wide || cell.empty()) {
            row.emplace_back(" ");
        } else {
            row.emplace_back(cell);
        }
    }
}

// Joins the rows with line feeds, with none after the last row, and keeps trailing blanks. An
// empty canvas gives an empty string.
std::string canvasToString(const Canvas& canvas, const CanvasToStringOptions& options) {
    const auto [maxX, maxY] = getCanvasSize(canvas);
    const ColorMode mode = options.colorMode.value_or(ColorMode::none);
    const AsciiTheme theme = options.theme.value_or(defaultAsciiTheme());
    // Colouring needs both a colour mode and a role grid; if either is missing the characters are
    // written as they are.
    const bool plain = mode == ColorMode::none || options.roleCanvas == nullptr;
    std::string out;
    std::vector<std::string_view> row;
    std::vector<std::string> chars;
    std::vector<std::optional<CharRole>> roles;
    for (long long y = 0; y <= maxY; ++y) {
        if (y > 0)
            out += '\n';
        if (canvas.empty())
            continue;
        rowCells(canvas, y, row);
        if (plain) {
            for (std::string_view cell : row)
                out += cell;
            continue;
        }
        chars.clear();
        roles.clear();
        const RoleCanvas& roleCanvas = *options.roleCanvas;
        for (long long x = 0; x <= maxX; ++x) {
            chars.emplace_back(row[static_cast<std::size_t>(x)]);
            // The role grid may be smaller than the canvas; cells beyond it are passed on without
            // a role, which keeps chars and roles the same length.
            std::optional<CharRole> role;
            if (x < static_cast<long long>(roleCanvas.size()) &&
                y < static_cast<long long>(roleCanvas[static_cast<std::size_t>(x)].size()))
                role = roleCanvas[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)];
            roles.push_back(role);
        }
        out += colorizeLine(chars, roles, theme, mode);
    }
    return out;
}

namespace canvas_cpp {

// Overwrites whatever is in the cells, blanks in the line included, unlike drawText without
// forceOverwrite. Cells at negative positions are skipped, so a line that starts left of the
// canvas loses its beginning.
void drawLineAt(Canvas& canvas, const std::string& line, long long left, long long row) {
    const std::vector<std::string> chars = characters(line);
    const long long w = static_cast<long long>(chars.size());
    increaseSize(canvas, left + w, row);
    const long long width = static_cast<long long>(canvas.size());
    const long long height = columnLength(canvas);
    for (long long k = 0; k < w; ++k) {
        const long long x = left + k;
        if (x < 0 || row < 0 || x >= width || row >= height)
            continue;
        canvas[static_cast<std::size_t>(x)][static_cast<std::size_t>(row)] =
            chars[static_cast<std::size_t>(k)];
    }
}

} // namespace canvas_cpp

void drawMultilineTextCentered(Canvas& canvas, std::string_view text, long long centreX,
                               long long centreY) {
    const std::vector<std::string> lines = splitLines(text);
    const long long n = static_cast<long long>(lines.size());
    // The integer division puts the spare line of an even count below the centre: three lines
    // around row 5 start at row 4, two lines start at row 5.
    const long long first = centreY - (n - 1) / 2;
    for (long long i = 0; i < n; ++i) {
        const std::string& line = lines[static_cast<std::size_t>(i)];
        // Each line is centred by its own width in columns. A line of 4 around column 10 starts at
        // 8 and ends at 11, one of 5 covers 8 to 12.
        canvas_cpp::drawLineAt(canvas, line, centreX - charCount(line) / 2, first + i);
    }
}

// Here left and top name the first cell of the text, and each further line goes one row down from
// the same column. Empty lines still take up a row.
void drawMultilineTextLeft(Canvas& canvas, std::string_view text, long long left, long long top) {
    const std::vector<std::string> lines = splitLines(text);
    for (std::size_t i = 0; i < lines.size(); ++i)
        canvas_cpp::drawLineAt(canvas, lines[i], left, top + static_cast<long long>(i));
}

} // namespace mermaid::text
