#include "layoutkernel/layered/processors/IntermediateProcessorGroups.hpp"

#include "layoutkernel/layered/ordering/GreedySwitchHeuristic.hpp"
#include "layoutkernel/layered/ordering/LayerSweepCrossingMinimizer.hpp"
#include "layoutkernel/layered/processors/ports/HighDegreeNodeLayeringProcessor.hpp"
#include "layoutkernel/layered/processors/ports/InvertedPortProcessor.hpp"
#include "layoutkernel/layered/processors/ports/NorthSouthPortPostprocessor.hpp"
#include "layoutkernel/layered/processors/ports/NorthSouthPortPreprocessor.hpp"

namespace layout {

namespace {

/// The greedy switch runs as a layer sweep of its own after crossing minimisation; its holders
/// make the heuristic through the sweep's maker, which is set here before the sweep is made.
std::shared_ptr<Object> greedySwitchSweep(CrossMinType type) {
    registerGreedySwitchHeuristic(&GreedySwitchHeuristic::create);
    return std::make_shared<LayerSweepCrossingMinimizer>(type);
}

} // namespace

std::shared_ptr<Object> createPortProcessor(IntermediateProcessorStrategy strategy) {
    using S = IntermediateProcessorStrategy;
    switch (strategy) {
    case S::HIGH_DEGREE_NODE_LAYER_PROCESSOR:
        return std::make_shared<HighDegreeNodeLayeringProcessor>();
    case S::INVERTED_PORT_PROCESSOR:
        return std::make_shared<InvertedPortProcessor>();
    case S::NORTH_SOUTH_PORT_PREPROCESSOR:
        return std::make_shared<NorthSouthPortPreprocessor>();
    case S::NORTH_SOUTH_PORT_POSTPROCESSOR:
        return std::make_shared<NorthSouthPortPostprocessor>();
    case S::ONE_SIDED_GREEDY_SWITCH:
        return greedySwitchSweep(CrossMinType::ONE_SIDED_GREEDY_SWITCH);
    case S::TWO_SIDED_GREEDY_SWITCH:
        return greedySwitchSweep(CrossMinType::TWO_SIDED_GREEDY_SWITCH);
    default:
        return nullptr;
    }
}

} // namespace layout
