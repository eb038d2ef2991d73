#pragma once
// Stands for the breaking points that multi-edge wrapping would insert. Graph wrapping and layer
// unzipping have no effect on layouts here: the processor can be scheduled, and running it leaves
// the graph and the monitor untouched.

#include "layoutkernel/GraphProcessor.hpp"
#include "layoutkernel/LGraph.hpp"
#include "layoutkernel/ProgressMonitor.hpp"

namespace layout {

class BreakingPointInserter : public ILayoutProcessor<LGraph> {
public:
    void process(LGraph&, IDavProgressMonitor&) override {}
};

using org_zeroduz_dav_alg_layered_intermediate_wrapping_BreakingPointInserter =
    BreakingPointInserter;

} // namespace layout
