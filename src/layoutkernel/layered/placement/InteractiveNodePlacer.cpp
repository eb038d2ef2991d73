/*
 * Runs once over each layer from top to bottom, carrying the lower edge and type of the previous
 * node along. Nodes that are not of type normal take their recorded position first, or a computed
 * one if none is recorded; then the same minimum distance is applied to every node.
 */
#include "layoutkernel/layered/placement/InteractiveNodePlacer.hpp"

#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/layered/graph/InternalProperties.hpp"
#include "layoutkernel/layered/placement/BKNodePlacer.hpp"

#include <algorithm>
#include <limits>

namespace layout {

std::shared_ptr<LayeredConfiguration>
InteractiveNodePlacer::getLayoutProcessorConfiguration(LGraph& graph) {
    return hierarchyProcessingAdditions(graph);
}

void InteractiveNodePlacer::process(LGraph& graph, IDavProgressMonitor& monitor) {
    monitor.begin("Interactive node placement", 1);
    spacings = spacingsOf(graph);
    for (const auto& layer : graph.layers)
        placeNodes(*layer);
    monitor.done();
}

void InteractiveNodePlacer::placeNodes(Layer& layer) {
    std::shared_ptr<Spacings> table = spacings ? spacings : std::make_shared<Spacings>();
    double lowest = -std::numeric_limits<double>::infinity();
    NodeType above = NodeType::normal;
    for (const auto& node : layer.nodes) {
        if (node->getType() != NodeType::normal) {
            const Value* recorded =
                node->find(InternalProperties::ORIGINAL_DUMMY_NODE_POSITION.id());
            if (const double* y = recorded ? recorded->doubleValue() : nullptr) {
                node->getPosition().y = *y;
            } else {
                // At the top of a layer lowest is still minus infinity, so it is raised to 0
                // before a position is derived from it.
                lowest = std::max(lowest, 0.0);
                node->getPosition().y = lowest + table->getVerticalSpacing(node->getType(), above);
            }
        }
        double spacing = table->getVerticalSpacing(node->getType(), above);
        // With lowest 50, spacing 10 and a top margin of 5 the floor is 65: a node at 60 moves to
        // 65, one at 80 stays.
        double floor = lowest + spacing + node->getMargin().top;
        if (node->getPosition().y < floor)
            node->getPosition().y = floor;
        lowest = node->getPosition().y + node->getSize().y + node->getMargin().bottom;
        above = node->getType();
    }
}

} // namespace layout
