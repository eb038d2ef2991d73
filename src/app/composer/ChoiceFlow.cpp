#include "app/composer/ChoiceFlow.hpp"

#include <algorithm>
#include <cstddef>

namespace tolvan {

double PaneChoiceFlow::height(double chipHeight, double gap) const {
    return lines > 0 ? lines * chipHeight + (lines - 1) * gap : 0;
}

PaneChoiceFlow PaneChoiceFlow::of(const std::vector<double>& widths, double rowWidth, double gap,
                                  int maxLines) {
    PaneChoiceFlow flow;
    if (widths.empty())
        return flow;
    const double row = std::max(0.0, rowWidth);
    maxLines = std::max(1, maxLines);
    std::size_t at = 0;
    double x = 0;
    int line = 0;
    // Whole lines while more than the last allowed one remains.
    for (; at < widths.size(); ++at) {
        const double width = std::min(std::max(0.0, widths[at]), row);
        const bool fits = x == 0 || x + gap + width <= row;
        if (!fits) {
            if (line + 1 == maxLines)
                break;
            ++line;
            x = 0;
        }
        const double left = x == 0 ? 0 : x + gap;
        flow.chips.push_back({line, left, width});
        x = left + width;
    }
    flow.lines = line + 1;
    if (at == widths.size())
        return flow;
    // The last line holds the rest: the chips already on it and every one left, sharing the
    // row so that the narrow ones keep their width and the wide ones shrink alike.
    std::size_t first = at;
    while (first > 0 && flow.chips[first - 1].line == line)
        --first;
    flow.chips.resize(first);
    std::vector<double> natural;
    for (std::size_t i = first; i < widths.size(); ++i)
        natural.push_back(std::max(0.0, widths[i]));
    const double room = std::max(0.0, row - gap * static_cast<double>(natural.size() - 1));
    std::vector<double> sorted = natural;
    std::ranges::sort(sorted);
    double left = room, share = room;
    std::size_t count = sorted.size();
    for (double width : sorted) {
        share = left / static_cast<double>(count);
        if (width > share)
            break;
        left -= width;
        --count;
        share = count > 0 ? left / static_cast<double>(count) : left;
    }
    double place = 0;
    for (double width : natural) {
        const double shown = std::min(width, share);
        flow.chips.push_back({line, place, shown});
        place += shown + gap;
    }
    return flow;
}

} // namespace tolvan
