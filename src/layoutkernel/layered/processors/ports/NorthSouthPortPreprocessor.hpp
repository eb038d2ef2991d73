#pragma once
// Stands in for the north and south ports of nodes with fixed port sides: every connected north
// or south port gets a small dummy node in the node's own layer, directly above or below the
// node, that carries the port's edges on its west and east sides, so that the phases between
// layering and edge routing only see edges on west and east ports. Self loops among those ports
// get dummies of their own. The postprocessor undoes all of it after routing.

#include "layoutkernel/core/GraphProcessor.hpp"
#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/layered/graph/LGraph.hpp"

namespace layout {

class NorthSouthPortPreprocessor : public ILayoutProcessor<LGraph> {
public:
    void process(LGraph& graph, IDavProgressMonitor& monitor) override;
};

using org_zeroduz_dav_alg_layered_intermediate_NorthSouthPortPreprocessor =
    NorthSouthPortPreprocessor;

} // namespace layout
