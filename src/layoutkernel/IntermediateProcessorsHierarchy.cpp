/*
 * Maps hierarchical-port, comment, constraint and model-order strategies to new processor objects.
 * It is one of the groups that createIntermediateProcessor asks in turn, and null is how a group
 * says that a strategy belongs elsewhere. Nothing is kept between calls, so two requests for the
 * same strategy give two separate objects.
 */
#include "layoutkernel/IntermediateProcessorGroups.hpp"

#include "layoutkernel/CommentNodeMarginCalculator.hpp"
#include "layoutkernel/CommentPostprocessor.hpp"
#include "layoutkernel/CommentPreprocessor.hpp"
#include "layoutkernel/ConstraintsPostprocessor.hpp"
#include "layoutkernel/HierarchicalNodeResizingProcessor.hpp"
#include "layoutkernel/HierarchicalPortConstraintProcessor.hpp"
#include "layoutkernel/HierarchicalPortDummySizeProcessor.hpp"
#include "layoutkernel/HierarchicalPortOrthogonalEdgeRouter.hpp"
#include "layoutkernel/HierarchicalPortPositionProcessor.hpp"
#include "layoutkernel/SortByInputModelProcessor.hpp"

namespace layout {

// createIntermediateProcessor asks this group last, so a null from here becomes its final answer.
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
    // Callers may pass a strategy of another group, so an unknown value is an ordinary case and
    // must not throw or assert.
    default:
        return nullptr;
    }
}

} // namespace layout
