#pragma once
// Prepares every node's self loops for node placement: each hyper loop learns its ports per side
// and its type, and on nodes whose self-loop ports were hidden, those ports get sides (unless the
// node fixed them) and return to the node in an order that suits their loops.

#include "layoutkernel/core/GraphProcessor.hpp"
#include "layoutkernel/layered/graph/LGraph.hpp"
#include "layoutkernel/layered/processors/selfloops/PortRestorer.hpp"
#include "layoutkernel/layered/processors/selfloops/PortSideAssigner.hpp"

namespace layout {

class SelfLoopPortRestorer : public ILayoutProcessor<LGraph> {
public:
    void process(LGraph& graph, IDavProgressMonitor& monitor) override;

private:
    PortSideAssigner portSideAssigner;
    PortRestorer portRestorer;
};

} // namespace layout
