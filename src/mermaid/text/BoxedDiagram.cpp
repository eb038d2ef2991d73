/*
 * Decides which cells a relation's line may take and draws those cells. FreeCells digests the
 * boxes once, when it is built, into sorted column runs per row, and its queries then combine
 * those runs with the canvas as it stands at the moment of asking. Since it holds the canvas and
 * the reserved set by reference or pointer, both must outlive it, and lines drawn later count as
 * taken without a rebuild.
 */
#include "mermaid/text/BoxedDiagram.hpp"

#include "mermaid/text/Canvas.hpp"

#include <algorithm>
#include <unordered_set>

namespace mermaid::text {

bool isBoxFrameChar(const std::string& ch) {
    static const std::unordered_set<std::string> set = {
        "┌", "┐", "└", "┘", "├", "┤", "┬", "┴", "┼", "│", "─", "╭", "╮", "╰", "╯", "+", "-", "|"};
    return set.count(ch) > 0;
}

void drawLineCell(long long x, long long y, const std::string& ch, bool upright, bool ascii,
                  Canvas& canvas, RoleCanvas& roles) {
    if (x >= 0 && y >= 0 && x < static_cast<long long>(canvas.size()) &&
        y < static_cast<long long>(canvas[0].size())) {
        const std::string& old = canvas[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)];
        // Only a straight stroke of the other direction makes a crossing; a corner, a junction or
        // a stroke of the same direction is simply overwritten.
        const bool across = upright ? (old == "─" || old == "╌" || old == "-" || old == ".")
                                    : (old == "│" || old == "┊" || old == "|" || old == ":");
        if (across) {
            setCharAndRole(x, y, ascii ? "+" : "┼", CharRole::line, canvas, roles);
            return;
        }
    }
    setCharAndRole(x, y, ch, CharRole::line, canvas, roles);
}

FreeCells::FreeCells(const Canvas& canvas, const std::unordered_map<std::string, PlacedBox>& boxes,
                     const std::set<std::pair<long long, long long>>* reserved)
    : canvas_(canvas), reserved_(reserved) {
    long long lastRow = 0;
    bool any = false;
    for (const auto& [id, box] : boxes) {
        if (box.width <= 0 || box.height <= 0)
            continue;
        firstRow_ = any ? std::min(firstRow_, box.y) : box.y;
        // The end row is exclusive: boxes at y 2 with height 3 and y 7 with height 2 give
        // firstRow_ 2, lastRow 9 and seven rows of runs.
        lastRow = any ? std::max(lastRow, box.y + box.height) : box.y + box.height;
        any = true;
    }
    if (!any)
        return;
    rowRuns_.resize(static_cast<std::size_t>(lastRow - firstRow_));
    for (const auto& [id, box] : boxes)
        if (box.width > 0)
            for (long long y = box.y; y < box.y + box.height; ++y)
                rowRuns_[static_cast<std::size_t>(y - firstRow_)].emplace_back(box.x,
                                                                               box.x + box.width);
    // Sorting first lets one pass merge overlapping and touching runs: [0,5), [3,8) and [8,9)
    // become [0,9). inAnyBox's binary search relies on the runs being disjoint.
    for (auto& runs : rowRuns_) {
        std::sort(runs.begin(), runs.end());
        std::vector<std::pair<long long, long long>> merged;
        for (const auto& run : runs)
            if (!merged.empty() && run.first <= merged.back().second)
                merged.back().second = std::max(merged.back().second, run.second);
            else
                merged.push_back(run);
        runs = std::move(merged);
    }
}

bool FreeCells::inAnyBox(long long x, long long y) const {
    if (y < firstRow_ || y - firstRow_ >= static_cast<long long>(rowRuns_.size()))
        return false;
    const auto& runs = rowRuns_[static_cast<std::size_t>(y - firstRow_)];
    // The last run starting at or before x is the only one that can hold it.
    auto after =
        std::upper_bound(runs.begin(), runs.end(), x,
                         [](long long value, const auto& run) { return value < run.first; });
    return after != runs.begin() && x < std::prev(after)->second;
}

bool FreeCells::operator()(long long x, long long y) const {
    if (x < 0 || y < 0 || (reserved_ != nullptr && reserved_->count({x, y}) > 0))
        return false;
    const long long rows = canvas_.empty() ? 0 : static_cast<long long>(canvas_[0].size());
    // Cells beyond the right or bottom edge have no character to read, so only the boxes can block
    // them; negative ones were refused above because the canvas cannot grow that way.
    if (x >= static_cast<long long>(canvas_.size()) || y >= rows)
        return !inAnyBox(x, y);
    return canvas_[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)] == " " &&
           !inAnyBox(x, y);
}

bool FreeCells::run(long long y, long long a, long long b) const {
    for (long long x = std::min(a, b); x <= std::max(a, b); ++x)
        if (!(*this)(x, y))
            return false;
    return true;
}

} // namespace mermaid::text
