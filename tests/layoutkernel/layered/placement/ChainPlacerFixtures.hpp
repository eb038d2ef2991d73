#pragma once
// Layered graphs for the placers that straighten chains (linear segments, network simplex), and
// the checks every placement must pass whatever the graph.

#include "layoutkernel/layered/graph/InternalProperties.hpp"
#include "layoutkernel/layered/graph/LGraph.hpp"
#include "layoutkernel/layered/graph/LayeredSpacings.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace layout::testing {

// A layered graph built layer by layer; edges leave by an east port and arrive at a west port.
struct ChainGraph {
    LGraphRef graph = LGraph::create();
    std::vector<std::vector<LNodeRef>> nodes;

    ChainGraph() = default;
    explicit ChainGraph(const std::vector<int>& layerSizes, double height = 10) {
        for (int count : layerSizes) {
            addLayer();
            for (int i = 0; i < count; ++i)
                add(NodeType::normal, height);
        }
    }
    void addLayer() {
        graph->addLayer();
        nodes.emplace_back();
    }
    /// A node at the end of the last layer.
    LNode& add(NodeType type, double height = 10) {
        auto n = LNode::create(*graph);
        n->setType(type);
        n->getSize() = KVector(20, height);
        n->setLayer(graph->layers.back().get());
        nodes.back().push_back(n);
        return *n;
    }
    LNode& at(int layer, int index) {
        return *nodes[static_cast<std::size_t>(layer)][static_cast<std::size_t>(index)];
    }
    LEdge& connect(LNode& from, LNode& to, double fromY = 5, double toY = 5) {
        auto source = LPort::create();
        source->setNode(&from);
        source->side = PortSide::EAST;
        source->getPosition().y = fromY;
        auto target = LPort::create();
        target->setNode(&to);
        target->side = PortSide::WEST;
        target->getPosition().y = toY;
        auto e = LEdge::create();
        e->setSource(source.get());
        e->setTarget(target.get());
        return *e;
    }
    void useSpacings() {
        graph->setProperty(InternalProperties::SPACINGS, std::make_shared<Spacings>(*graph));
    }
    std::vector<double> positions() const {
        std::vector<double> result;
        for (const auto& layer : graph->layers)
            for (const auto& n : layer->nodes)
                result.push_back(n->getPosition().y);
        return result;
    }
};

/// A reproducible graph whose edges join neighbouring layers only; about one node in three is a
/// long-edge dummy, so chains of dummies form, branch and cross.
inline ChainGraph randomChainGraph(int layers, int width, unsigned seed) {
    unsigned state = seed;
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return (state >> 8) & 0xffffu;
    };
    ChainGraph g;
    for (int i = 0; i < layers; ++i) {
        g.addLayer();
        int count = 1 + static_cast<int>(next() % static_cast<unsigned>(width));
        for (int k = 0; k < count; ++k) {
            bool dummy = next() % 3 == 0;
            LNode& n =
                g.add(dummy ? NodeType::longEdge : NodeType::normal, dummy ? 0 : 5 + next() % 30);
            n.getMargin().top = dummy ? 0 : next() % 3;
            n.getMargin().bottom = dummy ? 0 : next() % 3;
        }
    }
    for (int i = 0; i + 1 < layers; ++i) {
        const auto& left = g.nodes[static_cast<std::size_t>(i)];
        const auto& right = g.nodes[static_cast<std::size_t>(i) + 1];
        int edges = static_cast<int>(left.size() + right.size());
        for (int k = 0; k < edges; ++k) {
            LNode& a = *left[next() % left.size()];
            LNode& b = *right[next() % right.size()];
            g.connect(a, b, a.getSize().y > 0 ? next() % 5 : 0, b.getSize().y > 0 ? next() % 5 : 0);
        }
    }
    return g;
}

/// Every layer keeps its node order and leaves at least the vertical spacing between the margins
/// of neighbouring nodes (less a rounding tolerance).
inline void expectLayersKeepOrderAndSpacing(const LGraph& graph, const std::string& name,
                                            double tolerance = 0.01) {
    Spacings spacings(const_cast<LGraph&>(graph));
    for (std::size_t l = 0; l < graph.layers.size(); ++l) {
        const auto& nodes = graph.layers[l]->nodes;
        for (std::size_t i = 1; i < nodes.size(); ++i) {
            const LNode& upper = *nodes[i - 1];
            const LNode& lower = *nodes[i];
            double upperBottom =
                upper.getPosition().y + upper.getSize().y + upper.getMargin().bottom;
            double lowerTop = lower.getPosition().y - lower.getMargin().top;
            double gap = spacings.getVerticalSpacing(upper, lower);
            EXPECT_GE(lowerTop - upperBottom, gap - tolerance)
                << name << ": layer " << l << ", nodes " << i - 1 << " and " << i;
        }
    }
}

} // namespace layout::testing
