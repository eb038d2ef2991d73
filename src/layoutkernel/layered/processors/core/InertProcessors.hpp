#pragma once
// Processors of cases this kernel names but gives no effect: partitioning, node promotion,
// semi-interactive crossing minimisation, graph wrapping, layer unzipping, hyperedge merging and
// hypernodes, external port positions of interactive layouts. They leave the graph as it is; an
// option that asked for one is not dropped silently but noted in the monitor's log, so a caller
// who logs can see that the option had no effect while the layout still runs.

#include "layoutkernel/layered/graph/LayeredPhases.hpp"

#include <string>
#include <string_view>

namespace layout {

/// Leaves the graph alone and logs that the named treatment was skipped.
class InertProcessor : public ILayoutProcessor<LGraph> {
public:
    explicit InertProcessor(std::string_view treatment) : treatment_(treatment) {}
    void process(LGraph& graph, IDavProgressMonitor& monitor) override;
    /// The text logged for a run.
    std::string notice() const;

private:
    std::string_view treatment_;
};

#define LAYOUT_INERT_PROCESSOR(Name, treatment)                                                    \
    class Name : public InertProcessor {                                                           \
    public:                                                                                        \
        Name() : InertProcessor(treatment) {}                                                      \
    };

LAYOUT_INERT_PROCESSOR(InteractiveExternalPortPositioner, "Interactive external port positioning")
LAYOUT_INERT_PROCESSOR(PartitionPreprocessor, "Partitioning")
LAYOUT_INERT_PROCESSOR(PartitionMidprocessor, "Partitioning")
LAYOUT_INERT_PROCESSOR(PartitionPostprocessor, "Partitioning")
LAYOUT_INERT_PROCESSOR(NodePromotion, "Node promotion")
LAYOUT_INERT_PROCESSOR(SemiInteractiveCrossMinProcessor, "Semi-interactive crossing minimization")
LAYOUT_INERT_PROCESSOR(BreakingPointInserter, "Multi-edge graph wrapping")
LAYOUT_INERT_PROCESSOR(BreakingPointProcessor, "Multi-edge graph wrapping")
LAYOUT_INERT_PROCESSOR(BreakingPointRemover, "Multi-edge graph wrapping")
LAYOUT_INERT_PROCESSOR(AlternatingLayerUnzipper, "Layer unzipping")
LAYOUT_INERT_PROCESSOR(SingleEdgeGraphWrapper, "Single-edge graph wrapping")
LAYOUT_INERT_PROCESSOR(HyperedgeDummyMerger, "Hyperedge dummy merging")
LAYOUT_INERT_PROCESSOR(HypernodesProcessor, "Hypernode processing")

#undef LAYOUT_INERT_PROCESSOR

/// Does nothing at all: spline bend points are final once the router has run.
class NoOpProcessor : public ILayoutProcessor<LGraph> {
public:
    void process(LGraph&, IDavProgressMonitor&) override {}
};

} // namespace layout
