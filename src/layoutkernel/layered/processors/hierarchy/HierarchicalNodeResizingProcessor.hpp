#pragma once
// Ends the layout of each graph of a hierarchy laid out in one run: the layers dissolve, the
// graph grows to its minimum size with its content aligned, east and south external port dummies
// move with the growth, and the enclosing node of a child graph takes the child's size, with its
// ports placed where their external port dummies ended.

#include "layoutkernel/core/GraphProcessor.hpp"
#include "layoutkernel/layered/graph/LGraph.hpp"

namespace layout {

class HierarchicalNodeResizingProcessor : public ILayoutProcessor<LGraph> {
public:
    void process(LGraph& graph, IDavProgressMonitor& monitor) override;

    static void resizeGraph(LGraph& graph);
    static void resizeParentNode(LGraph& graph, LNode& parent);
};

using org_zeroduz_dav_alg_layered_intermediate_HierarchicalNodeResizingProcessor =
    HierarchicalNodeResizingProcessor;

} // namespace layout
