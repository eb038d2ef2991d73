// ER diagrams as text: entity boxes grouped by connected component on a grid of rows, joined by
// horizontal or vertical lines with crow's-foot cardinality marks at both ends.

#include "mermaid/layout/GraphLayout.hpp"
#include "mermaid/parse/ErDiagram.hpp"
#include "mermaid/text/BoxDrawing.hpp"
#include "mermaid/text/BoxedDiagram.hpp"
#include "mermaid/text/Canvas.hpp"
#include "mermaid/text/DiagramText.hpp"
#include "platform/Text.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace mermaid::text {

namespace er_text_cpp {

enum class Cardinality { one, zeroOne, many, zeroMany };

std::optional<Cardinality> cardinalityFromRaw(const std::string& raw) {
    if (raw == "one")
        return Cardinality::one;
    if (raw == "zero-one")
        return Cardinality::zeroOne;
    if (raw == "many")
        return Cardinality::many;
    if (raw == "zero-many")
        return Cardinality::zeroMany;
    return std::nullopt;
}

std::string cardinalityMarker(Cardinality c, bool ascii, bool far) {
    switch (c) {
    case Cardinality::one:
        return ascii ? "|" : "│";
    case Cardinality::zeroOne:
        return ascii ? "o|" : "○│";
    case Cardinality::many:
        return far ? (ascii ? "<" : "╟") : (ascii ? ">" : "╢");
    case Cardinality::zeroMany:
        return far ? (ascii ? "o<" : "○╟") : (ascii ? ">o" : "╢○");
    }
    return "";
}

using Placed = PlacedBox;

/// Whether a box other than the two ends covers row `row` anywhere from column `from` to `to`.
bool boxBetween(const std::unordered_map<std::string, Placed>& boxes, const Placed& a,
                const Placed& b, long long row, long long from, long long to) {
    for (const auto& [id, box] : boxes)
        if (&box != &a && &box != &b && box.y <= row && row < box.y + box.height && box.x <= to &&
            box.x + box.width > from)
            return true;
    return false;
}

struct Relation {
    std::string a, b;
    Cardinality ca, cb;
    bool identifying;
    std::optional<std::string> label;
};

/// One marker of a relation of an entity to itself, at its place beside the box.
struct SelfMark {
    std::string text;
    long long x = 0, y = 0;
};

using Cells = std::set<std::pair<long long, long long>>;

/// The rows beside a box that its relations to itself take, one each: its centre row first,
/// then the rows nearest it, below before above; past the box's own rows, the rows below it.
long long selfRow(const Placed& box, long long k) {
    const long long centre = box.y + box.height / 2;
    std::vector<long long> rows{centre};
    for (long long reach = 1; reach < box.height; ++reach)
        for (const long long row : {centre + reach, centre - reach})
            if (row >= box.y && row < box.y + box.height)
                rows.push_back(row);
    const long long n = static_cast<long long>(rows.size());
    return k < n ? rows[static_cast<std::size_t>(k)] : box.y + box.height + (k - n);
}

/// A relation of an entity to itself has no gap to cross: no line and no label, only the near
/// form of its second end just right of the box and the far form of its first end just left of
/// it. They are drawn after every line, on cells the lines keep off.
std::vector<SelfMark> selfMarks(const std::vector<Relation>& relations,
                                const std::unordered_map<std::string, Placed>& boxes, bool ascii) {
    std::vector<SelfMark> marks;
    std::unordered_map<std::string, long long> count;
    for (const Relation& r : relations) {
        const auto it = boxes.find(r.a);
        if (r.a != r.b || it == boxes.end())
            continue;
        const Placed& box = it->second;
        const long long row = selfRow(box, count[r.a]++);
        const std::string farMarker = cardinalityMarker(r.ca, ascii, true);
        marks.push_back({cardinalityMarker(r.cb, ascii, false), box.x + box.width, row});
        marks.push_back({farMarker, box.x - charCount(farMarker), row});
    }
    return marks;
}

Cells cellsOf(const std::vector<SelfMark>& marks) {
    Cells cells;
    for (const SelfMark& mark : marks)
        for (long long i = 0; i < charCount(mark.text); ++i)
            cells.insert({mark.x + i, mark.y});
    return cells;
}

std::vector<std::string> sourceLines(std::string_view source) {
    std::vector<std::string> lines;
    for (const std::string& piece : splitLines(source)) {
        std::string line = tolvan::text::trimmed(piece);
        if (!line.empty() && line.rfind("%%", 0) != 0)
            lines.push_back(std::move(line));
    }
    return lines;
}

/// The relations with their cardinalities read; one the text cannot draw fails the render.
std::vector<Relation> relationsOf(const ErDiagram& diagram) {
    std::vector<Relation> relations;
    for (const ErRelationship& r : diagram.relationships) {
        const auto ca = cardinalityFromRaw(r.cardinality1);
        if (!ca)
            throw AsciiErRenderError(r.cardinality1);
        const auto cb = cardinalityFromRaw(r.cardinality2);
        if (!cb)
            throw AsciiErRenderError(r.cardinality2);
        relations.push_back({r.entity1, r.entity2, *ca, *cb, r.identifying,
                             r.label.empty() ? std::nullopt : std::optional(r.label)});
    }
    return relations;
}

/// The entities in the order they first appear, each id to its last definition.
struct Entities {
    std::unordered_map<std::string, const ErEntity*> byId;
    std::vector<std::string> order;
};

Entities entitiesOf(const ErDiagram& diagram) {
    Entities entities;
    for (const ErEntity& e : diagram.entities) {
        if (!entities.byId.count(e.id))
            entities.order.push_back(e.id);
        entities.byId[e.id] = &e;
    }
    return entities;
}

/// The entities joined by relations, each group in the order of its first entity.
std::vector<std::set<std::string>> connectedComponents(const std::vector<std::string>& order,
                                                       const std::vector<Relation>& relations) {
    std::unordered_map<std::string, std::vector<std::string>> neighbours;
    for (const Relation& r : relations) {
        neighbours[r.a].push_back(r.b);
        neighbours[r.b].push_back(r.a);
    }
    std::unordered_set<std::string> visited;
    std::vector<std::set<std::string>> components;
    for (const std::string& id : order) {
        if (visited.count(id))
            continue;
        std::set<std::string> component;
        std::vector<std::string> stack{id};
        while (!stack.empty()) {
            const std::string current = stack.back();
            stack.pop_back();
            if (!visited.insert(current).second)
                continue;
            component.insert(current);
            for (const std::string& next : neighbours[current])
                if (!visited.count(next))
                    stack.push_back(next);
        }
        if (!component.empty())
            components.push_back(std::move(component));
    }
    return components;
}

/// An entity's box: its name over its attributes, sized to hold them and `wider` columns more
/// (an even number); placed at the origin.
Placed entityBox(const ErEntity& e, long long wider) {
    Placed p;
    p.sections.push_back(splitLines(e.label));
    if (!e.attributes.empty()) {
        std::vector<std::string> rows;
        for (const ErAttribute& a : e.attributes) {
            std::string keys;
            for (std::size_t k = 0; k < a.keys.size(); ++k)
                keys += (k ? "," : "") + a.keys[k];
            rows.push_back((a.keys.empty() ? "   " : keys + " ") + a.type + " " + a.name);
        }
        p.sections.push_back(std::move(rows));
    }
    long long widest = 0;
    long long height = 2;
    for (std::size_t s = 0; s < p.sections.size(); ++s) {
        for (const std::string& line : p.sections[s])
            widest = std::max(widest, charCount(line));
        height +=
            std::max<long long>(static_cast<long long>(p.sections[s].size()), 1) + (s > 0 ? 1 : 0);
    }
    p.width = widest + 4 + wider;
    p.padding = 1 + wider / 2;
    p.height = height;
    return p;
}

/// Where the boxes go: each entity's box, and the row of the grid it stands on, counted down
/// through every component (the same whatever the boxes' sizes).
struct Placement {
    std::unordered_map<std::string, Placed> boxes;
    std::unordered_map<std::string, long long> gridRow;
};

/// The boxes of each component on a grid of its own, the components one under another; the gap
/// above a grid row `deeper` rows taller where its lines asked for more.
Placement placeBoxes(const Entities& entities, const std::vector<std::set<std::string>>& components,
                     const std::vector<Relation>& relations,
                     const std::unordered_map<std::string, long long>& wider,
                     const std::map<long long, long long>& deeper) {
    std::unordered_map<std::string, long long> widestLabel;
    for (const Relation& r : relations)
        if (r.label && r.a != r.b)
            for (const std::string* end : {&r.a, &r.b})
                widestLabel[*end] = std::max(widestLabel[*end], maxLineWidth(*r.label));
    Placement placement;
    std::unordered_map<std::string, Placed>& boxes = placement.boxes;
    const auto gapAbove = [&deeper](long long gridRow) {
        const auto it = deeper.find(gridRow);
        return it == deeper.end() ? 0 : it->second;
    };
    long long y = 0, gridRow = 0;
    for (const auto& component : components) {
        y += gapAbove(gridRow);
        std::vector<std::string> members;
        for (const std::string& id : entities.order)
            if (component.count(id))
                members.push_back(id);
        const long long n = static_cast<long long>(members.size());
        const long long columns =
            std::max(2LL, static_cast<long long>(std::ceil(std::sqrt(static_cast<double>(n)))));
        long long x = 0, column = 0, rowHeight = 0;
        for (const std::string& id : members) {
            if (column >= columns) {
                ++gridRow;
                y += rowHeight + 4 + gapAbove(gridRow);
                x = 0;
                column = 0;
                rowHeight = 0;
            }
            const auto more = wider.find(id);
            Placed p = entityBox(*entities.byId.at(id), more == wider.end() ? 0 : more->second);
            p.x = x;
            p.y = y;
            // The gap after a box holds the label of a relation drawn across it.
            x += p.width + std::max(6LL, widestLabel[id] + 2);
            ++column;
            rowHeight = std::max(rowHeight, p.height);
            boxes[id] = std::move(p);
            placement.gridRow[id] = gridRow;
        }
        ++gridRow;
        y += rowHeight + 6;
    }
    // The first end's marker of a relation to itself stands left of the box: a box at the
    // left edge moves right with everything else to make room for it.
    long long shift = 0;
    for (const Relation& r : relations)
        if (r.a == r.b && boxes.count(r.a))
            shift =
                std::max(shift, charCount(cardinalityMarker(r.ca, false, true)) - boxes.at(r.a).x);
    for (auto& [id, p] : boxes)
        p.x += shift;
    return placement;
}

struct Vertical {
    long long x = 0, a = 0, b = 0;
};

struct PendingLabel {
    const Relation* r = nullptr;
    long long x = 0, midY = 0;
    std::vector<Vertical> verticals;
    bool snug = false; ///< its first place may touch what is beside it (the boxes of a gap)
    /// The relation's line among the traced ones, whose label cells it fills.
    std::optional<std::size_t> line = std::nullopt;
};

struct Detour {
    long long x = 0, r1 = 0, r2 = 0;
};

/// The canvas the boxes, lines and labels go on, and what the routing of the lines asks of it.
/// Its free cells look at its own canvas, so it stays where it was made.
struct ErDrawing {
    const std::unordered_map<std::string, Placed>& boxes;
    const std::unordered_map<std::string, long long>& gridRow;
    const bool ascii;
    /// The size the boxes take, with a margin: a box is drawn only inside it.
    const long long canvasWidth, canvasHeight;
    Canvas canvas;
    RoleCanvas roles;
    /// The markers of relations of entities to themselves, and the cells they take.
    const std::vector<SelfMark> marks;
    const Cells markCells;
    const FreeCells free;
    /// Box cells only, whatever is drawn: the lines may cross lines, never a box.
    const Canvas nothingDrawn;
    const FreeCells outsideBoxes;
    /// Labels wait until every line is drawn.
    std::vector<PendingLabel> labels;
    /// The columns where lines meet each box's top (false) or bottom (true) so far.
    std::map<std::pair<std::string, bool>, std::vector<long long>> ends;
    /// How many lines meet each side, counted by an earlier drawing of the same boxes, when
    /// there was one: each line may then take any of that many columns.
    std::map<std::pair<std::string, bool>, std::vector<long long>> expected;
    /// The boxes too narrow for a line of their own at each relation, with the columns more
    /// each needs.
    std::unordered_map<std::string, long long> tooNarrow;
    /// The grid rows whose gap above held no row where a line could turn clear of the others,
    /// with the rows more each needs.
    std::map<long long, long long> tooShallow;
    /// The same for labels that found no place beside their own line nearer it than any other.
    std::map<long long, long long> labelsAway;
    std::unordered_map<std::string, long long> labelsWider;
    /// How far apart the lines meeting a box stand (3 columns unless a label needs more room
    /// between two of them), by box; filled from an earlier drawing's `labelsWider`.
    std::unordered_map<std::string, long long> spread;
    long long stepAt(const std::string& id) const {
        const auto it = spread.find(id);
        return it == spread.end() ? 3 : it->second;
    }
    /// Each relation's cells, while the relations are routed.
    std::vector<TracedLine> traced;
    bool tracing = false;
    /// The drawing is not drawn again for its labels: one with no place beside its own line
    /// may stand in it.
    bool labelsInLines = false;

    ErDrawing(const Placement& placement, bool useAscii, long long width, long long height,
              std::vector<SelfMark> selfMarks)
        : boxes(placement.boxes), gridRow(placement.gridRow), ascii(useAscii), canvasWidth(width),
          canvasHeight(height),
          canvas(mkCanvas(std::max(width - 1, 0LL), std::max(height - 1, 0LL))),
          roles(mkRoleCanvas(std::max(width - 1, 0LL), std::max(height - 1, 0LL))),
          marks(std::move(selfMarks)), markCells(cellsOf(marks)),
          free(canvas, placement.boxes, &markCells),
          outsideBoxes(nothingDrawn, placement.boxes, &markCells) {}
    ErDrawing(const ErDrawing&) = delete;
    ErDrawing& operator=(const ErDrawing&) = delete;

    void put(long long x, long long yy, const std::string& ch, CharRole role) {
        if (tracing && !traced.empty() &&
            (role == CharRole::line || role == CharRole::corner || role == CharRole::arrow)) {
            LineMark& mark = traced.back().cells[{x, yy}];
            mark.level = mark.level || role == CharRole::line;
            mark.turn = mark.turn || role != CharRole::line;
        }
        setCharAndRole(x, yy, ch, role, canvas, roles);
    }
    void writeMarker(const std::string& text, long long x, long long yy) {
        const std::vector<std::string> chars = characters(text);
        for (std::size_t i = 0; i < chars.size(); ++i)
            put(x + static_cast<long long>(i), yy, chars[i], CharRole::arrow);
    }
    long long rows() const { return static_cast<long long>(canvas[0].size()); }
    bool freeRun(long long yy, long long a, long long b) const { return free.run(yy, a, b); }
    void grow(long long width, long long height) {
        increaseSize(canvas, width, height);
        increaseRoleCanvasSize(roles, width, height);
    }

    void drawBoxes(const std::vector<std::string>& order);
    long long endColumn(const std::string& id, const Placed& box, bool bottom, long long towards);
    void cross(long long x, long long yy, const std::string& ch, bool upright);
    bool columnClear(long long x, long long a, long long b) const;
    /// Whether a line drawn before the one being drawn runs on through the cell along the
    /// column (`upright`) or the row, or turns or ends there.
    bool runsOn(long long x, long long yy, bool upright) const;
    bool turnClear(long long l, long long end, long long uCX, long long lCX, long long row) const;
    std::optional<long long> turnRow(long long l, long long end, long long uCX,
                                     long long lCX) const;
    std::vector<long long> freeColumns(const std::string& id, const Placed& box, bool bottom) const;
    bool straightBlocked(long long l, long long end, long long uCX, long long lCX,
                         long long midY) const;
    std::optional<Detour> findDetour(long long l, long long end, long long uCX,
                                     long long lCX) const;
    void route(const Relation& r);
    void drawBeneath(const Relation& r, const Placed& L, const Placed& R, bool aLeft,
                     long long shareTop, const std::string& hor, const std::string& ver);
    void drawFacing(const Relation& r, bool aLeft, long long f, long long d, long long e,
                    const std::string& hor);
    void drawAbove(const Relation& r, const Placed& A, const Placed& B, bool aUpper,
                   const std::string& hor, const std::string& ver);
    std::optional<long long> facingRow(const Placed& L, const Placed& R, long long e, long long f,
                                       long long d) const;
    void drawSelfMarks();
    void placeLabels();
};

// The row a level line between two facing boxes takes: the one between their middles, else,
// where a box's markers of a relation to itself stand there, the nearest other row inside both
// boxes that meets each at a plain side and crosses no marker; none when no row does.
std::optional<long long> ErDrawing::facingRow(const Placed& L, const Placed& R, long long e,
                                              long long f, long long d) const {
    const auto clearOfMarks = [&](long long row) {
        for (long long x = f; x <= d; ++x)
            if (markCells.count({x, row}))
                return false;
        return true;
    };
    if (clearOfMarks(e))
        return e;
    const auto side = [&](long long x, long long row) {
        if (x < 0 || x >= static_cast<long long>(canvas.size()) || row < 0 || row >= rows())
            return false;
        const std::string& ch = canvas[static_cast<std::size_t>(x)][static_cast<std::size_t>(row)];
        return ch == "│" || ch == "|";
    };
    const long long top = std::max(L.y, R.y) + 1;
    const long long bottom = std::min(L.y + L.height, R.y + R.height) - 2;
    for (long long reach = 1; reach <= bottom - top; ++reach)
        for (const long long row : {e + reach, e - reach})
            if (row >= top && row <= bottom && side(f - 1, row) && side(d + 1, row) &&
                clearOfMarks(row))
                return row;
    return std::nullopt;
}

void ErDrawing::drawSelfMarks() {
    for (const SelfMark& mark : marks)
        writeMarker(mark.text, mark.x, mark.y);
}

void ErDrawing::drawBoxes(const std::vector<std::string>& order) {
    for (const std::string& id : order) {
        const Placed& p = boxes.at(id);
        const Canvas box = drawMultiBox(p.sections, ascii, p.padding);
        for (std::size_t bx = 0; bx < box.size(); ++bx)
            for (std::size_t by = 0; by < box[bx].size(); ++by) {
                const std::string& ch = box[bx][by];
                const long long cx = p.x + static_cast<long long>(bx);
                const long long cy = p.y + static_cast<long long>(by);
                if (ch != " " && cx < canvasWidth && cy < canvasHeight)
                    put(cx, cy, ch, isBoxFrameChar(ch) ? CharRole::border : CharRole::text);
            }
    }
}

// Each relation meets a box's top or bottom in a column of its own, three apart round the
// middle, so that two relations into one box never run as one line and each keeps its marker:
// the free one nearest the column the line comes from, so that lines into one side do not cross
// there. A box without room for another shares its middle column and asks to be wider.
long long ErDrawing::endColumn(const std::string& id, const Placed& box, bool bottom,
                               long long towards) {
    std::vector<long long>& taken = ends[{id, bottom}];
    const auto counted = expected.find({id, bottom});
    const std::size_t choices =
        counted == expected.end() ? taken.size() + 1 : counted->second.size();
    const long long middle = box.x + box.width / 2;
    std::optional<long long> best;
    for (long long k = 0; static_cast<std::size_t>(k) < std::max(choices, taken.size() + 1); ++k) {
        const long long reach = stepAt(id) * ((k + 1) / 2);
        const long long x = k % 2 == 1 ? middle + reach : middle - reach;
        if (x < box.x + 2 || x > box.x + box.width - 3) {
            if (!best) {
                long long& more = tooNarrow[id];
                more = std::max(more, 2 * reach + 6 - box.width + (box.width % 2));
            }
            break;
        }
        if (std::find(taken.begin(), taken.end(), x) == taken.end() &&
            (!best || std::llabs(x - towards) < std::llabs(*best - towards)))
            best = x;
    }
    taken.push_back(best.value_or(middle));
    return taken.back();
}

void ErDrawing::cross(long long x, long long yy, const std::string& ch, bool upright) {
    if (tracing && !traced.empty()) {
        LineMark& mark = traced.back().cells[{x, yy}];
        mark.level = mark.level || !upright;
        mark.upright = mark.upright || upright;
    }
    drawLineCell(x, yy, ch, upright, ascii, canvas, roles);
}

// Whether a line down column uCX from row l, along row `row` and down column lCX to row `end`
// meets the lines drawn so far only straight across: its level piece crosses upright lines, its
// upright pieces cross level ones, and its corners stand on free cells.
bool ErDrawing::turnClear(long long l, long long end, long long uCX, long long lCX,
                          long long row) const {
    const auto at = [&](long long x, long long yy) -> const std::string* {
        if (x < 0 || yy < 0 || x >= static_cast<long long>(canvas.size()) || yy >= rows())
            return nullptr;
        return &canvas[static_cast<std::size_t>(x)][static_cast<std::size_t>(yy)];
    };
    const auto crossable = [&](long long x, long long yy, bool upright) {
        if (free(x, yy))
            return true;
        if (!outsideBoxes(x, yy))
            return false;
        const std::string* ch = at(x, yy);
        return ch && (upright ? (*ch == "─" || *ch == "╌" || *ch == "-" || *ch == ".")
                              : (*ch == "│" || *ch == "┊" || *ch == "|" || *ch == ":"));
    };
    if (uCX == lCX) {
        for (long long yy = l + 1; yy < end; ++yy)
            if (!crossable(uCX, yy, true))
                return false;
        return true;
    }
    if (!free(uCX, row) || !free(lCX, row))
        return false;
    // Nor does either corner stand right after the end of another line's run along the way it
    // came, or right before the start of one along the way it goes: "└" over "┌" in one column
    // reads as one line with a jog.
    const long long toward = lCX > uCX ? 1 : -1;
    if (runsOn(uCX, row + 1, true) || runsOn(uCX - toward, row, false) ||
        runsOn(lCX + toward, row, false) || runsOn(lCX, row - 1, true))
        return false;
    for (long long x = std::min(uCX, lCX) + 1; x < std::max(uCX, lCX); ++x)
        if (!crossable(x, row, false))
            return false;
    for (long long yy = l + 1; yy < row; ++yy)
        if (!crossable(uCX, yy, true))
            return false;
    for (long long yy = row + 1; yy < end; ++yy)
        if (!crossable(lCX, yy, true))
            return false;
    return true;
}

bool ErDrawing::runsOn(long long x, long long yy, bool upright) const {
    for (std::size_t k = 0; k + 1 < traced.size(); ++k) {
        const auto found = traced[k].cells.find({x, yy});
        if (found != traced[k].cells.end() &&
            (found->second.turn || (upright ? found->second.upright : found->second.level)))
            return true;
    }
    return false;
}

bool ErDrawing::columnClear(long long x, long long a, long long b) const {
    for (long long yy = std::min(a, b); yy <= std::max(a, b); ++yy)
        if (!outsideBoxes(x, yy))
            return false;
    return true;
}

// Whether the line down from U to D with its turn at row midY runs through a third box.
bool ErDrawing::straightBlocked(long long l, long long end, long long uCX, long long lCX,
                                long long midY) const {
    if (uCX == lCX)
        return !columnClear(uCX, l, end);
    return !columnClear(uCX, l, midY) || !outsideBoxes.run(midY, uCX, lCX) ||
           !columnClear(lCX, midY + 1, end);
}

// The column nearest the two ends that is clear of boxes and lines from below U to above D,
// with a row below U and one above D where the line can turn to it and back.
std::optional<Detour> ErDrawing::findDetour(long long l, long long end, long long uCX,
                                            long long lCX) const {
    const long long width = static_cast<long long>(canvas.size());
    const long long middle = (uCX + lCX) / 2;
    for (long long distance = 0; distance <= width + 2; ++distance)
        for (const long long x : {middle - distance, middle + distance}) {
            if (x < 1 || (distance == 0 && x != middle) || !columnClear(x, l, end))
                continue;
            // It may cross a level line, never run along an upright one or over text.
            bool open = true;
            for (long long yy = l + 1; yy < end && open; ++yy) {
                const std::string* cell =
                    x < width && yy < rows()
                        ? &canvas[static_cast<std::size_t>(x)][static_cast<std::size_t>(yy)]
                        : nullptr;
                open = free(x, yy) || x == uCX || x == lCX ||
                       (cell && (*cell == "─" || *cell == "╌" || *cell == "-" || *cell == "."));
            }
            if (!open)
                continue;
            std::optional<long long> r1, r2;
            for (long long yy = l + 1; yy < end && !r1; ++yy) {
                if (!columnClear(uCX, l, yy))
                    break;
                if (freeRun(yy, uCX == x ? x : uCX + (x > uCX ? 1 : -1), x) || uCX == x)
                    r1 = yy;
            }
            for (long long yy = end - 1; r1 && yy >= *r1 && !r2; --yy) {
                if (!columnClear(lCX, yy, end))
                    break;
                if (freeRun(yy, x, lCX == x ? x : lCX + (x > lCX ? 1 : -1)) || lCX == x)
                    r2 = yy;
            }
            if (r1 && r2)
                return Detour{x, *r1, *r2};
        }
    return std::nullopt;
}

// The row between the two markers where a line from uCX to lCX turns meeting the others only
// straight across, the middle one when it can; a line straight down takes the middle row.
std::optional<long long> ErDrawing::turnRow(long long l, long long end, long long uCX,
                                            long long lCX) const {
    const long long middle = (l + end) / 2;
    for (long long k = 0; k <= end - l; ++k)
        for (const long long row : {middle + k, middle - k})
            if (row > l && row < end && turnClear(l, end, uCX, lCX, row))
                return uCX == lCX ? middle : row;
    return std::nullopt;
}

// The columns of a box's top or bottom where no line meets it yet, three apart round the
// middle, nearest it first.
std::vector<long long> ErDrawing::freeColumns(const std::string& id, const Placed& box,
                                              bool bottom) const {
    const auto it = ends.find({id, bottom});
    const long long middle = box.x + box.width / 2;
    std::vector<long long> columns;
    for (long long reach = 0;
         middle - reach >= box.x + 2 || middle + reach <= box.x + box.width - 3;
         reach += stepAt(id))
        for (const long long x : {middle - reach, middle + reach})
            if (x >= box.x + 2 && x <= box.x + box.width - 3 &&
                (it == ends.end() ||
                 std::find(it->second.begin(), it->second.end(), x) == it->second.end()) &&
                std::find(columns.begin(), columns.end(), x) == columns.end())
                columns.push_back(x);
    return columns;
}

/// One relation's line between its two boxes: straight across when they stand side by side,
/// under the row when another box stands between them, else down from one to the other.
void ErDrawing::route(const Relation& r) {
    const auto aIt = boxes.find(r.a);
    const auto bIt = boxes.find(r.b);
    if (aIt == boxes.end() || bIt == boxes.end() || r.a == r.b)
        return;
    traced.push_back({r.a, r.b, {}, {}});
    tracing = true;
    const Placed& A = aIt->second;
    const Placed& B = bIt->second;
    const std::string hor = r.identifying ? (ascii ? "-" : "─") : (ascii ? "." : "╌");
    const std::string ver = r.identifying ? (ascii ? "|" : "│") : (ascii ? ":" : "┊");
    const long long aCX = A.x + A.width / 2, aCY = A.y + A.height / 2;
    const long long bCX = B.x + B.width / 2, bCY = B.y + B.height / 2;
    const bool sideBySide = std::llabs(aCY - bCY) < std::max(A.height, B.height);
    const bool aLeft = aCX < bCX;
    const Placed& L = aLeft ? A : B;
    const Placed& R = aLeft ? B : A;
    // The row where both boxes face each other: the middle of the rows they share.
    const long long shareTop = std::max(L.y, R.y);
    const long long shareBottom = std::min(L.y + L.height, R.y + R.height);
    const long long e = shareTop + std::max(shareBottom - shareTop, 1LL) / 2;
    const long long f = L.x + L.width;
    const long long d = R.x - 1;
    const std::optional<long long> level =
        sideBySide && !boxBetween(boxes, L, R, e, f, d) ? facingRow(L, R, e, f, d) : std::nullopt;
    const std::size_t pendingBefore = labels.size();
    if (level)
        drawFacing(r, aLeft, f, d, *level, hor);
    else if (sideBySide)
        drawBeneath(r, L, R, aLeft, shareTop, hor, ver);
    else
        drawAbove(r, A, B, aCY < bCY, hor, ver);
    for (std::size_t k = pendingBefore; k < labels.size(); ++k)
        labels[k].line = traced.size() - 1;
}

// Another box stands between the two: the line goes under the row of boxes, from the bottom of
// one to the bottom of the other, never through the box in between.
void ErDrawing::drawBeneath(const Relation& r, const Placed& L, const Placed& R, bool aLeft,
                            long long shareTop, const std::string& hor, const std::string& ver) {
    const long long lx = endColumn(aLeft ? r.a : r.b, L, true, R.x + R.width / 2);
    const long long rx = endColumn(aLeft ? r.b : r.a, R, true, lx);
    long long row = std::max(L.y + L.height, R.y + R.height);
    for (const auto& [id, other] : boxes)
        if (other.x <= rx && other.x + other.width > lx && other.y < row &&
            other.y + other.height > shareTop)
            row = std::max(row, other.y + other.height);
    row += 1;
    // Below another line along the same stretch, a blank row between the two holds the label
    // of the one above.
    for (long long k = 0; k < 5; ++k)
        if (freeRun(row + k, lx, rx) && (k == 0 || freeRun(row + k - 1, lx, rx))) {
            row += k;
            break;
        }
    grow(rx + 1, row + 2);
    const long long lBottom = L.y + L.height, rBottom = R.y + R.height;
    for (long long yy = lBottom; yy < row; ++yy)
        cross(lx, yy, ver, true);
    for (long long x = lx; x <= rx; ++x)
        cross(x, row, hor, false);
    for (long long yy = rBottom; yy < row; ++yy)
        cross(rx, yy, ver, true);
    put(lx, row, ascii ? "+" : "└", CharRole::corner);
    put(rx, row, ascii ? "+" : "┘", CharRole::corner);
    const std::string left = cardinalityMarker(aLeft ? r.ca : r.cb, ascii, false);
    writeMarker(left, lx - charCount(left) / 2, lBottom);
    const std::string right = cardinalityMarker(aLeft ? r.cb : r.ca, ascii, false);
    writeMarker(right, rx - charCount(right) / 2, rBottom);
    if (r.label) {
        const long long width = maxLineWidth(*r.label);
        labels.push_back({&r,
                          (lx + rx) / 2 - width / 2,
                          row + 1,
                          {{lx, lBottom + 1, row - 1}, {rx, rBottom + 1, row - 1}}});
    }
}

// Side by side with nothing between: a level line across the gap, on row e from column f to d.
void ErDrawing::drawFacing(const Relation& r, bool aLeft, long long f, long long d, long long e,
                           const std::string& hor) {
    const Cardinality cl = aLeft ? r.ca : r.cb;
    const Cardinality cr = aLeft ? r.cb : r.ca;
    for (long long x = f; x <= d; ++x)
        put(x, e, hor, CharRole::line);
    writeMarker(cardinalityMarker(cl, ascii, false), f, e);
    const std::string farMarker = cardinalityMarker(cr, ascii, true);
    writeMarker(farMarker, d - charCount(farMarker) + 1, e);
    // The label goes under the line, centred in the gap, once every line is drawn:
    // a line drawn later never runs through it.
    if (r.label) {
        const long long midX = (f + d) / 2;
        const long long start = std::max(f, midX - maxLineWidth(*r.label) / 2);
        const long long n = static_cast<long long>(splitLines(*r.label).size());
        labels.push_back({&r, start, e + 1 + (n - 1) / 2, {}, true});
    }
}

// Rows apart: down from the bottom of the upper box to the top of the lower one, turning once
// on a row between them, or round a box in the way.
void ErDrawing::drawAbove(const Relation& r, const Placed& A, const Placed& B, bool aUpper,
                          const std::string& hor, const std::string& ver) {
    const Placed& U = aUpper ? A : B;
    const Placed& D = aUpper ? B : A;
    const Cardinality cu = aUpper ? r.ca : r.cb;
    const Cardinality cd = aUpper ? r.cb : r.ca;
    const long long l = U.y + U.height;
    const long long end = D.y - 1;
    const std::string& upper = aUpper ? r.a : r.b;
    const std::string& lower = aUpper ? r.b : r.a;
    long long uCX = endColumn(upper, U, true, D.x + D.width / 2);
    long long lCX = endColumn(lower, D, false, uCX);
    // The turn takes a row between the two markers where the line meets the others only
    // straight across. Where no row does, as when two lines between the same two rows of boxes
    // each leave the column the other enters, the line meets the boxes in other free columns,
    // the nearest that have such a row; where none do, the gap above the lower box asks for
    // another row.
    std::optional<long long> turn = turnRow(l, end, uCX, lCX);
    if (!turn && !straightBlocked(l, end, uCX, lCX, (l + end) / 2)) {
        std::optional<std::pair<long long, long long>> best;
        const auto cost = [&](long long u, long long d) {
            return std::llabs(u - uCX) + std::llabs(d - lCX);
        };
        std::vector<long long> uppers = freeColumns(upper, U, true);
        std::vector<long long> lowers = freeColumns(lower, D, false);
        uppers.push_back(uCX);
        lowers.push_back(lCX);
        for (const long long u : uppers)
            for (const long long d : lowers)
                if ((!best || cost(u, d) < cost(best->first, best->second)) &&
                    !straightBlocked(l, end, u, d, (l + end) / 2) && turnRow(l, end, u, d))
                    best = {u, d};
        if (best) {
            ends[{upper, true}].back() = uCX = best->first;
            ends[{lower, false}].back() = lCX = best->second;
            turn = turnRow(l, end, uCX, lCX);
        }
    }
    long long midY = turn.value_or((l + end) / 2);
    const bool clear = turn.has_value();
    std::vector<Vertical> verticals;
    // Rows apart, the boxes of a row between stand in the way: the line then turns
    // aside below the upper box to a column clear of every box, runs down it and turns
    // back above the lower box.
    const auto detour =
        straightBlocked(l, end, uCX, lCX, midY) ? findDetour(l, end, uCX, lCX) : std::nullopt;
    if (detour) {
        const auto [X, r1, r2] = *detour;
        // The role canvas grows to the rows the canvas has once grown itself.
        increaseSize(canvas, X + 2, rows());
        increaseRoleCanvasSize(roles, X + 2, rows());
        for (long long yy = l; yy <= r1; ++yy)
            cross(uCX, yy, ver, true);
        for (long long x = std::min(uCX, X); x <= std::max(uCX, X); ++x)
            cross(x, r1, hor, false);
        for (long long yy = r1; yy <= r2; ++yy)
            cross(X, yy, ver, true);
        for (long long x = std::min(X, lCX); x <= std::max(X, lCX); ++x)
            cross(x, r2, hor, false);
        for (long long yy = r2; yy <= end; ++yy)
            cross(lCX, yy, ver, true);
        const auto turn = [&](long long x, long long yy, bool fromAbove, bool toRight) {
            if (ascii)
                put(x, yy, "+", CharRole::corner);
            else
                put(x, yy, fromAbove ? (toRight ? "└" : "┘") : (toRight ? "┌" : "┐"),
                    CharRole::corner);
        };
        if (X != uCX) {
            turn(uCX, r1, true, X > uCX);
            turn(X, r1, false, uCX > X);
        }
        if (X != lCX) {
            turn(X, r2, true, lCX > X);
            turn(lCX, r2, false, X > lCX);
        }
        verticals.push_back({X, r1 + 1, r2 - 1});
        verticals.push_back({uCX, l + 1, r1 - 1});
        verticals.push_back({lCX, r2 + 1, end - 1});
        const std::string near = cardinalityMarker(cu, ascii, false);
        writeMarker(near, uCX - charCount(near) / 2, l);
        const std::string farMarker = cardinalityMarker(cd, ascii, true);
        writeMarker(farMarker, lCX - charCount(farMarker) / 2, end);
        if (r.label)
            labels.push_back({&r, X + 2, (r1 + r2) / 2, std::move(verticals)});
        return;
    }
    if (!clear && !straightBlocked(l, end, uCX, lCX, midY)) {
        long long& more = tooShallow[gridRow.at(lower)];
        more = std::max(more, 1LL);
    }
    if (uCX == lCX) {
        for (long long yy = l; yy <= end; ++yy)
            cross(uCX, yy, ver, true);
        verticals.push_back({uCX, l, end});
    } else {
        for (long long yy = l; yy <= midY; ++yy)
            cross(uCX, yy, ver, true);
        for (long long x = std::min(uCX, lCX); x <= std::max(uCX, lCX); ++x)
            cross(x, midY, hor, false);
        for (long long yy = midY + 1; yy <= end; ++yy)
            cross(lCX, yy, ver, true);
        put(uCX, midY, ascii ? "+" : uCX < lCX ? "└" : "┘", CharRole::corner);
        put(lCX, midY, ascii ? "+" : uCX < lCX ? "┐" : "┌", CharRole::corner);
        verticals.push_back({uCX, l + 1, midY - 1});
        verticals.push_back({lCX, midY + 1, end - 1});
    }
    // Last, the rows along the turn, centred on it.
    const long long width = maxLineWidth(r.label.value_or(""));
    const long long centre = (uCX + lCX) / 2 - width / 2;
    verticals.push_back({centre - 2, midY - 1, midY - 1});
    verticals.push_back({centre - 2, midY + 1, midY + 1});
    const std::string near = cardinalityMarker(cu, ascii, false);
    writeMarker(near, uCX - charCount(near) / 2, l);
    const std::string farMarker = cardinalityMarker(cd, ascii, true);
    writeMarker(farMarker, lCX - charCount(farMarker) / 2, end);
    if (r.label)
        labels.push_back({&r, uCX + 2, (l + end) / 2, std::move(verticals)});
}

// Labels of vertical relationships go after all lines: right of the upper part of the
// line when that is clear, else beside another stretch of it where nothing is drawn.
void ErDrawing::placeLabels() {
    // Which lines pass through each cell, for telling whose line a label stands nearest.
    std::map<std::pair<long long, long long>, std::vector<std::size_t>> linesAt;
    for (std::size_t k = 0; k < traced.size(); ++k)
        for (const auto& [cell, mark] : traced[k].cells)
            linesAt[cell].push_back(k);
    for (const PendingLabel& pending : labels) {
        const std::vector<std::string> labelLines = splitLines(*pending.r->label);
        const long long n = static_cast<long long>(labelLines.size());
        long long width = 0;
        for (const std::string& line : labelLines)
            width = std::max(width, charCount(line));
        auto clear = [&](long long left, long long top, long long margin = 1) {
            for (long long yy = top; yy < top + n; ++yy)
                if (!freeRun(yy, left - margin, left + width - 1 + margin))
                    return false;
            return true;
        };
        // A label touching another relation's line, even at a corner, reads as that one's: a
        // place clear of every other line by a cell all round goes first.
        const auto apart = [&](long long left, long long top) {
            if (!pending.line)
                return true;
            for (std::size_t k = 0; k < traced.size(); ++k)
                if (k != *pending.line)
                    for (long long yy = top - 1; yy <= top + n; ++yy)
                        for (long long x = left - 1; x <= left + width; ++x)
                            if (traced[k].cells.count({x, yy}))
                                return false;
            return true;
        };
        // Otherwise a place where its own line is within two cells of its letters and no other
        // line is nearer: there it reads as its own line's, not as another's.
        const auto fair = [&](long long left, long long top) {
            if (!pending.line)
                return true;
            long long own = 3, other = 3;
            for (long long i = 0; i < n; ++i) {
                const long long letters = charCount(labelLines[static_cast<std::size_t>(i)]);
                for (long long j = 0; j < letters; ++j)
                    for (long long dy = -2; dy <= 2; ++dy)
                        for (long long dx = -2; dx <= 2; ++dx) {
                            const auto found = linesAt.find({left + j + dx, top + i + dy});
                            if (found == linesAt.end())
                                continue;
                            const long long d = std::max(std::llabs(dx), std::llabs(dy));
                            const bool mine = std::find(found->second.begin(), found->second.end(),
                                                        *pending.line) != found->second.end();
                            if (mine)
                                own = std::min(own, d);
                            else
                                other = std::min(other, d);
                        }
            }
            return own <= 2 && other >= own;
        };
        const long long firstLeft = pending.x;
        const long long firstTop = pending.midY - (n - 1) / 2;
        long long left = firstLeft;
        long long top = firstTop;
        bool found = false;
        for (const bool keepApart : {true, false}) {
            const auto fits = [&](long long candidate, long long t) {
                return (!keepApart || apart(candidate, t)) && fair(candidate, t);
            };
            found = clear(firstLeft, firstTop, pending.snug ? 0 : 1) && fits(firstLeft, firstTop);
            for (const Vertical& run : pending.verticals) {
                for (long long t = run.a; t + n - 1 <= run.b && !found; ++t)
                    for (const long long candidate : {run.x + 2, run.x - 1 - width})
                        if (candidate >= 1 && clear(candidate, t) && fits(candidate, t)) {
                            left = candidate;
                            top = t;
                            found = true;
                            break;
                        }
                if (found)
                    break;
            }
            if (found)
                break;
            if (pending.line) {
                // Neither its first place nor beside a long run of its line: the place along any
                // stretch of its own line, clear of the others, nearest the first.
                long long best = std::numeric_limits<long long>::max();
                for (const auto& [cell, mark] : traced[*pending.line].cells) {
                    const auto [x, y] = cell;
                    for (const long long t : {y - 1 - (n - 1), y, y + 1})
                        for (const long long candidate : {x + 2, x - 1 - width, x - width / 2}) {
                            const long long distance =
                                std::llabs(candidate - firstLeft) + std::llabs(t - firstTop);
                            if (distance < best && candidate >= 1 && t >= 0 &&
                                clear(candidate, t) && fits(candidate, t)) {
                                best = distance;
                                left = candidate;
                                top = t;
                                found = true;
                            }
                        }
                }
                if (found)
                    break;
            }
        }
        // Where the drawing is not drawn again for it: in its own line, on a level stretch that no
        // other line crosses or turns on, a blank either side cutting the line there; its further
        // lines below that row, else above it. The place nearest the first goes first.
        std::optional<std::pair<long long, long long>> inLine;
        if (!found && labelsInLines && pending.line) {
            const TracedLine& own = traced[*pending.line];
            const auto alone = [&](long long x, long long yy) {
                const auto mark = own.cells.find({x, yy});
                const auto at = linesAt.find({x, yy});
                return mark != own.cells.end() && !mark->second.turn && !mark->second.upright &&
                       at != linesAt.end() && at->second.size() == 1 &&
                       x < static_cast<long long>(roles.size()) &&
                       yy < static_cast<long long>(roles[static_cast<std::size_t>(x)].size()) &&
                       roles[static_cast<std::size_t>(x)][static_cast<std::size_t>(yy)] ==
                           CharRole::line;
            };
            long long best = std::numeric_limits<long long>::max();
            for (const auto& [cell, mark] : own.cells) {
                const long long candidate = cell.first - width / 2, row = cell.second;
                bool fits = candidate >= 2;
                for (long long x = candidate - 1; x <= candidate + width && fits; ++x)
                    fits = alone(x, row);
                if (!fits)
                    continue;
                for (const long long t : {row, row - (n - 1)}) {
                    bool room = t >= 0;
                    for (long long yy = t; yy < t + n && room; ++yy) {
                        if (yy == row)
                            continue;
                        room = freeRun(yy, candidate - 1, candidate + width);
                        for (long long x = candidate; x < candidate + width && room; ++x)
                            room = !linesAt.count({x, yy});
                    }
                    const long long distance =
                        std::llabs(candidate - firstLeft) + std::llabs(t - firstTop);
                    if (room && distance < best) {
                        best = distance;
                        inLine = std::pair{candidate, row};
                        left = candidate;
                        top = t;
                        found = true;
                        break;
                    }
                }
            }
            if (inLine)
                for (long long x = inLine->first - 1; x <= inLine->first + width; ++x)
                    put(x, inLine->second, " ", CharRole::text);
        }
        // Nowhere beside its line: the nearest clear place a few rows and columns around the
        // first choice, and past the right edge of the drawing when even that is taken, so a
        // label is never written over a line or a box.
        // A label of a line between two rows of boxes with no such place asks its gap for
        // more rows; where the drawing is not drawn again it takes the nearest clear place.
        if (!found) {
            const auto a = gridRow.find(pending.r->a), b = gridRow.find(pending.r->b);
            if (a != gridRow.end() && b != gridRow.end() && a->second != b->second) {
                long long& more = labelsAway[std::max(a->second, b->second)];
                more = std::max(more, n + 1);
                // And the boxes it joins more columns, so that the lines meeting them stand
                // further apart, with room between them: a label and a cell either side.
                for (const std::string* id : {&pending.r->a, &pending.r->b}) {
                    long long& columns = labelsWider[*id];
                    columns = std::max(columns, width + 2);
                }
            }
        }
        // One where no other line stands nearer than its own goes first.
        for (const bool fairOnly : {true, false})
            for (long long dy = 0; dy <= 4 && !found; ++dy)
                for (const long long t : {top + dy, top - dy})
                    for (long long dx = 0; dx <= width + 4 && !found; ++dx)
                        for (const long long candidate : {left + dx, left - dx})
                            if (!found && t >= 0 && candidate >= 1 && clear(candidate, t) &&
                                (!fairOnly || fair(candidate, t))) {
                                left = candidate;
                                top = t;
                                found = true;
                            }
        if (!found) {
            left = static_cast<long long>(canvas.size()) + 1;
            top = std::max(top, 0LL);
        }
        grow(left + width - 1, top + n - 1);
        for (long long i = 0; i < n; ++i) {
            const long long row = top + i;
            if (row < 0)
                continue;
            const std::vector<std::string> chars =
                characters(labelLines[static_cast<std::size_t>(i)]);
            for (std::size_t j = 0; j < chars.size(); ++j) {
                put(left + static_cast<long long>(j), row, chars[j], CharRole::text);
                if (pending.line && *pending.line < traced.size())
                    traced[*pending.line].label.emplace_back(left + static_cast<long long>(j), row);
            }
        }
    }
}

} // namespace er_text_cpp

AsciiErRenderError::AsciiErRenderError(std::string cardinality)
    : cardinality_(std::move(cardinality)),
      message_("Unsupported ER cardinality: " + cardinality_) {}

namespace er_text_cpp {

/// Draws the diagram; `trace`, when given, receives each relation's line.
std::string renderEr(std::string_view source, const AsciiConfig& config,
                     std::optional<ColorMode> mode, const std::optional<AsciiTheme>& theme,
                     std::vector<TracedLine>* trace) {
    const ErDiagram diagram = parseErDiagram(sourceLines(source));
    const std::vector<Relation> relations = relationsOf(diagram);
    if (diagram.entities.empty())
        return "";
    const Entities entities = entitiesOf(diagram);
    const auto components = connectedComponents(entities.order, relations);
    // A box too narrow for a line of their own at each relation meeting one of its sides, or a
    // gap between rows of boxes too shallow for its lines to turn apart, is drawn again wider or
    // deeper, a few times at most.
    std::unordered_map<std::string, long long> wider;
    std::map<long long, long long> deeper;
    Placement placement = placeBoxes(entities, components, relations, wider, deeper);
    std::optional<ErDrawing> drawing;
    std::map<std::pair<std::string, bool>, std::vector<long long>> expected;
    std::unordered_map<std::string, long long> spread;
    constexpr int passes = 8;
    // Labels with no place beside their lines ask for room at most this often.
    constexpr int labelRounds = 3;
    int labelsDeepened = 0;
    for (int pass = 0; pass < passes; ++pass) {
        long long canvasWidth = 0, canvasHeight = 0;
        for (const auto& [id, p] : placement.boxes) {
            canvasWidth = std::max(canvasWidth, p.x + p.width);
            canvasHeight = std::max(canvasHeight, p.y + p.height);
        }
        drawing.emplace(placement, config.useAscii, canvasWidth + 4, canvasHeight + 2,
                        selfMarks(relations, placement.boxes, config.useAscii));
        drawing->expected = expected;
        drawing->spread = spread;
        drawing->drawBoxes(entities.order);
        for (const Relation& r : relations) {
            // Each relation looks for free rows and columns across the drawing.
            if (config.deadline)
                config.deadline->check();
            drawing->route(r);
        }
        drawing->tracing = false;
        // Lines into one side take the columns nearest where they come from once all of
        // them are known.
        const bool shared = std::any_of(drawing->ends.begin(), drawing->ends.end(),
                                        [](const auto& side) { return side.second.size() > 1; });
        const bool linesStand =
            pass == passes - 1 ||
            ((pass > 0 || !shared) && drawing->tooNarrow.empty() && drawing->tooShallow.empty());
        if (linesStand) {
            drawing->drawSelfMarks();
            drawing->labelsInLines = labelsDeepened == labelRounds || pass == passes - 1;
            drawing->placeLabels();
            // Labels with no place beside their own lines deepen the gaps they cross and widen
            // the boxes they join, a few times at most.
            if (pass == passes - 1 || drawing->labelsAway.empty() || labelsDeepened == labelRounds)
                break;
            ++labelsDeepened;
            for (const auto& [row, more] : drawing->labelsAway)
                deeper[row] += more;
            for (const auto& [id, more] : drawing->labelsWider) {
                wider[id] += more;
                // Lines three columns apart leave no room for a label between them.
                spread[id] = std::max(drawing->stepAt(id), more + 1);
            }
            expected = std::move(drawing->ends);
            drawing.reset();
            placement = placeBoxes(entities, components, relations, wider, deeper);
            continue;
        }
        for (const auto& [id, more] : drawing->tooNarrow)
            wider[id] += more;
        for (const auto& [row, more] : drawing->tooShallow)
            deeper[row] += more;
        expected = std::move(drawing->ends);
        drawing.reset();
        placement = placeBoxes(entities, components, relations, wider, deeper);
    }
    ErDrawing& drawn = *drawing;
    if (trace)
        *trace = drawn.traced;
    if (!config.useAscii)
        joinLineEnds(drawn.canvas);
    CanvasToStringOptions options;
    options.roleCanvas = &drawn.roles;
    options.colorMode = mode;
    options.theme = theme;
    return canvasToString(drawn.canvas, options);
}

} // namespace er_text_cpp

std::string renderErAscii(std::string_view source, const AsciiConfig& config,
                          std::optional<ColorMode> mode, const std::optional<AsciiTheme>& theme) {
    return er_text_cpp::renderEr(source, config, mode, theme, nullptr);
}

std::vector<TracedLine> traceErLines(std::string_view source, const AsciiConfig& config) {
    std::vector<TracedLine> lines;
    er_text_cpp::renderEr(source, config, std::nullopt, std::nullopt, &lines);
    return lines;
}

} // namespace mermaid::text
