#include "mermaid/text/EdgeDrawing.hpp"

#include "mermaid/text/Canvas.hpp"
#include "mermaid/text/EdgeLanes.hpp"
#include "mermaid/text/EdgeRouting.hpp"
#include "mermaid/text/GridPlacement.hpp"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <utility>

namespace mermaid::text {

namespace edge_drawing_cpp {

Direction directionBetween(DrawingCoord a, DrawingCoord b) {
    return determineDirection(GridCoord{a.x, a.y}, GridCoord{b.x, b.y});
}

std::optional<std::string> arrowHead(Direction d, bool useAscii) {
    if (d == Up)
        return useAscii ? "^" : "▲";
    if (d == Down)
        return useAscii ? "v" : "▼";
    if (d == Left)
        return useAscii ? "<" : "◄";
    if (d == Right)
        return useAscii ? ">" : "►";
    if (useAscii)
        return std::nullopt;
    if (d == UpperLeft)
        return "◤";
    if (d == UpperRight)
        return "◥";
    if (d == LowerLeft)
        return "◣";
    if (d == LowerRight)
        return "◢";
    return std::nullopt;
}

std::string cornerChar(Direction in, Direction out) {
    if ((in == Right && out == Down) || (in == Up && out == Left))
        return "┐";
    if ((in == Right && out == Up) || (in == Down && out == Left))
        return "┘";
    if ((in == Left && out == Down) || (in == Up && out == Right))
        return "┌";
    if ((in == Left && out == Up) || (in == Down && out == Right))
        return "└";
    return "+";
}

// The horizontal and vertical characters of an edge's line.
std::pair<std::string, std::string> lineGlyphs(AsciiEdgeStyle style, bool useAscii) {
    switch (style) {
    case AsciiEdgeStyle::dotted:
        return {useAscii ? "." : "┄", useAscii ? ":" : "┆"};
    case AsciiEdgeStyle::thick:
        // "H" keeps a thick vertical line apart from a plain one while staying ASCII, which a
        // terminal without Unicode needs.
        return {useAscii ? "=" : "━", useAscii ? "H" : "┃"};
    case AsciiEdgeStyle::solid:
        break;
    }
    return {useAscii ? "-" : "─", useAscii ? "|" : "│"};
}

struct DrawnPath {
    EdgeLayer layer;
    std::vector<std::vector<DrawingCoord>> lines;
    std::vector<Direction> directions;
    /// Cells cut away at a subgraph's frame: inside the frame of the subgraph the edge leaves
    /// or reaches as a whole.
    std::vector<DrawingCoord> cut;

    bool keeps(long long x, long long y) const {
        return std::find(cut.begin(), cut.end(), DrawingCoord{x, y}) == cut.end();
    }
};

DrawnPath drawPath(const AsciiGraph& graph, const AsciiEdge& edge) {
    DrawnPath drawn{emptyLayer(graph), {}, {}, {}};
    const std::vector<GridCoord>& path = edge.path;
    const AsciiEdgeStyle style = edge.style;
    if (path.size() < 2)
        return drawn;
    for (std::size_t i = 1; i < path.size(); ++i) {
        const DrawingCoord a = pathPointCoord(graph, edge, i - 1);
        const DrawingCoord b = pathPointCoord(graph, edge, i);
        if (a == b)
            continue;
        drawn.directions.push_back(determineDirection(path[i - 1], path[i]));
        std::vector<DrawingCoord> line =
            drawLine(drawn.layer, a, b, 1, -1, graph.config.useAscii, style);
        if (line.empty())
            line.push_back(a);
        drawn.lines.push_back(std::move(line));
    }
    return drawn;
}

// The line of an edge ends next to the centre of the target's border grid column (or row); where
// that column was widened (for a label) the frame lies further on and the line is carried on
// to it, as drawBoxStart does where an edge leaves.
void reachTargetFrame(const AsciiGraph& graph, const AsciiEdge& edge, DrawnPath& drawn) {
    const AsciiNode& node = graph.nodes[edge.to];
    if (drawn.lines.empty() || drawn.lines.back().empty() || !node.drawingCoord || !node.drawing)
        return;
    std::vector<DrawingCoord>& line = drawn.lines.back();
    const Direction d = drawn.directions.back();
    const DrawingCoord end = line.back();
    const DrawingCoord at = *node.drawingCoord;
    const auto [w, h] = getCanvasSize(*node.drawing);
    const bool acrossRows = end.y >= at.y && end.y <= at.y + h;
    const bool acrossColumns = end.x >= at.x && end.x <= at.x + w;
    const auto [hor, ver] = lineGlyphs(edge.style, graph.config.useAscii);
    auto extend = [&](long long dx, long long dy, long long steps, const std::string& ch) {
        for (long long k = 1; k <= steps; ++k) {
            const DrawingCoord c{end.x + dx * k, end.y + dy * k};
            drawn.layer.put(c.x, c.y, ch);
            line.push_back(c);
        }
    };
    if (d == Left && acrossRows && end.x > at.x + w + 1)
        extend(-1, 0, end.x - (at.x + w + 1), hor);
    else if (d == Right && acrossRows && end.x < at.x - 1)
        extend(1, 0, at.x - 1 - end.x, hor);
    else if (d == Up && acrossColumns && end.y > at.y + h + 1)
        extend(0, -1, end.y - (at.y + h + 1), ver);
    else if (d == Down && acrossColumns && end.y < at.y - 1)
        extend(0, 1, at.y - 1 - end.y, ver);
}

bool onOrInside(const AsciiSubgraph& s, DrawingCoord c) {
    return s.minX <= s.maxX && s.minY <= s.maxY && c.x >= s.minX && c.x <= s.maxX &&
           c.y >= s.minY && c.y <= s.maxY;
}

// An edge that leaves or reaches a subgraph as a whole is routed from or to one of its members;
// the part of its line inside the subgraph's frame is dropped, so that the line starts on the
// frame (with a junction there, returned) or ends with its arrow head just outside it.
bool strictlyInside(const AsciiSubgraph& s, DrawingCoord c) {
    return s.minX < s.maxX && s.minY < s.maxY && c.x > s.minX && c.x < s.maxX && c.y > s.minY &&
           c.y < s.maxY;
}

// The path now starts at `at` on a frame, in line `i`: the lines before it go, and the frame gets
// the junction the path leaves it by.
void startAt(const AsciiGraph& graph, DrawnPath& drawn, EdgeLayer& junction, std::size_t i,
             DrawingCoord at) {
    auto& lines = drawn.lines;
    const std::size_t first = lines[i].empty() ? i + 1 : i;
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(first));
    drawn.directions.erase(drawn.directions.begin(),
                           drawn.directions.begin() + static_cast<std::ptrdiff_t>(first));
    if (!graph.config.useAscii && !lines.empty()) {
        const Direction d = drawn.directions.front();
        junction.put(at.x, at.y, d == Down ? "┬" : d == Up ? "┴" : d == Left ? "┤" : "├");
    }
}

// An edge between a subgraph and a node of its own keeps the part of its line inside the frame:
// from the frame (a junction on it) in to the node, or from the node out to just inside it.
EdgeLayer cutToOwnFrame(const AsciiGraph& graph, const AsciiEdge& edge, DrawnPath& drawn) {
    EdgeLayer junction = emptyLayer(graph);
    auto& lines = drawn.lines;
    const auto subgraph = edge.fromOwnFrame ? edge.fromSubgraph : edge.toSubgraph;
    if (!subgraph || *subgraph >= graph.subgraphs.size())
        return junction;
    const AsciiSubgraph& frame = graph.subgraphs[*subgraph];
    const auto [hor, ver] = lineGlyphs(edge.style, graph.config.useAscii);
    const auto step = [](Direction d) {
        return d == Down   ? DrawingCoord{0, 1}
               : d == Up   ? DrawingCoord{0, -1}
               : d == Left ? DrawingCoord{-1, 0}
                           : DrawingCoord{1, 0};
    };
    if (edge.fromOwnFrame) {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const auto on = std::find_if(lines[i].begin(), lines[i].end(),
                                         [&](DrawingCoord c) { return onOrInside(frame, c); });
            if (on == lines[i].end())
                continue;
            // A route that starts inside (its first free row is the frame's own room) is carried
            // back to the frame's line.
            const bool border = !strictlyInside(frame, *on);
            const auto keep = border ? std::next(on) : on;
            for (std::size_t j = 0; j <= i; ++j)
                for (auto c = lines[j].begin(); c != (j == i ? keep : lines[j].end()); ++c)
                    drawn.cut.push_back(*c);
            lines[i].erase(lines[i].begin(), keep);
            DrawingCoord at = *on;
            if (!border && !lines[i].empty()) {
                const DrawingCoord back = step(getOpposite(drawn.directions[i]));
                const bool upright = back.x == 0;
                std::vector<DrawingCoord> before;
                for (DrawingCoord c{at.x + back.x, at.y + back.y}; strictlyInside(frame, c);
                     c = {c.x + back.x, c.y + back.y}) {
                    before.insert(before.begin(), c);
                    drawn.layer.put(c.x, c.y, upright ? ver : hor);
                    at = {c.x + back.x, c.y + back.y};
                }
                if (before.empty())
                    at = {on->x + back.x, on->y + back.y};
                lines[i].insert(lines[i].begin(), before.begin(), before.end());
            }
            startAt(graph, drawn, junction, i, at);
            break;
        }
    } else {
        bool reached = false;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const auto out = std::find_if(lines[i].begin(), lines[i].end(), [&](DrawingCoord c) {
                return !strictlyInside(frame, c);
            });
            if (out == lines[i].end())
                continue;
            for (std::size_t j = i; j < lines.size(); ++j)
                for (auto c = j == i ? out : lines[j].begin(); c != lines[j].end(); ++c)
                    drawn.cut.push_back(*c);
            lines[i].erase(out, lines[i].end());
            const std::size_t kept = lines[i].empty() ? i : i + 1;
            lines.resize(kept);
            drawn.directions.resize(kept);
            reached = true;
            break;
        }
        // A route that ends inside (its last free row is the frame's own room) is carried on
        // to the frame's line, its arrow head just inside.
        if (!reached && !lines.empty() && !lines.back().empty()) {
            const DrawingCoord ahead = step(drawn.directions.back());
            const bool upright = ahead.x == 0;
            for (DrawingCoord c{lines.back().back().x + ahead.x, lines.back().back().y + ahead.y};
                 strictlyInside(frame, c); c = {c.x + ahead.x, c.y + ahead.y}) {
                drawn.layer.put(c.x, c.y, upright ? ver : hor);
                lines.back().push_back(c);
            }
        }
    }
    std::erase_if(drawn.layer.cells,
                  [&drawn](const EdgeLayer::Cell& c) { return !drawn.keeps(c.x, c.y); });
    return junction;
}

DrawingCoord stepOf(Direction d) {
    return d == Down   ? DrawingCoord{0, 1}
           : d == Up   ? DrawingCoord{0, -1}
           : d == Left ? DrawingCoord{-1, 0}
                       : DrawingCoord{1, 0};
}

bool straight(Direction d) {
    return d == Down || d == Up || d == Left || d == Right;
}

// The frame cell a straight line from `from` the way `d` runs into, if it runs into the frame's
// side over free room: a line that ends (or starts) short of the frame is carried to it. A node's
// box or another frame's side on the way stops it.
std::optional<DrawingCoord> frameAhead(const AsciiGraph& graph, const AsciiSubgraph& frame,
                                       DrawingCoord from, Direction d) {
    if (!straight(d) || frame.minX > frame.maxX || frame.minY > frame.maxY)
        return std::nullopt;
    const auto blocked = [&graph, &frame](DrawingCoord c) {
        for (const AsciiNode& node : graph.nodes) {
            if (!node.drawingCoord || !node.drawing)
                continue;
            const auto [w, h] = getCanvasSize(*node.drawing);
            if (c.x >= node.drawingCoord->x && c.x <= node.drawingCoord->x + w &&
                c.y >= node.drawingCoord->y && c.y <= node.drawingCoord->y + h)
                return true;
        }
        for (const AsciiSubgraph& other : graph.subgraphs)
            if (&other != &frame && onOrInside(other, c) &&
                !(c.x > other.minX && c.x < other.maxX && c.y > other.minY && c.y < other.maxY))
                return true;
        return false;
    };
    const DrawingCoord step = stepOf(d);
    const auto [maxX, maxY] = getCanvasSize(graph.canvas);
    for (DrawingCoord c{from.x + step.x, from.y + step.y};
         c.x >= 0 && c.y >= 0 && c.x <= maxX && c.y <= maxY; c = {c.x + step.x, c.y + step.y}) {
        if (onOrInside(frame, c))
            return c;
        if (blocked(c))
            return std::nullopt;
    }
    return std::nullopt;
}

EdgeLayer cutAtFrames(const AsciiGraph& graph, const AsciiEdge& edge, DrawnPath& drawn) {
    if (edge.fromOwnFrame || edge.toOwnFrame)
        return cutToOwnFrame(graph, edge, drawn);
    EdgeLayer junction = emptyLayer(graph);
    auto& lines = drawn.lines;
    const std::pair<std::string, std::string> glyphs =
        lineGlyphs(edge.style, graph.config.useAscii);
    const auto glyph = [&glyphs](Direction d) {
        return d == Up || d == Down ? glyphs.second : glyphs.first;
    };
    if (edge.toSubgraph && *edge.toSubgraph < graph.subgraphs.size()) {
        const AsciiSubgraph& frame = graph.subgraphs[*edge.toSubgraph];
        bool reached = false;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const auto inside = std::find_if(lines[i].begin(), lines[i].end(),
                                             [&](DrawingCoord c) { return onOrInside(frame, c); });
            if (inside == lines[i].end())
                continue;
            for (std::size_t j = i; j < lines.size(); ++j)
                for (auto c = j == i ? inside : lines[j].begin(); c != lines[j].end(); ++c)
                    drawn.cut.push_back(*c);
            lines[i].erase(inside, lines[i].end());
            // A line cut away whole turned into the frame at the cell before it: the turn's
            // cell, just outside, is where the line now ends, pointing in. Ended on the line
            // before, the head would stand beside the frame pointing past it.
            if (lines[i].empty() && i > 0 && !lines[i - 1].empty()) {
                const DrawingCoord back = stepOf(drawn.directions[i - 1]);
                const DrawingCoord turn{lines[i - 1].back().x + back.x,
                                        lines[i - 1].back().y + back.y};
                const DrawingCoord in = stepOf(drawn.directions[i]);
                if (straight(drawn.directions[i - 1]) && straight(drawn.directions[i]) &&
                    !onOrInside(frame, turn) && onOrInside(frame, {turn.x + in.x, turn.y + in.y})) {
                    lines[i].push_back(turn);
                    drawn.layer.put(turn.x, turn.y, glyph(drawn.directions[i]));
                }
            }
            const std::size_t kept = lines[i].empty() ? i : i + 1;
            lines.resize(kept);
            drawn.directions.resize(kept);
            reached = true;
            break;
        }
        // A route to a member that ends short of the frame (the frame lies inside the member's
        // border cells) is carried on to the frame, its head against it.
        if (!reached && !lines.empty() && !lines.back().empty()) {
            const DrawingCoord end = lines.back().back();
            if (const auto at = frameAhead(graph, frame, end, drawn.directions.back())) {
                const DrawingCoord step = stepOf(drawn.directions.back());
                for (DrawingCoord c{end.x + step.x, end.y + step.y}; c != *at;
                     c = {c.x + step.x, c.y + step.y}) {
                    drawn.layer.put(c.x, c.y, glyph(drawn.directions.back()));
                    lines.back().push_back(c);
                }
            }
        }
    }
    if (edge.fromSubgraph && *edge.fromSubgraph < graph.subgraphs.size() && !lines.empty()) {
        const AsciiSubgraph& frame = graph.subgraphs[*edge.fromSubgraph];
        bool left = false;
        for (std::size_t i = lines.size(); i-- > 0;) {
            const auto inside = std::find_if(lines[i].rbegin(), lines[i].rend(),
                                             [&](DrawingCoord c) { return onOrInside(frame, c); });
            if (inside == lines[i].rend())
                continue;
            const auto border = std::prev(inside.base()); // the last cell on or in the frame
            DrawingCoord at = *border;
            for (std::size_t j = 0; j <= i; ++j)
                for (auto c = lines[j].begin(); c != (j == i ? inside.base() : lines[j].end()); ++c)
                    drawn.cut.push_back(*c);
            lines[i].erase(lines[i].begin(), inside.base());
            // Left whole at the frame's side, the line turns just outside it: the turn's cell
            // begins the next line, and the junction goes on the side the line leaves by.
            if (lines[i].empty() && i + 1 < lines.size() && !lines[i + 1].empty() &&
                straight(drawn.directions[i]) && straight(drawn.directions[i + 1])) {
                const DrawingCoord out = stepOf(drawn.directions[i]);
                const DrawingCoord turn{at.x + out.x, at.y + out.y};
                const DrawingCoord back = stepOf(getOpposite(drawn.directions[i + 1]));
                if (!onOrInside(frame, turn) &&
                    DrawingCoord{lines[i + 1].front().x + back.x,
                                 lines[i + 1].front().y + back.y} == turn) {
                    // The turn's own corner goes with the cut part (it touches it), so the line
                    // draws it.
                    lines[i].push_back(turn);
                    drawn.layer.put(turn.x, turn.y,
                                    graph.config.useAscii
                                        ? "+"
                                        : cornerChar(drawn.directions[i], drawn.directions[i + 1]));
                }
            }
            startAt(graph, drawn, junction, i, at);
            left = true;
            break;
        }
        // A route from a member that starts short of the frame starts on it.
        if (!left && !lines.front().empty()) {
            const DrawingCoord start = lines.front().front();
            const Direction d = drawn.directions.front();
            if (const auto at = frameAhead(graph, frame, start, getOpposite(d))) {
                const DrawingCoord back = stepOf(getOpposite(d));
                std::vector<DrawingCoord> before;
                for (DrawingCoord c{start.x + back.x, start.y + back.y}; c != *at;
                     c = {c.x + back.x, c.y + back.y}) {
                    drawn.layer.put(c.x, c.y, glyph(d));
                    before.insert(before.begin(), c);
                }
                lines.front().insert(lines.front().begin(), before.begin(), before.end());
                if (!graph.config.useAscii)
                    junction.put(at->x, at->y,
                                 d == Down   ? "┬"
                                 : d == Up   ? "┴"
                                 : d == Left ? "┤"
                                             : "├");
            }
        }
    }
    std::erase_if(drawn.layer.cells,
                  [&drawn](const EdgeLayer::Cell& c) { return !drawn.keeps(c.x, c.y); });
    return junction;
}

EdgeLayer drawArrowHead(const AsciiGraph& graph, const std::vector<DrawingCoord>& line,
                        Direction fallback) {
    EdgeLayer layer = emptyLayer(graph);
    if (line.empty())
        return layer;
    const bool ascii = graph.config.useAscii;
    const Direction d = line.size() == 1 ? fallback : directionBetween(line.front(), line.back());
    auto head = arrowHead(d, ascii);
    if (!head)
        head = arrowHead(fallback, ascii);
    layer.put(line.back().x, line.back().y, head ? *head : (ascii ? "*" : "●"));
    return layer;
}

// The junction where an edge leaves its node's frame, on the frame's side itself. The line
// starts next to the centre of the border grid column (or row) beyond the box, but the box ends at
// the centre of its own first border column: where the two border columns differ in width (one
// widened for a label) the line starts cells away from the frame, and the gap is drawn in the
// edge's own line so that the junction and the line meet.
EdgeLayer drawBoxStart(const AsciiGraph& graph, const AsciiEdge& edge,
                       const std::vector<DrawingCoord>& firstLine) {
    EdgeLayer layer = emptyLayer(graph);
    const AsciiNode& node = graph.nodes[edge.from];
    const std::vector<GridCoord>& path = edge.path;
    // The end state's double frame has no junction characters (and no edge leaves it).
    if (graph.config.useAscii || node.shape == "state-end" || firstLine.empty() || path.size() < 2)
        return layer;
    const auto [x, y] = firstLine.front();
    const Direction d = determineDirection(path[0], path[1]);
    // Where the frame's side lies along the line, if it lies further from the line's start than
    // the cell next to it.
    std::optional<long long> side;
    if (node.drawingCoord && node.drawing) {
        const DrawingCoord at = *node.drawingCoord;
        const auto [w, h] = getCanvasSize(*node.drawing);
        if (d == Left && at.x > x + 1)
            side = at.x;
        else if (d == Right && at.x + w < x - 1)
            side = at.x + w;
        else if (d == Up && at.y > y + 1)
            side = at.y;
        else if (d == Down && at.y + h < y - 1)
            side = at.y + h;
    }
    const bool thick = edge.style == AsciiEdgeStyle::thick;
    const bool dotted = edge.style == AsciiEdgeStyle::dotted;
    const std::string hor = thick ? "━" : dotted ? "┄" : "─";
    const std::string ver = thick ? "┃" : dotted ? "┆" : "│";
    if (d == Left) {
        const long long j = side.value_or(x + 1);
        layer.put(j, y, "┤");
        for (long long k = x + 1; k < j; ++k)
            layer.put(k, y, hor);
    } else if (d == Right) {
        const long long j = side.value_or(x - 1);
        layer.put(j, y, "├");
        for (long long k = j + 1; k < x; ++k)
            layer.put(k, y, hor);
    } else if (d == Down) {
        const long long j = side.value_or(y - 1);
        layer.put(x, j, "┬");
        for (long long k = j + 1; k < y; ++k)
            layer.put(x, k, ver);
    } else if (d == Up) {
        const long long j = side.value_or(y + 1);
        layer.put(x, j, "┴");
        for (long long k = y + 1; k < j; ++k)
            layer.put(x, k, ver);
    }
    return layer;
}

enum class Placement { down, up, none };

// Writes like drawText onto a sparse layer: the layer first grows to (start.x + n, start.y).
void layerText(EdgeLayer& layer, DrawingCoord start, const std::string& text) {
    const std::vector<std::string> chars = characters(text);
    const long long n = static_cast<long long>(chars.size());
    layer.maxX = std::max(layer.maxX, start.x + n);
    layer.maxY = std::max(layer.maxY, start.y);
    for (long long k = 0; k < n; ++k) {
        const long long x = start.x + k;
        if (!layer.inside(x, start.y))
            continue;
        const std::optional<std::string_view> cell = layer.at(x, start.y);
        if (!cell || cell->empty() || *cell == " ")
            layer.put(x, start.y, chars[static_cast<std::size_t>(k)]);
    }
}

void drawTextOnLine(EdgeLayer& layer, const std::vector<DrawingCoord>& line,
                    const std::string& text, Placement placement) {
    if (line.size() < 2)
        return;
    const DrawingCoord a = line[0];
    const DrawingCoord b = line[1];
    const long long midX = std::min(a.x, b.x) + (std::max(a.x, b.x) - std::min(a.x, b.x)) / 2;
    long long midY = std::min(a.y, b.y) + (std::max(a.y, b.y) - std::min(a.y, b.y)) / 2;
    if (placement != Placement::none && a.x == b.x) {
        const long long shift = std::max((std::max(a.y, b.y) - std::min(a.y, b.y)) / 4, 1LL);
        midY += placement == Placement::down ? -shift : shift;
    }
    const std::vector<std::string> lines = splitLines(text);
    const long long n = static_cast<long long>(lines.size());
    const long long top = midY - (n - 1) / 2;
    for (long long i = 0; i < n; ++i) {
        const std::string& piece = lines[static_cast<std::size_t>(i)];
        layerText(layer, {midX - charCount(piece) / 2, top + i}, piece);
    }
}

EdgeLayer drawArrowLabel(const AsciiGraph& graph, const AsciiEdge& edge) {
    EdgeLayer layer = emptyLayer(graph);
    if (edge.text.empty())
        return layer;
    std::vector<DrawingCoord> line;
    // The label's stretch is a run of the path: its ends lie in the run's lane.
    std::size_t along = 0;
    if (edge.labelLine.size() == 2)
        for (std::size_t i = 1; i < edge.path.size() && along == 0; ++i)
            if (edge.path[i - 1] == edge.labelLine[0] && edge.path[i] == edge.labelLine[1])
                along = i;
    for (std::size_t k = 0; k < edge.labelLine.size(); ++k)
        line.push_back(along > 0 ? pathPointCoord(graph, edge, along - 1 + k)
                                 : gridToDrawingCoord(graph, edge.labelLine[k]));
    Placement placement = Placement::none;
    if (edge.path.size() >= 2) {
        if (edge.path.back().y > edge.path.front().y)
            placement = Placement::down;
        else if (edge.path.back().y < edge.path.front().y)
            placement = Placement::up;
    }
    drawTextOnLine(layer, line, edge.text, placement);
    return layer;
}

} // namespace edge_drawing_cpp

EdgeLayer drawCorners(const AsciiGraph& graph, const std::vector<GridCoord>& path,
                      const std::vector<DrawingCoord>& laneShift) {
    EdgeLayer layer = emptyLayer(graph);
    for (std::size_t i = 1; i + 1 < path.size(); ++i) {
        const Direction in = determineDirection(path[i - 1], path[i]);
        const Direction out = determineDirection(path[i], path[i + 1]);
        DrawingCoord at = gridToDrawingCoord(graph, path[i]);
        if (i < laneShift.size())
            at = {at.x + laneShift[i].x, at.y + laneShift[i].y};
        layer.put(at.x, at.y, graph.config.useAscii ? "+" : edge_drawing_cpp::cornerChar(in, out));
    }
    return layer;
}

void EdgeLayer::put(long long x, long long y, std::string ch) {
    if (inside(x, y))
        cells.push_back({x, y, std::move(ch)});
}

std::optional<std::string_view> EdgeLayer::at(long long x, long long y) const {
    for (auto it = cells.rbegin(); it != cells.rend(); ++it)
        if (it->x == x && it->y == y)
            return it->ch;
    return std::nullopt;
}

std::vector<const EdgeLayer::Cell*> EdgeLayer::finalCells() const {
    std::vector<const Cell*> out;
    out.reserve(cells.size());
    // Runs drawn one way (right and down, or left and up) visit cells in a strictly rising or
    // falling order: no cell repeats and nothing needs sorting.
    auto before = [](const Cell& a, const Cell& b) {
        return a.x < b.x || (a.x == b.x && a.y < b.y);
    };
    bool rising = true, falling = true;
    for (std::size_t i = 1; i < cells.size() && (rising || falling); ++i) {
        rising = rising && before(cells[i - 1], cells[i]);
        falling = falling && before(cells[i], cells[i - 1]);
    }
    if (rising || falling) {
        for (const Cell& c : cells)
            out.push_back(&c);
        return out;
    }
    for (const Cell& c : cells)
        out.push_back(&c);
    std::stable_sort(out.begin(), out.end(),
                     [&before](const Cell* a, const Cell* b) { return before(*a, *b); });
    // Of equal cells the last write is the last of its group.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (i + 1 < out.size() && !before(*out[i], *out[i + 1]))
            continue;
        out[kept++] = out[i];
    }
    out.resize(kept);
    return out;
}

EdgeLayer emptyLayer(const AsciiGraph& graph) {
    const auto [maxX, maxY] = getCanvasSize(graph.canvas);
    return {maxX, maxY, {}};
}

std::vector<DrawingCoord> drawLine(EdgeLayer& layer, DrawingCoord from, DrawingCoord to,
                                   long long offsetFrom, long long offsetTo, bool useAscii,
                                   AsciiEdgeStyle style) {
    const auto glyphs = edge_drawing_cpp::lineGlyphs(style, useAscii);
    const std::string& hor = glyphs.first;
    const std::string& ver = glyphs.second;
    std::vector<DrawingCoord> written;
    // A run, or an L of two, covers at most this many cells.
    const std::size_t most =
        static_cast<std::size_t>(std::min(std::llabs(to.x - from.x) + std::llabs(to.y - from.y) + 4,
                                          (layer.maxX + 1) + (layer.maxY + 1)));
    written.reserve(most);
    if (layer.cells.capacity() < layer.cells.size() + most)
        layer.cells.reserve(std::max(2 * layer.cells.capacity(), layer.cells.size() + most));
    auto cell = [&](long long x, long long y, const std::string& ch) {
        if (!layer.inside(x, y))
            return;
        layer.cells.push_back({x, y, ch});
        written.push_back({x, y});
    };
    auto run = [&](bool horizontal, long long fixed, long long a, long long b) {
        if (a <= b)
            for (long long v = a; v <= b; ++v)
                horizontal ? cell(v, fixed, hor) : cell(fixed, v, ver);
    };
    auto runDown = [&](bool horizontal, long long fixed, long long a, long long b) {
        if (a >= b)
            for (long long v = a; v >= b; --v)
                horizontal ? cell(v, fixed, hor) : cell(fixed, v, ver);
    };
    const Direction d = edge_drawing_cpp::directionBetween(from, to);
    if (d == Up) {
        runDown(false, from.x, from.y - offsetFrom, to.y - offsetTo);
    } else if (d == Down) {
        run(false, from.x, from.y + offsetFrom, to.y + offsetTo);
    } else if (d == Left) {
        runDown(true, from.y, from.x - offsetFrom, to.x - offsetTo);
    } else if (d == Right) {
        run(true, from.y, from.x + offsetFrom, to.x + offsetTo);
    } else if (d == UpperLeft) {
        runDown(true, from.y, from.x - offsetFrom, to.x);
        runDown(false, to.x, from.y - 1, to.y - offsetTo);
    } else if (d == UpperRight) {
        run(true, from.y, from.x + offsetFrom, to.x);
        runDown(false, to.x, from.y - 1, to.y - offsetTo);
    } else if (d == LowerLeft) {
        runDown(true, from.y, from.x - offsetFrom, to.x);
        run(false, to.x, from.y + 1, to.y + offsetTo);
    } else if (d == LowerRight) {
        if (to.x - from.x > 1) {
            run(true, from.y, from.x + offsetFrom, to.x);
            run(false, to.x, from.y + 1, to.y + offsetTo);
        } else {
            run(false, from.x, from.y + offsetFrom, to.y + offsetTo);
        }
    }
    return written;
}

namespace edge_drawing_cpp {

// Between a subgraph and one nested in it: the frames lie a column apart at the sides, and the
// line crosses that room at the nested frame's middle row, from the outer frame's left side in
// to the nested frame, or from the nested frame's right side out to the outer one. A junction
// sits on the frame it leaves and the arrow head against the one it reaches.
std::array<EdgeLayer, 6> drawBetweenNestedFrames(const AsciiGraph& graph, const AsciiEdge& edge) {
    std::array<EdgeLayer, 6> layers{emptyLayer(graph), emptyLayer(graph), emptyLayer(graph),
                                    emptyLayer(graph), emptyLayer(graph), emptyLayer(graph)};
    const auto own = edge.fromOwnFrame ? edge.fromSubgraph : edge.toSubgraph;
    const auto nested = edge.fromOwnFrame ? edge.toSubgraph : edge.fromSubgraph;
    if (!own || !nested || *own >= graph.subgraphs.size() || *nested >= graph.subgraphs.size())
        return layers;
    const AsciiSubgraph& outer = graph.subgraphs[*own];
    const AsciiSubgraph& inner = graph.subgraphs[*nested];
    if (outer.minX > outer.maxX || inner.minX > inner.maxX || inner.minY >= inner.maxY)
        return layers;
    const bool ascii = graph.config.useAscii;
    // Leaving from the left side going right either way.
    const long long from = edge.fromOwnFrame ? outer.minX : inner.maxX;
    const long long to = edge.fromOwnFrame ? inner.minX : outer.maxX;
    if (to - from < 2)
        return layers;
    // The frames between the two (the nested one lying deeper) are crossed on the way.
    auto between = [&](std::size_t s) {
        for (auto up = inner.parent; up && *up != *own; up = graph.subgraphs[*up].parent)
            if (*up == s)
                return true;
        return false;
    };
    // The row nearest the nested frame's middle whose stretch crosses no node and no other
    // frame (a member of the outer subgraph may lie beside the nested one).
    auto clear = [&](long long y) {
        for (const AsciiNode& node : graph.nodes) {
            if (!node.drawingCoord || !node.drawing || node.drawing->empty())
                continue;
            const long long x0 = node.drawingCoord->x, y0 = node.drawingCoord->y;
            const long long x1 = x0 + static_cast<long long>(node.drawing->size()) - 1;
            const long long y1 = y0 + static_cast<long long>(node.drawing->front().size()) - 1;
            if (y >= y0 && y <= y1 && x0 < to && x1 > from)
                return false;
        }
        for (std::size_t s = 0; s < graph.subgraphs.size(); ++s) {
            const AsciiSubgraph& f = graph.subgraphs[s];
            if (s == *own || s == *nested || between(s) || f.minX > f.maxX || y < f.minY ||
                y > f.maxY)
                continue;
            if ((f.minX > from && f.minX < to) || (f.maxX > from && f.maxX < to))
                return false;
        }
        return true;
    };
    // Earlier edges between the same two frames the same way take the rows before.
    std::size_t earlier = 0;
    for (const AsciiEdge& other : graph.edges) {
        if (&other == &edge)
            break;
        if (other.fromOwnFrame == edge.fromOwnFrame && other.toOwnFrame == edge.toOwnFrame &&
            other.fromSubgraph == edge.fromSubgraph && other.toSubgraph == edge.toSubgraph)
            ++earlier;
    }
    const long long middle = inner.minY + (inner.maxY - inner.minY) / 2;
    long long y = middle;
    std::size_t skipped = 0;
    auto take = [&](long long row) {
        if (row <= inner.minY || row >= inner.maxY || !clear(row))
            return false;
        if (skipped++ < earlier)
            return false;
        y = row;
        return true;
    };
    for (long long d = 0; d <= inner.maxY - inner.minY; ++d)
        if (take(middle + d) || (d > 0 && take(middle - d)))
            break;
    const auto [hor, ver] = lineGlyphs(edge.style, ascii);
    for (long long x = from + 1; x < to; ++x)
        layers[0].put(x, y, hor);
    if (!ascii)
        layers[1].put(from, y, "├");
    if (edge.hasArrowEnd)
        layers[2].put(to - 1, y, ascii ? ">" : "►");
    else if (edge.hasArrowStart)
        layers[3].put(from + 1, y, ascii ? "<" : "◄");
    // A label goes on the line where the room holds it beside the arrow head.
    if (!edge.text.empty() && charCount(edge.text) <= to - from - 3 &&
        edge.text.find('\n') == std::string::npos)
        drawTextOnLine(layers[5], {{from + 1, y}, {to - 2, y}}, edge.text, Placement::none);
    return layers;
}

} // namespace edge_drawing_cpp

std::array<EdgeLayer, 6> drawArrow(const AsciiGraph& graph, const AsciiEdge& edge) {
    using namespace edge_drawing_cpp;
    if ((edge.fromOwnFrame && edge.toSubgraph) || (edge.toOwnFrame && edge.fromSubgraph))
        return drawBetweenNestedFrames(graph, edge);
    const EdgeLayer empty = emptyLayer(graph);
    if (edge.path.empty())
        return {empty, empty, empty, empty, empty, empty};
    EdgeLayer label = drawArrowLabel(graph, edge);
    DrawnPath drawn = drawPath(graph, edge);
    if (!edge.toSubgraph)
        reachTargetFrame(graph, edge, drawn);
    std::optional<EdgeLayer> frameStart;
    if (edge.fromSubgraph || edge.toSubgraph) {
        frameStart = cutAtFrames(graph, edge, drawn);
        // The label's grid stretch may lie inside the frame now; it goes beside the longest
        // stretch of line that is left.
        const std::vector<DrawingCoord>* longest = nullptr;
        for (const auto& line : drawn.lines)
            if (!line.empty() && (!longest || line.size() > longest->size()))
                longest = &line;
        if (!edge.text.empty() && longest) {
            label = empty;
            drawTextOnLine(label, {longest->front(), longest->back()}, edge.text, Placement::none);
        }
    }
    EdgeLayer boxStart = empty;
    EdgeLayer endArrow = empty;
    EdgeLayer startArrow = empty;
    if (!drawn.lines.empty()) {
        boxStart = edge.fromSubgraph ? std::move(*frameStart)
                                     : drawBoxStart(graph, edge, drawn.lines.front());
        if (edge.hasArrowEnd)
            endArrow = drawArrowHead(graph, drawn.lines.back(), drawn.directions.back());
        if (edge.hasArrowStart) {
            const DrawingCoord first = drawn.lines.front().front();
            const Direction d = drawn.directions.front();
            DrawingCoord back = first;
            if (d == Left)
                back = {first.x + 1, first.y};
            else if (d == Right)
                back = {first.x - 1, first.y};
            else if (d == Up)
                back = {first.x, first.y + 1};
            else if (d == Down)
                back = {first.x, first.y - 1};
            startArrow = drawArrowHead(graph, {first, back}, getOpposite(d));
        }
    }
    EdgeLayer corners = drawCorners(graph, edge.path, edge.laneShift);
    if (edge.fromSubgraph || edge.toSubgraph) {
        // A turn goes with the line it joins: dropped where the line next to it was cut away,
        // or where it lies on or in the frame the line was cut at.
        auto cutAway = [&](const EdgeLayer::Cell& c) {
            for (const auto& [dx, dy] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {0, 0}})
                if (!drawn.keeps(c.x + dx, c.y + dy))
                    return true;
            for (const auto& subgraph : {edge.fromSubgraph, edge.toSubgraph}) {
                if (!subgraph || *subgraph >= graph.subgraphs.size())
                    continue;
                const AsciiSubgraph& frame = graph.subgraphs[*subgraph];
                // A line to a node of the frame's own keeps its turns inside it.
                if (edge.fromOwnFrame || edge.toOwnFrame ? !strictlyInside(frame, {c.x, c.y})
                                                         : onOrInside(frame, {c.x, c.y}))
                    return true;
            }
            return false;
        };
        std::erase_if(corners.cells, cutAway);
    }
    return {std::move(drawn.layer), std::move(boxStart), std::move(endArrow),
            std::move(startArrow),  std::move(corners),  std::move(label)};
}

} // namespace mermaid::text
