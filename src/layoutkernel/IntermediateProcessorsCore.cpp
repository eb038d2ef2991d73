/*
 * Answers null for every strategy, which sends createIntermediateProcessor on to the next group.
 */
#include "layoutkernel/IntermediateProcessorGroups.hpp"

namespace layout {

std::shared_ptr<Object> createCoreProcessor(IntermediateProcessorStrategy strategy) {
    switch (strategy) {
    default:
        return nullptr;
    }
}

} // namespace layout
