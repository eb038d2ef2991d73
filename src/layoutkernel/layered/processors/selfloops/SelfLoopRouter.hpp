#pragma once
// Routes the self loops of every node around it: route direction, label sides, routing slots and
// bend points, all relative to the node (the self-loop post-processor moves them into place).

#include "layoutkernel/core/GraphProcessor.hpp"
#include "layoutkernel/layered/graph/LGraph.hpp"
#include "layoutkernel/layered/processors/selfloops/LabelPlacer.hpp"
#include "layoutkernel/layered/processors/selfloops/RoutingDirector.hpp"
#include "layoutkernel/layered/processors/selfloops/RoutingSlotAssigner.hpp"

namespace layout {

class SelfLoopRouter : public ILayoutProcessor<LGraph> {
public:
    void process(LGraph& graph, IDavProgressMonitor& monitor) override;

private:
    RoutingDirector routingDirector;
    selfloops::LabelPlacer labelPlacer;
    RoutingSlotAssigner routingSlotAssigner;
};

} // namespace layout
