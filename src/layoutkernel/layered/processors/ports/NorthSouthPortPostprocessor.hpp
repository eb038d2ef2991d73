#pragma once
// Undoes the north/south port dummies once nodes are placed and edges routed: every edge that ran
// through a dummy goes back to the north or south port the dummy stood for, with a bend point at
// the dummy's height above or below that port, detached same-side self loops come back, and the
// dummies leave their layers.

#include "layoutkernel/core/GraphProcessor.hpp"
#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/layered/graph/LGraph.hpp"

namespace layout {

class NorthSouthPortPostprocessor : public ILayoutProcessor<LGraph> {
public:
    void process(LGraph& graph, IDavProgressMonitor& monitor) override;
};

using org_zeroduz_dav_alg_layered_intermediate_NorthSouthPortPostprocessor =
    NorthSouthPortPostprocessor;

} // namespace layout
