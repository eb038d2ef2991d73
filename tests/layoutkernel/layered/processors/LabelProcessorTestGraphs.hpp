#pragma once
// Hand-built layered graphs for the label and layer-constraint processor tests: nodes in layers
// (or layerless), ports on given sides, edges between ports, labels of given sizes.

#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/layered/graph/InternalProperties.hpp"
#include "layoutkernel/layered/graph/LGraph.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace layout::testing {

struct LabelGraph {
    LGraphRef graph = LGraph::create();

    Layer& layer(std::size_t index) {
        while (graph->layers.size() <= index)
            graph->addLayer();
        return *graph->layers[index];
    }
    /// A node appended to the layer, or to the layerless nodes for a negative index.
    LNodeRef node(int layerIndex, const std::string& name = "", NodeType type = NodeType::normal,
                  KVector size = {}) {
        auto n = LNode::create(*graph);
        n->type = type;
        n->size->set(size);
        if (!name.empty())
            n->labels.push_back(LLabel::create(name));
        if (layerIndex < 0)
            graph->layerlessNodes.push_back(n);
        else
            n->setLayer(&layer(static_cast<std::size_t>(layerIndex)));
        return n;
    }
    static LPortRef port(LNode& node, PortSide side = PortSide::UNDEFINED, KVector position = {},
                         KVector anchor = {}) {
        auto p = LPort::create();
        p->side = side;
        p->position->set(position);
        p->anchor->set(anchor);
        p->setNode(&node);
        return p;
    }
    static LEdgeRef edge(LPort& source, LPort& target) {
        auto e = LEdge::create();
        e->setSource(&source);
        e->setTarget(&target);
        return e;
    }
    /// An edge between two nodes through new ports (EAST on the source, WEST on the target).
    static LEdgeRef connect(LNode& source, LNode& target) {
        return edge(*port(source, PortSide::EAST), *port(target, PortSide::WEST));
    }
    static LLabelRef label(LEdge& edge, EdgeLabelPlacement placement, KVector size = {10, 10},
                           const std::string& text = "") {
        auto l = LLabel::create(text);
        l->size->set(size);
        l->setProperty(LayeredOptions::EDGE_LABELS_PLACEMENT, placement);
        edge.labels.push_back(l);
        return l;
    }
    static std::string name(const LNode* node) {
        return node && !node->labels.empty() ? node->labels.front()->text : "?";
    }
    /// The layers as lists of node names.
    std::vector<std::vector<std::string>> layerNames() const {
        std::vector<std::vector<std::string>> result;
        for (const auto& l : graph->layers) {
            result.emplace_back();
            for (const auto& n : l->nodes)
                result.back().push_back(name(n.get()));
        }
        return result;
    }
};

/// Runs a processor with a fresh monitor and returns the task it reported ("" for none).
template <typename P> std::string runProcessor(P&& processor, LGraph& graph) {
    BasicProgressMonitor monitor;
    processor.process(graph, monitor);
    EXPECT_FALSE(monitor.isRunning());
    return monitor.taskName();
}

} // namespace layout::testing
