#pragma once
// Repairs inverted ports on nodes with fixed port sides: an east port with incoming edges or a
// west port with outgoing edges. Each edge at such a port gets a long-edge dummy in the node's
// own layer, so that the part of the edge at the port becomes an edge within the layer that the
// router can lead around the node.

#include "layoutkernel/core/GraphProcessor.hpp"
#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/layered/graph/LGraph.hpp"

namespace layout {

class InvertedPortProcessor : public ILayoutProcessor<LGraph> {
public:
    void process(LGraph& graph, IDavProgressMonitor& monitor) override;
};

using org_zeroduz_dav_alg_layered_intermediate_InvertedPortProcessor = InvertedPortProcessor;

} // namespace layout
