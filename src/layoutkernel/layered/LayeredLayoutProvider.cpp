/*
 * Connects the DavNode tree with the LGraph that DavLayered works on: layout imports, computes and
 * transfers back, while startLayoutTest only imports and prepares a state for running step by
 * step.
 */
#include "layoutkernel/layered/LayeredLayoutProvider.hpp"

#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/layered/graph/DavGraphImporter.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"

namespace layout {

void LayeredLayoutProvider::layout(DavNode& layoutGraph, IDavProgressMonitor& progressMonitor) {
    LGraphRef graph;
    {
        DavGraphImporter importer;
        graph = importer.importGraph(layoutGraph);
    }
    // An option that yields no HierarchyHandling value compares unequal, so it takes the doLayout
    // branch too.
    if (valueOf(layoutGraph, LayeredOptions::HIERARCHY_HANDLING).as<HierarchyHandling>() ==
        HierarchyHandling::includeChildren)
        davLayered.doCompoundLayout(*graph, &progressMonitor);
    else
        davLayered.doLayout(*graph, &progressMonitor);
    // The graph is local, so a cancelled run's result is dropped.
    if (!progressMonitor.isCanceled())
        DavGraphLayoutTransferrer().apply(*graph);
}

DavLayered::TestExecutionState LayeredLayoutProvider::startLayoutTest(DavNode& layoutGraph) {
    LGraphRef graph = DavGraphTransformer().importGraph(&layoutGraph);
    if (!graph)
        graph = LGraph::create();
    return davLayered.prepareLayoutTest(graph);
}

} // namespace layout
