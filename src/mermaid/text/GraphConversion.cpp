#include "mermaid/text/GraphConversion.hpp"
#include "mermaid/parse/LabelText.hpp"

#include "mermaid/parse/GraphModel.hpp"

#include <algorithm>
#include <unordered_map>

namespace mermaid::text {

namespace graph_conversion_cpp {

struct Builder {
    AsciiGraph& graph;
    const std::unordered_map<std::string, std::size_t>& nodeIndex;
    std::vector<const graph::MermaidSubgraph*> inputs; // paired with graph.subgraphs

    std::size_t build(const graph::MermaidSubgraph& input, std::optional<std::size_t> parent) {
        AsciiSubgraph subgraph;
        subgraph.name = stripFormattingTags(input.label);
        subgraph.parent = parent;
        if (input.direction)
            subgraph.direction = (*input.direction == graph::Direction::LR ||
                                  *input.direction == graph::Direction::RL)
                                     ? "LR"
                                     : "TD";
        for (const std::string& id : input.nodeIds) {
            const auto found = nodeIndex.find(id);
            if (found != nodeIndex.end())
                subgraph.nodes.push_back(found->second);
        }
        const std::size_t index = graph.subgraphs.size();
        graph.subgraphs.push_back(std::move(subgraph));
        inputs.push_back(&input);
        for (const auto& child : input.children) {
            if (!child)
                continue;
            const std::size_t childIndex = build(*child, index);
            graph.subgraphs[index].children.push_back(childIndex);
            const std::vector<std::size_t> childNodes = graph.subgraphs[childIndex].nodes;
            auto& own = graph.subgraphs[index].nodes;
            for (std::size_t node : childNodes)
                if (std::find(own.begin(), own.end(), node) == own.end())
                    own.push_back(node);
        }
        return index;
    }

    // The innermost subgraph that names a node owns it; between subgraphs that do not contain
    // one another, the one visited first.
    void claim(const graph::MermaidSubgraph& input, std::size_t& position,
               std::unordered_map<std::string, std::size_t>& owner) {
        const std::size_t self = position++;
        for (const auto& child : input.children)
            if (child)
                claim(*child, position, owner);
        for (const std::string& id : input.nodeIds)
            owner.emplace(id, self);
    }
};

bool isWithin(const AsciiGraph& graph, std::size_t subgraph, std::size_t ancestor) {
    std::optional<std::size_t> current = subgraph;
    while (current) {
        if (*current == ancestor)
            return true;
        current = graph.subgraphs[*current].parent;
    }
    return false;
}

} // namespace graph_conversion_cpp

AsciiGraph convertToAsciiGraph(const graph::MermaidGraph& parsed, const AsciiConfig& config) {
    AsciiGraph graph;
    graph.config = config;
    std::unordered_map<std::string, std::size_t> nodeIndex;
    for (const graph::NodeEntry& entry : parsed.nodesInOrder) {
        const auto found = nodeIndex.find(entry.id);
        AsciiNode node;
        node.name = entry.id;
        // A terminal shows no bold or italic: emphasis keeps its words, not its tags.
        node.displayLabel = stripFormattingTags(entry.node.label);
        node.shape = std::string(graph::rawValue(entry.node.shape));
        if (found != nodeIndex.end()) {
            // A repeated id replaces the earlier node's contents and keeps its place.
            node.index = graph.nodes[found->second].index;
            graph.nodes[found->second] = std::move(node);
            continue;
        }
        node.index = static_cast<long long>(graph.nodes.size());
        nodeIndex.emplace(entry.id, graph.nodes.size());
        graph.nodes.push_back(std::move(node));
    }
    graph_conversion_cpp::Builder builder{graph, nodeIndex, {}};
    for (const auto& top : parsed.subgraphs)
        if (top)
            builder.build(*top, std::nullopt);
    std::unordered_map<std::string, std::size_t> owner;
    std::size_t position = 0;
    for (const auto& top : parsed.subgraphs)
        if (top)
            builder.claim(*top, position, owner);
    std::unordered_map<std::size_t, std::size_t> nodeOwner;
    for (const auto& [id, subgraph] : owner) {
        const auto found = nodeIndex.find(id);
        if (found != nodeIndex.end())
            nodeOwner.emplace(found->second, subgraph);
    }
    for (std::size_t s = 0; s < graph.subgraphs.size(); ++s) {
        auto& nodes = graph.subgraphs[s].nodes;
        nodes.erase(std::remove_if(nodes.begin(), nodes.end(),
                                   [&](std::size_t node) {
                                       const auto found = nodeOwner.find(node);
                                       return found != nodeOwner.end() &&
                                              !graph_conversion_cpp::isWithin(graph, found->second,
                                                                              s);
                                   }),
                    nodes.end());
    }
    // A subgraph with nothing inside is given a blank member of its own (and of every subgraph
    // around it), so that it is placed and framed like any other and its edges have an end.
    // Its id names no node: the parser refuses a node under a subgraph's id.
    for (std::size_t s = 0; s < graph.subgraphs.size(); ++s) {
        if (!graph.subgraphs[s].nodes.empty())
            continue;
        AsciiNode standIn;
        standIn.name = builder.inputs[s]->id;
        // Sized as a node labelled with the title, the frame around it holds the title.
        standIn.displayLabel = graph.subgraphs[s].name;
        standIn.shape = "rectangle";
        standIn.standIn = true;
        standIn.index = static_cast<long long>(graph.nodes.size());
        const std::size_t node = graph.nodes.size();
        graph.nodes.push_back(std::move(standIn));
        for (std::optional<std::size_t> up = s; up; up = graph.subgraphs[*up].parent)
            graph.subgraphs[*up].nodes.push_back(node);
    }
    // An end that names a subgraph (a composite state) rather than a node reaches the subgraph as
    // a whole: its first member stands in for it as a target, its last as a source, so that
    // placement puts the subgraph after what leads into it and before what it leads to.
    std::unordered_map<std::string, std::size_t> subgraphIndex;
    for (std::size_t s = 0; s < builder.inputs.size(); ++s)
        subgraphIndex.try_emplace(builder.inputs[s]->id, s);
    auto end =
        [&](const std::string& id,
            bool source) -> std::optional<std::pair<std::size_t, std::optional<std::size_t>>> {
        if (const auto node = nodeIndex.find(id); node != nodeIndex.end())
            return std::pair{node->second, std::optional<std::size_t>{}};
        const auto subgraph = subgraphIndex.find(id);
        if (subgraph == subgraphIndex.end() || graph.subgraphs[subgraph->second].nodes.empty())
            return std::nullopt;
        const auto& members = graph.subgraphs[subgraph->second].nodes;
        return std::pair{source ? members.back() : members.front(),
                         std::optional<std::size_t>{subgraph->second}};
    };
    for (const graph::MermaidEdge& input : parsed.edges) {
        const auto from = end(input.source, true);
        const auto to = end(input.target, false);
        if (!from || !to)
            continue;
        AsciiEdge edge;
        edge.from = from->first;
        edge.to = to->first;
        edge.fromSubgraph = from->second;
        edge.toSubgraph = to->second;
        // A subgraph and a node of its own: no stand-in, the line joins the frame and the node.
        const auto holds = [&graph](std::size_t subgraph, std::size_t node) {
            const auto& members = graph.subgraphs[subgraph].nodes;
            return std::find(members.begin(), members.end(), node) != members.end();
        };
        // A subgraph and one nested in it, likewise: the line joins the two frames, and a member
        // of the nested one stands in for both ends.
        const auto encloses = [&graph](std::size_t outer, std::size_t inner) {
            for (auto up = graph.subgraphs[inner].parent; up; up = graph.subgraphs[*up].parent)
                if (*up == outer)
                    return true;
            return false;
        };
        if (edge.fromSubgraph && !edge.toSubgraph && holds(*edge.fromSubgraph, edge.to)) {
            edge.from = edge.to;
            edge.fromOwnFrame = true;
        } else if (edge.toSubgraph && !edge.fromSubgraph && holds(*edge.toSubgraph, edge.from)) {
            edge.to = edge.from;
            edge.toOwnFrame = true;
        } else if (edge.fromSubgraph && edge.toSubgraph &&
                   encloses(*edge.fromSubgraph, *edge.toSubgraph)) {
            edge.from = edge.to;
            edge.fromOwnFrame = true;
        } else if (edge.fromSubgraph && edge.toSubgraph &&
                   encloses(*edge.toSubgraph, *edge.fromSubgraph)) {
            edge.to = edge.from;
            edge.toOwnFrame = true;
        }
        edge.text = stripFormattingTags(input.label.value_or(""));
        edge.style = input.style == graph::EdgeStyle::dotted  ? AsciiEdgeStyle::dotted
                     : input.style == graph::EdgeStyle::thick ? AsciiEdgeStyle::thick
                                                              : AsciiEdgeStyle::solid;
        edge.hasArrowStart = input.hasArrowStart;
        edge.hasArrowEnd = input.hasArrowEnd;
        graph.edges.push_back(std::move(edge));
    }
    for (const auto& [nodeId, className] : parsed.classAssignments) {
        const auto node = nodeIndex.find(nodeId);
        const auto definition = parsed.classDefs.find(className);
        if (node == nodeIndex.end() || definition == parsed.classDefs.end())
            continue;
        AsciiNode& target = graph.nodes[node->second];
        target.styleClassName = className;
        target.styleClass = {className, {definition->second.begin(), definition->second.end()}};
    }
    return graph;
}

} // namespace mermaid::text
