#pragma once
// Takes self loops out of the layered pipeline before the first phase: every normal layerless
// node with a self loop gets its self-loop holder, its self-loop edges leave their ports, and the
// ports that carried nothing but self loops leave the node until the self-loop port restorer puts
// them back.

#include "layoutkernel/core/GraphProcessor.hpp"
#include "layoutkernel/layered/graph/LGraph.hpp"

namespace layout {

class SelfLoopPreProcessor : public ILayoutProcessor<LGraph> {
public:
    void process(LGraph& graph, IDavProgressMonitor& monitor) override;
};

} // namespace layout
