#pragma once
// Layered graphs built layer by layer for the crossing-minimisation tests, with a brute-force
// crossing count to check the counters against.

#include "layoutkernel/core/math/Random.hpp"
#include "layoutkernel/layered/graph/LGraph.hpp"

#include <cstdint>
#include <vector>

namespace layout::testing {

struct LayeredBuilder {
    LGraphRef graph = LGraph::create();

    explicit LayeredBuilder(int layerCount) {
        for (int i = 0; i < layerCount; ++i)
            graph->addLayer();
    }
    Layer& layer(int index) { return *graph->layers[static_cast<std::size_t>(index)]; }
    LNode& node(int layerIndex, NodeType type = NodeType::normal) {
        auto n = LNode::create(*graph);
        n->type = type;
        n->setLayer(&layer(layerIndex));
        return *n;
    }
    /// A new port on the node's side; ports must be added side by side in clockwise order
    /// (north, east, south, west) for the side views to hold.
    static LPort& port(LNode& node, PortSide side) {
        auto p = LPort::create();
        p->setNode(&node);
        p->setSide(side);
        node.portSidesCached = false;
        return *p;
    }
    static LEdge& edge(LPort& from, LPort& to) {
        auto e = LEdge::create();
        e->setSource(&from);
        e->setTarget(&to);
        return *e;
    }
    /// Numbers ports 0 .. P - 1 over the whole graph, layers by index and nodes by their index in
    /// their layer;
    /// returns P.
    std::int64_t number() {
        std::int64_t ports = 0;
        std::int64_t layerIndex = 0;
        for (const auto& l : graph->layers) {
            l->id = layerIndex++;
            std::int64_t index = 0;
            for (const auto& n : l->nodes) {
                n->id = index++;
                for (const auto& p : n->ports)
                    p->id = ports++;
            }
        }
        return ports;
    }
    std::vector<std::vector<LNodeRef>> order() const { return graph->toNodeArray(); }
};

/// The vertical place of a port on its layer's face: node index first, then the place on the
/// side (east ports run down in list order, west ports run up in list order).
inline std::pair<int, int> verticalPlace(const LPort& port) {
    LNode* node = port.getNode();
    auto side = node->getPortSideView(port.side);
    int index = 0;
    for (int i = 0; i < static_cast<int>(side.size()); ++i)
        if (side[static_cast<std::size_t>(i)].get() == &port)
            index = i;
    return {node->getIndex(), port.side == PortSide::WEST ? -index : index};
}

/// Every pair of edges from the left layer's east ports to the right layer's west ports that
/// cross strictly; edges meeting at a port do not cross.
inline std::int64_t bruteForceCrossings(const Layer& left) {
    std::vector<std::pair<std::pair<int, int>, std::pair<int, int>>> ends;
    for (const auto& n : left.nodes)
        for (const auto& p : n->getPortSideView(PortSide::EAST))
            for (const auto& e : p->outgoingEdges)
                ends.push_back({verticalPlace(*e->getSource()), verticalPlace(*e->getTarget())});
    std::int64_t crossings = 0;
    for (std::size_t i = 0; i < ends.size(); ++i)
        for (std::size_t j = i + 1; j < ends.size(); ++j) {
            auto [a1, b1] = ends[i];
            auto [a2, b2] = ends[j];
            if ((a1 < a2 && b1 > b2) || (a1 > a2 && b1 < b2))
                ++crossings;
        }
    return crossings;
}

/// Two layers of 1 to 6 nodes with up to 3 east (left) or west (right) ports each and random
/// edges between them, drawn from the kernel's generator.
inline LayeredBuilder randomTwoLayers(Random& random, int maxEdges) {
    LayeredBuilder b(2);
    std::vector<LPort*> east, west;
    for (int side = 0; side < 2; ++side) {
        auto nodes = 1 + random.nextInt(6);
        for (int i = 0; i < nodes; ++i) {
            LNode& n = b.node(side);
            auto ports = random.nextInt(4);
            for (int k = 0; k < ports; ++k)
                (side == 0 ? east : west)
                    .push_back(
                        &LayeredBuilder::port(n, side == 0 ? PortSide::EAST : PortSide::WEST));
        }
    }
    if (!east.empty() && !west.empty()) {
        auto edges = random.nextInt(maxEdges + 1);
        for (int i = 0; i < edges; ++i)
            LayeredBuilder::edge(
                *east[static_cast<std::size_t>(random.nextInt(static_cast<int>(east.size())))],
                *west[static_cast<std::size_t>(random.nextInt(static_cast<int>(west.size())))]);
    }
    return b;
}

} // namespace layout::testing
