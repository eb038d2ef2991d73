/*
 * Walks the layers once, storing the size of each and tracking the smallest top and greatest
 * bottom among them. A layer's height comes from its first and last node alone, so its nodes have
 * to be placed already and be listed from top to bottom.
 */
#include "layoutkernel/layered/processors/core/LayerSizeAndGraphHeightCalculator.hpp"

#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"

#include <algorithm>
#include <limits>

namespace layout {

void LayerSizeAndGraphHeightCalculator::process(LGraph& graph, IDavProgressMonitor& monitor) {
    monitor.begin("Layer size calculation", 1);
    auto surrounding =
        valueOf(graph, LayeredOptions::SPACING_PORTS_SURROUNDING).as<std::shared_ptr<Spacing>>();
    const Spacing* portsSurrounding = surrounding && *surrounding ? surrounding->get() : nullptr;
    double minY = std::numeric_limits<double>::infinity();
    double maxY = -std::numeric_limits<double>::infinity();
    bool anyNodes = false;
    for (const auto& layer : graph.layers) {
        KVector& size = *layer->size;
        size.set(0, 0);
        // An empty layer keeps the size 0 by 0 and has no say in the graph's extent.
        if (layer->nodes.empty())
            continue;
        anyNodes = true;
        for (const auto& node : layer->nodes)
            size.x = std::max(size.x, node->size->x + node->margin->left + node->margin->right);
        const LNode& first = *layer->nodes.front();
        double top = first.position->y - first.margin->top;
        // An external port dummy at the end of a layer also claims the spacing around ports, if
        // that option is set.
        if (first.type == NodeType::externalPort && portsSurrounding)
            top -= portsSurrounding->top;
        const LNode& last = *layer->nodes.back();
        double bottom = last.position->y + last.size->y + last.margin->bottom;
        if (last.type == NodeType::externalPort && portsSurrounding)
            bottom += portsSurrounding->bottom;
        size.y = bottom - top;
        minY = std::min(minY, top);
        maxY = std::max(maxY, bottom);
    }
    // Without nodes the bounds are still infinite and would give an infinite negative height.
    if (!anyNodes)
        minY = maxY = 0;
    graph.size->y = maxY - minY;
    // Shifts the topmost edge to 0: a top of -5 and a bottom of 40 give height 45 and add 5 to the
    // offset.
    graph.offset->y -= minY;
    monitor.done();
}

} // namespace layout
