/*
 * Keeps process-wide tables of creator functions for intermediate processors, crossing minimizers,
 * node placers and edge routers, and turns enum cases into names. A register function stores a
 * plain function pointer in the slot whose index is the case's numeric value, and the matching
 * lookup loads it, giving null while the slot is empty. The slots are atomics written with release
 * and read with acquire, so lookups need no lock. Nothing here calls a creator; the lookups only
 * hand the pointer back. Registration has to come before the lookup that should see it.
 */
#include "layoutkernel/layered/graph/LayeredPhases.hpp"

#include <atomic>
#include <string>

namespace layout {

namespace {

// Indexed by the numeric value of IntermediateProcessorStrategy, so the order must match the enum
// exactly: value 0 is DIRECTION_PREPROCESSOR and value 57 is DIRECTION_POSTPROCESSOR. A new case
// needs its name at the same position here and a larger 58 throughout this code. Too many names
// fail to compile, but too few leave null pointers at the end without an error.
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

// The table is a function-local static, built on first use, so a registration that runs during
// static initialization of another translation unit still finds it ready. Every slot starts as
// null, which means nothing is registered.
std::array<std::atomic<ProcessorCreator>, 58>& processorCreators() {
    static std::array<std::atomic<ProcessorCreator>, 58> creators{};
    return creators;
}
std::array<std::atomic<PhaseCreator>, 4>& crossingMinimizers() {
    static std::array<std::atomic<PhaseCreator>, 4> creators{};
    return creators;
}
std::array<std::atomic<PhaseCreator>, 5>& nodePlacers() {
    static std::array<std::atomic<PhaseCreator>, 5> creators{};
    return creators;
}

std::array<std::atomic<PhaseCreator>, 3>& edgeRouters() {
    static std::array<std::atomic<PhaseCreator>, 3> creators{};
    return creators;
}

// Shared lookup for the three phase tables, with N deduced from the table passed in. The cast to
// an unsigned type lets one comparison reject both ends: a value of -1 becomes the largest size_t
// and fails i < N just as a value of N does, and both give null. The acquire load pairs with the
// release store in the register functions, so a reader that sees a creator also sees what the
// registering thread wrote before storing it.
template <std::size_t N, typename E>
PhaseCreator registeredIn(std::array<std::atomic<PhaseCreator>, N>& creators, E e) {
    auto i = static_cast<std::size_t>(e);
    return i < N ? creators[i].load(std::memory_order_acquire) : nullptr;
}

} // namespace

// Converts a raw value to text for the enum's type information. Values outside 0 to 57 come back
// as digits, so 58 gives "58" while 57 gives "DIRECTION_POSTPROCESSOR".
const EnumTypeInfo EnumTraits<IntermediateProcessorStrategy>::info{
    "IntermediateProcessorStrategy", [](std::int64_t raw) {
        if (raw < 0 || raw >= 58)
            return std::to_string(raw);
        // The explicit std::string keeps both returns of the lambda the same type, which return
        // type deduction requires.
        return std::string(kIntermediateNames[static_cast<std::size_t>(raw)]);
    }};
const EnumTypeInfo EnumTraits<EdgeRouterFactory>::info{
    "EdgeRouterFactory", [](std::int64_t raw) {
        // Same order as the EdgeRouterFactory enumerators; the bound of 3 below must grow along
        // with this list.
        static const char* names[] = {"POLYLINE", "ORTHOGONAL", "SPLINES"};
        if (raw < 0 || raw >= 3)
            return std::to_string(raw);
        return std::string(names[raw]);
    }};

// Indexes without a range check, unlike the converter above, so the argument must be a declared
// case. The view points at a string literal and stays valid for the whole run.
std::string_view enumName(IntermediateProcessorStrategy s) {
    return kIntermediateNames[static_cast<std::size_t>(s)];
}

std::shared_ptr<LayeredConfiguration> ILayoutPhase::getLayoutProcessorConfiguration(LGraph&) {
    return nullptr;
}

// Bridges the type-erased interface to the typed virtual method, so a phase overrides only the
// typed one. The any must hold exactly an LGraph*: a graph stored by value or a const LGraph* does
// not match, and the result is then null, the same answer as for a phase that asks for no
// processors. A held pointer must not be null, since it is dereferenced.
std::shared_ptr<Object> ILayoutPhase::getLayoutProcessorConfigurationErased(const std::any& graph) {
    if (LGraph* const* typed = std::any_cast<LGraph*>(&graph))
        return getLayoutProcessorConfiguration(**typed);
    return nullptr;
}

// The strategy is used directly as an index, so it must be a declared case. Storing null empties
// the slot again.
void registerIntermediateProcessor(IntermediateProcessorStrategy strategy,
                                   ProcessorCreator creator) {
    processorCreators()[static_cast<std::size_t>(strategy)].store(creator,
                                                                  std::memory_order_release);
}

ProcessorCreator registeredIntermediateProcessor(IntermediateProcessorStrategy strategy) {
    auto i = static_cast<std::size_t>(strategy);
    return i < processorCreators().size() ? processorCreators()[i].load(std::memory_order_acquire)
                                          : nullptr;
}

// Builds one factory for each case on the first call; C++ guarantees that concurrent first callers
// wait for that single initialization. Later calls return the same object for the same case. A
// factory holds only its case and makes the processor when create is called, so building this
// table does not read the registered creators.
ProcessorFactoryRef factoryOf(IntermediateProcessorStrategy strategy) {
    static const auto factories = [] {
        std::array<ProcessorFactoryRef, 58> all;
        for (std::size_t i = 0; i < all.size(); ++i)
            all[i] = std::make_shared<IntermediateProcessorFactory>(
                static_cast<IntermediateProcessorStrategy>(i));
        return all;
    }();
    return factories[static_cast<std::size_t>(strategy)];
}

// The phase register functions index their tables unchecked, so the numeric value must be below 4
// here, 5 for node placers and 3 for edge routers. The last store for a case wins.
void registerCrossingMinimizer(CrossingMinimizationStrategy strategy, PhaseCreator creator) {
    crossingMinimizers()[static_cast<std::size_t>(strategy)].store(creator,
                                                                   std::memory_order_release);
}
void registerNodePlacer(NodePlacementStrategy strategy, PhaseCreator creator) {
    nodePlacers()[static_cast<std::size_t>(strategy)].store(creator, std::memory_order_release);
}
void registerEdgeRouter(EdgeRouterFactory strategy, PhaseCreator creator) {
    edgeRouters()[static_cast<std::size_t>(strategy)].store(creator, std::memory_order_release);
}

// Returns null both for an empty slot and for a value beyond the table, so the caller cannot tell
// these apart.
PhaseCreator registeredCrossingMinimizer(CrossingMinimizationStrategy strategy) {
    return registeredIn(crossingMinimizers(), strategy);
}

PhaseCreator registeredNodePlacer(NodePlacementStrategy strategy) {
    return registeredIn(nodePlacers(), strategy);
}

PhaseCreator registeredEdgeRouter(EdgeRouterFactory strategy) {
    return registeredIn(edgeRouters(), strategy);
}

} // namespace layout
