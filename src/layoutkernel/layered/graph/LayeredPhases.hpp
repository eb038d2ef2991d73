#pragma once
// The five phases of the layered algorithm, the phase base class, the strategy factories that
// create phases from option cases, and the intermediate processors requested between phases.
//
// Phases and processors that other parts of the kernel build join the pipeline by registering a
// creator for their case (registerIntermediateProcessor, registerCrossingMinimizer, ...); a case
// without a creator yields a processor that does nothing, so the pipeline runs with the cases
// that exist.

#include "layoutkernel/core/AlgorithmAssembler.hpp"
#include "layoutkernel/core/GraphProcessor.hpp"
#include "layoutkernel/core/LayeredOptionEnums.hpp"
#include "layoutkernel/layered/graph/LGraph.hpp"

#include <array>
#include <memory>
#include <string_view>

namespace layout {

enum class LayeredPhases {
    p1CycleBreaking,
    p2Layering,
    p3NodeOrdering,
    p4NodePlacement,
    p5EdgeRouting
};
constexpr std::array<LayeredPhases, 5> allLayeredPhases{
    LayeredPhases::p1CycleBreaking, LayeredPhases::p2Layering, LayeredPhases::p3NodeOrdering,
    LayeredPhases::p4NodePlacement, LayeredPhases::p5EdgeRouting};

using LayeredConfiguration = LayoutProcessorConfiguration<LayeredPhases, LGraph>;
using LayeredAssembler = AlgorithmAssembler<LayeredPhases, LGraph>;

/// A phase of the layered algorithm: a processor that states the intermediate processors it needs.
class ILayoutPhase : public ILayoutProcessor<LGraph>, public AnyLayoutPhaseBox {
public:
    /// The processors this phase asks for around the phases; none by default.
    virtual std::shared_ptr<LayeredConfiguration> getLayoutProcessorConfiguration(LGraph& graph);
    std::shared_ptr<Object> getLayoutProcessorConfigurationErased(const std::any& graph) override;
};

/// A phase whose run does nothing and which asks for no processors (layerers that this kernel
/// names but does not provide).
class EmptyLayoutPhase : public ILayoutPhase {
public:
    void process(LGraph&, IDavProgressMonitor&) override {}
};

/// The intermediate processors, in the order in which processors of one slot run.
enum class IntermediateProcessorStrategy {
    DIRECTION_PREPROCESSOR,
    COMMENT_PREPROCESSOR,
    EDGE_AND_LAYER_CONSTRAINT_EDGE_REVERSER,
    INTERACTIVE_EXTERNAL_PORT_POSITIONER,
    PARTITION_PREPROCESSOR,
    LABEL_DUMMY_INSERTER,
    SELF_LOOP_PREPROCESSOR,
    LAYER_CONSTRAINT_PREPROCESSOR,
    PARTITION_MIDPROCESSOR,
    HIGH_DEGREE_NODE_LAYER_PROCESSOR,
    NODE_PROMOTION,
    LAYER_CONSTRAINT_POSTPROCESSOR,
    PARTITION_POSTPROCESSOR,
    HIERARCHICAL_PORT_CONSTRAINT_PROCESSOR,
    SEMI_INTERACTIVE_CROSSMIN_PROCESSOR,
    BREAKING_POINT_INSERTER,
    LONG_EDGE_SPLITTER,
    PORT_SIDE_PROCESSOR,
    INVERTED_PORT_PROCESSOR,
    PORT_LIST_SORTER,
    SORT_BY_INPUT_ORDER_OF_MODEL,
    NORTH_SOUTH_PORT_PREPROCESSOR,
    BREAKING_POINT_PROCESSOR,
    ONE_SIDED_GREEDY_SWITCH,
    TWO_SIDED_GREEDY_SWITCH,
    SELF_LOOP_PORT_RESTORER,
    ALTERNATING_LAYER_UNZIPPER,
    SINGLE_EDGE_GRAPH_WRAPPER,
    IN_LAYER_CONSTRAINT_PROCESSOR,
    END_NODE_PORT_LABEL_MANAGEMENT_PROCESSOR,
    LABEL_AND_NODE_SIZE_PROCESSOR,
    INNERMOST_NODE_MARGIN_CALCULATOR,
    SELF_LOOP_ROUTER,
    COMMENT_NODE_MARGIN_CALCULATOR,
    END_LABEL_PREPROCESSOR,
    LABEL_DUMMY_SWITCHER,
    CENTER_LABEL_MANAGEMENT_PROCESSOR,
    LABEL_SIDE_SELECTOR,
    HYPEREDGE_DUMMY_MERGER,
    HIERARCHICAL_PORT_DUMMY_SIZE_PROCESSOR,
    LAYER_SIZE_AND_GRAPH_HEIGHT_CALCULATOR,
    HIERARCHICAL_PORT_POSITION_PROCESSOR,
    CONSTRAINTS_POSTPROCESSOR,
    COMMENT_POSTPROCESSOR,
    HYPERNODE_PROCESSOR,
    HIERARCHICAL_PORT_ORTHOGONAL_EDGE_ROUTER,
    LONG_EDGE_JOINER,
    SELF_LOOP_POSTPROCESSOR,
    BREAKING_POINT_REMOVER,
    NORTH_SOUTH_PORT_POSTPROCESSOR,
    HORIZONTAL_COMPACTOR,
    LABEL_DUMMY_REMOVER,
    FINAL_SPLINE_BENDPOINTS_CALCULATOR,
    END_LABEL_SORTER,
    REVERSED_EDGE_RESTORER,
    END_LABEL_POSTPROCESSOR,
    HIERARCHICAL_NODE_RESIZER,
    DIRECTION_POSTPROCESSOR
};
LAYOUT_DECLARE_ENUM(IntermediateProcessorStrategy)
std::string_view enumName(IntermediateProcessorStrategy s);

using ProcessorCreator = std::shared_ptr<Object> (*)();
/// Makes creator the maker of the processor of that case (replacing an earlier one). Meant to be
/// called before layouts run; reading the registry while layouts run is safe.
void registerIntermediateProcessor(IntermediateProcessorStrategy strategy,
                                   ProcessorCreator creator);
/// The creator registered for the case, or null.
ProcessorCreator registeredIntermediateProcessor(IntermediateProcessorStrategy strategy);
/// A new processor of the case: the registered creator's, else the catalogue's; null for a case
/// the kernel does not make. Defined with the catalogue of built-in phases and processors, which
/// sits above every phase (layered/LayeredPhaseCatalogue.cpp).
std::shared_ptr<Object> createIntermediateProcessor(IntermediateProcessorStrategy strategy);

/// The processor factory of one case; it sorts by the case's position.
class IntermediateProcessorFactory : public Object,
                                     public ILayoutProcessorFactory,
                                     public EnumOrdinal {
public:
    explicit IntermediateProcessorFactory(IntermediateProcessorStrategy strategy)
        : strategy(strategy) {}
    IntermediateProcessorStrategy strategy;
    std::shared_ptr<Object> create() override { return createIntermediateProcessor(strategy); }
    int ordinal() const override { return static_cast<int>(strategy); }
};
/// The shared factory object of a case.
ProcessorFactoryRef factoryOf(IntermediateProcessorStrategy strategy);

/// The edge router kinds that create the edge-routing phase.
enum class EdgeRouterFactory { POLYLINE, ORTHOGONAL, SPLINES };
LAYOUT_DECLARE_ENUM(EdgeRouterFactory)

/// The phase of a strategy case: the registered creator's, else the built-in one; null when the
/// kernel has none for it. Defined with the catalogue of built-in phases.
std::shared_ptr<ILayoutPhase> create(CycleBreakingStrategy strategy);
std::shared_ptr<ILayoutPhase> create(LayeringStrategy strategy);
std::shared_ptr<ILayoutPhase> create(CrossingMinimizationStrategy strategy);
std::shared_ptr<ILayoutPhase> create(NodePlacementStrategy strategy);
std::shared_ptr<ILayoutPhase> create(EdgeRouterFactory strategy);

using PhaseCreator = std::shared_ptr<ILayoutPhase> (*)();
void registerCrossingMinimizer(CrossingMinimizationStrategy strategy, PhaseCreator creator);
void registerNodePlacer(NodePlacementStrategy strategy, PhaseCreator creator);
void registerEdgeRouter(EdgeRouterFactory strategy, PhaseCreator creator);
/// The creator registered for the case, or null.
PhaseCreator registeredCrossingMinimizer(CrossingMinimizationStrategy strategy);
PhaseCreator registeredNodePlacer(NodePlacementStrategy strategy);
PhaseCreator registeredEdgeRouter(EdgeRouterFactory strategy);

/// A strategy case as a phase factory for the assembler.
template <typename E>
class PhaseFactory : public Object,
                     public AnyLayoutProcessorFactoryBox,
                     public ILayoutProcessorFactory {
public:
    explicit PhaseFactory(E strategy) : strategy(strategy) {}
    E strategy;
    std::shared_ptr<Object> createErased() override { return layout::create(strategy); }
    std::shared_ptr<Object> create() override { return layout::create(strategy); }
};

} // namespace layout
