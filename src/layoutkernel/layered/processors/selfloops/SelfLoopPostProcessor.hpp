#pragma once
// Finishes self loops once every node has its place: the loop edges return to their ports, their
// routes move from node to graph coordinates, and the loop labels get their final positions.

#include "layoutkernel/core/GraphProcessor.hpp"
#include "layoutkernel/layered/graph/LGraph.hpp"

namespace layout {

class SelfLoopPostProcessor : public ILayoutProcessor<LGraph> {
public:
    void process(LGraph& graph, IDavProgressMonitor& monitor) override;
};

} // namespace layout
