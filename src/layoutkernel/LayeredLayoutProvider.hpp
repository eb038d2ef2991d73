#pragma once
// The layout provider of the algorithm "org.zeroduz.dav.layered".

#include "layoutkernel/LayoutProvider.hpp"

namespace layout {

/// Stand-in until the layered algorithm is part of the kernel: it reports that the algorithm is
/// not available rather than pretending to lay anything out.
class LayeredLayoutProvider : public AbstractLayoutProvider {
public:
    /// Throws DAVError (runtimeError).
    void layout(DavNode& layoutGraph, IDavProgressMonitor& progressMonitor) override;
};

} // namespace layout
