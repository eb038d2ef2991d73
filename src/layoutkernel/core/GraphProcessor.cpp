/*
 * Turns a kernel object into a runnable processor by dynamic casts, noting whether it is
 * hierarchy-aware.
 */
#include "layoutkernel/core/GraphProcessor.hpp"

namespace layout {

AnyGraphProcessor AnyGraphProcessor::wrapping(const std::shared_ptr<Object>& value) {
    bool hierarchyAware = dynamic_cast<IHierarchyAwareLayoutProcessor*>(value.get()) != nullptr;
    if (auto* wrappable = dynamic_cast<AnyGraphProcessorWrappable*>(value.get()))
        return wrappable->asAnyGraphProcessor(hierarchyAware);
    // A null value ends here too.
    return {false, nullptr};
}

} // namespace layout
