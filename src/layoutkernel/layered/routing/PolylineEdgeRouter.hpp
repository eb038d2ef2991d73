#pragma once
// The polyline edge-routing phase: places the layers west to east with gaps that grow with the
// vertical distance their edges cover, so sloped edges stay shallow, and adds bend points where an
// edge would otherwise leave or enter its layer at a steep angle.

#include "layoutkernel/layered/graph/LayeredPhases.hpp"

#include <set>
#include <utility>

namespace layout {

class PolylineEdgeRouter : public ILayoutPhase {
public:
    std::shared_ptr<LayeredConfiguration> getLayoutProcessorConfiguration(LGraph& graph) override;
    void process(LGraph& graph, IDavProgressMonitor& monitor) override;

private:
    void processNode(LNode& node, double layerX, double zoneWidth);
    void addBendPoint(LEdge& edge, const KVector& point, bool junction, const LPort& port);
    static double westInLayerDifference(const Layer& layer);
    static void processInLayerEdge(LEdge& edge, double layerX, double spacing);
    static bool isInLayerDummy(const LNode& node);

    // Junction points made during one run, so a point shared by the edges of one port is
    // recorded on one edge only.
    std::set<std::pair<double, double>> createdJunctionPoints;
};

} // namespace layout
