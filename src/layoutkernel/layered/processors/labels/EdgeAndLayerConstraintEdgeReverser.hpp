#pragma once
// Before cycle breaking: turns edges so that they leave nodes bound to the first layer and enter
// nodes bound to the last one, and turns every edge of an ordinary node whose fixed-side ports all
// point the wrong way (inputs east, outputs west). The layer-constraint processors rely on the
// first; the second spares such nodes a detour of every edge.

#include "layoutkernel/layered/graph/LGraph.hpp"
#include "layoutkernel/layered/graph/LayeredPhases.hpp"

#include <vector>

namespace layout {

class EdgeAndLayerConstraintEdgeReverser : public ILayoutProcessor<LGraph> {
public:
    void process(LGraph& graph, IDavProgressMonitor& monitor) override;

    /// Turns the edges of the nodes bound to the first or last layer; returns the other nodes in
    /// layerless order.
    std::vector<LNodeRef> handleOuterNodes(LGraph& graph);
    /// Turns all edges of the listed nodes whose fixed-side ports all point the wrong way and none
    /// of whose edges meets a node bound to the opposite end.
    void handleInnerNodes(LGraph& graph, const std::vector<LNodeRef>& nodes);
    /// Turns the node's edges that may be turned: outgoing ones for target INPUT or UNDEFINED,
    /// then incoming ones for OUTPUT or UNDEFINED.
    void reverseEdges(LGraph& graph, LNode& node, LayerConstraint nodeLayerConstraint,
                      PortType targetPortType);
    /// Whether an outgoing edge of a node with this constraint may be turned: not yet turned,
    /// its target on a node, not a label dummy beside a LAST node, not a LAST_SEPARATE target.
    static bool canReverseOutgoingEdge(LayerConstraint nodeLayerConstraint, const LEdge& edge);
    /// The mirror of canReverseOutgoingEdge for incoming edges and the first layer.
    static bool canReverseIncomingEdge(LayerConstraint nodeLayerConstraint, const LEdge& edge);
};

using org_zeroduz_dav_alg_layered_intermediate_EdgeAndLayerConstraintEdgeReverser =
    EdgeAndLayerConstraintEdgeReverser;

} // namespace layout
