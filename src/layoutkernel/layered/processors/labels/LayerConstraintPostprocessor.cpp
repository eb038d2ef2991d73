/*
 * Puts nodes with a layer constraint into the outer layers once layers exist, in two steps on the
 * same graph. Nodes already in layers are moved first; nodes stored under HIDDEN_NODES come back
 * second, so their separate layers end up outside the label layers added by the first step. Each
 * step collects nodes in layers that are not yet in graph.layers and inserts only those that
 * received a node.
 */
#include "layoutkernel/layered/processors/labels/LayerConstraintPostprocessor.hpp"

#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/layered/processors/labels/LabelProcessorSupport.hpp"

#include <algorithm>

namespace layout {

using labelsupport::layerConstraintOf;

void LayerConstraintPostprocessor::process(LGraph& graph, IDavProgressMonitor& monitor) {
    monitor.begin("Layer constraint postprocessing", 1);
    if (!graph.layers.empty())
        moveConstrainedNodes(graph);
    if (graph.hasProperty(InternalProperties::HIDDEN_NODES))
        restoreHiddenNodes(graph);
    monitor.done();
}

void LayerConstraintPostprocessor::moveConstrainedNodes(LGraph& graph) {
    LayerRef first = graph.layers.front();
    LayerRef last = graph.layers.back();
    // Kept out of graph.layers until the moves are done, so neither one can be mistaken for the
    // first or last layer or be dropped as empty.
    LayerRef frontLabels = Layer::create(graph);
    LayerRef backLabels = Layer::create(graph);
    // Every node is visited once, from where it stood after layering.
    for (const auto& nodes : graph.toNodeArray()) {
        for (const auto& node : nodes) {
            LayerConstraint c = layerConstraintOf(*node);
            if (c == LayerConstraint::FIRST) {
                // A label dummy feeding this node has to stay before it, and nothing lies before
                // the first layer, so it goes to the extra front layer.
                node->setLayer(first.get());
                for (const auto& edge : node->getIncomingEdges()) {
                    LPort* source = edge->getSource();
                    LNode* other = source ? source->getNode() : nullptr;
                    if (other && other->type == NodeType::label)
                        other->setLayer(frontLabels.get());
                }
            } else if (c == LayerConstraint::LAST) {
                node->setLayer(last.get());
                for (const auto& edge : node->getOutgoingEdges()) {
                    LPort* target = edge->getTarget();
                    LNode* other = target ? target->getNode() : nullptr;
                    if (other && other->type == NodeType::label)
                        other->setLayer(backLabels.get());
                }
            }
        }
    }
    // The old first and last layers get no exemption: either goes too if its nodes all moved away.
    std::erase_if(graph.layers, [](const LayerRef& layer) { return layer->nodes.empty(); });
    if (!frontLabels->nodes.empty())
        graph.layers.insert(graph.layers.begin(), frontLabels);
    if (!backLabels->nodes.empty())
        graph.layers.push_back(backLabels);
}

void LayerConstraintPostprocessor::restoreHiddenNodes(LGraph& graph) {
    const Value& value = valueOf(graph, InternalProperties::HIDDEN_NODES);
    if (!value.arrayValue())
        return;
    LayerRef firstSeparate = Layer::create(graph);
    LayerRef lastSeparate = Layer::create(graph);
    for (const auto& node : elementsOf<LNode>(value)) {
        LayerConstraint c = layerConstraintOf(*node);
        if (c == LayerConstraint::FIRST_SEPARATE)
            node->setLayer(firstSeparate.get());
        else if (c == LayerConstraint::LAST_SEPARATE)
            node->setLayer(lastSeparate.get());
        for (const auto& edge : node->getConnectedEdges()) {
            // Only edges cut at one end need work. An edge between two hidden nodes is whole again
            // once the first of them is handled, so the second skips it.
            if (edge->getSource() && edge->getTarget())
                continue;
            LPort* opposite =
                elementIn<LPort>(valueOf(*edge, InternalProperties::ORIGINAL_OPPOSITE_PORT));
            // The end that is still set belongs to the hidden node; the remembered port fills the
            // other one.
            if (edge->getTarget())
                edge->setSource(opposite);
            else
                edge->setTarget(opposite);
        }
    }
    if (!firstSeparate->nodes.empty())
        graph.layers.insert(graph.layers.begin(), firstSeparate);
    if (!lastSeparate->nodes.empty())
        graph.layers.push_back(lastSeparate);
}

} // namespace layout
