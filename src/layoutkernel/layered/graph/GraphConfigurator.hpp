#pragma once
// Prepares a layered graph for layout: repairs options, attaches the run's generator and spacing
// table, chooses the five phases and assembles them with the intermediate processors into the
// ordered list stored as PROCESSORS.

#include "layoutkernel/layered/graph/LayeredPhases.hpp"

#include <memory>
#include <vector>

namespace layout {

/// The processors a graph runs, stored on it as PROCESSORS.
class ProcessorList : public Object {
public:
    std::vector<AnyGraphProcessor> processors;
};

/// The list stored on a graph; null when it has none.
const std::vector<AnyGraphProcessor>* processorsOf(const LGraph& graph);

class LabelManagementOptions {
public:
    static inline const Property<Value> LABEL_MANAGER{"org.zeroduz.dav.labels.labelManager"};
};

class GraphConfigurator {
public:
    static constexpr double MIN_EDGE_SPACING = 2.0;
    static const LayeredConfiguration& BASELINE_PROCESSING_CONFIGURATION();
    static const LayeredConfiguration& LABEL_MANAGEMENT_ADDITIONS();
    static const LayeredConfiguration& HIERARCHICAL_ADDITIONS();

    LayeredAssembler algorithmAssembler{5};

    /// Configures the graph and stores its processor list. A strategy option naming no case is
    /// refused with an error naming the option (DAVError, runtimeError).
    void prepareGraphForLayout(LGraph& graph);
    void configureGraphProperties(LGraph& graph);
    void copyPortContraints(LGraph& graph);
    void copyPortConstraints(LNode& node);
    std::shared_ptr<LayeredConfiguration>
    getPhaseIndependentLayoutProcessorConfiguration(LGraph& graph);
    static bool activateGreedySwitchFor(const LGraph& graph);
    static bool isHierarchicalLayout(const LGraph& graph);
    static EdgeRouting resolveEdgeRouting(const LGraph& graph);
};

} // namespace layout
