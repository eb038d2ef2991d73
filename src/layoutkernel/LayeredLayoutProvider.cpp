/*
 * Runs the layered algorithm on a node tree: the tree is imported into an LGraph, laid out there,
 * and the result is copied back. The layout test entry point shares the same algorithm object but
 * stops after preparation and hands back the test state.
 */
#include "layoutkernel/LayeredLayoutProvider.hpp"

#include "layoutkernel/DavGraphImporter.hpp"
#include "layoutkernel/LayeredOptions.hpp"
#include "layoutkernel/ProgressMonitor.hpp"

namespace layout {

void LayeredLayoutProvider::layout(DavNode& layoutGraph, IDavProgressMonitor& progressMonitor) {
    LGraphRef graph;
    {
        DavGraphImporter importer;
        graph = importer.importGraph(layoutGraph);
    }
    if (valueOf(layoutGraph, LayeredOptions::HIERARCHY_HANDLING).as<HierarchyHandling>() ==
        HierarchyHandling::includeChildren)
        davLayered.doCompoundLayout(*graph, &progressMonitor);
    else
        davLayered.doLayout(*graph, &progressMonitor);
    // After a cancellation the graph may be only partly laid out, so its result is not
    // transferred.
    if (!progressMonitor.isCanceled())
        DavGraphLayoutTransferrer().apply(*graph);
}

DavLayered::TestExecutionState LayeredLayoutProvider::startLayoutTest(DavNode& layoutGraph) {
    LGraphRef graph = DavGraphTransformer().importGraph(&layoutGraph);
    // An empty import is replaced by a new graph, so prepareLayoutTest gets one either way.
    if (!graph)
        graph = LGraph::create();
    return davLayered.prepareLayoutTest(graph);
}

} // namespace layout
