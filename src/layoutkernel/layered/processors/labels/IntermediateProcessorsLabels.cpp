/*
 * Turns a strategy value into the label or layer-constraint processor that carries it out. The
 * switch only creates objects and runs none of them, so the order of its cases says nothing about
 * execution order. The end-label processors do depend on one: EndLabelPreprocessor records the
 * cells that EndLabelSorter reorders and EndLabelPostprocessor finally consumes.
 */
#include "layoutkernel/layered/processors/IntermediateProcessorGroups.hpp"
#include "layoutkernel/layered/processors/labels/EdgeAndLayerConstraintEdgeReverser.hpp"
#include "layoutkernel/layered/processors/labels/EndLabelPostprocessor.hpp"
#include "layoutkernel/layered/processors/labels/EndLabelPreprocessor.hpp"
#include "layoutkernel/layered/processors/labels/EndLabelSorter.hpp"
#include "layoutkernel/layered/processors/labels/LabelDummyInserter.hpp"
#include "layoutkernel/layered/processors/labels/LabelDummyRemover.hpp"
#include "layoutkernel/layered/processors/labels/LabelDummySwitcher.hpp"
#include "layoutkernel/layered/processors/labels/LabelManagementProcessor.hpp"
#include "layoutkernel/layered/processors/labels/LabelSideSelector.hpp"
#include "layoutkernel/layered/processors/labels/LayerConstraintPostprocessor.hpp"
#include "layoutkernel/layered/processors/labels/LayerConstraintPreprocessor.hpp"

namespace layout {

// Each call builds a new processor, shared with nobody but the caller. It comes back as a plain
// Object, so the caller has to cast it to the processor interface before running it.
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
    case S::END_NODE_PORT_LABEL_MANAGEMENT_PROCESSOR:
        // Two strategies share this class and differ only in the flag: false here, true for the
        // centre-label strategy below.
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
    default:
        // Null tells the caller that the strategy is not handled by this group, so the result must
        // be checked before use.
        return nullptr;
    }
}

} // namespace layout
