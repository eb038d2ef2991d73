#pragma once
// The drawing of a class diagram as text, shared by its two halves: the boxes and lines
// (ClassText.cpp) and the labels beside the lines (ClassLabels.cpp).

#include "mermaid/parse/AsciiClassDiagram.hpp"
#include "mermaid/text/BoxedDiagram.hpp"
#include "mermaid/text/Canvas.hpp"
#include "mermaid/text/DiagramText.hpp"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace mermaid::text::class_text_cpp {

using Placed = PlacedBox;

struct Relations {
    const std::unordered_map<std::string, Placed>& boxes;
    bool inOtherBox(long long x, long long y, const std::string& a, const std::string& b) const {
        for (const auto& [id, box] : boxes) {
            if (id == a || id == b)
                continue;
            if (box.x <= x && x <= box.x + box.width - 1 && box.y <= y &&
                y <= box.y + box.height - 1)
                return true;
        }
        return false;
    }
};

/// The side of a box a relationship meets.
enum class Side { top, bottom };

/// Where a relationship leaves and reaches its boxes: 'A' down from the upper one, 'B' up from
/// the lower one, 'C' round below both when they share rows.
struct Ends {
    char kase = 'C';
    Side fromSide = Side::bottom, toSide = Side::bottom;
    long long fromX = 0, toX = 0;
};

struct Vertical {
    long long x = 0, a = 0, b = 0;
};

struct PendingLabel {
    const AsciiClassRelationship* r = nullptr;
    char kase = 'C';
    long long fCX = 0, tCX = 0, fB = 0, Ty = 0, midY = 0;
    std::vector<Vertical> verticals;
    /// The relation's line among the traced ones, and its cells from start to end.
    std::size_t line = 0;
    std::vector<std::pair<long long, long long>> path;
    /// The relation's place in the diagram's list.
    std::size_t index = 0;
};

/// What the search of one line works in, kept from one line to the next: a search touches a
/// small part of a large drawing, and clearing and allocating its tables afresh for each of
/// hundreds of lines was most of the time a big diagram took. The tables of states are kept from
/// one pass to the next too: a pass's first searches spent a tenth of its time having fresh
/// memory mapped.
struct LineSearch {
    /// What each cell allows before the approaches of the lines still to come are marked: from
    /// the boxes, the reserved ends and the lines drawn so far. Kept up to date cell by cell from
    /// `dirty`; grown with the drawing; laid out afresh for each drawing (`width` < 0).
    std::vector<unsigned char> base;
    /// The same when lines may be drawn over: only boxes and reserved ends count.
    std::vector<unsigned char> baseOver;
    std::vector<unsigned char> inBox;
    long long width = -1, height = -1;
    /// For each state, the search that last reached it: its cost and step back hold only for
    /// that one. Apart from them, since most states a search looks at it never reaches.
    std::vector<std::uint32_t> seen;
    struct Step {
        std::uint32_t cost = 0;
        std::uint32_t before = 0;
    };
    std::vector<Step> steps;
    std::uint32_t round = 0;
    std::vector<std::vector<std::uint32_t>> queue;
};

/// How hard a relation's line keeps apart from the lines drawn before it: meeting them only
/// straight across and never turning next to them; only straight across; or, where nothing
/// else finds a way, over them, so that no relation goes undrawn.
enum class Apart { strict, crossing, over };

/// The canvas the boxes, lines and labels go on, and what the routing of the lines asks of it.
/// Its free cells look at its own canvas, so it stays where it was made.
struct ClassDrawing {
    const std::unordered_map<std::string, Placed>& boxes;
    const bool ascii;
    /// Each label is placed as soon as its line is drawn, and the lines drawn after it keep
    /// as far from its letters as its own line stands.
    bool labelsFirst = false;
    /// Whether every label placed so far found its place beside its own line.
    bool labelsPlaced = true;
    /// The size the boxes take, with a margin: a box is drawn only inside it.
    const long long canvasWidth, canvasHeight;
    Canvas canvas;
    RoleCanvas roles;
    const Relations rel;
    /// The cells next to a box where relationships start and end (and markers go), kept for
    /// them from the start: a line drawn earlier must not run along them.
    std::set<std::pair<long long, long long>> reserved;
    const FreeCells free;
    /// Labels wait until every line and marker is drawn.
    std::vector<PendingLabel> labels;
    /// Each relation's cells, as the relations are routed.
    std::vector<TracedLine> traced;
    /// The cells of every line drawn so far, with their ends.
    std::map<std::pair<long long, long long>, LineMark> lineCells;
    /// For each relation, the two cells its line takes on from each of its ends: a line drawn
    /// before it keeps off them where it can, leaving it the way in.
    std::vector<std::vector<std::pair<long long, long long>>> approaches;

    /// What the search of one line works in, kept from one line to the next and from one pass
    /// to the next.
    LineSearch& search;
    /// The cells whose character or line marks changed since the last search.
    mutable std::vector<std::pair<long long, long long>> dirty;

    ClassDrawing(const std::unordered_map<std::string, Placed>& placed, bool useAscii,
                 long long width, long long height, LineSearch& lineSearch)
        : boxes(placed), ascii(useAscii), canvasWidth(width), canvasHeight(height),
          canvas(mkCanvas(std::max(width - 1, 0LL), std::max(height - 1, 0LL))),
          roles(mkRoleCanvas(std::max(width - 1, 0LL), std::max(height - 1, 0LL))), rel{placed},
          free(canvas, placed, &reserved), search(lineSearch) {
        search.width = search.height = -1;
    }
    ClassDrawing(const ClassDrawing&) = delete;
    ClassDrawing& operator=(const ClassDrawing&) = delete;

    void put(long long x, long long yy, const std::string& ch, CharRole role) {
        if (role == CharRole::corner || role == CharRole::arrow)
            turn(x, yy);
        setCharAndRole(x, yy, ch, role, canvas, roles);
        dirty.emplace_back(x, yy);
    }
    /// The relation being routed turns at the cell or ends there with its marker.
    void turn(long long x, long long yy) {
        if (!traced.empty())
            traced.back().cells[{x, yy}].turn = true;
    }
    long long rows() const { return static_cast<long long>(canvas[0].size()); }
    bool freeRun(long long yy, long long a, long long b) const { return free.run(yy, a, b); }

    void drawBoxes(const std::vector<std::string>& order);
    void reserveEnds(const AsciiClassDiagram& diagram, const std::vector<Ends>& ends);
    void cross(long long x, long long yy, const std::string& ch, bool upright);
    std::vector<std::pair<long long, long long>>
    findPath(std::pair<long long, long long> start, int out, std::pair<long long, long long> end,
             int in, std::size_t index, Apart apart) const;
    bool route(const AsciiClassRelationship& r, const Ends& ends, std::size_t index, Apart apart);
    bool besideOwnLine(const PendingLabel& pending, long long x0, long long x1, long long y0,
                       long long y1) const;
    bool onOtherLine(const PendingLabel& pending, long long x, long long yy) const;
    bool placeLabel(const PendingLabel& pending);
    bool leavesWayIn(const PendingLabel& pending, long long x0, long long x1, long long y0,
                     long long y1) const;
    void keepClear(const PendingLabel& pending);
};

} // namespace mermaid::text::class_text_cpp
