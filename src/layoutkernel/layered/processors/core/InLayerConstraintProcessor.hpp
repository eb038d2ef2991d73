#pragma once
// Moves the nodes that must stand at the top or the bottom of their layer to that end, after
// crossing minimisation has reordered the layers; the others keep their relative order.

#include "layoutkernel/layered/graph/LayeredPhases.hpp"

namespace layout {

class InLayerConstraintProcessor : public ILayoutProcessor<LGraph> {
public:
    void process(LGraph& graph, IDavProgressMonitor& monitor) override;
};

} // namespace layout
