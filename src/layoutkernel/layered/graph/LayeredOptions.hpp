/*
 * Declares the option keys and the ways to read them. Each key pairs an id with a type, and values
 * live in property holders such as graphs, nodes and ports, not here. valueOf and enumOption take
 * the stored value as it is, readInt and readDouble also convert between number kinds, and
 * readEnum and readEnumLenient also match case names. The two differ only for a name that matches
 * nothing: readEnum throws, readEnumLenient reports nothing. Which reader a caller picks therefore
 * decides whether a wrong value stops the layout or passes as unset.
 */
#pragma once
// The options of the layered algorithm: one property per option id with its declared value type
// and, for the spacing distances, the edge thickness and the self-loop strategies, a default.
// Options declared to hold any value are Property<Value>; their readers cast the stored value to
// the type they expect and treat any other value as unset.

#include "layoutkernel/core/CoreEnums.hpp"
#include "layoutkernel/core/LayeredOptionEnums.hpp"
#include "layoutkernel/core/Property.hpp"
#include "layoutkernel/core/math/KVectorChain.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace layout {

// A bare set of constants. Being inline, each is one object shared by the whole program even
// though it is defined in a header. The number readers look values up by id, so renaming a
// constant affects only C++ code, while editing an id string changes which stored values are
// found. Options without a second argument have no default, and their callers must handle a
// missing value, often with value_or.
class LayeredOptions {
public:
    LayeredOptions() = delete;

    static constexpr const char* ALGORITHM_ID = "org.zeroduz.dav.layered";

    // clang-format off
    static inline const Property<bool> ALLOW_NON_FLOW_PORTS_TO_SWITCH_SIDES{"org.zeroduz.dav.layered.allowNonFlowPortsToSwitchSides"};
    static inline const Property<bool> COMPACTION_CONNECTED_COMPONENTS{"org.zeroduz.dav.layered.compaction.connectedComponents"};
    static inline const Property<Value> COMPACTION_POST_COMPACTION_CONSTRAINTS{"org.zeroduz.dav.layered.compaction.postCompaction.constraints"};
    static inline const Property<Value> COMPACTION_POST_COMPACTION_STRATEGY{"org.zeroduz.dav.layered.compaction.postCompaction.strategy"};
    static inline const Property<Value> CONSIDER_MODEL_ORDER_COMPONENTS{"org.zeroduz.dav.layered.considerModelOrder.components"};
    // No default is declared, so readDouble yields nothing when this is unset and the caller has
    // to choose the fallback.
    static inline const Property<double> CONSIDER_MODEL_ORDER_CROSSING_COUNTER_NODE_INFLUENCE{"org.zeroduz.dav.layered.considerModelOrder.crossingCounterNodeInfluence"};
    static inline const Property<double> CONSIDER_MODEL_ORDER_CROSSING_COUNTER_PORT_INFLUENCE{"org.zeroduz.dav.layered.considerModelOrder.crossingCounterPortInfluence"};
    static inline const Property<Value> CONSIDER_MODEL_ORDER_GROUP_MODEL_ORDER_CB_GROUP_ORDER_STRATEGY{"org.zeroduz.dav.layered.considerModelOrder.groupModelOrder.cbGroupOrderStrategy"};
    static inline const Property<Value> CONSIDER_MODEL_ORDER_GROUP_MODEL_ORDER_CB_PREFERRED_SOURCE_ID{"org.zeroduz.dav.layered.considerModelOrder.groupModelOrder.cbPreferredSourceId"};
    static inline const Property<Value> CONSIDER_MODEL_ORDER_GROUP_MODEL_ORDER_CB_PREFERRED_TARGET_ID{"org.zeroduz.dav.layered.considerModelOrder.groupModelOrder.cbPreferredTargetId"};
    static inline const Property<Value> CONSIDER_MODEL_ORDER_GROUP_MODEL_ORDER_CM_ENFORCED_GROUP_ORDERS{"org.zeroduz.dav.layered.considerModelOrder.groupModelOrder.cmEnforcedGroupOrders"};
    static inline const Property<Value> CONSIDER_MODEL_ORDER_GROUP_MODEL_ORDER_CM_GROUP_ORDER_STRATEGY{"org.zeroduz.dav.layered.considerModelOrder.groupModelOrder.cmGroupOrderStrategy"};
    static inline const Property<Value> CONSIDER_MODEL_ORDER_GROUP_MODEL_ORDER_COMPONENT_GROUP_ID{"org.zeroduz.dav.layered.considerModelOrder.groupModelOrder.componentGroupId"};
    static inline const Property<Value> CONSIDER_MODEL_ORDER_GROUP_MODEL_ORDER_CROSSING_MINIMIZATION_ID{"org.zeroduz.dav.layered.considerModelOrder.groupModelOrder.crossingMinimizationId"};
    static inline const Property<Value> CONSIDER_MODEL_ORDER_GROUP_MODEL_ORDER_CYCLE_BREAKING_ID{"org.zeroduz.dav.layered.considerModelOrder.groupModelOrder.cycleBreakingId"};
    static inline const Property<Value> CONSIDER_MODEL_ORDER_LONG_EDGE_STRATEGY{"org.zeroduz.dav.layered.considerModelOrder.longEdgeStrategy"};
    static inline const Property<bool> CONSIDER_MODEL_ORDER_NO_MODEL_ORDER{"org.zeroduz.dav.layered.considerModelOrder.noModelOrder"};
    static inline const Property<Value> CONSIDER_MODEL_ORDER_STRATEGY{"org.zeroduz.dav.layered.considerModelOrder.strategy"};
    static inline const Property<bool> CROSSING_MINIMIZATION_FORCE_NODE_MODEL_ORDER{"org.zeroduz.dav.layered.crossingMinimization.forceNodeModelOrder"};
    // Declared as an integer; read through readInt, a stored 40.0 is accepted as 40, while 40.5 is
    // treated like an unset option.
    static inline const Property<std::int64_t> CROSSING_MINIMIZATION_GREEDY_SWITCH_ACTIVATION_THRESHOLD{"org.zeroduz.dav.layered.crossingMinimization.greedySwitchActivationThreshold"};
    static inline const Property<Value> CROSSING_MINIMIZATION_GREEDY_SWITCH_HIERARCHICAL_TYPE{"org.zeroduz.dav.layered.crossingMinimization.greedySwitchHierarchicalType"};
    static inline const Property<Value> CROSSING_MINIMIZATION_GREEDY_SWITCH_TYPE{"org.zeroduz.dav.layered.crossingMinimization.greedySwitchType"};
    static inline const Property<double> CROSSING_MINIMIZATION_HIERARCHICAL_SWEEPINESS{"org.zeroduz.dav.layered.crossingMinimization.hierarchicalSweepiness"};
    static inline const Property<Value> CROSSING_MINIMIZATION_IN_LAYER_PRED_OF{"org.zeroduz.dav.layered.crossingMinimization.inLayerPredOf"};
    static inline const Property<Value> CROSSING_MINIMIZATION_IN_LAYER_SUCC_OF{"org.zeroduz.dav.layered.crossingMinimization.inLayerSuccOf"};
    static inline const Property<std::int64_t> CROSSING_MINIMIZATION_POSITION_CHOICE_CONSTRAINT{"org.zeroduz.dav.layered.crossingMinimization.positionChoiceConstraint"};
    static inline const Property<std::int64_t> CROSSING_MINIMIZATION_POSITION_ID{"org.zeroduz.dav.layered.crossingMinimization.positionId"};
    static inline const Property<bool> CROSSING_MINIMIZATION_SEMI_INTERACTIVE{"org.zeroduz.dav.layered.crossingMinimization.semiInteractive"};
    static inline const Property<Value> CROSSING_MINIMIZATION_STRATEGY{"org.zeroduz.dav.layered.crossingMinimization.strategy"};
    static inline const Property<Value> CYCLE_BREAKING_STRATEGY{"org.zeroduz.dav.layered.cycleBreaking.strategy"};
    static inline const Property<Value> DIRECTION_CONGRUENCY{"org.zeroduz.dav.layered.directionCongruency"};
    static inline const Property<Value> EDGE_LABELS_CENTER_LABEL_PLACEMENT_STRATEGY{"org.zeroduz.dav.layered.edgeLabels.centerLabelPlacementStrategy"};
    static inline const Property<Value> EDGE_LABELS_SIDE_SELECTION{"org.zeroduz.dav.layered.edgeLabels.sideSelection"};
    static inline const Property<double> EDGE_ROUTING_POLYLINE_SLOPED_EDGE_ZONE_WIDTH{"org.zeroduz.dav.layered.edgeRouting.polyline.slopedEdgeZoneWidth"};
    // One of the two options here that default to an enumeration case, so an unset value still
    // reads as NORTH.
    static inline const Property<SelfLoopDistributionStrategy> EDGE_ROUTING_SELF_LOOP_DISTRIBUTION{"org.zeroduz.dav.layered.edgeRouting.selfLoopDistribution", SelfLoopDistributionStrategy::NORTH};
    static inline const Property<SelfLoopOrderingStrategy> EDGE_ROUTING_SELF_LOOP_ORDERING{"org.zeroduz.dav.layered.edgeRouting.selfLoopOrdering", SelfLoopOrderingStrategy::STACKED};
    static inline const Property<bool> FEEDBACK_EDGES{"org.zeroduz.dav.layered.feedbackEdges"};
    static inline const Property<bool> GENERATE_POSITION_AND_LAYER_IDS{"org.zeroduz.dav.layered.generatePositionAndLayerIds"};
    static inline const Property<std::int64_t> HIGH_DEGREE_NODES_THRESHOLD{"org.zeroduz.dav.layered.highDegreeNodes.threshold"};
    static inline const Property<bool> HIGH_DEGREE_NODES_TREATMENT{"org.zeroduz.dav.layered.highDegreeNodes.treatment"};
    static inline const Property<std::int64_t> HIGH_DEGREE_NODES_TREE_HEIGHT{"org.zeroduz.dav.layered.highDegreeNodes.treeHeight"};
    static inline const Property<Value> INTERACTIVE_REFERENCE_POINT{"org.zeroduz.dav.layered.interactiveReferencePoint"};
    static inline const Property<Value> LAYER_UNZIPPING_STRATEGY{"org.zeroduz.dav.layered.layerUnzippingStrategy"};
    static inline const Property<std::int64_t> LAYERING_COFFMAN_GRAHAM_LAYER_BOUND{"org.zeroduz.dav.layered.layering.coffmanGraham.layerBound"};
    static inline const Property<std::int64_t> LAYERING_LAYER_CHOICE_CONSTRAINT{"org.zeroduz.dav.layered.layering.layerChoiceConstraint"};
    // createExternalPortDummy writes this on its dummies: FIRST_SEPARATE for the west side and
    // LAST_SEPARATE for the east side.
    static inline const Property<Value> LAYERING_LAYER_CONSTRAINT{"org.zeroduz.dav.layered.layering.layerConstraint"};
    static inline const Property<std::int64_t> LAYERING_LAYER_ID{"org.zeroduz.dav.layered.layering.layerId"};
    static inline const Property<Value> LAYERING_NODE_PROMOTION_STRATEGY{"org.zeroduz.dav.layered.layering.nodePromotion.strategy"};
    static inline const Property<Value> LAYERING_STRATEGY{"org.zeroduz.dav.layered.layering.strategy"};
    // createPort reads this from the graph. It takes effect only on nodes whose port constraints
    // are free or unset.
    static inline const Property<bool> MERGE_EDGES{"org.zeroduz.dav.layered.mergeEdges"};
    static inline const Property<bool> MERGE_HIERARCHY_EDGES{"org.zeroduz.dav.layered.mergeHierarchyEdges"};
    static inline const Property<double> MIN_HEIGHT{"org.zeroduz.dav.layered.minHeight"};
    static inline const Property<double> MIN_WIDTH{"org.zeroduz.dav.layered.minWidth"};
    static inline const Property<Value> NODE_PLACEMENT_BK_EDGE_STRAIGHTENING{"org.zeroduz.dav.layered.nodePlacement.bk.edgeStraightening"};
    static inline const Property<Value> NODE_PLACEMENT_BK_FIXED_ALIGNMENT{"org.zeroduz.dav.layered.nodePlacement.bk.fixedAlignment"};
    static inline const Property<bool> NODE_PLACEMENT_FAVOR_STRAIGHT_EDGES{"org.zeroduz.dav.layered.nodePlacement.favorStraightEdges"};
    static inline const Property<double> NODE_PLACEMENT_LINEAR_SEGMENTS_DEFLECTION_DAMPENING{"org.zeroduz.dav.layered.nodePlacement.linearSegments.deflectionDampening"};
    static inline const Property<Value> NODE_PLACEMENT_STRATEGY{"org.zeroduz.dav.layered.nodePlacement.strategy"};
    static inline const Property<Value> PORT_SORTING_STRATEGY{"org.zeroduz.dav.layered.portSortingStrategy"};
    static inline const Property<std::int64_t> PRIORITY_DIRECTION{"org.zeroduz.dav.layered.priority.direction"};
    static inline const Property<std::int64_t> PRIORITY_SHORTNESS{"org.zeroduz.dav.layered.priority.shortness"};
    static inline const Property<std::int64_t> PRIORITY_STRAIGHTNESS{"org.zeroduz.dav.layered.priority.straightness"};
    // The distances between layers carry defaults, so readDouble gives 10.0 both for an unset
    // option and for a stored value that is no number.
    static inline const Property<double> SPACING_EDGE_EDGE_BETWEEN_LAYERS{"org.zeroduz.dav.layered.spacing.edgeEdgeBetweenLayers", 10.0};
    static inline const Property<double> SPACING_EDGE_NODE_BETWEEN_LAYERS{"org.zeroduz.dav.layered.spacing.edgeNodeBetweenLayers", 10.0};
    // Separate from SPACING_NODE_NODE, which has its own id; the equal default of 20.0 does not
    // link them, so changing one leaves the other alone.
    static inline const Property<double> SPACING_NODE_NODE_BETWEEN_LAYERS{"org.zeroduz.dav.layered.spacing.nodeNodeBetweenLayers", 20.0};
    static inline const Property<double> SPACING_NODE_SELF_LOOP{"org.zeroduz.dav.layered.spacing.nodeSelfLoop", 10.0};
    static inline const Property<std::int64_t> THOROUGHNESS{"org.zeroduz.dav.layered.thoroughness"};
    static inline const Property<bool> UNNECESSARY_BENDPOINTS{"org.zeroduz.dav.layered.unnecessaryBendpoints"};
    static inline const Property<double> WRAPPING_ADDITIONAL_EDGE_SPACING{"org.zeroduz.dav.layered.wrapping.additionalEdgeSpacing"};
    static inline const Property<double> WRAPPING_CORRECTION_FACTOR{"org.zeroduz.dav.layered.wrapping.correctionFactor"};
    static inline const Property<Value> WRAPPING_CUTTING_CUTS{"org.zeroduz.dav.layered.wrapping.cutting.cuts"};
    // The id has no segment for the cuts, unlike the constant's name. Stored values are matched by
    // the id.
    static inline const Property<std::int64_t> WRAPPING_CUTTING_CUTS_MSD_FREEDOM{"org.zeroduz.dav.layered.wrapping.cutting.msd.freedom"};
    static inline const Property<Value> WRAPPING_CUTTING_STRATEGY{"org.zeroduz.dav.layered.wrapping.cutting.strategy"};
    static inline const Property<double> WRAPPING_MULTI_EDGE_DISTANCE_PENALTY{"org.zeroduz.dav.layered.wrapping.multiEdge.distancePenalty"};
    static inline const Property<bool> WRAPPING_MULTI_EDGE_IMPROVE_CUTS{"org.zeroduz.dav.layered.wrapping.multiEdge.improveCuts"};
    static inline const Property<bool> WRAPPING_MULTI_EDGE_IMPROVE_WRAPPED_EDGES{"org.zeroduz.dav.layered.wrapping.multiEdge.improveWrappedEdges"};
    static inline const Property<Value> WRAPPING_STRATEGY{"org.zeroduz.dav.layered.wrapping.strategy"};
    // The id ends in forbiddenIndices and is the key for stored values; the constant's name plays
    // no part in the lookup.
    static inline const Property<std::int64_t> WRAPPING_VALIDIFY_FORBID_SELF_CROSSING_REDUCE_COUNTER{"org.zeroduz.dav.layered.wrapping.validify.forbiddenIndices"};
    static inline const Property<Value> WRAPPING_VALIDIFY_STRATEGY{"org.zeroduz.dav.layered.wrapping.validify.strategy"};
    // From here on the ids lack the layered segment that those above have, so the prefix cannot be
    // added mechanically when an id is built from a name.
    static inline const Property<double> EDGE_THICKNESS{"org.zeroduz.dav.edge.thickness", 1.0};
    static inline const Property<Value> EDGE_ROUTING_SPLINES_MODE{"org.zeroduz.dav.edgeRouting.splines.mode"};
    static inline const Property<bool> PARTITIONING_ACTIVATE{"org.zeroduz.dav.partitioning.activate"};
    // Shares its id with POSITION, so both constants reach the same stored value. An id changed in
    // one must change in the other.
    static inline const Property<Value> DESIRED_POSITION{"org.zeroduz.dav.position"};
    static inline const Property<Value> POSITION{"org.zeroduz.dav.position"};
    static inline const Property<std::int64_t> PRIORITY{"org.zeroduz.dav.priority"};
    static inline const Property<std::int64_t> RANDOM_SEED{"org.zeroduz.dav.randomSeed"};
    // The default is a real 0.0, which a reader cannot tell apart from a stored zero.
    static inline const Property<double> SPACING_BASE_VALUE{"org.zeroduz.dav.spacing.baseValue", 0.0};
    static inline const Property<double> SPACING_COMMENT_COMMENT{"org.zeroduz.dav.spacing.commentComment", 10.0};
    static inline const Property<double> SPACING_COMMENT_NODE{"org.zeroduz.dav.spacing.commentNode", 10.0};
    static inline const Property<double> SPACING_COMPONENT_COMPONENT{"org.zeroduz.dav.spacing.componentComponent", 20.0};
    static inline const Property<double> SPACING_EDGE_LABEL{"org.zeroduz.dav.spacing.edgeLabel", 2.0};
    static inline const Property<double> SPACING_LABEL_PORT{"org.zeroduz.dav.spacing.labelPort", 5.0};
    // placeNodesHorizontally maps left, center and right to the ratios 0, 0.5 and 1. Other values,
    // or none, let the node's connected ports decide.
    static inline const Property<Value> ALIGNMENT{"org.zeroduz.dav.alignment"};
    // getDirection reads this with readDouble, so a stored integer works as well. It counts only
    // while DIRECTION is unset or UNDEFINED.
    static inline const Property<double> ASPECT_RATIO{"org.zeroduz.dav.aspectRatio"};
    // Tested first in computeGraphProperties, so on a comment box the HYPERNODE option adds
    // nothing to the graph's features.
    static inline const Property<bool> COMMENT_BOX{"org.zeroduz.dav.commentBox"};
    static inline const Property<Value> CONTENT_ALIGNMENT{"org.zeroduz.dav.contentAlignment"};
    // getDirection adds a fallback to this option, whereas findMaxNonDummyNodeWidth reads it
    // directly; the two can differ on a graph that has only an aspect ratio.
    static inline const Property<Direction> DIRECTION{"org.zeroduz.dav.direction"};
    static inline const Property<bool> EDGE_LABELS_INLINE{"org.zeroduz.dav.edgeLabels.inline"};
    // computeGraphProperties sorts labels by this: center sets CENTER_LABELS, another placement
    // sets END_LABELS, and an unset one sets neither.
    static inline const Property<Value> EDGE_LABELS_PLACEMENT{"org.zeroduz.dav.edgeLabels.placement"};
    static inline const Property<Value> EDGE_ROUTING{"org.zeroduz.dav.edgeRouting"};
    static inline const Property<Value> HIERARCHY_HANDLING{"org.zeroduz.dav.hierarchyHandling"};
    // Makes createPort use collector ports for this node even if the graph does not merge edges,
    // again only with free ports.
    static inline const Property<bool> HYPERNODE{"org.zeroduz.dav.hypernode"};
    static inline const Property<bool> INSIDE_SELF_LOOPS_ACTIVATE{"org.zeroduz.dav.insideSelfLoops.activate"};
    static inline const Property<bool> INSIDE_SELF_LOOPS_YO{"org.zeroduz.dav.insideSelfLoops.yo"};
    static inline const Property<bool> INTERACTIVE_LAYOUT{"org.zeroduz.dav.interactive"};
    // Holds a pointer to the chain, which may be null. offsetGraph moves the points in place, so
    // whoever shares the chain sees the move.
    static inline const Property<std::shared_ptr<KVectorChain>> JUNCTION_POINTS{"org.zeroduz.dav.junctionPoints"};
    static inline const Property<bool> NO_LAYOUT{"org.zeroduz.dav.noLayout"};
    static inline const Property<Value> NODE_LABELS_PADDING{"org.zeroduz.dav.nodeLabels.padding"};
    static inline const Property<Value> NODE_LABELS_PLACEMENT{"org.zeroduz.dav.nodeLabels.placement"};
    // resizeNode overwrites this with an empty set, so a caller that still needs the earlier
    // constraints has to read them first.
    static inline const Property<Value> NODE_SIZE_CONSTRAINTS{"org.zeroduz.dav.nodeSize.constraints"};
    static inline const Property<bool> NODE_SIZE_FIXED_GRAPH_SIZE{"org.zeroduz.dav.nodeSize.fixedGraphSize"};
    static inline const Property<Value> NODE_SIZE_MINIMUM{"org.zeroduz.dav.nodeSize.minimum"};
    static inline const Property<Value> NODE_SIZE_OPTIONS{"org.zeroduz.dav.nodeSize.options"};
    static inline const Property<Value> PADDING{"org.zeroduz.dav.padding"};
    // On an external-port dummy this is the very vector that serves as the port's position, so a
    // write through one shows in the other.
    static inline const Property<std::shared_ptr<KVector>> PORT_ANCHOR{"org.zeroduz.dav.port.anchor"};
    // Zero means that the port touches the border, a positive value leaves a gap and a negative
    // one is an overlap. createExternalPortDummy and getExternalPortPosition take a missing value
    // as 0, while initializePort may derive one from the port's position.
    static inline const Property<double> PORT_BORDER_OFFSET{"org.zeroduz.dav.port.borderOffset"};
    // Used by createExternalPortDummy for fixedOrder only. It is stored with its sign flipped on
    // SOUTH and WEST, so index 2 becomes -2 there.
    static inline const Property<std::int64_t> PORT_INDEX{"org.zeroduz.dav.port.index"};
    // createExternalPortDummy writes the side it chose back here when the constraints left the
    // side open.
    static inline const Property<Value> PORT_SIDE{"org.zeroduz.dav.port.side"};
    static inline const Property<Value> PORT_ALIGNMENT_DEFAULT{"org.zeroduz.dav.portAlignment.default"};
    // After computeGraphProperties, layerless nodes that had no constraints carry an explicit
    // free, so this option then reads as set on them.
    static inline const Property<Value> PORT_CONSTRAINTS{"org.zeroduz.dav.portConstraints"};
    static inline const Property<bool> PORT_LABELS_NEXT_TO_PORT_IF_POSSIBLE{"org.zeroduz.dav.portLabels.nextToPortIfPossible"};
    static inline const Property<Value> PORT_LABELS_PLACEMENT{"org.zeroduz.dav.portLabels.placement"};
    static inline const Property<bool> SEPARATE_CONNECTED_COMPONENTS{"org.zeroduz.dav.separateConnectedComponents"};
    // A node can override a spacing for itself: getIndividualOrInherited looks in the node's
    // individual spacings before the graph, and at this default last.
    static inline const Property<double> SPACING_EDGE_EDGE{"org.zeroduz.dav.spacing.edgeEdge", 10.0};
    static inline const Property<double> SPACING_EDGE_NODE{"org.zeroduz.dav.spacing.edgeNode", 10.0};
    // Labels touch by default, as 0.0 is a valid distance and not a sign for unset.
    static inline const Property<double> SPACING_LABEL_LABEL{"org.zeroduz.dav.spacing.labelLabel", 0.0};
    static inline const Property<double> SPACING_LABEL_NODE{"org.zeroduz.dav.spacing.labelNode", 5.0};
    static inline const Property<double> SPACING_LABEL_PORT_HORIZONTAL{"org.zeroduz.dav.spacing.labelPortHorizontal", 1.0};
    static inline const Property<double> SPACING_LABEL_PORT_VERTICAL{"org.zeroduz.dav.spacing.labelPortVertical", 1.0};
    static inline const Property<double> SPACING_NODE_NODE{"org.zeroduz.dav.spacing.nodeNode", 20.0};
    static inline const Property<double> SPACING_PORT_PORT{"org.zeroduz.dav.spacing.portPort", 10.0};
    // Unlike the plain distances this holds any value and has no default, so a caller must check
    // the type and handle absence.
    static inline const Property<Value> SPACING_PORTS_SURROUNDING{"org.zeroduz.dav.spacing.portsSurrounding"};
    // clang-format on
};

using org_zeroduz_dav_alg_layered_options_LayeredOptions = LayeredOptions;

/// The stored value (or default) as it is, whatever the declared type of the property.
inline const Value& valueOf(const IPropertyHolder& holder, const IProperty& property) {
    // Hands out a reference and not a copy; a caller that needs the value after the holder changes
    // has to copy it.
    return holder.getProperty(property);
}

/// The option's value as enumeration (or flag set) E, whatever the property's declared type;
/// nothing when the value is of another kind.
template <typename E>
std::optional<E> enumOption(const IPropertyHolder& holder, const IProperty& property) {
    // Names are not matched: a stored text "CENTER" gives nothing here, where readEnum would look
    // the name up.
    return valueOf(holder, property).as<E>();
}

/// The option's value as a whole number: a stored integer, or a stored double that is whole
/// (JSON numbers arrive as doubles); else the option's default, else nothing.
std::optional<std::int64_t> readInt(const IPropertyHolder& holder, const IProperty& option);
/// The option's value as a number: a stored double or integer; else the default, else nothing.
std::optional<double> readDouble(const IPropertyHolder& holder, const IProperty& option);

/// The text with ASCII letters upper-cased ("center" of the import's label placement is the
/// request's "CENTER").
std::string upperCased(std::string text);

/// Refuses a text that names no case of an option's enumeration (DAVError, runtimeError).
[[noreturn]] void throwUnknownCase(const IProperty& option, const std::string& text);

/// The enumeration case stored under the option, or the case named by a stored text (or by a
/// case of another enumeration). A name that is no case is refused with an error naming the
/// option, never read as unset.
template <typename E>
std::optional<E> readEnum(const IPropertyHolder& holder, const IProperty& option) {
    // Tries three forms in turn: a case of E itself, a text, and a case of another enumeration by
    // its name. A value of some other kind, such as a number, or no value at all gives nothing and
    // no error.
    const Value& value = holder.getProperty(option);
    if (auto e = value.as<E>())
        return e;
    // The import turns some texts into cases of other enumerations ("NONE", "LEFT"); the case
    // name is what the request said.
    std::string text;
    // Text is matched as written. Only names taken from other enumerations are upper-cased, so a
    // stored case called center is looked up as "CENTER", while a stored text "center" stays in
    // lower case.
    if (const std::string* s = value.stringValue())
        text = *s;
    else if (value.isEnum())
        text = upperCased(value.description());
    else
        return std::nullopt;
    if (auto e = enumFromName<E>(text))
        return e;
    // Reached only with a name that E does not have. The call does not return, so no value is
    // needed after it.
    throwUnknownCase(option, text);
}

/// Like readEnum, but a name that is no case counts as unset, as for any other odd value.
template <typename E>
std::optional<E> readEnumLenient(const IPropertyHolder& holder, const IProperty& option) {
    // The same three forms in the same order as in readEnum, so a name known to E gives the same
    // case in both. Use this one where an unknown name should fall back like an unset option.
    const Value& value = holder.getProperty(option);
    if (auto e = value.as<E>())
        return e;
    // Returns whether or not the name matched, so a text never reaches the enumeration test below.
    if (const std::string* s = value.stringValue())
        return enumFromName<E>(*s);
    if (value.isEnum())
        return enumFromName<E>(upperCased(value.description()));
    return std::nullopt;
}

} // namespace layout
