#pragma once
// Finishes the edges of north and south external ports after orthogonal edge routing: the
// external port dummies taken out of the layers before ordering come back above and below the
// graph, the edges between them and their replacement dummies are routed orthogonally, the graph
// grows by the room those routes take, the replacement dummies dissolve into bend points of the
// real edges, and the external port dummies of the first and last layer get their final places.

#include "layoutkernel/core/GraphProcessor.hpp"
#include "layoutkernel/layered/graph/LGraph.hpp"

#include <vector>

namespace layout {

class HierarchicalPortOrthogonalEdgeRouter : public ILayoutProcessor<LGraph> {
public:
    void process(LGraph& graph, IDavProgressMonitor& monitor) override;

    /// Reinserts the dummies listed on the graph; returns them.
    static std::vector<LNodeRef> restoreNorthSouthDummies(LGraph& graph);
    static void restoreDummy(LNode& dummy, LGraph& graph);
    static void setNorthSouthDummyCoordinates(LGraph& graph,
                                              const std::vector<LNodeRef>& northSouthDummies);
    static void routeEdges(IDavProgressMonitor& monitor, LGraph& graph,
                           const std::vector<LNodeRef>& northSouthDummies);
    static void removeTemporaryNorthSouthDummies(LGraph& graph);
    static void fixCoordinates(Layer& layer, LGraph& graph);
    static void correctSlantedEdgeSegments(Layer& layer);
};

using org_zeroduz_dav_alg_layered_intermediate_HierarchicalPortOrthogonalEdgeRouter =
    HierarchicalPortOrthogonalEdgeRouter;

} // namespace layout
