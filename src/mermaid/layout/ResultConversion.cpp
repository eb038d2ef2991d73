/*
 * Turns the kernel's nested result into flat lists of nodes and edges and a tree of subgraph
 * frames, in absolute coordinates. decodeDavResult drives it: it walks the result for leaf nodes,
 * edge parts and frames, joins the parts of each edge, then runs the alignment, bundling and
 * routing steps before ends are clipped and labels placed. The walks pass parent offsets down as
 * they recurse, because positions in the result are relative to their container. Order matters:
 * labels are separated once routes are final, and the drawing is shifted last, when its extent is
 * known.
 */
#include "mermaid/layout/ResultConversion.hpp"

#include "layoutkernel/DAV.hpp"
#include "mermaid/layout/EdgeGeometry.hpp"
#include "mermaid/layout/GraphLayout.hpp"
#include "mermaid/layout/KernelGraphBuilder.hpp"
#include "mermaid/layout/KernelInstance.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <set>
#include <unordered_map>

namespace mermaid {

using layout::Dictionary;

namespace result_conversion {

using NodeTable = std::unordered_map<std::string, graph::MermaidNode>;

// An absent or non-numeric entry counts as 0, so a container without a position adds no offset.
double numberOr0(const Dictionary& map, std::string_view key) {
    return davNumber(map.find(key)).value_or(0);
}

// Null when the id is absent or not a text. The walks below skip such elements, which is why
// decodeDavResult can dereference a leaf's id without a test.
const std::string* textId(const Dictionary& map) {
    const layout::Value* id = map.find("id");
    return id ? id->stringValue() : nullptr;
}

// The pointer leads into the kernel's result, which must outlive it. parentX and parentY are the
// summed positions of the containers around the node; the node's own x and y still have to be
// added.
struct LeafNode {
    const Dictionary* map;
    double parentX;
    double parentY;
};

/// Flowchart nodes in depth-first order with the absolute position of the map holding each.
void collectLeafNodes(const Dictionary& map, const NodeTable& nodes, double x, double y,
                      std::vector<LeafNode>& out) {
    for (const Dictionary* child : davObjectArray(map.find("children"))) {
        const std::string* id = textId(*child);
        if (!id)
            continue;
        // A known node without child dictionaries is a leaf. Anything else is searched as a
        // container with its own position added: one at (50, 40) inside one at (10, 10) gives its
        // leaves the parent position (60, 50).
        if (nodes.contains(*id) && davObjectArray(child->find("children")).empty())
            out.push_back({child, x, y});
        else
            collectLeafNodes(*child, nodes, x + numberOr0(*child, "x"), y + numberOr0(*child, "y"),
                             out);
    }
}

/// The parts of one edge split at subgraph borders: those from the source out (by level, 0 in the
/// source's own subgraph), the one between, and those in to the target (0 in the target's own).
struct EdgeSegments {
    // Also holds the whole route of an edge that was not split, since its id has no suffix.
    std::optional<PointList> external;
    std::map<long long, PointList> incoming;
    std::map<long long, PointList> outgoing;
    // Set from the part without a suffix; labels on outgoing and incoming parts are not kept.
    std::optional<PositionedPointPayload> labelPosition;
};

/// The edge index of a result edge id: the first character dropped, then "_out" or "_in" and
/// the part's level after it (none for 0) dropped, the rest read as a decimal integer.
std::optional<long long> edgeIndex(std::string_view id, int* kind, long long* level) {
    *kind = 0;
    *level = 0;
    if (id.empty())
        return std::nullopt;
    std::string_view rest = id.substr(1);
    // For "e3_out2" rest is "3_out2", digits is 5 and head is "3_out", which leads to level 2 and
    // index 3. For "e3" rest holds digits alone: the search returns npos, adding 1 wraps to 0,
    // head is empty and no suffix is found.
    const std::size_t digits = rest.find_last_not_of("0123456789") + 1;
    const std::string_view head = rest.substr(0, digits);
    if (head.ends_with("_out") || head.ends_with("_in")) {
        *kind = head.ends_with("_out") ? 1 : 2;
        const std::string_view number = rest.substr(digits);
        // No number after the suffix leaves the level at 0; one too large for long long rejects
        // the whole id.
        if (!number.empty() &&
            std::from_chars(number.data(), number.data() + number.size(), *level).ec != std::errc())
            return std::nullopt;
        rest = head.substr(0, head.size() - (*kind == 1 ? 4 : 3));
    }
    bool negative = false;
    if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
        negative = rest.front() == '-';
        rest.remove_prefix(1);
    }
    // Refuses a second sign, because from_chars would accept the minus left over from "--3". An id
    // with nothing after its first character ends here too.
    if (rest.empty() || rest.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    long long value = 0;
    auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    if (error != std::errc() || end != rest.data() + rest.size())
        return std::nullopt;
    return negative ? -value : value;
}

PositionedPointPayload pointOf(const Dictionary& map, double x, double y) {
    return {x + numberOr0(map, "x"), y + numberOr0(map, "y")};
}

// x and y are the absolute position of map, in whose coordinates its edges are given. Parts of one
// edge may lie in different containers, so the recursion gathers them in the shared segments table
// under the edge's index.
void collectEdgeSegments(const Dictionary& map, std::map<long long, EdgeSegments>& segments,
                         double x, double y) {
    for (const Dictionary* edge : davObjectArray(map.find("edges"))) {
        const std::string* id = textId(*edge);
        if (!id)
            continue;
        int kind = 0;
        long long level = 0;
        auto index = edgeIndex(*id, &kind, &level);
        if (!index)
            continue;
        PointList points;
        // Only the first section is read, in the order start, bends, end. An edge without sections
        // still gets an entry below, with an empty list of points.
        auto sections = davObjectArray(edge->find("sections"));
        if (!sections.empty()) {
            const Dictionary& section = *sections.front();
            if (const auto* start = section.find("startPoint"); start && start->dictionaryValue())
                points.push_back(pointOf(*start->dictionaryValue(), x, y));
            for (const Dictionary* bend : davObjectArray(section.find("bendPoints")))
                points.push_back(pointOf(*bend, x, y));
            if (const auto* end = section.find("endPoint"); end && end->dictionaryValue())
                points.push_back(pointOf(*end->dictionaryValue(), x, y));
        }
        std::optional<PositionedPointPayload> centre;
        auto labels = davObjectArray(edge->find("labels"));
        if (!labels.empty()) {
            auto lx = davNumber(labels.front()->find("x"));
            auto ly = davNumber(labels.front()->find("y"));
            // Both coordinates are needed. The centre is kept, not the corner: a label at (30, 10)
            // of size 40 by 16, in a container at the origin, gives (50, 18).
            if (lx && ly)
                centre =
                    PositionedPointPayload{x + *lx + numberOr0(*labels.front(), "width") * 0.5,
                                           y + *ly + numberOr0(*labels.front(), "height") * 0.5};
        }
        // The first part met creates the entry and later parts find the same one, so the order in
        // which the walk meets them does not matter. If the same part occurs twice, the later one
        // replaces the earlier.
        EdgeSegments& entry = segments[*index];
        if (kind == 1) {
            entry.outgoing[level] = std::move(points);
        } else if (kind == 2) {
            entry.incoming[level] = std::move(points);
        } else {
            entry.external = std::move(points);
            if (centre)
                entry.labelPosition = centre;
        }
    }
    // Only children that hold elements of their own are entered; edges listed on a childless box
    // are not read.
    for (const Dictionary* child : davObjectArray(map.find("children")))
        if (!davObjectArray(child->find("children")).empty())
            collectEdgeSegments(*child, segments, x + numberOr0(*child, "x"),
                                y + numberOr0(*child, "y"));
}

// Ids from all depths go into one set, so collectGroups can tell frames from nodes at any level
// with one lookup.
void allSubgraphIds(const graph::SubgraphList& subgraphs, std::set<std::string>& ids) {
    for (const auto& subgraph : subgraphs) {
        ids.insert(subgraph->id);
        allSubgraphIds(subgraph->children, ids);
    }
}

// Searches depth first and stops at the first match. The pointer leads into the subgraph tree;
// null means that no subgraph has the id.
const std::string* subgraphLabel(const std::string& id, const graph::SubgraphList& subgraphs) {
    for (const auto& subgraph : subgraphs) {
        if (subgraph->id == id)
            return &subgraph->label;
        if (const std::string* found = subgraphLabel(id, subgraph->children))
            return found;
    }
    return nullptr;
}

// x and y are the absolute position of map. Children whose id is not a subgraph's are left out
// together with whatever they hold.
std::vector<PositionedGroupPayload> collectGroups(const Dictionary& map,
                                                  const graph::MermaidGraph& graph,
                                                  const std::set<std::string>& subgraphIds,
                                                  double x, double y) {
    std::vector<PositionedGroupPayload> groups;
    for (const Dictionary* child : davObjectArray(map.find("children"))) {
        const std::string* id = textId(*child);
        if (!id || !subgraphIds.contains(*id))
            continue;
        PositionedGroupPayload group;
        group.id = *id;
        const std::string* label = subgraphLabel(*id, graph.subgraphs);
        group.label = label ? *label : *id;
        group.x = x + numberOr0(*child, "x");
        group.y = y + numberOr0(*child, "y");
        group.width = numberOr0(*child, "width");
        group.height = numberOr0(*child, "height");
        group.headerHeight = 28;
        // This must run before the frame is widened. The children's positions are relative to the
        // box the kernel gave, so a moved left edge would shift them, and the loop below needs
        // their widened extents.
        group.children = collectGroups(*child, graph, subgraphIds, group.x, group.y);
        // A frame is never narrower than its title (the kernel sizes it for what it holds, a
        // short node under a long title), nor than the frames inside it with their margin.
        double left = group.x, right = group.x + group.width;
        const double title = emptySubgraphSize(group.label).width;
        // The frame grows evenly on both sides: a box at x 100 that is 80 wide under a title
        // needing 120 then runs from 80 to 200.
        if (right - left < title) {
            left -= (title - (right - left)) / 2;
            right = left + title;
        }
        // The inner frames already have their final widths here, so a widening deep in the tree
        // passes outward level by level.
        for (const PositionedGroupPayload& inner : group.children) {
            left = std::min(left, inner.x - 16);
            right = std::max(right, inner.x + inner.width + 16);
        }
        group.x = left;
        group.width = right - left;
        groups.push_back(std::move(group));
    }
    return groups;
}

// Parents come before their children. The pointers stay valid only while the group vectors are
// neither resized nor moved.
void flattenGroups(const std::vector<PositionedGroupPayload>& groups,
                   std::vector<const PositionedGroupPayload*>& out) {
    for (const auto& group : groups) {
        out.push_back(&group);
        flattenGroups(group.children, out);
    }
}

/// The kernel leaves 2 between a loop back to a node and its label, but the label is drawn in a
/// box 4 wider on each side than the room it asked for, over the loop's outer line. The label
/// moves 8 further out, where no node's box is.
void moveLoopLabelsOffTheirLoops(std::vector<PositionedEdgePayload>& edges,
                                 const std::vector<PositionedNodePayload>& nodes) {
    for (auto& edge : edges) {
        if (edge.source != edge.target || !edge.labelPosition || !edge.label ||
            edge.points.size() < 2)
            continue;
        const auto own = std::find_if(nodes.begin(), nodes.end(),
                                      [&](const auto& n) { return n.id == edge.source; });
        if (own == nodes.end())
            continue;
        PositionedPointPayload& at = *edge.labelPosition;
        double dx = 0, dy = 0;
        // The label's centre decides the side, x before y: a centre beyond the node's right edge
        // moves right even when it is also above the node. A centre within the node's box has no
        // outward side and stays.
        if (at.x < own->x)
            dx = -8;
        else if (at.x > own->x + own->width)
            dx = 8;
        else if (at.y < own->y)
            dy = -8;
        else if (at.y > own->y + own->height)
            dy = 8;
        else
            continue;
        const MultilineMetrics metrics = measureMultilineText(*edge.label, 11, 400);
        const double halfW = metrics.width / 2 + 8, halfH = metrics.height / 2 + 8;
        const double cx = at.x + dx, cy = at.y + dy;
        // The comparisons are strict, so touching a node is allowed. The loop's own node is tested
        // as well, and a single overlap keeps the label where it was.
        const bool clear = std::none_of(nodes.begin(), nodes.end(), [&](const auto& n) {
            return cx - halfW < n.x + n.width && n.x < cx + halfW && cy - halfH < n.y + n.height &&
                   n.y < cy + halfH;
        });
        if (clear) {
            at.x = cx;
            at.y = cy;
        }
    }
}

/// An edge label's backing as both drawings draw it: its text with 8 of room all round.
struct LabelBox {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // More than 0.5 must be shared on both axes, so boxes that merely touch or meet through
    // rounding do not count.
    bool overlaps(const LabelBox& o) const {
        return std::min(x1, o.x1) - std::max(x0, o.x0) > 0.5 &&
               std::min(y1, o.y1) - std::max(y0, o.y0) > 0.5;
    }
};

LabelBox labelBoxAt(PositionedPointPayload at, double halfW, double halfH) {
    return {at.x - halfW, at.y - halfH, at.x + halfW, at.y + halfH};
}

/// Labels that the steps after the kernel (rows aligned, ends bundled, routes moved into their
/// frames, loops moved off) left over another label, a node or a frame's title slide along
/// their own line to the nearest place where they cover none of those nor an arrowhead: a
/// label's backing drawn over another's hid its text ("rows" under "blobs", "done" cut to
/// "don"). A label with no such place on its line stays where it was.
void separateEdgeLabels(std::vector<PositionedEdgePayload>& edges,
                        const std::vector<PositionedNodePayload>& nodes,
                        const std::vector<PositionedGroupPayload>& groups) {
    std::vector<LabelBox> fixed; // nodes and frame titles
    for (const auto& n : nodes)
        fixed.push_back({n.x, n.y, n.x + n.width, n.y + n.height});
    std::vector<const PositionedGroupPayload*> frames;
    flattenGroups(groups, frames);
    // Only the header strip of a titled frame is an obstacle; its body is not, since labels may
    // lie inside a frame.
    for (const PositionedGroupPayload* g : frames)
        if (!g->label.empty())
            fixed.push_back({g->x, g->y, g->x + g->width, g->y + g->headerHeight});
    std::vector<LabelBox> heads;
    const auto head = [&heads](PositionedPointPayload tip, PositionedPointPayload from) {
        const double len = std::hypot(tip.x - from.x, tip.y - from.y);
        // A line of no length gives the head no direction, and the division below needs a length
        // above zero.
        if (len < 1e-6)
            return;
        // The head is taken as the last 8 units of the line with 4 around them: a tip at (100, 50)
        // reached from (100, 0) gives the box from (96, 38) to (104, 54).
        const double bx = tip.x - (tip.x - from.x) / len * 8,
                     by = tip.y - (tip.y - from.y) / len * 8;
        heads.push_back({std::min(tip.x, bx) - 4, std::min(tip.y, by) - 4, std::max(tip.x, bx) + 4,
                         std::max(tip.y, by) + 4});
    };
    for (const auto& e : edges) {
        if (e.points.size() < 2)
            continue;
        if (e.hasArrowEnd)
            head(e.points.back(), e.points[e.points.size() - 2]);
        if (e.hasArrowStart)
            head(e.points.front(), e.points[1]);
    }
    // These three vectors run parallel to edges. Entries of edges without a placed, non-empty
    // label stay zero and are passed over by means of labelled.
    std::vector<std::pair<double, double>> half(edges.size(), {0, 0});
    std::vector<LabelBox> labels(edges.size());
    std::vector<bool> labelled(edges.size(), false);
    for (std::size_t i = 0; i < edges.size(); ++i) {
        const auto& e = edges[i];
        if (!e.label || e.label->empty() || !e.labelPosition)
            continue;
        const MultilineMetrics metrics = measureMultilineText(*e.label, 11, 400);
        half[i] = {metrics.width / 2 + 8, metrics.height / 2 + 8};
        labels[i] = labelBoxAt(*e.labelPosition, half[i].first, half[i].second);
        labelled[i] = true;
    }
    const auto coversLabel = [&](std::size_t i, const LabelBox& box) {
        for (std::size_t j = 0; j < edges.size(); ++j)
            if (j != i && labelled[j] && labels[j].overlaps(box))
                return true;
        return false;
    };
    const auto coversAny = [](const std::vector<LabelBox>& list, const LabelBox& box) {
        return std::any_of(list.begin(), list.end(),
                           [&box](const LabelBox& o) { return o.overlaps(box); });
    };
    for (std::size_t i = 0; i < edges.size(); ++i) {
        if (!labelled[i])
            continue;
        auto& e = edges[i];
        // An arrowhead alone does not make a label move; heads only rule out places once the label
        // has to go for another reason.
        if (!coversLabel(i, labels[i]) && !coversAny(fixed, labels[i]))
            continue;
        // Points along the line every 4 units, nearest the label's place first.
        std::vector<PositionedPointPayload> along;
        for (std::size_t k = 0; k + 1 < e.points.size(); ++k) {
            const auto a = e.points[k], b = e.points[k + 1];
            const double len = std::hypot(b.x - a.x, b.y - a.y);
            // A segment 40 long gives 10 steps and so 11 points, both ends included. One shorter
            // than 4 gives just its start, and the cap bounds the work on very long segments by
            // spacing the points wider.
            const auto steps = static_cast<std::size_t>(std::min(len / 4, 2000.0));
            for (std::size_t t = 0; t <= steps; ++t) {
                const double f =
                    steps == 0 ? 0 : static_cast<double>(t) / static_cast<double>(steps);
                along.push_back({a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f});
            }
        }
        const PositionedPointPayload was = *e.labelPosition;
        // The sort is stable, so of two equally near places the one that comes first along the
        // route is tried first.
        std::stable_sort(along.begin(), along.end(), [&was](const auto& p, const auto& q) {
            return std::hypot(p.x - was.x, p.y - was.y) < std::hypot(q.x - was.x, q.y - was.y);
        });
        // The nearest few hundred places are tried, against what lies near them only.
        along.resize(std::min<std::size_t>(along.size(), 400));
        // A route with fewer than two points has no segments and offers no place; the reads of
        // along[0] below rely on this test.
        if (along.empty())
            continue;
        LabelBox region{along[0].x, along[0].y, along[0].x, along[0].y};
        for (const auto& p : along)
            region = {std::min(region.x0, p.x), std::min(region.y0, p.y), std::max(region.x1, p.x),
                      std::max(region.y1, p.y)};
        // Grown by half the label's size, the region contains the label's box at each candidate
        // place. Whatever does not overlap the region cannot overlap such a box, so the two lists
        // below lose no obstacle.
        region = {region.x0 - half[i].first - 1, region.y0 - half[i].second - 1,
                  region.x1 + half[i].first + 1, region.y1 + half[i].second + 1};
        std::vector<LabelBox> near;
        for (const auto* list : {&fixed, &heads})
            for (const LabelBox& o : *list)
                if (o.overlaps(region))
                    near.push_back(o);
        std::vector<std::size_t> nearLabels;
        for (std::size_t j = 0; j < edges.size(); ++j)
            if (j != i && labelled[j] && labels[j].overlaps(region))
                nearLabels.push_back(j);
        for (const auto& at : along) {
            const LabelBox box = labelBoxAt(at, half[i].first, half[i].second);
            const bool onLabel =
                std::any_of(nearLabels.begin(), nearLabels.end(),
                            [&](std::size_t j) { return labels[j].overlaps(box); });
            if (!onLabel && !coversAny(near, box)) {
                // The candidates are sorted by distance, so the first that fits is the nearest.
                // The new box is stored at once, so that edges handled later are tested against
                // the label's new place and not its old one.
                e.labelPosition = at;
                labels[i] = box;
                break;
            }
        }
    }
}

// Nested frames hold absolute positions too, so moving the outer frame does not carry them along
// and each needs the shift itself.
void shiftGroups(std::vector<PositionedGroupPayload>& groups, double sx, double sy) {
    for (auto& group : groups) {
        group.x += sx;
        group.y += sy;
        shiftGroups(group.children, sx, sy);
    }
}

// Indexes frames of all depths by id; a later frame with the same id replaces an earlier one. The
// pointers have the same lifetime limits as those of the list form above.
void flattenGroups(const std::vector<PositionedGroupPayload>& groups,
                   std::unordered_map<std::string, const PositionedGroupPayload*>& into) {
    for (const auto& group : groups) {
        into.insert_or_assign(group.id, &group);
        flattenGroups(group.children, into);
    }
}

// The map borrows from the subgraph tree, which must outlive it.
void collectSubgraphs(const graph::SubgraphList& list,
                      std::unordered_map<std::string, const graph::MermaidSubgraph*>& into) {
    for (const auto& subgraph : list) {
        into.insert_or_assign(subgraph->id, subgraph.get());
        collectSubgraphs(subgraph->children, into);
    }
}

// An edge between a subgraph and a node inside it has no route of its own from the kernel (its
// ends are one inside the other): it runs straight between the subgraph's border and the node,
// from the first side (coming in: the top, the left, the right, the bottom; going out the other
// way round) where it passes no other node.
void routeToOwnMembers(const graph::MermaidGraph& graph, std::vector<PositionedEdgePayload>& edges,
                       const std::vector<PositionedNodePayload>& nodes,
                       const std::vector<PositionedGroupPayload>& groups) {
    std::unordered_map<std::string, const PositionedGroupPayload*> boxes;
    flattenGroups(groups, boxes);
    std::unordered_map<std::string, const graph::MermaidSubgraph*> subgraphs;
    collectSubgraphs(graph.subgraphs, subgraphs);
    std::unordered_map<std::string, const PositionedNodePayload*> byId;
    for (const auto& node : nodes)
        byId.insert_or_assign(node.id, &node);
    for (auto& edge : edges) {
        // One end must be a frame and the other a node. Whether the node belongs to that frame is
        // tested below against the subgraph tree, so edges to nodes elsewhere keep their routes.
        const bool inward = boxes.contains(edge.source) && byId.contains(edge.target);
        const bool outward = boxes.contains(edge.target) && byId.contains(edge.source);
        if (!inward && !outward)
            continue;
        const std::string& groupId = inward ? edge.source : edge.target;
        const std::string& nodeId = inward ? edge.target : edge.source;
        const auto subgraph = subgraphs.find(groupId);
        if (subgraph == subgraphs.end() || !subgraphContainsNode(*subgraph->second, nodeId))
            continue;
        const PositionedGroupPayload& g = *boxes.at(groupId);
        const PositionedNodePayload& n = *byId.at(nodeId);
        // The four candidates pass through the node's centre and are written from the border to
        // the node. With a frame at (0, 0) and a node at (60, 50) that is 80 wide, top runs from
        // (100, 0) to (100, 50).
        const double cx = n.x + n.width / 2, cy = n.y + n.height / 2;
        const PointList top{{cx, g.y}, {cx, n.y}}, left{{g.x, cy}, {n.x, cy}};
        const PointList right{{g.x + g.width, cy}, {n.x + n.width, cy}};
        const PointList bottom{{cx, g.y + g.height}, {cx, n.y + n.height}};
        const std::array<const PointList*, 4> sides =
            inward ? std::array{&top, &left, &right, &bottom}
                   : std::array{&bottom, &right, &left, &top};
        // The first side stays chosen when all four are crossed, so the edge gets a route in any
        // case.
        const PointList* chosen = sides[0];
        for (const PointList* side : sides)
            if (countNodeCrossings(*side, nodeId, nodeId, nodes) == 0) {
                chosen = side;
                break;
            }
        edge.points = *chosen;
        // The candidates end at the node, while an outgoing edge starts there, so its points are
        // turned round to run from source to target.
        if (outward)
            std::reverse(edge.points.begin(), edge.points.end());
        // The old place belonged to the replaced route. decodeDavResult computes a new one from
        // the final points, after the ends are clipped.
        edge.labelPosition.reset();
    }
}

} // namespace result_conversion

// The class style goes in first and the node's own entries overwrite it key by key: with fill and
// stroke from the class and a fill of its own, a node keeps the class's stroke. A class without a
// definition adds nothing.
graph::StyleMap nodeInlineStyle(const std::string& nodeId, const graph::MermaidGraph& graph) {
    graph::StyleMap style;
    if (auto assigned = graph.classAssignments.find(nodeId);
        assigned != graph.classAssignments.end())
        if (auto definition = graph.classDefs.find(assigned->second);
            definition != graph.classDefs.end())
            style = definition->second;
    if (auto own = graph.nodeStyles.find(nodeId); own != graph.nodeStyles.end())
        for (const auto& [key, value] : own->second)
            style.insert_or_assign(key, value);
    return style;
}

std::optional<graph::StyleMap> edgeInlineStyle(long long edgeIndex,
                                               const graph::MermaidGraph& graph) {
    if (graph.linkStyles.empty())
        return std::nullopt;
    // Key -1 holds the style for all edges, and the edge's own entries override it key by key.
    // Nothing is returned when neither entry exists, whereas an existing but empty entry gives an
    // empty map.
    auto fallback = graph.linkStyles.find(-1);
    auto own = graph.linkStyles.find(edgeIndex);
    if (fallback == graph.linkStyles.end() && own == graph.linkStyles.end())
        return std::nullopt;
    graph::StyleMap style;
    if (fallback != graph.linkStyles.end())
        style = fallback->second;
    if (own != graph.linkStyles.end())
        for (const auto& [key, value] : own->second)
            style.insert_or_assign(key, value);
    return style;
}

PositionedGraph decodeDavResult(const graph::MermaidGraph& graph, const Dictionary& result,
                                DiagramType type, double layerSpacing,
                                const LayoutDeadline* deadline) {
    using namespace result_conversion;
    // A null deadline turns the time checks off; otherwise it is consulted between the costly
    // steps after the records are built.
    const auto step = [deadline] {
        if (deadline)
            deadline->check();
    };
    NodeTable nodes = graph.nodesById();
    double resultWidth = numberOr0(result, "width");
    double resultHeight = numberOr0(result, "height");

    std::vector<LeafNode> leaves;
    collectLeafNodes(result, nodes, 0, 0, leaves);
    std::vector<PositionedNodePayload> nodeRecords;
    nodeRecords.reserve(leaves.size());
    for (const LeafNode& leaf : leaves) {
        const std::string& id = *textId(*leaf.map);
        // The lookup cannot fail, because collectLeafNodes lists only ids it found in this same
        // table.
        const graph::MermaidNode& node = nodes.at(id);
        PositionedNodePayload record;
        record.id = id;
        record.label = node.label;
        record.shape = std::string(graph::rawValue(node.shape));
        record.x = leaf.parentX + numberOr0(*leaf.map, "x");
        record.y = leaf.parentY + numberOr0(*leaf.map, "y");
        auto width = davNumber(leaf.map->find("width"));
        auto height = davNumber(leaf.map->find("height"));
        // The estimate fills in only the dimension that is absent; one the kernel did give is
        // kept.
        if (!width || !height) {
            NodeSize size = estimateNodeSize(node.label, node.shape);
            record.width = width.value_or(size.width);
            record.height = height.value_or(size.height);
        } else {
            record.width = *width;
            record.height = *height;
        }
        record.inlineStyle = nodeInlineStyle(id, graph);
        nodeRecords.push_back(std::move(record));
    }

    std::map<long long, EdgeSegments> segments;
    collectEdgeSegments(result, segments, 0, 0);

    std::set<std::string> subgraphIds;
    allSubgraphIds(graph.subgraphs, subgraphIds);
    std::vector<PositionedGroupPayload> groups = collectGroups(result, graph, subgraphIds, 0, 0);

    // Two vertical channels outside every subgraph box carry repaired routes.
    bool hasChannels = !groups.empty();
    // With frames reaching from x 12 to x 300 the channels lie at -8 and 320. Without frames both
    // stay 0, and hasChannels tells the repair that there are none.
    double leftChannel = 0, rightChannel = 0;
    if (hasChannels) {
        std::vector<const PositionedGroupPayload*> all;
        flattenGroups(groups, all);
        double minX = all[0]->x, maxX = all[0]->x + all[0]->width;
        for (const auto* box : all) {
            minX = std::min(minX, box->x);
            maxX = std::max(maxX, box->x + box->width);
        }
        leftChannel = minX - 20;
        rightChannel = maxX + 20;
    }

    std::vector<PositionedEdgePayload> edgeRecords;
    edgeRecords.reserve(graph.edges.size());
    // Counts the routes changed so far; the repair of each edge receives the current count.
    long long repaired = 0;
    for (std::size_t i = 0; i < graph.edges.size(); ++i) {
        const graph::MermaidEdge& edge = graph.edges[i];
        PointList points;
        const EdgeSegments* entry = nullptr;
        if (auto found = segments.find(static_cast<long long>(i)); found != segments.end())
            entry = &found->second;
        // A part starts where the previous one ended: its first point is left out.
        const auto append = [&points](const PointList& part) {
            if (part.empty())
                return;
            points.insert(points.end(), part.begin() + (points.empty() ? 0 : 1), part.end());
        };
        if (entry) {
            // The map's key order takes outgoing parts from level 0 up, and the reverse walk takes
            // incoming ones from the highest level down to 0. Edge 3 is thus joined as e3_out,
            // e3_out1, e3, e3_in1, e3_in; any other order would make the line jump back and forth.
            for (const auto& [level, part] : entry->outgoing)
                append(part);
            if (entry->external)
                append(*entry->external);
            for (auto part = entry->incoming.rbegin(); part != entry->incoming.rend(); ++part)
                append(part->second);
        }
        auto [fixed, changed] =
            repairDiagonalSegments(points, leftChannel, rightChannel, hasChannels, repaired);
        if (changed) {
            points = std::move(fixed);
            ++repaired;
        }
        std::optional<PositionedPointPayload> labelPosition;
        // A repaired route may no longer pass the place the kernel chose, so the label is put on
        // the new path. An unchanged route keeps the kernel's place, which may be absent and is
        // then filled in further down.
        if (edge.label) {
            if (changed && !points.empty())
                labelPosition = labelPositionOnPath(points, graph.direction);
            else if (!points.empty() && entry)
                labelPosition = entry->labelPosition;
        }
        PositionedEdgePayload record;
        record.source = edge.source;
        record.target = edge.target;
        record.label = edge.label;
        record.style = std::string(graph::rawValue(edge.style));
        record.hasArrowStart = edge.hasArrowStart;
        record.hasArrowEnd = edge.hasArrowEnd;
        record.points = std::move(points);
        record.labelPosition = labelPosition;
        record.inlineStyle = edgeInlineStyle(static_cast<long long>(i), graph);
        edgeRecords.push_back(std::move(record));
    }

    step();
    // These steps work on positions and routes together, so they come before the clipping below:
    // an end clipped earlier would fit a place the node or line may since have left.
    alignNodeRows(nodeRecords, edgeRecords, graph.direction, layerSpacing, groups);
    step();
    bundleFanEdges(edgeRecords, nodeRecords, groups, graph.direction);
    routeToOwnMembers(graph, edgeRecords, nodeRecords, groups);
    keepFrameTitlesClear(edgeRecords, nodeRecords, groups);
    step();

    // The pointers lead into nodeRecords, which must not grow or be moved from while this map is
    // in use.
    std::unordered_map<std::string, const PositionedNodePayload*> recordById;
    for (const auto& record : nodeRecords)
        recordById.insert_or_assign(record.id, &record);
    for (auto& edge : edgeRecords) {
        if (edge.points.size() < 2)
            continue;
        if (auto found = recordById.find(edge.source); found != recordById.end())
            edge.points = clipEndpointToNodeShape(edge.points, *found->second, true);
        if (auto found = recordById.find(edge.target); found != recordById.end())
            edge.points = clipEndpointToNodeShape(edge.points, *found->second, false);
        // A repeated point makes a piece of no length: an arrowhead on it has no direction.
        PointList distinct = edge.points;
        distinct.erase(
            std::unique(distinct.begin(), distinct.end(),
                        [](const PositionedPointPayload& a, const PositionedPointPayload& b) {
                            return std::abs(a.x - b.x) < 1e-6 && std::abs(a.y - b.y) < 1e-6;
                        }),
            distinct.end());
        // When all the points coincide, the clipped route is kept as it is instead of shrinking to
        // a single point.
        if (distinct.size() >= 2)
            edge.points = std::move(distinct);
    }
    // Gives a place to labels that still have none, such as those routeToOwnMembers cleared. It
    // waits for the clipping so that the place is found on the line as it will be drawn.
    for (auto& edge : edgeRecords)
        if (edge.label && !edge.label->empty() && edge.points.size() > 1 && !edge.labelPosition)
            edge.labelPosition = labelPositionOnPath(edge.points, graph.direction);
    // Loop labels move first, so that separateEdgeLabels sees their new places and can still
    // resolve an overlap with another label.
    moveLoopLabelsOffTheirLoops(edgeRecords, nodeRecords);
    separateEdgeLabels(edgeRecords, nodeRecords, groups);

    // The extent starts as the kernel's own size from the origin and can only grow from there.
    double maxX = resultWidth, maxY = resultHeight, minX = 0, minY = 0;
    {
        // Frames widened for their titles keep the drawing's margin.
        std::vector<const PositionedGroupPayload*> all;
        flattenGroups(groups, all);
        for (const PositionedGroupPayload* g : all) {
            minX = std::min(minX, g->x - 40);
            maxX = std::max(maxX, g->x + g->width + 40);
        }
    }
    for (const auto& edge : edgeRecords) {
        for (const auto& p : edge.points) {
            maxX = std::max(maxX, p.x + 10 + 40);
            maxY = std::max(maxY, p.y + 10 + 40);
        }
        if (const auto& l = edge.labelPosition) {
            // A label counts as 120 by 32 here whatever its text, plus a margin of 40. A centre at
            // x 70 gives -30, which later shifts the whole drawing right by 30.
            minX = std::min(minX, l->x - 60 - 40);
            minY = std::min(minY, l->y - 16 - 40);
            maxX = std::max(maxX, l->x + 60 + 40);
            maxY = std::max(maxY, l->y + 16 + 40);
        }
    }
    // Only a negative minimum causes a shift, so a drawing is never pulled back towards the
    // origin.
    double sx = minX < 0 ? -minX : 0;
    double sy = minY < 0 ? -minY : 0;
    if (sx != 0 || sy != 0) {
        // Nodes, route points, label places and frames share one coordinate space, so all of them
        // must take the same shift or lines would come away from their boxes.
        for (auto& node : nodeRecords) {
            node.x += sx;
            node.y += sy;
        }
        for (auto& edge : edgeRecords) {
            for (auto& p : edge.points) {
                p.x += sx;
                p.y += sy;
            }
            if (edge.labelPosition) {
                edge.labelPosition->x += sx;
                edge.labelPosition->y += sy;
            }
        }
        shiftGroups(groups, sx, sy);
    }

    MermaidGraph diagram{type, graph};
    // The shift is added to the size as well: content that ended at maxX now ends at maxX + sx.
    PositionedGraph positioned(std::move(diagram), maxX + sx, maxY + sy);
    // Both kinds of diagram carry the same three lists and differ only in the content type. The
    // lists are moved from here, so neither they nor pointers into them may be used afterwards.
    if (type == DiagramType::stateDiagram)
        positioned.content =
            StateDiagramContent{std::move(nodeRecords), std::move(edgeRecords), std::move(groups)};
    else
        positioned.content =
            FlowchartContent{std::move(nodeRecords), std::move(edgeRecords), std::move(groups)};
    return positioned;
}

} // namespace mermaid
