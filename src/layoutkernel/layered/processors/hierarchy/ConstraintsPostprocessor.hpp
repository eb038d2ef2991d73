#pragma once
// Writes the outcome of layering and ordering onto the ordinary nodes as their layer id and
// their position id, so an interactive layout can start from this one.

#include "layoutkernel/core/GraphProcessor.hpp"
#include "layoutkernel/layered/graph/LGraph.hpp"

namespace layout {

class ConstraintsPostprocessor : public ILayoutProcessor<LGraph> {
public:
    void process(LGraph& graph, IDavProgressMonitor& monitor) override;
};

using org_zeroduz_dav_alg_layered_intermediate_ConstraintsPostprocessor = ConstraintsPostprocessor;

} // namespace layout
