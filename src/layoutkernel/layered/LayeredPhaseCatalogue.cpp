// The catalogue of the layered algorithm's built-in phases and intermediate processors: the
// strategy cases of the options become phase objects here, and the processor cases are asked of
// the processor groups in turn. It sits above every phase and processor so that none of them
// depends on another through the registry.

#include "layoutkernel/layered/cycles/CycleBreakers.hpp"
#include "layoutkernel/layered/graph/LayeredPhases.hpp"
#include "layoutkernel/layered/layering/Layerers.hpp"
#include "layoutkernel/layered/ordering/InteractiveCrossingMinimizer.hpp"
#include "layoutkernel/layered/ordering/LayerSweepCrossingMinimizer.hpp"
#include "layoutkernel/layered/ordering/NoCrossingMinimizer.hpp"
#include "layoutkernel/layered/placement/BKNodePlacer.hpp"
#include "layoutkernel/layered/placement/InteractiveNodePlacer.hpp"
#include "layoutkernel/layered/placement/LinearSegmentsNodePlacer.hpp"
#include "layoutkernel/layered/placement/NetworkSimplexPlacer.hpp"
#include "layoutkernel/layered/processors/IntermediateProcessorGroups.hpp"
#include "layoutkernel/layered/routing/OrthogonalEdgeRouter.hpp"
#include "layoutkernel/layered/routing/PolylineEdgeRouter.hpp"

namespace layout {

// A creator registered for the strategy goes first and so can replace a built-in processor. Its
// result is returned as it is: if the creator yields null, the groups below are not asked. A
// strategy that neither the registry nor a group knows gives nullptr.
std::shared_ptr<Object> createIntermediateProcessor(IntermediateProcessorStrategy strategy) {
    if (ProcessorCreator creator = registeredIntermediateProcessor(strategy))
        return creator();
    // The groups are asked in this order and the first non-null answer wins. A group must
    // therefore answer null for a strategy it does not handle, or the groups after it are never
    // reached.
    for (auto group : {createCoreProcessor, createLabelProcessor, createSelfLoopProcessor,
                       createPortProcessor, createHierarchyProcessor})
        if (auto processor = group(strategy))
            return processor;
    return nullptr;
}

// Looks in the registry first, so a registered minimizer takes the place of the built-in one for
// the same strategy. Without a registered creator, each call makes a new phase object, and phase
// state is not shared between callers.
std::shared_ptr<ILayoutPhase> create(CrossingMinimizationStrategy strategy) {
    if (PhaseCreator registered = registeredCrossingMinimizer(strategy))
        return registered();
    using S = CrossingMinimizationStrategy;
    // There is no default label, so a compiler that checks enum switches can report a strategy
    // that was added without a case. A value that matches no case leaves the switch and reaches
    // the nullptr below.
    switch (strategy) {
    case S::NONE:
        return std::make_shared<NoCrossingMinimizer>();
    // Both sweep strategies use the same class and differ only in the constructor argument, so a
    // change to LayerSweepCrossingMinimizer affects both.
    case S::LAYER_SWEEP:
        return std::make_shared<LayerSweepCrossingMinimizer>(CrossMinType::BARYCENTER);
    case S::MEDIAN_LAYER_SWEEP:
        return std::make_shared<LayerSweepCrossingMinimizer>(CrossMinType::MEDIAN);
    case S::INTERACTIVE:
        return std::make_shared<InteractiveCrossingMinimizer>();
    }
    return nullptr;
}
// Follows the same pattern as the crossing minimizers: registry first, then the built-in cases,
// then nullptr for a value without a case.
std::shared_ptr<ILayoutPhase> create(NodePlacementStrategy strategy) {
    if (PhaseCreator registered = registeredNodePlacer(strategy))
        return registered();
    using S = NodePlacementStrategy;
    switch (strategy) {
    case S::BRANDES_KOEPF:
        return std::make_shared<BKNodePlacer>();
    case S::INTERACTIVE:
        return std::make_shared<InteractiveNodePlacer>();
    case S::SIMPLE:
        return std::make_shared<SimpleNodePlacer>();
    case S::LINEAR_SEGMENTS:
        return std::make_shared<LinearSegmentsNodePlacer>();
    case S::NETWORK_SIMPLEX:
        return std::make_shared<NetworkSimplexPlacer>();
    }
    return nullptr;
}
std::shared_ptr<ILayoutPhase> create(EdgeRouterFactory strategy) {
    // This lookup comes before the shared case below, so a router registered for SPLINES is used
    // instead of the orthogonal one.
    if (PhaseCreator registered = registeredEdgeRouter(strategy))
        return registered();
    switch (strategy) {
    // There is no spline router: splines are routed orthogonally.
    case EdgeRouterFactory::ORTHOGONAL:
    case EdgeRouterFactory::SPLINES:
        return std::make_shared<OrthogonalEdgeRouter>();
    case EdgeRouterFactory::POLYLINE:
        return std::make_shared<PolylineEdgeRouter>();
    }
    return nullptr;
}

// Asks no registry, unlike the overloads above: a new cycle breaking strategy has to get a case
// here, otherwise the result is nullptr.
std::shared_ptr<ILayoutPhase> create(CycleBreakingStrategy strategy) {
    using S = CycleBreakingStrategy;
    switch (strategy) {
    case S::GREEDY:
        return std::make_shared<GreedyCycleBreaker>();
    case S::DEPTH_FIRST:
        return std::make_shared<DepthFirstCycleBreaker>();
    case S::INTERACTIVE:
        return std::make_shared<InteractiveCycleBreaker>();
    case S::MODEL_ORDER:
        return std::make_shared<ModelOrderCycleBreaker>();
    case S::GREEDY_MODEL_ORDER:
        return std::make_shared<GreedyModelOrderCycleBreaker>();
    case S::SCC_CONNECTIVITY:
        return std::make_shared<SCConnectivity>();
    case S::SCC_NODE_TYPE:
        return std::make_shared<SCCNodeTypeCycleBreaker>();
    case S::DFS_NODE_ORDER:
        return std::make_shared<DFSNodeOrderCycleBreaker>();
    case S::BFS_NODE_ORDER:
        return std::make_shared<BFSNodeOrderCycleBreaker>();
    }
    return nullptr;
}

// Layering strategies are also resolved by this switch alone, so a creator registered elsewhere
// has no effect on them.
std::shared_ptr<ILayoutPhase> create(LayeringStrategy strategy) {
    using S = LayeringStrategy;
    switch (strategy) {
    case S::NETWORK_SIMPLEX:
        return std::make_shared<NetworkSimplexLayerer>();
    case S::LONGEST_PATH:
        return std::make_shared<LongestPathLayerer>();
    case S::LONGEST_PATH_SOURCE:
        return std::make_shared<LongestPathSourceLayerer>();
    case S::INTERACTIVE:
        return std::make_shared<InteractiveLayerer>();
    case S::BF_MODEL_ORDER:
        return std::make_shared<BreadthFirstModelOrderLayerer>();
    case S::COFFMAN_GRAHAM:
    case S::STRETCH_WIDTH:
    case S::MIN_WIDTH:
    case S::DF_MODEL_ORDER:
        return std::make_shared<EmptyLayoutPhase>();
    }
    return nullptr;
}

} // namespace layout
