/*
 * Prepares a layered graph for layout: it normalizes the graph's options, chooses an
 * implementation for each of the five phases, and collects the processors that run between them.
 * prepareGraphForLayout drives this. It first fills in defaults on the graph, then lets the
 * configuration step read those settled values, and finally stores the assembled list in the
 * PROCESSORS property, where processorsOf finds it. The order matters, since direction and other
 * options are read back from the graph after being set. The assembler is a member reused by
 * successive calls, so it is reset for each graph.
 */
#include "layoutkernel/layered/graph/GraphConfigurator.hpp"

#include "layoutkernel/core/math/Random.hpp"
#include "layoutkernel/layered/graph/InternalProperties.hpp"
#include "layoutkernel/layered/graph/LGraphUtil.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"
#include "layoutkernel/layered/graph/LayeredSpacings.hpp"

#include "platform/Numbers.hpp"

#include <cmath>

namespace layout {

namespace {

using IPS = IntermediateProcessorStrategy;
using P = LayeredPhases;

// An unset flag counts as false, so callers need no separate presence check.
bool configFlag(const IPropertyHolder& holder, const Property<bool>& property) {
    auto v = holder.getProperty(property);
    return v && *v;
}

// Yields an empty optional when no value can be read. Callers decide what that means: compared
// with ==, empty matches no case, while compared with != it differs from every case.
template <typename E>
std::optional<E> enumValue(const IPropertyHolder& holder, const IProperty& p) {
    return readEnumLenient<E>(holder, p);
}

// Each entry pairs a slot number with a processor. Slot / 2 is the numeric value of the phase, and
// the remainder picks the side: even means before it, odd means after it. Slot 6 is thus before
// phase value 3, and slot 9 is after phase value 4.
std::shared_ptr<LayeredConfiguration>
build(std::initializer_list<std::pair<int, IntermediateProcessorStrategy>> entries) {
    auto c = LayeredConfiguration::create();
    for (auto [slot, strategy] : entries) {
        if (slot % 2 == 0)
            c->addBefore(static_cast<P>(slot / 2), factoryOf(strategy));
        else
            c->addAfter(static_cast<P>(slot / 2), factoryOf(strategy));
    }
    return c;
}

// Uses the same slot numbering as build, for additions to an existing configuration. Keep both in
// step if the numbering changes.
void add(LayeredConfiguration& c, int slot, IntermediateProcessorStrategy strategy) {
    if (slot % 2 == 0)
        c.addBefore(static_cast<P>(slot / 2), factoryOf(strategy));
    else
        c.addAfter(static_cast<P>(slot / 2), factoryOf(strategy));
}

} // namespace

// The pointer refers into the list held by the graph's PROCESSORS property, so it must not be kept
// once that property is replaced, as prepareGraphForLayout does on each run. Null means no list
// has been stored.
const std::vector<AnyGraphProcessor>* processorsOf(const LGraph& graph) {
    auto list = valueOf(graph, InternalProperties::PROCESSORS).as<std::shared_ptr<ProcessorList>>();
    return list && *list ? &(*list)->processors : nullptr;
}

const LayeredConfiguration& GraphConfigurator::BASELINE_PROCESSING_CONFIGURATION() {
    // Built on the first call and kept for the rest of the program, so the returned reference
    // stays valid. The other two constant configurations work the same way.
    static const auto c = build({{6, IPS::INNERMOST_NODE_MARGIN_CALCULATOR},
                                 {6, IPS::LABEL_AND_NODE_SIZE_PROCESSOR},
                                 {8, IPS::LAYER_SIZE_AND_GRAPH_HEIGHT_CALCULATOR},
                                 {9, IPS::END_LABEL_SORTER}});
    return *c;
}

const LayeredConfiguration& GraphConfigurator::LABEL_MANAGEMENT_ADDITIONS() {
    static const auto c = build({{6, IPS::CENTER_LABEL_MANAGEMENT_PROCESSOR},
                                 {6, IPS::END_NODE_PORT_LABEL_MANAGEMENT_PROCESSOR}});
    return *c;
}

const LayeredConfiguration& GraphConfigurator::HIERARCHICAL_ADDITIONS() {
    static const auto c = build({{9, IPS::HIERARCHICAL_NODE_RESIZER}});
    return *c;
}

// An unset option compares unequal to includeChildren and so counts as not hierarchical.
bool GraphConfigurator::isHierarchicalLayout(const LGraph& graph) {
    return valueOf(graph, LayeredOptions::HIERARCHY_HANDLING).as<HierarchyHandling>() ==
           HierarchyHandling::includeChildren;
}

// The option may be stored as the enum or as text, so both are tried in turn. Anything unreadable
// falls back to ORTHOGONAL, which means callers always get a usable value.
EdgeRouting GraphConfigurator::resolveEdgeRouting(const LGraph& graph) {
    const Value& value = valueOf(graph, LayeredOptions::EDGE_ROUTING);
    if (auto routing = value.as<EdgeRouting>())
        return *routing;
    if (const std::string* text = value.stringValue())
        if (auto routing = edgeRoutingFromRawValue(*text))
            return *routing;
    return EdgeRouting::ORTHOGONAL;
}

bool GraphConfigurator::activateGreedySwitchFor(const LGraph& graph) {
    // In a hierarchical layout only the root graph can activate the switch; a graph with a parent
    // node declines. At the root an unset type counts as active, because an empty optional differs
    // from OFF. Neither the node threshold nor the interactive settings are consulted here.
    if (isHierarchicalLayout(graph)) {
        if (graph.getParentNode())
            return false;
        return enumValue<GreedySwitchType>(
                   graph, LayeredOptions::CROSSING_MINIMIZATION_GREEDY_SWITCH_HIERARCHICAL_TYPE) !=
               GreedySwitchType::OFF;
    }
    bool off = enumValue<GreedySwitchType>(
                   graph, LayeredOptions::CROSSING_MINIMIZATION_GREEDY_SWITCH_TYPE) ==
               GreedySwitchType::OFF;
    bool interactive = configFlag(graph, LayeredOptions::CROSSING_MINIMIZATION_SEMI_INTERACTIVE) ||
                       enumValue<CrossingMinimizationStrategy>(
                           graph, LayeredOptions::CROSSING_MINIMIZATION_STRATEGY) ==
                           CrossingMinimizationStrategy::INTERACTIVE;
    // Zero, also used when the option is unset, means no size limit. Otherwise the node count must
    // be strictly below the threshold: with 40, a graph of 39 nodes qualifies and one of 40 does
    // not.
    std::int64_t threshold =
        readInt(graph, LayeredOptions::CROSSING_MINIMIZATION_GREEDY_SWITCH_ACTIVATION_THRESHOLD)
            .value_or(0);
    // Counts only nodes not yet assigned to a layer, so the result is meaningful before layering
    // has moved them.
    auto n = static_cast<std::int64_t>(graph.layerlessNodes.size());
    return !off && !interactive && (threshold == 0 || n < threshold);
}

// Saves the constraints of this node, then those of everything nested in it. Unset constraints are
// recorded as free, so the saved property is present on every visited node.
void GraphConfigurator::copyPortConstraints(LNode& node) {
    auto constraints = valueOf(node, LayeredOptions::PORT_CONSTRAINTS).as<PortConstraints>();
    node.setProperty(InternalProperties::ORIGINAL_PORT_CONSTRAINTS,
                     constraints.value_or(PortConstraints::free));
    if (node.nestedGraph)
        copyPortContraints(*node.nestedGraph);
}

void GraphConfigurator::copyPortContraints(LGraph& graph) {
    // Nested graphs are walked with an explicit list, however deep the hierarchy.
    std::vector<LGraph*> pending{&graph};
    while (!pending.empty()) {
        LGraph* g = pending.back();
        pending.pop_back();
        // Repeats the saving step instead of calling copyPortConstraints, which would call back
        // into this method for nested graphs and bring recursion back.
        auto visit = [&pending](LNode& node) {
            auto constraints =
                valueOf(node, LayeredOptions::PORT_CONSTRAINTS).as<PortConstraints>();
            node.setProperty(InternalProperties::ORIGINAL_PORT_CONSTRAINTS,
                             constraints.value_or(PortConstraints::free));
            if (node.nestedGraph)
                pending.push_back(node.nestedGraph.get());
        };
        // Both containers are walked, so the result does not depend on whether the nodes have been
        // layered yet.
        for (const auto& node : g->layerlessNodes)
            visit(*node);
        for (const auto& layer : g->layers)
            for (const auto& node : layer->nodes)
                visit(*node);
    }
}

void GraphConfigurator::configureGraphProperties(LGraph& graph) {
    // Any finite number counts as a spacing; only values below the minimum are raised.
    const Value& storedSpacing = valueOf(graph, LayeredOptions::SPACING_EDGE_EDGE);
    std::optional<double> edgeSpacing = storedSpacing.as<double>();
    // A spacing stored as an integer is accepted too and widened to double.
    if (auto i = storedSpacing.as<std::int64_t>())
        edgeSpacing = static_cast<double>(*i);
    // The finiteness test is needed for NaN, which compares false with the minimum and would
    // otherwise be kept.
    if (!edgeSpacing || !std::isfinite(*edgeSpacing) || *edgeSpacing < MIN_EDGE_SPACING)
        graph.setProperty(LayeredOptions::SPACING_EDGE_EDGE, MIN_EDGE_SPACING);
    // Must be settled before the processors are chosen, since that step reads the direction back
    // to decide on the direction processors.
    auto direction = valueOf(graph, LayeredOptions::DIRECTION).as<Direction>();
    if (!direction || *direction == Direction::UNDEFINED)
        graph.setProperty(LayeredOptions::DIRECTION, LGraphUtil::getDirection(graph));

    const Value& seedValue = valueOf(graph, LayeredOptions::RANDOM_SEED);
    // A missing, non-numeric or non-finite seed becomes 1, which keeps runs repeatable. Fractions
    // are cut off towards zero, so 2.9 gives 2 and 0.5 gives 0.
    std::int64_t seed = 1;
    if (auto i = seedValue.as<std::int64_t>())
        seed = *i;
    else if (auto d = seedValue.as<double>())
        seed = std::isfinite(*d) ? tolvan::clampToInteger<std::int64_t>(std::trunc(*d)) : 1;
    // Seed 0 is special: it selects the Random constructor without a seed instead of passing 0 on.
    graph.setProperty(InternalProperties::RANDOM,
                      seed == 0 ? std::make_shared<Random>() : std::make_shared<Random>(seed));

    // A stored boolean is respected. Otherwise straight edges are favoured only with orthogonal
    // routing.
    if (!valueOf(graph, LayeredOptions::NODE_PLACEMENT_FAVOR_STRAIGHT_EDGES).isBool())
        graph.setProperty(LayeredOptions::NODE_PLACEMENT_FAVOR_STRAIGHT_EDGES,
                          resolveEdgeRouting(graph) == EdgeRouting::ORTHOGONAL);
    copyPortContraints(graph);
    // Built from the graph itself, so it comes after the edge spacing has been corrected above.
    graph.setProperty(InternalProperties::SPACINGS, std::make_shared<Spacings>(graph));
}

// Starts from the baseline and adds processors according to the graph's options and properties.
// Expects configureGraphProperties to have run on the same graph.
std::shared_ptr<LayeredConfiguration>
GraphConfigurator::getPhaseIndependentLayoutProcessorConfiguration(LGraph& graph) {
    auto c = LayeredConfiguration::createFrom(BASELINE_PROCESSING_CONFIGURATION());
    if (isHierarchicalLayout(graph))
        c->addAll(HIERARCHICAL_ADDITIONS());
    // The port side processor is added exactly once; feedback edges move it from slot 4 to the
    // very first slot.
    if (configFlag(graph, LayeredOptions::FEEDBACK_EDGES))
        add(*c, 0, IPS::PORT_SIDE_PROCESSOR);
    else
        add(*c, 4, IPS::PORT_SIDE_PROCESSOR);
    if (graph.hasProperty(LabelManagementOptions::LABEL_MANAGER))
        c->addAll(LABEL_MANAGEMENT_ADDITIONS());
    if (configFlag(graph, LayeredOptions::INTERACTIVE_LAYOUT) ||
        configFlag(graph, LayeredOptions::GENERATE_POSITION_AND_LAYER_IDS))
        add(*c, 9, IPS::CONSTRAINTS_POSTPROCESSOR);
    auto direction = valueOf(graph, LayeredOptions::DIRECTION).as<Direction>();
    // These directions need a matching pair, one processor before the first phase and one after
    // the last. Adding only one would leave the pair's work half done. Other directions get
    // neither.
    if (direction == Direction::LEFT || direction == Direction::DOWN ||
        direction == Direction::UP) {
        add(*c, 0, IPS::DIRECTION_PREPROCESSOR);
        add(*c, 9, IPS::DIRECTION_POSTPROCESSOR);
    }
    GraphPropertiesSet props = graphPropertiesOf(graph);
    if (props.has(GraphProperties::COMMENTS)) {
        add(*c, 0, IPS::COMMENT_PREPROCESSOR);
        add(*c, 6, IPS::COMMENT_NODE_MARGIN_CALCULATOR);
        add(*c, 9, IPS::COMMENT_POSTPROCESSOR);
    }
    if (auto promotion = enumValue<NodePromotionStrategy>(
            graph, LayeredOptions::LAYERING_NODE_PROMOTION_STRATEGY);
        promotion && *promotion != NodePromotionStrategy::NONE)
        add(*c, 4, IPS::NODE_PROMOTION);
    if (props.has(GraphProperties::PARTITIONS)) {
        add(*c, 0, IPS::PARTITION_PREPROCESSOR);
        add(*c, 2, IPS::PARTITION_MIDPROCESSOR);
        add(*c, 4, IPS::PARTITION_POSTPROCESSOR);
    }
    if (auto compaction = enumValue<GraphCompactionStrategy>(
            graph, LayeredOptions::COMPACTION_POST_COMPACTION_STRATEGY);
        compaction && *compaction != GraphCompactionStrategy::NONE &&
        resolveEdgeRouting(graph) != EdgeRouting::POLYLINE)
        add(*c, 9, IPS::HORIZONTAL_COMPACTOR);
    if (configFlag(graph, LayeredOptions::HIGH_DEGREE_NODES_TREATMENT))
        add(*c, 4, IPS::HIGH_DEGREE_NODE_LAYER_PROCESSOR);
    if (configFlag(graph, LayeredOptions::CROSSING_MINIMIZATION_SEMI_INTERACTIVE))
        add(*c, 4, IPS::SEMI_INTERACTIVE_CROSSMIN_PROCESSOR);
    // Outside hierarchical layouts, this never joins the semi-interactive processor above, because
    // that flag also blocks activation.
    if (activateGreedySwitchFor(graph)) {
        const IProperty& typeOption =
            isHierarchicalLayout(graph)
                ? static_cast<const IProperty&>(
                      LayeredOptions::CROSSING_MINIMIZATION_GREEDY_SWITCH_HIERARCHICAL_TYPE)
                : LayeredOptions::CROSSING_MINIMIZATION_GREEDY_SWITCH_TYPE;
        // Only ONE_SIDED picks the one-sided variant; an unset type ends up two-sided.
        add(*c, 6,
            enumValue<GreedySwitchType>(graph, typeOption) == GreedySwitchType::ONE_SIDED
                ? IPS::ONE_SIDED_GREEDY_SWITCH
                : IPS::TWO_SIDED_GREEDY_SWITCH);
    }
    if (enumValue<LayerUnzippingStrategy>(graph, LayeredOptions::LAYER_UNZIPPING_STRATEGY) ==
        LayerUnzippingStrategy::ALTERNATING)
        add(*c, 6, IPS::ALTERNATING_LAYER_UNZIPPER);
    // The import turns the wrapping texts into cases, so both forms are read.
    auto wrapping = enumValue<WrappingStrategy>(graph, LayeredOptions::WRAPPING_STRATEGY);
    if (wrapping == WrappingStrategy::SINGLE_EDGE) {
        add(*c, 6, IPS::SINGLE_EDGE_GRAPH_WRAPPER);
    } else if (wrapping == WrappingStrategy::MULTI_EDGE) {
        // Multi-edge wrapping spans three slots: break points are inserted at 4, processed at 6
        // and removed at 9, so these additions belong together.
        add(*c, 4, IPS::BREAKING_POINT_INSERTER);
        add(*c, 6, IPS::BREAKING_POINT_PROCESSOR);
        add(*c, 9, IPS::BREAKING_POINT_REMOVER);
    }
    if (auto ordering =
            enumValue<OrderingStrategy>(graph, LayeredOptions::CONSIDER_MODEL_ORDER_STRATEGY);
        ordering && *ordering != OrderingStrategy::NONE)
        add(*c, 4, IPS::SORT_BY_INPUT_ORDER_OF_MODEL);
    return c;
}

void GraphConfigurator::prepareGraphForLayout(LGraph& graph) {
    configureGraphProperties(graph);
    // Clears what an earlier graph left in the shared assembler before new phases are set.
    algorithmAssembler.reset();
    // The enum type to read is deduced from the fallback, which is also used when the option
    // yields no value.
    auto phase = [&graph](const IProperty& option, auto fallback) {
        using E = decltype(fallback);
        return std::make_shared<PhaseFactory<E>>(readEnum<E>(graph, option).value_or(fallback));
    };
    algorithmAssembler.setPhase(P::p1CycleBreaking, phase(LayeredOptions::CYCLE_BREAKING_STRATEGY,
                                                          CycleBreakingStrategy::GREEDY));
    algorithmAssembler.setPhase(
        P::p2Layering, phase(LayeredOptions::LAYERING_STRATEGY, LayeringStrategy::NETWORK_SIMPLEX));
    algorithmAssembler.setPhase(P::p3NodeOrdering,
                                phase(LayeredOptions::CROSSING_MINIMIZATION_STRATEGY,
                                      CrossingMinimizationStrategy::LAYER_SWEEP));
    algorithmAssembler.setPhase(P::p4NodePlacement, phase(LayeredOptions::NODE_PLACEMENT_STRATEGY,
                                                          NodePlacementStrategy::BRANDES_KOEPF));
    EdgeRouterFactory router = EdgeRouterFactory::ORTHOGONAL;
    switch (resolveEdgeRouting(graph)) {
    case EdgeRouting::POLYLINE:
        router = EdgeRouterFactory::POLYLINE;
        break;
    case EdgeRouting::SPLINES:
        router = EdgeRouterFactory::SPLINES;
        break;
    // Covers ORTHOGONAL, keeping the initial router.
    default:
        break;
    }
    algorithmAssembler.setPhase(P::p5EdgeRouting,
                                std::make_shared<PhaseFactory<EdgeRouterFactory>>(router));
    // Needs the normalized options, hence its place after configureGraphProperties.
    algorithmAssembler.addProcessorConfiguration(
        *getPhaseIndependentLayoutProcessorConfiguration(graph));
    auto list = std::make_shared<ProcessorList>();
    list->processors = algorithmAssembler.build(graph);
    graph.setProperty(InternalProperties::PROCESSORS, list);
}

} // namespace layout
