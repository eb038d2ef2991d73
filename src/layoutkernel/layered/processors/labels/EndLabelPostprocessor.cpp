/*
 * Adds each node's position to its end-label cells, which until then are measured from the node's
 * own corner, and lets each cell set out its labels from the result. It covers normal and
 * external-port nodes that carry a cell record.
 */
#include "layoutkernel/layered/processors/labels/EndLabelPostprocessor.hpp"

#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/layered/graph/InternalProperties.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"

namespace layout {

void EndLabelPostprocessor::process(LGraph& graph, IDavProgressMonitor& monitor) {
    monitor.begin("End label post-processing", 1);
    std::vector<LNodeRef> nodes;
    for (const auto& layer : graph.layers)
        for (const auto& node : layer->nodes)
            if ((node->type == NodeType::normal || node->type == NodeType::externalPort) &&
                node->hasProperty(InternalProperties::END_LABELS))
                nodes.push_back(node);
    for (const auto& node : nodes)
        processNode(*node);
    monitor.done();
}

void EndLabelPostprocessor::processNode(LNode& node) {
    auto object = valueOf(node, InternalProperties::END_LABELS).as<std::shared_ptr<Object>>();
    auto* record = object ? dynamic_cast<EndLabelCells*>(object->get()) : nullptr;
    if (!record || record->cells.empty())
        return;
    // The shift has to come before applyLabelLayout, which works from the cell's rectangle.
    for (const auto& [port, cell] : record->cells) {
        cell->cellRectangle.x += node.position->x;
        cell->cellRectangle.y += node.position->y;
        cell->applyLabelLayout();
    }
    // Dropping the record keeps a second call from adding the node's position to the same cells
    // again.
    node.setProperty(InternalProperties::END_LABELS, Value());
}

} // namespace layout
