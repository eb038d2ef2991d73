#pragma once
// The scroll bar's view of a conversation's laid-out rows without laying them out: each row's
// remembered height (or, for a row never measured, the mean of the heights that are known), the
// gaps between rows and the insets around them give the whole height and where each row starts,
// so the bar's size and position are right for rows the list has not built, and a place on the
// bar maps to a row and a distance into it.
//
// A plain value; main thread like the view that owns it.

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace tolvan {

class ConversationExtent {
public:
    /// A row's height when no row's height is known at all.
    static constexpr double fallbackHeight = 120;

    /// The rows' heights in list order (none: not known), the gap between rows and the inset
    /// above the first row and below the last.
    void reset(std::vector<std::optional<double>> heights, double spacing, double inset);
    /// A row was measured.
    void measured(std::size_t index, double height);
    std::size_t count() const { return heights_.size(); }
    const std::vector<std::optional<double>>& heights() const { return heights_; }

    /// The height of every row with the gaps and insets.
    double total() const;
    /// Where the row at `index` starts, from the top of the content (index == count(): the end).
    double top(std::size_t index) const;
    /// The row at `y` and the distance from its top; the last row past the end, the first
    /// before the start; nothing without rows.
    std::optional<std::pair<std::size_t, double>> at(double y) const;

private:
    double height(std::size_t index) const;
    void sum() const;

    std::vector<std::optional<double>> heights_;
    double spacing_ = 0;
    double inset_ = 0;
    mutable std::vector<double> tops_;
    mutable bool summed_ = false;
};

} // namespace tolvan
