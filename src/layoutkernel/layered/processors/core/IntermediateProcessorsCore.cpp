/*
 * Maps a processor strategy to a newly made processor object. Each call allocates, so callers
 * never share an instance through this function. The result comes back as a pointer to the general
 * Object base, so a caller has to cast it before running it, and has to test for null first, since
 * a strategy without a case here yields no object.
 */
#include "layoutkernel/layered/graph/PortListSorter.hpp"
#include "layoutkernel/layered/processors/IntermediateProcessorGroups.hpp"
#include "layoutkernel/layered/processors/core/GraphTransformer.hpp"
#include "layoutkernel/layered/processors/core/HorizontalGraphCompactor.hpp"
#include "layoutkernel/layered/processors/core/InLayerConstraintProcessor.hpp"
#include "layoutkernel/layered/processors/core/InertProcessors.hpp"
#include "layoutkernel/layered/processors/core/InnermostNodeMarginCalculator.hpp"
#include "layoutkernel/layered/processors/core/LabelAndNodeSizeProcessor.hpp"
#include "layoutkernel/layered/processors/core/LayerSizeAndGraphHeightCalculator.hpp"
#include "layoutkernel/layered/processors/core/LongEdgeJoiner.hpp"
#include "layoutkernel/layered/processors/core/LongEdgeSplitter.hpp"
#include "layoutkernel/layered/processors/core/PortSideProcessor.hpp"
#include "layoutkernel/layered/processors/core/ReversedEdgeRestorer.hpp"

namespace layout {

std::shared_ptr<Object> createCoreProcessor(IntermediateProcessorStrategy strategy) {
    using S = IntermediateProcessorStrategy;
    // The switch has a default, so a strategy added to the enum compiles without a case here and
    // ends up as null.
    switch (strategy) {
    case S::DIRECTION_PREPROCESSOR:
        return std::make_shared<GraphTransformer>(GraphTransformer::Mode::TO_INPUT_DIRECTION);
    case S::DIRECTION_POSTPROCESSOR:
        return std::make_shared<GraphTransformer>(GraphTransformer::Mode::TO_INTERNAL_LTR);
    // From here to the hypernode case the objects are inert processors: asking for one succeeds
    // like any other, and the skipped treatment shows only in the log when it runs.
    case S::INTERACTIVE_EXTERNAL_PORT_POSITIONER:
        return std::make_shared<InteractiveExternalPortPositioner>();
    // The three partition types log the same text, so running all three notes partitioning three
    // times.
    case S::PARTITION_PREPROCESSOR:
        return std::make_shared<PartitionPreprocessor>();
    case S::PARTITION_MIDPROCESSOR:
        return std::make_shared<PartitionMidprocessor>();
    case S::PARTITION_POSTPROCESSOR:
        return std::make_shared<PartitionPostprocessor>();
    case S::NODE_PROMOTION:
        return std::make_shared<NodePromotion>();
    case S::SEMI_INTERACTIVE_CROSSMIN_PROCESSOR:
        return std::make_shared<SemiInteractiveCrossMinProcessor>();
    case S::BREAKING_POINT_INSERTER:
        return std::make_shared<BreakingPointInserter>();
    case S::BREAKING_POINT_PROCESSOR:
        return std::make_shared<BreakingPointProcessor>();
    case S::BREAKING_POINT_REMOVER:
        return std::make_shared<BreakingPointRemover>();
    case S::ALTERNATING_LAYER_UNZIPPER:
        return std::make_shared<AlternatingLayerUnzipper>();
    case S::SINGLE_EDGE_GRAPH_WRAPPER:
        return std::make_shared<SingleEdgeGraphWrapper>();
    case S::HYPEREDGE_DUMMY_MERGER:
        return std::make_shared<HyperedgeDummyMerger>();
    case S::HYPERNODE_PROCESSOR:
        return std::make_shared<HypernodesProcessor>();
    // Unlike the inert cases above, this one logs nothing when it runs.
    case S::FINAL_SPLINE_BENDPOINTS_CALCULATOR:
        return std::make_shared<NoOpProcessor>();
    // Built whatever the graph asks for; the processor checks the strategy option itself when it
    // runs.
    case S::HORIZONTAL_COMPACTOR:
        return std::make_shared<HorizontalGraphCompactor>();
    case S::LONG_EDGE_SPLITTER:
        return std::make_shared<LongEdgeSplitter>();
    // The joiner may turn the dummies' anchors into bend points, so it has to run once the nodes
    // have their final places.
    case S::LONG_EDGE_JOINER:
        return std::make_shared<LongEdgeJoiner>();
    case S::PORT_SIDE_PROCESSOR:
        return std::make_shared<PortSideProcessor>();
    case S::PORT_LIST_SORTER:
        return std::make_shared<PortListSorter>();
    case S::LABEL_AND_NODE_SIZE_PROCESSOR:
        return std::make_shared<LabelAndNodeSizeProcessor>();
    case S::IN_LAYER_CONSTRAINT_PROCESSOR:
        return std::make_shared<InLayerConstraintProcessor>();
    case S::INNERMOST_NODE_MARGIN_CALCULATOR:
        return std::make_shared<InnermostNodeMarginCalculator>();
    // Reads node positions, sizes and margins, so sizing, margin calculation and node placement
    // have to come before it.
    case S::LAYER_SIZE_AND_GRAPH_HEIGHT_CALCULATOR:
        return std::make_shared<LayerSizeAndGraphHeightCalculator>();
    case S::REVERSED_EDGE_RESTORER:
        return std::make_shared<ReversedEdgeRestorer>();
    default:
        return nullptr;
    }
}

} // namespace layout
