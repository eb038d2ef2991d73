#pragma once
// Gives ports a side from their edges (inputs WEST, outputs EAST) or from the external port they
// stand for, on nodes whose constraints leave sides free and for ports that still have none.

#include "layoutkernel/layered/graph/LayeredPhases.hpp"

namespace layout {

class PortSideProcessor : public ILayoutProcessor<LGraph> {
public:
    void process(LGraph& graph, IDavProgressMonitor& monitor) override;
    /// The side of an external port's dummy, else WEST for at least as many incoming as outgoing
    /// edges and EAST otherwise. Assigned directly: the anchor stays where it is.
    static void setPortSide(LPort& port);

private:
    static void processNode(LNode& node);
};

} // namespace layout
