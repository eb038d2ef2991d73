/*
 * Makes two moves per layer from one snapshot of its node order: TOP nodes are shifted while the
 * snapshot is scanned, BOTTOM nodes are gathered and moved after the scan.
 */
#include "layoutkernel/layered/processors/core/InLayerConstraintProcessor.hpp"

#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/layered/graph/InternalProperties.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"

#include <optional>

namespace layout {

void InLayerConstraintProcessor::process(LGraph& graph, IDavProgressMonitor& monitor) {
    monitor.begin("Layer constraint edge reversal", 1);
    for (const auto& layer : graph.layers) {
        // The snapshot also keeps every node alive while it is briefly out of the layer.
        const std::vector<LNodeRef> nodes = layer->nodes;
        std::optional<int> insertionIndex;
        std::vector<LNodeRef> bottomNodes;
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            const LNodeRef& node = nodes[i];
            auto constraint = valueOf(*node, InternalProperties::IN_LAYER_CONSTRAINT)
                                  .as<InLayerConstraint>()
                                  .value_or(InLayerConstraint::NONE);
            if (!insertionIndex) {
                // Set at the first node that is not TOP, so a leading run of TOP nodes stays put.
                // For A, T1, B, T2 it becomes 0; T1 then goes to 0 and T2 to 1, giving T1, T2, A,
                // B.
                if (constraint != InLayerConstraint::TOP)
                    insertionIndex = static_cast<int>(i);
            } else if (constraint == InLayerConstraint::TOP) {
                // The node stands behind the insertion index, so taking it out does not shift that
                // index.
                node->setLayer(nullptr);
                node->setLayer(*insertionIndex, *layer);
                ++*insertionIndex;
            }
            if (constraint == InLayerConstraint::BOTTOM)
                bottomNodes.push_back(node);
        }
        for (const auto& node : bottomNodes) {
            removeIdentical(layer->nodes, node.get());
            node->setLayer(nullptr);
            node->setLayer(layer.get());
        }
    }
    monitor.done();
}

} // namespace layout
