#pragma once
// Measures every layer (width of its widest node with margins, height from its first to its last
// node) and sets the graph's height and vertical offset, which edge routing needs.

#include "layoutkernel/layered/graph/LayeredPhases.hpp"

namespace layout {

class LayerSizeAndGraphHeightCalculator : public ILayoutProcessor<LGraph> {
public:
    void process(LGraph& graph, IDavProgressMonitor& monitor) override;
};

} // namespace layout
