#include "layoutkernel/LayeredLayoutProvider.hpp"

#include "layoutkernel/DAVError.hpp"

namespace layout {

void LayeredLayoutProvider::layout(DavNode&, IDavProgressMonitor&) {
    throw DAVError::runtimeError("The layered layout algorithm is not available in this build.");
}

} // namespace layout
