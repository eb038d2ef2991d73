#pragma once
// Makes layering and ordering respect the port constraints of the node that encloses a nested
// graph. With a fixed port order, the east and west external port dummies of the first and the
// last layer are chained by in-layer successor constraints in the order of their port
// positions. With at least fixed sides, north and south external port dummies leave the layers:
// every layer next to one with edges to such a port gets a replacement dummy of its own, so
// those edges only join neighbouring layers. The removed dummies are kept on the graph for the
// hierarchical port edge router, which puts them back after routing.

#include "layoutkernel/core/GraphProcessor.hpp"
#include "layoutkernel/layered/graph/LGraph.hpp"

namespace layout {

class HierarchicalPortConstraintProcessor : public ILayoutProcessor<LGraph> {
public:
    void process(LGraph& graph, IDavProgressMonitor& monitor) override;

private:
    static void processEastWestPorts(LGraph& graph);
    static void processNorthSouthPorts(LGraph& graph);
};

using org_zeroduz_dav_alg_layered_intermediate_HierarchicalPortConstraintProcessor =
    HierarchicalPortConstraintProcessor;

} // namespace layout
