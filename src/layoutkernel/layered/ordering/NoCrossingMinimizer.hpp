#pragma once
// The third phase that keeps every layer's node order and every node's port order as the
// earlier phases left them.

#include "layoutkernel/layered/graph/LayeredPhases.hpp"

#include <memory>

namespace layout {

/// The processors every crossing minimiser needs around phase 3: long edges split before it,
/// in-layer constraints applied before placement and long edges joined after routing. Made once,
/// shared; callers copy it before adding to it.
std::shared_ptr<const LayeredConfiguration> crossingMinimizerBaseConfiguration();

class NoCrossingMinimizer : public ILayoutPhase {
public:
    void process(LGraph& graph, IDavProgressMonitor& monitor) override;
    /// A fresh copy of the shared configuration with the port list sorter before phase 3.
    std::shared_ptr<LayeredConfiguration> getLayoutProcessorConfiguration(LGraph& graph) override;
};

using org_zeroduz_dav_alg_layered_p3order_NoCrossingMinimizer = NoCrossingMinimizer;

} // namespace layout
