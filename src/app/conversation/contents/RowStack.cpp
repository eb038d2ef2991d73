/*
 * Lays children out from top to bottom using heights cached per offered width. Both the total size
 * and the child positions read the same measurements, so a placement agrees with the size reported
 * before it as long as the cache holds. The caller must report replaced children, because only a
 * changed count is noticed here.
 */
#include "app/conversation/contents/RowStack.hpp"

#include <algorithm>

namespace tolvan {

const std::vector<StackSize>& RowStack::measured(std::size_t children, std::optional<double> width,
                                                 const Measure& measure) {
    // A window dragged wider and narrower offers many widths between two changes of the
    // children; only the last few are worth keeping.
    if (sizes_.size() >= widthsKept && !sizes_.contains(width))
        sizes_.clear();
    std::vector<StackSize>& sizes = sizes_[width];
    // A differing count means the entry is new or stale. Children swapped one for one keep the
    // count, so only childrenChanged drops their old heights.
    if (sizes.size() != children) {
        sizes.clear();
        for (std::size_t child = 0; child < children; ++child)
            sizes.push_back(measure(child, width));
    }
    return sizes;
}

StackSize RowStack::size(std::size_t children, std::optional<double> width,
                         const Measure& measure) {
    // Without this return, children - 1 below would wrap around to a huge unsigned number.
    if (children == 0)
        return {};
    StackSize total;
    for (const StackSize& child : measured(children, width, measure)) {
        total.width = std::max(total.width, child.width);
        total.height += child.height;
    }
    total.height += spacing_ * static_cast<double>(children - 1);
    return total;
}

std::vector<double> RowStack::place(std::size_t children, std::optional<double> width, double top,
                                    const Measure& measure) {
    std::vector<double> tops;
    // With spacing 8, top 100 and heights 10, 20 and 30, the tops are 100, 118 and 146, while size
    // reports a height of 76.
    double y = top;
    for (const StackSize& child : measured(children, width, measure)) {
        tops.push_back(y);
        y += child.height + spacing_;
    }
    return tops;
}

StackSize Fill::size(std::optional<double> width, std::optional<double> height, StackSize given) {
    return {width.value_or(given.width), height.value_or(given.height)};
}

} // namespace tolvan
