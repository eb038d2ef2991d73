#pragma once
// Phase 3 for interactive layouts: instead of minimising crossings it keeps the vertical
// arrangement the nodes already have. Each node's vertical position comes from its coordinates
// (dummies take it from the element they stand for), every layer is sorted by it, and the ports
// are then distributed by barycenter, node by node.

#include "layoutkernel/layered/graph/LayeredPhases.hpp"

#include <memory>

namespace layout {

class InteractiveCrossingMinimizer : public ILayoutPhase {
public:
    void process(LGraph& graph, IDavProgressMonitor& monitor) override;
    /// The shared crossing-minimiser processors, plus the port list sorter before phase 3 when
    /// the graph has non-free ports.
    std::shared_ptr<LayeredConfiguration> getLayoutProcessorConfiguration(LGraph& graph) override;

    /// The node's vertical position at horizontal position x.
    static double getPos(LNode& node, double x);
};

using org_zeroduz_dav_alg_layered_p3order_InteractiveCrossingMinimizer =
    InteractiveCrossingMinimizer;

} // namespace layout
