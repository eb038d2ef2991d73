#include "layoutkernel/IntermediateProcessorGroups.hpp"

#include "layoutkernel/AlternatingLayerUnzipper.hpp"
#include "layoutkernel/BreakingPointInserter.hpp"
#include "layoutkernel/BreakingPointProcessor.hpp"
#include "layoutkernel/BreakingPointRemover.hpp"
#include "layoutkernel/HighDegreeNodeLayeringProcessor.hpp"
#include "layoutkernel/InvertedPortProcessor.hpp"
#include "layoutkernel/NorthSouthPortPostprocessor.hpp"
#include "layoutkernel/NorthSouthPortPreprocessor.hpp"
#include "layoutkernel/SingleEdgeGraphWrapper.hpp"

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
    case S::BREAKING_POINT_INSERTER:
        return std::make_shared<BreakingPointInserter>();
    case S::BREAKING_POINT_PROCESSOR:
        return std::make_shared<BreakingPointProcessor>();
    case S::BREAKING_POINT_REMOVER:
        return std::make_shared<BreakingPointRemover>();
    case S::SINGLE_EDGE_GRAPH_WRAPPER:
        return std::make_shared<SingleEdgeGraphWrapper>();
    case S::ALTERNATING_LAYER_UNZIPPER:
        return std::make_shared<AlternatingLayerUnzipper>();
    default:
        return nullptr;
    }
}

} // namespace layout
