#include "layoutkernel/IntermediateProcessorGroups.hpp"

namespace layout {

std::shared_ptr<Object> createLabelProcessor(IntermediateProcessorStrategy strategy) {
    switch (strategy) {
    default:
        return nullptr;
    }
}

} // namespace layout
