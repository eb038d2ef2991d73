/*
 * Works in two passes. The first gives the normal nodes, seen through an adapter, to the common
 * calculator one at a time. The second runs only if the graph is marked as having external ports,
 * and stacks the labels of each external port dummy from top to bottom. Placement options are read
 * once from the graph and passed down, while the spacings are read from each dummy.
 */
#include "layoutkernel/layered/processors/core/LabelAndNodeSizeProcessor.hpp"

#include "layoutkernel/common/nodes/NodeLabelAndSizeCalculator.hpp"
#include "layoutkernel/core/CoreOptions.hpp"
#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/layered/graph/InternalProperties.hpp"
#include "layoutkernel/layered/graph/LGraphAdapters.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"

#include <algorithm>

namespace layout {

void LabelAndNodeSizeProcessor::process(LGraph& graph, IDavProgressMonitor& monitor) {
    monitor.begin("Node and Port Label Placement and Node Sizing", 1);
    // The filter keeps dummies out of the loop below; external port dummies get their labels in
    // the second pass.
    auto adapter = LGraphAdapters::adapt(graph.shared(), true, true, [](const LNode& node) {
        return node.type == NodeType::normal;
    });
    for (const auto& node : adapter->getNodes())
        NodeLabelAndSizeCalculator::process(*adapter, node, true, false);

    if (graphPropertiesOf(graph).has(GraphProperties::EXTERNAL_PORTS)) {
        // An unset or unreadable placement falls back to the option's default, and if there is
        // none to a default-constructed value.
        auto placement = valueOf(graph, LayeredOptions::PORT_LABELS_PLACEMENT)
                             .as<PortLabelPlacement>()
                             .value_or(CoreOptions::PORT_LABELS_PLACEMENT.getDefault().value_or(
                                 PortLabelPlacement{}));
        bool placeNextToPort = placement.contains(PortLabelPlacement::nextToPortIfPossible());
        bool treatAsGroup =
            graph.getProperty(CoreOptions::PORT_LABELS_TREAT_AS_GROUP).value_or(true);
        for (const auto& layer : graph.layers)
            for (const auto& node : layer->nodes)
                if (node->type == NodeType::externalPort)
                    placeExternalPortDummyLabels(*node, placement, placeNextToPort, treatAsGroup);
    }
    monitor.done();
}

// Works on the dummy's first port alone. A dummy without ports, or whose first port has no labels,
// is left as it is.
void LabelAndNodeSizeProcessor::placeExternalPortDummyLabels(LNode& dummy,
                                                             PortLabelPlacement placement,
                                                             bool placeNextToPort,
                                                             bool treatAsGroup) {
    if (dummy.ports.empty())
        return;
    LPort& port = *dummy.ports.front();
    if (port.labels.empty())
        return;
    double h = readDouble(dummy, LayeredOptions::SPACING_LABEL_PORT_HORIZONTAL).value_or(0);
    double v = readDouble(dummy, LayeredOptions::SPACING_LABEL_PORT_VERTICAL).value_or(0);
    double s = readDouble(dummy, LayeredOptions::SPACING_LABEL_LABEL).value_or(0);
    double dw = dummy.size->x, dh = dummy.size->y;
    double px = port.position->x, py = port.position->y;

    // The stack is as wide as its widest label, and its height counts the gaps between labels but
    // none around them: heights 10 and 12 with a gap of 2 give 24.
    double maxWidth = 0, totalHeight = 0;
    for (std::size_t i = 0; i < port.labels.size(); ++i) {
        maxWidth = std::max(maxWidth, port.labels[i]->size->x);
        totalHeight += port.labels[i]->size->y + (i > 0 ? s : 0);
    }
    // Without grouping only the first label is centred and the rest follow below it. In a dummy 20
    // high with its port at 0, labels of 10 and 12 with gap 2 start at -2 as a group, otherwise at
    // 5.
    double centredHeight = treatAsGroup ? totalHeight : port.labels.front()->size->y;
    PortSide side =
        dummy.getProperty(InternalProperties::EXT_PORT_SIDE).value_or(PortSide::UNDEFINED);

    // Both stay 0 if the placement is neither inside nor outside, or if the side is undefined.
    double x = 0, y = 0;
    if (placement.contains(PortLabelPlacement::inside())) {
        bool hasEdges = !port.incomingEdges.empty() || !port.outgoingEdges.empty();
        // Centred labels would lie in the way of an edge, so a port with edges gets its stack
        // below the dummy instead. Subtracting py makes the value relative to the port: dh 20, v 3
        // and py 4 give 19.
        double besideY = placeNextToPort && !hasEdges ? (dh - centredHeight) / 2 - py : v + dh - py;
        switch (side) {
        case PortSide::NORTH:
            x = (dw - maxWidth) / 2 - px;
            y = v;
            break;
        case PortSide::SOUTH:
            x = (dw - maxWidth) / 2 - px;
            // The stack has to end above the port, so it is raised by its whole height: v 3 and
            // height 24 start it at -27 and end it at -3.
            y = -v - totalHeight;
            break;
        case PortSide::EAST:
            x = -h - maxWidth;
            y = besideY;
            break;
        case PortSide::WEST:
            x = h;
            y = besideY;
            break;
        case PortSide::UNDEFINED:
            break;
        }
    } else if (placement.contains(PortLabelPlacement::outside())) {
        switch (side) {
        case PortSide::NORTH:
        case PortSide::SOUTH:
            x = h + px;
            break;
        case PortSide::EAST:
        case PortSide::WEST:
            // Here connections to external nodes decide, not whether the port has edges as in the
            // inside case.
            y = placeNextToPort && !port.connectedToExternalNodes ? (dh - centredHeight) / 2 - py
                                                                  : v + py;
            break;
        case PortSide::UNDEFINED:
            break;
        }
    }
    // The labels share one x, so they are left-aligned; only y advances.
    for (const auto& label : port.labels) {
        label->position->set(x, y);
        y += s + label->size->y;
    }
}

} // namespace layout
