/*
 * Turns row heights, some unknown, into a table of row starts that answers both where a row is and
 * which row is at a place. Changes only clear summed_; the next query rebuilds the table once
 * through sum().
 */
#include "app/conversation/rows/ConversationExtent.hpp"

#include <algorithm>

namespace tolvan {

void ConversationExtent::reset(std::vector<std::optional<double>> heights, double spacing,
                               double inset) {
    heights_ = std::move(heights);
    spacing_ = spacing;
    inset_ = inset;
    summed_ = false;
}

void ConversationExtent::measured(std::size_t index, double height) {
    // Written as a negation so that NaN is refused too; an unchanged height keeps the table.
    if (index >= heights_.size() || !(height > 0) || heights_[index] == height)
        return;
    heights_[index] = height;
    summed_ = false;
}

double ConversationExtent::height(std::size_t index) const {
    return heights_[index].value_or(0);
}

void ConversationExtent::sum() const {
    if (summed_)
        return;
    double known = 0;
    std::size_t counted = 0;
    for (const auto& h : heights_)
        if (h) {
            known += *h;
            ++counted;
        }
    // Heights 100, unknown, 200 give 150; with spacing 10 and inset 5 the tops are 5, 115, 275,
    // the end 475 and the total 480.
    const double estimate = counted > 0 ? known / static_cast<double>(counted) : fallbackHeight;
    tops_.resize(heights_.size() + 1);
    double y = inset_;
    for (std::size_t i = 0; i < heights_.size(); ++i) {
        tops_[i] = y;
        y += heights_[i].value_or(estimate) + (i + 1 < heights_.size() ? spacing_ : 0);
    }
    tops_[heights_.size()] = y;
    summed_ = true;
}

double ConversationExtent::total() const {
    sum();
    return tops_.back() + inset_;
}

double ConversationExtent::top(std::size_t index) const {
    sum();
    return tops_[std::min(index, heights_.size())];
}

std::optional<std::pair<std::size_t, double>> ConversationExtent::at(double y) const {
    if (heights_.empty())
        return std::nullopt;
    sum();
    // The last row starting at or above y.
    const auto after = std::upper_bound(tops_.begin(), tops_.end() - 1, y);
    // The search leaves out the end entry, so a place past the end gives the last row. A gap
    // belongs to the row above it.
    const std::size_t index =
        after == tops_.begin() ? 0 : static_cast<std::size_t>(after - tops_.begin()) - 1;
    return std::pair(index, std::max(0.0, y - tops_[index]));
}

} // namespace tolvan
