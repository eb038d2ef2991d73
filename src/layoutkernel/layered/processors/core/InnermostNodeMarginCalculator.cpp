/*
 * Wraps the graph in an adapter and runs the common margin calculator over it. The filter accepts
 * every node, so dummies are not left out as they are in the sizing step.
 */
#include "layoutkernel/layered/processors/core/InnermostNodeMarginCalculator.hpp"

#include "layoutkernel/common/nodes/NodeMarginCalculator.hpp"
#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/layered/graph/LGraphAdapters.hpp"

namespace layout {

void InnermostNodeMarginCalculator::process(LGraph& graph, IDavProgressMonitor& monitor) {
    monitor.begin("Node margin calculation", 1);
    auto adapter =
        LGraphAdapters::adapt(graph.shared(), false, false, [](const LNode&) { return true; });
    NodeMarginCalculator(adapter).excludeEdgeHeadTailLabels().process();
    monitor.done();
}

} // namespace layout
