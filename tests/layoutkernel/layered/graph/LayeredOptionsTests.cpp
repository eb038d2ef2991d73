/*
 * Checks the option constants, the enumerations stored under them, and two users of such values:
 * the random generator and the spacing lookup. Values go into a property holder under an option's
 * text id and come back either typed, through a reader that matches enumeration names, or as the
 * option's default when nothing is stored. The long tables fix ids and defaults, since layout
 * requests address options by these texts. The generator is compared with known sequences, because
 * a given seed has to yield the same draws every time. The spacing test ties the parts together: a
 * pair of node types selects an option, which is then read from the graph or from the nodes
 * themselves.
 */
#include "layoutkernel/core/CoreOptions.hpp"
#include "layoutkernel/core/graph/JsonImporter.hpp"
#include "layoutkernel/core/graph/Spacings.hpp"
#include "layoutkernel/core/math/Random.hpp"
#include "layoutkernel/layered/graph/InternalProperties.hpp"
#include "layoutkernel/layered/graph/LGraph.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"
#include "layoutkernel/layered/graph/LayeredSpacings.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

namespace layeredoptionstests {

using namespace layout;

namespace {

// One expected option. The pointer to the common base lets constants of different value types
// share a table, and an absent Value stands for an option without a default.
struct OptionRow {
    const IProperty* option;
    const char* id;
    Value defaultValue;
};

// Every case can be named, stored, read back, and read from the text a layout request gives.
template <typename E> void checkEveryCase() {
    // The table is indexed by the numeric value of the case, so its order has to match the order
    // of the enumerators.
    const auto& names = enumCaseNames<E>();
    // Without this check an empty table would let the loop pass with nothing tested. A failure
    // returns from this helper alone, so the caller goes on with its next enumeration.
    ASSERT_FALSE(names.empty());
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Relies on cases being numbered from 0 without gaps; a case given an explicit larger
        // value would no longer line up with its name.
        auto e = static_cast<E>(i);
        // Puts the case name into every failure message below, as one template instance runs
        // through all cases of an enumeration.
        SCOPED_TRACE(std::string(names[i]));
        // Name to case and case to name must be inverse to each other, otherwise a value written
        // out could not be read back.
        EXPECT_EQ(enumName(e), names[i]);
        EXPECT_EQ(enumFromName<E>(names[i]), e);
        EXPECT_EQ(Value(e).description(), names[i]);
        // A new holder for each case keeps the value of the previous round from making a failed
        // store look right.
        MapPropertyHolder holder;
        // An option typed as Value accepts whatever is stored, which lets the same option hold the
        // guessed form first and the typed case afterwards.
        Property<Value> option("test.enumOption");
        // The first route is the one a request takes: only text is known, and the guess is made
        // without knowing E. The guess may therefore settle on something other than E, and
        // readEnum has to find the right case by name.
        holder.setProperty(option, JsonImporter::guessValue(Value(std::string(names[i]))));
        EXPECT_EQ(readEnum<E>(holder, option), e);
        // The second route stores the case itself, which must come back as exactly E without any
        // help from its name.
        holder.setProperty(option, e);
        EXPECT_EQ(valueOf(holder, option).as<E>(), e);
    }
}

} // namespace

// Compares id and default of each listed constant, then checks how values stored under these
// constants are read back.
TEST(LayeredOptions, EveryOptionHasItsIdAndDefault) {
    // Value() means that the constant supplies no default, so a reader has to cope with an absent
    // value. Defaults appear mainly on the spacing options, on edge thickness and on two self loop
    // strategies. POSITION and DESIRED_POSITION carry the same id on purpose of this table, which
    // the check after the loop builds on.
    const std::vector<OptionRow> rows{
        {&LayeredOptions::ALLOW_NON_FLOW_PORTS_TO_SWITCH_SIDES,
         "org.zeroduz.dav.layered.allowNonFlowPortsToSwitchSides", Value()},
        {&LayeredOptions::COMPACTION_CONNECTED_COMPONENTS,
         "org.zeroduz.dav.layered.compaction.connectedComponents", Value()},
        {&LayeredOptions::COMPACTION_POST_COMPACTION_CONSTRAINTS,
         "org.zeroduz.dav.layered.compaction.postCompaction.constraints", Value()},
        {&LayeredOptions::COMPACTION_POST_COMPACTION_STRATEGY,
         "org.zeroduz.dav.layered.compaction.postCompaction.strategy", Value()},
        {&LayeredOptions::CONSIDER_MODEL_ORDER_COMPONENTS,
         "org.zeroduz.dav.layered.considerModelOrder.components", Value()},
        {&LayeredOptions::CONSIDER_MODEL_ORDER_CROSSING_COUNTER_NODE_INFLUENCE,
         "org.zeroduz.dav.layered.considerModelOrder.crossingCounterNodeInfluence", Value()},
        {&LayeredOptions::CONSIDER_MODEL_ORDER_CROSSING_COUNTER_PORT_INFLUENCE,
         "org.zeroduz.dav.layered.considerModelOrder.crossingCounterPortInfluence", Value()},
        {&LayeredOptions::CONSIDER_MODEL_ORDER_GROUP_MODEL_ORDER_CB_GROUP_ORDER_STRATEGY,
         "org.zeroduz.dav.layered.considerModelOrder.groupModelOrder.cbGroupOrderStrategy",
         Value()},
        {&LayeredOptions::CONSIDER_MODEL_ORDER_GROUP_MODEL_ORDER_CB_PREFERRED_SOURCE_ID,
         "org.zeroduz.dav.layered.considerModelOrder.groupModelOrder.cbPreferredSourceId", Value()},
        {&LayeredOptions::CONSIDER_MODEL_ORDER_GROUP_MODEL_ORDER_CB_PREFERRED_TARGET_ID,
         "org.zeroduz.dav.layered.considerModelOrder.groupModelOrder.cbPreferredTargetId", Value()},
        {&LayeredOptions::CONSIDER_MODEL_ORDER_GROUP_MODEL_ORDER_CM_ENFORCED_GROUP_ORDERS,
         "org.zeroduz.dav.layered.considerModelOrder.groupModelOrder.cmEnforcedGroupOrders",
         Value()},
        {&LayeredOptions::CONSIDER_MODEL_ORDER_GROUP_MODEL_ORDER_CM_GROUP_ORDER_STRATEGY,
         "org.zeroduz.dav.layered.considerModelOrder.groupModelOrder.cmGroupOrderStrategy",
         Value()},
        {&LayeredOptions::CONSIDER_MODEL_ORDER_GROUP_MODEL_ORDER_COMPONENT_GROUP_ID,
         "org.zeroduz.dav.layered.considerModelOrder.groupModelOrder.componentGroupId", Value()},
        {&LayeredOptions::CONSIDER_MODEL_ORDER_GROUP_MODEL_ORDER_CROSSING_MINIMIZATION_ID,
         "org.zeroduz.dav.layered.considerModelOrder.groupModelOrder.crossingMinimizationId",
         Value()},
        {&LayeredOptions::CONSIDER_MODEL_ORDER_GROUP_MODEL_ORDER_CYCLE_BREAKING_ID,
         "org.zeroduz.dav.layered.considerModelOrder.groupModelOrder.cycleBreakingId", Value()},
        {&LayeredOptions::CONSIDER_MODEL_ORDER_LONG_EDGE_STRATEGY,
         "org.zeroduz.dav.layered.considerModelOrder.longEdgeStrategy", Value()},
        {&LayeredOptions::CONSIDER_MODEL_ORDER_NO_MODEL_ORDER,
         "org.zeroduz.dav.layered.considerModelOrder.noModelOrder", Value()},
        {&LayeredOptions::CONSIDER_MODEL_ORDER_STRATEGY,
         "org.zeroduz.dav.layered.considerModelOrder.strategy", Value()},
        {&LayeredOptions::CROSSING_MINIMIZATION_FORCE_NODE_MODEL_ORDER,
         "org.zeroduz.dav.layered.crossingMinimization.forceNodeModelOrder", Value()},
        {&LayeredOptions::CROSSING_MINIMIZATION_GREEDY_SWITCH_ACTIVATION_THRESHOLD,
         "org.zeroduz.dav.layered.crossingMinimization.greedySwitchActivationThreshold", Value()},
        {&LayeredOptions::CROSSING_MINIMIZATION_GREEDY_SWITCH_HIERARCHICAL_TYPE,
         "org.zeroduz.dav.layered.crossingMinimization.greedySwitchHierarchicalType", Value()},
        {&LayeredOptions::CROSSING_MINIMIZATION_GREEDY_SWITCH_TYPE,
         "org.zeroduz.dav.layered.crossingMinimization.greedySwitchType", Value()},
        {&LayeredOptions::CROSSING_MINIMIZATION_HIERARCHICAL_SWEEPINESS,
         "org.zeroduz.dav.layered.crossingMinimization.hierarchicalSweepiness", Value()},
        {&LayeredOptions::CROSSING_MINIMIZATION_IN_LAYER_PRED_OF,
         "org.zeroduz.dav.layered.crossingMinimization.inLayerPredOf", Value()},
        {&LayeredOptions::CROSSING_MINIMIZATION_IN_LAYER_SUCC_OF,
         "org.zeroduz.dav.layered.crossingMinimization.inLayerSuccOf", Value()},
        {&LayeredOptions::CROSSING_MINIMIZATION_POSITION_CHOICE_CONSTRAINT,
         "org.zeroduz.dav.layered.crossingMinimization.positionChoiceConstraint", Value()},
        {&LayeredOptions::CROSSING_MINIMIZATION_POSITION_ID,
         "org.zeroduz.dav.layered.crossingMinimization.positionId", Value()},
        {&LayeredOptions::CROSSING_MINIMIZATION_SEMI_INTERACTIVE,
         "org.zeroduz.dav.layered.crossingMinimization.semiInteractive", Value()},
        {&LayeredOptions::CROSSING_MINIMIZATION_STRATEGY,
         "org.zeroduz.dav.layered.crossingMinimization.strategy", Value()},
        {&LayeredOptions::CYCLE_BREAKING_STRATEGY, "org.zeroduz.dav.layered.cycleBreaking.strategy",
         Value()},
        {&LayeredOptions::DIRECTION_CONGRUENCY, "org.zeroduz.dav.layered.directionCongruency",
         Value()},
        {&LayeredOptions::EDGE_LABELS_CENTER_LABEL_PLACEMENT_STRATEGY,
         "org.zeroduz.dav.layered.edgeLabels.centerLabelPlacementStrategy", Value()},
        {&LayeredOptions::EDGE_LABELS_SIDE_SELECTION,
         "org.zeroduz.dav.layered.edgeLabels.sideSelection", Value()},
        {&LayeredOptions::EDGE_ROUTING_POLYLINE_SLOPED_EDGE_ZONE_WIDTH,
         "org.zeroduz.dav.layered.edgeRouting.polyline.slopedEdgeZoneWidth", Value()},
        {&LayeredOptions::EDGE_ROUTING_SELF_LOOP_DISTRIBUTION,
         "org.zeroduz.dav.layered.edgeRouting.selfLoopDistribution",
         Value(SelfLoopDistributionStrategy::NORTH)},
        {&LayeredOptions::EDGE_ROUTING_SELF_LOOP_ORDERING,
         "org.zeroduz.dav.layered.edgeRouting.selfLoopOrdering",
         Value(SelfLoopOrderingStrategy::STACKED)},
        {&LayeredOptions::FEEDBACK_EDGES, "org.zeroduz.dav.layered.feedbackEdges", Value()},
        {&LayeredOptions::GENERATE_POSITION_AND_LAYER_IDS,
         "org.zeroduz.dav.layered.generatePositionAndLayerIds", Value()},
        {&LayeredOptions::HIGH_DEGREE_NODES_THRESHOLD,
         "org.zeroduz.dav.layered.highDegreeNodes.threshold", Value()},
        {&LayeredOptions::HIGH_DEGREE_NODES_TREATMENT,
         "org.zeroduz.dav.layered.highDegreeNodes.treatment", Value()},
        {&LayeredOptions::HIGH_DEGREE_NODES_TREE_HEIGHT,
         "org.zeroduz.dav.layered.highDegreeNodes.treeHeight", Value()},
        {&LayeredOptions::INTERACTIVE_REFERENCE_POINT,
         "org.zeroduz.dav.layered.interactiveReferencePoint", Value()},
        {&LayeredOptions::LAYER_UNZIPPING_STRATEGY,
         "org.zeroduz.dav.layered.layerUnzippingStrategy", Value()},
        {&LayeredOptions::LAYERING_COFFMAN_GRAHAM_LAYER_BOUND,
         "org.zeroduz.dav.layered.layering.coffmanGraham.layerBound", Value()},
        {&LayeredOptions::LAYERING_LAYER_CHOICE_CONSTRAINT,
         "org.zeroduz.dav.layered.layering.layerChoiceConstraint", Value()},
        {&LayeredOptions::LAYERING_LAYER_CONSTRAINT,
         "org.zeroduz.dav.layered.layering.layerConstraint", Value()},
        {&LayeredOptions::LAYERING_LAYER_ID, "org.zeroduz.dav.layered.layering.layerId", Value()},
        {&LayeredOptions::LAYERING_NODE_PROMOTION_STRATEGY,
         "org.zeroduz.dav.layered.layering.nodePromotion.strategy", Value()},
        {&LayeredOptions::LAYERING_STRATEGY, "org.zeroduz.dav.layered.layering.strategy", Value()},
        {&LayeredOptions::MERGE_EDGES, "org.zeroduz.dav.layered.mergeEdges", Value()},
        {&LayeredOptions::MERGE_HIERARCHY_EDGES, "org.zeroduz.dav.layered.mergeHierarchyEdges",
         Value()},
        {&LayeredOptions::MIN_HEIGHT, "org.zeroduz.dav.layered.minHeight", Value()},
        {&LayeredOptions::MIN_WIDTH, "org.zeroduz.dav.layered.minWidth", Value()},
        {&LayeredOptions::NODE_PLACEMENT_BK_EDGE_STRAIGHTENING,
         "org.zeroduz.dav.layered.nodePlacement.bk.edgeStraightening", Value()},
        {&LayeredOptions::NODE_PLACEMENT_BK_FIXED_ALIGNMENT,
         "org.zeroduz.dav.layered.nodePlacement.bk.fixedAlignment", Value()},
        {&LayeredOptions::NODE_PLACEMENT_FAVOR_STRAIGHT_EDGES,
         "org.zeroduz.dav.layered.nodePlacement.favorStraightEdges", Value()},
        {&LayeredOptions::NODE_PLACEMENT_LINEAR_SEGMENTS_DEFLECTION_DAMPENING,
         "org.zeroduz.dav.layered.nodePlacement.linearSegments.deflectionDampening", Value()},
        {&LayeredOptions::NODE_PLACEMENT_STRATEGY, "org.zeroduz.dav.layered.nodePlacement.strategy",
         Value()},
        {&LayeredOptions::PORT_SORTING_STRATEGY, "org.zeroduz.dav.layered.portSortingStrategy",
         Value()},
        {&LayeredOptions::PRIORITY_DIRECTION, "org.zeroduz.dav.layered.priority.direction",
         Value()},
        {&LayeredOptions::PRIORITY_SHORTNESS, "org.zeroduz.dav.layered.priority.shortness",
         Value()},
        {&LayeredOptions::PRIORITY_STRAIGHTNESS, "org.zeroduz.dav.layered.priority.straightness",
         Value()},
        {&LayeredOptions::SPACING_EDGE_EDGE_BETWEEN_LAYERS,
         "org.zeroduz.dav.layered.spacing.edgeEdgeBetweenLayers", Value(10.0)},
        {&LayeredOptions::SPACING_EDGE_NODE_BETWEEN_LAYERS,
         "org.zeroduz.dav.layered.spacing.edgeNodeBetweenLayers", Value(10.0)},
        {&LayeredOptions::SPACING_NODE_NODE_BETWEEN_LAYERS,
         "org.zeroduz.dav.layered.spacing.nodeNodeBetweenLayers", Value(20.0)},
        {&LayeredOptions::SPACING_NODE_SELF_LOOP, "org.zeroduz.dav.layered.spacing.nodeSelfLoop",
         Value(10.0)},
        {&LayeredOptions::THOROUGHNESS, "org.zeroduz.dav.layered.thoroughness", Value()},
        {&LayeredOptions::UNNECESSARY_BENDPOINTS, "org.zeroduz.dav.layered.unnecessaryBendpoints",
         Value()},
        {&LayeredOptions::WRAPPING_ADDITIONAL_EDGE_SPACING,
         "org.zeroduz.dav.layered.wrapping.additionalEdgeSpacing", Value()},
        {&LayeredOptions::WRAPPING_CORRECTION_FACTOR,
         "org.zeroduz.dav.layered.wrapping.correctionFactor", Value()},
        {&LayeredOptions::WRAPPING_CUTTING_CUTS, "org.zeroduz.dav.layered.wrapping.cutting.cuts",
         Value()},
        {&LayeredOptions::WRAPPING_CUTTING_CUTS_MSD_FREEDOM,
         "org.zeroduz.dav.layered.wrapping.cutting.msd.freedom", Value()},
        {&LayeredOptions::WRAPPING_CUTTING_STRATEGY,
         "org.zeroduz.dav.layered.wrapping.cutting.strategy", Value()},
        {&LayeredOptions::WRAPPING_MULTI_EDGE_DISTANCE_PENALTY,
         "org.zeroduz.dav.layered.wrapping.multiEdge.distancePenalty", Value()},
        {&LayeredOptions::WRAPPING_MULTI_EDGE_IMPROVE_CUTS,
         "org.zeroduz.dav.layered.wrapping.multiEdge.improveCuts", Value()},
        {&LayeredOptions::WRAPPING_MULTI_EDGE_IMPROVE_WRAPPED_EDGES,
         "org.zeroduz.dav.layered.wrapping.multiEdge.improveWrappedEdges", Value()},
        {&LayeredOptions::WRAPPING_STRATEGY, "org.zeroduz.dav.layered.wrapping.strategy", Value()},
        {&LayeredOptions::WRAPPING_VALIDIFY_FORBID_SELF_CROSSING_REDUCE_COUNTER,
         "org.zeroduz.dav.layered.wrapping.validify.forbiddenIndices", Value()},
        {&LayeredOptions::WRAPPING_VALIDIFY_STRATEGY,
         "org.zeroduz.dav.layered.wrapping.validify.strategy", Value()},
        {&LayeredOptions::EDGE_THICKNESS, "org.zeroduz.dav.edge.thickness", Value(1.0)},
        {&LayeredOptions::EDGE_ROUTING_SPLINES_MODE, "org.zeroduz.dav.edgeRouting.splines.mode",
         Value()},
        {&LayeredOptions::PARTITIONING_ACTIVATE, "org.zeroduz.dav.partitioning.activate", Value()},
        {&LayeredOptions::DESIRED_POSITION, "org.zeroduz.dav.position", Value()},
        {&LayeredOptions::POSITION, "org.zeroduz.dav.position", Value()},
        {&LayeredOptions::PRIORITY, "org.zeroduz.dav.priority", Value()},
        {&LayeredOptions::RANDOM_SEED, "org.zeroduz.dav.randomSeed", Value()},
        {&LayeredOptions::SPACING_BASE_VALUE, "org.zeroduz.dav.spacing.baseValue", Value(0.0)},
        {&LayeredOptions::SPACING_COMMENT_COMMENT, "org.zeroduz.dav.spacing.commentComment",
         Value(10.0)},
        {&LayeredOptions::SPACING_COMMENT_NODE, "org.zeroduz.dav.spacing.commentNode", Value(10.0)},
        {&LayeredOptions::SPACING_COMPONENT_COMPONENT, "org.zeroduz.dav.spacing.componentComponent",
         Value(20.0)},
        {&LayeredOptions::SPACING_EDGE_LABEL, "org.zeroduz.dav.spacing.edgeLabel", Value(2.0)},
        {&LayeredOptions::SPACING_LABEL_PORT, "org.zeroduz.dav.spacing.labelPort", Value(5.0)},
        {&LayeredOptions::ALIGNMENT, "org.zeroduz.dav.alignment", Value()},
        {&LayeredOptions::ASPECT_RATIO, "org.zeroduz.dav.aspectRatio", Value()},
        {&LayeredOptions::COMMENT_BOX, "org.zeroduz.dav.commentBox", Value()},
        {&LayeredOptions::CONTENT_ALIGNMENT, "org.zeroduz.dav.contentAlignment", Value()},
        {&LayeredOptions::DIRECTION, "org.zeroduz.dav.direction", Value()},
        {&LayeredOptions::EDGE_LABELS_INLINE, "org.zeroduz.dav.edgeLabels.inline", Value()},
        {&LayeredOptions::EDGE_LABELS_PLACEMENT, "org.zeroduz.dav.edgeLabels.placement", Value()},
        {&LayeredOptions::EDGE_ROUTING, "org.zeroduz.dav.edgeRouting", Value()},
        {&LayeredOptions::HIERARCHY_HANDLING, "org.zeroduz.dav.hierarchyHandling", Value()},
        {&LayeredOptions::HYPERNODE, "org.zeroduz.dav.hypernode", Value()},
        {&LayeredOptions::INSIDE_SELF_LOOPS_ACTIVATE, "org.zeroduz.dav.insideSelfLoops.activate",
         Value()},
        {&LayeredOptions::INSIDE_SELF_LOOPS_YO, "org.zeroduz.dav.insideSelfLoops.yo", Value()},
        {&LayeredOptions::INTERACTIVE_LAYOUT, "org.zeroduz.dav.interactive", Value()},
        {&LayeredOptions::JUNCTION_POINTS, "org.zeroduz.dav.junctionPoints", Value()},
        {&LayeredOptions::NO_LAYOUT, "org.zeroduz.dav.noLayout", Value()},
        {&LayeredOptions::NODE_LABELS_PADDING, "org.zeroduz.dav.nodeLabels.padding", Value()},
        {&LayeredOptions::NODE_LABELS_PLACEMENT, "org.zeroduz.dav.nodeLabels.placement", Value()},
        {&LayeredOptions::NODE_SIZE_CONSTRAINTS, "org.zeroduz.dav.nodeSize.constraints", Value()},
        {&LayeredOptions::NODE_SIZE_FIXED_GRAPH_SIZE, "org.zeroduz.dav.nodeSize.fixedGraphSize",
         Value()},
        {&LayeredOptions::NODE_SIZE_MINIMUM, "org.zeroduz.dav.nodeSize.minimum", Value()},
        {&LayeredOptions::NODE_SIZE_OPTIONS, "org.zeroduz.dav.nodeSize.options", Value()},
        {&LayeredOptions::PADDING, "org.zeroduz.dav.padding", Value()},
        {&LayeredOptions::PORT_ANCHOR, "org.zeroduz.dav.port.anchor", Value()},
        {&LayeredOptions::PORT_BORDER_OFFSET, "org.zeroduz.dav.port.borderOffset", Value()},
        {&LayeredOptions::PORT_INDEX, "org.zeroduz.dav.port.index", Value()},
        {&LayeredOptions::PORT_SIDE, "org.zeroduz.dav.port.side", Value()},
        {&LayeredOptions::PORT_ALIGNMENT_DEFAULT, "org.zeroduz.dav.portAlignment.default", Value()},
        {&LayeredOptions::PORT_CONSTRAINTS, "org.zeroduz.dav.portConstraints", Value()},
        {&LayeredOptions::PORT_LABELS_NEXT_TO_PORT_IF_POSSIBLE,
         "org.zeroduz.dav.portLabels.nextToPortIfPossible", Value()},
        {&LayeredOptions::PORT_LABELS_PLACEMENT, "org.zeroduz.dav.portLabels.placement", Value()},
        {&LayeredOptions::SEPARATE_CONNECTED_COMPONENTS,
         "org.zeroduz.dav.separateConnectedComponents", Value()},
        {&LayeredOptions::SPACING_EDGE_EDGE, "org.zeroduz.dav.spacing.edgeEdge", Value(10.0)},
        {&LayeredOptions::SPACING_EDGE_NODE, "org.zeroduz.dav.spacing.edgeNode", Value(10.0)},
        {&LayeredOptions::SPACING_LABEL_LABEL, "org.zeroduz.dav.spacing.labelLabel", Value(0.0)},
        {&LayeredOptions::SPACING_LABEL_NODE, "org.zeroduz.dav.spacing.labelNode", Value(5.0)},
        {&LayeredOptions::SPACING_LABEL_PORT_HORIZONTAL,
         "org.zeroduz.dav.spacing.labelPortHorizontal", Value(1.0)},
        {&LayeredOptions::SPACING_LABEL_PORT_VERTICAL, "org.zeroduz.dav.spacing.labelPortVertical",
         Value(1.0)},
        {&LayeredOptions::SPACING_NODE_NODE, "org.zeroduz.dav.spacing.nodeNode", Value(20.0)},
        {&LayeredOptions::SPACING_PORT_PORT, "org.zeroduz.dav.spacing.portPort", Value(10.0)},
        {&LayeredOptions::SPACING_PORTS_SURROUNDING, "org.zeroduz.dav.spacing.portsSurrounding",
         Value()},
    };
    // Guards the table itself: a row lost or added while editing is noticed here. An option added
    // to the table needs this number raised with it.
    ASSERT_EQ(rows.size(), 132u);
    // Stays empty during the loop, so each lookup below has to fall back to the default of the
    // option it is given.
    MapPropertyHolder element;
    for (const auto& row : rows) {
        // The id in the trace tells which of the many rows failed, since the loop body is the same
        // for all.
        SCOPED_TRACE(row.id);
        EXPECT_EQ(row.option->idText(), row.id);
        // Compares whole values, so an absent default differs from a zero one: SPACING_LABEL_LABEL
        // must give 0.0, while PRIORITY must give nothing.
        EXPECT_EQ(valueOf(element, *row.option), row.defaultValue);
    }
    // Stored through one constant, read through any other with the same id.
    element.setProperty(LayeredOptions::POSITION, std::make_shared<KVector>(1, 2));
    // The holder looks up by id text and not by the address of the constant, so a value written as
    // POSITION is visible as DESIRED_POSITION.
    auto position =
        valueOf(element, LayeredOptions::DESIRED_POSITION).as<std::shared_ptr<KVector>>();
    // The typed read may yield nothing, so it is checked before use. The two stars that follow
    // unwrap first the optional and then the shared pointer inside it.
    ASSERT_TRUE(position);
    EXPECT_EQ(**position, KVector(1, 2));
    element.setProperty(LayeredOptions::SPACING_EDGE_EDGE, 3.0);
    // Storing an absent value removes the entry: the next read gives the default 10, neither the
    // earlier 3 nor nothing.
    element.setProperty(LayeredOptions::SPACING_EDGE_EDGE, Value());
    EXPECT_EQ(element.getProperty(LayeredOptions::SPACING_EDGE_EDGE), 10.0);
    // The two DIRECTION constants differ in what they give for an unset option: the layered one
    // yields nothing, the core one yields UNDEFINED. Swapping one for the other in calling code
    // changes what an unset direction looks like.
    EXPECT_EQ(element.getProperty(LayeredOptions::DIRECTION), std::nullopt);
    EXPECT_EQ(element.getProperty(CoreOptions::DIRECTION), Direction::UNDEFINED);
}

// These properties are set during the layout itself, so their ids are short, without the dotted
// prefix of the public options.
TEST(LayeredOptions, InternalPropertiesHaveShortIdsAndNoDefault) {
    // Some ids do not follow from the constant's name, for example SPLINE_NS_PORT_Y_COORD with
    // "spline.nsPortY" or IN_LAYER_SUCCESSOR_CONSTRAINTS with a singular ending, so they cannot be
    // derived and are written out.
    const std::vector<std::pair<const IProperty*, const char*>> rows{
        {&InternalProperties::ORIGIN, "origin"},
        {&InternalProperties::COORDINATE_SYSTEM_ORIGIN, "coordinateSystemOrigin"},
        {&InternalProperties::ORIGINAL_BENDPOINTS, "originalBendpoints"},
        {&InternalProperties::ORIGINAL_DUMMY_NODE_POSITION, "originalDummyNodePosition"},
        {&InternalProperties::ORIGINAL_PORT_CONSTRAINTS, "originalPortConstraints"},
        {&InternalProperties::ORIGINAL_LABEL_EDGE, "originalLabelEdge"},
        {&InternalProperties::ORIGINAL_OPPOSITE_PORT, "originalOppositePort"},
        {&InternalProperties::TARGET_OFFSET, "targetOffset"},
        {&InternalProperties::CROSS_HIERARCHY_MAP, "crossHierarchyMap"},
        {&InternalProperties::COMPOUND_NODE, "compoundNode"},
        {&InternalProperties::INSIDE_CONNECTIONS, "insideConnections"},
        {&InternalProperties::GRAPH_PROPERTIES, "graphProperties"},
        {&InternalProperties::BB_UPLEFT, "bb.upLeft"},
        {&InternalProperties::BB_LOWRIGHT, "bb.lowRight"},
        {&InternalProperties::PORT_DUMMY, "portDummy"},
        {&InternalProperties::LONG_EDGE_SOURCE, "longEdgeSource"},
        {&InternalProperties::LONG_EDGE_TARGET, "longEdgeTarget"},
        {&InternalProperties::LONG_EDGE_TARGET_NODE, "longEdgeTargetNode"},
        {&InternalProperties::LONG_EDGE_HAS_LABEL_DUMMIES, "longEdgeHasLabelDummies"},
        {&InternalProperties::LONG_EDGE_BEFORE_LABEL_DUMMY, "longEdgeBeforeLabelDummy"},
        {&InternalProperties::REPRESENTED_LABELS, "representedLabels"},
        {&InternalProperties::LABEL_SIDE, "labelSide"},
        {&InternalProperties::END_LABELS, "endLabels"},
        {&InternalProperties::END_LABEL_EDGE, "endLabel.edge"},
        {&InternalProperties::MAX_EDGE_THICKNESS, "maxEdgeThickness"},
        {&InternalProperties::DUMMY, "dummy"},
        {&InternalProperties::UNNECESSARY_BENDPOINTS, "unnecessaryBendpoints"},
        {&InternalProperties::EXT_PORT_SIDE, "extPort.side"},
        {&InternalProperties::EXT_PORT_CONNECTIONS, "extPort.connections"},
        {&InternalProperties::EXT_PORT_SIZE, "extPort.size"},
        {&InternalProperties::EXT_PORT_REPLACED_DUMMIES, "extPort.replacedDummies"},
        {&InternalProperties::EXT_PORT_REPLACED_DUMMY, "extPort.replacedDummy"},
        {&InternalProperties::PORT_RATIO_OR_POSITION, "portRatioOrPosition"},
        {&InternalProperties::IN_LAYER_CONSTRAINT, "inLayerConstraint"},
        {&InternalProperties::IN_LAYER_SUCCESSOR_CONSTRAINTS, "inLayerSuccessorConstraint"},
        {&InternalProperties::IN_LAYER_LAYOUT_UNIT, "inLayerLayoutUnit"},
        {&InternalProperties::EDGE_CONSTRAINT, "edgeConstraint"},
        {&InternalProperties::BARYCENTER_ASSOCIATES, "barycenterAssociates"},
        {&InternalProperties::CROSSING_HINT, "crossingHint"},
        {&InternalProperties::HIDDEN_NODES, "hiddenNodes"},
        {&InternalProperties::MODEL_ORDER, "modelOrder"},
        {&InternalProperties::MAX_MODEL_ORDER_NODES, "modelOrder.maximum"},
        {&InternalProperties::CB_NUM_MODEL_ORDER_GROUPS, "modelOrderGroups.cb.number"},
        {&InternalProperties::TARGET_NODE_MODEL_ORDER, "targetNode.modelOrder"},
        {&InternalProperties::REVERSED, "reversed"},
        {&InternalProperties::CYCLIC, "cyclic"},
        {&InternalProperties::IS_PART_OF_CYCLE, "isPartOfCycle"},
        {&InternalProperties::TARJAN_ID, "tarjan.id"},
        {&InternalProperties::TARJAN_LOWLINK, "tarjan.lowlink"},
        {&InternalProperties::TARJAN_ON_STACK, "tarjan.onStack"},
        {&InternalProperties::INPUT_COLLECT, "inputCollect"},
        {&InternalProperties::OUTPUT_COLLECT, "outputCollect"},
        {&InternalProperties::TOP_COMMENTS, "topComments"},
        {&InternalProperties::BOTTOM_COMMENTS, "bottomComments"},
        {&InternalProperties::COMMENT_CONN_PORT, "commentConnPort"},
        {&InternalProperties::PROCESSORS, "processors"},
        {&InternalProperties::SPACINGS, "spacings"},
        {&InternalProperties::RANDOM, "random"},
        {&InternalProperties::SELF_LOOP_HOLDER, "selfLoopHolder"},
        {&InternalProperties::SPLINE_NS_PORT_Y_COORD, "spline.nsPortY"},
        {&InternalProperties::SPLINE_ROUTE_START, "spline.route.start"},
        {&InternalProperties::SPLINE_EDGE_CHAIN, "spline.edgeChain"},
        {&InternalProperties::SPLINE_SURVIVING_EDGE, "spline.survivingEdge"},
    };
    // As with the options, the fixed count catches a row that was dropped or added by mistake.
    ASSERT_EQ(rows.size(), 63u);
    // Collects the ids so that two properties with the same text can be found after the loop.
    std::unordered_set<std::string> ids;
    for (const auto& [property, id] : rows) {
        EXPECT_EQ(property->idText(), id);
        // Without a default, an unset internal property always reads as absent, and code can tell
        // "never set" from false or zero. The id is added to the message because this loop has no
        // trace.
        EXPECT_TRUE(property->defaultValue().isAbsent()) << id;
        ids.insert(id);
    }
    // A set drops repeated entries, so a smaller size means that two properties share an id. They
    // would then overwrite each other in a holder, just as the two position options read each
    // other's value.
    EXPECT_EQ(ids.size(), rows.size());
    // The constants have the same name in both groups but must keep separate ids, so that one
    // element can hold the public option and the internal value side by side.
    EXPECT_NE(InternalProperties::UNNECESSARY_BENDPOINTS.idText(),
              LayeredOptions::UNNECESSARY_BENDPOINTS.idText());
}

// Runs the round trip for each enumeration that options or internal properties store. A new
// enumeration belongs in this list, otherwise nothing notices a name table that is out of step
// with its cases.
TEST(LayeredOptionEnums, EveryCaseIsNamedStoredAndParsed) {
    checkEveryCase<CenterEdgeLabelPlacementStrategy>();
    checkEveryCase<ConstraintCalculationStrategy>();
    checkEveryCase<CrossingMinimizationStrategy>();
    checkEveryCase<CuttingStrategy>();
    checkEveryCase<CycleBreakingStrategy>();
    checkEveryCase<DirectionCongruency>();
    checkEveryCase<EdgeConstraint>();
    checkEveryCase<EdgeLabelSideSelection>();
    checkEveryCase<EdgeStraighteningStrategy>();
    // Names such as NONE occur in several of these enumerations. The text alone does not identify
    // the case, and the template argument decides which table is searched.
    checkEveryCase<FixedAlignment>();
    checkEveryCase<GraphCompactionStrategy>();
    checkEveryCase<GraphProperties>();
    checkEveryCase<GreedySwitchType>();
    checkEveryCase<GroupOrderStrategy>();
    checkEveryCase<InLayerConstraint>();
    checkEveryCase<InteractiveReferencePoint>();
    checkEveryCase<LayerConstraint>();
    checkEveryCase<LayerUnzippingStrategy>();
    checkEveryCase<LayeringStrategy>();
    checkEveryCase<LongEdgeOrderingStrategy>();
    checkEveryCase<NodeFlexibility>();
    checkEveryCase<NodePlacementStrategy>();
    checkEveryCase<NodePromotionStrategy>();
    checkEveryCase<OrderingStrategy>();
    checkEveryCase<PortSortingStrategy>();
    // Not every entry is a strategy chosen in a request; port types and constraints pass through
    // the same name tables and so get the same check.
    checkEveryCase<PortType>();
    checkEveryCase<SelfLoopDistributionStrategy>();
    checkEveryCase<SelfLoopOrderingStrategy>();
    checkEveryCase<SelfLoopPlacementStrategy>();
    checkEveryCase<SplineRoutingMode>();
    checkEveryCase<ValidifyStrategy>();
    checkEveryCase<WrappingStrategy>();
}

TEST(LayeredOptionEnums, CaseOperations) {
    // A text that is not an exact case name yields nothing, and no fallback case is put in its
    // place.
    EXPECT_EQ(fixedAlignmentFromName("balanced"), std::nullopt);
    EXPECT_EQ(fixedAlignmentFromName("NONE"), FixedAlignment::NONE);
    // The same text gives a case of a different type here, so each parser searches its own
    // enumeration.
    EXPECT_EQ(orderingStrategyFromName("NONE"), OrderingStrategy::NONE);
    // Applying transpose twice must lead back to the start, which fails if two cases are mapped
    // onto the same one.
    for (auto s : {EdgeLabelSideSelection::ALWAYS_UP, EdgeLabelSideSelection::SMART_DOWN})
        EXPECT_EQ(transpose(transpose(s)), s);
    // The check above would also pass if transpose returned its argument, so one real swap from up
    // to down is tested as well.
    EXPECT_EQ(transpose(EdgeLabelSideSelection::DIRECTION_UP),
              EdgeLabelSideSelection::DIRECTION_DOWN);
    // EQUAL is neutral, and the other two sit at the largest and smallest 32-bit number, so they
    // outweigh any ordinary difference they are compared with.
    EXPECT_EQ(returnValue(LongEdgeOrderingStrategy::EQUAL), 0);
    EXPECT_EQ(returnValue(LongEdgeOrderingStrategy::DUMMY_NODE_OVER), 2147483647);
    // The minus sign is applied after the literal is read, and 2147483648 does not fit into a
    // 32-bit int, so the suffix makes the literal wide enough.
    EXPECT_EQ(returnValue(LongEdgeOrderingStrategy::DUMMY_NODE_UNDER), -2147483648LL);
    EXPECT_TRUE(isAtLeast(NodeFlexibility::NONE, NodeFlexibility::NODE_SIZE));
    EXPECT_FALSE(isAtLeast(NodeFlexibility::NODE_SIZE, NodeFlexibility::PORT_POSITION));
    EXPECT_FALSE(isAtLeast(NodeFlexibility::PORT_POSITION, NodeFlexibility::NONE));
    // Has to be fatal, because back() on an empty list is undefined. The order is checked too:
    // CENTER_LAYER comes last of the six.
    ASSERT_EQ(allCenterEdgeLabelPlacementStrategies().size(), 6u);
    EXPECT_EQ(allCenterEdgeLabelPlacementStrategies().back(),
              CenterEdgeLabelPlacementStrategy::CENTER_LAYER);
}

// Shows the three ways a stored value can be read: strictly, leniently, and as a whole number.
TEST(LayeredOptions, StrategyTextsAreReadAsCasesOrRefused) {
    MapPropertyHolder graph;
    // The request's "NONE" arrives as another enumeration's case; it still names this one.
    graph.setProperty(LayeredOptions::CROSSING_MINIMIZATION_STRATEGY,
                      JsonImporter::guessValue(Value("NONE")));
    // The reader goes by the name of the stored case and not by its type, which is why a NONE of a
    // different enumeration is accepted.
    EXPECT_EQ(readEnum<CrossingMinimizationStrategy>(
                  graph, LayeredOptions::CROSSING_MINIMIZATION_STRATEGY),
              CrossingMinimizationStrategy::NONE);
    // Storing does not validate: the unknown text is accepted here, and the problem appears only
    // when it is read.
    graph.setProperty(LayeredOptions::CYCLE_BREAKING_STRATEGY, "GREEDILY");
    // The strict reader reports an unknown name by throwing, so that a misspelt strategy does not
    // silently become the default.
    try {
        readEnum<CycleBreakingStrategy>(graph, LayeredOptions::CYCLE_BREAKING_STRATEGY);
        // Reached only if nothing was thrown. FAIL records the failure and returns from the test,
        // so the remaining checks are skipped.
        FAIL() << "an unknown case was accepted";
    } catch (const std::exception& error) {
        // The message has to name the option; the rejected text alone would not tell a user which
        // setting to correct.
        EXPECT_NE(std::string(error.what()).find("org.zeroduz.dav.layered.cycleBreaking.strategy"),
                  std::string::npos);
    }
    // The lenient reader sees the same stored text but answers with nothing, for callers that have
    // their own fallback.
    EXPECT_EQ(
        readEnumLenient<CycleBreakingStrategy>(graph, LayeredOptions::CYCLE_BREAKING_STRATEGY),
        std::nullopt);
    // Numbers arrive as doubles. A whole one such as 7.0 is accepted as the integer 7.
    graph.setProperty(LayeredOptions::THOROUGHNESS, 7.0);
    EXPECT_EQ(readInt(graph, LayeredOptions::THOROUGHNESS), 7);
    // 7.5 is refused instead of being rounded or cut to 7.
    graph.setProperty(LayeredOptions::THOROUGHNESS, 7.5);
    EXPECT_EQ(readInt(graph, LayeredOptions::THOROUGHNESS), std::nullopt);
}

// Layouts use the generator to make choices, so the exact sequence matters: a changed draw order
// would give a different drawing for the same seed.
TEST(Random, SequencesFollowTheLinearCongruentialFormula) {
    // state = (seed & (2^48 - 1)) ^ 0x5DEECE66D; each step state = (state * 0x5DEECE66D + 0xB)
    // mod 2^48; nextInt() is the top 32 bits as a signed number. The first step for seed 0 by hand:
    const std::uint64_t mask = (std::uint64_t{1} << 48) - 1;
    // Seed 0 leaves just the multiplier as the starting state, hence the square. The product
    // overflows 64 bits, but unsigned arithmetic wraps modulo 2^64, and since 2^48 divides that,
    // the low 48 bits kept by the mask are still exact.
    std::uint64_t first = (0x5DEECE66DULL * 0x5DEECE66DULL + 0xB) & mask;
    Random zero(0);
    // The state is scrambled on construction, so the field holds the multiplier and not the seed 0
    // that was passed in.
    EXPECT_EQ(zero.seed, 0x5DEECE66DULL);
    // Shifting a 48-bit state by 16 leaves 32 bits. Going through the unsigned type first keeps
    // exactly these bits before they are read as a signed number.
    EXPECT_EQ(zero.nextInt(), static_cast<std::int32_t>(static_cast<std::uint32_t>(first >> 16)));
    // One call to nextInt() must advance the state by exactly one step.
    EXPECT_EQ(zero.seed, first);

    // Expected draws for one seed. Each group of values starts from a freshly seeded generator, so
    // the groups describe the same underlying steps seen through different methods.
    struct Case {
        std::int64_t seed;
        std::array<std::int64_t, 3> ints;
        // Joins the bits of two steps, the first supplying the leading ones. For seed 0 the first
        // draw read as unsigned is 3139482720, and divided by 2^32 that is about 0.73097, which
        // agrees with the expected value.
        double firstDouble;
        // Each boolean is the top bit of one step, so it is true exactly where the integer in the
        // same position is negative: seed 1 gives -, +, + and therefore true, false, false.
        std::array<bool, 3> booleans;
        // The two bounds take different paths. With seed 0 the top 31 bits are 1569741360: for 10
        // the remainder is 0, while for 16, a power of two, the highest four bits are used,
        // 1569741360 / 2^27 = 11.
        std::array<std::int64_t, 3> below10, below16;
        // Two steps make one long: the first integer times 2^32 plus the second as a signed
        // number. For seed 0 that is -1155484576 * 2^32 - 723955400.
        std::int64_t firstLong;
    };
    // In the last row 2^60 lies above the 48 bits that are kept, so its values are those of seed
    // 12345. It shows that large seeds are cut and not refused.
    const std::vector<Case> cases{
        {0,
         {-1155484576, -723955400, 1033096058},
         0.730967787376657,
         {true, true, false},
         {0, 8, 9},
         {11, 13, 3},
         -4962768465676381896LL},
        {1,
         {-1155869325, 431529176, 1761283695},
         0.7308781907032909,
         {true, false, false},
         {5, 8, 7},
         {11, 1, 6},
         -4964420948893066024LL},
        {(std::int64_t{1} << 60) + 12345,
         {1553932502, -2090749135, -287790814},
         0.3618031071604718,
         {false, true, true},
         {1, 0, 1},
         {5, 8, 14},
         6674089274190705457LL},
    };
    for (const auto& c : cases) {
        // Names the seed in failure messages, since the three rows run through the same checks.
        SCOPED_TRACE(c.seed);
        // One generator serves all three integers, as they are successive draws and not the first
        // draw of three generators.
        Random r(c.seed);
        for (auto expected : c.ints)
            EXPECT_EQ(r.nextInt(), expected);
        // A temporary generator starts again from the seed; continuing with r would compare the
        // fourth step instead of the first.
        EXPECT_DOUBLE_EQ(Random(c.seed).nextDouble(), c.firstDouble);
        // Separate from r for the same reason: the booleans belong to steps one to three.
        Random b(c.seed);
        for (bool expected : c.booleans)
            EXPECT_EQ(b.nextBoolean(), expected);
        // Two generators are needed because each draw moves the state; sharing one would
        // interleave the two sequences.
        Random ten(c.seed), sixteen(c.seed);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(ten.nextInt(10), c.below10[i]);
            EXPECT_EQ(sixteen.nextInt(16), c.below16[i]);
        }
        EXPECT_EQ(Random(c.seed).nextLong(), c.firstLong);
    }
    // Only the low 48 bits of a seed matter; setSeed restarts; a bound <= 0 draws nothing.
    Random a(5), b((std::int64_t{1} << 48) + 5);
    EXPECT_EQ(a.nextInt(), b.nextInt());
    // The generator has already moved one step, so this shows that setSeed discards the old state
    // completely.
    a.setSeed(5);
    EXPECT_EQ(a.nextInt(), Random(5).nextInt());
    // The returned 0 alone would not reveal a hidden draw; comparing the state before and after
    // does. A draw here would shift every later number of the layout.
    std::uint64_t before = a.seed;
    EXPECT_EQ(a.nextInt(0), 0);
    EXPECT_EQ(a.nextInt(-3), 0);
    EXPECT_EQ(a.seed, before);
    // A double uses two steps. Together with the integer drawn after setSeed, the generator is now
    // three steps from seed 5.
    a.nextDouble();
    // Walks the same three steps with plain integers, so equal states prove how many steps the
    // double used.
    Random c(5);
    c.nextInt();
    c.nextInt();
    c.nextInt();
    EXPECT_EQ(a.seed, c.seed);
}

// Checks which option each pair of node types uses, and how values on the graph and on single
// nodes are combined.
TEST(Spacings, PairsOfNodeTypesReadTheirOption) {
    auto graph = LGraph::create();
    // The two values differ on purpose, so that a lookup that mixes up the directions gives a
    // visibly wrong number.
    graph->setProperty(LayeredOptions::SPACING_NODE_NODE, 20.0);
    graph->setProperty(LayeredOptions::SPACING_NODE_NODE_BETWEEN_LAYERS, 33.0);
    // Built from the graph, which stays the source of the numbers; changes made to it later are
    // seen, as the test shows further down.
    Spacings spacings(*graph);
    // Vertical spacing separates nodes within a layer and reads SPACING_NODE_NODE, while
    // horizontal spacing separates layers and reads the option for the space between layers.
    EXPECT_EQ(spacings.getVerticalSpacing(NodeType::normal, NodeType::normal), 20.0);
    EXPECT_EQ(spacings.getHorizontalSpacing(NodeType::normal, NodeType::normal), 33.0);
    // The option behind this pair is not set on the graph, so the 10 comes from a default.
    EXPECT_EQ(spacings.getVerticalSpacing(NodeType::normal, NodeType::northSouthPort), 10.0);
    // A pair may have a spacing in one direction only; the other direction then counts as 0.
    EXPECT_EQ(spacings.getHorizontalSpacing(NodeType::normal, NodeType::northSouthPort), 0.0);
    // The order of the two types must not matter, so a caller need not know which of them comes
    // first.
    EXPECT_EQ(spacings.getVerticalSpacing(NodeType::longEdge, NodeType::normal),
              spacings.getVerticalSpacing(NodeType::normal, NodeType::longEdge));
    // For a placeholder the answer is 0 and not the node spacing of 20 that is set on the graph.
    EXPECT_EQ(spacings.getVerticalSpacing(NodeType::placeholder, NodeType::normal), 0.0);
    // The new value has to show without building Spacings again: the object remembers which option
    // to read, not the number found there.
    graph->setProperty(LayeredOptions::SPACING_NODE_NODE, 25.0);
    EXPECT_EQ(spacings.getVerticalSpacing(NodeType::normal, NodeType::normal), 25.0);

    // Texts count only when they are the whole number; integers count as numbers.
    for (auto [value, expected] : std::vector<std::pair<Value, double>>{
             {Value("12.5"), 12.5}, {Value(" 12.5"), 0.0}, {Value("12px"), 0.0}, {Value(7), 7.0}}) {
        // Stored as a raw value, as a request could supply it, so a text can sit under an option
        // that is meant to hold a number.
        graph->setProperty(LayeredOptions::SPACING_NODE_NODE, value);
        // A text with a leading blank or a unit is not read in part: "12px" gives 0 and not 12.
        // The fallback is 0 as well, not the option's default of 20.
        EXPECT_EQ(spacings.getVerticalSpacing(NodeType::normal, NodeType::normal), expected);
    }

    // The loop leaves 7 behind; the graph value has to be 20 again for the comparisons with single
    // nodes below.
    graph->setProperty(LayeredOptions::SPACING_NODE_NODE, 20.0);
    auto a = LNode::create(*graph), b = LNode::create(*graph);
    // Builds a set of overrides for one node that contains only the node spacing.
    auto individual = [](double v) {
        auto holder = std::make_shared<IndividualSpacings>();
        holder->setProperty(LayeredOptions::SPACING_NODE_NODE, v);
        return holder;
    };
    // Only a has its own value, so b counts with the graph's 20 and the larger number wins:
    // max(30, 20) = 30.
    a->setProperty(CoreOptions::SPACING_INDIVIDUAL, individual(30));
    EXPECT_EQ(spacings.getVerticalSpacing(*a, *b), 30.0);
    a->setProperty(CoreOptions::SPACING_INDIVIDUAL, individual(5));
    b->setProperty(CoreOptions::SPACING_INDIVIDUAL, individual(8));
    // Both nodes now have their own value, and the larger one, max(5, 8) = 8, is used. The graph's
    // 20 is no lower limit once each node overrides it, so individual values can also bring nodes
    // closer together.
    EXPECT_EQ(spacings.getVerticalSpacing(*a, *b), 8.0);
    // The cast selects the overload for general graph elements, where a node can be paired with a
    // port. Such a pair has no node type on one side, and the result is 0. The temporary port
    // lives until the end of the full expression, which covers the call.
    EXPECT_EQ(spacings.getHorizontalSpacing(static_cast<LGraphElement&>(*a), *LPort::create()),
              0.0);
}

} // namespace layeredoptionstests
