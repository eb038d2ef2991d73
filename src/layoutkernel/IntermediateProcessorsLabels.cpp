/*
 * Maps label, layer-constraint and edge-reversal strategies to new processor objects, as one of
 * the groups that createIntermediateProcessor tries. A strategy outside this set gives null, and
 * the search then continues with the self-loop group. The cases are independent of each other, and
 * no object is cached.
 */
#include "layoutkernel/EdgeAndLayerConstraintEdgeReverser.hpp"
#include "layoutkernel/EndLabelPostprocessor.hpp"
#include "layoutkernel/EndLabelPreprocessor.hpp"
#include "layoutkernel/EndLabelSorter.hpp"
#include "layoutkernel/IntermediateProcessorGroups.hpp"
#include "layoutkernel/LabelDummyInserter.hpp"
#include "layoutkernel/LabelDummyRemover.hpp"
#include "layoutkernel/LabelDummySwitcher.hpp"
#include "layoutkernel/LabelManagementProcessor.hpp"
#include "layoutkernel/LabelSideSelector.hpp"
#include "layoutkernel/LayerConstraintPostprocessor.hpp"
#include "layoutkernel/LayerConstraintPreprocessor.hpp"

namespace layout {

std::shared_ptr<Object> createLabelProcessor(IntermediateProcessorStrategy strategy) {
    using S = IntermediateProcessorStrategy;
    switch (strategy) {
    case S::EDGE_AND_LAYER_CONSTRAINT_EDGE_REVERSER:
        return std::make_shared<EdgeAndLayerConstraintEdgeReverser>();
    case S::LABEL_DUMMY_INSERTER:
        return std::make_shared<LabelDummyInserter>();
    case S::LAYER_CONSTRAINT_PREPROCESSOR:
        return std::make_shared<LayerConstraintPreprocessor>();
    case S::LAYER_CONSTRAINT_POSTPROCESSOR:
        return std::make_shared<LayerConstraintPostprocessor>();
    // Two strategies share LabelManagementProcessor and differ only in the constructor flag: false
    // here, true for CENTER_LABEL_MANAGEMENT_PROCESSOR. Swapping the flags would still compile but
    // give each strategy the other's processor.
    case S::END_NODE_PORT_LABEL_MANAGEMENT_PROCESSOR:
        return std::make_shared<LabelManagementProcessor>(false);
    case S::END_LABEL_PREPROCESSOR:
        return std::make_shared<EndLabelPreprocessor>();
    case S::LABEL_DUMMY_SWITCHER:
        return std::make_shared<LabelDummySwitcher>();
    case S::CENTER_LABEL_MANAGEMENT_PROCESSOR:
        return std::make_shared<LabelManagementProcessor>(true);
    case S::LABEL_SIDE_SELECTOR:
        return std::make_shared<LabelSideSelector>();
    case S::LABEL_DUMMY_REMOVER:
        return std::make_shared<LabelDummyRemover>();
    case S::END_LABEL_SORTER:
        return std::make_shared<EndLabelSorter>();
    case S::END_LABEL_POSTPROCESSOR:
        return std::make_shared<EndLabelPostprocessor>();
    // Null passes the strategy on; END_LABEL_SORTER stops here, for example, while
    // SELF_LOOP_ROUTER goes on to the next group.
    default:
        return nullptr;
    }
}

} // namespace layout
