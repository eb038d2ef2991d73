/*
 * Ties the layered algorithm's option types to text and to bit sets. Each enumeration is followed
 * by a macro line for its type information, and the templates further down turn cases into names
 * and back using tables defined in the source file. GraphPropertiesSet reuses the positions of
 * GraphProperties as bit numbers. Positions thus serve as stored values, table indexes and, for
 * that one type, bits, so reordering cases affects all of these.
 */
#pragma once
// Option enumerations of the layered algorithm. Every case is stored in a layout Value by its
// position, and every enumeration can be read back from the text of its case name.

#include "layoutkernel/core/CoreEnums.hpp"

#include <optional>
#include <string_view>
#include <vector>

namespace layout {

// Append new cases at the end. Inserting one earlier shifts the later values, so numbers already
// stored would name other cases, and the name array in the source file would have to shift with
// them.
enum class OrderingStrategy { NONE, NODES_AND_EDGES, PREFER_EDGES, PREFER_NODES };
// The type information declared for an enumeration gets its definition in the source file, where a
// matching line with the name array is needed.
LAYOUT_DECLARE_ENUM(OrderingStrategy)
enum class FixedAlignment { NONE, LEFTUP, RIGHTUP, LEFTDOWN, RIGHTDOWN, BALANCED };
LAYOUT_DECLARE_ENUM(FixedAlignment)
enum class EdgeLabelSideSelection {
    // The cases form UP and DOWN pairs at values 0 and 1, 2 and 3, and 4 and 5. transpose
    // exchanges the members of a pair by name, so a new case needs a branch there.
    ALWAYS_UP,
    ALWAYS_DOWN,
    DIRECTION_UP,
    DIRECTION_DOWN,
    SMART_UP,
    SMART_DOWN
};
LAYOUT_DECLARE_ENUM(EdgeLabelSideSelection)
enum class GraphCompactionStrategy {
    // Zero is NONE here, so a zero-initialized value selects no compaction. Not all enumerations
    // in this header have such a neutral first case.
    NONE,
    LEFT,
    RIGHT,
    LEFT_RIGHT_CONSTRAINT_LOCKING,
    LEFT_RIGHT_CONNECTION_LOCKING,
    EDGE_LENGTH
};
LAYOUT_DECLARE_ENUM(GraphCompactionStrategy)
enum class WrappingStrategy { OFF, SINGLE_EDGE, MULTI_EDGE };
LAYOUT_DECLARE_ENUM(WrappingStrategy)

enum class CenterEdgeLabelPlacementStrategy {
    // The same sequence is repeated in allCenterEdgeLabelPlacementStrategies, which has to be
    // extended together with this list.
    MEDIAN_LAYER,
    TAIL_LAYER,
    HEAD_LAYER,
    SPACE_EFFICIENT_LAYER,
    WIDEST_LAYER,
    CENTER_LAYER
};
LAYOUT_DECLARE_ENUM(CenterEdgeLabelPlacementStrategy)
enum class ConstraintCalculationStrategy { QUADRATIC, SCANLINE };
LAYOUT_DECLARE_ENUM(ConstraintCalculationStrategy)
enum class CrossingMinimizationStrategy { LAYER_SWEEP, MEDIAN_LAYER_SWEEP, INTERACTIVE, NONE };
// NONE comes last, with value 3, so a zero-initialized value means LAYER_SWEEP and not the absence
// of a strategy.
LAYOUT_DECLARE_ENUM(CrossingMinimizationStrategy)
enum class CuttingStrategy { ARD, MSD, MANUAL };
LAYOUT_DECLARE_ENUM(CuttingStrategy)
enum class CycleBreakingStrategy {
    GREEDY,
    DEPTH_FIRST,
    INTERACTIVE,
    MODEL_ORDER,
    GREEDY_MODEL_ORDER,
    SCC_CONNECTIVITY,
    SCC_NODE_TYPE,
    DFS_NODE_ORDER,
    BFS_NODE_ORDER
};
LAYOUT_DECLARE_ENUM(CycleBreakingStrategy)
enum class DirectionCongruency { READING_DIRECTION, ROTATION };
LAYOUT_DECLARE_ENUM(DirectionCongruency)
enum class EdgeConstraint { NONE, INCOMING_ONLY, OUTGOING_ONLY };
LAYOUT_DECLARE_ENUM(EdgeConstraint)
enum class EdgeStraighteningStrategy { NONE, IMPROVE_STRAIGHTNESS };
LAYOUT_DECLARE_ENUM(EdgeStraighteningStrategy)
enum class GraphProperties {
    // The value of a case is also its bit number in GraphPropertiesSet: COMMENTS is bit 0 and
    // PARTITIONS is bit 9. Moving a case changes the meaning of stored sets as well as of stored
    // single values.
    COMMENTS,
    EXTERNAL_PORTS,
    HYPEREDGES,
    HYPERNODES,
    NON_FREE_PORTS,
    NORTH_SOUTH_PORTS,
    SELF_LOOPS,
    CENTER_LABELS,
    END_LABELS,
    PARTITIONS
};
LAYOUT_DECLARE_ENUM(GraphProperties)
enum class GreedySwitchType { ONE_SIDED, TWO_SIDED, OFF };
// OFF has value 2, so a zero-initialized value means ONE_SIDED. Switching off has to be stated
// explicitly.
LAYOUT_DECLARE_ENUM(GreedySwitchType)
enum class GroupOrderStrategy { ONLY_WITHIN_GROUP, MODEL_ORDER, ENFORCED };
LAYOUT_DECLARE_ENUM(GroupOrderStrategy)
enum class InLayerConstraint { NONE, TOP, BOTTOM };
LAYOUT_DECLARE_ENUM(InLayerConstraint)
enum class InteractiveReferencePoint { CENTER, TOP_LEFT };
LAYOUT_DECLARE_ENUM(InteractiveReferencePoint)
enum class LayerConstraint { NONE, FIRST, FIRST_SEPARATE, LAST, LAST_SEPARATE };
LAYOUT_DECLARE_ENUM(LayerConstraint)
enum class LayerUnzippingStrategy { NONE, ALTERNATING };
LAYOUT_DECLARE_ENUM(LayerUnzippingStrategy)
enum class LayeringStrategy {
    // Some case names occur in several enumerations with different values: INTERACTIVE is 4 here,
    // 2 in CycleBreakingStrategy and 1 in NodePlacementStrategy. A stored number can therefore be
    // read correctly only together with its type.
    NETWORK_SIMPLEX,
    LONGEST_PATH,
    LONGEST_PATH_SOURCE,
    COFFMAN_GRAHAM,
    INTERACTIVE,
    STRETCH_WIDTH,
    MIN_WIDTH,
    BF_MODEL_ORDER,
    DF_MODEL_ORDER
};
LAYOUT_DECLARE_ENUM(LayeringStrategy)
enum class LongEdgeOrderingStrategy { DUMMY_NODE_OVER, DUMMY_NODE_UNDER, EQUAL };
// Compare these through returnValue and not by position: DUMMY_NODE_OVER has position 0 but the
// largest comparison number, while EQUAL has position 2 and the number 0.
LAYOUT_DECLARE_ENUM(LongEdgeOrderingStrategy)
enum class NodeFlexibility { NONE, PORT_POSITION, NODE_SIZE_WHERE_SPACE_PERMITS, NODE_SIZE };
// The predicates below name the cases they accept or exclude and do not compare positions, so a
// new case needs a decision in each of them.
LAYOUT_DECLARE_ENUM(NodeFlexibility)
enum class NodePlacementStrategy {
    SIMPLE,
    INTERACTIVE,
    LINEAR_SEGMENTS,
    BRANDES_KOEPF,
    NETWORK_SIMPLEX
};
LAYOUT_DECLARE_ENUM(NodePlacementStrategy)
enum class NodePromotionStrategy {
    NONE,
    NIKOLOV,
    NIKOLOV_PIXEL,
    NIKOLOV_IMPROVED,
    NIKOLOV_IMPROVED_PIXEL,
    DUMMYNODE_PERCENTAGE,
    NODECOUNT_PERCENTAGE,
    NO_BOUNDARY,
    MODEL_ORDER_LEFT_TO_RIGHT,
    MODEL_ORDER_RIGHT_TO_LEFT
};
LAYOUT_DECLARE_ENUM(NodePromotionStrategy)
enum class PortSortingStrategy { INPUT_ORDER, PORT_DEGREE };
LAYOUT_DECLARE_ENUM(PortSortingStrategy)
enum class PortType { UNDEFINED, INPUT, OUTPUT };
LAYOUT_DECLARE_ENUM(PortType)
enum class SelfLoopDistributionStrategy { EQUALLY, NORTH, NORTH_SOUTH };
LAYOUT_DECLARE_ENUM(SelfLoopDistributionStrategy)
enum class SelfLoopOrderingStrategy { STACKED, REVERSE_STACKED, SEQUENCED };
LAYOUT_DECLARE_ENUM(SelfLoopOrderingStrategy)
enum class SelfLoopPlacementStrategy { EQUALLY_DISTRIBUTED, NORTH_STACKED, NORTH_SEQUENCE };
LAYOUT_DECLARE_ENUM(SelfLoopPlacementStrategy)
enum class SplineRoutingMode { CONSERVATIVE, CONSERVATIVE_SOFT, SLOPPY };
LAYOUT_DECLARE_ENUM(SplineRoutingMode)
enum class ValidifyStrategy { NO, GREEDY, LOOK_BACK };
LAYOUT_DECLARE_ENUM(ValidifyStrategy)

/// The case named exactly by text, else nothing.
std::optional<OrderingStrategy> orderingStrategyFromName(std::string_view text);
// Case matters here: "LEFTUP" is found, "leftup" is not.
std::optional<FixedAlignment> fixedAlignmentFromName(std::string_view text);
std::optional<EdgeLabelSideSelection> edgeLabelSideSelectionFromName(std::string_view text);
std::optional<GraphCompactionStrategy> graphCompactionStrategyFromName(std::string_view text);
// An empty result means the text is unknown. It is different from OFF, which is a valid case.
std::optional<WrappingStrategy> wrappingStrategyFromName(std::string_view text);

/// The case of any layered enumeration named exactly by text (case-sensitive), else nothing.
template <typename E> std::optional<E> enumFromName(std::string_view text);
/// The case names of a layered enumeration in declaration order.
template <typename E> const std::vector<std::string_view>& enumCaseNames();
/// The name of a case ("GREEDY").
template <typename E> std::string_view enumName(E value) {
    // The index is not checked, so value must be a declared case; a number cast from outside the
    // range would read past the end of the list. The returned view points at a string literal and
    // stays valid after the call.
    return enumCaseNames<E>()[static_cast<std::size_t>(value)];
}

/// The raw value of the two enumerations whose raw value is their case name.
inline std::string_view rawValue(OrderingStrategy s) {
    // For example, PREFER_EDGES gives "PREFER_EDGES", not its position 2.
    return enumName(s);
}
inline std::string_view rawValue(FixedAlignment a) {
    return enumName(a);
}

/// Every case of the centre label placement strategies, in declaration order.
const std::vector<CenterEdgeLabelPlacementStrategy>& allCenterEdgeLabelPlacementStrategies();
/// The side selection of the transposed layout (UP and DOWN swap).
EdgeLabelSideSelection transpose(EdgeLabelSideSelection s);
/// A number for comparisons: the 32-bit extremes for the dummy cases, 0 for EQUAL.
std::int64_t returnValue(LongEdgeOrderingStrategy s);
// True for NODE_SIZE_WHERE_SPACE_PERMITS and for NODE_SIZE, the stronger case.
bool isFlexibleSizeWhereSpacePermits(NodeFlexibility f);
// True for NODE_SIZE alone; a size that may change just where space permits does not count.
bool isFlexibleSize(NodeFlexibility f);
// True for every case except NONE, so the two node size cases include flexible ports.
bool isFlexiblePorts(NodeFlexibility f);
/// Whether receiver is at least as flexible as the argument asks for.
bool isAtLeast(NodeFlexibility receiver, NodeFlexibility other);

/// A set of graph features, one bit per case position.
struct GraphPropertiesSet : FlagSet<GraphPropertiesSet> {
    // Makes a set with a single bit: SELF_LOOPS has position 6 and gives 1 << 6 = 64. The one is
    // widened to 64 bits before the shift, so the shift is done in the set's own width and not in
    // int.
    static constexpr GraphPropertiesSet of(GraphProperties p) {
        return {std::int64_t{1} << static_cast<int>(p)};
    }
    // Both members go through of, which keeps the mapping from case to bit in one place.
    constexpr bool has(GraphProperties p) const { return contains(of(p)); }
    constexpr void add(GraphProperties p) { insert(of(p)); }
};
// The text form of a set is defined in the source file with its own name array, indexed by bit
// number.
LAYOUT_DECLARE_FLAGS(GraphPropertiesSet)

// The enumerations under their full package names.
using org_zeroduz_dav_alg_layered_options_CenterEdgeLabelPlacementStrategy =
    CenterEdgeLabelPlacementStrategy;
using org_zeroduz_dav_alg_layered_options_ConstraintCalculationStrategy =
    ConstraintCalculationStrategy;
using org_zeroduz_dav_alg_layered_options_CrossingMinimizationStrategy =
    CrossingMinimizationStrategy;
using org_zeroduz_dav_alg_layered_options_CuttingStrategy = CuttingStrategy;
using org_zeroduz_dav_alg_layered_options_CycleBreakingStrategy = CycleBreakingStrategy;
using org_zeroduz_dav_alg_layered_options_DirectionCongruency = DirectionCongruency;
using org_zeroduz_dav_alg_layered_options_EdgeConstraint = EdgeConstraint;
using org_zeroduz_dav_alg_layered_options_EdgeLabelSideSelection = EdgeLabelSideSelection;
using org_zeroduz_dav_alg_layered_options_EdgeStraighteningStrategy = EdgeStraighteningStrategy;
using org_zeroduz_dav_alg_layered_options_FixedAlignment = FixedAlignment;
using org_zeroduz_dav_alg_layered_options_GraphCompactionStrategy = GraphCompactionStrategy;
using org_zeroduz_dav_alg_layered_options_GraphProperties = GraphProperties;
using org_zeroduz_dav_alg_layered_options_GreedySwitchType = GreedySwitchType;
using org_zeroduz_dav_alg_layered_options_GroupOrderStrategy = GroupOrderStrategy;
using org_zeroduz_dav_alg_layered_options_InLayerConstraint = InLayerConstraint;
using org_zeroduz_dav_alg_layered_options_InteractiveReferencePoint = InteractiveReferencePoint;
using org_zeroduz_dav_alg_layered_options_LayerConstraint = LayerConstraint;
using org_zeroduz_dav_alg_layered_options_LayerUnzippingStrategy = LayerUnzippingStrategy;
using org_zeroduz_dav_alg_layered_options_LayeringStrategy = LayeringStrategy;
using org_zeroduz_dav_alg_layered_options_LongEdgeOrderingStrategy = LongEdgeOrderingStrategy;
using org_zeroduz_dav_alg_layered_options_NodeFlexibility = NodeFlexibility;
using org_zeroduz_dav_alg_layered_options_NodePlacementStrategy = NodePlacementStrategy;
using org_zeroduz_dav_alg_layered_options_NodePromotionStrategy = NodePromotionStrategy;
using org_zeroduz_dav_alg_layered_options_OrderingStrategy = OrderingStrategy;
using org_zeroduz_dav_alg_layered_options_PortSortingStrategy = PortSortingStrategy;
using org_zeroduz_dav_alg_layered_options_PortType = PortType;
using org_zeroduz_dav_alg_layered_options_SelfLoopDistributionStrategy =
    SelfLoopDistributionStrategy;
using org_zeroduz_dav_alg_layered_options_SelfLoopOrderingStrategy = SelfLoopOrderingStrategy;
using org_zeroduz_dav_alg_layered_options_SelfLoopPlacementStrategy = SelfLoopPlacementStrategy;
using org_zeroduz_dav_alg_layered_options_SplineRoutingMode = SplineRoutingMode;
using org_zeroduz_dav_alg_layered_options_ValidifyStrategy = ValidifyStrategy;
using org_zeroduz_dav_alg_layered_options_WrappingStrategy = WrappingStrategy;

} // namespace layout
