#pragma once
// Chips laid out in lines: the rule a pane cell's light choices and a reply strip's follow-ups
// share, so that a narrow pane shows every choice instead of cutting the row at its edge.
//
// Threads: any; pure.

#include <vector>

namespace tolvan {

/// Where a row of chips (a cell's light choices, a reply strip's follow-ups) stand in a row
/// `rowWidth` wide: each chip its natural width (its label and padding), in lines filled in
/// turn, `gap` between chips; a chip wider than the row alone takes the row (only its own label
/// is elided). Past `maxLines` the chips
/// left share the last line: the narrow ones keep their width, the wide ones shrink alike.
struct PaneChoiceFlow {
    struct Chip {
        int line = 0;
        double x = 0;
        double width = 0;
        bool operator==(const Chip&) const = default;
    };
    std::vector<Chip> chips;
    int lines = 0;
    bool operator==(const PaneChoiceFlow&) const = default;

    /// The lines' height, chips `chipHeight` high and `gap` apart; 0 without chips.
    double height(double chipHeight, double gap) const;
    static PaneChoiceFlow of(const std::vector<double>& widths, double rowWidth, double gap,
                             int maxLines);
};

} // namespace tolvan
