// Class diagrams as text: class boxes placed level by level (parents above children), joined by
// orthogonal relationship lines with a marker at one end and the label beside them.

#include "mermaid/parse/AsciiClassDiagram.hpp"
#include "mermaid/text/BoxDrawing.hpp"
#include "mermaid/text/Canvas.hpp"
#include "mermaid/text/DiagramText.hpp"
#include "platform/Text.hpp"

#include <algorithm>
#include <deque>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace mermaid::text {

namespace class_text_cpp {

struct Placed {
    std::vector<std::vector<std::string>> sections;
    long long x = 0, y = 0, width = 0, height = 0;
};

bool isFrameChar(const std::string& ch) {
    static const std::unordered_set<std::string> set = {
        "┌", "┐", "└", "┘", "├", "┤", "┬", "┴", "┼", "│", "─", "╭", "╮", "╰", "╯", "+", "-", "|"};
    return set.count(ch) > 0;
}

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
            setCharAndRole(cx, cy, ch, isFrameChar(ch) ? CharRole::border : CharRole::text, canvas,
                           roles);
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
    std::unordered_map<std::string, Placed> boxes;
    long long y = 0;
    for (const auto& ids : levels) {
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
        y += rowHeight + 3;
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
    for (const AsciiClassRelationship& r : diagram.relationships) {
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
        const long long fCX = F.x + F.width / 2;
        const long long tCX = T.x + T.width / 2;
        const long long fB = F.y + F.height - 1;
        const long long tB = T.y + T.height - 1;
        auto put = [&](long long x, long long yy, const std::string& ch, CharRole role) {
            setCharAndRole(x, yy, ch, role, canvas, roles);
        };
        auto vertical = [&](long long x, long long a, long long b) {
            for (long long yy = a; yy <= b; ++yy)
                put(x, yy, ver, CharRole::line);
        };
        auto horizontal = [&](long long yy, long long a, long long b) {
            for (long long x = std::min(a, b); x <= std::max(a, b); ++x)
                put(x, yy, hor, CharRole::line);
        };
        auto corner = [&](long long x, long long yy, const char* ch) {
            if (!ascii)
                put(x, yy, ch, CharRole::corner);
        };
        char kase;
        long long midY;
        if (fB < T.y) {
            kase = 'A';
            const long long Z = rel.findFreeColumn(fCX, fB + 1, T.y - 1, r.from, r.to, canvasWidth);
            if (Z >= canvasWidth) {
                increaseSize(canvas, Z + 2, canvasHeight - 1);
                increaseRoleCanvasSize(roles, Z + 2, canvasHeight - 1);
            }
            if (Z == fCX) {
                const long long mid = fB + (T.y - fB) / 2;
                if (mid > fB)
                    vertical(fCX, fB + 1, mid);
                if (tCX != fCX && mid < rows()) {
                    horizontal(mid, fCX, tCX);
                    corner(fCX, mid, fCX < tCX ? "└" : "┘");
                    corner(tCX, mid, fCX < tCX ? "┐" : "┌");
                }
                vertical(tCX, mid + 1, T.y - 1);
            } else {
                horizontal(fB + 1, fCX, Z);
                if (fB + 1 < rows()) {
                    corner(fCX, fB + 1, fCX < Z ? "└" : "┘");
                    corner(Z, fB + 1, fCX < Z ? "┐" : "┌");
                }
                vertical(Z, fB + 2, T.y - 1);
                if (Z != tCX) {
                    horizontal(T.y - 1, Z, tCX);
                    if (T.y - 1 < rows()) {
                        corner(Z, T.y - 1, Z < tCX ? "└" : "┘");
                        corner(tCX, T.y - 1, Z < tCX ? "┐" : "┌");
                    }
                }
            }
            if (r.markerAt == "to")
                put(tCX, T.y - 1, marker(r.type, ascii, true), CharRole::arrow);
            if (r.markerAt == "from")
                put(fCX, fB + 1, marker(r.type, ascii, true), CharRole::arrow);
            midY = (fB + T.y) / 2;
        } else if (tB < F.y) {
            kase = 'B';
            const long long mid = tB + (F.y - tB) / 2;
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
            kase = 'C';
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
        if (!r.label || r.label->empty())
            continue;
        const std::vector<std::string> labelLines = splitLines(*r.label);
        const long long n = static_cast<long long>(labelLines.size());
        const long long labelWidth = maxLineWidth(*r.label) + 2;
        const long long midX = (fCX + tCX) / 2;
        long long top = midY - n / 2;
        const long long left = std::max(0LL, midX - labelWidth / 2);
        bool collides = false;
        for (long long x = left; x < left + labelWidth && !collides; ++x)
            for (long long yy = top; yy < top + n && !collides; ++yy)
                collides = rel.inOtherBox(x, yy, r.from, r.to);
        if (collides && kase == 'A') {
            for (long long row = fB + 1; row <= T.y - 1; ++row) {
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
            const std::vector<std::string> chars = characters(padded);
            const long long width = static_cast<long long>(chars.size());
            const long long first = std::max(0LL, midX - width / 2);
            const long long row = top + i;
            if (first + width >= 1 && row >= 0) {
                increaseSize(canvas, first + width, row + 1);
                increaseRoleCanvasSize(roles, first + width, row + 1);
            }
            for (long long j = 0; j < width; ++j)
                put(first + j, row, chars[static_cast<std::size_t>(j)], CharRole::text);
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
