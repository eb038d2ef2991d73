// Class diagrams as text: class boxes placed level by level (parents above children), joined by
// orthogonal relationship lines with a marker at one end and the label beside them.

#include "mermaid/layout/GraphLayout.hpp"
#include "mermaid/parse/AsciiClassDiagram.hpp"
#include "mermaid/text/BoxDrawing.hpp"
#include "mermaid/text/BoxedDiagram.hpp"
#include "mermaid/text/Canvas.hpp"
#include "mermaid/text/ClassDrawing.hpp"
#include "mermaid/text/DiagramText.hpp"
#include "platform/Text.hpp"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

namespace mermaid::text {

namespace class_text_cpp {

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
        // A class related to itself is no parent of its own: it would have no level to start from.
        if (r.from == r.to)
            continue;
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

/// The relations that meet each side of a box, in source order: each relation's index and
/// whether the end there is its `from` end. A relation between levels leaves the upper box's
/// bottom for the lower box's top; one within a level, or from a class to itself, leaves and
/// reaches bottoms.
using SideLists = std::map<std::pair<std::string, Side>, std::vector<std::pair<std::size_t, bool>>>;

SideLists sidesOf(const AsciiClassDiagram& diagram, const Classes& classes, const Levels& levels) {
    SideLists sides;
    for (std::size_t i = 0; i < diagram.relationships.size(); ++i) {
        const AsciiClassRelationship& r = diagram.relationships[i];
        if (!classes.byId.count(r.from) || !classes.byId.count(r.to))
            continue;
        const long long f = levels.level.at(r.from), t = levels.level.at(r.to);
        sides[{r.from, f > t ? Side::top : Side::bottom}].push_back({i, true});
        sides[{r.to, f < t ? Side::top : Side::bottom}].push_back({i, false});
    }
    // A loop from a class to itself takes the last two ends, at the right: its label goes right
    // of it, clear of the other lines.
    for (auto& [key, list] : sides)
        std::stable_partition(list.begin(), list.end(), [&](const auto& end) {
            const AsciiClassRelationship& r = diagram.relationships[end.first];
            return r.from != r.to;
        });
    return sides;
}

/// How far apart the ends on one side stand: two columns, or where two or more of them carry
/// labels, room for the widest label between two lines with a blank on either side of it, so
/// that each label stands beside its own line and no other.
long long endSpacing(const AsciiClassDiagram& diagram,
                     const std::vector<std::pair<std::size_t, bool>>& list) {
    long long widest = 0;
    std::set<std::size_t> labelled;
    for (const auto& [index, isFrom] : list) {
        const AsciiClassRelationship& r = diagram.relationships[index];
        if (r.label && !r.label->empty()) {
            widest = std::max(widest, maxLineWidth(*r.label));
            labelled.insert(index);
        }
    }
    if (labelled.size() > 1)
        return std::max(2LL, widest + 4);
    // One label among unlabelled lines: room for it, a blank each side, beside its line's jog.
    return !labelled.empty() && list.size() > 1 ? widest + 6 : 2;
}

/// Widens a box to `width`, its title in the middle: a box too narrow for the ends on one of its
/// sides would put two relations' lines in one column.
void widen(Placed& p, long long width) {
    if (p.width >= width)
        return;
    const long long inner = width - 4;
    std::vector<std::string>& header = p.sections.front();
    if (header.empty())
        header.emplace_back();
    for (std::string& line : header)
        line.insert(0, static_cast<std::size_t>(std::max(0LL, (inner - charCount(line)) / 2)), ' ');
    header.front().append(
        static_cast<std::size_t>(std::max(0LL, inner - charCount(header.front()))), ' ');
    p.width = boxWidth(p.sections);
}

/// The boxes of each level on a row, the rows one under another; the gap under a row grows by
/// a row for every relationship crossing it past the first.
std::unordered_map<std::string, Placed>
placeBoxes(const AsciiClassDiagram& diagram, const Classes& classes, const Levels& levels,
           const SideLists& sides, const std::vector<long long>& crossing, long long extra) {
    std::unordered_map<std::string, long long> least;
    for (const auto& [key, list] : sides) {
        const long long n = static_cast<long long>(list.size());
        least[key.first] = std::max(least[key.first], (n - 1) * endSpacing(diagram, list) + 3);
    }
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
            if (const auto found = least.find(id); found != least.end())
                widen(p, found->second);
            p.height = boxHeight(p.sections);
            p.x = x;
            p.y = y;
            x += p.width + 4;
            rowHeight = std::max(rowHeight, p.height);
            boxes[id] = std::move(p);
        }
        y += rowHeight + 3 + std::max(0LL, crossing[k] - 1) + extra;
    }
    return boxes;
}

// Several relationships on one side of a box spread over that side two columns apart, so that
// their lines and markers stay apart.
std::vector<Ends> placeEnds(const AsciiClassDiagram& diagram,
                            const std::unordered_map<std::string, Placed>& boxes,
                            const SideLists& sides) {
    std::vector<Ends> ends(diagram.relationships.size());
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
        const long long spacing = endSpacing(diagram, list);
        for (long long k = 0; k < n; ++k) {
            const long long x =
                std::clamp(box.x + box.width / 2 - (n - 1) * spacing / 2 + spacing * k, box.x + 1,
                           box.x + box.width - 2);
            const auto [index, isFrom] = list[static_cast<std::size_t>(k)];
            (isFrom ? ends[index].fromX : ends[index].toX) = x;
        }
    }
    return ends;
}

/// One relationship's line as it is drawn: its strokes, and the vertical runs a label may go
/// beside.
struct Stroke {
    ClassDrawing& d;
    const std::string hor, ver;
    std::vector<Vertical> verticals;

    void vertical(long long x, long long a, long long b) {
        for (long long yy = a; yy <= b; ++yy)
            d.cross(x, yy, ver, true);
        // A run goes on where the last one stopped, drawn a cell at a time.
        if (a <= b && !verticals.empty() && verticals.back().x == x &&
            (verticals.back().b + 1 == a || verticals.back().a == b + 1)) {
            verticals.back().a = std::min(verticals.back().a, a);
            verticals.back().b = std::max(verticals.back().b, b);
        } else if (a <= b) {
            verticals.push_back({x, a, b});
        }
    }
    void horizontal(long long yy, long long a, long long b) {
        for (long long x = std::min(a, b); x <= std::max(a, b); ++x)
            d.cross(x, yy, hor, false);
    }
    void corner(long long x, long long yy, const char* ch) {
        if (d.ascii)
            d.turn(x, yy);
        else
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
        approaches.resize(diagram.relationships.size());
        for (const auto& [x, box, side] : {std::tuple{ends[i].fromX, &F, ends[i].fromSide},
                                           std::tuple{ends[i].toX, &T, ends[i].toSide}})
            for (long long k = 1; k <= 2; ++k)
                approaches[i].emplace_back(x, next(*box, side) + (side == Side::top ? -k : k));
    }
}

void ClassDrawing::cross(long long x, long long yy, const std::string& ch, bool upright) {
    if (!traced.empty()) {
        LineMark& mark = traced.back().cells[{x, yy}];
        mark.level = mark.level || !upright;
        mark.upright = mark.upright || upright;
    }
    drawLineCell(x, yy, ch, upright, ascii, canvas, roles);
    dirty.emplace_back(x, yy);
}

namespace {

constexpr long long stepX[] = {1, 0, -1, 0};
constexpr long long stepY[] = {0, 1, 0, -1};

bool isUpright(int direction) {
    return direction % 2 == 1;
}

} // namespace

// The cells of the line from `start` (leaving its box `out`) to `end` (entering its box `in`),
// start first: the shortest with the fewest turns that meets the other lines only straight
// across and turns only on free cells, never where another line goes on straight ahead of the
// turn or behind it (a corner right under the end of another line's run reads as that line
// with a jog). Empty when there is none in the drawing and the margin round it.
std::vector<std::pair<long long, long long>>
ClassDrawing::findPath(std::pair<long long, long long> start, int out,
                       std::pair<long long, long long> end, int in, std::size_t index,
                       Apart apart) const {
    const bool strict = apart == Apart::strict;
    const bool over = apart == Apart::over;
    const long long width =
        std::max<long long>(static_cast<long long>(canvas.size()), canvasWidth) + 12;
    const long long height = std::max(rows(), canvasHeight) + 8;
    // What each cell allows, looked up once: free; crossed by a line moving up or down (a
    // straight level piece lies there), or along (an upright one); and whether another line
    // goes on there along the column, or along the row, or ends there (taken either way).
    enum : unsigned char {
        open = 1,
        crossUpright = 2,
        crossLevel = 4,
        takenUpright = 8,
        takenLevel = 16,
        approach = 32
    };
    LineSearch& work = search;
    const std::size_t cellCount = static_cast<std::size_t>(width * height);
    const long long drawnWidth = static_cast<long long>(canvas.size());
    const long long drawnRows = rows();
    // What a cell allows from the drawing so far: free or not, and the line marks on it.
    const auto baseFlags = [&](long long x, long long yy, bool linesCount) -> unsigned char {
        const std::size_t at = static_cast<std::size_t>(yy * width + x);
        const bool blank = !linesCount || x >= drawnWidth || yy >= drawnRows ||
                           canvas[static_cast<std::size_t>(x)][static_cast<std::size_t>(yy)] == " ";
        unsigned char v = blank && !work.inBox[at] ? open : 0;
        if (reserved.count({x, yy}))
            v = takenUpright | takenLevel;
        if (!linesCount)
            return v;
        const auto mark = lineCells.find({x, yy});
        if (mark == lineCells.end())
            return v;
        const LineMark& m = mark->second;
        if (m.turn || m.upright)
            v |= takenUpright;
        if (m.turn || m.level)
            v |= takenLevel;
        if (!m.turn && m.level != m.upright && reserved.count({x, yy}) == 0 && !work.inBox[at])
            v |= m.level ? crossUpright : crossLevel;
        return v;
    };
    if (work.width >= 0 && (work.width != width || work.height != height)) {
        // The drawing grew where a line ran into its margin: the cells it gained are blank and
        // outside every box (the boxes lie inside the drawing's first size), so they are open.
        const auto regrid = [&](std::vector<unsigned char>& grid, unsigned char fresh) {
            std::vector<unsigned char> grown(cellCount, fresh);
            for (long long yy = 0; yy < std::min(height, work.height); ++yy)
                for (long long x = 0; x < std::min(width, work.width); ++x)
                    grown[static_cast<std::size_t>(yy * width + x)] =
                        grid[static_cast<std::size_t>(yy * work.width + x)];
            grid = std::move(grown);
        };
        regrid(work.inBox, 0);
        regrid(work.base, open);
        regrid(work.baseOver, open);
        work.width = width;
        work.height = height;
    }
    if (work.width < 0) {
        work.inBox.assign(cellCount, 0);
        for (long long yy = 0; yy < height; ++yy)
            for (long long x = 0; x < width; ++x)
                work.inBox[static_cast<std::size_t>(yy * width + x)] = free.inAnyBox(x, yy);
        work.width = width;
        work.height = height;
        // A cell neither reserved nor on a line is open when blank and outside the boxes (and
        // for lines drawn over, whatever is drawn there); the few others are looked up.
        work.base.assign(cellCount, 0);
        work.baseOver.assign(cellCount, 0);
        for (long long x = 0; x < width; ++x) {
            const std::vector<std::string>* column =
                x < drawnWidth ? &canvas[static_cast<std::size_t>(x)] : nullptr;
            for (long long yy = 0; yy < height; ++yy) {
                const std::size_t at = static_cast<std::size_t>(yy * width + x);
                const bool blank =
                    !column || yy >= drawnRows || (*column)[static_cast<std::size_t>(yy)] == " ";
                work.base[at] = blank && !work.inBox[at] ? open : 0;
                work.baseOver[at] = work.inBox[at] ? 0 : open;
            }
        }
        const auto lookUp = [&](long long x, long long yy) {
            if (x < 0 || yy < 0 || x >= width || yy >= height)
                return;
            const std::size_t at = static_cast<std::size_t>(yy * width + x);
            work.base[at] = baseFlags(x, yy, true);
            work.baseOver[at] = baseFlags(x, yy, false);
        };
        for (const auto& [x, yy] : reserved)
            lookUp(x, yy);
        for (const auto& [cell, mark] : lineCells)
            lookUp(cell.first, cell.second);
    } else {
        for (const auto& [x, yy] : dirty)
            if (x >= 0 && yy >= 0 && x < width && yy < height)
                work.base[static_cast<std::size_t>(yy * width + x)] = baseFlags(x, yy, true);
    }
    dirty.clear();
    // The approaches of the lines still to come are marked on the table itself for this search,
    // and taken off again after it.
    std::vector<unsigned char>& cells = over ? work.baseOver : work.base;
    const auto cellAt = [&](std::pair<long long, long long> at) -> unsigned char* {
        const auto [x, yy] = at;
        return x < 0 || yy < 0 || x >= width || yy >= height
                   ? nullptr
                   : &cells[static_cast<std::size_t>(yy * width + x)];
    };
    for (std::size_t other = index + 1; other < approaches.size(); ++other)
        for (const auto& at : approaches[other])
            if (unsigned char* c = cellAt(at))
                *c |= approach;
    for (const auto& at : approaches[index])
        if (unsigned char* c = cellAt(at))
            *c &= static_cast<unsigned char>(~approach);
    const auto flags = [&](long long x, long long yy) -> unsigned char {
        return x < 0 || yy < 0 || x >= width || yy >= height
                   ? 0
                   : cells[static_cast<std::size_t>(yy * width + x)];
    };
    // The states of a cell's four directions lie together, and the cells in tiles of eight by
    // eight: a step up or down then mostly stays in memory the search has just touched, where
    // rows laid one after the other put every such step a whole row of states away.
    const long long tilesAcross = (width + 7) / 8;
    const auto slot = [&](long long x, long long yy, int direction) {
        const long long tile = (yy >> 3) * tilesAcross + (x >> 3);
        return static_cast<std::size_t>(((tile * 64 + ((yy & 7) << 3) + (x & 7)) << 2) + direction);
    };
    const auto cellOf = [&](std::size_t state) {
        const auto cell = static_cast<long long>(state >> 2);
        const long long tile = cell >> 6, within = cell & 63;
        return std::pair{(tile % tilesAcross) * 8 + (within & 7),
                         (tile / tilesAcross) * 8 + (within >> 3)};
    };
    // Fewest cells, then fewest turns: a turn costs as much as a few cells, a crossing one more,
    // and a cell on the way into another relation's end as much as a turn.
    constexpr long long turnCost = 4, crossCost = 1, approachCost = 4;
    const auto estimate = [&](long long x, long long yy) {
        return std::llabs(x - end.first) + std::llabs(yy - end.second);
    };
    constexpr long long unreached = std::numeric_limits<long long>::max();
    constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();
    const std::size_t stateCount =
        static_cast<std::size_t>(tilesAcross * ((height + 7) / 8) * 64 * 4);
    if (work.seen.size() < stateCount) {
        work.seen.resize(stateCount, 0);
        work.steps.resize(stateCount);
    }
    if (++work.round == 0) {
        std::fill(work.seen.begin(), work.seen.end(), 0);
        work.round = 1;
    }
    const std::uint32_t round = work.round;
    std::vector<std::uint32_t>& seen = work.seen;
    std::vector<LineSearch::Step>& steps = work.steps;
    const auto cost = [&](std::size_t state) {
        return seen[state] == round ? static_cast<long long>(steps[state].cost) : unreached;
    };
    const auto reach = [&](std::size_t state, long long c, std::uint32_t from) {
        seen[state] = round;
        steps[state] = {static_cast<std::uint32_t>(c), from};
    };
    // The states by their cost and estimate together, a list for each value: every step costs
    // a whole number of cells, small ones.
    std::vector<std::vector<std::uint32_t>>& queue = work.queue;
    for (std::vector<std::uint32_t>& bucket : queue)
        bucket.clear();
    std::size_t buckets = 0;
    const auto push = [&](long long priority, std::size_t state) {
        const auto at = static_cast<std::size_t>(priority);
        if (queue.size() <= at)
            queue.resize(at + 1);
        buckets = std::max(buckets, at + 1);
        queue[at].push_back(static_cast<std::uint32_t>(state));
    };
    const std::size_t first = slot(start.first, start.second, out);
    reach(first, 0, none);
    push(estimate(start.first, start.second), first);
    std::optional<std::size_t> reached;
    for (std::size_t bucket = 0; bucket < buckets && !reached; ++bucket)
        for (std::size_t k = 0; k < queue[bucket].size() && !reached; ++k) {
            const std::size_t at = queue[bucket][k];
            const long long guess = static_cast<long long>(bucket);
            const int direction = static_cast<int>(at % 4);
            const auto [x, yy] = cellOf(at);
            const long long c = cost(at);
            if (guess != c + estimate(x, yy))
                continue;
            if (std::pair{x, yy} == end) {
                if (direction == in)
                    reached = at;
                continue;
            }
            for (const int next : {direction, (direction + 1) % 4, (direction + 3) % 4}) {
                const long long nx = x + stepX[next], ny = yy + stepY[next];
                if (nx < 0 || ny < 0 || nx >= width || ny >= height)
                    continue;
                const bool arrives = std::pair{nx, ny} == end;
                const unsigned char there = flags(nx, ny);
                const bool crossing = (there & (isUpright(next) ? crossUpright : crossLevel)) != 0;
                if (!arrives && (there & open) == 0 && !crossing)
                    continue;
                long long step = 1 + (arrives || (there & open) ? 0 : crossCost) +
                                 ((there & approach) != 0 ? approachCost : 0);
                if (next != direction) {
                    // The turn is at (x, yy): a cell of its own, nothing of another line straight
                    // ahead of it or behind it.
                    const unsigned char ahead = flags(x + stepX[direction], yy + stepY[direction]);
                    const unsigned char behind = flags(x - stepX[next], yy - stepY[next]);
                    if (std::pair{x, yy} == start || (flags(x, yy) & open) == 0 ||
                        (strict &&
                         ((ahead & (isUpright(direction) ? takenUpright : takenLevel)) != 0 ||
                          (behind & (isUpright(next) ? takenUpright : takenLevel)) != 0)))
                        continue;
                    step += turnCost;
                }
                const std::size_t to = slot(nx, ny, next);
                if (c + step < cost(to)) {
                    reach(to, c + step, static_cast<std::uint32_t>(at));
                    push(c + step + estimate(nx, ny), to);
                }
            }
        }
    for (std::size_t other = index + 1; other < approaches.size(); ++other)
        for (const auto& at : approaches[other])
            if (unsigned char* c = cellAt(at))
                *c &= static_cast<unsigned char>(~approach);
    std::vector<std::pair<long long, long long>> path;
    if (!reached)
        return path;
    for (std::uint32_t at = static_cast<std::uint32_t>(*reached); at != none;
         at = steps[at].before) {
        if (path.empty() || path.back() != cellOf(at))
            path.push_back(cellOf(at));
    }
    std::reverse(path.begin(), path.end());
    return path;
}

// The marker at a relation's end, pointing into the box it stands against (`below`: under the
// box's bottom).
std::string endMarker(AsciiClassRelationshipType type, bool ascii, bool below) {
    switch (type) {
    case AsciiClassRelationshipType::inheritance:
    case AsciiClassRelationshipType::realization:
        return below ? (ascii ? "^" : "△") : (ascii ? "v" : "▽");
    case AsciiClassRelationshipType::association:
    case AsciiClassRelationshipType::dependency:
        return below ? (ascii ? "^" : "▲") : (ascii ? "v" : "▼");
    case AsciiClassRelationshipType::composition:
        return ascii ? "*" : "◆";
    case AsciiClassRelationshipType::aggregation:
        return ascii ? "o" : "◇";
    }
    return "?";
}

// Draws the relation's line; false when it found no way that keeps apart from the other lines
// (`strict`), and then draws nothing.
bool ClassDrawing::route(const AsciiClassRelationship& r, const Ends& ends, std::size_t index,
                         Apart apart) {
    const auto fIt = boxes.find(r.from);
    const auto tIt = boxes.find(r.to);
    if (fIt == boxes.end() || tIt == boxes.end())
        return true;
    const Placed& F = fIt->second;
    const Placed& T = tIt->second;
    const bool dashed = r.type == AsciiClassRelationshipType::realization ||
                        r.type == AsciiClassRelationshipType::dependency;
    Stroke s{*this,
             dashed ? (ascii ? "." : "╌") : (ascii ? "-" : "─"),
             dashed ? (ascii ? ":" : "┊") : (ascii ? "|" : "│"),
             {}};
    const bool fromBelow = ends.fromSide == Side::bottom;
    const bool toBelow = ends.toSide == Side::bottom;
    const std::pair<long long, long long> start{ends.fromX, fromBelow ? F.y + F.height : F.y - 1};
    const std::pair<long long, long long> end{ends.toX, toBelow ? T.y + T.height : T.y - 1};
    std::vector<std::pair<long long, long long>> path =
        findPath(start, fromBelow ? 1 : 3, end, toBelow ? 3 : 1, index, apart);
    if (path.empty())
        return false;
    traced.push_back({r.from, r.to, {}, {}});
    // Each cell as a run along the row or up the column, a corner where the line turns.
    for (std::size_t k = 0; k < path.size(); ++k) {
        const long long x = path[k].first, yy = path[k].second;
        const auto towards = [&](std::pair<long long, long long> other) {
            return other.first == x ? (other.second > yy ? 'd' : 'u')
                                    : (other.first > x ? 'r' : 'l');
        };
        const char in = k == 0 ? (fromBelow ? 'u' : 'd') : towards(path[k - 1]);
        const char out = k + 1 == path.size() ? (toBelow ? 'u' : 'd') : towards(path[k + 1]);
        const bool inUpright = in == 'u' || in == 'd', outUpright = out == 'u' || out == 'd';
        if (inUpright == outUpright) {
            if (inUpright)
                s.vertical(x, yy, yy);
            else
                s.horizontal(yy, x, x);
            continue;
        }
        const bool up = in == 'u' || out == 'u', left = in == 'l' || out == 'l';
        if (ascii)
            cross(x, yy, s.hor, false);
        s.corner(x, yy, up ? (left ? "┘" : "└") : (left ? "┐" : "┌"));
    }
    for (const auto& [cell, mark] : traced.back().cells) {
        LineMark& all = lineCells[cell];
        all.level = all.level || mark.level;
        all.upright = all.upright || mark.upright;
        all.turn = all.turn || mark.turn;
    }
    if (r.markerAt == "from")
        put(start.first, start.second, endMarker(r.type, ascii, fromBelow), CharRole::arrow);
    if (r.markerAt == "to")
        put(end.first, end.second, endMarker(r.type, ascii, toBelow), CharRole::arrow);
    lineCells[start].turn = lineCells[end].turn = true;
    if (r.label && !r.label->empty()) {
        const auto [midX, midY] = path[path.size() / 2];
        labels.push_back({&r, ends.kase, midX, midX, F.y + F.height - 1, T.y, midY,
                          std::move(s.verticals), traced.size() - 1, std::move(path), index});
        if (labelsFirst) {
            labelsPlaced = placeLabel(labels.back()) && labelsPlaced;
            keepClear(labels.back());
        }
    }
    return true;
}

/// Draws the diagram; `trace`, when given, receives each relation's line.
std::string renderClass(std::string_view source, const AsciiConfig& config,
                        std::optional<ColorMode> mode, const std::optional<AsciiTheme>& theme,
                        std::vector<TracedLine>* trace) {
    const AsciiClassDiagram diagram = toAsciiDiagram(parseClassDiagram(sourceLines(source)));
    if (diagram.classes.empty())
        return "";
    const Classes classes = classesOf(diagram);
    Levels levels = levelsOf(diagram, classes.order);
    const std::vector<long long> crossing = crossingsBelow(diagram, levels);
    const SideLists sides = sidesOf(diagram, classes, levels);
    // Where a relation finds no way apart from the lines drawn before it, the gaps between the
    // levels grow and every line is drawn again; the last time, such a relation keeps to its own
    // cells but may turn next to another line, and where even that finds no way it is drawn
    // over the other lines rather than left out. A label with no place beside its own line
    // grows the gaps too, the lines then finding more room between the levels; where no pass
    // finds one for every label, the first pass whose lines kept apart is drawn.
    constexpr int passes = 4;
    LineSearch lineSearch;
    // One pass's drawing, with the boxes it was drawn round (the drawing holds on to them).
    struct Pass {
        std::unique_ptr<std::unordered_map<std::string, Placed>> boxes;
        std::unique_ptr<ClassDrawing> drawing;
        bool apart = true;    ///< every line kept apart from the others
        bool labelled = true; ///< and every label found its place beside its line
    };
    // Draws one pass. Short of the last, a pass whose lines do not all keep apart stops at the
    // first that does not; its labels are placed only once its lines all stand.
    const auto draw = [&](int pass, bool last, bool labelsFirst) {
        Pass p;
        p.boxes = std::make_unique<std::unordered_map<std::string, Placed>>(
            placeBoxes(diagram, classes, levels, sides, crossing, 2 * pass));
        long long canvasWidth = 0, canvasHeight = 0;
        for (const auto& [id, box] : *p.boxes) {
            canvasWidth = std::max(canvasWidth, box.x + box.width);
            canvasHeight = std::max(canvasHeight, box.y + box.height);
        }
        p.drawing = std::make_unique<ClassDrawing>(*p.boxes, config.useAscii, canvasWidth + 4,
                                                   canvasHeight + 2, lineSearch);
        ClassDrawing& d = *p.drawing;
        d.labelsFirst = labelsFirst;
        d.drawBoxes(classes.order);
        const std::vector<Ends> ends = placeEnds(diagram, *p.boxes, sides);
        d.reserveEnds(diagram, ends);
        for (std::size_t index = 0; index < diagram.relationships.size(); ++index) {
            // Each relation looks for its way across the whole drawing.
            if (config.deadline)
                config.deadline->check();
            const AsciiClassRelationship& r = diagram.relationships[index];
            if (!d.route(r, ends[index], index, Apart::strict)) {
                p.apart = false;
                if (!last)
                    return p;
                if (!d.route(r, ends[index], index, Apart::crossing))
                    d.route(r, ends[index], index, Apart::over);
            }
        }
        if (labelsFirst)
            p.labelled = d.labelsPlaced;
        else
            for (const PendingLabel& pending : d.labels)
                p.labelled = d.placeLabel(pending) && p.labelled;
        return p;
    };
    // The first pass whose lines and labels all stand apart; else the first whose lines do
    // (the last pass, drawn with every line, when none does).
    std::optional<Pass> chosen, firstApart;
    for (int pass = 0; pass < passes && !chosen; ++pass) {
        Pass p = draw(pass, false, false);
        if (p.apart && p.labelled)
            chosen = std::move(p);
        else if (p.apart && !firstApart)
            firstApart = std::move(p);
    }
    // Where no pass found every label a place among the lines drawn, each label takes its place
    // as soon as its line is drawn and the lines after it keep clear of it, the gaps growing
    // pass by pass as before.
    for (int pass = 0; pass < passes && !chosen; ++pass) {
        Pass p = draw(pass, false, true);
        if (p.apart && p.labelled)
            chosen = std::move(p);
    }
    if (!chosen)
        chosen = firstApart ? std::move(firstApart) : draw(passes - 1, true, false);
    ClassDrawing& drawing = *chosen->drawing;
    if (trace)
        *trace = drawing.traced;
    if (!config.useAscii)
        joinLineEnds(drawing.canvas);
    CanvasToStringOptions options;
    options.roleCanvas = &drawing.roles;
    options.colorMode = mode;
    options.theme = theme;
    return canvasToString(drawing.canvas, options);
}

} // namespace class_text_cpp

std::string renderClassAscii(std::string_view source, const AsciiConfig& config,
                             std::optional<ColorMode> mode,
                             const std::optional<AsciiTheme>& theme) {
    return class_text_cpp::renderClass(source, config, mode, theme, nullptr);
}

std::vector<TracedLine> traceClassLines(std::string_view source, const AsciiConfig& config) {
    std::vector<TracedLine> lines;
    class_text_cpp::renderClass(source, config, std::nullopt, std::nullopt, &lines);
    return lines;
}

} // namespace mermaid::text
