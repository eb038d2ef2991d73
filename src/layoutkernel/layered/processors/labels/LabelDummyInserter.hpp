#pragma once
// Before layering: an edge with centre labels is cut at a new label dummy node that carries those
// labels through the layered phases, so the labels take up room between the layers like a node.

#include "layoutkernel/layered/graph/LGraph.hpp"
#include "layoutkernel/layered/graph/LayeredPhases.hpp"

namespace layout {

class LabelDummyInserter : public ILayoutProcessor<LGraph> {
public:
    /// Gives every edge (self loops aside) that has centre labels one label dummy holding all of
    /// them, sized to hold them with the edge passing along it; the dummies join the layerless
    /// nodes after all the others.
    void process(LGraph& graph, IDavProgressMonitor& monitor) override;
};

using org_zeroduz_dav_alg_layered_intermediate_LabelDummyInserter = LabelDummyInserter;

} // namespace layout
