/*
 * Visits layerless nodes as well as those in layers, so it works before and after layering. Where
 * sides are fixed it only fills gaps; elsewhere it assigns the sides anew and then fixes them.
 */
#include "layoutkernel/layered/processors/core/PortSideProcessor.hpp"

#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/layered/graph/InternalProperties.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"

namespace layout {

void PortSideProcessor::process(LGraph& graph, IDavProgressMonitor& monitor) {
    monitor.begin("Port side processing", 1);
    for (const auto& node : graph.layerlessNodes)
        processNode(*node);
    for (const auto& layer : graph.layers)
        for (const auto& node : layer->nodes)
            processNode(*node);
    monitor.done();
}

void PortSideProcessor::processNode(LNode& node) {
    // Unset constraints count as free, so such a node gets new sides for its ports.
    auto constraints = valueOf(node, LayeredOptions::PORT_CONSTRAINTS).as<PortConstraints>();
    bool sidesFixed = constraints && (*constraints == PortConstraints::fixedSide ||
                                      *constraints == PortConstraints::fixedOrder ||
                                      *constraints == PortConstraints::fixedRatio ||
                                      *constraints == PortConstraints::fixedPos);
    if (sidesFixed) {
        for (const auto& port : node.ports)
            if (port->side == PortSide::UNDEFINED)
                setPortSide(*port);
        return;
    }
    for (const auto& port : node.ports)
        setPortSide(*port);
    node.setProperty(LayeredOptions::PORT_CONSTRAINTS, Value(PortConstraints::fixedSide));
}

void PortSideProcessor::setPortSide(LPort& port) {
    // The external port's side takes precedence over the direction of the edges.
    if (auto* dummy = elementIn<LNode>(valueOf(port, InternalProperties::PORT_DUMMY))) {
        port.side =
            dummy->getProperty(InternalProperties::EXT_PORT_SIDE).value_or(PortSide::UNDEFINED);
        return;
    }
    // Two incoming edges and one outgoing give a net flow of 1 and so WEST; a port without edges
    // has 0 and goes WEST too.
    port.side = port.getNetFlow() < 0 ? PortSide::EAST : PortSide::WEST;
}

} // namespace layout
