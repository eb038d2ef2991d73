/*
 * Opens and at once closes a progress task when the graph has a post-compaction strategy other
 * than NONE; otherwise it returns before the monitor is touched.
 */
#include "layoutkernel/HorizontalGraphCompactor.hpp"

#include "layoutkernel/LayeredOptions.hpp"
#include "layoutkernel/ProgressMonitor.hpp"

namespace layout {

void HorizontalGraphCompactor::process(LGraph& graph, IDavProgressMonitor& monitor) {
    auto strategy = readEnumLenient<GraphCompactionStrategy>(
        graph, LayeredOptions::COMPACTION_POST_COMPACTION_STRATEGY);
    if (!strategy || *strategy == GraphCompactionStrategy::NONE)
        return;
    monitor.begin("Horizontal Compaction", 1);
    monitor.done();
}

} // namespace layout
