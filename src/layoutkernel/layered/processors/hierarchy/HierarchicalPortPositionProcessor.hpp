#pragma once
// Moves the east and west external port dummies of the first and last layer to the heights their
// ports demand when the enclosing node's ports have fixed ratios or positions, so edge routing
// sees them where they will end.

#include "layoutkernel/core/GraphProcessor.hpp"
#include "layoutkernel/layered/graph/LGraph.hpp"

namespace layout {

class HierarchicalPortPositionProcessor : public ILayoutProcessor<LGraph> {
public:
    void process(LGraph& graph, IDavProgressMonitor& monitor) override;

private:
    static void fixCoordinates(Layer& layer, LGraph& graph);
};

using org_zeroduz_dav_alg_layered_intermediate_HierarchicalPortPositionProcessor =
    HierarchicalPortPositionProcessor;

} // namespace layout
