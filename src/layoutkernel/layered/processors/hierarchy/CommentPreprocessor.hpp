#pragma once
// Takes comment boxes out of the graph before layering: a box tied by its one edge to an ordinary
// node is recorded on that node, to be placed above or below it once the layout is done. Boxes
// tied otherwise stay in the graph as ordinary nodes, their edges turned to run away from them.

#include "layoutkernel/core/GraphProcessor.hpp"
#include "layoutkernel/layered/graph/LGraph.hpp"

namespace layout {

class CommentPreprocessor : public ILayoutProcessor<LGraph> {
public:
    void process(LGraph& graph, IDavProgressMonitor& monitor) override;

    static void processBox(LNode& box, LEdge& edge, LPort& oppositePort, LNode& realNode);
    static void removeHierarchicalPortDummyNode(LPort& port);
};

using org_zeroduz_dav_alg_layered_intermediate_CommentPreprocessor = CommentPreprocessor;

} // namespace layout
