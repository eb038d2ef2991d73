#include "layoutkernel/layered/processors/hierarchy/ConstraintsPostprocessor.hpp"

#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"

namespace layout {

void ConstraintsPostprocessor::process(LGraph& graph, IDavProgressMonitor& monitor) {
    monitor.begin("Constraints Postprocessor", 1);
    // Layers of dummies only get no id, so the ids of the real layers stay consecutive.
    std::int64_t layerIndex = 0;
    for (const LayerRef& layer : graph.layers) {
        std::int64_t position = 0;
        for (const LNodeRef& node : layer->nodes) {
            if (node->type != NodeType::normal)
                continue;
            node->setProperty(LayeredOptions::LAYERING_LAYER_ID, layerIndex);
            node->setProperty(LayeredOptions::CROSSING_MINIMIZATION_POSITION_ID, position);
            ++position;
        }
        if (position > 0)
            ++layerIndex;
    }
    monitor.done();
}

} // namespace layout
