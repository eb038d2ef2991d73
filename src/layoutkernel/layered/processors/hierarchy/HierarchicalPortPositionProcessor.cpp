/*
 * Sets only the y of east and west external port dummies in the outermost layers. The graph's own
 * port constraints gate the work: unless they are fixedRatio or fixedPos, the layers stay
 * untouched.
 */
#include "layoutkernel/layered/processors/hierarchy/HierarchicalPortPositionProcessor.hpp"

#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/layered/processors/hierarchy/ExternalPortDummies.hpp"

namespace layout {

void HierarchicalPortPositionProcessor::process(LGraph& graph, IDavProgressMonitor& monitor) {
    monitor.begin("Hierarchical port position processing", 1);
    if (!graph.layers.empty()) {
        LayerRef first = graph.layers.front();
        fixCoordinates(*first, graph);
        // With one layer, front and back are the same layer, which is then handled once.
        if (graph.layers.size() > 1)
            fixCoordinates(*graph.layers.back(), graph);
    }
    monitor.done();
}

void HierarchicalPortPositionProcessor::fixCoordinates(Layer& layer, LGraph& graph) {
    auto constraints = extport::portConstraints(graph);
    if (constraints != PortConstraints::fixedRatio && constraints != PortConstraints::fixedPos)
        return;
    const double height = graph.getActualSize().y;
    for (const LNodeRef& node : layer.nodes) {
        if (!extport::isExternalOn(*node, PortSide::EAST, PortSide::WEST))
            continue;
        double ratioOrPosition = extport::ratioOrPosition(*node);
        double anchorY = extport::portAnchor(*node).y;
        // For a height of 200, ratio 0.25 and anchor 5 give 45; a fixed position of 50 gives 45
        // too.
        double y = constraints == PortConstraints::fixedRatio ? height * ratioOrPosition - anchorY
                                                              : ratioOrPosition - anchorY;
        // Node positions leave out the graph's top padding and offset: with 10 and 2, the 45
        // becomes 33.
        if (LGraph* g = node->getGraph())
            y -= g->padding->top + g->offset->y;
        node->position->y = y;
    }
}

} // namespace layout
