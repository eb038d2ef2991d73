/*
 * Goes through the layerless nodes, installs a holder where one is needed, detaches the loop edges
 * and then, if portsMayBeHidden agrees, the ports left without a purpose. The holder is the record
 * of all this, and later steps rely on it to undo the changes.
 */
#include "layoutkernel/layered/processors/selfloops/SelfLoopPreProcessor.hpp"

#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/layered/graph/InternalProperties.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"
#include "layoutkernel/layered/processors/selfloops/SelfLoopHolder.hpp"

namespace layout {

namespace {

bool portsMayBeHidden(const LNode& node) {
    auto constraints = valueOf(node, LayeredOptions::PORT_CONSTRAINTS).as<PortConstraints>();
    // A fixed port order has to count every port, so none may drop out. Constraints that are unset
    // do not block hiding.
    if (constraints && isOrderFixed(*constraints))
        return false;
    if (const LGraph* nested = node.getNestedGraph()) {
        auto props = graphPropertiesOf(*nested);
        if (props.has(GraphProperties::EXTERNAL_PORTS))
            return false;
    }
    return true;
}

} // namespace

void SelfLoopPreProcessor::process(LGraph& graph, IDavProgressMonitor& monitor) {
    monitor.begin("Self-Loop pre-processing", 1);
    for (const auto& node : graph.getLayerlessNodes()) {
        if (!SelfLoopHolder::needsSelfLoopProcessing(*node))
            continue;
        auto holder = SelfLoopHolder::install(*node);
        for (const auto& loop : holder->slHyperLoops)
            for (SelfLoopEdge* edge : loop->slEdges) {
                // The SelfLoopEdge keeps its own source and target ports, from which the
                // post-processor reconnects the edge.
                edge->getLEdge().setSource(nullptr);
                edge->getLEdge().setTarget(nullptr);
            }
        if (!portsMayBeHidden(*node))
            continue;
        for (const auto& port : holder->slPortsList)
            if (port->hadOnlySelfLoops()) {
                port->getLPort().setNode(nullptr);
                port->setHidden(true);
                holder->setPortsHidden(true);
            }
    }
    monitor.done();
}

} // namespace layout
