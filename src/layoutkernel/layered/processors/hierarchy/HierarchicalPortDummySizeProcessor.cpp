/*
 * Splits the north and south external port dummies of each layer into two lists and assigns widths
 * in layer order, rising for north and falling for south.
 */
#include "layoutkernel/layered/processors/hierarchy/HierarchicalPortDummySizeProcessor.hpp"

#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/layered/processors/hierarchy/ExternalPortDummies.hpp"

namespace layout {

namespace {

// East ports move along with the width, so that edges start at the dummy's right border.
void setWidth(LNode& dummy, double width) {
    dummy.setProperty(LayeredOptions::ALIGNMENT, Alignment::center);
    dummy.size->x = width;
    for (const LPortRef& port : dummy.ports)
        if (port->side == PortSide::EAST)
            port->position->x = width;
}

} // namespace

void HierarchicalPortDummySizeProcessor::process(LGraph& graph, IDavProgressMonitor& monitor) {
    monitor.begin("Hierarchical port dummy size processing", 1);
    // Centred dummies share a width difference between both sides, so twice the spacing shifts
    // neighbouring right borders by one full spacing.
    const double step =
        2 * extport::number(graph, LayeredOptions::SPACING_EDGE_EDGE_BETWEEN_LAYERS);
    for (const LayerRef& layer : graph.layers) {
        std::vector<LNode*> north, south;
        for (const LNodeRef& node : layer->nodes) {
            if (!extport::isExternalPortDummy(*node))
                continue;
            PortSide side = extport::side(*node);
            if (side == PortSide::NORTH)
                north.push_back(node.get());
            else if (side == PortSide::SOUTH)
                south.push_back(node.get());
        }
        double width = 0;
        for (LNode* dummy : north) {
            setWidth(*dummy, width);
            width += step;
        }
        // With a step of 20, three north dummies get 0, 20 and 40, and three south dummies get 40,
        // 20 and 0.
        width = step * (static_cast<double>(south.size()) - 1);
        for (LNode* dummy : south) {
            setWidth(*dummy, width);
            width -= step;
        }
    }
    monitor.done();
}

} // namespace layout
