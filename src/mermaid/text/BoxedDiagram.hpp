#pragma once
// What the class and ER text renderers share: both draw boxes of stacked sections and route
// their relations between the boxes on whatever cells are still blank.

#include "mermaid/text/TextTypes.hpp"

#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace mermaid::text {

/// A box of sections (a class or an entity) and where it lies on the canvas.
struct PlacedBox {
    std::vector<std::vector<std::string>> sections;
    long long x = 0, y = 0, width = 0, height = 0;
    /// The room between the frame and the text on either side.
    long long padding = 1;
};

/// How a relation's line takes one cell: along the row, up the column, or turning there (a
/// corner or an end's marker). A cell two lines take reads as two only where both run straight
/// through it, one level and one upright.
struct LineMark {
    bool level = false, upright = false, turn = false;
};

/// The cells one relation's line took, and the ids of the boxes it joins; `label`, the cells
/// its label's letters were written in (empty when it has none, or where they were not traced).
struct TracedLine {
    std::string from, to;
    std::map<std::pair<long long, long long>, LineMark> cells;
    std::vector<std::pair<long long, long long>> label;
};

/// Whether a character belongs to a box's frame rather than to its text.
bool isBoxFrameChar(const std::string& ch);

/// Draws one cell of a relation's line (`upright` for a vertical run); where the line crosses
/// one running the other way the cell shows both: a crossing.
void drawLineCell(long long x, long long y, const std::string& ch, bool upright, bool ascii,
                  Canvas& canvas, RoleCanvas& roles);

/// The cells a relation's line may still take: blank ones inside the canvas, any outside it (the
/// canvas grows), never one inside a box or one kept for relation ends.
class FreeCells {
public:
    FreeCells(const Canvas& canvas, const std::unordered_map<std::string, PlacedBox>& boxes,
              const std::set<std::pair<long long, long long>>* reserved = nullptr);

    bool operator()(long long x, long long y) const;
    /// Every cell of row `y` from column `a` to column `b` (either order) is free.
    bool run(long long y, long long a, long long b) const;
    /// The cell lies inside one of the boxes, whatever is drawn there.
    bool inAnyBox(long long x, long long y) const;

private:
    const Canvas& canvas_;
    const std::set<std::pair<long long, long long>>* reserved_;
    /// The columns the boxes cover, per row from firstRow_: sorted, disjoint [start, end) runs,
    /// so that a cell is looked up in time logarithmic in the boxes of its row (a scan of every
    /// box per cell made a long ER chain take minutes).
    std::vector<std::vector<std::pair<long long, long long>>> rowRuns_;
    long long firstRow_ = 0;
};

} // namespace mermaid::text
