#pragma once
// After edge routing, when node positions are final: the end-label cells recorded on each node
// move into graph coordinates and lay out their labels.

#include "layoutkernel/layered/processors/labels/EndLabelPreprocessor.hpp"

namespace layout {

class EndLabelPostprocessor : public ILayoutProcessor<LGraph> {
public:
    void process(LGraph& graph, IDavProgressMonitor& monitor) override;
    /// Moves the node's cells into graph coordinates, lays out their labels and forgets them.
    void processNode(LNode& node);
};

using org_zeroduz_dav_alg_layered_intermediate_EndLabelPostprocessor = EndLabelPostprocessor;

} // namespace layout
