#pragma once
// Removes the long-edge dummies after edge routing and joins each chain back into its first
// edge, which takes over the bend points, labels and junction points of the later pieces.

#include "layoutkernel/layered/graph/LayeredPhases.hpp"

namespace layout {

class LongEdgeJoiner : public ILayoutProcessor<LGraph> {
public:
    void process(LGraph& graph, IDavProgressMonitor& monitor) override;

    /// Reconnects the edges through dummy: the edge entering it is extended to where the edge
    /// leaving it ended. With addUnnecessaryBendpoints the dummy's place becomes a bend point.
    /// The dummy stays in its layer.
    static void joinAt(LNode& dummy, bool addUnnecessaryBendpoints);
};

} // namespace layout
