#pragma once
// The default edge-routing phase: walks the layers west to east, places each layer at the current
// x, routes the gap behind it orthogonally and moves on by the width the gap's routing slots need.

#include "layoutkernel/layered/graph/LayeredPhases.hpp"

namespace layout {

class OrthogonalEdgeRouter : public ILayoutPhase {
public:
    std::shared_ptr<LayeredConfiguration> getLayoutProcessorConfiguration(LGraph& graph) override;
    void process(LGraph& graph, IDavProgressMonitor& monitor) override;
};

} // namespace layout
