/*
 * Walks all nodes with a self-loop holder and brings their hyper loops' side data up to date,
 * first assigning sides and afterwards restoring ports where the node's constraints call for it.
 */
#include "layoutkernel/layered/processors/selfloops/SelfLoopPortRestorer.hpp"

#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/layered/graph/InternalProperties.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"
#include "layoutkernel/layered/processors/selfloops/SelfLoopHolder.hpp"

namespace layout {

void SelfLoopPortRestorer::process(LGraph& graph, IDavProgressMonitor& monitor) {
    monitor.begin("Self-Loop ordering", 1);
    forEachSelfLoopHolder(graph, [&](LNode& node, SelfLoopHolder& holder) {
        auto computeSides = [&] {
            for (const auto& loop : holder.slHyperLoops)
                loop->computePortsPerSide();
        };
        if (!holder.arePortsHidden()) {
            computeSides();
            return;
        }
        // An unset property counts as undefined, so such a node has its port sides assigned below.
        auto constraints = valueOf(node, InternalProperties::ORIGINAL_PORT_CONSTRAINTS)
                               .as<PortConstraints>()
                               .value_or(PortConstraints::undefined);
        if (isOrderFixed(constraints))
            return;
        if (constraints != PortConstraints::fixedSide)
            portSideAssigner.assignPortSides(holder);
        // Must follow the side assignment, because the loops record whatever sides their ports
        // have now.
        computeSides();
        portRestorer.restorePorts(holder, monitor);
    });
    monitor.done();
}

} // namespace layout
