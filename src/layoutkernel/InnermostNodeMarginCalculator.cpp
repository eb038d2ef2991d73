/*
 * Computes node margins by running the general margin calculator on an adapter around the graph,
 * inside one progress task.
 */
#include "layoutkernel/InnermostNodeMarginCalculator.hpp"

#include "layoutkernel/LGraphAdapters.hpp"
#include "layoutkernel/NodeMarginCalculator.hpp"
#include "layoutkernel/ProgressMonitor.hpp"

namespace layout {

void InnermostNodeMarginCalculator::process(LGraph& graph, IDavProgressMonitor& monitor) {
    monitor.begin("Node margin calculation", 1);
    // The predicate accepts every node, so it filters none out.
    auto adapter =
        LGraphAdapters::adapt(graph.shared(), false, false, [](const LNode&) { return true; });
    NodeMarginCalculator(adapter).excludeEdgeHeadTailLabels().process();
    monitor.done();
}

} // namespace layout
