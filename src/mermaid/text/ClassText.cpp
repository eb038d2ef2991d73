// Class diagrams as text: class boxes placed level by level (parents above children), joined by
// orthogonal relationship lines with a marker at one end and the label beside them.

#include "mermaid/layout/GraphLayout.hpp"
#include "mermaid/parse/AsciiClassDiagram.hpp"
#include "mermaid/text/BoxDrawing.hpp"
#include "mermaid/text/BoxedDiagram.hpp"
#include "mermaid/text/Canvas.hpp"
#include "mermaid/text/DiagramText.hpp"
#include "platform/Text.hpp"

#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace mermaid::text {

namespace class_text_cpp {

using Placed = PlacedBox;

std::string memberLine(const AsciiClassMember& member) {
    std::string line = member.visibility.value_or("") + member.name;
    if (member.type)
        line += ": " + *member.type;
    return line;
}

std::vector<std::vector<std::string>> buildClassSections(const AsciiClassNode& cls) {
    std::vector<std::string> header;
    if (cls.annotation)
        header.push_back("<<" + *cls.annotation + ">>");
    for (std::string& line : splitLines(cls.label))
        header.push_back(std::move(line));
    std::vector<std::vector<std::string>> sections{header};
    std::vector<std::string> attributes;
    for (const auto& a : cls.attributes)
        attributes.push_back(memberLine(a));
    std::vector<std::string> methods;
    for (const auto& m : cls.methods)
        methods.push_back(memberLine(m));
    if (!methods.empty()) {
        sections.push_back(attributes);
        sections.push_back(methods);
    } else if (!attributes.empty()) {
        sections.push_back(attributes);
    }
    return sections;
}

long long boxWidth(const std::vector<std::vector<std::string>>& sections) {
    long long widest = 0;
    for (const auto& section : sections)
        for (const auto& line : section)
            widest = std::max(widest, charCount(line));
    return widest + 4;
}

long long boxHeight(const std::vector<std::vector<std::string>>& sections) {
    long long h = 2;
    for (std::size_t i = 0; i < sections.size(); ++i)
        h += std::max<long long>(static_cast<long long>(sections[i].size()), 1) + (i > 0 ? 1 : 0);
    return h;
}

// Copies a drawn box onto the canvas, frame characters as border and the rest as text.
void blit(const Canvas& box, long long ox, long long oy, long long width, long long height,
          Canvas& canvas, RoleCanvas& roles) {
    for (std::size_t x = 0; x < box.size(); ++x)
        for (std::size_t y = 0; y < box[x].size(); ++y) {
            const std::string& ch = box[x][y];
            const long long cx = ox + static_cast<long long>(x);
            const long long cy = oy + static_cast<long long>(y);
            if (ch == " " || cx >= width || cy >= height)
                continue;
            setCharAndRole(cx, cy, ch, isBoxFrameChar(ch) ? CharRole::border : CharRole::text,
                           canvas, roles);
        }
}

std::string marker(AsciiClassRelationshipType type, bool ascii, bool down) {
    switch (type) {
    case AsciiClassRelationshipType::inheritance:
    case AsciiClassRelationshipType::realization:
        return down ? (ascii ? "^" : "△") : (ascii ? "v" : "▽");
    case AsciiClassRelationshipType::composition:
        return ascii ? "*" : "◆";
    case AsciiClassRelationshipType::aggregation:
        return ascii ? "o" : "◇";
    case AsciiClassRelationshipType::association:
    case AsciiClassRelationshipType::dependency:
        return down ? (ascii ? "v" : "▼") : (ascii ? "^" : "▲");
    }
    return "?";
}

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
    bool freeColumn(long long x, long long r1, long long r2, const std::string& a,
                    const std::string& b) const {
        for (long long y = std::min(r1, r2); y <= std::max(r1, r2); ++y)
            if (inOtherBox(x, y, a, b))
                return false;
        return true;
    }
    long long findFreeColumn(long long x, long long r1, long long r2, const std::string& a,
                             const std::string& b, long long canvasWidth) const {
        if (freeColumn(x, r1, r2, a, b))
            return x;
        for (long long d = 1; d < canvasWidth + 10; ++d) {
            if (freeColumn(x + d, r1, r2, a, b))
                return x + d;
            if (x - d >= 0 && freeColumn(x - d, r1, r2, a, b))
                return x - d;
        }
        return canvasWidth + 2;
    }
};

std::vector<std::string> sourceLines(std::string_view source) {
    std::vector<std::string> lines;
    for (const std::string& piece : splitLines(source)) {
        std::string line = tolvan::text::trimmed(piece);
        if (!line.empty() && line.rfind("%%", 0) != 0)
            lines.push_back(std::move(line));
    }
    return lines;
}

/// The classes in the order they first appear, each id to its last definition.
struct Classes {
    std::unordered_map<std::string, const AsciiClassNode*> byId;
    std::vector<std::string> order;
};

Classes classesOf(const AsciiClassDiagram& diagram) {
    Classes classes;
    for (const AsciiClassNode& cls : diagram.classes) {
        if (!classes.byId.count(cls.id))
            classes.order.push_back(cls.id);
        classes.byId[cls.id] = &cls;
    }
    return classes;
}

/// Each class's level (parents above children) and the classes of each level in order.
struct Levels {
    std::unordered_map<std::string, long long> level;
    std::vector<std::vector<std::string>> ids;
};

Levels levelsOf(const AsciiClassDiagram& diagram, const std::vector<std::string>& order) {
    std::unordered_map<std::string, std::set<std::string>> parents, children;
    for (const AsciiClassRelationship& r : diagram.relationships) {
        std::string parent = r.from;
        std::string child = r.to;
        if ((r.type == AsciiClassRelationshipType::inheritance ||
             r.type == AsciiClassRelationshipType::realization) &&
            r.markerAt == "to")
            std::swap(parent, child);
        parents[child].insert(parent);
        children[parent].insert(child);
    }
    Levels levels;
    std::unordered_map<std::string, long long>& level = levels.level;
    std::deque<std::string> queue;
    for (const AsciiClassNode& cls : diagram.classes) {
        const auto found = parents.find(cls.id);
        if (found == parents.end() || found->second.empty()) {
            level[cls.id] = 0;
            queue.push_back(cls.id);
        }
    }
    const long long cap = static_cast<long long>(diagram.classes.size()) - 1;
    while (!queue.empty()) {
        const std::string current = queue.front();
        queue.pop_front();
        const auto kids = children.find(current);
        if (kids == children.end())
            continue;
        const long long candidate = (level.count(current) ? level[current] : 0) + 1;
        for (const std::string& child : kids->second) {
            if (candidate > cap)
                continue;
            const auto known = level.find(child);
            if (known != level.end() && known->second >= candidate)
                continue;
            level[child] = candidate;
            queue.push_back(child);
        }
    }
    long long maxLevel = 0;
    for (const std::string& id : order) {
        level.try_emplace(id, 0);
        maxLevel = std::max(maxLevel, level[id]);
    }
    levels.ids.resize(static_cast<std::size_t>(maxLevel + 1));
    for (const std::string& id : order)
        levels.ids[static_cast<std::size_t>(level[id])].push_back(id);
    return levels;
}

/// Each relationship that crosses the gap below a level runs along a row of its own there:
/// how many cross each gap.
std::vector<long long> crossingsBelow(const AsciiClassDiagram& diagram, Levels& levels) {
    std::unordered_map<std::string, long long>& level = levels.level;
    std::vector<long long> crossing(levels.ids.size(), 0);
    for (const AsciiClassRelationship& r : diagram.relationships) {
        if (!level.count(r.from) || !level.count(r.to) || level[r.from] == level[r.to])
            continue;
        const long long upper = std::min(level[r.from], level[r.to]);
        const long long lower = std::max(level[r.from], level[r.to]);
        ++crossing[static_cast<std::size_t>(upper)];
        if (lower - upper > 1)
            ++crossing[static_cast<std::size_t>(lower - 1)];
    }
    return crossing;
}

/// The boxes of each level on a row, the rows one under another; the gap under a row grows by
/// a row for every relationship crossing it past the first.
std::unordered_map<std::string, Placed> placeBoxes(const Classes& classes, const Levels& levels,
                                                   const std::vector<long long>& crossing) {
    std::unordered_map<std::string, Placed> boxes;
    long long y = 0;
    for (std::size_t k = 0; k < levels.ids.size(); ++k) {
        const auto& ids = levels.ids[k];
        if (ids.empty())
            continue;
        long long x = 0;
        long long rowHeight = 0;
        for (const std::string& id : ids) {
            Placed p;
            p.sections = buildClassSections(*classes.byId.at(id));
            p.width = boxWidth(p.sections);
            p.height = boxHeight(p.sections);
            p.x = x;
            p.y = y;
            x += p.width + 4;
            rowHeight = std::max(rowHeight, p.height);
            boxes[id] = std::move(p);
        }
        y += rowHeight + 3 + std::max(0LL, crossing[k] - 1);
    }
    return boxes;
}

enum class Side { top, bottom };

/// Where a relationship leaves and reaches its boxes: 'A' down from the upper one, 'B' up from
/// the lower one, 'C' round below both when they share rows.
struct Ends {
    char kase = 'C';
    Side fromSide = Side::bottom, toSide = Side::bottom;
    long long fromX = 0, toX = 0;
};

// Several relationships on one side of a box spread over that side two columns apart, so that
// their lines and markers stay apart.
std::vector<Ends> placeEnds(const AsciiClassDiagram& diagram,
                            const std::unordered_map<std::string, Placed>& boxes) {
    std::vector<Ends> ends(diagram.relationships.size());
    std::map<std::pair<std::string, Side>, std::vector<std::pair<std::size_t, bool>>> sides;
    for (std::size_t i = 0; i < diagram.relationships.size(); ++i) {
        const AsciiClassRelationship& r = diagram.relationships[i];
        const auto fIt = boxes.find(r.from);
        const auto tIt = boxes.find(r.to);
        if (fIt == boxes.end() || tIt == boxes.end())
            continue;
        const Placed& F = fIt->second;
        const Placed& T = tIt->second;
        Ends& e = ends[i];
        if (F.y + F.height - 1 < T.y)
            e = {'A', Side::bottom, Side::top};
        else if (T.y + T.height - 1 < F.y)
            e = {'B', Side::top, Side::bottom};
        if (r.from == r.to)
            continue;
        sides[{r.from, e.fromSide}].push_back({i, true});
        sides[{r.to, e.toSide}].push_back({i, false});
    }
    for (std::size_t i = 0; i < diagram.relationships.size(); ++i) {
        const AsciiClassRelationship& r = diagram.relationships[i];
        if (!boxes.count(r.from) || !boxes.count(r.to))
            continue;
        ends[i].fromX = boxes.at(r.from).x + boxes.at(r.from).width / 2;
        ends[i].toX = boxes.at(r.to).x + boxes.at(r.to).width / 2;
    }
    for (const auto& [key, list] : sides) {
        const Placed& box = boxes.at(key.first);
        const long long n = static_cast<long long>(list.size());
        for (long long k = 0; k < n; ++k) {
            const long long x = std::clamp(box.x + box.width / 2 - (n - 1) + 2 * k, box.x + 1,
                                           box.x + box.width - 2);
            const auto [index, isFrom] = list[static_cast<std::size_t>(k)];
            (isFrom ? ends[index].fromX : ends[index].toX) = x;
        }
    }
    return ends;
}

struct Vertical {
    long long x = 0, a = 0, b = 0;
};

struct PendingLabel {
    const AsciiClassRelationship* r = nullptr;
    char kase = 'C';
    long long fCX = 0, tCX = 0, fB = 0, Ty = 0, midY = 0;
    std::vector<Vertical> verticals;
};

/// The canvas the boxes, lines and labels go on, and what the routing of the lines asks of it.
/// Its free cells look at its own canvas, so it stays where it was made.
struct ClassDrawing {
    const std::unordered_map<std::string, Placed>& boxes;
    const bool ascii;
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

    ClassDrawing(const std::unordered_map<std::string, Placed>& placed, bool useAscii,
                 long long width, long long height)
        : boxes(placed), ascii(useAscii), canvasWidth(width), canvasHeight(height),
          canvas(mkCanvas(std::max(width - 1, 0LL), std::max(height - 1, 0LL))),
          roles(mkRoleCanvas(std::max(width - 1, 0LL), std::max(height - 1, 0LL))), rel{placed},
          free(canvas, placed, &reserved) {}
    ClassDrawing(const ClassDrawing&) = delete;
    ClassDrawing& operator=(const ClassDrawing&) = delete;

    void put(long long x, long long yy, const std::string& ch, CharRole role) {
        setCharAndRole(x, yy, ch, role, canvas, roles);
    }
    long long rows() const { return static_cast<long long>(canvas[0].size()); }
    bool freeRun(long long yy, long long a, long long b) const { return free.run(yy, a, b); }

    void drawBoxes(const std::vector<std::string>& order);
    void reserveEnds(const AsciiClassDiagram& diagram, const std::vector<Ends>& ends);
    void cross(long long x, long long yy, const std::string& ch, bool upright);
    long long laneRow(long long preferred, long long lo, long long hi, long long a,
                      long long b) const;
    void route(const AsciiClassRelationship& r, const Ends& ends);
    void placeLabel(const PendingLabel& pending);
};

/// One relationship's line as it is drawn: its strokes, and the vertical runs a label may go
/// beside.
struct Stroke {
    ClassDrawing& d;
    const std::string hor, ver;
    std::vector<Vertical> verticals;

    void vertical(long long x, long long a, long long b) {
        for (long long yy = a; yy <= b; ++yy)
            d.cross(x, yy, ver, true);
        if (a <= b)
            verticals.push_back({x, a, b});
    }
    void horizontal(long long yy, long long a, long long b) {
        for (long long x = std::min(a, b); x <= std::max(a, b); ++x)
            d.cross(x, yy, hor, false);
    }
    void corner(long long x, long long yy, const char* ch) {
        if (!d.ascii)
            d.put(x, yy, ch, CharRole::corner);
    }
};

void ClassDrawing::drawBoxes(const std::vector<std::string>& order) {
    for (const std::string& id : order) {
        const Placed& p = boxes.at(id);
        blit(drawMultiBox(p.sections, ascii, 1), p.x, p.y, canvasWidth, canvasHeight, canvas,
             roles);
    }
}

void ClassDrawing::reserveEnds(const AsciiClassDiagram& diagram, const std::vector<Ends>& ends) {
    for (std::size_t i = 0; i < diagram.relationships.size(); ++i) {
        const AsciiClassRelationship& r = diagram.relationships[i];
        if (!boxes.count(r.from) || !boxes.count(r.to))
            continue;
        const Placed& F = boxes.at(r.from);
        const Placed& T = boxes.at(r.to);
        auto next = [](const Placed& box, Side side) {
            return side == Side::top ? box.y - 1 : box.y + box.height;
        };
        reserved.insert({ends[i].fromX, next(F, ends[i].fromSide)});
        reserved.insert({ends[i].toX, next(T, ends[i].toSide)});
    }
}

void ClassDrawing::cross(long long x, long long yy, const std::string& ch, bool upright) {
    drawLineCell(x, yy, ch, upright, ascii, canvas, roles);
}

// The row of a horizontal run: the given one when no other line lies on it, else the
// nearest such row in [lo, hi]; the given one when there is none.
long long ClassDrawing::laneRow(long long preferred, long long lo, long long hi, long long a,
                                long long b) const {
    for (long long d = 0; d <= hi - lo; ++d) {
        if (preferred + d >= lo && preferred + d <= hi && freeRun(preferred + d, a, b))
            return preferred + d;
        if (d > 0 && preferred - d >= lo && preferred - d <= hi && freeRun(preferred - d, a, b))
            return preferred - d;
    }
    return preferred;
}

/// Down from the bottom of F to the top of T below it; returns the row of its middle.
long long routeDown(ClassDrawing& d, Stroke& s, const AsciiClassRelationship& r, const Placed& T,
                    long long fCX, long long tCX, long long fB) {
    // A column of its own: clear of other boxes and of the lines already drawn.
    auto clearColumn = [&](long long x) {
        if (!d.rel.freeColumn(x, fB + 1, T.y - 1, r.from, r.to))
            return false;
        for (long long yy = fB + 1; yy <= T.y - 1; ++yy)
            if (x < static_cast<long long>(d.canvas.size()) && yy < d.rows()) {
                const std::string& ch =
                    d.canvas[static_cast<std::size_t>(x)][static_cast<std::size_t>(yy)];
                if (ch == "│" || ch == "┊" || ch == "|" || ch == ":")
                    return false;
            }
        return true;
    };
    long long Z = fCX;
    if (!d.rel.freeColumn(fCX, fB + 1, T.y - 1, r.from, r.to)) {
        Z = d.canvasWidth + 2;
        for (long long k = 1; k < d.canvasWidth + 10; ++k) {
            if (clearColumn(fCX + k)) {
                Z = fCX + k;
                break;
            }
            if (fCX - k >= 0 && clearColumn(fCX - k)) {
                Z = fCX - k;
                break;
            }
        }
    }
    if (Z >= d.canvasWidth) {
        increaseSize(d.canvas, Z + 2, d.canvasHeight - 1);
        increaseRoleCanvasSize(d.roles, Z + 2, d.canvasHeight - 1);
    }
    if (Z == fCX) {
        long long mid = fB + (T.y - fB) / 2;
        if (tCX != fCX)
            mid = d.laneRow(mid, fB + 2, T.y - 2, fCX, tCX);
        if (mid > fB)
            s.vertical(fCX, fB + 1, mid);
        if (tCX != fCX && mid < d.rows()) {
            s.horizontal(mid, fCX, tCX);
            s.corner(fCX, mid, fCX < tCX ? "└" : "┘");
            s.corner(tCX, mid, fCX < tCX ? "┐" : "┌");
        }
        s.vertical(tCX, mid + 1, T.y - 1);
    } else {
        // Along a free row of the gap below F to the free column, down it, and along a
        // free row of the gap above T.
        long long below = T.y - 1;
        for (const auto& [id, box] : d.boxes)
            if (box.y > fB && box.y - 1 < below && box.x <= std::max(fCX, Z) &&
                std::min(fCX, Z) < box.x + box.width)
                below = box.y - 1;
        long long above = fB + 1;
        for (const auto& [id, box] : d.boxes)
            if (box.y + box.height - 1 < T.y && box.y + box.height > above &&
                box.x <= std::max(Z, tCX) && std::min(Z, tCX) < box.x + box.width)
                above = box.y + box.height;
        const long long r1 = d.laneRow(fB + 2, fB + 2, std::max(fB + 2, below - 1), fCX, Z);
        const long long r2 =
            Z == tCX ? T.y - 1 : d.laneRow(T.y - 2, std::min(above + 1, T.y - 2), T.y - 2, Z, tCX);
        s.vertical(fCX, fB + 1, r1 - 1);
        s.horizontal(r1, fCX, Z);
        if (r1 < d.rows()) {
            s.corner(fCX, r1, fCX < Z ? "└" : "┘");
            s.corner(Z, r1, fCX < Z ? "┐" : "┌");
        }
        s.vertical(Z, r1 + 1, r2 - 1);
        if (Z != tCX) {
            s.horizontal(r2, Z, tCX);
            if (r2 < d.rows()) {
                s.corner(Z, r2, Z < tCX ? "└" : "┘");
                s.corner(tCX, r2, Z < tCX ? "┐" : "┌");
            }
            s.vertical(tCX, r2 + 1, T.y - 1);
        }
    }
    if (r.markerAt == "to")
        d.put(tCX, T.y - 1, marker(r.type, d.ascii, true), CharRole::arrow);
    if (r.markerAt == "from")
        d.put(fCX, fB + 1, marker(r.type, d.ascii, true), CharRole::arrow);
    return (fB + T.y) / 2;
}

/// Up from the top of F to the bottom of T above it; returns the row of its middle.
long long routeUp(ClassDrawing& d, Stroke& s, const AsciiClassRelationship& r, const Placed& F,
                  long long fCX, long long tCX, long long tB) {
    long long mid = tB + (F.y - tB) / 2;
    if (fCX != tCX)
        mid = d.laneRow(mid, tB + 2, F.y - 2, fCX, tCX);
    if (F.y > mid)
        s.vertical(fCX, mid, F.y - 1);
    if (fCX != tCX) {
        s.horizontal(mid, fCX, tCX);
        if (mid >= 0 && mid < d.canvasHeight) {
            s.corner(fCX, mid, fCX < tCX ? "┌" : "┐");
            s.corner(tCX, mid, fCX < tCX ? "┘" : "└");
        }
    }
    s.vertical(tCX, tB + 1, mid - 1);
    if (r.markerAt == "from")
        d.put(fCX, F.y - 1, marker(r.type, d.ascii, false), CharRole::arrow);
    if (r.markerAt == "to") {
        const bool down = r.type == AsciiClassRelationshipType::inheritance ||
                          r.type == AsciiClassRelationshipType::realization;
        d.put(tCX, tB + 1, marker(r.type, d.ascii, down), CharRole::arrow);
    }
    return (tB + F.y) / 2;
}

/// Boxes that share rows: down from both and along a row below the lower; returns that row.
long long routeAround(ClassDrawing& d, Stroke& s, const AsciiClassRelationship& r, long long fCX,
                      long long tCX, long long fB, long long tB) {
    const long long R = std::max(fB, tB) + 2;
    increaseSize(d.canvas, static_cast<long long>(d.canvas.size()) - 1, R + 1);
    increaseRoleCanvasSize(d.roles, static_cast<long long>(d.canvas.size()) - 1, R + 1);
    s.vertical(fCX, fB + 1, R);
    s.horizontal(R, fCX, tCX);
    s.vertical(tCX, tB + 1, R - 1);
    if (r.markerAt == "from")
        d.put(fCX, fB + 1, marker(r.type, d.ascii, true), CharRole::arrow);
    if (r.markerAt == "to")
        d.put(tCX, tB + 1, marker(r.type, d.ascii, false), CharRole::arrow);
    return R;
}

void ClassDrawing::route(const AsciiClassRelationship& r, const Ends& ends) {
    const auto fIt = boxes.find(r.from);
    const auto tIt = boxes.find(r.to);
    if (fIt == boxes.end() || tIt == boxes.end())
        return;
    const Placed& F = fIt->second;
    const Placed& T = tIt->second;
    const bool dashed = r.type == AsciiClassRelationshipType::realization ||
                        r.type == AsciiClassRelationshipType::dependency;
    Stroke s{*this,
             dashed ? (ascii ? "." : "╌") : (ascii ? "-" : "─"),
             dashed ? (ascii ? ":" : "┊") : (ascii ? "|" : "│"),
             {}};
    const long long fCX = ends.fromX;
    const long long tCX = ends.toX;
    const long long fB = F.y + F.height - 1;
    const long long tB = T.y + T.height - 1;
    const char kase = ends.kase;
    const long long midY = kase == 'A'   ? routeDown(*this, s, r, T, fCX, tCX, fB)
                           : kase == 'B' ? routeUp(*this, s, r, F, fCX, tCX, tB)
                                         : routeAround(*this, s, r, fCX, tCX, fB, tB);
    if (r.label && !r.label->empty())
        labels.push_back({&r, kase, fCX, tCX, fB, T.y, midY, std::move(s.verticals)});
}

// Labels go after every line and marker, where they cover none: at the middle of their
// relationship when that is clear, else beside one of its vertical runs (the longest
// first, right before left); only when no such place is clear over the middle.
void ClassDrawing::placeLabel(const PendingLabel& pending) {
    const AsciiClassRelationship& r = *pending.r;
    const std::vector<std::string> labelLines = splitLines(*r.label);
    const long long n = static_cast<long long>(labelLines.size());
    const long long labelWidth = maxLineWidth(*r.label) + 2;
    const long long midX = (pending.fCX + pending.tCX) / 2;
    auto write = [&](long long row, long long first, const std::string& text) {
        const std::vector<std::string> chars = characters(text);
        const long long width = static_cast<long long>(chars.size());
        if (first + width >= 1 && row >= 0) {
            increaseSize(canvas, first + width, row + 1);
            increaseRoleCanvasSize(roles, first + width, row + 1);
        }
        for (long long j = 0; j < width; ++j)
            setCharAndRole(first + j, row, chars[static_cast<std::size_t>(j)], CharRole::text,
                           canvas, roles);
    };
    auto clearBlock = [&](long long left, long long top, long long width) {
        for (long long yy = top; yy < top + n; ++yy)
            if (!freeRun(yy, left, left + width - 1))
                return false;
        return true;
    };
    {
        const long long top = pending.midY - n / 2;
        const long long left = std::max(0LL, midX - labelWidth / 2);
        if (clearBlock(left, top, labelWidth)) {
            for (long long i = 0; i < n; ++i)
                write(top + i, left + 1, labelLines[static_cast<std::size_t>(i)]);
            return;
        }
    }
    std::vector<Vertical> runs = pending.verticals;
    std::stable_sort(runs.begin(), runs.end(),
                     [](const Vertical& a, const Vertical& b) { return a.b - a.a > b.b - b.a; });
    bool placed = false;
    for (const Vertical& run : runs) {
        for (long long top = run.a; top + n - 1 <= run.b && !placed; ++top) {
            for (const long long left : {run.x + 1, run.x - labelWidth}) {
                if (left < 0 || !clearBlock(left, top, labelWidth))
                    continue;
                for (long long i = 0; i < n; ++i)
                    write(top + i, left + 1, labelLines[static_cast<std::size_t>(i)]);
                placed = true;
                break;
            }
        }
        if (placed)
            break;
    }
    if (placed)
        return;
    long long top = pending.midY - n / 2;
    const long long left = std::max(0LL, midX - labelWidth / 2);
    bool collides = false;
    for (long long x = left; x < left + labelWidth && !collides; ++x)
        for (long long yy = top; yy < top + n && !collides; ++yy)
            collides = rel.inOtherBox(x, yy, r.from, r.to);
    if (collides && pending.kase == 'A') {
        for (long long row = pending.fB + 1; row <= pending.Ty - 1; ++row) {
            bool clear = true;
            for (long long x = left; x < left + labelWidth && clear; ++x)
                clear = !rel.inOtherBox(x, row, r.from, r.to);
            if (clear) {
                top = row - n / 2;
                break;
            }
        }
    }
    for (long long i = 0; i < n; ++i) {
        const std::string padded = " " + labelLines[static_cast<std::size_t>(i)] + " ";
        write(top + i, std::max(0LL, midX - charCount(padded) / 2), padded);
    }
}

} // namespace class_text_cpp

std::string renderClassAscii(std::string_view source, const AsciiConfig& config,
                             std::optional<ColorMode> mode,
                             const std::optional<AsciiTheme>& theme) {
    using namespace class_text_cpp;
    const AsciiClassDiagram diagram = toAsciiDiagram(parseClassDiagram(sourceLines(source)));
    if (diagram.classes.empty())
        return "";
    const Classes classes = classesOf(diagram);
    Levels levels = levelsOf(diagram, classes.order);
    const std::vector<long long> crossing = crossingsBelow(diagram, levels);
    const std::unordered_map<std::string, Placed> boxes = placeBoxes(classes, levels, crossing);
    long long canvasWidth = 0, canvasHeight = 0;
    for (const auto& [id, p] : boxes) {
        canvasWidth = std::max(canvasWidth, p.x + p.width);
        canvasHeight = std::max(canvasHeight, p.y + p.height);
    }
    ClassDrawing drawing(boxes, config.useAscii, canvasWidth + 4, canvasHeight + 2);
    drawing.drawBoxes(classes.order);
    const std::vector<Ends> ends = placeEnds(diagram, boxes);
    drawing.reserveEnds(diagram, ends);
    for (std::size_t index = 0; index < diagram.relationships.size(); ++index) {
        // Each relation looks for free rows and columns across the drawing.
        if (config.deadline)
            config.deadline->check();
        drawing.route(diagram.relationships[index], ends[index]);
    }
    for (const PendingLabel& pending : drawing.labels)
        drawing.placeLabel(pending);
    if (!config.useAscii)
        joinLineEnds(drawing.canvas);
    CanvasToStringOptions options;
    options.roleCanvas = &drawing.roles;
    options.colorMode = mode;
    options.theme = theme;
    return canvasToString(drawing.canvas, options);
}

} // namespace mermaid::text
