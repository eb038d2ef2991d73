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

} // namespace class_text_cpp

std::string renderClassAscii(std::string_view source, const AsciiConfig& config,
                             std::optional<ColorMode> mode,
                             const std::optional<AsciiTheme>& theme) {
    using namespace class_text_cpp;
    std::vector<std::string> lines;
    for (const std::string& piece : splitLines(source)) {
        std::string line = tolvan::text::trimmed(piece);
        if (!line.empty() && line.rfind("%%", 0) != 0)
            lines.push_back(std::move(line));
    }
    const AsciiClassDiagram diagram = toAsciiDiagram(parseClassDiagram(lines));
    if (diagram.classes.empty())
        return "";
    const bool ascii = config.useAscii;
    std::unordered_map<std::string, const AsciiClassNode*> byId;
    std::vector<std::string> order;
    for (const AsciiClassNode& cls : diagram.classes) {
        if (!byId.count(cls.id))
            order.push_back(cls.id);
        byId[cls.id] = &cls;
    }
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
    std::unordered_map<std::string, long long> level;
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
    std::vector<std::vector<std::string>> levels(static_cast<std::size_t>(maxLevel + 1));
    for (const std::string& id : order)
        levels[static_cast<std::size_t>(level[id])].push_back(id);
    // Each relationship that crosses the gap below a level runs along a row of its own there:
    // the gap grows by a row for every one past the first.
    std::vector<long long> crossing(levels.size(), 0);
    for (const AsciiClassRelationship& r : diagram.relationships) {
        if (!level.count(r.from) || !level.count(r.to) || level[r.from] == level[r.to])
            continue;
        const long long upper = std::min(level[r.from], level[r.to]);
        const long long lower = std::max(level[r.from], level[r.to]);
        ++crossing[static_cast<std::size_t>(upper)];
        if (lower - upper > 1)
            ++crossing[static_cast<std::size_t>(lower - 1)];
    }
    std::unordered_map<std::string, Placed> boxes;
    long long y = 0;
    for (std::size_t k = 0; k < levels.size(); ++k) {
        const auto& ids = levels[k];
        if (ids.empty())
            continue;
        long long x = 0;
        long long rowHeight = 0;
        for (const std::string& id : ids) {
            Placed p;
            p.sections = buildClassSections(*byId[id]);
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
    long long canvasWidth = 0, canvasHeight = 0;
    for (const auto& [id, p] : boxes) {
        canvasWidth = std::max(canvasWidth, p.x + p.width);
        canvasHeight = std::max(canvasHeight, p.y + p.height);
    }
    canvasWidth += 4;
    canvasHeight += 2;
    Canvas canvas = mkCanvas(std::max(canvasWidth - 1, 0LL), std::max(canvasHeight - 1, 0LL));
    RoleCanvas roles =
        mkRoleCanvas(std::max(canvasWidth - 1, 0LL), std::max(canvasHeight - 1, 0LL));
    for (const std::string& id : order) {
        const Placed& p = boxes[id];
        blit(drawMultiBox(p.sections, ascii, 1), p.x, p.y, canvasWidth, canvasHeight, canvas,
             roles);
    }

    const Relations rel{boxes};
    auto rows = [&canvas] { return static_cast<long long>(canvas[0].size()); };
    // The cells next to a box where relationships start and end (and markers go), kept for
    // them from the start: a line drawn earlier must not run along them.
    std::set<std::pair<long long, long long>> reserved;
    const FreeCells free(canvas, boxes, &reserved);
    auto freeRun = [&free](long long yy, long long a, long long b) { return free.run(yy, a, b); };
    // The row of a horizontal run: the given one when no other line lies on it, else the
    // nearest such row in [lo, hi]; the given one when there is none.
    auto laneRow = [&](long long preferred, long long lo, long long hi, long long a, long long b) {
        for (long long d = 0; d <= hi - lo; ++d) {
            if (preferred + d >= lo && preferred + d <= hi && freeRun(preferred + d, a, b))
                return preferred + d;
            if (d > 0 && preferred - d >= lo && preferred - d <= hi && freeRun(preferred - d, a, b))
                return preferred - d;
        }
        return preferred;
    };

    // Where each relationship leaves and reaches its boxes. Several on one side of a box spread
    // over that side two columns apart, so that their lines and markers stay apart.
    enum class Side { top, bottom };
    struct Ends {
        char kase = 'C';
        Side fromSide = Side::bottom, toSide = Side::bottom;
        long long fromX = 0, toX = 0;
    };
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
        ends[i].fromX = boxes[r.from].x + boxes[r.from].width / 2;
        ends[i].toX = boxes[r.to].x + boxes[r.to].width / 2;
    }
    for (const auto& [key, list] : sides) {
        const Placed& box = boxes[key.first];
        const long long n = static_cast<long long>(list.size());
        for (long long k = 0; k < n; ++k) {
            const long long x = std::clamp(box.x + box.width / 2 - (n - 1) + 2 * k, box.x + 1,
                                           box.x + box.width - 2);
            const auto [index, isFrom] = list[static_cast<std::size_t>(k)];
            (isFrom ? ends[index].fromX : ends[index].toX) = x;
        }
    }

    for (std::size_t i = 0; i < diagram.relationships.size(); ++i) {
        const AsciiClassRelationship& r = diagram.relationships[i];
        if (!boxes.count(r.from) || !boxes.count(r.to))
            continue;
        const Placed& F = boxes[r.from];
        const Placed& T = boxes[r.to];
        auto next = [](const Placed& box, Side side) {
            return side == Side::top ? box.y - 1 : box.y + box.height;
        };
        reserved.insert({ends[i].fromX, next(F, ends[i].fromSide)});
        reserved.insert({ends[i].toX, next(T, ends[i].toSide)});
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
    std::vector<PendingLabel> labels;
    for (std::size_t index = 0; index < diagram.relationships.size(); ++index) {
        // Each relation looks for free rows and columns across the drawing.
        if (config.deadline)
            config.deadline->check();
        const AsciiClassRelationship& r = diagram.relationships[index];
        const auto fIt = boxes.find(r.from);
        const auto tIt = boxes.find(r.to);
        if (fIt == boxes.end() || tIt == boxes.end())
            continue;
        const Placed& F = fIt->second;
        const Placed& T = tIt->second;
        const bool dashed = r.type == AsciiClassRelationshipType::realization ||
                            r.type == AsciiClassRelationshipType::dependency;
        const std::string hor = dashed ? (ascii ? "." : "╌") : (ascii ? "-" : "─");
        const std::string ver = dashed ? (ascii ? ":" : "┊") : (ascii ? "|" : "│");
        const long long fCX = ends[index].fromX;
        const long long tCX = ends[index].toX;
        const long long fB = F.y + F.height - 1;
        const long long tB = T.y + T.height - 1;
        std::vector<Vertical> verticals;
        auto put = [&](long long x, long long yy, const std::string& ch, CharRole role) {
            setCharAndRole(x, yy, ch, role, canvas, roles);
        };
        // Where a line crosses another one the cell shows both: a crossing.
        auto cross = [&](long long x, long long yy, const std::string& ch, bool upright) {
            if (x >= 0 && yy >= 0 && x < static_cast<long long>(canvas.size()) && yy < rows()) {
                const std::string& old =
                    canvas[static_cast<std::size_t>(x)][static_cast<std::size_t>(yy)];
                const bool across = upright
                                        ? (old == "─" || old == "╌" || old == "-" || old == ".")
                                        : (old == "│" || old == "┊" || old == "|" || old == ":");
                if (across) {
                    put(x, yy, ascii ? "+" : "┼", CharRole::line);
                    return;
                }
            }
            put(x, yy, ch, CharRole::line);
        };
        auto vertical = [&](long long x, long long a, long long b) {
            for (long long yy = a; yy <= b; ++yy)
                cross(x, yy, ver, true);
            if (a <= b)
                verticals.push_back({x, a, b});
        };
        auto horizontal = [&](long long yy, long long a, long long b) {
            for (long long x = std::min(a, b); x <= std::max(a, b); ++x)
                cross(x, yy, hor, false);
        };
        auto corner = [&](long long x, long long yy, const char* ch) {
            if (!ascii)
                put(x, yy, ch, CharRole::corner);
        };
        const char kase = ends[index].kase;
        long long midY;
        if (kase == 'A') {
            // A column of its own: clear of other boxes and of the lines already drawn.
            auto clearColumn = [&](long long x) {
                if (!rel.freeColumn(x, fB + 1, T.y - 1, r.from, r.to))
                    return false;
                for (long long yy = fB + 1; yy <= T.y - 1; ++yy)
                    if (x < static_cast<long long>(canvas.size()) && yy < rows()) {
                        const std::string& ch =
                            canvas[static_cast<std::size_t>(x)][static_cast<std::size_t>(yy)];
                        if (ch == "│" || ch == "┊" || ch == "|" || ch == ":")
                            return false;
                    }
                return true;
            };
            long long Z = fCX;
            if (!rel.freeColumn(fCX, fB + 1, T.y - 1, r.from, r.to)) {
                Z = canvasWidth + 2;
                for (long long d = 1; d < canvasWidth + 10; ++d) {
                    if (clearColumn(fCX + d)) {
                        Z = fCX + d;
                        break;
                    }
                    if (fCX - d >= 0 && clearColumn(fCX - d)) {
                        Z = fCX - d;
                        break;
                    }
                }
            }
            if (Z >= canvasWidth) {
                increaseSize(canvas, Z + 2, canvasHeight - 1);
                increaseRoleCanvasSize(roles, Z + 2, canvasHeight - 1);
            }
            if (Z == fCX) {
                long long mid = fB + (T.y - fB) / 2;
                if (tCX != fCX)
                    mid = laneRow(mid, fB + 2, T.y - 2, fCX, tCX);
                if (mid > fB)
                    vertical(fCX, fB + 1, mid);
                if (tCX != fCX && mid < rows()) {
                    horizontal(mid, fCX, tCX);
                    corner(fCX, mid, fCX < tCX ? "└" : "┘");
                    corner(tCX, mid, fCX < tCX ? "┐" : "┌");
                }
                vertical(tCX, mid + 1, T.y - 1);
            } else {
                // Along a free row of the gap below F to the free column, down it, and along a
                // free row of the gap above T.
                long long below = T.y - 1;
                for (const auto& [id, box] : boxes)
                    if (box.y > fB && box.y - 1 < below && box.x <= std::max(fCX, Z) &&
                        std::min(fCX, Z) < box.x + box.width)
                        below = box.y - 1;
                long long above = fB + 1;
                for (const auto& [id, box] : boxes)
                    if (box.y + box.height - 1 < T.y && box.y + box.height > above &&
                        box.x <= std::max(Z, tCX) && std::min(Z, tCX) < box.x + box.width)
                        above = box.y + box.height;
                const long long r1 = laneRow(fB + 2, fB + 2, std::max(fB + 2, below - 1), fCX, Z);
                const long long r2 =
                    Z == tCX ? T.y - 1
                             : laneRow(T.y - 2, std::min(above + 1, T.y - 2), T.y - 2, Z, tCX);
                vertical(fCX, fB + 1, r1 - 1);
                horizontal(r1, fCX, Z);
                if (r1 < rows()) {
                    corner(fCX, r1, fCX < Z ? "└" : "┘");
                    corner(Z, r1, fCX < Z ? "┐" : "┌");
                }
                vertical(Z, r1 + 1, r2 - 1);
                if (Z != tCX) {
                    horizontal(r2, Z, tCX);
                    if (r2 < rows()) {
                        corner(Z, r2, Z < tCX ? "└" : "┘");
                        corner(tCX, r2, Z < tCX ? "┐" : "┌");
                    }
                    vertical(tCX, r2 + 1, T.y - 1);
                }
            }
            if (r.markerAt == "to")
                put(tCX, T.y - 1, marker(r.type, ascii, true), CharRole::arrow);
            if (r.markerAt == "from")
                put(fCX, fB + 1, marker(r.type, ascii, true), CharRole::arrow);
            midY = (fB + T.y) / 2;
        } else if (kase == 'B') {
            long long mid = tB + (F.y - tB) / 2;
            if (fCX != tCX)
                mid = laneRow(mid, tB + 2, F.y - 2, fCX, tCX);
            if (F.y > mid)
                vertical(fCX, mid, F.y - 1);
            if (fCX != tCX) {
                horizontal(mid, fCX, tCX);
                if (mid >= 0 && mid < canvasHeight) {
                    corner(fCX, mid, fCX < tCX ? "┌" : "┐");
                    corner(tCX, mid, fCX < tCX ? "┘" : "└");
                }
            }
            vertical(tCX, tB + 1, mid - 1);
            if (r.markerAt == "from")
                put(fCX, F.y - 1, marker(r.type, ascii, false), CharRole::arrow);
            if (r.markerAt == "to") {
                const bool down = r.type == AsciiClassRelationshipType::inheritance ||
                                  r.type == AsciiClassRelationshipType::realization;
                put(tCX, tB + 1, marker(r.type, ascii, down), CharRole::arrow);
            }
            midY = (tB + F.y) / 2;
        } else {
            const long long R = std::max(fB, tB) + 2;
            increaseSize(canvas, static_cast<long long>(canvas.size()) - 1, R + 1);
            increaseRoleCanvasSize(roles, static_cast<long long>(canvas.size()) - 1, R + 1);
            vertical(fCX, fB + 1, R);
            horizontal(R, fCX, tCX);
            vertical(tCX, tB + 1, R - 1);
            if (r.markerAt == "from")
                put(fCX, fB + 1, marker(r.type, ascii, true), CharRole::arrow);
            if (r.markerAt == "to")
                put(tCX, tB + 1, marker(r.type, ascii, false), CharRole::arrow);
            midY = R;
        }
        if (r.label && !r.label->empty())
            labels.push_back({&r, kase, fCX, tCX, fB, T.y, midY, std::move(verticals)});
    }

    // Labels go after every line and marker, where they cover none: at the middle of their
    // relationship when that is clear, else beside one of its vertical runs (the longest
    // first, right before left); only when no such place is clear over the middle.
    for (const PendingLabel& pending : labels) {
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
                continue;
            }
        }
        std::vector<Vertical> runs = pending.verticals;
        std::stable_sort(runs.begin(), runs.end(), [](const Vertical& a, const Vertical& b) {
            return a.b - a.a > b.b - b.a;
        });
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
            continue;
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
    if (!ascii)
        joinLineEnds(canvas);
    CanvasToStringOptions options;
    options.roleCanvas = &roles;
    options.colorMode = mode;
    options.theme = theme;
    return canvasToString(canvas, options);
}

} // namespace mermaid::text
