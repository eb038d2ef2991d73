#include "layoutkernel/IntermediateProcessorGroups.hpp"

namespace layout {

std::shared_ptr<Object> createPortProcessor(IntermediateProcessorStrategy strategy) {
    switch (strategy) {
    default:
        return nullptr;
    }
}

} // namespace layout
