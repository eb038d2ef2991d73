/*
 * Sends each holder through four steps: route directions, label placement, slot assignment and
 * bend points. The steps run in this order on the same holder, so each can build on what the
 * earlier ones left there. The concrete router is chosen once per graph from the edge routing
 * option.
 */
#include "layoutkernel/layered/processors/selfloops/SelfLoopRouter.hpp"

#include "layoutkernel/core/CoreOptions.hpp"
#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/layered/graph/GraphConfigurator.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"
#include "layoutkernel/layered/processors/selfloops/OrthogonalSelfLoopRouter.hpp"
#include "layoutkernel/layered/processors/selfloops/SelfLoopHolder.hpp"

#include <memory>

namespace layout {

void SelfLoopRouter::process(LGraph& graph, IDavProgressMonitor& monitor) {
    monitor.begin("Self-Loop routing", 1);
    auto routing = valueOf(graph, LayeredOptions::EDGE_ROUTING).as<EdgeRouting>();
    if (!routing)
        routing = CoreOptions::EDGE_ROUTING.getDefault();
    std::unique_ptr<OrthogonalSelfLoopRouter> router;
    // Any routing style other than POLYLINE gets the orthogonal router. The polyline router
    // derives from it, so one pointer type serves both.
    if (routing == EdgeRouting::POLYLINE)
        router = std::make_unique<PolylineSelfLoopRouter>();
    else
        router = std::make_unique<OrthogonalSelfLoopRouter>();
    const Value& labelManager = valueOf(graph, LabelManagementOptions::LABEL_MANAGER);

    forEachSelfLoopHolder(graph, [&](LNode&, SelfLoopHolder& holder) {
        routingDirector.determineLoopRoutes(holder);
        labelPlacer.placeLabels(holder, labelManager);
        routingSlotAssigner.assignRoutingSlots(holder);
        router->routeSelfLoops(holder);
    });
    monitor.done();
}

} // namespace layout
