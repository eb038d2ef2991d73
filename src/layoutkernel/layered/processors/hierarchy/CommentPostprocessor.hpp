#pragma once
// Puts the comment boxes set aside before layering back after the layout: each row of boxes is
// centred above or below its node, the box edges are reconnected to the node's ports and the
// boxes join their node's layer.

#include "layoutkernel/core/GraphProcessor.hpp"
#include "layoutkernel/layered/graph/LGraph.hpp"

#include <vector>

namespace layout {

class CommentPostprocessor : public ILayoutProcessor<LGraph> {
public:
    void process(LGraph& graph, IDavProgressMonitor& monitor) override;

    static void process(LNode& node, const std::vector<LNodeRef>* topBoxes,
                        const std::vector<LNodeRef>* bottomBoxes);
    /// The port of the box that its edge leaves from, reconnected to the node's port.
    static LPortRef getBoxPort(LNode& box);
};

using org_zeroduz_dav_alg_layered_intermediate_CommentPostprocessor = CommentPostprocessor;

} // namespace layout
