/*
 * Maps the four self-loop strategies to newly created processors, handed out as plain Object
 * pointers so that the caller needs none of the concrete types.
 */
#include "layoutkernel/layered/processors/IntermediateProcessorGroups.hpp"
#include "layoutkernel/layered/processors/selfloops/SelfLoopPortRestorer.hpp"
#include "layoutkernel/layered/processors/selfloops/SelfLoopPostProcessor.hpp"
#include "layoutkernel/layered/processors/selfloops/SelfLoopPreProcessor.hpp"
#include "layoutkernel/layered/processors/selfloops/SelfLoopRouter.hpp"

namespace layout {

std::shared_ptr<Object> createSelfLoopProcessor(IntermediateProcessorStrategy strategy) {
    switch (strategy) {
    case IntermediateProcessorStrategy::SELF_LOOP_PREPROCESSOR:
        return std::make_shared<SelfLoopPreProcessor>();
    case IntermediateProcessorStrategy::SELF_LOOP_PORT_RESTORER:
        return std::make_shared<SelfLoopPortRestorer>();
    case IntermediateProcessorStrategy::SELF_LOOP_ROUTER:
        return std::make_shared<SelfLoopRouter>();
    case IntermediateProcessorStrategy::SELF_LOOP_POSTPROCESSOR:
        return std::make_shared<SelfLoopPostProcessor>();
    // A strategy outside the self-loop group gives null rather than an error, so the result has to
    // be checked before it is used.
    default:
        return nullptr;
    }
}

} // namespace layout
