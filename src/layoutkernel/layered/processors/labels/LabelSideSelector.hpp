#pragma once
// Before node placement: decides on which side of its edge every edge label is drawn (above,
// below, or on the edge for inline labels). Label dummies also get their ports moved to where the
// edge passes through them, so the label block sits on the chosen side.

#include "layoutkernel/layered/graph/LGraph.hpp"
#include "layoutkernel/layered/graph/LayeredPhases.hpp"

#include <vector>

namespace layout {

class LabelSideSelector : public ILayoutProcessor<LGraph> {
public:
    void process(LGraph& graph, IDavProgressMonitor& monitor) override;

private:
    static void alwaysStrategy(LGraph& graph, LabelSide side);
    static void directionStrategy(LGraph& graph, LabelSide side);
    static void smartStrategy(LGraph& graph, LabelSide side);
    /// Sides a label dummy (other nodes are left alone) and moves its ports to match.
    static void applyLabelSide(LNode& node, LabelSide side);
    static void applyPair(const std::vector<LNode*>& nodes);
    static void applyGroups(const std::vector<LNode*>& nodes, LabelSide side);
    static void applyEndLabelSides(LNode& node, LabelSide side);
    static void setSide(const std::vector<LLabelRef>& labels, LabelSide side);
};

using org_zeroduz_dav_alg_layered_intermediate_LabelSideSelector = LabelSideSelector;

} // namespace layout
