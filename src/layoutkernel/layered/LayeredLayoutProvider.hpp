#pragma once
// The layout provider of the algorithm "org.zeroduz.dav.layered".

#include "layoutkernel/core/LayoutProvider.hpp"
#include "layoutkernel/layered/DavLayered.hpp"

namespace layout {

class LayeredLayoutProvider : public AbstractLayoutProvider {
public:
    DavLayered davLayered;

    /// Imports the node, lays it out and, unless the run was cancelled, writes the layout back.
    /// A malformed request fails (DAVError) and leaves the node untouched.
    void layout(DavNode& layoutGraph, IDavProgressMonitor& progressMonitor) override;
    DavLayered::TestExecutionState startLayoutTest(DavNode& layoutGraph);
    void setTestController(TestController* controller) { davLayered.testController = controller; }
};

} // namespace layout
