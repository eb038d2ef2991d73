/*
 * Handles each visited holder in a fixed order: hidden ports rejoin their node, the loop edges are
 * tied to those ports again, and then the bend points and labels are shifted by the node's
 * position. That position must be final by now, because nothing links the shifted points back to
 * it.
 */
#include "layoutkernel/layered/processors/selfloops/SelfLoopPostProcessor.hpp"

#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/layered/processors/selfloops/SelfLoopHolder.hpp"

namespace layout {

void SelfLoopPostProcessor::process(LGraph& graph, IDavProgressMonitor& monitor) {
    monitor.begin("Self-Loop post-processing", 1);
    forEachSelfLoopHolder(graph, [&](LNode& node, SelfLoopHolder& holder) {
        // A port still hidden here (its node's ports were never restored) would be lost
        // together with its edges; it rejoins its node first.
        for (const auto& port : holder.slPortsList)
            if (port->isHidden()) {
                if (port->getLPort().getNode() != &node)
                    port->getLPort().setNode(&node);
                port->setHidden(false);
            }
        holder.setPortsHidden(false);

        const KVector& offset = node.getPosition();
        for (const auto& loop : holder.slHyperLoops) {
            for (SelfLoopEdge* edge : loop->slEdges) {
                LEdge& lEdge = edge->getLEdge();
                lEdge.setSource(&edge->getSLSource().getLPort());
                lEdge.setTarget(&edge->getSLTarget().getLPort());
                // Bend points arrive relative to the node: with the node at (100, 40), a point
                // (-10, 5) becomes (90, 45). They change in place, so a second run would shift
                // them again.
                for (const auto& point : lEdge.getBendPoints().elements) {
                    point->x += offset.x;
                    point->y += offset.y;
                }
            }
            if (SelfHyperLoopLabels* labels = loop->getSLLabels())
                labels->applyPlacement(offset);
        }
    });
    monitor.done();
}

} // namespace layout
