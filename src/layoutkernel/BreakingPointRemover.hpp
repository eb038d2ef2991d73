#pragma once
// Stands for the removal of the breaking points after routing. Graph wrapping and layer unzipping
// have no effect on layouts here: the processor can be scheduled, and running it leaves the graph
// and the monitor untouched.

#include "layoutkernel/GraphProcessor.hpp"
#include "layoutkernel/LGraph.hpp"
#include "layoutkernel/ProgressMonitor.hpp"

namespace layout {

class BreakingPointRemover : public ILayoutProcessor<LGraph> {
public:
    void process(LGraph&, IDavProgressMonitor&) override {}
};

using org_zeroduz_dav_alg_layered_intermediate_wrapping_BreakingPointRemover = BreakingPointRemover;

} // namespace layout
