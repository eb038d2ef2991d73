#pragma once
// Stands for splitting layers into alternating sub-layers. Graph wrapping and layer unzipping have
// no effect on layouts here: the processor can be scheduled, and running it leaves the graph and
// the monitor untouched.

#include "layoutkernel/GraphProcessor.hpp"
#include "layoutkernel/LGraph.hpp"
#include "layoutkernel/ProgressMonitor.hpp"

namespace layout {

class AlternatingLayerUnzipper : public ILayoutProcessor<LGraph> {
public:
    void process(LGraph&, IDavProgressMonitor&) override {}
};

using org_zeroduz_dav_alg_layered_intermediate_unzipping_AlternatingLayerUnzipper =
    AlternatingLayerUnzipper;

} // namespace layout
