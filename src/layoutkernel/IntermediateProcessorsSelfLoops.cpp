#include "layoutkernel/IntermediateProcessorGroups.hpp"

namespace layout {

std::shared_ptr<Object> createSelfLoopProcessor(IntermediateProcessorStrategy strategy) {
    switch (strategy) {
    default:
        return nullptr;
    }
}

} // namespace layout
