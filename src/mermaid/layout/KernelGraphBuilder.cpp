#include "mermaid/layout/KernelGraphBuilder.hpp"

#include "layoutkernel/DAV.hpp"
#include "mermaid/layout/TextMetrics.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

namespace mermaid {

using layout::Array;
using layout::Dictionary;
using layout::Value;

namespace kernel_graph {

using NodeTable = std::unordered_map<std::string, graph::MermaidNode>;

Dictionary edgeLabelOptions() {
    return Dictionary{{"dav.edgeLabels.inline", "true"}, {"dav.edgeLabels.placement", "CENTER"}};
}

/// The sixteen options every root option set shares.
Dictionary commonRootOptions(graph::Direction direction) {
    return Dictionary{
        {"dav.algorithm", "layered"},
        {"dav.direction", std::string(kernelDirection(direction))},
        {"dav.spacing.nodeNode", "28"},
        {"dav.spacing.edgeEdge", "12"},
        {"dav.layered.spacing.nodeNodeBetweenLayers", "48"},
        {"dav.layered.spacing.edgeEdgeBetweenLayers", "12"},
        {"dav.layered.spacing.edgeNodeBetweenLayers", "12"},
        {"dav.padding", "[top=40,left=40,bottom=40,right=40]"},
        {"dav.edgeRouting", "ORTHOGONAL"},
        {"dav.contentAlignment", "H_CENTER V_CENTER"},
        {"dav.layered.nodePlacement.bk.fixedAlignment", "BALANCED"},
        {"dav.layered.considerModelOrder.strategy", "NODES_AND_EDGES"},
        {"dav.layered.thoroughness", "3"},
        {"dav.layered.compaction.postCompaction.strategy", "LEFT_RIGHT_CONSTRAINT_LOCKING"},
        {"dav.layered.highDegreeNodes.treatment", "true"},
        {"dav.layered.highDegreeNodes.threshold", "8"},
    };
}

Dictionary rootOptions(graph::Direction direction, std::string_view hierarchyHandling) {
    Dictionary options = commonRootOptions(direction);
    options.set("dav.layered.wrapping.strategy", "OFF");
    options.set("dav.hierarchyHandling", std::string(hierarchyHandling));
    return options;
}

/// The options of a subgraph's compound node. In the included-children form the whole hierarchy
/// is laid out by the root's algorithm, so the compound node names none: the kernel lays out no
/// child of a compound node that names its own algorithm in that mode.
Dictionary compoundOptions(const graph::MermaidSubgraph& subgraph, bool separate,
                           graph::Direction inherited) {
    Dictionary options;
    if (separate)
        options.set("dav.algorithm", "layered");
    for (auto& [key, value] : Dictionary{
             {"dav.padding", "[top=44,left=16,bottom=16,right=16]"},
             {"dav.edgeRouting", "ORTHOGONAL"},
             {"dav.contentAlignment", "H_CENTER V_CENTER"},
             {"dav.spacing.edgeEdge", "12"},
             {"dav.layered.spacing.edgeEdgeBetweenLayers", "12"},
             {"dav.layered.spacing.edgeNodeBetweenLayers", "12"},
             {"dav.layered.nodePlacement.bk.fixedAlignment", "BALANCED"},
             {"dav.layered.spacing.nodeNodeBetweenLayers", "48"},
             {"dav.spacing.nodeNode", "28"},
         })
        options.set(key, value);
    // Laid out by itself, a subgraph without a direction of its own flows as the one around it
    // does; the kernel's own default would lay it out left to right in any diagram.
    if (subgraph.direction || separate)
        options.set("dav.direction",
                    std::string(kernelDirection(subgraph.direction.value_or(inherited))));
    return options;
}

Dictionary nodeElement(const graph::MermaidNode& node, const std::string& id, bool withLabel) {
    NodeSize size = estimateNodeSize(node.label, node.shape);
    Dictionary element{{"id", id}, {"width", size.width}, {"height", size.height}};
    if (withLabel)
        element.set("labels", Array{Value(Dictionary{{"text", node.label}})});
    return element;
}

Dictionary edgeElement(std::string id, std::string source, std::string target) {
    return Dictionary{{"id", std::move(id)},
                      {"sources", Array{Value(std::move(source))}},
                      {"targets", Array{Value(std::move(target))}}};
}

Array labelElements(const std::string& text) {
    MultilineMetrics metrics = measureMultilineText(text, 11, 400);
    return Array{Value(Dictionary{{"text", text},
                                  {"width", metrics.width + 8},
                                  {"height", metrics.height + 6},
                                  {"layoutOptions", edgeLabelOptions()}})};
}

/// What one build collects per subgraph id.
struct Pieces {
    std::map<std::string, std::vector<Dictionary>> internalEdges;
    /// Ports and the inner edge parts at them (separate-hierarchy form only).
    std::map<std::string, std::vector<std::pair<Dictionary, Dictionary>>> borderPieces;
};

// The subgraph each node is laid out in: the innermost that names it and, of subgraphs apart,
// the first (as the text output places it). A node named in two subgraphs side by side is one
// node, laid out once.
using Owners = std::map<std::string, const graph::MermaidSubgraph*, std::less<>>;

void claim(const graph::MermaidSubgraph& subgraph, Owners& owners) {
    for (const auto& child : subgraph.children)
        claim(*child, owners);
    for (const std::string& id : subgraph.nodeIds)
        owners.emplace(id, &subgraph);
}

Dictionary subgraphNode(const graph::MermaidSubgraph& subgraph, const NodeTable& nodes,
                        Pieces& pieces, bool withPorts, const Owners& owners,
                        graph::Direction inherited) {
    Array children;
    for (const std::string& id : subgraph.nodeIds) {
        if (const auto owner = owners.find(id); owner != owners.end() && owner->second != &subgraph)
            continue;
        auto found = nodes.find(id);
        if (found != nodes.end())
            children.emplace_back(nodeElement(found->second, id, true));
    }
    for (const auto& child : subgraph.children)
        children.emplace_back(subgraphNode(*child, nodes, pieces, withPorts, owners,
                                           subgraph.direction.value_or(inherited)));
    // With nothing inside, the kernel sizes a compound node as a point: its edges would start at
    // a corner and its title hang outside. It is given a box of its own that holds the title.
    const bool empty = children.empty();
    Dictionary element{{"id", subgraph.id},
                       {"layoutOptions", compoundOptions(subgraph, withPorts, inherited)},
                       {"children", std::move(children)},
                       {"labels", Array{Value(Dictionary{{"text", subgraph.label}})}}};
    if (empty) {
        const NodeSize size = emptySubgraphSize(subgraph.label);
        element.set("width", size.width);
        element.set("height", size.height);
    }
    Array edges;
    if (auto found = pieces.internalEdges.find(subgraph.id); found != pieces.internalEdges.end())
        for (auto& edge : found->second)
            edges.emplace_back(std::move(edge));
    if (withPorts) {
        Array ports;
        if (auto found = pieces.borderPieces.find(subgraph.id); found != pieces.borderPieces.end())
            for (auto& [port, inner] : found->second) {
                ports.emplace_back(std::move(port));
                edges.emplace_back(std::move(inner));
            }
        if (!ports.empty())
            element.set("ports", std::move(ports));
    }
    if (!edges.empty())
        element.set("edges", std::move(edges));
    return element;
}

std::set<std::string> allMemberIds(const graph::SubgraphList& subgraphs) {
    std::set<std::string> members;
    for (auto& [id, ids] : subgraphNodeIdsById(subgraphs))
        members.insert(ids.begin(), ids.end());
    return members;
}

Array rootChildren(const graph::MermaidGraph& graph, const NodeTable& nodes, Pieces& pieces,
                   bool withPorts) {
    std::set<std::string> members = allMemberIds(graph.subgraphs);
    Array children;
    for (const auto& entry : graph.nodesInOrder)
        if (!members.contains(entry.id))
            children.emplace_back(nodeElement(entry.node, entry.id, true));
    Owners owners;
    for (const auto& subgraph : graph.subgraphs)
        claim(*subgraph, owners);
    for (const auto& subgraph : graph.subgraphs)
        children.emplace_back(
            subgraphNode(*subgraph, nodes, pieces, withPorts, owners, graph.direction));
    return children;
}

void collectIds(const graph::MermaidSubgraph& subgraph, std::set<std::string>& into) {
    into.insert(subgraph.nodeIds.begin(), subgraph.nodeIds.end());
    for (const auto& child : subgraph.children)
        collectIds(*child, into);
}

void collectById(const graph::SubgraphList& subgraphs,
                 std::map<std::string, std::set<std::string>>& into) {
    for (const auto& subgraph : subgraphs) {
        into.insert_or_assign(subgraph->id, collectSubgraphNodeIds(*subgraph));
        collectById(subgraph->children, into);
    }
}

} // namespace kernel_graph

std::string_view kernelDirection(graph::Direction direction) {
    switch (direction) {
    case graph::Direction::LR:
        return "RIGHT";
    case graph::Direction::BT:
        return "UP";
    case graph::Direction::RL:
        return "LEFT";
    default:
        return "DOWN";
    }
}

NodeSize emptySubgraphSize(std::string_view label) {
    const MultilineMetrics metrics = measureMultilineText(label, 12, 600);
    return {std::max(std::ceil(metrics.width) + 24, 60.0), 56};
}

NodeSize estimateNodeSize(std::string_view label, graph::NodeShape shape) {
    using graph::NodeShape;
    if (shape == NodeShape::stateStart || shape == NodeShape::stateEnd)
        return {28, 28};
    MultilineMetrics metrics = measureMultilineText(label, 13, 500);
    double w = metrics.width + 40;
    double h = metrics.height + 20;
    switch (shape) {
    case NodeShape::diamond: {
        double side = std::max(w, h) + 24;
        w = h = side;
        break;
    }
    case NodeShape::circle:
    case NodeShape::doublecircle: {
        double side = std::ceil(std::sqrt(w * w + h * h)) + (shape == NodeShape::circle ? 8 : 20);
        w = h = side;
        break;
    }
    case NodeShape::hexagon:
    case NodeShape::trapezoid:
    case NodeShape::trapezoidAlt:
    case NodeShape::leanRight:
    case NodeShape::leanLeft:
        w += 20;
        break;
    case NodeShape::cylinder:
        h += 14;
        break;
    case NodeShape::asymmetric:
        w += 12;
        break;
    default:
        break;
    }
    return {std::max(w, 60.0), std::max(h, 36.0)};
}

Dictionary buildDavEdge(std::size_t index, const graph::MermaidEdge& edge) {
    Dictionary element =
        kernel_graph::edgeElement("e" + std::to_string(index), edge.source, edge.target);
    if (edge.label && !edge.label->empty())
        element.set("labels", kernel_graph::labelElements(*edge.label));
    return element;
}

Dictionary buildDavGraph(const graph::MermaidGraph& graph) {
    if (graph.subgraphs.empty()) {
        Array children;
        for (const auto& entry : graph.nodesInOrder)
            children.emplace_back(kernel_graph::nodeElement(entry.node, entry.id, true));
        Array edges;
        for (std::size_t i = 0; i < graph.edges.size(); ++i)
            edges.emplace_back(buildDavEdge(i, graph.edges[i]));
        return Dictionary{
            {"id", "root"},
            {"layoutOptions", kernel_graph::rootOptions(graph.direction, "INCLUDE_CHILDREN")},
            {"children", std::move(children)},
            {"edges", std::move(edges)}};
    }
    // Separate hierarchy: each subgraph is laid out by itself, and an edge reaches only what
    // lies in the subgraph it is given to (its members and their ports) and the ports on that
    // subgraph's own border. An edge whose ends lie in different subgraphs is therefore split at a
    // port on the border of every subgraph it leaves and every one it enters, and the part between
    // runs in the innermost subgraph that holds both ends: routed at the top, that part would leave
    // the subgraph around both ends and come back.
    std::unordered_map<std::string, std::string> parentOf;
    std::function<void(const graph::SubgraphList&, const std::string*)> index =
        [&](const graph::SubgraphList& list, const std::string* parent) {
            for (const auto& subgraph : list) {
                if (parent)
                    parentOf.insert_or_assign(subgraph->id, *parent);
                index(subgraph->children, &subgraph->id);
            }
        };
    index(graph.subgraphs, nullptr);
    auto nodes = graph.nodesById();
    std::set<std::string> subgraphIds;
    for (const auto& [id, members] : subgraphNodeIdsById(graph.subgraphs))
        subgraphIds.insert(id);
    // The subgraphs around an edge's end, the outermost first: a node's own and those around it,
    // or those around a subgraph the edge ends at.
    auto framesAround = [&](const std::string& id) {
        std::vector<std::string> chain;
        std::optional<std::string> frame;
        if (subgraphIds.contains(id)) {
            if (auto parent = parentOf.find(id); parent != parentOf.end())
                frame = parent->second;
        } else {
            frame = findSubgraph(id, graph.subgraphs);
        }
        for (; frame; frame = parentOf.contains(*frame)
                                  ? std::optional<std::string>(parentOf.at(*frame))
                                  : std::nullopt)
            chain.push_back(*frame);
        std::reverse(chain.begin(), chain.end());
        return chain;
    };
    kernel_graph::Pieces pieces;
    Array rootEdges;
    Array crossParts;
    for (std::size_t i = 0; i < graph.edges.size(); ++i) {
        const auto& edge = graph.edges[i];
        const std::vector<std::string> from = framesAround(edge.source);
        const std::vector<std::string> to = framesAround(edge.target);
        std::size_t common = 0;
        while (common < from.size() && common < to.size() && from[common] == to[common])
            ++common;
        // The part between the two sides is an edge of the subgraph that holds both ends.
        auto between = [&](Dictionary part) {
            if (common == 0)
                crossParts.emplace_back(std::move(part));
            else
                pieces.internalEdges[from[common - 1]].push_back(std::move(part));
        };
        // An edge between a subgraph and what lies inside it is drawn by the layout's own rule
        // (straight from the border to the member); it is given to the kernel as it always was.
        const bool toOwnMember = std::find(to.begin(), to.end(), edge.source) != to.end() ||
                                 std::find(from.begin(), from.end(), edge.target) != from.end();
        if (common == from.size() && common == to.size()) {
            between(buildDavEdge(i, edge));
            continue;
        }
        std::string number = std::to_string(i);
        bool labelled = edge.label && !edge.label->empty();
        if (toOwnMember) {
            std::string outerSource = edge.source;
            std::string outerTarget = edge.target;
            if (!from.empty() && !subgraphIds.contains(edge.source)) {
                std::string port = from.back() + "_out_" + number;
                Dictionary inner =
                    kernel_graph::edgeElement("e" + number + "_out", edge.source, port);
                if (labelled)
                    inner.set("labels", kernel_graph::labelElements(*edge.label));
                pieces.borderPieces[from.back()].emplace_back(Dictionary{{"id", port}},
                                                              std::move(inner));
                outerSource = port;
            }
            if (!to.empty() && !subgraphIds.contains(edge.target)) {
                std::string port = to.back() + "_in_" + number;
                pieces.borderPieces[to.back()].emplace_back(
                    Dictionary{{"id", port}},
                    kernel_graph::edgeElement("e" + number + "_in", port, edge.target));
                outerTarget = port;
            }
            Dictionary outer = kernel_graph::edgeElement("e" + number, outerSource, outerTarget);
            if (outerSource == edge.source && labelled)
                outer.set("labels", kernel_graph::labelElements(*edge.label));
            between(std::move(outer));
            continue;
        }
        // The parts on the source's side, from the source out: "e<i>_out" in its own subgraph,
        // "e<i>_out1" in the one around that, and so on; on the target's side "e<i>_in" in the
        // target's own subgraph, "e<i>_in1" around it, and so on.
        auto suffix = [](const char* side, std::size_t level) {
            return std::string(side) + (level == 0 ? "" : std::to_string(level));
        };
        std::string outerSource = edge.source;
        for (std::size_t k = from.size(); k-- > common;) {
            const std::size_t level = from.size() - 1 - k;
            std::string port = from[k] + "_out_" + number;
            Dictionary inner =
                kernel_graph::edgeElement("e" + number + suffix("_out", level), outerSource, port);
            if (labelled && level == 0)
                inner.set("labels", kernel_graph::labelElements(*edge.label));
            pieces.borderPieces[from[k]].emplace_back(Dictionary{{"id", port}}, std::move(inner));
            outerSource = port;
        }
        std::string outerTarget = edge.target;
        for (std::size_t k = to.size(); k-- > common;) {
            const std::size_t level = to.size() - 1 - k;
            std::string port = to[k] + "_in_" + number;
            pieces.borderPieces[to[k]].emplace_back(
                Dictionary{{"id", port}},
                kernel_graph::edgeElement("e" + number + suffix("_in", level), port, outerTarget));
            outerTarget = port;
        }
        Dictionary outer = kernel_graph::edgeElement("e" + number, outerSource, outerTarget);
        if (from.size() == common && labelled)
            outer.set("labels", kernel_graph::labelElements(*edge.label));
        between(std::move(outer));
    }
    for (auto& part : crossParts)
        rootEdges.emplace_back(std::move(part));
    Array children = kernel_graph::rootChildren(graph, nodes, pieces, true);
    return Dictionary{{"id", "root"},
                      {"layoutOptions", kernel_graph::rootOptions(graph.direction, "SEPARATE")},
                      {"children", std::move(children)},
                      {"edges", std::move(rootEdges)}};
}

Dictionary buildDavGraphIncludingChildren(const graph::MermaidGraph& graph) {
    auto nodes = graph.nodesById();
    kernel_graph::Pieces pieces;
    Array rootEdges;
    Array crossing;
    for (std::size_t i = 0; i < graph.edges.size(); ++i) {
        const auto& edge = graph.edges[i];
        auto srcSub = findSubgraph(edge.source, graph.subgraphs);
        auto tgtSub = findSubgraph(edge.target, graph.subgraphs);
        if (!srcSub && !tgtSub)
            rootEdges.emplace_back(buildDavEdge(i, edge));
        else if (srcSub && tgtSub && *srcSub == *tgtSub)
            pieces.internalEdges[*srcSub].push_back(buildDavEdge(i, edge));
        else
            crossing.emplace_back(buildDavEdge(i, edge));
    }
    for (auto& edge : crossing)
        rootEdges.emplace_back(std::move(edge));
    Array children = kernel_graph::rootChildren(graph, nodes, pieces, false);
    return Dictionary{
        {"id", "root"},
        {"layoutOptions", kernel_graph::rootOptions(graph.direction, "INCLUDE_CHILDREN")},
        {"children", std::move(children)},
        {"edges", std::move(rootEdges)}};
}

Dictionary buildFlatDavGraph(const graph::MermaidGraph& graph) {
    Array children;
    for (const auto& entry : graph.nodesInOrder)
        children.emplace_back(kernel_graph::nodeElement(entry.node, entry.id, false));
    Array edges;
    for (std::size_t i = 0; i < graph.edges.size(); ++i)
        edges.emplace_back(buildDavEdge(i, graph.edges[i]));
    Dictionary options = kernel_graph::commonRootOptions(graph.direction);
    options.set("dav.randomSeed", "1");
    return Dictionary{{"id", "root"},
                      {"layoutOptions", std::move(options)},
                      {"children", std::move(children)},
                      {"edges", std::move(edges)}};
}

std::optional<std::string> findSubgraph(std::string_view nodeId,
                                        const graph::SubgraphList& subgraphs) {
    for (const auto& subgraph : subgraphs) {
        if (auto found = findSubgraph(nodeId, subgraph->children))
            return found;
        for (const auto& id : subgraph->nodeIds)
            if (id == nodeId)
                return subgraph->id;
    }
    return std::nullopt;
}

bool subgraphContainsNode(const graph::MermaidSubgraph& subgraph, std::string_view nodeId) {
    for (const auto& id : subgraph.nodeIds)
        if (id == nodeId)
            return true;
    for (const auto& child : subgraph.children)
        if (subgraphContainsNode(*child, nodeId))
            return true;
    return false;
}

std::set<std::string> collectSubgraphNodeIds(const graph::MermaidSubgraph& subgraph) {
    std::set<std::string> ids;
    kernel_graph::collectIds(subgraph, ids);
    return ids;
}

std::map<std::string, std::set<std::string>>
subgraphNodeIdsById(const graph::SubgraphList& subgraphs) {
    std::map<std::string, std::set<std::string>> byId;
    kernel_graph::collectById(subgraphs, byId);
    return byId;
}

} // namespace mermaid
