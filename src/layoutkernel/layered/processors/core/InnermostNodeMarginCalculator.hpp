#pragma once
// Computes every node's margins: the room its labels, ports and port labels take outside it.
// End labels of edges are left to their own processors.

#include "layoutkernel/layered/graph/LayeredPhases.hpp"

namespace layout {

class InnermostNodeMarginCalculator : public ILayoutProcessor<LGraph> {
public:
    void process(LGraph& graph, IDavProgressMonitor& monitor) override;
};

} // namespace layout
