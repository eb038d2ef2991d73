/*
 * Chooses which rows of a conversation are built, in what order more follow, and which pieces are
 * laid out. Row ranges are half open. The range last laid out is stored in absolute positions, and
 * `relative` and `absolute` shift it by `base`, so it still fits when `base` moves. `rowsShown`
 * gives the starting range, `nextRow` names the next row to add and `grown` widens the range by
 * that same row, so these two must keep the same order.
 */
#include "app/conversation/ConversationWindow.hpp"

#include <algorithm>
#include <cmath>

namespace tolvan::ConversationWindow {

// Another pane or epoch gives nothing, which sends `rowsToBuild` back to the first screen. Rows
// 120 to 150 of 150 with base 100 become 20 to 50 of 50; with base 130 the lower end stops at 0.
std::optional<Range> relative(const std::optional<LaidOut>& laidOut, const AgentRef& ref,
                              std::int64_t epoch, std::int64_t base) {
    if (!laidOut || laidOut->ref != ref || laidOut->epoch != epoch)
        return std::nullopt;
    return Range{std::max<std::int64_t>(0, laidOut->lower - base),
                 std::max<std::int64_t>(0, laidOut->upper - base),
                 std::max<std::int64_t>(0, laidOut->count - base)};
}

LaidOut absolute(const AgentRef& ref, std::int64_t epoch, std::int64_t base, std::int64_t lower,
                 std::int64_t upper, std::int64_t count) {
    return {ref, epoch, std::max<std::int64_t>(0, base + lower),
            std::max<std::int64_t>(0, base + upper), std::max<std::int64_t>(0, base + count)};
}

// Adds weights from the newest row back and includes the row that passes the limit. If the limit
// were 10, weights 5, 4, 3, 9 would sum to 9, then 12, and give index 2. Without rows the result
// is 0.
std::int64_t firstScreenStart(const std::vector<std::int64_t>& weights) {
    auto i = static_cast<std::int64_t>(weights.size());
    std::int64_t sum = 0;
    while (i > 0 && sum <= firstScreenWeight) {
        sum += weights[static_cast<std::size_t>(i - 1)];
        --i;
    }
    return i;
}

std::pair<std::int64_t, std::int64_t> rowsToBuild(const std::optional<Range>& current,
                                                  const std::vector<std::int64_t>& weights) {
    const auto n = static_cast<std::int64_t>(weights.size());
    if (!current)
        return {firstScreenStart(weights), n};
    const std::int64_t lower = std::min(n, current->lower);
    // A range that reached the end stays tied to it, so appended rows join: 20 to 50 of 50 becomes
    // 20 to 53 when there are 53 rows, while 20 to 40 of 50 stays as it is.
    if (current->upper >= current->count)
        return {lower, n};
    return {lower, std::max(lower, std::min(n, current->upper))};
}

std::pair<std::int64_t, std::int64_t> rowsShown(const std::optional<Range>& current,
                                                const std::vector<std::int64_t>& weights,
                                                bool rowsWait) {
    // An empty range at the end: `nextRow` then names n - 1 and the rows grow upwards from the
    // newest.
    if (rowsWait && !current) {
        const auto n = static_cast<std::int64_t>(weights.size());
        return {n, n};
    }
    return rowsToBuild(current, weights);
}

// Rows below the range come before rows above it; nothing is left once the range is 0 to n.
std::optional<std::int64_t> nextRow(std::pair<std::int64_t, std::int64_t> range, std::int64_t n) {
    if (range.second < n)
        return range.second;
    if (range.first > 0)
        return range.first - 1;
    return std::nullopt;
}

std::pair<std::int64_t, std::int64_t> grown(std::pair<std::int64_t, std::int64_t> range,
                                            std::int64_t n) {
    if (range.second < n)
        return {range.first, range.second + 1};
    return {std::max<std::int64_t>(range.first - 1, 0), range.second};
}

bool pieceLaidOut(double top, double bottom, double shownTop, double shownBottom, double reach,
                  bool following, bool laidOut, bool exact) {
    // A piece comes in within one `reach` but is let go only beyond four, so small scrolls do not
    // flip it back and forth. Inexact pieces are kept wherever they are. The NaN tests keep a
    // piece while the shown bounds are unknown, since comparisons with NaN are false and would
    // drop it.
    if (laidOut)
        return !exact || std::isnan(shownTop) || std::isnan(shownBottom) ||
               (bottom >= shownTop - 4 * reach && top <= shownBottom + 4 * reach);
    if (exact)
        return bottom > shownTop && top < shownBottom;
    // A reader who is not following also gets pieces further above. With a reach of 100 and the
    // shown top at 1000, a piece ending at 650 is taken then, but while following it must end at
    // 900 or lower down.
    return (bottom >= shownTop - reach && top <= shownBottom + reach) ||
           (!following && bottom <= shownTop && bottom >= shownTop - 4 * reach);
}

int nextPieceNear(const std::vector<Span>& pieces, double shownTop, double shownBottom,
                  double reach) {
    int best = -1;
    double nearest = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const Span& piece = pieces[i];
        const double bottom = piece.top + piece.height;
        if (piece.laidOut || bottom < shownTop - reach || piece.top > shownBottom + reach)
            continue;
        // Pieces that overlap the shown part have distance 0, and the strict comparison below
        // keeps the first of equals, so the earliest visible piece in the list wins.
        const double away = std::max({0.0, shownTop - bottom, piece.top - shownBottom});
        if (best < 0 || away < nearest) {
            best = static_cast<int>(i);
            nearest = away;
        }
    }
    return best;
}

// Searches from the end, so the last matching piece that begins above the shown top is chosen,
// even if it reaches into view; -1 when there is none.
int nextPieceAbove(const std::vector<Span>& pieces, double shownTop) {
    for (std::size_t i = pieces.size(); i-- > 0;)
        if (!pieces[i].laidOut && !pieces[i].exact && pieces[i].top < shownTop)
            return static_cast<int>(i);
    return -1;
}

} // namespace tolvan::ConversationWindow
