#pragma once
// After edge routing: every label dummy hands its labels back to its edge, placed where the dummy
// ended up on the side the side selector chose, and the edge is joined again through it.

#include "layoutkernel/layered/graph/LGraph.hpp"
#include "layoutkernel/layered/graph/LayeredPhases.hpp"

namespace layout {

class LabelDummyRemover : public ILayoutProcessor<LGraph> {
public:
    /// Places the labels of every label dummy, joins its two edges and removes it from its layer;
    /// a label dummy that names no edge is left where it is.
    void process(LGraph& graph, IDavProgressMonitor& monitor) override;
};

using org_zeroduz_dav_alg_layered_intermediate_LabelDummyRemover = LabelDummyRemover;

} // namespace layout
