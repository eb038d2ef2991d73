/*
 * Reads the post-compaction strategy from the graph and begins and ends one monitor task without
 * touching the layout in between.
 */
#include "layoutkernel/layered/processors/core/HorizontalGraphCompactor.hpp"

#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"

namespace layout {

void HorizontalGraphCompactor::process(LGraph& graph, IDavProgressMonitor& monitor) {
    auto strategy = readEnumLenient<GraphCompactionStrategy>(
        graph, LayeredOptions::COMPACTION_POST_COMPACTION_STRATEGY);
    // With no strategy or NONE the monitor sees no task.
    if (!strategy || *strategy == GraphCompactionStrategy::NONE)
        return;
    monitor.begin("Horizontal Compaction", 1);
    monitor.done();
}

} // namespace layout
