/*
 * Turns a strategy value into a new processor object through one switch, handed back behind the
 * common Object base so that the caller needs none of the concrete headers.
 */
#include "layoutkernel/layered/processors/IntermediateProcessorGroups.hpp"

#include "layoutkernel/layered/processors/hierarchy/CommentNodeMarginCalculator.hpp"
#include "layoutkernel/layered/processors/hierarchy/CommentPostprocessor.hpp"
#include "layoutkernel/layered/processors/hierarchy/CommentPreprocessor.hpp"
#include "layoutkernel/layered/processors/hierarchy/ConstraintsPostprocessor.hpp"
#include "layoutkernel/layered/processors/hierarchy/HierarchicalNodeResizingProcessor.hpp"
#include "layoutkernel/layered/processors/hierarchy/HierarchicalPortConstraintProcessor.hpp"
#include "layoutkernel/layered/processors/hierarchy/HierarchicalPortDummySizeProcessor.hpp"
#include "layoutkernel/layered/processors/hierarchy/HierarchicalPortOrthogonalEdgeRouter.hpp"
#include "layoutkernel/layered/processors/hierarchy/HierarchicalPortPositionProcessor.hpp"
#include "layoutkernel/layered/processors/hierarchy/SortByInputModelProcessor.hpp"

namespace layout {

// Each call builds a new instance, so two requests for the same strategy share no object. A
// further processor needs both its include and a case here; because of the default branch, a
// strategy without a case compiles quietly and yields null.
std::shared_ptr<Object> createHierarchyProcessor(IntermediateProcessorStrategy strategy) {
    using S = IntermediateProcessorStrategy;
    switch (strategy) {
    case S::HIERARCHICAL_PORT_CONSTRAINT_PROCESSOR:
        return std::make_shared<HierarchicalPortConstraintProcessor>();
    case S::HIERARCHICAL_PORT_DUMMY_SIZE_PROCESSOR:
        return std::make_shared<HierarchicalPortDummySizeProcessor>();
    case S::HIERARCHICAL_PORT_POSITION_PROCESSOR:
        return std::make_shared<HierarchicalPortPositionProcessor>();
    case S::HIERARCHICAL_PORT_ORTHOGONAL_EDGE_ROUTER:
        return std::make_shared<HierarchicalPortOrthogonalEdgeRouter>();
    case S::HIERARCHICAL_NODE_RESIZER:
        return std::make_shared<HierarchicalNodeResizingProcessor>();
    case S::COMMENT_PREPROCESSOR:
        return std::make_shared<CommentPreprocessor>();
    case S::COMMENT_NODE_MARGIN_CALCULATOR:
        return std::make_shared<CommentNodeMarginCalculator>();
    case S::COMMENT_POSTPROCESSOR:
        return std::make_shared<CommentPostprocessor>();
    case S::CONSTRAINTS_POSTPROCESSOR:
        return std::make_shared<ConstraintsPostprocessor>();
    case S::SORT_BY_INPUT_ORDER_OF_MODEL:
        return std::make_shared<SortByInputModelProcessor>();
    // Null means that the strategy has no case here, not that construction failed, since
    // make_shared reports a failed allocation by throwing. Callers have to test the result before
    // using it.
    default:
        return nullptr;
    }
}

} // namespace layout
