#pragma once
// Right after layering: FIRST and LAST nodes move into the first and last layer, label dummies
// hanging on them into extra layers outside those, emptied layers go, and the nodes hidden before
// layering come back in separate outer layers with their edges reconnected.

#include "layoutkernel/layered/graph/LGraph.hpp"
#include "layoutkernel/layered/graph/LayeredPhases.hpp"

namespace layout {

class LayerConstraintPostprocessor : public ILayoutProcessor<LGraph> {
public:
    void process(LGraph& graph, IDavProgressMonitor& monitor) override;

private:
    static void moveConstrainedNodes(LGraph& graph);
    static void restoreHiddenNodes(LGraph& graph);
};

using org_zeroduz_dav_alg_layered_intermediate_LayerConstraintPostprocessor =
    LayerConstraintPostprocessor;

} // namespace layout
