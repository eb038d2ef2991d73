/*
 * Maps the four self-loop strategies to new processor objects, and gives null for others so that
 * createIntermediateProcessor can go on to the port group. Each stage is requested by its own
 * strategy; the order in which stages run is not decided here.
 */
#include "layoutkernel/IntermediateProcessorGroups.hpp"
#include "layoutkernel/SelfLoopPortRestorer.hpp"
#include "layoutkernel/SelfLoopPostProcessor.hpp"
#include "layoutkernel/SelfLoopPreProcessor.hpp"
#include "layoutkernel/SelfLoopRouter.hpp"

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
    default:
        return nullptr;
    }
}

} // namespace layout
