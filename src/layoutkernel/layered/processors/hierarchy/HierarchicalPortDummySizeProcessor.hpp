#pragma once
// Gives the north and south external port dummies of each layer staggered widths, so that the
// edges of neighbouring dummies leave them at different horizontal offsets.

#include "layoutkernel/core/GraphProcessor.hpp"
#include "layoutkernel/layered/graph/LGraph.hpp"

namespace layout {

class HierarchicalPortDummySizeProcessor : public ILayoutProcessor<LGraph> {
public:
    void process(LGraph& graph, IDavProgressMonitor& monitor) override;
};

using org_zeroduz_dav_alg_layered_intermediate_HierarchicalPortDummySizeProcessor =
    HierarchicalPortDummySizeProcessor;

} // namespace layout
