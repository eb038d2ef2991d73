#pragma once
// Before layering: nodes that ask for a separate first or last layer are taken out of the graph,
// their edges cut at the far end, so the layerer never sees them. A node left without edges by
// the cuts is bound to the first or last layer, next to where the hidden nodes will return.

#include "layoutkernel/layered/graph/LGraph.hpp"
#include "layoutkernel/layered/graph/LayeredPhases.hpp"

namespace layout {

class LayerConstraintPreprocessor : public ILayoutProcessor<LGraph> {
public:
    /// Which kinds of hidden nodes a remaining node was connected to.
    enum class HiddenNodeConnections { NONE, FIRST_SEPARATE, LAST_SEPARATE, BOTH };

    /// On a remaining node: its HiddenNodeConnections; no default.
    static const Property<Value>& SEPARATE_LAYER_CONNECTIONS();

    void process(LGraph& graph, IDavProgressMonitor& monitor) override;

private:
    static void hide(LNode& node);
    static void updateOppositeNode(const LNode& hidden, LNode& opposite);
};

using org_zeroduz_dav_alg_layered_intermediate_LayerConstraintPreprocessor =
    LayerConstraintPreprocessor;

LAYOUT_DECLARE_ENUM(LayerConstraintPreprocessor::HiddenNodeConnections)

} // namespace layout
