/*
 * Turns strategy values into layout phases and intermediate processors. Processors, crossing
 * minimizers, node placers and edge routers have process-wide tables of atomic creators that the
 * register functions can overwrite at run time; cycle breakers and layerers come from fixed
 * switches. Each table is a function-local static, so it is built on first use, even when that
 * happens during static initialisation elsewhere. Registration stores with release and lookup
 * loads with acquire. Enum values serve as array indexes, so enum declarations, table sizes and
 * name lists have to change together.
 */
#include "layoutkernel/LayeredPhases.hpp"

#include "layoutkernel/BKNodePlacer.hpp"
#include "layoutkernel/CycleBreakers.hpp"
#include "layoutkernel/InteractiveCrossingMinimizer.hpp"
#include "layoutkernel/InteractiveNodePlacer.hpp"
#include "layoutkernel/IntermediateProcessorGroups.hpp"
#include "layoutkernel/LayerSweepCrossingMinimizer.hpp"
#include "layoutkernel/Layerers.hpp"
#include "layoutkernel/LinearSegmentsNodePlacer.hpp"
#include "layoutkernel/NetworkSimplexPlacer.hpp"
#include "layoutkernel/NoCrossingMinimizer.hpp"
#include "layoutkernel/OrthogonalEdgeRouter.hpp"
#include "layoutkernel/PolylineEdgeRouter.hpp"

#include <atomic>
#include <string>

namespace layout {

namespace {

// Indexed by the enum value, so the order must follow the declaration of
// IntermediateProcessorStrategy. Too many names fail to compile, but too few leave null pointers
// at the end, which would crash when turned into a string.
constexpr std::array<const char*, 58> kIntermediateNames{"DIRECTION_PREPROCESSOR",
                                                         "COMMENT_PREPROCESSOR",
                                                         "EDGE_AND_LAYER_CONSTRAINT_EDGE_REVERSER",
                                                         "INTERACTIVE_EXTERNAL_PORT_POSITIONER",
                                                         "PARTITION_PREPROCESSOR",
                                                         "LABEL_DUMMY_INSERTER",
                                                         "SELF_LOOP_PREPROCESSOR",
                                                         "LAYER_CONSTRAINT_PREPROCESSOR",
                                                         "PARTITION_MIDPROCESSOR",
                                                         "HIGH_DEGREE_NODE_LAYER_PROCESSOR",
                                                         "NODE_PROMOTION",
                                                         "LAYER_CONSTRAINT_POSTPROCESSOR",
                                                         "PARTITION_POSTPROCESSOR",
                                                         "HIERARCHICAL_PORT_CONSTRAINT_PROCESSOR",
                                                         "SEMI_INTERACTIVE_CROSSMIN_PROCESSOR",
                                                         "BREAKING_POINT_INSERTER",
                                                         "LONG_EDGE_SPLITTER",
                                                         "PORT_SIDE_PROCESSOR",
                                                         "INVERTED_PORT_PROCESSOR",
                                                         "PORT_LIST_SORTER",
                                                         "SORT_BY_INPUT_ORDER_OF_MODEL",
                                                         "NORTH_SOUTH_PORT_PREPROCESSOR",
                                                         "BREAKING_POINT_PROCESSOR",
                                                         "ONE_SIDED_GREEDY_SWITCH",
                                                         "TWO_SIDED_GREEDY_SWITCH",
                                                         "SELF_LOOP_PORT_RESTORER",
                                                         "ALTERNATING_LAYER_UNZIPPER",
                                                         "SINGLE_EDGE_GRAPH_WRAPPER",
                                                         "IN_LAYER_CONSTRAINT_PROCESSOR",
                                                         "END_NODE_PORT_LABEL_MANAGEMENT_PROCESSOR",
                                                         "LABEL_AND_NODE_SIZE_PROCESSOR",
                                                         "INNERMOST_NODE_MARGIN_CALCULATOR",
                                                         "SELF_LOOP_ROUTER",
                                                         "COMMENT_NODE_MARGIN_CALCULATOR",
                                                         "END_LABEL_PREPROCESSOR",
                                                         "LABEL_DUMMY_SWITCHER",
                                                         "CENTER_LABEL_MANAGEMENT_PROCESSOR",
                                                         "LABEL_SIDE_SELECTOR",
                                                         "HYPEREDGE_DUMMY_MERGER",
                                                         "HIERARCHICAL_PORT_DUMMY_SIZE_PROCESSOR",
                                                         "LAYER_SIZE_AND_GRAPH_HEIGHT_CALCULATOR",
                                                         "HIERARCHICAL_PORT_POSITION_PROCESSOR",
                                                         "CONSTRAINTS_POSTPROCESSOR",
                                                         "COMMENT_POSTPROCESSOR",
                                                         "HYPERNODE_PROCESSOR",
                                                         "HIERARCHICAL_PORT_ORTHOGONAL_EDGE_ROUTER",
                                                         "LONG_EDGE_JOINER",
                                                         "SELF_LOOP_POSTPROCESSOR",
                                                         "BREAKING_POINT_REMOVER",
                                                         "NORTH_SOUTH_PORT_POSTPROCESSOR",
                                                         "HORIZONTAL_COMPACTOR",
                                                         "LABEL_DUMMY_REMOVER",
                                                         "FINAL_SPLINE_BENDPOINTS_CALCULATOR",
                                                         "END_LABEL_SORTER",
                                                         "REVERSED_EDGE_RESTORER",
                                                         "END_LABEL_POSTPROCESSOR",
                                                         "HIERARCHICAL_NODE_RESIZER",
                                                         "DIRECTION_POSTPROCESSOR"};

// Slots start out null, meaning that nothing is registered and createIntermediateProcessor falls
// back to the built-in groups.
std::array<std::atomic<ProcessorCreator>, 58>& processorCreators() {
    static std::array<std::atomic<ProcessorCreator>, 58> creators{};
    return creators;
}
// Holds registrations only; the built-in minimizers are chosen by the switch in create, so a null
// slot is normal here.
std::array<std::atomic<PhaseCreator>, 4>& crossingMinimizers() {
    static std::array<std::atomic<PhaseCreator>, 4> creators{};
    return creators;
}
// Unlike the crossing minimizer table, this one is filled with its built-in placers, and create
// has no other source for them.
std::array<std::atomic<PhaseCreator>, 5>& nodePlacers() {
    static std::array<std::atomic<PhaseCreator>, 5> creators{};
    // The static initialiser runs once, even with several threads calling. Because
    // registerNodePlacer reaches the table through this function too, the built-ins are stored
    // before any registration, and a registered creator is not overwritten by them later.
    static const bool builtIn = [] {
        auto at = [](NodePlacementStrategy s) -> auto& {
            return creators[static_cast<std::size_t>(s)];
        };
        at(NodePlacementStrategy::BRANDES_KOEPF).store([]() -> std::shared_ptr<ILayoutPhase> {
            return std::make_shared<BKNodePlacer>();
        });
        at(NodePlacementStrategy::INTERACTIVE).store([]() -> std::shared_ptr<ILayoutPhase> {
            return std::make_shared<InteractiveNodePlacer>();
        });
        at(NodePlacementStrategy::SIMPLE).store([]() -> std::shared_ptr<ILayoutPhase> {
            return std::make_shared<SimpleNodePlacer>();
        });
        at(NodePlacementStrategy::LINEAR_SEGMENTS).store([]() -> std::shared_ptr<ILayoutPhase> {
            return std::make_shared<LinearSegmentsNodePlacer>();
        });
        at(NodePlacementStrategy::NETWORK_SIMPLEX).store([]() -> std::shared_ptr<ILayoutPhase> {
            return std::make_shared<NetworkSimplexPlacer>();
        });
        return true;
    }();
    (void)builtIn;
    return creators;
}
// Filled on first use in the same way as the node placers, so a later registration replaces the
// built-in router.
std::array<std::atomic<PhaseCreator>, 3>& edgeRouters() {
    static std::array<std::atomic<PhaseCreator>, 3> creators{};
    // There is no spline router: splines are routed orthogonally.
    static const bool builtIn = [] {
        PhaseCreator orthogonal = []() -> std::shared_ptr<ILayoutPhase> {
            return std::make_shared<OrthogonalEdgeRouter>();
        };
        // Both slots get the same creator but remain separate entries: registering a router for
        // SPLINES leaves ORTHOGONAL as it was.
        creators[static_cast<std::size_t>(EdgeRouterFactory::ORTHOGONAL)].store(orthogonal);
        creators[static_cast<std::size_t>(EdgeRouterFactory::SPLINES)].store(orthogonal);
        creators[static_cast<std::size_t>(EdgeRouterFactory::POLYLINE)].store(
            []() -> std::shared_ptr<ILayoutPhase> {
                return std::make_shared<PolylineEdgeRouter>();
            });
        return true;
    }();
    (void)builtIn;
    return creators;
}

// Looks up and runs the creator for e. Null can mean an index outside the table, an empty slot or
// a creator that itself returned null; callers can't tell these apart.
template <std::size_t N, typename E>
std::shared_ptr<ILayoutPhase> createFrom(std::array<std::atomic<PhaseCreator>, N>& creators, E e) {
    auto i = static_cast<std::size_t>(e);
    // A negative enum value becomes a huge unsigned index, so this one test covers both ends of
    // the range.
    if (i >= N)
        return nullptr;
    // The slot is read once into a local, so the pointer tested is the pointer called even if
    // another thread registers in between. Acquire makes what the registering thread wrote before
    // its release store visible here.
    PhaseCreator creator = creators[i].load(std::memory_order_acquire);
    return creator ? creator() : nullptr;
}

} // namespace

// Formats a raw value as its case name, or as decimal text when out of range: 0 gives
// "DIRECTION_PREPROCESSOR" and 58 gives "58". Both returns must be std::string, because the
// lambda's return type is deduced from them.
const EnumTypeInfo EnumTraits<IntermediateProcessorStrategy>::info{
    "IntermediateProcessorStrategy", [](std::int64_t raw) {
        if (raw < 0 || raw >= 58)
            return std::to_string(raw);
        return std::string(kIntermediateNames[static_cast<std::size_t>(raw)]);
    }};
const EnumTypeInfo EnumTraits<EdgeRouterFactory>::info{
    "EdgeRouterFactory", [](std::int64_t raw) {
        // Listed by enum value, like the large name table; raw 1 gives "ORTHOGONAL".
        static const char* names[] = {"POLYLINE", "ORTHOGONAL", "SPLINES"};
        if (raw < 0 || raw >= 3)
            return std::to_string(raw);
        return std::string(names[raw]);
    }};

// Does no range check, unlike the formatter above, so the strategy must be a declared case. The
// view points at a string literal and stays valid for the whole program run.
std::string_view enumName(IntermediateProcessorStrategy s) {
    return kIntermediateNames[static_cast<std::size_t>(s)];
}

// Default for phases that supply no processor configuration of their own; callers must be ready
// for null.
std::shared_ptr<LayeredConfiguration> ILayoutPhase::getLayoutProcessorConfiguration(LGraph&) {
    return nullptr;
}

// Bridge for callers that hold the graph only as std::any. It unwraps the pointer and forwards to
// the typed method.
std::shared_ptr<Object> ILayoutPhase::getLayoutProcessorConfigurationErased(const std::any& graph) {
    // The pointer form of any_cast gives null on a mismatch instead of throwing. The match is
    // exact: the any must hold an LGraph*, and a const LGraph* or a smart pointer ends in the null
    // return. The held pointer is dereferenced, so it must not be null.
    if (LGraph* const* typed = std::any_cast<LGraph*>(&graph))
        return getLayoutProcessorConfiguration(**typed);
    return nullptr;
}

// Replaces any earlier creator for the strategy; the last store wins. Storing null brings back the
// built-in groups. The index is not checked, so the strategy must be a declared case.
void registerIntermediateProcessor(IntermediateProcessorStrategy strategy,
                                   ProcessorCreator creator) {
    processorCreators()[static_cast<std::size_t>(strategy)].store(creator,
                                                                  std::memory_order_release);
}

// A registered creator takes precedence over the built-in groups, which makes it possible to
// override a built-in processor as well as to add one.
std::shared_ptr<Object> createIntermediateProcessor(IntermediateProcessorStrategy strategy) {
    ProcessorCreator creator =
        processorCreators()[static_cast<std::size_t>(strategy)].load(std::memory_order_acquire);
    // The creator's result is final: if it returns null, the groups are not asked.
    if (creator)
        return creator();
    // The first group with a non-null answer wins. Their case lists do not overlap, so the order
    // affects only the number of calls. SELF_LOOP_ROUTER, for example, gets null from the core and
    // label groups and its object from the third. LONG_EDGE_SPLITTER is in none of them, so it
    // needs a registration to give anything but null.
    for (auto group : {createCoreProcessor, createLabelProcessor, createSelfLoopProcessor,
                       createPortProcessor, createHierarchyProcessor})
        if (auto processor = group(strategy))
            return processor;
    return nullptr;
}

// Hands out one shared factory per strategy, so repeated calls with the same strategy return the
// same object and can be compared by pointer.
ProcessorFactoryRef factoryOf(IntermediateProcessorStrategy strategy) {
    // All factories are built together on the first call. They are given just the strategy value,
    // so building them creates no processor.
    static const auto factories = [] {
        std::array<ProcessorFactoryRef, 58> all;
        for (std::size_t i = 0; i < all.size(); ++i)
            all[i] = std::make_shared<IntermediateProcessorFactory>(
                static_cast<IntermediateProcessorStrategy>(i));
        return all;
    }();
    // Unchecked index; the strategy must be a declared case.
    return factories[static_cast<std::size_t>(strategy)];
}

// Affects later create calls only; phases already created stay as they are. The strategy is used
// as an unchecked index.
void registerCrossingMinimizer(CrossingMinimizationStrategy strategy, PhaseCreator creator) {
    crossingMinimizers()[static_cast<std::size_t>(strategy)].store(creator,
                                                                   std::memory_order_release);
}
// Overwrites the built-in placer for this strategy. Storing null does not bring it back: create
// would then return null.
void registerNodePlacer(NodePlacementStrategy strategy, PhaseCreator creator) {
    nodePlacers()[static_cast<std::size_t>(strategy)].store(creator, std::memory_order_release);
}
// As with node placers, the previous creator is lost, and a null creator leaves the strategy
// without a router.
void registerEdgeRouter(EdgeRouterFactory strategy, PhaseCreator creator) {
    edgeRouters()[static_cast<std::size_t>(strategy)].store(creator, std::memory_order_release);
}

// Tries the registration table first and the built-in minimizers second, so null comes back only
// for a value outside the declared cases.
std::shared_ptr<ILayoutPhase> create(CrossingMinimizationStrategy strategy) {
    // An empty slot and a registered creator that returns null look the same here; both fall
    // through to the built-in choice.
    if (auto registered = createFrom(crossingMinimizers(), strategy))
        return registered;
    using S = CrossingMinimizationStrategy;
    switch (strategy) {
    case S::NONE:
        return std::make_shared<NoCrossingMinimizer>();
    case S::LAYER_SWEEP:
        // Both sweep strategies use the same class, and this argument selects the barycenter or
        // the median variant.
        return std::make_shared<LayerSweepCrossingMinimizer>(CrossMinType::BARYCENTER);
    case S::MEDIAN_LAYER_SWEEP:
        return std::make_shared<LayerSweepCrossingMinimizer>(CrossMinType::MEDIAN);
    case S::INTERACTIVE:
        return std::make_shared<InteractiveCrossingMinimizer>();
    }
    return nullptr;
}
// The table already holds the built-ins, so no switch follows. Null means an out-of-range value,
// an emptied slot or a creator that returned null.
std::shared_ptr<ILayoutPhase> create(NodePlacementStrategy strategy) {
    return createFrom(nodePlacers(), strategy);
}
std::shared_ptr<ILayoutPhase> create(EdgeRouterFactory strategy) {
    return createFrom(edgeRouters(), strategy);
}

// Cycle breakers have no registration table, so a new strategy needs a case here.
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
    // Reached only by a value without a case. With no default label, compilers can warn when a new
    // enumerator is left out of the switch.
    return nullptr;
}

// Layerers are also fixed in the code, and each call makes a new phase object.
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
    // These four strategies share one phase type and give a non-null object, unlike an unknown
    // value, which reaches the null return below.
    case S::COFFMAN_GRAHAM:
    case S::STRETCH_WIDTH:
    case S::MIN_WIDTH:
    case S::DF_MODEL_ORDER:
        return std::make_shared<EmptyLayoutPhase>();
    }
    return nullptr;
}

} // namespace layout
