#pragma once
// Cuts every edge that spans more than one layer into a chain of edges through long-edge dummy
// nodes, one in each layer it passes, so that crossing minimisation and node placement only meet
// edges between neighbouring layers. The long edge joiner puts the chains back together.

#include "layoutkernel/layered/graph/LayeredPhases.hpp"

namespace layout {

class LongEdgeSplitter : public ILayoutProcessor<LGraph> {
public:
    void process(LGraph& graph, IDavProgressMonitor& monitor) override;

    /// Splits edge at dummy (a node without ports yet): the edge now ends at the dummy's new
    /// WEST port and the returned new edge runs from its new EAST port to the edge's former
    /// target. An edge without target gets nothing and an unconnected new edge is returned.
    static LEdgeRef splitEdge(LEdge& edge, LNode& dummy);

private:
    /// Turns edges that point to an earlier layer (left over when cycle breaking and layering
    /// disagree) the right way round, marked as reversed so that they are restored after
    /// routing; split as they were, they would become chains running to the last layer.
    static void reverseBackwardEdges(LGraph& graph);
    static void setDummyNodeProperties(LNode& dummy, LEdge& inEdge, LEdge& outEdge);
    static void moveHeadLabels(LEdge& oldEdge, LEdge& newEdge);
};

} // namespace layout
