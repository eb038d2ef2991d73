/*
 * Joins edges that share a target or a source, so that they run as one line at the shared node.
 * analyzeEdgeBundles chooses the groups, processBundles routes the bundles stored in the graph,
 * and the draw functions read the junction point and paths that routing leaves behind, so routing
 * must come first. Each edge keeps its own stretch between its node and the junction, while the
 * stretch at the shared node is kept once, in the bundle. Drawing leaves the graph unchanged and
 * returns layers.
 */
#include "mermaid/text/EdgeBundling.hpp"

#include "mermaid/text/BoxDrawing.hpp"
#include "mermaid/text/EdgeRouting.hpp"
#include "mermaid/text/GridPlacement.hpp"
#include "mermaid/text/NodeShapes.hpp"
#include "mermaid/text/PathFinder.hpp"

#include <map>

namespace mermaid::text {

namespace edge_bundling_cpp {

constexpr long long kSearchMargin = 8;

// The index keeps two nodes of equal name in separate groups.
std::string nodeKey(const AsciiNode& node) {
    return node.name + "#" + std::to_string(node.index);
}

// An unplaced node counts as cell (0, 0), so nodes need their grid places before routing.
GridCoord cellOf(const AsciiNode& node) {
    return node.gridCoord.value_or(GridCoord{0, 0});
}

// Two innermost subgraphs are the same when both are absent, or both present with equal name
// and equal parent.
bool sameSubgraph(const AsciiGraph& graph, std::optional<std::size_t> a,
                  std::optional<std::size_t> b) {
    // Settles the cases with an absent subgraph, so both values can be dereferenced below.
    if (!a || !b)
        return !a && !b;
    return graph.subgraphs[*a].name == graph.subgraphs[*b].name &&
           graph.subgraphs[*a].parent == graph.subgraphs[*b].parent;
}

// Decides for the group as a whole: one edge with a label, another style or another subgraph
// rejects all of them. The shared stretch is drawn once in a single style and has no room for a
// label of one edge.
bool bundles(const AsciiGraph& graph, const std::vector<std::size_t>& group) {
    if (group.size() < 2)
        return false;
    const AsciiEdge& first = graph.edges[group[0]];
    const auto firstFrom = getNodeSubgraph(graph, first.from);
    const auto firstTo = getNodeSubgraph(graph, first.to);
    for (std::size_t e : group) {
        const AsciiEdge& edge = graph.edges[e];
        const auto from = getNodeSubgraph(graph, edge.from);
        const auto to = getNodeSubgraph(graph, edge.to);
        // The last comparison sets an edge's source against its own target, so no bundle crosses a
        // subgraph's border.
        if (edge.style != first.style || !edge.text.empty() ||
            !sameSubgraph(graph, from, firstFrom) || !sameSubgraph(graph, to, firstTo) ||
            !sameSubgraph(graph, from, to))
            return false;
    }
    return true;
}

std::vector<GridCoord> stretch(const AsciiGraph& graph, GridCoord from, GridCoord to) {
    const auto found = getPath(graph.grid, from, to, searchBounds(graph.grid, kSearchMargin));
    // Without a found path the two end cells alone stand in, so callers still have a start and an
    // end to join.
    return found ? mergePath(*found) : std::vector<GridCoord>{from, to};
}

// The drawing cell where a line meets the node's shape on the given side. An unplaced node yields
// (0, 0).
DrawingCoord attachment(const AsciiGraph& graph, std::size_t index, Direction dir) {
    const AsciiNode& node = graph.nodes[index];
    if (!node.gridCoord || !node.drawingCoord)
        return {0, 0};
    const BoxReach reach = boxReach(graph, *node.gridCoord);
    ShapeDimensions d;
    // A reach is the distance to the far border, so the size is one more: a reach of 6 means a
    // width of 7.
    d.width = reach.across + 1;
    d.height = reach.down + 1;
    return getShapeAttachmentPoint(node.shape, dir, d, *node.drawingCoord);
}

// Left, Right and Up have heads of their own; other directions, slanted ones included, fall to the
// downward head.
std::string bundleHead(Direction d, bool ascii) {
    if (d.x == 0)
        return d == Left ? (ascii ? "<" : "◄") : (ascii ? "v" : "▼");
    if (d.x == 2)
        return d == Right ? (ascii ? ">" : "►") : (ascii ? "v" : "▼");
    if (d == Up)
        return ascii ? "^" : "▲";
    return ascii ? "v" : "▼";
}

// A stretch whose first or last cell is replaced by a node's attachment point.
std::vector<DrawingCoord> points(const AsciiGraph& graph, const std::vector<GridCoord>& path,
                                 std::optional<DrawingCoord> first,
                                 std::optional<DrawingCoord> last) {
    std::vector<DrawingCoord> out;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (i == 0 && first)
            out.push_back(*first);
        else if (i + 1 == path.size() && last)
            out.push_back(*last);
        else
            out.push_back(gridToDrawingCoord(graph, path[i]));
    }
    return out;
}

void drawPoints(EdgeLayer& layer, const std::vector<DrawingCoord>& pts, bool ascii,
                AsciiEdgeStyle style) {
    // Equal neighbours are skipped because a line between them would have no direction.
    for (std::size_t i = 1; i < pts.size(); ++i)
        if (!(pts[i - 1] == pts[i]))
            drawLine(layer, pts[i - 1], pts[i], 1, -1, ascii, style);
}

} // namespace edge_bundling_cpp

std::vector<EdgeBundle> analyzeEdgeBundles(AsciiGraph& graph) {
    using namespace edge_bundling_cpp;
    std::vector<EdgeBundle> result;
    // Bundles are formed for top-down graphs only; for another direction the edges stay as they
    // are.
    if (graph.config.graphDirection != "TD")
        return result;
    std::vector<bool> taken(graph.edges.size(), false);
    auto form = [&](bool fanIn) {
        std::map<std::string, std::vector<std::size_t>> groups;
        // The map sorts by key, so this list keeps the order in which the edges first name each
        // node, and the bundles come out in that order.
        std::vector<std::string> order;
        for (std::size_t e = 0; e < graph.edges.size(); ++e) {
            const AsciiEdge& edge = graph.edges[e];
            // A self-loop has no second node to bundle, and an edge belongs to one bundle at most.
            if (edge.from == edge.to || taken[e])
                continue;
            const std::string key = nodeKey(graph.nodes[fanIn ? edge.to : edge.from]);
            if (!groups.count(key))
                order.push_back(key);
            groups[key].push_back(e);
        }
        for (const std::string& key : order) {
            const std::vector<std::size_t>& group = groups[key];
            if (!bundles(graph, group))
                continue;
            EdgeBundle bundle;
            bundle.type = fanIn ? "fan-in" : "fan-out";
            bundle.edges = group;
            bundle.sharedNode = fanIn ? graph.edges[group[0]].to : graph.edges[group[0]].from;
            for (std::size_t e : group) {
                bundle.otherNodes.push_back(fanIn ? graph.edges[e].from : graph.edges[e].to);
                // The index the bundle will have once the result is appended, in order, to
                // graph.bundles. It must be computed before the push_back below: with no stored
                // bundles and one in the result, the new one is 1.
                graph.edges[e].bundle = graph.bundles.size() + result.size();
                taken[e] = true;
            }
            result.push_back(std::move(bundle));
        }
    };
    // Fan-in goes first and wins shared edges. Of A to C, B to C and A to D, the first two become
    // a fan-in at C; A to D is then alone in its fan-out group and stays unbundled.
    form(true);
    form(false);
    return result;
}

// A node covers three by three cells from its corner cell, and the junction lies just outside the
// middle of one side. Top-down with the corner at (4, 8), a fan-in joins at (5, 7) above the node
// and a fan-out splits at (5, 11) below it.
GridCoord calculateJunctionPoint(const AsciiGraph& graph, const EdgeBundle& bundle) {
    const GridCoord c = edge_bundling_cpp::cellOf(graph.nodes[bundle.sharedNode]);
    const bool td = graph.config.graphDirection == "TD";
    if (bundle.type == "fan-in")
        return td ? GridCoord{c.x + 1, c.y - 1} : GridCoord{c.x - 1, c.y + 1};
    return td ? GridCoord{c.x + 1, c.y + 3} : GridCoord{c.x + 3, c.y + 1};
}

void routeBundledEdges(AsciiGraph& graph, EdgeBundle& bundle) {
    using namespace edge_bundling_cpp;
    const bool td = graph.config.graphDirection == "TD";
    const bool fanIn = bundle.type == "fan-in";
    const GridCoord c = cellOf(graph.nodes[bundle.sharedNode]);
    const GridCoord J = calculateJunctionPoint(graph, bundle);
    bundle.junctionPoint = J;
    if (fanIn) {
        bundle.junctionDir = td ? Up : Left;
        bundle.sharedNodeDir = td ? Down : Right;
        // Paths run in the direction of the edges: a fan-in's shared stretch goes from the
        // junction into the node, a fan-out's from the node to the junction. The drawing code
        // relies on this to know which end is the junction.
        bundle.sharedPath =
            stretch(graph, J, td ? GridCoord{c.x + 1, c.y} : GridCoord{c.x, c.y + 1});
    } else {
        bundle.junctionDir = td ? Down : Right;
        bundle.sharedNodeDir = td ? Up : Left;
        bundle.sharedPath =
            stretch(graph, td ? GridCoord{c.x + 1, c.y + 2} : GridCoord{c.x + 2, c.y + 1}, J);
    }
    for (std::size_t e : bundle.edges) {
        AsciiEdge& edge = graph.edges[e];
        // The node at the edge's unshared end.
        const GridCoord u = cellOf(graph.nodes[fanIn ? edge.from : edge.to]);
        std::vector<GridCoord> own;
        std::vector<GridCoord> path;
        if (fanIn) {
            own = stretch(graph, td ? GridCoord{u.x + 1, u.y + 2} : GridCoord{u.x + 2, u.y + 1}, J);
            path = own;
            // Both stretches contain the junction, so the second is joined without its first cell;
            // otherwise the full path would hold that cell twice.
            path.insert(path.end(), bundle.sharedPath.begin() + 1, bundle.sharedPath.end());
        } else {
            own = stretch(graph, J, td ? GridCoord{u.x + 1, u.y} : GridCoord{u.x, u.y + 1});
            path = bundle.sharedPath;
            path.insert(path.end(), own.begin() + 1, own.end());
        }
        // The full path was copied from this stretch above, so it may be moved only now.
        edge.pathToJunction = std::move(own);
        edge.path = std::move(path);
        edge.laneShift.clear(); // the bundle's stretches are drawn on their cells' middle lines
        edge.startDir = td ? Down : Right;
        edge.endDir = td ? Up : Left;
    }
}

// Works on graph.bundles, so the bundles from analyzeEdgeBundles have to be stored there
// beforehand.
void processBundles(AsciiGraph& graph) {
    for (EdgeBundle& bundle : graph.bundles)
        routeBundledEdges(graph, bundle);
}

std::array<EdgeLayer, 6> drawPathToJunction(const AsciiGraph& graph, const AsciiEdge& edge,
                                            const std::string& type) {
    using namespace edge_bundling_cpp;
    const EdgeLayer empty = emptyLayer(graph);
    // Only three slots are filled: 0 with the line, 4 with the corners and 1 with the mark on the
    // source's border. The others stay empty.
    std::array<EdgeLayer, 6> layers{empty, empty, empty, empty, empty, empty};
    if (!edge.pathToJunction || edge.pathToJunction->empty())
        return layers;
    const std::vector<GridCoord>& path = *edge.pathToJunction;
    const bool fanIn = type == "fan-in";
    // Only the end at a node is moved to the shape's attachment point; the junction end keeps its
    // cell's position, where the other stretches meet it.
    const std::vector<DrawingCoord> pts =
        points(graph, path,
               fanIn ? std::optional(attachment(graph, edge.from, edge.startDir)) : std::nullopt,
               fanIn ? std::nullopt : std::optional(attachment(graph, edge.to, edge.endDir)));
    drawPoints(layers[0], pts, graph.config.useAscii, edge.style);
    layers[4] = drawCorners(graph, path);
    // Only a fan-in stretch starts at a box. Its border character is replaced by a tee that opens
    // towards the first step, "┬" for Down; a slanted first step leaves the border alone.
    if (fanIn && !graph.config.useAscii && path.size() >= 2) {
        const Direction d = determineDirection(path[0], path[1]);
        const char* ch = d == Left    ? "┤"
                         : d == Right ? "├"
                         : d == Down  ? "┬"
                         : d == Up    ? "┴"
                                      : nullptr;
        if (ch)
            layers[1].put(pts[0].x, pts[0].y, ch);
    }
    return layers;
}

std::array<EdgeLayer, 2> drawSharedPath(const AsciiGraph& graph, const EdgeBundle& bundle) {
    using namespace edge_bundling_cpp;
    std::array<EdgeLayer, 2> layers{emptyLayer(graph), emptyLayer(graph)};
    if (bundle.sharedPath.size() < 2)
        return layers;
    // The first edge can speak for all, since a group is bundled only when its styles are equal.
    const AsciiEdgeStyle style =
        bundle.edges.empty() ? AsciiEdgeStyle::solid : graph.edges[bundle.edges[0]].style;
    const bool td = graph.config.graphDirection == "TD";
    const bool fanIn = bundle.type == "fan-in";
    const DrawingCoord at =
        attachment(graph, bundle.sharedNode, fanIn ? (td ? Up : Left) : (td ? Down : Right));
    // The node is at the end of a fan-in's shared stretch and at the start of a fan-out's, so the
    // attachment point replaces the last or the first cell accordingly.
    const std::vector<DrawingCoord> pts =
        points(graph, bundle.sharedPath, fanIn ? std::nullopt : std::optional(at),
               fanIn ? std::optional(at) : std::nullopt);
    drawPoints(layers[0], pts, graph.config.useAscii, style);
    layers[1] = drawCorners(graph, bundle.sharedPath);
    return layers;
}

namespace edge_bundling_cpp {

// Puts the head one cell before the node's entry side, so the border stays whole: top-down with
// the attachment at (10, 5), it goes to (10, 4). Its shape follows the last step of the path,
// which therefore needs two cells.
EdgeLayer headBefore(const AsciiGraph& graph, const std::vector<GridCoord>& path,
                     std::size_t node) {
    EdgeLayer layer = emptyLayer(graph);
    if (path.size() < 2)
        return layer;
    const bool td = graph.config.graphDirection == "TD";
    const Direction d = determineDirection(path[path.size() - 2], path.back());
    const DrawingCoord a = attachment(graph, node, td ? Up : Left);
    const DrawingCoord at = td ? DrawingCoord{a.x, a.y - 1} : DrawingCoord{a.x - 1, a.y};
    layer.put(at.x, at.y, bundleHead(d, graph.config.useAscii));
    return layer;
}

} // namespace edge_bundling_cpp

// All edges of a fan-in enter the node through the shared stretch, so one head serves the whole
// bundle.
EdgeLayer drawFanInArrowHead(const AsciiGraph& graph, const EdgeBundle& bundle) {
    return edge_bundling_cpp::headBefore(graph, bundle.sharedPath, bundle.sharedNode);
}

EdgeLayer drawFanOutArrowHead(const AsciiGraph& graph, const AsciiEdge& edge) {
    // An edge that was not routed through a junction gets an empty layer.
    if (!edge.pathToJunction)
        return emptyLayer(graph);
    return edge_bundling_cpp::headBefore(graph, *edge.pathToJunction, edge.to);
}

// Collects the sides on which lines leave the junction, then picks the box character with just
// those arms. Before routing there is no junction point and the layer stays empty.
EdgeLayer drawJunction(const AsciiGraph& graph, const EdgeBundle& bundle) {
    EdgeLayer layer = emptyLayer(graph);
    if (!bundle.junctionPoint)
        return layer;
    const bool fanIn = bundle.type == "fan-in";
    bool up = false, down = false, left = false, right = false;
    auto mark = [&](Direction d) {
        up |= d == Up;
        down |= d == Down;
        left |= d == Left;
        right |= d == Right;
    };
    const auto& shared = bundle.sharedPath;
    // The direction is taken outwards from the junction, so a fan-out's stretch, which ends there,
    // is read backwards.
    if (shared.size() >= 2)
        mark(fanIn ? determineDirection(shared[0], shared[1])
                   : determineDirection(shared.back(), shared[shared.size() - 2]));
    for (std::size_t e : bundle.edges) {
        const auto& own = graph.edges[e].pathToJunction;
        if (!own || own->size() < 2)
            continue;
        // j is the junction and k the next point of the edge's own stretch. With j at (5, 7) and k
        // at (2, 7) the left arm is set; a slanted neighbour sets none.
        const GridCoord j = fanIn ? own->back() : own->front();
        const GridCoord k = fanIn ? (*own)[own->size() - 2] : (*own)[1];
        if (k.x == j.x)
            (k.y < j.y ? up : down) = true;
        else if (k.y == j.y)
            (k.x < j.x ? left : right) = true;
    }
    // Stays for four arms and for combinations not listed below, such as a single arm. A top-down
    // fan-in with sources on both sides has left, right and down, which gives "┬".
    std::string ch = "┼";
    if (up && down && left && !right)
        ch = "┤";
    else if (up && down && !left && right)
        ch = "├";
    else if (up && down && !left && !right)
        ch = "│";
    else if (up && !down && left && right)
        ch = "┴";
    else if (up && !down && left && !right)
        ch = "┘";
    else if (up && !down && !left && right)
        ch = "└";
    else if (!up && down && left && right)
        ch = "┬";
    else if (!up && down && left && !right)
        ch = "┐";
    else if (!up && down && !left && right)
        ch = "┌";
    else if (!up && !down && left && right)
        ch = "─";
    const DrawingCoord at = gridToDrawingCoord(graph, *bundle.junctionPoint);
    layer.put(at.x, at.y, graph.config.useAscii ? "+" : ch);
    return layer;
}

} // namespace mermaid::text
