/*
 * Puts edge labels and frame titles into a drawn text canvas, finding clear room and adding
 * columns or rows when there is none. The constructor marks cells covered by nodes, ownCell
 * records which edge drew a cell, and turn mirrors those records. From them place derives an
 * edge's straight runs, ranks spots along them, tests the spots with fits and calls grow when none
 * will do; placeTitle works similarly inside a frame. Canvas, role canvas and owner_ share one
 * x-then-y layout and must keep equal sizes, so insertions change all three while shiftPast moves
 * the stored positions.
 */
#include "mermaid/text/LabelPlacement.hpp"

#include "mermaid/text/Canvas.hpp"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace mermaid::text {

namespace label_placement_cpp {

// Marks kept in owner_ in place of an edge index. They are negative so that a test for owner >= 0
// is enough before using the value to index cells_.
constexpr int kNone = -1;
constexpr int kSeveral = -2;
constexpr int kInsideNode = -3;

// One bit per side, so a cell's arms combine with | and a single side is tested with &.
enum Arm { up = 1, down = 2, left = 4, right = 8 };

// True for straight pieces alone: corners, junctions and heads give false. Some of these
// characters also occur in ordinary words, so runsOf, ownStraight and fits check the cell's role
// as well.
bool isHorizontal(std::string_view ch) {
    return ch == "─" || ch == "━" || ch == "┄" || ch == "═" || ch == "╌" || ch == "-" ||
           ch == "=" || ch == ".";
}

bool isVertical(std::string_view ch) {
    return ch == "│" || ch == "┃" || ch == "┆" || ch == "║" || ch == "╎" || ch == "|" ||
           ch == ":" || ch == "H" || ch == "‖";
}

/// The sides a drawn cell's lines leave it by. Letters never have any, whatever they look like
/// ("-" in a label is no line), so the caller asks only for cells of the structure.
int armsOf(std::string_view ch) {
    // A head has one arm, on the side its line arrives from and not the side it points to: "►" has
    // left, "▼" has up. The keys view string literals, which outlive the static table.
    static const std::unordered_map<std::string_view, int> table = {
        {"─", left | right},
        {"━", left | right},
        {"┄", left | right},
        {"═", left | right},
        {"╌", left | right},
        {"-", left | right},
        {"=", left | right},
        {".", left | right},
        {"│", up | down},
        {"┃", up | down},
        {"┆", up | down},
        {"║", up | down},
        {"╎", up | down},
        {"|", up | down},
        {":", up | down},
        {"H", up | down},
        {"‖", up | down},
        {"┌", down | right},
        {"┐", down | left},
        {"└", up | right},
        {"┘", up | left},
        {"╭", down | right},
        {"╮", down | left},
        {"╰", up | right},
        {"╯", up | left},
        {"╔", down | right},
        {"╗", down | left},
        {"╚", up | right},
        {"╝", up | left},
        {"├", up | down | right},
        {"┤", up | down | left},
        {"┬", down | left | right},
        {"┴", up | left | right},
        {"┼", up | down | left | right},
        {"╟", up | down | right},
        {"╢", up | down | left},
        {"+", up | down | left | right},
        {"►", left},
        {">", left},
        {"◄", right},
        {"<", right},
        {"▼", up},
        {"v", up},
        {"▲", down},
        {"^", down},
    };
    // An unknown character has no arms, so two such cells never count as joined.
    const auto found = table.find(ch);
    return found == table.end() ? 0 : found->second;
}

bool isDouble(std::string_view ch) {
    return ch == "═" || ch == "║" || ch == "╔" || ch == "╗" || ch == "╚" || ch == "╝" ||
           ch == "╟" || ch == "╢";
}

// Counts bytes: a box-drawing character takes several in UTF-8, an ASCII one exactly one.
bool isAsciiCell(std::string_view ch) {
    return ch.size() == 1;
}

/// The line a cell added between two joined cells shows: the straight one beside it, else the
/// plain line of the pair's kind.
std::string continuation(std::string_view a, std::string_view b, bool horizontal) {
    // Cell b is asked first, so when both are straight but of different kinds the new cell looks
    // like the right or lower one. Between "├" and "─" the result is "─".
    const auto straight = horizontal ? isHorizontal : isVertical;
    if (straight(b))
        return std::string(b);
    if (straight(a))
        return std::string(a);
    // Reached when neither cell is straight along this direction, as between two corners or a
    // border and a head. "╔" beside "╗" gives "═", "+" beside ">" gives "-", and "┌" beside "┐"
    // gives "─". One double cell is enough for a double line, while the ASCII form needs both
    // cells to be ASCII.
    if (isDouble(a) || isDouble(b))
        return horizontal ? "═" : "║";
    if (isAsciiCell(a) && isAsciiCell(b))
        return horizontal ? "-" : "|";
    return horizontal ? "─" : "│";
}

/// Whether a line joins two neighbouring cells (a's arm `out` meets b's arm `in`). A head always
/// takes a line before it: in ASCII it stands right against the node's border it leaves.
bool joined(std::string_view a, std::optional<CharRole> roleA, std::string_view b,
            std::optional<CharRole> roleB, int out, int in) {
    // The head's own arm decides, whatever the other cell is. A border "│" followed by "►" counts
    // as joined although "│" has no right arm; without this no line could be drawn out between a
    // node and a head touching it.
    if (roleB == CharRole::arrow && (armsOf(b) & in))
        return true;
    if (roleA == CharRole::arrow && (armsOf(a) & out))
        return true;
    return (armsOf(a) & out) && (armsOf(b) & in);
}

/// Who draws a cell added between two joined ones: the edge drawing either when the other is
/// nobody's or the same edge's; several when two edges meet there.
int joinedOwner(int a, int b) {
    // Tested before the negative cases so that two equal marks survive: kInsideNode on both sides
    // stays kInsideNode. For the rest, -1 and 2 give 2, 0 and 1 give kSeveral, and two different
    // marks give kNone.
    if (a == b)
        return a;
    if (a < 0 && b < 0)
        return kNone;
    if (a < 0)
        return b == kSeveral ? kSeveral : b;
    if (b < 0)
        return a == kSeveral ? kSeveral : a;
    return kSeveral;
}

/// A frame's or node's side goes on as a border, anything else as a line.
std::optional<CharRole> joinedRole(std::optional<CharRole> a, std::optional<CharRole> b) {
    // The distinction matters later: runsOf and ownStraight accept the line role alone, so a
    // lengthened frame side is not taken for a stretch of edge a label may sit on.
    if (a == CharRole::border && b == CharRole::border)
        return CharRole::border;
    return CharRole::line;
}

} // namespace label_placement_cpp

using namespace label_placement_cpp;

// Nodes need their drawing and coordinates by now, since their cells are marked here and not
// looked up again. The role canvas is grown to the canvas's extent and owner_ takes the canvas's
// size, so that one position is good for all three grids.
LabelPlacer::LabelPlacer(AsciiGraph& graph, std::size_t edgeCount)
    : graph_(graph), cells_(edgeCount) {
    const auto [maxX, maxY] = getCanvasSize(graph_.canvas);
    increaseRoleCanvasSize(graph_.roleCanvas, maxX, maxY);
    owner_.assign(graph_.canvas.size(),
                  std::vector<int>(graph_.canvas.empty() ? 0 : graph_.canvas[0].size(), kNone));
    // A node's inside is no free room, though its padding is blank.
    for (const AsciiNode& node : graph_.nodes) {
        // A node that was not drawn covers no cells.
        if (!node.drawingCoord || !node.drawing)
            continue;
        const DrawingCoord at = *node.drawingCoord;
        for (std::size_t x = 0; x < node.drawing->size(); ++x)
            for (std::size_t y = 0; y < (*node.drawing)[x].size(); ++y) {
                const long long cx = at.x + static_cast<long long>(x);
                const long long cy = at.y + static_cast<long long>(y);
                // Signed arithmetic lets a drawing that starts left of or above the canvas be
                // clipped cell by cell, where an unsigned sum would wrap. The test against
                // owner_.size() also comes before owner_[0] is read, which an empty canvas does
                // not have.
                if (cx >= 0 && cy >= 0 && cx < static_cast<long long>(owner_.size()) &&
                    cy < static_cast<long long>(owner_[0].size()))
                    owner_[static_cast<std::size_t>(cx)][static_cast<std::size_t>(cy)] =
                        kInsideNode;
            }
    }
}

// Records that an edge drew a cell, to be called for the cells of an edge before place is asked
// for its label. Positions off the grid and unknown edges are ignored.
void LabelPlacer::ownCell(std::size_t edge, long long x, long long y) {
    if (x < 0 || y < 0 || x >= static_cast<long long>(owner_.size()) ||
        y >= static_cast<long long>(owner_[0].size()) || edge >= cells_.size())
        return;
    int& owner = owner_[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)];
    // Node cells keep their mark and are not listed for the edge either, so a label cannot be led
    // onto a node by a line that touches it.
    if (owner == kInsideNode)
        return;
    // The first edge takes the cell, the same edge may claim it again without effect, and a second
    // edge turns it into kSeveral. After edges 0 and 1 the owner is -2, which equals neither
    // index, so ownStraight refuses the cell to both.
    if (owner == kNone)
        owner = static_cast<int>(edge);
    else if (owner != static_cast<int>(edge))
        owner = kSeveral;
    // Shared cells are listed for every edge that claims them, and a repeated claim is listed
    // twice; runsOf drops the repeats.
    cells_[edge].push_back({x, y});
}

// Mirrors the ownership records to match a canvas that is flipped; the canvas itself is not
// touched here. maxX and maxY are the last valid indexes, not sizes, or cells_ and owner_ would
// disagree. Positions in added_ are not converted, so a turn belongs before any column or row is
// inserted.
void LabelPlacer::turn(bool flipVertically, bool mirrorHorizontally, long long maxX,
                       long long maxY) {
    if (flipVertically)
        for (auto& column : owner_)
            std::reverse(column.begin(), column.end());
    if (mirrorHorizontally)
        std::reverse(owner_.begin(), owner_.end());
    for (auto& cells : cells_)
        for (auto& [x, y] : cells) {
            // With maxY 9, row 2 becomes row 7, the same place the reversed column puts it.
            if (flipVertically)
                y = maxY - y;
            if (mirrorHorizontally)
                x = maxX - x;
        }
}

// Anything off the canvas reads as a space, so room past the right and lower edges counts as free
// and write can grow into it. The space is static because a reference is returned. A reference
// into the canvas does not survive an insertion.
const std::string& LabelPlacer::at(long long x, long long y) const {
    static const std::string space = " ";
    if (x < 0 || y < 0 || x >= static_cast<long long>(graph_.canvas.size()) ||
        y >= static_cast<long long>(graph_.canvas[static_cast<std::size_t>(x)].size()))
        return space;
    return graph_.canvas[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)];
}

std::optional<CharRole> LabelPlacer::roleAt(long long x, long long y) const {
    if (x < 0 || y < 0 || x >= static_cast<long long>(graph_.roleCanvas.size()) ||
        y >= static_cast<long long>(graph_.roleCanvas[static_cast<std::size_t>(x)].size()))
        return std::nullopt;
    return graph_.roleCanvas[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)];
}

// Off the grid nobody owns a cell. The row is checked against its own column, which keeps this
// usable while insertRowAfter has lengthened some columns and not yet the others.
int LabelPlacer::ownerAt(long long x, long long y) const {
    if (x < 0 || y < 0 || x >= static_cast<long long>(owner_.size()) ||
        y >= static_cast<long long>(owner_[static_cast<std::size_t>(x)].size()))
        return kNone;
    return owner_[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)];
}

// A space alone is not enough: the gap between two words of a label carries the text role, and a
// node's padding carries kInsideNode. Both look empty and must not be written over.
bool LabelPlacer::blank(long long x, long long y) const {
    return at(x, y) == " " && roleAt(x, y) != CharRole::text && ownerAt(x, y) != kInsideNode;
}

// Whether the cell is a straight piece that this edge alone drew. Crossings shared with another
// edge fail on the owner, corners, junctions and heads on the role or the character.
bool LabelPlacer::ownStraight(std::size_t edge, long long x, long long y, Axis axis) const {
    const std::string& ch = at(x, y);
    return ownerAt(x, y) == static_cast<int>(edge) && roleAt(x, y) == CharRole::line &&
           (axis == Axis::horizontal ? isHorizontal(ch) : isVertical(ch));
}

// Collects the edge's line cells into unbroken stretches, with both ends inclusive. Roles are read
// afresh, so cells that a label has since covered drop out. The edge must be a valid index, which
// place has checked.
std::vector<LabelPlacer::Run> LabelPlacer::runsOf(std::size_t edge) const {
    std::vector<std::pair<long long, long long>> across, upright;
    for (const auto& [x, y] : cells_[edge]) {
        const std::string& ch = at(x, y);
        if (roleAt(x, y) != CharRole::line)
            continue;
        // Pairs hold the coordinate that stays constant first, so that sorting puts the cells of
        // one row, or one column, side by side and in order.
        if (isHorizontal(ch))
            across.push_back({y, x});
        else if (isVertical(ch))
            upright.push_back({x, y});
    }
    std::vector<Run> runs;
    const auto collect = [&runs](std::vector<std::pair<long long, long long>>& cells, Axis axis) {
        std::sort(cells.begin(), cells.end());
        // A repeated cell would end the run early, because the loop below expects each coordinate
        // to be exactly one more than the last.
        cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
        for (std::size_t i = 0; i < cells.size();) {
            std::size_t j = i;
            // Columns 3, 4, 5 and 8 of row 5 become two runs, 3 to 5 and 8 to 8. The change of the
            // first coordinate ends a run too, so neighbouring rows are not strung together.
            while (j + 1 < cells.size() && cells[j + 1].first == cells[i].first &&
                   cells[j + 1].second == cells[j].second + 1)
                ++j;
            runs.push_back({axis, cells[i].first, cells[i].second, cells[j].second});
            i = j + 1;
        }
    };
    collect(across, Axis::horizontal);
    collect(upright, Axis::vertical);
    return runs;
}

// Lists places for the label, best score first, without asking whether they are free; that is left
// to fits. Both lines and, when nothing is preferred, runs must be non-empty, since their first
// elements are read.
std::vector<LabelPlacer::Candidate>
LabelPlacer::candidates(std::size_t edge, const std::vector<Run>& runs,
                        const std::vector<std::vector<std::string>>& lines,
                        std::optional<std::pair<long long, long long>> preferred) const {
    (void)edge;
    const long long height = static_cast<long long>(lines.size());
    std::vector<long long> widths;
    for (const auto& line : lines)
        widths.push_back(static_cast<long long>(line.size()));
    const long long first = widths.front();
    // Where the label is wanted: where the drawing put it, else the middle of the longest run.
    long long px = 0, py = 0;
    // The preferred point is the start of the first line and the top row, so it is turned into the
    // label's middle here. With start 10 and width 5 the middle is 12, and centring there yields
    // 12 - 2 = 10 again.
    if (preferred) {
        px = preferred->first + first / 2;
        py = preferred->second + height / 2;
    } else {
        // The comparison is strict, so the first of several equally long runs is kept.
        const Run* longest = &runs.front();
        for (const Run& r : runs)
            if (r.to - r.from > longest->to - longest->from)
                longest = &r;
        const long long middle = longest->from + (longest->to - longest->from) / 2;
        px = longest->axis == Axis::horizontal ? middle : longest->fixed;
        py = longest->axis == Axis::horizontal ? longest->fixed : middle;
    }
    std::vector<Candidate> out;
    const auto centred = [&](long long cx, long long top, long long penalty) {
        Candidate c;
        c.top = top;
        for (long long w : widths)
            c.starts.push_back(cx - w / 2);
        // A row off counts as much as two columns. For a one-line label wanted on its line, the
        // spot directly above costs 2 + 3 = 5, so spots on the line up to four columns away come
        // before it, and one five away wins the tie by having been made earlier.
        c.score = std::llabs(cx - px) + 2 * std::llabs(top + height / 2 - py) + penalty;
        out.push_back(std::move(c));
    };
    const auto aligned = [&](long long edgeX, bool leftAligned, long long top, long long penalty) {
        Candidate c;
        c.top = top;
        long long widest = 0;
        for (long long w : widths) {
            // edgeX is the label's first cell when left aligned and its last when not: with edgeX
            // 10 and width 4 the line covers 7 to 10. Lines of different widths thus keep an even
            // side towards the stretch.
            c.starts.push_back(leftAligned ? edgeX : edgeX - w + 1);
            widest = std::max(widest, w);
        }
        const long long cx = leftAligned ? edgeX + widest / 2 : edgeX - widest / 2;
        c.score = std::llabs(cx - px) + 2 * std::llabs(top + height / 2 - py) + penalty;
        out.push_back(std::move(c));
    };
    if (preferred) {
        centred(preferred->first + first / 2, preferred->second, 0);
        // Other scores are sums of distances and penalties and cannot fall below 0, so -1 makes
        // the preferred place the first one tried.
        out.back().score = -1;
    }
    for (const Run& r : runs) {
        // With a run from 2 to 8 and width 3, the starts are 3, 4 and 5, so at least cells 2 and 8
        // stay visible. Labels of several lines are not laid on a horizontal stretch, as one row
        // of them would cover it and the others hang off it.
        if (r.axis == Axis::horizontal) {
            // On the line, with a cell of it left on either side; or just above or below it.
            if (height == 1)
                for (long long s = r.from + 1; s + first <= r.to; ++s)
                    centred(s + first / 2, r.fixed, 0);
            // The label's middle may stand over any cell of the run, ends included, so its text
            // can reach past them. Above the line the top is r.fixed - height, which makes the
            // last row the one just over it.
            for (long long cx = r.from; cx <= r.to; ++cx) {
                centred(cx, r.fixed - height, 3);
                centred(cx, r.fixed + 1, 3);
            }
        } else {
            // Across the line, or beside it one cell away.
            for (long long top = r.from + 1; top + height <= r.to; ++top)
                centred(r.fixed, top, 0);
            // Beside the stretch the label may use its full length, since it covers none of it;
            // across it, one cell is kept at either end.
            for (long long top = r.from; top + height <= r.to + 1; ++top) {
                aligned(r.fixed + 2, true, top, 2);
                aligned(r.fixed - 2, false, top, 2);
            }
        }
    }
    // Best first, ties in the order made. The places of a long run number in the thousands:
    // sorting their scores and positions moves sixteen bytes each, where sorting the places
    // themselves moved their lists of line starts.
    std::vector<std::pair<long long, std::size_t>> order;
    order.reserve(out.size());
    for (std::size_t i = 0; i < out.size(); ++i)
        order.emplace_back(out[i].score, i);
    std::sort(order.begin(), order.end());
    std::vector<Candidate> sorted;
    sorted.reserve(out.size());
    for (const auto& [score, i] : order)
        sorted.push_back(std::move(out[i]));
    return sorted;
}

// Tests a place against the drawing as it stands now, so an earlier answer is void once something
// has been written or inserted. Every cell must be usable, the ends of each line need a margin,
// and the rows above and below must hold no text.
bool LabelPlacer::fits(std::size_t edge, const Candidate& c,
                       const std::vector<std::vector<std::string>>& lines) const {
    const long long width = static_cast<long long>(graph_.canvas.size());
    const auto usable = [&](long long x, long long y) {
        // Places left of or above the canvas are refused, while there is no limit to the right or
        // below, where write grows the grids.
        if (x < 0 || y < 0)
            return false;
        if (blank(x, y))
            return true;
        return ownStraight(edge, x, y, Axis::horizontal) || ownStraight(edge, x, y, Axis::vertical);
    };
    // Beside a label's ends: free room or a straight line, never text, a border, a turn, a
    // junction or an arrowhead, so the label reads as a word of its own and its line as a line
    // ("├─two words─►", not "├two words►").
    const auto margin = [&](long long x, long long y) {
        // Beyond the canvas nothing can touch the label, so its edge serves as a margin.
        if (x < 0 || y < 0 || x >= width)
            return true;
        if (blank(x, y))
            return true;
        const std::string& ch = at(x, y);
        // Any edge's straight piece will do here, not just the label's own, because the margin
        // cell is not written to.
        return roleAt(x, y) == CharRole::line && (isHorizontal(ch) || isVertical(ch));
    };
    const auto textAt = [&](long long x, long long y) {
        // Spaces inside a neighbouring label do not count, so only visible characters keep another
        // label away.
        return roleAt(x, y) == CharRole::text && at(x, y) != " ";
    };
    long long left = c.starts.front(), right = left;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const long long y = c.top + static_cast<long long>(i);
        const long long start = c.starts[i];
        const long long n = static_cast<long long>(lines[i].size());
        left = std::min(left, start);
        right = std::max(right, start + n - 1);
        // A label may cover its own line; a blank of it over an upright stretch would show the
        // line broken there ("│two words│" with the line under the space).
        for (long long k = 0; k < n; ++k)
            if (!usable(start + k, y) ||
                (lines[i][static_cast<std::size_t>(k)] == " " && !blank(start + k, y) &&
                 !ownStraight(edge, start + k, y, Axis::horizontal)))
                return false;
        // An empty line has no ends to keep clear. The others are checked row by row, since lines
        // of different widths end in different columns.
        if (n > 0 && (!margin(start - 1, y) || !margin(start + n, y)))
            return false;
    }
    // Nor a row of another text just above or below it: two labels would read as one.
    for (long long x = left - 1; x <= right + 1; ++x)
        if (textAt(x, c.top - 1) || textAt(x, c.top + static_cast<long long>(lines.size())))
            return false;
    return true;
}

// Writes the label without checking the place again. The owners of covered cells stay as they are;
// it is the text role that stops those cells from being taken as line or free room later.
void LabelPlacer::write(const Candidate& c, const std::vector<std::vector<std::string>>& lines,
                        bool overLinesOnly) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const long long y = c.top + static_cast<long long>(i);
        for (std::size_t k = 0; k < lines[i].size(); ++k) {
            const long long x = c.starts[i] + static_cast<long long>(k);
            // A place made without fits may start off the canvas, and the part that lies there is
            // dropped, as no grid can grow to the left or upwards here.
            if (x < 0 || y < 0)
                continue;
            const auto role = roleAt(x, y);
            // In this mode free room and the edges' lines, corners and junctions may be covered.
            // Heads, borders, other text and the cells of nodes keep what they show.
            if (overLinesOnly && !blank(x, y) && role != CharRole::line &&
                role != CharRole::corner && role != CharRole::junction)
                continue;
            // All three grids are extended together, because owner_ has to cover each cell the
            // canvas has. New cells belong to nobody.
            if (x >= static_cast<long long>(graph_.canvas.size()) ||
                y >= static_cast<long long>(graph_.canvas[0].size())) {
                increaseSize(graph_.canvas, x, y);
                increaseRoleCanvasSize(graph_.roleCanvas, x, y);
                const std::size_t rows = graph_.canvas[0].size();
                owner_.resize(graph_.canvas.size());
                for (auto& column : owner_)
                    column.resize(rows, kNone);
            }
            graph_.canvas[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)] = lines[i][k];
            // Spaces of the label get the role too, which keeps blank from offering the gap
            // between its words to another label.
            setRole(graph_.roleCanvas, x, y, CharRole::text);
        }
    }
}

// Whether a column can go between c and c + 1 without tearing anything apart. In each row one of
// the two cells must be blank or a line must join them, so that insertColumnAfter can carry it on.
bool LabelPlacer::columnInsertable(long long c) const {
    if (c < 0 || c + 1 >= static_cast<long long>(graph_.canvas.size()))
        return false;
    const auto& a = graph_.canvas[static_cast<std::size_t>(c)];
    const auto& b = graph_.canvas[static_cast<std::size_t>(c) + 1];
    for (std::size_t y = 0; y < a.size() && y < b.size(); ++y) {
        const long long yy = static_cast<long long>(y);
        // Text on either side rules the column out, blanks of a label included, so a word or a
        // phrase is never pulled apart.
        if (roleAt(c, yy) == CharRole::text || roleAt(c + 1, yy) == CharRole::text)
            return false;
        if (a[y] == " " || b[y] == " ")
            continue;
        // Two drawn cells that merely touch, such as "│" next to "│", would be left with a gap
        // between them.
        if (!joined(a[y], roleAt(c, yy), b[y], roleAt(c + 1, yy), right, left))
            return false;
    }
    return true;
}

// The same test for a row between r and r + 1. The first column's length stands for all of them,
// which holds as long as columns are kept equally long.
bool LabelPlacer::rowInsertable(long long r) const {
    if (graph_.canvas.empty() || r < 0 || r + 1 >= static_cast<long long>(graph_.canvas[0].size()))
        return false;
    for (std::size_t x = 0; x < graph_.canvas.size(); ++x) {
        const long long xx = static_cast<long long>(x);
        const std::string& a = graph_.canvas[x][static_cast<std::size_t>(r)];
        const std::string& b = graph_.canvas[x][static_cast<std::size_t>(r) + 1];
        if (roleAt(xx, r) == CharRole::text || roleAt(xx, r + 1) == CharRole::text)
            return false;
        if (a == " " || b == " ")
            continue;
        if (!joined(a, roleAt(xx, r), b, roleAt(xx, r + 1), down, up))
            return false;
    }
    return true;
}

// Moves stored positions that lie past the insertion and leaves the grids to the caller. The cell
// at the given index stays where it is; those beyond it go up by one.
void LabelPlacer::shiftPast(long long at, bool column) {
    // The order of entries matters: each index refers to the drawing as it was at that moment, and
    // place replays the list from the start.
    added_.emplace_back(at, column);
    for (auto& cells : cells_)
        for (auto& [x, y] : cells)
            if ((column ? x : y) > at)
                ++(column ? x : y);
    // A frame's sides move with what they frame; an inverted box (nothing inside) stays.
    for (AsciiSubgraph& s : graph_.subgraphs) {
        long long& low = column ? s.minX : s.minY;
        long long& high = column ? s.maxX : s.maxY;
        if (high < low)
            continue;
        // A frame from 4 to 10 becomes 5 to 11 for an insertion after 3, 4 to 11 after 6, and
        // stays as it is after 10. An insertion between its sides therefore widens it.
        if (low > at)
            ++low;
        if (high > at)
            ++high;
    }
}

// Adds a column between c and c + 1 and draws on the lines that cross the gap. The caller must
// have had columnInsertable(c) agree, because c + 1 is read without a check and cells that do not
// join are simply parted by a blank.
void LabelPlacer::insertColumnAfter(long long c) {
    const std::size_t at = static_cast<std::size_t>(c);
    const std::size_t rows = graph_.canvas[at].size();
    std::vector<std::string> column(rows, " ");
    std::vector<std::optional<CharRole>> roles(rows);
    std::vector<int> owners(rows, kNone);
    for (std::size_t y = 0; y < rows; ++y) {
        const std::string& a = graph_.canvas[at][y];
        const std::string& b = graph_.canvas[at + 1][y];
        const long long yy = static_cast<long long>(y);
        // Between two cells of a node the new one belongs to the node as well, or its widened
        // padding would pass for free room.
        if (ownerAt(c, yy) == kInsideNode && ownerAt(c + 1, yy) == kInsideNode)
            owners[y] = kInsideNode;
        if (a == " " || b == " " || !joined(a, roleAt(c, yy), b, roleAt(c + 1, yy), right, left))
            continue;
        // The new cell is straight and joins its neighbours in turn, so the same column can be
        // inserted after repeatedly without testing again.
        column[y] = continuation(a, b, true);
        roles[y] = joinedRole(roleAt(c, yy), roleAt(c + 1, yy));
        owners[y] = joinedOwner(ownerAt(c, yy), ownerAt(c + 1, yy));
    }
    graph_.canvas.insert(graph_.canvas.begin() + static_cast<std::ptrdiff_t>(at) + 1,
                         std::move(column));
    graph_.roleCanvas.insert(graph_.roleCanvas.begin() + static_cast<std::ptrdiff_t>(at) + 1,
                             std::move(roles));
    // Inserted as a copy, since owners is read again below.
    owner_.insert(owner_.begin() + static_cast<std::ptrdiff_t>(at) + 1, owners);
    // This has to come before the new cells are listed: they lie at c + 1 and would otherwise be
    // shifted themselves, to c + 2. Rows with a negative owner belong to no single edge and are
    // not listed.
    shiftPast(c, true);
    for (std::size_t y = 0; y < rows; ++y)
        if (owners[y] >= 0)
            cells_[static_cast<std::size_t>(owners[y])].push_back(
                {c + 1, static_cast<long long>(y)});
}

// The counterpart for rows, needing rowInsertable(r) beforehand. As columns are the outer vectors,
// every one of them gets a cell inserted, and both neighbours are read before that column changes.
void LabelPlacer::insertRowAfter(long long r) {
    const std::size_t at = static_cast<std::size_t>(r);
    // Can be done first because the loop works from the grids, which this leaves alone. Cells
    // listed further down come after the shift and so keep their row, r + 1.
    shiftPast(r, false);
    for (std::size_t x = 0; x < graph_.canvas.size(); ++x) {
        const long long xx = static_cast<long long>(x);
        auto& column = graph_.canvas[x];
        const std::string a = column[at], b = column[at + 1];
        std::string cell = " ";
        std::optional<CharRole> role;
        int owner = ownerAt(xx, r) == kInsideNode && ownerAt(xx, r + 1) == kInsideNode ? kInsideNode
                                                                                       : kNone;
        if (a != " " && b != " " && joined(a, roleAt(xx, r), b, roleAt(xx, r + 1), down, up)) {
            cell = continuation(a, b, false);
            role = joinedRole(roleAt(xx, r), roleAt(xx, r + 1));
            owner = joinedOwner(ownerAt(xx, r), ownerAt(xx, r + 1));
        }
        column.insert(column.begin() + static_cast<std::ptrdiff_t>(at) + 1, cell);
        auto& roles = graph_.roleCanvas[x];
        roles.insert(roles.begin() + static_cast<std::ptrdiff_t>(at) + 1, role);
        auto& owners = owner_[x];
        owners.insert(owners.begin() + static_cast<std::ptrdiff_t>(at) + 1, owner);
        if (owner >= 0)
            cells_[static_cast<std::size_t>(owner)].push_back({xx, r + 1});
    }
}

// Enlarges the drawing once so that a label of this size should find room, and returns false if no
// insertion is possible. The given runs are out of date after a true result, so the caller has to
// collect them again.
bool LabelPlacer::grow(std::size_t edge, const std::vector<Run>& runs, long long width,
                       long long height) {
    (void)edge;
    std::vector<const Run*> order;
    for (const Run& r : runs)
        order.push_back(&r);
    // Longest stretches first, equal ones in the order given. The pointers stay valid during the
    // insertions, which change cells_ and the grids but not the runs.
    std::stable_sort(order.begin(), order.end(),
                     [](const Run* a, const Run* b) { return a->to - a->from > b->to - b->from; });
    // Searches outwards from the middle, the higher side first: for 4 to 9 it tries 6, 7, 5, 8, 4,
    // 9. Growing near the middle keeps the corners and heads at the ends away from the new room.
    const auto nearestMiddle = [](long long from, long long to,
                                  auto&& ok) -> std::optional<long long> {
        const long long middle = from + (to - from) / 2;
        for (long long d = 0; d <= to - from; ++d) {
            if (middle + d <= to && ok(middle + d))
                return middle + d;
            if (d > 0 && middle - d >= from && ok(middle - d))
                return middle - d;
        }
        return std::nullopt;
    };
    // A longer stretch of the label's own line, where it can go on the line.
    if (height == 1)
        for (const Run* r : order) {
            if (r->axis != Axis::horizontal || r->to <= r->from)
                continue;
            // The term in brackets is the number of cells between the run's ends. A run from 10 to
            // 13 has 2 of them, so a label of width 5 needs 5 + 2 - 2 = 5 columns; the run then
            // ends at 18 with 7 cells inside, one to spare on each side. A run already long enough
            // is passed over, as its length was not what kept the label off.
            const long long need = width + 2 - (r->to - r->from - 1);
            if (need <= 0)
                continue;
            const auto c =
                nearestMiddle(r->from, r->to - 1, [&](long long x) { return columnInsertable(x); });
            if (!c)
                continue;
            for (long long k = 0; k < need; ++k)
                insertColumnAfter(*c);
            return true;
        }
    // Else rows across an upright stretch, and free columns beside it.
    for (const Run* r : order) {
        if (r->axis != Axis::vertical)
            continue;
        // The gap has to lie inside the run, between two of its cells, so a run of a single cell
        // has none and can gain free columns alone.
        const auto row =
            r->to > r->from
                ? nearestMiddle(r->from, r->to - 1, [&](long long y) { return rowInsertable(y); })
                : std::nullopt;
        std::optional<long long> column;
        // Starts with the gap right beside the line and moves to the right, as far as the label
        // would reach. The first possible column is taken.
        for (long long c = r->fixed; c <= r->fixed + width + 2 && !column; ++c)
            if (columnInsertable(c))
                column = c;
        if (!row && !column)
            continue;
        // A run of two cells from 4 to 5 and a label of two rows grow by 3 to end at 8, which
        // allows tops 5 and 6 with a cell left at both ends. Inserting rows leaves x positions
        // alone, so the column found before is still right afterwards.
        if (row)
            for (long long k = 0; k < height + 1; ++k)
                insertRowAfter(*row);
        if (column)
            for (long long k = 0; k < width + 2; ++k)
                insertColumnAfter(*column);
        return true;
    }
    // No stretch of line at all (a head right against the node it leaves): a stretch is made
    // before the head.
    for (std::size_t i = 0; i < cells_[edge].size(); ++i) {
        // Copied: the insertions below move and add cells.
        const auto [x, y] = cells_[edge][i];
        if (roleAt(x, y) != CharRole::arrow)
            continue;
        const std::string& ch = at(x, y);
        // Read before anything is inserted, since ch refers into the canvas.
        const bool downward = ch == "▼" || ch == "v", upward = ch == "▲" || ch == "^";
        const bool rightward = ch == "►" || ch == ">", leftward = ch == "◄" || ch == "<";
        // The gap is on the side the line comes from: above a downward head, below an upward one.
        // Between a border and the head the new cells become line cells of this edge, and height +
        // 2 of them are just what a label across the line needs.
        if ((downward || upward) && rowInsertable(downward ? y - 1 : y)) {
            for (long long k = 0; k < height + 2; ++k)
                insertRowAfter(downward ? y - 1 : y);
            return true;
        }
        // The same sideways: width + 3 new cells hold the label, one cell at each end and one to
        // spare.
        if ((rightward || leftward) && columnInsertable(rightward ? x - 1 : x)) {
            for (long long k = 0; k < width + 3; ++k)
                insertColumnAfter(rightward ? x - 1 : x);
            return true;
        }
    }
    return false;
}

// Finds a place for an edge's label and writes it, growing the drawing if it must. preferred is
// the start of the first line and the top row, in the coordinates from before any insertion.
// Returns true when the label stands in a clear place or there was nothing to place.
bool LabelPlacer::place(std::size_t edge, const std::string& text,
                        std::optional<std::pair<long long, long long>> preferred) {
    if (text.empty() || edge >= cells_.size())
        return true;
    std::vector<std::vector<std::string>> lines;
    for (const std::string& line : splitLines(text))
        lines.push_back(characters(line));
    // The place was chosen before any label or title grew the drawing: it moves with what was
    // there. Left where it was, a label that found no room was written rows or columns away from
    // its line, in empty space or over another edge's.
    const auto moved = [&] {
        // Works on a copy, so preferred keeps its first coordinates and the whole list can be
        // replayed each time. With x at 10 and two columns added after 4, it becomes 11, then 12;
        // a column added after 10 leaves it alone.
        std::optional<std::pair<long long, long long>> at = preferred;
        if (at)
            for (const auto& [after, column] : added_)
                if ((column ? at->first : at->second) > after)
                    ++(column ? at->first : at->second);
        return at;
    };
    std::vector<Run> runs = runsOf(edge);
    // The number of rounds is limited because growing does not guarantee a fit: another label or
    // line may still be in the way. An edge without runs goes straight to grow, which can make a
    // stretch beside its head.
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (!runs.empty())
            for (const Candidate& c : candidates(edge, runs, lines, moved()))
                if (fits(edge, c, lines)) {
                    write(c, lines);
                    return true;
                }
        // The widest line sets the width, so the room made suits every line of the label.
        if (!grow(edge, runs,
                  static_cast<long long>(std::max_element(lines.begin(), lines.end(),
                                                          [](const auto& a, const auto& b) {
                                                              return a.size() < b.size();
                                                          })
                                             ->size()),
                  static_cast<long long>(lines.size())))
            break;
        // Growing has moved cells and added new ones, so the old stretches no longer match the
        // canvas.
        runs = runsOf(edge);
    }
    // No room on or beside its line even grown: the clear place nearest the one chosen for it,
    // a few rows off its line at most. Written over the lines, it cut each line it crossed.
    if (const auto at = moved()) {
        std::optional<Candidate> nearest;
        long long best = 0;
        const long long first = static_cast<long long>(lines.front().size());
        // Looks up to 3 rows and 30 columns around the wanted place, and each candidate still has
        // to pass fits.
        for (long long dy = -3; dy <= 3; ++dy)
            for (long long dx = -30; dx <= 30; ++dx) {
                // A row costs as much as three columns: one row straight up scores 3 and beats a
                // shift of four columns along the same row.
                const long long distance = 3 * std::llabs(dy) + std::llabs(dx);
                // Spares the costly fits for places no better than the one found. At equal
                // distance the earlier one stays, so a row above is preferred to a row below.
                if (nearest && distance >= best)
                    continue;
                Candidate c;
                c.top = at->second + dy;
                for (const auto& line : lines)
                    c.starts.push_back(at->first + dx + first / 2 -
                                       static_cast<long long>(line.size()) / 2);
                if (c.top < 0 || !fits(edge, c, lines))
                    continue;
                nearest = std::move(c);
                best = distance;
            }
        if (nearest) {
            write(*nearest, lines);
            return true;
        }
    }
    // The last resort covers lines but nothing else that is drawn, so parts of the label may be
    // missing. Without a preferred place nothing is written.
    if (const auto at = moved()) {
        Candidate c;
        c.top = at->second;
        const long long first = static_cast<long long>(lines.front().size());
        for (const auto& line : lines)
            c.starts.push_back(at->first + first / 2 - static_cast<long long>(line.size()) / 2);
        // Nothing the reader needs more is covered: a head, a border, another text.
        write(c, lines, true);
    }
    // Tells the caller that no clear place was found, whether or not the label was written over
    // lines above.
    return false;
}

// Writes a frame's name into the rows under its top border, widening the frame up to a few times
// if the name does not fit. The index must be valid. Lines of the name are treated as one block as
// wide as the widest.
void LabelPlacer::placeTitle(std::size_t index) {
    std::vector<std::vector<std::string>> lines;
    long long width = 0;
    for (const std::string& line : splitLines(graph_.subgraphs[index].name)) {
        lines.push_back(characters(line));
        width = std::max(width, static_cast<long long>(lines.back().size()));
    }
    // An empty name, or one of empty lines only, leaves the frame as it is.
    if (width == 0)
        return;
    const auto freeAt = [&](long long x, long long y) {
        return at(x, y) == " " && roleAt(x, y) != CharRole::text;
    };
    // The bounds are read anew in each round, since insertColumnAfter moves the frame's sides
    // through shiftPast.
    for (int attempt = 0; attempt < 6; ++attempt) {
        const AsciiSubgraph& frame = graph_.subgraphs[index];
        const long long left = frame.minX + 1, right = frame.maxX - 1;
        // Only rows between the top and bottom border are used; further lines of the name are left
        // out.
        const long long rows =
            std::min<long long>(static_cast<long long>(lines.size()), frame.maxY - frame.minY - 1);
        // The starts where every row of the title is free, nearest the centre between the
        // borders first (a title a space short of its frame's inside once stood against the
        // left border, two spaces from the right).
        const long long centre = left + (right - left + 1 - width) / 2;
        // For a frame from 4 to 16 the inside is 5 to 15, and a title of width 5 is centred at 5 +
        // (11 - 5) / 2 = 8, with three cells free on both sides.
        std::optional<long long> best;
        for (long long start = left; start + width - 1 <= right; ++start) {
            bool free = true;
            for (long long i = 0; i < rows && free; ++i)
                for (long long k = 0; k < width && free; ++k)
                    free = freeAt(start + k, frame.minY + 1 + i);
            // The strict comparison keeps the leftmost of two starts equally far from the centre.
            if (free && (!best || std::llabs(start - centre) < std::llabs(*best - centre)))
                best = start;
        }
        if (best) {
            for (long long i = 0; i < rows; ++i) {
                const auto& line = lines[static_cast<std::size_t>(i)];
                // A shorter line is centred within the block, not within the frame, so the lines
                // stay together when the block itself had to move aside.
                const long long start = *best + (width - static_cast<long long>(line.size())) / 2;
                for (std::size_t k = 0; k < line.size(); ++k) {
                    const long long x = start + static_cast<long long>(k), y = frame.minY + 1 + i;
                    graph_.canvas[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)] =
                        line[k];
                    setRole(graph_.roleCanvas, x, y, CharRole::text);
                }
            }
            return;
        }
        // Too narrow, or crossed by lines: room is made right of the last line crossing the
        // title's row, as near the frame's right side as a column goes through no node (a box
        // widened there would push its label off its middle).
        long long crossing = frame.minX;
        // Scans the title's first row alone and keeps the last cell in use. With none in use it
        // stays at the left border, and the whole inside counts as room.
        for (long long x = left; x <= right; ++x)
            if (!freeAt(x, frame.minY + 1))
                crossing = x;
        // True when the gap after c runs through a node, with node cells on both sides in some
        // row. It reads column c + 1 unchecked, so columnInsertable(c) has to be asked first, as
        // it is below.
        const auto throughNode = [&](long long c) {
            for (std::size_t y = 0; y < owner_[static_cast<std::size_t>(c)].size(); ++y)
                if (owner_[static_cast<std::size_t>(c)][y] == kInsideNode &&
                    owner_[static_cast<std::size_t>(c) + 1][y] == kInsideNode)
                    return true;
            return false;
        };
        // Two passes from the right: first gaps that spare every node, then any that can be opened
        // at all. The shared test on column skips the second pass once the first has found one.
        std::optional<long long> column;
        for (long long c = frame.maxX - 1; c >= frame.minX && !column; --c)
            if (columnInsertable(c) && !throughNode(c))
                column = c;
        for (long long c = frame.maxX - 1; c >= frame.minX && !column; --c)
            if (columnInsertable(c))
                column = c;
        if (!column)
            break;
        // With the last inner column at 9, the last crossing at 5 and width 6, 6 + 2 - 4 = 4
        // columns are added, leaving 8 free cells after the crossing. At least one is added so
        // that each round changes something. If the gap lies left of the crossing, the crossing
        // moves along and a later round has to look again.
        const long long need = std::max(1LL, width + 2 - (right - crossing));
        for (long long k = 0; k < need; ++k)
            insertColumnAfter(*column);
    }
    // No room could be made: the old way, cut at the frame.
    const AsciiSubgraph& frame = graph_.subgraphs[index];
    // The title is laid out on a canvas of its own, in coordinates relative to the frame's top
    // left corner, and then copied across.
    const Canvas label = [&] {
        Canvas c = mkCanvas(frame.maxX - frame.minX, frame.maxY - frame.minY);
        const long long centre = (frame.maxX - frame.minX) / 2;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const long long row = static_cast<long long>(i) + 1;
            // A title wider than the frame starts right after the left border: in a frame 8 wide,
            // 12 characters would start at 4 - 6 = -2 and start at 1 instead.
            const long long start =
                std::max(1LL, centre - static_cast<long long>(lines[i].size()) / 2);
            for (std::size_t j = 0; j < lines[i].size(); ++j) {
                const long long x = start + static_cast<long long>(j);
                // Cuts off what would reach the right or bottom border, so in that frame the
                // characters at 1 to 7 remain.
                if (x < frame.maxX - frame.minX && row < frame.maxY - frame.minY)
                    c[static_cast<std::size_t>(x)][static_cast<std::size_t>(row)] = lines[i][j];
            }
        }
        return c;
    }();
    for (std::size_t x = 0; x < label.size(); ++x)
        for (std::size_t y = 0; y < label[x].size(); ++y)
            if (label[x][y] != " ") {
                // Spaces are not copied, so a line crossing the title shows through between its
                // words, while the title's letters replace whatever was in their cells.
                const long long cx = frame.minX + static_cast<long long>(x);
                const long long cy = frame.minY + static_cast<long long>(y);
                if (cx < static_cast<long long>(graph_.canvas.size()) &&
                    cy < static_cast<long long>(graph_.canvas[0].size())) {
                    graph_.canvas[static_cast<std::size_t>(cx)][static_cast<std::size_t>(cy)] =
                        label[x][y];
                    setRole(graph_.roleCanvas, cx, cy, CharRole::text);
                }
            }
}

} // namespace mermaid::text
