/*
 * Decides which rows of a conversation, and which pieces of a long row, are laid out, and which
 * one comes next. For rows, a stored absolute range is turned into indices, fitted to the rows
 * there are now, and widened by one row at a time. For pieces, PieceStack keeps running tops and
 * applies pieceLaidOut to those near the shown part; step() then adds single pieces to what the
 * last laid() returned. Tops are brought up to date lazily, so reads go through settle() first.
 */
#include "app/conversation/rows/ConversationWindow.hpp"

#include <algorithm>
#include <cmath>

namespace tolvan::ConversationWindow {

std::optional<Range> relative(const std::optional<LaidOut>& laidOut, const AgentRef& ref,
                              std::int64_t epoch, std::int64_t base) {
    if (!laidOut || laidOut->ref != ref || laidOut->epoch != epoch)
        return std::nullopt;
    // Rows trimmed from the front clamp to 0: a stored 100 to 150 of 150 with base 120 becomes 0
    // to 30 of 30.
    return Range{std::max<std::int64_t>(0, laidOut->lower - base),
                 std::max<std::int64_t>(0, laidOut->upper - base),
                 std::max<std::int64_t>(0, laidOut->count - base)};
}

LaidOut absolute(const AgentRef& ref, std::int64_t epoch, std::int64_t base, std::int64_t lower,
                 std::int64_t upper, std::int64_t count) {
    return {ref, epoch, std::max<std::int64_t>(0, base + lower),
            std::max<std::int64_t>(0, base + upper), std::max<std::int64_t>(0, base + count)};
}

std::int64_t firstScreenStart(const std::vector<std::int64_t>& weights) {
    auto i = static_cast<std::int64_t>(weights.size());
    std::int64_t sum = 0;
    // The sum is tested before a row is added, so the row that passes the limit is included:
    // weights 1000, 4000, 3000 add up from the end to 3000, then 7000, and the result is 1.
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
    // A range of 10 to 40 out of 40 becomes 10 to 45 once there are 45 rows, while 10 to 30 out of
    // 40 stays as it is.
    if (current->upper >= current->count)
        return {lower, n};
    return {lower, std::max(lower, std::min(n, current->upper))};
}

std::pair<std::int64_t, std::int64_t> rowsShown(const std::optional<Range>& current,
                                                const std::vector<std::int64_t>& weights,
                                                bool rowsWait) {
    if (rowsWait && !current) {
        const auto n = static_cast<std::int64_t>(weights.size());
        return {n, n};
    }
    return rowsToBuild(current, weights);
}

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
    // Once everything is built the range comes back unchanged, since the lower end stops at 0.
    return {std::max<std::int64_t>(range.first - 1, 0), range.second};
}

bool pieceLaidOut(double top, double bottom, double shownTop, double shownBottom, double reach,
                  bool following, bool laidOut, bool exact) {
    // A piece without its exact height stays wherever it lies, because dropping it could lose the
    // only chance to measure it; an unplaced view (NaN) drops nothing.
    if (laidOut)
        return !exact || std::isnan(shownTop) || std::isnan(shownBottom) ||
               (bottom >= shownTop - 4 * reach && top <= shownBottom + 4 * reach);
    // For a piece wholly above the shown part while following, this test is false, which leaves it
    // to step().
    if (exact || (following && bottom <= shownTop))
        return bottom > shownTop && top < shownBottom;
    // With a reach of 100 and 1000 to 1500 shown, a piece ending at 700 is laid out at once when
    // not following, as 700 is not above 600, the four-reach limit.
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
        // A piece overlapping the shown part is at distance 0, and the strict comparison below
        // keeps the earlier piece on a tie.
        const double away = std::max({0.0, shownTop - bottom, piece.top - shownBottom});
        if (best < 0 || away < nearest) {
            best = static_cast<int>(i);
            nearest = away;
        }
    }
    return best;
}

int nextPieceAbove(const std::vector<Span>& pieces, double shownTop) {
    for (std::size_t i = pieces.size(); i-- > 0;)
        if (!pieces[i].laidOut && !pieces[i].exact && pieces[i].top < shownTop)
            return static_cast<int>(i);
    return -1;
}

// The sizes are read from pieces_, not from the moved-from parameter, so pieces_ must stay
// declared before the other two members.
PieceStack::PieceStack(std::vector<Piece> pieces)
    : pieces_(std::move(pieces)), laidBefore_(pieces_.size(), false), tops_(pieces_.size() + 1, 0) {
    for (std::size_t i = 0; i < pieces_.size(); ++i)
        if (pieces_[i].always)
            always_.push_back(static_cast<int>(i));
}

void PieceStack::settle() const {
    // Tops up to settledUpTo_ are valid, so work resumes there. Heights 10 and 20, each with a gap
    // of 5, give tops 0, 15 and 40.
    for (std::size_t i = settledUpTo_; i < pieces_.size(); ++i)
        tops_[i + 1] = tops_[i] + pieces_[i].height + pieces_[i].gap;
    settledUpTo_ = pieces_.size();
}

double PieceStack::top(std::size_t index) const {
    settle();
    return tops_[std::min(index, pieces_.size())];
}

double PieceStack::extent() const {
    settle();
    return tops_[pieces_.size()];
}

bool PieceStack::measured(std::size_t index, double height) {
    // Written as a negation so that NaN is refused along with negative heights.
    if (index >= pieces_.size() || !(height >= 0))
        return false;
    Piece& piece = pieces_[index];
    piece.exact = true;
    loose_.erase(static_cast<int>(index));
    if (piece.height == height)
        return false;
    piece.height = height;
    // The piece's own top does not depend on its height; only the tops after it are stale. The
    // minimum keeps an earlier stale point.
    settledUpTo_ = std::min(settledUpTo_, index);
    return true;
}

std::size_t PieceStack::at(double y) const {
    settle();
    // tops_[i + 1] is the bottom of piece i, its gap included.
    const auto found = std::upper_bound(tops_.begin() + 1, tops_.end(), y);
    // With tops 0, 15 and 40, y = 15 gives piece 1 and y = 40 gives 2, the size, so callers must
    // bound the result before indexing.
    return static_cast<std::size_t>(found - (tops_.begin() + 1));
}

bool PieceStack::laidNow(std::size_t index) const {
    // Needs laidNow_ sorted: laid() fills it from an ordered set and step() inserts in place.
    return std::binary_search(laidNow_.begin(), laidNow_.end(), static_cast<int>(index));
}

void PieceStack::laidOut(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= pieces_.size())
        return;
    laidBefore_[static_cast<std::size_t>(index)] = true;
    // Until measured() erases it from here, the piece is a candidate in each laid() call, however
    // far away it is.
    if (!pieces_[static_cast<std::size_t>(index)].exact)
        loose_.insert(index);
}

std::vector<int> PieceStack::laid(double shownTop, double shownBottom, double reach,
                                  bool following) {
    std::set<int> candidates(always_.begin(), always_.end());
    candidates.insert(loose_.begin(), loose_.end());
    if (std::isnan(shownTop) || std::isnan(shownBottom)) {
        // Not placed: what was laid out stays so, nothing new is.
        candidates.insert(laidNow_.begin(), laidNow_.end());
    } else if (!pieces_.empty()) {
        // Nothing further out than four reaches is laid out, save the loose and the always.
        const std::size_t first = at(shownTop - 4 * reach);
        const std::size_t last = std::min(at(shownBottom + 4 * reach), pieces_.size() - 1);
        // When the shown part lies far past the end, first equals the size and the loop adds
        // nothing.
        for (std::size_t i = first; i <= last && i < pieces_.size(); ++i)
            candidates.insert(static_cast<int>(i));
    }
    std::vector<int> out;
    for (int index : candidates) {
        const auto i = static_cast<std::size_t>(index);
        const Piece& piece = pieces_[i];
        const double top = this->top(i);
        const double bottom = top + piece.height;
        const bool near =
            pieceLaidOut(top, bottom, shownTop, shownBottom, reach, following, false, piece.exact);
        const bool kept = laidBefore_[i] && pieceLaidOut(top, bottom, shownTop, shownBottom, reach,
                                                         following, true, piece.exact);
        if (!(piece.always || near || kept))
            continue;
        // Only pieces that qualify as new are marked; an always piece far from the shown part is
        // returned without counting as laid out before.
        if (near)
            laidOut(index);
        out.push_back(index);
    }
    laidNow_ = out;
    return out;
}

int PieceStack::step(double shownTop, double shownBottom, double reach, bool above) {
    if (pieces_.empty() || std::isnan(shownTop) || std::isnan(shownBottom))
        return -1;
    int best = -1;
    if (!above) {
        double nearest = 0;
        const std::size_t first = at(shownTop - reach);
        const std::size_t last = std::min(at(shownBottom + reach), pieces_.size() - 1);
        for (std::size_t i = first; i <= last && i < pieces_.size(); ++i) {
            const double top = this->top(i);
            const double bottom = top + pieces_[i].height;
            // Tests what is laid out now, not before, so a piece let go after the reader left it
            // can be chosen again.
            if (laidNow(i) || bottom < shownTop - reach || top > shownBottom + reach)
                continue;
            const double away = std::max({0.0, shownTop - bottom, top - shownBottom});
            if (best < 0 || away < nearest) {
                best = static_cast<int>(i);
                nearest = away;
            }
        }
    } else {
        // Starts with the piece at shownTop and walks up, so the first match is the nearest. Exact
        // pieces are skipped, as laying them out early would teach nothing about their height.
        for (std::size_t i = std::min(at(shownTop) + 1, pieces_.size()); i-- > 0;)
            if (!laidNow(i) && !pieces_[i].exact && top(i) < shownTop) {
                best = static_cast<int>(i);
                break;
            }
    }
    if (best >= 0) {
        laidOut(best);
        // Keeps the order laidNow() searches by, and stops the next step() from returning the same
        // piece before laid() runs again.
        laidNow_.insert(std::lower_bound(laidNow_.begin(), laidNow_.end(), best), best);
    }
    return best;
}

} // namespace tolvan::ConversationWindow
