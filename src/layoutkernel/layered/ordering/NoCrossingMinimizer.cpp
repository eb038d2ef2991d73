/*
 * Leaves the node order as it is: process does no more than report to the monitor, and the
 * configuration method layers one extra processor over a base set that is built on first use and
 * then kept for the whole run.
 */
#include "layoutkernel/layered/ordering/NoCrossingMinimizer.hpp"

#include "layoutkernel/core/ProgressMonitor.hpp"

namespace layout {

std::shared_ptr<const LayeredConfiguration> crossingMinimizerBaseConfiguration() {
    // A function-local static is made once even under concurrent first use.
    static const std::shared_ptr<const LayeredConfiguration> configuration = [] {
        auto c = LayeredConfiguration::create();
        c->addBefore(LayeredPhases::p3NodeOrdering,
                     factoryOf(IntermediateProcessorStrategy::LONG_EDGE_SPLITTER));
        c->addBefore(LayeredPhases::p4NodePlacement,
                     factoryOf(IntermediateProcessorStrategy::IN_LAYER_CONSTRAINT_PROCESSOR));
        c->addAfter(LayeredPhases::p5EdgeRouting,
                    factoryOf(IntermediateProcessorStrategy::LONG_EDGE_JOINER));
        return c;
    }();
    return configuration;
}

// The task is begun and ended even though there is no work, so the monitor sees this phase
// complete like the others.
void NoCrossingMinimizer::process(LGraph&, IDavProgressMonitor& monitor) {
    monitor.begin("No crossing minimization", 1);
    monitor.done();
}

std::shared_ptr<LayeredConfiguration>
NoCrossingMinimizer::getLayoutProcessorConfiguration(LGraph&) {
    auto c = LayeredConfiguration::createFrom(*crossingMinimizerBaseConfiguration());
    // Added to the copy only, so users of the base do not get this sorter.
    c->addBefore(LayeredPhases::p3NodeOrdering,
                 factoryOf(IntermediateProcessorStrategy::PORT_LIST_SORTER));
    return c;
}

} // namespace layout
