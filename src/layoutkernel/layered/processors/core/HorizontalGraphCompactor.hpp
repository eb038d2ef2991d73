#pragma once
// The post-compaction step after edge routing. Compaction of the finished layout is not done
// here: the step only reports its task when a post-compaction strategy asks for it.

#include "layoutkernel/layered/graph/LayeredPhases.hpp"

namespace layout {

class HorizontalGraphCompactor : public ILayoutProcessor<LGraph> {
public:
    void process(LGraph& graph, IDavProgressMonitor& monitor) override;
};

} // namespace layout
