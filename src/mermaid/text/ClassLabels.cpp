// Class diagrams as text: the labels, placed once the lines are drawn (or each right after its
// own line), beside their own line and nearer it than any other.

#include "mermaid/text/ClassDrawing.hpp"

#include "platform/Text.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <optional>
#include <set>

namespace mermaid::text::class_text_cpp {

// Whether a label's letters in columns x0 to x1 and rows y0 to y1 stand beside the label's own
// line, at most two cells off it, with every other line further away: nearer to another line,
// or as near, it reads as that line's.
bool ClassDrawing::besideOwnLine(const PendingLabel& pending, long long x0, long long x1,
                                 long long y0, long long y1) const {
    const auto distance = [&](std::pair<long long, long long> at) {
        const long long dx = std::max({0LL, x0 - at.first, at.first - x1});
        const long long dy = std::max({0LL, y0 - at.second, at.second - y1});
        return std::max(dx, dy);
    };
    long long own = std::numeric_limits<long long>::max();
    for (const auto& at : pending.path)
        own = std::min(own, distance(at));
    if (own > 2)
        return false;
    for (std::size_t k = 0; k < traced.size(); ++k) {
        if (k == pending.line)
            continue;
        for (long long yy = y0 - own; yy <= y1 + own; ++yy)
            for (long long x = x0 - own; x <= x1 + own; ++x)
                if (traced[k].cells.count({x, yy}))
                    return false;
    }
    return !labelsFirst || leavesWayIn(pending, x0, x1, y0, y1);
}

// The distance from the letters in columns x0 to x1 and rows y0 to y1 to the label's own line.
long long ownDistance(const PendingLabel& pending, long long x0, long long x1, long long y0,
                      long long y1) {
    long long own = std::numeric_limits<long long>::max();
    for (const auto& [x, yy] : pending.path)
        own = std::min(
            own, std::max(std::max({0LL, x0 - x, x - x1}), std::max({0LL, y0 - yy, yy - y1})));
    return own;
}

// Whether the cells that letters in columns x0 to x1 and rows y0 to y1 keep from the lines drawn
// after them, as near as their own line, hold no end of another relation nor the cells its line
// comes in by.
bool ClassDrawing::leavesWayIn(const PendingLabel& pending, long long x0, long long x1,
                               long long y0, long long y1) const {
    const long long own = ownDistance(pending, x0, x1, y0, y1);
    const TracedLine& line = traced[pending.line];
    for (long long yy = y0 - own; yy <= y1 + own; ++yy)
        for (long long x = x0 - own; x <= x1 + own; ++x) {
            if (line.cells.count({x, yy}))
                continue;
            if (reserved.count({x, yy}))
                return false;
            for (std::size_t k = pending.index + 1; k < approaches.size(); ++k)
                for (const auto& at : approaches[k])
                    if (at == std::pair{x, yy})
                        return false;
        }
    return true;
}

// Keeps the lines still to come as far from the label's letters as its own line stands.
void ClassDrawing::keepClear(const PendingLabel& pending) {
    const TracedLine& line = traced[pending.line];
    long long reach = 2;
    for (const auto& [lx, ly] : line.label)
        reach = std::min(reach, ownDistance(pending, lx, lx, ly, ly));
    for (const auto& [lx, ly] : line.label) {
        for (long long yy = ly - reach; yy <= ly + reach; ++yy)
            for (long long x = lx - reach; x <= lx + reach; ++x)
                if (!line.cells.count({x, yy}) && reserved.insert({x, yy}).second)
                    dirty.emplace_back(x, yy);
    }
}

// Whether another relation's line takes the cell.
bool ClassDrawing::onOtherLine(const PendingLabel& pending, long long x, long long yy) const {
    for (std::size_t k = 0; k < traced.size(); ++k)
        if (k != pending.line && traced[k].cells.count({x, yy}))
            return true;
    return false;
}

// Labels go after every line and marker (or, drawing labels first, right after their own line),
// where they cover none and stand beside their own line with no other line as near: at the
// middle of their relationship, else beside one of its vertical runs (the longest first, right
// before left), else beside the cell of the line nearest its middle, else in the line itself on
// a level stretch of its own, else right against a vertical run. Only where none of these is
// clear, the clear place nearest the middle; and only when no place is clear, over the middle.
// False when the label stands nowhere beside its own line.
bool ClassDrawing::placeLabel(const PendingLabel& pending) {
    const AsciiClassRelationship& r = *pending.r;
    const std::vector<std::string> labelLines = splitLines(*r.label);
    const long long n = static_cast<long long>(labelLines.size());
    const long long labelWidth = maxLineWidth(*r.label) + 2;
    const long long midX = (pending.fCX + pending.tCX) / 2;
    auto write = [&](long long row, long long first, const std::string& text) {
        const std::vector<std::string> chars = characters(text);
        const long long width = static_cast<long long>(chars.size());
        if (first + width >= 1 && row >= 0) {
            increaseSize(canvas, first + width, row + 1);
            increaseRoleCanvasSize(roles, first + width, row + 1);
        }
        for (long long j = 0; j < width; ++j) {
            const std::string& ch = chars[static_cast<std::size_t>(j)];
            setCharAndRole(first + j, row, ch, CharRole::text, canvas, roles);
            if (ch != " ")
                traced[pending.line].label.emplace_back(first + j, row);
        }
    };
    auto clearBlock = [&](long long left, long long top, long long width) {
        for (long long yy = top; yy < top + n; ++yy)
            if (!freeRun(yy, left, left + width - 1))
                return false;
        return true;
    };
    // A place takes the label when it covers nothing and stands beside the label's own line.
    const auto take = [&](long long left, long long top) {
        if (left < 0 || top < 0 || !clearBlock(left, top, labelWidth) ||
            !besideOwnLine(pending, left + 1, left + labelWidth - 2, top, top + n - 1))
            return false;
        for (long long i = 0; i < n; ++i)
            write(top + i, left + 1, labelLines[static_cast<std::size_t>(i)]);
        return true;
    };
    if (take(std::max(0LL, midX - labelWidth / 2), pending.midY - n / 2))
        return true;
    std::vector<Vertical> runs = pending.verticals;
    std::stable_sort(runs.begin(), runs.end(),
                     [](const Vertical& a, const Vertical& b) { return a.b - a.a > b.b - b.a; });
    for (const Vertical& run : runs)
        for (long long top = run.a; top + n - 1 <= run.b; ++top)
            for (const long long left : {run.x + 1, run.x - labelWidth})
                if (take(left, top))
                    return true;
    // Else beside the line's cells from its middle outwards: right of the cell, left of it, above
    // it, below it.
    const std::vector<std::pair<long long, long long>>& path = pending.path;
    const long long middle = static_cast<long long>(path.size()) / 2;
    for (long long away = 0; away <= middle + 1; ++away)
        for (const long long k : {middle + away, middle - away}) {
            if (k < 0 || k >= static_cast<long long>(path.size()) || (away == 0 && k != middle))
                continue;
            const auto [cx, cy] = path[static_cast<std::size_t>(k)];
            if (take(cx + 1, cy - (n - 1) / 2) || take(cx - labelWidth, cy - (n - 1) / 2) ||
                take(cx - labelWidth / 2, cy - n) || take(cx - labelWidth / 2, cy + 1))
                return true;
        }
    // Where the lines round it leave no such place: in its own line, on a level stretch that no
    // other line crosses or turns on, its blanks cutting the line there, as a label on the row
    // its line runs along stands; its further lines below that row, else above it.
    const TracedLine& own = traced[pending.line];
    const auto inLine = [&](long long left, long long row) {
        if (left < 0 || row < 0)
            return false;
        for (long long x = left; x < left + labelWidth; ++x) {
            const auto mark = own.cells.find({x, row});
            if (mark == own.cells.end() || mark->second.turn || mark->second.upright ||
                reserved.count({x, row}) || x >= static_cast<long long>(roles.size()) ||
                row >= static_cast<long long>(roles[static_cast<std::size_t>(x)].size()) ||
                roles[static_cast<std::size_t>(x)][static_cast<std::size_t>(row)] !=
                    CharRole::line ||
                onOtherLine(pending, x, row))
                return false;
        }
        for (const long long towards : {1LL, -1LL}) {
            // The label's first row, and whether each further row is clear.
            const long long top = towards > 0 ? row : row - (n - 1);
            bool clear = top >= 0;
            for (long long yy = top; yy < top + n && clear; ++yy) {
                if (yy == row)
                    continue;
                clear = freeRun(yy, left, left + labelWidth - 1);
                for (long long x = left + 1; x < left + labelWidth - 1 && clear; ++x)
                    clear = !onOtherLine(pending, x, yy);
            }
            if (!clear || (labelsFirst && !leavesWayIn(pending, left + 1, left + labelWidth - 2,
                                                       top, top + n - 1)))
                continue;
            for (long long i = 0; i < n; ++i)
                write(top + i, left, " " + labelLines[static_cast<std::size_t>(i)] + " ");
            return true;
        }
        return false;
    };
    for (long long away = 0; away <= middle + 1; ++away)
        for (const long long k : {middle + away, middle - away}) {
            if (k < 0 || k >= static_cast<long long>(path.size()) || (away == 0 && k != middle))
                continue;
            const auto [cx, cy] = path[static_cast<std::size_t>(k)];
            if (inLine(cx - labelWidth / 2, cy))
                return true;
        }
    // Else right against one of its vertical runs, without the blank between, where the blank
    // would take the cell another line runs in.
    const auto against = [&](long long first, long long top) {
        const long long last = first + labelWidth - 3;
        if (first < 0 || top < 0)
            return false;
        for (long long yy = top; yy < top + n; ++yy)
            if (!freeRun(yy, first, last))
                return false;
        if (!besideOwnLine(pending, first, last, top, top + n - 1))
            return false;
        for (long long i = 0; i < n; ++i)
            write(top + i, first, labelLines[static_cast<std::size_t>(i)]);
        return true;
    };
    for (const Vertical& run : runs)
        for (long long top = run.a; top + n - 1 <= run.b; ++top)
            if (against(run.x + 1, top) || against(run.x - labelWidth + 2, top))
                return true;
    // Else the clear place nearest the middle of its line, a few rows and columns round it.
    std::optional<std::pair<long long, long long>> nearest;
    const long long centreLeft = midX - labelWidth / 2, centreTop = pending.midY - n / 2;
    for (long long top = centreTop - 8; top <= centreTop + 8; ++top)
        for (long long left = std::max(0LL, centreLeft - labelWidth - 8);
             left <= centreLeft + labelWidth + 8; ++left) {
            const long long distance = std::llabs(top - centreTop) + std::llabs(left - centreLeft);
            if (top < 0 ||
                (nearest && distance >= std::llabs(nearest->second - centreTop) +
                                            std::llabs(nearest->first - centreLeft)) ||
                !clearBlock(left, top, labelWidth))
                continue;
            nearest = std::pair{left, top};
        }
    if (nearest) {
        for (long long i = 0; i < n; ++i)
            write(nearest->second + i, nearest->first + 1, labelLines[static_cast<std::size_t>(i)]);
        return false;
    }
    long long top = pending.midY - n / 2;
    const long long left = std::max(0LL, midX - labelWidth / 2);
    bool collides = false;
    for (long long x = left; x < left + labelWidth && !collides; ++x)
        for (long long yy = top; yy < top + n && !collides; ++yy)
            collides = rel.inOtherBox(x, yy, r.from, r.to);
    if (collides && pending.kase == 'A') {
        for (long long row = pending.fB + 1; row <= pending.Ty - 1; ++row) {
            bool clear = true;
            for (long long x = left; x < left + labelWidth && clear; ++x)
                clear = !rel.inOtherBox(x, row, r.from, r.to);
            if (clear) {
                top = row - n / 2;
                break;
            }
        }
    }
    for (long long i = 0; i < n; ++i) {
        const std::string padded = " " + labelLines[static_cast<std::size_t>(i)] + " ";
        write(top + i, std::max(0LL, midX - charCount(padded) / 2), padded);
    }
    return false;
}

} // namespace mermaid::text::class_text_cpp
