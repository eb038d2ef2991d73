#pragma once
// Reserves room above and below each node for the comment boxes recorded on it: its margins grow
// by the height of a row of boxes, and sideways by half of what a row is wider than the node.

#include "layoutkernel/core/GraphProcessor.hpp"
#include "layoutkernel/layered/graph/LGraph.hpp"

namespace layout {

class CommentNodeMarginCalculator : public ILayoutProcessor<LGraph> {
public:
    void process(LGraph& graph, IDavProgressMonitor& monitor) override;

    static void processComments(LNode& node);
};

using org_zeroduz_dav_alg_layered_intermediate_CommentNodeMarginCalculator =
    CommentNodeMarginCalculator;

} // namespace layout
