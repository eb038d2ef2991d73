#pragma once
// Keeps the vertical positions nodes bring from an interactive layout, pushing a node down only
// where it would overlap the node above it or come closer than the spacing.

#include "layoutkernel/layered/graph/LayeredPhases.hpp"
#include "layoutkernel/layered/graph/LayeredSpacings.hpp"

namespace layout {

class InteractiveNodePlacer : public ILayoutPhase {
public:
    std::shared_ptr<LayeredConfiguration> getLayoutProcessorConfiguration(LGraph& graph) override;
    void process(LGraph& graph, IDavProgressMonitor& monitor) override;
    void placeNodes(Layer& layer);

private:
    std::shared_ptr<Spacings> spacings;
};

} // namespace layout
