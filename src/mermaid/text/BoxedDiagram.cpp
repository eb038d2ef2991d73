#include "mermaid/text/BoxedDiagram.hpp"

#include <algorithm>
#include <unordered_set>

namespace mermaid::text {

bool isBoxFrameChar(const std::string& ch) {
    static const std::unordered_set<std::string> set = {
        "┌", "┐", "└", "┘", "├", "┤", "┬", "┴", "┼", "│", "─", "╭", "╮", "╰", "╯", "+", "-", "|"};
    return set.count(ch) > 0;
}

bool FreeCells::inAnyBox(long long x, long long y) const {
    for (const auto& [id, box] : boxes_)
        if (box.x <= x && x < box.x + box.width && box.y <= y && y < box.y + box.height)
            return true;
    return false;
}

bool FreeCells::operator()(long long x, long long y) const {
    if (x < 0 || y < 0 || (reserved_ != nullptr && reserved_->count({x, y}) > 0))
        return false;
    const long long rows = canvas_.empty() ? 0 : static_cast<long long>(canvas_[0].size());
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
