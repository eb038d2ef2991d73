/*
 * Looks through the outgoing edges of the ports in each layer and turns round those carrying the
 * reversed mark, including the ones LongEdgeSplitter turned before splitting.
 */
#include "layoutkernel/layered/processors/core/ReversedEdgeRestorer.hpp"

#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/layered/graph/InternalProperties.hpp"

namespace layout {

void ReversedEdgeRestorer::process(LGraph& graph, IDavProgressMonitor& monitor) {
    monitor.begin("Restoring reversed edges", 1);
    for (const auto& layer : graph.layers)
        for (const auto& node : layer->nodes)
            for (const auto& port : node->ports) {
                // Turning an edge takes it out of this list.
                const std::vector<LEdgeRef> edges = port->outgoingEdges;
                for (const auto& edge : edges) {
                    // An edge without the mark counts as not reversed and keeps its direction.
                    auto reversed = edge->getProperty(InternalProperties::REVERSED);
                    if (reversed && *reversed)
                        edge->reverse(&graph, false);
                }
            }
    monitor.done();
}

} // namespace layout
