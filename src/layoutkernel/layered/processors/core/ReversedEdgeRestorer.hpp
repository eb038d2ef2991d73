#pragma once
// Turns the edges that cycle breaking reversed back to their real direction after routing; each
// keeps its route, walked the other way.

#include "layoutkernel/layered/graph/LayeredPhases.hpp"

namespace layout {

class ReversedEdgeRestorer : public ILayoutProcessor<LGraph> {
public:
    void process(LGraph& graph, IDavProgressMonitor& monitor) override;
};

} // namespace layout
