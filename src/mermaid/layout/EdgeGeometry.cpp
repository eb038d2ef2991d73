#include "mermaid/layout/EdgeGeometry.hpp"

#include "mermaid/layout/TextMetrics.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

namespace mermaid {

using Pt = PositionedPointPayload;

namespace edge_geometry {

bool isHorizontal(graph::Direction d) {
    return d == graph::Direction::LR || d == graph::Direction::RL;
}

double length(Pt a, Pt b) {
    return std::hypot(b.x - a.x, b.y - a.y);
}

/// A point on the slanted side of a diamond, or nothing when t leaves the side.
std::optional<double> along(double divisorNumerator, double divisor, double from, double to) {
    if (std::abs(divisor) <= 0.001)
        return std::nullopt;
    double t = divisorNumerator / divisor;
    if (t < 0 || t > 1)
        return std::nullopt;
    return from + t * (to - from);
}

struct Box {
    double left, top, right, bottom, cx, cy;
};

Box boxOf(const PositionedNodePayload& n) {
    return {n.x, n.y, n.x + n.width, n.y + n.height, n.x + n.width * 0.5, n.y + n.height * 0.5};
}

/// Whether the segment runs through the box's inside, past a margin of one unit (an end on the
/// outline or a line along a border is no crossing).
bool segmentCrosses(Pt a, Pt b, const Box& box) {
    const double x0 = box.left + 1, x1 = box.right - 1, y0 = box.top + 1, y1 = box.bottom - 1;
    if (x1 <= x0 || y1 <= y0)
        return false;
    double t0 = 0, t1 = 1;
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double p[] = {-dx, dx, -dy, dy};
    const double q[] = {a.x - x0, x1 - a.x, a.y - y0, y1 - a.y};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] <= 0)
                return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
    }
    return t1 - t0 > 1e-9;
}

/// How many node boxes the route runs through, its own ends left out.
std::size_t crossings(const PointList& points, const std::string& source, const std::string& target,
                      const std::vector<PositionedNodePayload>& nodes) {
    std::size_t count = 0;
    for (const auto& node : nodes) {
        if (node.id == source || node.id == target)
            continue;
        const Box box = boxOf(node);
        for (std::size_t k = 0; k + 1 < points.size(); ++k)
            if (segmentCrosses(points[k], points[k + 1], box)) {
                ++count;
                break;
            }
    }
    return count;
}

} // namespace edge_geometry

std::size_t countNodeCrossings(const PointList& points, const std::string& source,
                               const std::string& target,
                               const std::vector<PositionedNodePayload>& nodes) {
    return edge_geometry::crossings(points, source, target, nodes);
}

std::optional<Pt> diamondBorderPoint(Pt end, Pt neighbour, Pt centre, Pt half) {
    double cx = centre.x, cy = centre.y;
    double left = cx - half.x, right = cx + half.x, top = cy - half.y, bottom = cy + half.y;
    double dx = end.x - neighbour.x, dy = end.y - neighbour.y;
    using edge_geometry::along;
    if (std::abs(dx) < std::abs(dy)) {
        std::optional<double> y;
        if (dy > 0)
            y = end.x <= cx ? along(end.x - left, cx - left, cy, top)
                            : along(end.x - cx, right - cx, top, cy);
        else
            y = end.x <= cx ? along(end.x - cx, left - cx, bottom, cy)
                            : along(end.x - right, cx - right, cy, bottom);
        if (!y)
            return std::nullopt;
        return Pt{end.x, *y};
    }
    std::optional<double> x;
    if (dx > 0)
        x = end.y <= cy ? along(end.y - top, cy - top, cx, left)
                        : along(end.y - cy, bottom - cy, left, cx);
    else
        x = end.y <= cy ? along(end.y - top, cy - top, cx, right)
                        : along(end.y - cy, bottom - cy, right, cx);
    if (!x)
        return std::nullopt;
    return Pt{*x, end.y};
}

std::optional<Pt> rayPolygonIntersection(const PointList& polygon, Pt n, Pt e) {
    if (polygon.size() < 3)
        return std::nullopt;
    double dx = e.x - n.x, dy = e.y - n.y;
    std::optional<double> best;
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        Pt vi = polygon[i];
        Pt vj = polygon[(i + 1) % polygon.size()];
        double sx = vj.x - vi.x, sy = vj.y - vi.y;
        double den = dx * sy - dy * sx;
        if (std::abs(den) <= 0.0001)
            continue;
        double t = ((vi.x - n.x) * sy - sx * (vi.y - n.y)) / den;
        double s = (dy * (vi.x - n.x) - dx * (vi.y - n.y)) / den;
        if (t > 0 && s >= 0 && s <= 1 && (!best || t < *best))
            best = t;
    }
    if (!best)
        return std::nullopt;
    return Pt{n.x + dx * *best, n.y + dy * *best};
}

PointList clipEndpointToNodeShape(const PointList& points, const PositionedNodePayload& node,
                                  bool atStart) {
    if (points.size() < 2)
        return points;
    std::size_t endIndex = atStart ? 0 : points.size() - 1;
    Pt e = points[endIndex];
    Pt n = points[atStart ? 1 : points.size() - 2];
    double hw = node.width * 0.5, hh = node.height * 0.5;
    Pt c{node.x + hw, node.y + hh};
    const std::string& shape = node.shape;
    std::optional<Pt> moved;
    if (shape == "rectangle" || shape == "rounded" || shape == "stadium" || shape == "subroutine") {
        return points;
    } else if (shape == "diamond") {
        moved = diamondBorderPoint(e, n, c, Pt{hw, hh});
    } else if (shape == "circle" || shape == "doublecircle") {
        double dx = e.x - c.x, dy = e.y - c.y;
        double l = std::hypot(dx, dy);
        if (l > 0.001) {
            double r = std::min(hw, hh);
            moved = Pt{c.x + dx * (r / l), c.y + dy * (r / l)};
        }
    } else if (shape == "cylinder") {
        // The outline is the box's sides and two elliptic caps of height 7: an end on a side
        // stays, an end on a cap goes up or down onto the arc (an ellipse inscribed in the box
        // would pull it inside the drawn sides).
        constexpr double cap = 7;
        const double top = node.y, bottom = node.y + node.height;
        const double u = hw > 0 ? std::clamp((e.x - c.x) / hw, -1.0, 1.0) : 0;
        const double arc = cap * std::sqrt(1 - u * u);
        if (e.y < top + cap)
            moved = Pt{e.x, top + cap - arc};
        else if (e.y > bottom - cap)
            moved = Pt{e.x, bottom - cap + arc};
    } else if (shape == "hexagon") {
        double left = node.x, right = node.x + node.width;
        double top = node.y, bottom = node.y + node.height;
        double inset = hw * 0.25;
        PointList hexagon{{left, c.y},  {left + inset, top},     {right - inset, top},
                          {right, c.y}, {right - inset, bottom}, {left + inset, bottom}};
        moved = rayPolygonIntersection(hexagon, n, e);
    } else if (shape == "lean-right" || shape == "lean-left") {
        const double inset = node.width * 0.15;
        const double a = shape == "lean-right" ? inset : 0, b = inset - a;
        const double left = node.x, right = node.x + node.width;
        const double top = node.y, bottom = node.y + node.height;
        PointList parallelogram{
            {left + a, top}, {right - b, top}, {right - a, bottom}, {left + b, bottom}};
        moved = rayPolygonIntersection(parallelogram, n, e);
    } else {
        double dx = e.x - c.x, dy = e.y - c.y;
        if (std::abs(dx) > 0.001 || std::abs(dy) > 0.001) {
            double k = std::sqrt((dx / hw) * (dx / hw) + (dy / hh) * (dy / hh));
            // A zero-sized box gives an infinite or undefined k: nothing to clip to.
            if (std::isfinite(k) && k > 0.001)
                moved = Pt{c.x + dx / k, c.y + dy / k};
        }
    }
    if (!moved)
        return points;
    PointList result = points;
    result[endIndex] = *moved;
    return result;
}

Pt labelPositionOnPath(const PointList& points, graph::Direction direction) {
    if (points.empty())
        return {0, 0};
    if (points.size() == 1)
        return points[0];
    bool horizontal = edge_geometry::isHorizontal(direction);
    if (points.size() > 2) {
        std::optional<std::size_t> best;
        double bestLength = -1;
        for (std::size_t i = 0; i + 1 < points.size(); ++i) {
            double dx = std::abs(points[i + 1].x - points[i].x);
            double dy = std::abs(points[i + 1].y - points[i].y);
            bool alongFlow = horizontal ? dy < dx : dx < dy;
            if (!alongFlow)
                continue;
            double l = edge_geometry::length(points[i], points[i + 1]);
            if (l > bestLength) {
                bestLength = l;
                best = i;
            }
        }
        if (best)
            return {(points[*best].x + points[*best + 1].x) * 0.5,
                    (points[*best].y + points[*best + 1].y) * 0.5};
    }
    double total = 0;
    for (std::size_t i = 0; i + 1 < points.size(); ++i)
        total += edge_geometry::length(points[i], points[i + 1]);
    double half = total * 0.5;
    double acc = 0;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        double l = edge_geometry::length(points[i], points[i + 1]);
        if (half <= acc + l) {
            double tau = l == 0 ? 0.5 : (half - acc) / l;
            return {points[i].x + (points[i + 1].x - points[i].x) * tau,
                    points[i].y + (points[i + 1].y - points[i].y) * tau};
        }
        acc += l;
    }
    return {(points.front().x + points.back().x) * 0.5, (points.front().y + points.back().y) * 0.5};
}

namespace edge_geometry {

bool isDiagonal(Pt p, Pt q) {
    return std::abs(q.x - p.x) > 1 && std::abs(q.y - p.y) > 1;
}

} // namespace edge_geometry

std::pair<PointList, bool> repairDiagonalSegments(const PointList& points, double leftChannel,
                                                  double rightChannel, bool hasChannels,
                                                  long long repairedBefore) {
    bool anyDiagonal = false;
    for (std::size_t i = 0; i + 1 < points.size(); ++i)
        anyDiagonal = anyDiagonal || edge_geometry::isDiagonal(points[i], points[i + 1]);
    if (points.size() < 2 || !anyDiagonal)
        return {points, false};
    long long h = repairedBefore / 2;
    double g = repairedBefore % 2 == 0 ? rightChannel + static_cast<double>(h) * 12
                                       : leftChannel - static_cast<double>(h) * 12;
    PointList repaired{points[0]};
    for (std::size_t i = 1; i < points.size(); ++i) {
        Pt p = points[i - 1];
        Pt q = points[i];
        if (edge_geometry::isDiagonal(p, q)) {
            if (hasChannels) {
                repaired.push_back({g, p.y});
                repaired.push_back({g, q.y});
            } else {
                double m = (p.y + q.y) * 0.5;
                repaired.push_back({p.x, m});
                repaired.push_back({q.x, m});
            }
        }
        repaired.push_back(q);
    }
    return {std::move(repaired), true};
}

void alignNodeRows(std::vector<PositionedNodePayload>& nodes,
                   std::vector<PositionedEdgePayload>& edges, graph::Direction direction,
                   double layerSpacing, const std::vector<PositionedGroupPayload>& groups) {
    if (nodes.empty())
        return;
    // The frames each node lies in, which it must not leave nor come closer to than the room the
    // kernel keeps inside a frame (below its title and on the other sides): frames are sized for
    // where the kernel put their members, and a node moved against a side reads as stuck to it.
    std::vector<std::vector<const PositionedGroupPayload*>> frames(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i)
        frames[i] = groupsContaining(groups, nodes[i].x + nodes[i].width / 2,
                                     nodes[i].y + nodes[i].height / 2);
    constexpr double framePadding = 16;
    const auto insideFrames = [&](std::size_t i) {
        const PositionedNodePayload& n = nodes[i];
        for (const PositionedGroupPayload* g : frames[i])
            if (n.x < g->x + framePadding - 0.5 ||
                n.y < g->y + g->headerHeight + framePadding - 0.5 ||
                n.x + n.width > g->x + g->width - framePadding + 0.5 ||
                n.y + n.height > g->y + g->height - framePadding + 0.5)
                return false;
        return true;
    };
    bool horizontal = edge_geometry::isHorizontal(direction);
    auto layer = [&](const auto& item) { return horizontal ? item.x : item.y; };
    std::set<std::pair<std::string, std::string>> connected;
    for (const auto& edge : edges) {
        connected.emplace(edge.source, edge.target);
        connected.emplace(edge.target, edge.source);
    }
    std::vector<std::size_t> order(nodes.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return layer(nodes[a]) < layer(nodes[b]);
    });
    const double threshold = 0.6 * layerSpacing;
    std::vector<std::vector<std::size_t>> rows{{order[0]}};
    for (std::size_t k = 1; k < order.size(); ++k) {
        std::size_t node = order[k];
        auto& row = rows.back();
        bool joins = layer(nodes[node]) - layer(nodes[order[k - 1]]) <= threshold;
        for (std::size_t member : row)
            if (joins && connected.contains({nodes[member].id, nodes[node].id}))
                joins = false;
        if (joins)
            row.push_back(node);
        else
            rows.push_back({node});
    }
    auto coordinate = [&](Pt& p) -> double& { return horizontal ? p.x : p.y; };
    // Moves an edge's ends with their nodes; the first and last pieces keep their direction. An
    // end piece across the flow moves whole, with the points in line with it (a route entering
    // a node from its side runs in line through the bend where it reached it): moving only the
    // last two would slant the piece before them.
    auto moveEnds = [&](PositionedEdgePayload& edge,
                        const std::unordered_map<std::string, double>& shifts) {
        auto& points = edge.points;
        if (points.size() < 2)
            return;
        const std::size_t last = points.size() - 1;
        if (auto found = shifts.find(edge.source); found != shifts.end()) {
            const double at = coordinate(points[0]);
            std::size_t run = 1;
            while (run < last && coordinate(points[run]) == at)
                ++run;
            if (run == 1 && coordinate(points[1]) == at)
                run = 2;
            for (std::size_t k = 0; k < run; ++k)
                coordinate(points[k]) += found->second;
        }
        if (auto found = shifts.find(edge.target); found != shifts.end()) {
            const double at = coordinate(points[last]);
            std::size_t from = last;
            while (from > 1 && coordinate(points[from - 1]) == at)
                --from;
            if (from == 1 && coordinate(points[0]) == at && last == 1)
                from = 0;
            for (std::size_t k = from; k <= last; ++k)
                coordinate(points[k]) += found->second;
        }
    };
    // Nodes of one rank stand apart across the flow, except in a frame laid out by itself,
    // where the kernel may have stacked them along it: lined up there they would cover each other.
    auto overlapsAnother = [&](std::size_t i) {
        const PositionedNodePayload& a = nodes[i];
        for (std::size_t j = 0; j < nodes.size(); ++j) {
            const PositionedNodePayload& b = nodes[j];
            if (j != i && std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x) > 0.5 &&
                std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y) > 0.5)
                return true;
        }
        return false;
    };
    auto slanted = [](const PointList& points) {
        for (std::size_t k = 0; k + 1 < points.size(); ++k)
            if (std::abs(points[k].x - points[k + 1].x) > 0.5 &&
                std::abs(points[k].y - points[k + 1].y) > 0.5)
                return true;
        return false;
    };
    // The routes are already made: a row is aligned only when the moved nodes and the moved
    // edge ends run through no more node boxes than before (a node moved onto another edge's
    // route, or an end dragged across a neighbour, would be a line through a box). Only the
    // edges at moved nodes and the moved nodes themselves can change the count.
    // Nor may a moved end pass the route's first bend: an end piece along the flow shortens by
    // the shift, and a node moved farther than that piece is long leaves a stub of no length or
    // one turned back into the node, so the arrowhead on it points nowhere or the wrong way.
    auto keepsHeading = [](Pt from, Pt to, Pt movedFrom, Pt movedTo) {
        const double dx = to.x - from.x, dy = to.y - from.y;
        const double mx = movedTo.x - movedFrom.x, my = movedTo.y - movedFrom.y;
        if (std::hypot(dx, dy) < 1)
            return true; // no heading of its own to keep
        return std::hypot(mx, my) >= 1 && dx * mx + dy * my > 0;
    };
    auto endsKeepHeading = [&](const PointList& before, const PointList& after) {
        const std::size_t n = after.size();
        if (n < 2 || before.size() != n)
            return true;
        return keepsHeading(before[0], before[1], after[0], after[1]) &&
               keepsHeading(before[n - 2], before[n - 1], after[n - 2], after[n - 1]);
    };
    std::unordered_map<std::string, std::vector<std::size_t>> incident;
    for (std::size_t e = 0; e < edges.size(); ++e) {
        incident[edges[e].source].push_back(e);
        if (edges[e].target != edges[e].source)
            incident[edges[e].target].push_back(e);
    }
    auto affected = [&](const std::vector<std::size_t>& moved) {
        std::set<std::size_t> own;
        std::vector<PositionedNodePayload> movedNodes;
        for (std::size_t member : moved) {
            movedNodes.push_back(nodes[member]);
            if (auto found = incident.find(nodes[member].id); found != incident.end())
                own.insert(found->second.begin(), found->second.end());
        }
        std::size_t count = 0;
        for (std::size_t e : own)
            count +=
                edge_geometry::crossings(edges[e].points, edges[e].source, edges[e].target, nodes);
        for (std::size_t e = 0; e < edges.size(); ++e)
            if (!own.contains(e))
                count += edge_geometry::crossings(edges[e].points, edges[e].source, edges[e].target,
                                                  movedNodes);
        return std::pair{count, own};
    };
    for (const auto& row : rows) {
        if (row.size() < 2)
            continue;
        double lo = layer(nodes[row[0]]), hi = lo;
        for (std::size_t member : row) {
            lo = std::min(lo, layer(nodes[member]));
            hi = std::max(hi, layer(nodes[member]));
        }
        if (hi - lo <= 1)
            continue;
        double mid = (lo + hi) * 0.5;
        std::unordered_map<std::string, double> shifts;
        std::vector<std::size_t> moved;
        for (std::size_t member : row) {
            const double now = horizontal ? nodes[member].x : nodes[member].y;
            if (std::abs(now - mid) > 0.5) {
                shifts.insert_or_assign(nodes[member].id, mid - now);
                moved.push_back(member);
            }
        }
        if (moved.empty())
            continue;
        const auto [before, own] = affected(moved);
        std::vector<std::pair<std::size_t, PointList>> keptRoutes;
        for (std::size_t e : own)
            keptRoutes.emplace_back(e, edges[e].points);
        for (std::size_t member : moved)
            (horizontal ? nodes[member].x : nodes[member].y) = mid;
        for (std::size_t e : own)
            moveEnds(edges[e], shifts);
        bool headed = true;
        for (const auto& [e, route] : keptRoutes)
            headed = headed && endsKeepHeading(route, edges[e].points) &&
                     (slanted(route) || !slanted(edges[e].points));
        for (std::size_t member : moved)
            headed = headed && insideFrames(member) && !overlapsAnother(member);
        if (!headed || affected(moved).first > before) {
            for (std::size_t member : moved)
                (horizontal ? nodes[member].x : nodes[member].y) -= shifts[nodes[member].id];
            for (auto& [e, route] : keptRoutes)
                edges[e].points = std::move(route);
        }
    }
}

std::vector<const PositionedGroupPayload*>
groupsContaining(const std::vector<PositionedGroupPayload>& groups, double x, double y) {
    std::vector<const PositionedGroupPayload*> found;
    std::vector<const std::vector<PositionedGroupPayload>*> pending{&groups};
    // Depth first, an outer box before the boxes inside it.
    struct Frame {
        const std::vector<PositionedGroupPayload>* list;
        std::size_t next;
    };
    std::vector<Frame> stack{{&groups, 0}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next >= frame.list->size()) {
            stack.pop_back();
            continue;
        }
        const PositionedGroupPayload& box = (*frame.list)[frame.next++];
        if (x >= box.x && x <= box.x + box.width && y >= box.y && y <= box.y + box.height) {
            found.push_back(&box);
            stack.push_back({&box.children, 0});
        }
    }
    return found;
}

double adjustJunctionForGroups(const std::vector<PositionedGroupPayload>& groups,
                               graph::Direction direction, double m, double cx, double cy) {
    std::set<std::string> home;
    for (const auto* box : groupsContaining(groups, cx, cy))
        home.insert(box->id);
    bool horizontal = edge_geometry::isHorizontal(direction);
    double px = horizontal ? m : cx;
    double py = horizontal ? cy : m;
    for (const auto* box : groupsContaining(groups, px, py)) {
        if (home.contains(box->id))
            continue;
        switch (direction) {
        case graph::Direction::LR:
            return box->x - 12;
        case graph::Direction::RL:
            return box->x + box->width + 12;
        case graph::Direction::BT:
            return box->y + box->height + 12;
        default:
            return box->y - 12;
        }
    }
    return m;
}

namespace edge_geometry {

/// Whether a partner box lies strictly beyond (forward) the common node in the flow.
bool beyond(const Box& common, const Box& partner, graph::Direction d) {
    switch (d) {
    case graph::Direction::LR:
        return partner.left > common.right;
    case graph::Direction::RL:
        return partner.right < common.left;
    case graph::Direction::BT:
        return partner.bottom < common.top;
    default:
        return partner.top > common.bottom;
    }
}

/// Four points: out of the common node's facing side, to the junction, across, into the partner.
PointList bundledRoute(const Box& from, const Box& to, double m, graph::Direction d) {
    switch (d) {
    case graph::Direction::LR:
        return {{from.right, from.cy}, {m, from.cy}, {m, to.cy}, {to.left, to.cy}};
    case graph::Direction::RL:
        return {{from.left, from.cy}, {m, from.cy}, {m, to.cy}, {to.right, to.cy}};
    case graph::Direction::BT:
        return {{from.cx, from.top}, {from.cx, m}, {to.cx, m}, {to.cx, to.bottom}};
    default:
        return {{from.cx, from.bottom}, {from.cx, m}, {to.cx, m}, {to.cx, to.top}};
    }
}

bool plainAndAlike(const std::vector<PositionedEdgePayload>& edges,
                   const std::vector<std::size_t>& group) {
    for (std::size_t index : group)
        if (edges[index].label || edges[index].style != edges[group[0]].style)
            return false;
    return true;
}

} // namespace edge_geometry

void bundleFanEdges(std::vector<PositionedEdgePayload>& edges,
                    const std::vector<PositionedNodePayload>& nodes,
                    const std::vector<PositionedGroupPayload>& groups, graph::Direction d) {
    using edge_geometry::Box;
    std::unordered_map<std::string, Box> boxes;
    for (const auto& node : nodes)
        boxes.insert_or_assign(node.id, edge_geometry::boxOf(node));
    auto boxFor = [&](const std::string& id) -> const Box* {
        auto found = boxes.find(id);
        return found == boxes.end() ? nullptr : &found->second;
    };
    std::vector<bool> rerouted(edges.size(), false);
    struct Trunk {
        double m, lo, hi; ///< the junction line's position and the stretch it covers
    };
    std::vector<Trunk> trunks;
    for (int pass = 0; pass < 2; ++pass) {
        bool fanOut = pass == 0;
        // Groups in order of first appearance, edges in edge order: the result does not depend
        // on any hashing.
        std::map<std::string, std::vector<std::size_t>> byEnd;
        std::vector<std::string> endOrder;
        for (std::size_t i = 0; i < edges.size(); ++i) {
            if (edges[i].source == edges[i].target || rerouted[i])
                continue;
            const std::string& end = fanOut ? edges[i].source : edges[i].target;
            auto [it, inserted] = byEnd.try_emplace(end);
            if (inserted)
                endOrder.push_back(end);
            it->second.push_back(i);
        }
        for (const std::string& end : endOrder) {
            const auto& group = byEnd[end];
            if (group.size() < 2 || !edge_geometry::plainAndAlike(edges, group))
                continue;
            const Box* common = boxFor(end);
            if (!common)
                continue;
            std::vector<std::pair<std::size_t, const Box*>> partners;
            for (std::size_t index : group) {
                const Box* partner = boxFor(fanOut ? edges[index].target : edges[index].source);
                if (!partner)
                    continue;
                bool ahead = fanOut ? edge_geometry::beyond(*common, *partner, d)
                                    : edge_geometry::beyond(*partner, *common, d);
                if (ahead)
                    partners.emplace_back(index, partner);
            }
            if (partners.size() < 2)
                continue;
            double m = 0;
            switch (d) {
            case graph::Direction::LR: {
                double nearest = fanOut ? partners[0].second->left : partners[0].second->right;
                for (auto& [index, box] : partners)
                    nearest = fanOut ? std::min(nearest, box->left) : std::max(nearest, box->right);
                double r = fanOut ? common->right : nearest;
                double target = fanOut ? nearest : common->left;
                m = r + (target - r) * 0.5;
                break;
            }
            case graph::Direction::RL: {
                double nearest = fanOut ? partners[0].second->right : partners[0].second->left;
                for (auto& [index, box] : partners)
                    nearest = fanOut ? std::max(nearest, box->right) : std::min(nearest, box->left);
                double l = fanOut ? common->left : nearest;
                double target = fanOut ? nearest : common->right;
                m = l + (target - l) * 0.5;
                break;
            }
            case graph::Direction::BT: {
                double nearest = fanOut ? partners[0].second->bottom : partners[0].second->top;
                for (auto& [index, box] : partners)
                    nearest = fanOut ? std::max(nearest, box->bottom) : std::min(nearest, box->top);
                double t = fanOut ? common->top : nearest;
                double target = fanOut ? nearest : common->bottom;
                m = t + (target - t) * 0.5;
                break;
            }
            default: {
                double nearest = fanOut ? partners[0].second->top : partners[0].second->bottom;
                for (auto& [index, box] : partners)
                    nearest = fanOut ? std::min(nearest, box->top) : std::max(nearest, box->bottom);
                double b = fanOut ? common->bottom : nearest;
                double target = fanOut ? nearest : common->top;
                m = b + (target - b) * 0.5;
                break;
            }
            }
            m = adjustJunctionForGroups(groups, d, m, common->cx, common->cy);
            // The kernel's routes keep clear of other nodes; a bundled route is drawn straight
            // through whatever lies between, so a partner whose route would cross a node box
            // keeps its own route.
            std::vector<std::pair<std::size_t, PointList>> routes;
            for (auto& [index, partner] : partners) {
                PointList route = fanOut ? edge_geometry::bundledRoute(*common, *partner, m, d)
                                         : edge_geometry::bundledRoute(*partner, *common, m, d);
                if (edge_geometry::crossings(route, edges[index].source, edges[index].target,
                                             nodes) == 0)
                    routes.emplace_back(index, std::move(route));
            }
            if (routes.size() < 2)
                continue;
            // Two bundles on one junction line read as one: every source seems to feed every
            // target. A bundle whose junction stretch runs along another's keeps its routes.
            const bool horizontal = edge_geometry::isHorizontal(d);
            double lo = horizontal ? common->cy : common->cx, hi = lo;
            for (const auto& [index, route] : routes)
                for (const Pt& p : route) {
                    lo = std::min(lo, horizontal ? p.y : p.x);
                    hi = std::max(hi, horizontal ? p.y : p.x);
                }
            bool shared = false;
            for (const Trunk& t : trunks)
                shared = shared || (std::abs(t.m - m) < 2 && t.lo < hi - 1 && lo < t.hi - 1);
            if (shared)
                continue;
            trunks.push_back({m, lo, hi});
            for (auto& [index, route] : routes) {
                edges[index].points = std::move(route);
                rerouted[index] = true;
            }
        }
    }
}

std::vector<graph::Point> clipEdgeToShape(const std::vector<graph::Point>& points,
                                          const graph::PositionedNode& node, bool isStart) {
    if (points.size() < 2 || node.shape != graph::NodeShape::diamond)
        return points;
    double x = node.x, y = node.y, w = node.width, h = node.height;
    double cx = x + w / 2, cy = y + h / 2;
    std::size_t targetIndex = isStart ? 0 : points.size() - 1;
    graph::Point target = points[targetIndex];
    graph::Point neighbour = points[isStart ? 1 : points.size() - 2];
    double dx = target.x - neighbour.x, dy = target.y - neighbour.y;
    double px = target.x, py = target.y;
    auto onSide = [](double numerator, double divisor, double from, double to, double fallback) {
        if (std::abs(divisor) < 0.001)
            return fallback;
        double t = numerator / divisor;
        if (t < 0 || t > 1)
            return fallback;
        return from + t * (to - from);
    };
    graph::Point clipped;
    if (std::abs(dx) < std::abs(dy)) {
        if (dy > 0) {
            // From above: the upper half, falling back to the top vertex.
            graph::Point top{cx, y};
            bool leftSide = px <= cx;
            double t = leftSide ? (px - x) : (px - cx);
            double divisor = leftSide ? (cx - x) : (x + w - cx);
            double value =
                leftSide ? onSide(t, divisor, cy, y, NAN) : onSide(t, divisor, y, cy, NAN);
            clipped = std::isnan(value) ? top : graph::Point{px, value};
        } else {
            graph::Point bottom{cx, y + h};
            bool leftSide = px <= cx;
            double t = leftSide ? (px - cx) : (px - (x + w));
            double divisor = leftSide ? (x - cx) : (cx - (x + w));
            double value =
                leftSide ? onSide(t, divisor, y + h, cy, NAN) : onSide(t, divisor, cy, y + h, NAN);
            clipped = std::isnan(value) ? bottom : graph::Point{px, value};
        }
    } else {
        bool upper = py <= cy;
        double t = upper ? (py - y) : (py - cy);
        double divisor = upper ? (cy - y) : ((y + h) - cy);
        if (dx > 0) {
            graph::Point left{x, cy};
            double value = upper ? onSide(t, divisor, cx, x, NAN) : onSide(t, divisor, x, cx, NAN);
            clipped = std::isnan(value) ? left : graph::Point{value, py};
        } else {
            graph::Point right{x + w, cy};
            double value =
                upper ? onSide(t, divisor, cx, x + w, NAN) : onSide(t, divisor, x + w, cx, NAN);
            clipped = std::isnan(value) ? right : graph::Point{value, py};
        }
    }
    std::vector<graph::Point> result = points;
    result[targetIndex] = clipped;
    return result;
}

} // namespace mermaid

namespace mermaid {

namespace frame_titles {

struct Rect {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// Whether an upright or level piece runs through the rectangle's inside.
bool through(Pt a, Pt b, const Rect& r) {
    const double lx = std::min(a.x, b.x), hx = std::max(a.x, b.x);
    const double ly = std::min(a.y, b.y), hy = std::max(a.y, b.y);
    return lx < r.x1 && hx > r.x0 && ly < r.y1 && hy > r.y0;
}

std::size_t crossings(const PointList& points, const std::vector<Rect>& boxes) {
    std::size_t n = 0;
    for (const Rect& box : boxes)
        for (std::size_t k = 0; k + 1 < points.size(); ++k)
            n += through(points[k], points[k + 1], box) ? 1 : 0;
    return n;
}

// How often the route passes a frame's border: a route moved off a title must not run in and
// out of frames it did not enter.
std::size_t borderPasses(const PointList& points, const std::vector<Rect>& frames) {
    std::size_t n = 0;
    const auto inside = [](Pt p, const Rect& r) {
        return p.x > r.x0 && p.x < r.x1 && p.y > r.y0 && p.y < r.y1;
    };
    for (const Rect& frame : frames)
        for (std::size_t k = 0; k + 1 < points.size(); ++k)
            n += inside(points[k], frame) != inside(points[k + 1], frame) ? 1 : 0;
    return n;
}

bool orthogonal(const PointList& points) {
    for (std::size_t k = 0; k + 1 < points.size(); ++k)
        if (std::abs(points[k].x - points[k + 1].x) > 0.5 &&
            std::abs(points[k].y - points[k + 1].y) > 0.5)
            return false;
    return true;
}

// Whether an end moved along its node's side still meets that side, clear of the corners (the
// ends still lie on the nodes' boxes: round shapes are clipped to later).
bool onSide(Pt end, Pt moved, const PositionedNodePayload* node) {
    if (!node)
        return std::abs(end.x - moved.x) < 1e-9 && std::abs(end.y - moved.y) < 1e-9;
    const double inset = std::min(6.0, std::min(node->width, node->height) / 4);
    const bool across = moved.x >= node->x + inset && moved.x <= node->x + node->width - inset;
    const bool down = moved.y >= node->y + inset && moved.y <= node->y + node->height - inset;
    const bool side = std::abs(end.x - node->x) < 1 || std::abs(end.x - node->x - node->width) < 1;
    return side ? std::abs(end.x - moved.x) < 1e-9 && down
                : std::abs(end.y - moved.y) < 1e-9 && across;
}

} // namespace frame_titles

void keepFrameTitlesClear(std::vector<PositionedEdgePayload>& edges,
                          const std::vector<PositionedNodePayload>& nodes,
                          const std::vector<PositionedGroupPayload>& groups) {
    using namespace frame_titles;
    // Each title as the outputs set it (bold, 12 units, from 12 inside the frame's left side,
    // centred on its header band) with a margin round it, each header band, each frame.
    std::vector<Rect> titles, bands, frames;
    std::vector<const PositionedGroupPayload*> all;
    std::vector<const std::vector<PositionedGroupPayload>*> pending{&groups};
    while (!pending.empty()) {
        const auto* list = pending.back();
        pending.pop_back();
        for (const auto& g : *list) {
            all.push_back(&g);
            pending.push_back(&g.children);
        }
    }
    constexpr double margin = 4;
    for (const PositionedGroupPayload* g : all) {
        frames.push_back({g->x, g->y, g->x + g->width, g->y + g->height});
        if (g->label.empty())
            continue;
        const MultilineMetrics metrics = measureMultilineText(g->label, 12, 600);
        const double middle = g->y + g->headerHeight / 2;
        titles.push_back({g->x + 12 - margin, middle - metrics.height / 2 - margin / 2,
                          g->x + 12 + metrics.width + margin,
                          middle + metrics.height / 2 + margin / 2});
        bands.push_back({g->x, g->y, g->x + g->width, g->y + g->headerHeight});
    }
    if (titles.empty())
        return;
    std::unordered_map<std::string, const PositionedNodePayload*> byId;
    for (const auto& n : nodes)
        byId.insert_or_assign(n.id, &n);
    const auto node = [&byId](const std::string& id) -> const PositionedNodePayload* {
        const auto found = byId.find(id);
        return found == byId.end() ? nullptr : found->second;
    };
    for (auto& edge : edges) {
        if (edge.points.size() < 2 || crossings(edge.points, titles) == 0 ||
            !orthogonal(edge.points))
            continue;
        const std::size_t nodesCrossed =
            countNodeCrossings(edge.points, edge.source, edge.target, nodes);
        const std::size_t passes = borderPasses(edge.points, frames);
        // Piece by piece: the piece through a title, or the one before or after it, moves aside
        // (an upright one past the title's side, a level one past the band), its neighbours
        // stretching to it, where that crosses no more nodes or frame borders than before and
        // each end stays on its node's side.
        for (int step = 0; step < 6; ++step) {
            const std::size_t before = crossings(edge.points, titles);
            if (before == 0)
                break;
            std::size_t k = 0;
            std::size_t hit = 0;
            for (; k + 1 < edge.points.size(); ++k) {
                for (hit = 0; hit < titles.size(); ++hit)
                    if (through(edge.points[k], edge.points[k + 1], titles[hit]))
                        break;
                if (hit < titles.size())
                    break;
            }
            const std::size_t last = edge.points.size() - 2;
            std::optional<PointList> best;
            double bestShift = 0;
            std::size_t bestCount = before;
            for (const std::size_t j : {k, k - 1, k + 1}) {
                if (j > last) // k - 1 of the first piece wraps round
                    continue;
                const bool upright = std::abs(edge.points[j].x - edge.points[j + 1].x) < 0.5;
                const double at = upright ? edge.points[j].x : edge.points[j].y;
                std::vector<double> places;
                // A level line kept inside the band would read as part of the frame's head.
                if (upright)
                    places = {titles[hit].x0 - 1, titles[hit].x1 + 1};
                else
                    places = {bands[hit].y0 - 2 * margin, bands[hit].y1 + 2 * margin};
                for (const double place : places) {
                    PointList moved = edge.points;
                    for (const std::size_t p : {j, j + 1})
                        (upright ? moved[p].x : moved[p].y) = place;
                    if (!orthogonal(moved) ||
                        (j == 0 && !onSide(edge.points[0], moved[0], node(edge.source))) ||
                        (j == last &&
                         !onSide(edge.points.back(), moved.back(), node(edge.target))) ||
                        countNodeCrossings(moved, edge.source, edge.target, nodes) > nodesCrossed ||
                        borderPasses(moved, frames) > passes)
                        continue;
                    const std::size_t count = crossings(moved, titles);
                    const double shift = std::abs(place - at);
                    if (count < bestCount || (best && count == bestCount && shift < bestShift)) {
                        best = std::move(moved);
                        bestShift = shift;
                        bestCount = count;
                    }
                }
            }
            // A level piece across a frame's band into a node beyond the frame, its end held by
            // that node: it runs past the frame's top and turns down (or up) to the node once
            // past the frame's side.
            if (!best && k > 0 && k == last &&
                std::abs(edge.points[k].y - edge.points[k + 1].y) < 0.5 &&
                std::abs(edge.points[k - 1].x - edge.points[k].x) < 0.5) {
                const Rect& band = bands[hit];
                const Pt from = edge.points[k], to = edge.points[k + 1];
                std::optional<double> turn;
                if (to.x > band.x1 && from.x < band.x0)
                    turn = (band.x1 + to.x) / 2;
                else if (to.x < band.x0 && from.x > band.x1)
                    turn = (band.x0 + to.x) / 2;
                if (turn) {
                    PointList moved(edge.points.begin(),
                                    edge.points.begin() + static_cast<long>(k));
                    const double over = band.y0 - 2 * margin;
                    moved.push_back({from.x, over});
                    moved.push_back({*turn, over});
                    moved.push_back({*turn, to.y});
                    moved.push_back(to);
                    if (countNodeCrossings(moved, edge.source, edge.target, nodes) <=
                            nodesCrossed &&
                        borderPasses(moved, frames) <= passes && crossings(moved, titles) < before)
                        best = std::move(moved);
                }
            }
            // No move clears a title outright: the level piece before the one through it moves
            // below the band all the same when that clears this piece, the piece above it then
            // only grazing the title's margin, which the next step moves aside.
            if (!best && k > 0 && std::abs(edge.points[k - 1].y - edge.points[k].y) < 0.5) {
                PointList moved = edge.points;
                moved[k - 1].y = moved[k].y = bands[hit].y1 + 2 * margin;
                if (orthogonal(moved) &&
                    countNodeCrossings(moved, edge.source, edge.target, nodes) <= nodesCrossed &&
                    borderPasses(moved, frames) <= passes && crossings(moved, titles) <= before &&
                    !through(moved[k], moved[k + 1], titles[hit]))
                    best = std::move(moved);
            }
            if (!best)
                break;
            edge.points = std::move(*best);
            if (edge.label && !edge.label->empty())
                edge.labelPosition.reset();
        }
    }
}

} // namespace mermaid
