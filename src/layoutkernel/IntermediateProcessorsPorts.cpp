/*
 * Maps the high-degree, inverted-port and north/south-port strategies to new processor objects,
 * and gives null for others so that createIntermediateProcessor can ask the hierarchy group. The
 * north/south pre- and postprocessor are separate strategies, so asking for one does not create
 * the other.
 */
#include "layoutkernel/IntermediateProcessorGroups.hpp"

#include "layoutkernel/HighDegreeNodeLayeringProcessor.hpp"
#include "layoutkernel/InvertedPortProcessor.hpp"
#include "layoutkernel/NorthSouthPortPostprocessor.hpp"
#include "layoutkernel/NorthSouthPortPreprocessor.hpp"

namespace layout {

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
    default:
        return nullptr;
    }
}

} // namespace layout
