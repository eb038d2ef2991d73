#pragma once
// Sizes every ordinary node and places its labels, ports and port labels with the common node
// calculations, then places the labels of the dummies that stand for external ports.

#include "layoutkernel/layered/graph/LayeredPhases.hpp"

namespace layout {

class LabelAndNodeSizeProcessor : public ILayoutProcessor<LGraph> {
public:
    void process(LGraph& graph, IDavProgressMonitor& monitor) override;

private:
    static void placeExternalPortDummyLabels(LNode& dummy, PortLabelPlacement placement,
                                             bool placeNextToPort, bool treatAsGroup);
};

} // namespace layout
