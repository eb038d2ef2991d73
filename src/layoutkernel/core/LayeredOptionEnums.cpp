/*
 * Gives the layered option enumerations their text form and a few small calculations. A name array
 * per enumeration holds the case names by position, and one macro builds the type information, the
 * parser and the name list from that array. The named parsers further down just forward to the
 * macro's specializations. A change to an enumeration in the header has to be repeated in its
 * array here, as the two are linked by position alone.
 */
#include "layoutkernel/core/LayeredOptionEnums.hpp"

#include "layoutkernel/core/EnumNames.hpp"

#include <array>
#include <string>

namespace layout {

namespace {
using enumnames::caseName;
using enumnames::fromName;
// The views point at the string literals behind the array, which live as long as the program, so
// the resulting list can be kept without copying any text.
template <std::size_t N>
std::vector<std::string_view> nameList(const std::array<const char*, N>& names) {
    return std::vector<std::string_view>(names.begin(), names.end());
}
// Index and case value must agree: PREFER_EDGES has value 2 and its name sits at index 2. Swapping
// two names would still compile but would make text and cases disagree.
constexpr std::array<const char*, 4> kOrderingStrategy{"NONE", "NODES_AND_EDGES", "PREFER_EDGES",
                                                       "PREFER_NODES"};
constexpr std::array<const char*, 6> kFixedAlignment{"NONE",     "LEFTUP",    "RIGHTUP",
                                                     "LEFTDOWN", "RIGHTDOWN", "BALANCED"};
constexpr std::array<const char*, 6> kEdgeLabelSideSelection{
    "ALWAYS_UP", "ALWAYS_DOWN", "DIRECTION_UP", "DIRECTION_DOWN", "SMART_UP", "SMART_DOWN"};
constexpr std::array<const char*, 6> kGraphCompactionStrategy{
    "NONE",       "LEFT", "RIGHT", "LEFT_RIGHT_CONSTRAINT_LOCKING", "LEFT_RIGHT_CONNECTION_LOCKING",
    "EDGE_LENGTH"};
// OFF is at index 0 here, but at index 2 in kGreedySwitchType, so the position of a name cannot be
// carried over from one array to another.
constexpr std::array<const char*, 3> kWrappingStrategy{"OFF", "SINGLE_EDGE", "MULTI_EDGE"};
constexpr std::array<const char*, 6> kCenterEdgeLabelPlacementStrategy{
    "MEDIAN_LAYER",          "TAIL_LAYER",   "HEAD_LAYER",
    "SPACE_EFFICIENT_LAYER", "WIDEST_LAYER", "CENTER_LAYER"};
constexpr std::array<const char*, 2> kConstraintCalculationStrategy{"QUADRATIC", "SCANLINE"};
constexpr std::array<const char*, 4> kCrossingMinimizationStrategy{
    "LAYER_SWEEP", "MEDIAN_LAYER_SWEEP", "INTERACTIVE", "NONE"};
constexpr std::array<const char*, 3> kCuttingStrategy{"ARD", "MSD", "MANUAL"};
// The stated size has to match the number of names. Too many names fail to compile, but too few
// leave null pointers at the end, and building a string_view from a null pointer is undefined.
constexpr std::array<const char*, 9> kCycleBreakingStrategy{
    "GREEDY",           "DEPTH_FIRST",   "INTERACTIVE",    "MODEL_ORDER",   "GREEDY_MODEL_ORDER",
    "SCC_CONNECTIVITY", "SCC_NODE_TYPE", "DFS_NODE_ORDER", "BFS_NODE_ORDER"};
constexpr std::array<const char*, 2> kDirectionCongruency{"READING_DIRECTION", "ROTATION"};
constexpr std::array<const char*, 3> kEdgeConstraint{"NONE", "INCOMING_ONLY", "OUTGOING_ONLY"};
constexpr std::array<const char*, 2> kEdgeStraighteningStrategy{"NONE", "IMPROVE_STRAIGHTNESS"};
// These names serve single GraphProperties cases, so the index is the case value. The set of such
// cases is printed from kGraphPropertiesFlags instead.
constexpr std::array<const char*, 10> kGraphProperties{
    "COMMENTS",          "EXTERNAL_PORTS", "HYPEREDGES",    "HYPERNODES", "NON_FREE_PORTS",
    "NORTH_SOUTH_PORTS", "SELF_LOOPS",     "CENTER_LABELS", "END_LABELS", "PARTITIONS"};
constexpr std::array<const char*, 3> kGreedySwitchType{"ONE_SIDED", "TWO_SIDED", "OFF"};
constexpr std::array<const char*, 3> kGroupOrderStrategy{"ONLY_WITHIN_GROUP", "MODEL_ORDER",
                                                         "ENFORCED"};
constexpr std::array<const char*, 3> kInLayerConstraint{"NONE", "TOP", "BOTTOM"};
constexpr std::array<const char*, 2> kInteractiveReferencePoint{"CENTER", "TOP_LEFT"};
constexpr std::array<const char*, 5> kLayerConstraint{"NONE", "FIRST", "FIRST_SEPARATE", "LAST",
                                                      "LAST_SEPARATE"};
constexpr std::array<const char*, 2> kLayerUnzippingStrategy{"NONE", "ALTERNATING"};
constexpr std::array<const char*, 9> kLayeringStrategy{
    "NETWORK_SIMPLEX", "LONGEST_PATH", "LONGEST_PATH_SOURCE", "COFFMAN_GRAHAM", "INTERACTIVE",
    "STRETCH_WIDTH",   "MIN_WIDTH",    "BF_MODEL_ORDER",      "DF_MODEL_ORDER"};
constexpr std::array<const char*, 3> kLongEdgeOrderingStrategy{"DUMMY_NODE_OVER",
                                                               "DUMMY_NODE_UNDER", "EQUAL"};
constexpr std::array<const char*, 4> kNodeFlexibility{"NONE", "PORT_POSITION",
                                                      "NODE_SIZE_WHERE_SPACE_PERMITS", "NODE_SIZE"};
constexpr std::array<const char*, 5> kNodePlacementStrategy{
    "SIMPLE", "INTERACTIVE", "LINEAR_SEGMENTS", "BRANDES_KOEPF", "NETWORK_SIMPLEX"};
constexpr std::array<const char*, 10> kNodePromotionStrategy{"NONE",
                                                             "NIKOLOV",
                                                             "NIKOLOV_PIXEL",
                                                             "NIKOLOV_IMPROVED",
                                                             "NIKOLOV_IMPROVED_PIXEL",
                                                             "DUMMYNODE_PERCENTAGE",
                                                             "NODECOUNT_PERCENTAGE",
                                                             "NO_BOUNDARY",
                                                             "MODEL_ORDER_LEFT_TO_RIGHT",
                                                             "MODEL_ORDER_RIGHT_TO_LEFT"};
constexpr std::array<const char*, 2> kPortSortingStrategy{"INPUT_ORDER", "PORT_DEGREE"};
constexpr std::array<const char*, 3> kPortType{"UNDEFINED", "INPUT", "OUTPUT"};
constexpr std::array<const char*, 3> kSelfLoopDistributionStrategy{"EQUALLY", "NORTH",
                                                                   "NORTH_SOUTH"};
constexpr std::array<const char*, 3> kSelfLoopOrderingStrategy{"STACKED", "REVERSE_STACKED",
                                                               "SEQUENCED"};
constexpr std::array<const char*, 3> kSelfLoopPlacementStrategy{"EQUALLY_DISTRIBUTED",
                                                                "NORTH_STACKED", "NORTH_SEQUENCE"};
constexpr std::array<const char*, 3> kSplineRoutingMode{"CONSERVATIVE", "CONSERVATIVE_SOFT",
                                                        "SLOPPY"};
constexpr std::array<const char*, 3> kValidifyStrategy{"NO", "GREEDY", "LOOK_BACK"};

// Here the index is a bit number: the name at index i describes bit i of a GraphPropertiesSet. The
// order must match the case positions that GraphPropertiesSet::of shifts by, and a new case has to
// be added both here and in kGraphProperties.
constexpr std::array<const char*, 10> kGraphPropertiesFlags{
    "COMMENTS",          "EXTERNAL_PORTS", "HYPEREDGES",    "HYPERNODES", "NON_FREE_PORTS",
    "NORTH_SOUTH_PORTS", "SELF_LOOPS",     "CENTER_LABELS", "END_LABELS", "PARTITIONS"};
} // namespace

// Defines three things for enumeration T from its array NAMES: the type information, whose type
// name is the spelling of T itself, the parser from text, and the list of case names. The lambda
// needs no capture because NAMES is a namespace-scope constant. The list is a function-local
// static, so it is built once, on the first call, and the returned reference stays valid
// afterwards.
#define LAYOUT_LAYERED_ENUM(T, NAMES)                                                              \
    const EnumTypeInfo EnumTraits<T>::info{#T, [](std::int64_t r) { return caseName(NAMES, r); }}; \
    template <> std::optional<T> enumFromName<T>(std::string_view text) {                          \
        return fromName<T>(NAMES, text);                                                           \
    }                                                                                              \
    template <> const std::vector<std::string_view>& enumCaseNames<T>() {                          \
        static const std::vector<std::string_view> names = nameList(NAMES);                        \
        return names;                                                                              \
    }
// Each line ties one enumeration to its array. The header declares the two function templates
// without a body, so an enumeration that is left out here compiles at the place of use but fails
// to link. Pairing a type with the wrong array is not noticed by the compiler, since the arrays
// differ in nothing but length.
LAYOUT_LAYERED_ENUM(OrderingStrategy, kOrderingStrategy)
LAYOUT_LAYERED_ENUM(FixedAlignment, kFixedAlignment)
LAYOUT_LAYERED_ENUM(EdgeLabelSideSelection, kEdgeLabelSideSelection)
LAYOUT_LAYERED_ENUM(GraphCompactionStrategy, kGraphCompactionStrategy)
LAYOUT_LAYERED_ENUM(WrappingStrategy, kWrappingStrategy)
LAYOUT_LAYERED_ENUM(CenterEdgeLabelPlacementStrategy, kCenterEdgeLabelPlacementStrategy)
LAYOUT_LAYERED_ENUM(ConstraintCalculationStrategy, kConstraintCalculationStrategy)
LAYOUT_LAYERED_ENUM(CrossingMinimizationStrategy, kCrossingMinimizationStrategy)
LAYOUT_LAYERED_ENUM(CuttingStrategy, kCuttingStrategy)
LAYOUT_LAYERED_ENUM(CycleBreakingStrategy, kCycleBreakingStrategy)
LAYOUT_LAYERED_ENUM(DirectionCongruency, kDirectionCongruency)
LAYOUT_LAYERED_ENUM(EdgeConstraint, kEdgeConstraint)
LAYOUT_LAYERED_ENUM(EdgeStraighteningStrategy, kEdgeStraighteningStrategy)
LAYOUT_LAYERED_ENUM(GraphProperties, kGraphProperties)
LAYOUT_LAYERED_ENUM(GreedySwitchType, kGreedySwitchType)
LAYOUT_LAYERED_ENUM(GroupOrderStrategy, kGroupOrderStrategy)
LAYOUT_LAYERED_ENUM(InLayerConstraint, kInLayerConstraint)
LAYOUT_LAYERED_ENUM(InteractiveReferencePoint, kInteractiveReferencePoint)
LAYOUT_LAYERED_ENUM(LayerConstraint, kLayerConstraint)
LAYOUT_LAYERED_ENUM(LayerUnzippingStrategy, kLayerUnzippingStrategy)
LAYOUT_LAYERED_ENUM(LayeringStrategy, kLayeringStrategy)
LAYOUT_LAYERED_ENUM(LongEdgeOrderingStrategy, kLongEdgeOrderingStrategy)
LAYOUT_LAYERED_ENUM(NodeFlexibility, kNodeFlexibility)
LAYOUT_LAYERED_ENUM(NodePlacementStrategy, kNodePlacementStrategy)
LAYOUT_LAYERED_ENUM(NodePromotionStrategy, kNodePromotionStrategy)
LAYOUT_LAYERED_ENUM(PortSortingStrategy, kPortSortingStrategy)
LAYOUT_LAYERED_ENUM(PortType, kPortType)
LAYOUT_LAYERED_ENUM(SelfLoopDistributionStrategy, kSelfLoopDistributionStrategy)
LAYOUT_LAYERED_ENUM(SelfLoopOrderingStrategy, kSelfLoopOrderingStrategy)
LAYOUT_LAYERED_ENUM(SelfLoopPlacementStrategy, kSelfLoopPlacementStrategy)
LAYOUT_LAYERED_ENUM(SplineRoutingMode, kSplineRoutingMode)
LAYOUT_LAYERED_ENUM(ValidifyStrategy, kValidifyStrategy)

const EnumTypeInfo EnumTraits<GraphPropertiesSet>::info{
    "GraphPropertiesSet", [](std::int64_t raw) {
        // Lists the names of the set bits from bit 0 upwards. For raw = 65, bits 0 and 6 are set
        // and the text is "[COMMENTS, SELF_LOOPS]"; for 0 it is "[]". Bits beyond the last name do
        // not show up in the text.
        std::string text = "[";
        for (std::size_t i = 0; i < kGraphPropertiesFlags.size(); ++i)
            if (raw & (std::int64_t{1} << i)) {
                // A length above 1 means that a name already follows the opening bracket, so a
                // separator is due. This avoids a comma before the first name.
                if (text.size() > 1)
                    text += ", ";
                text += kGraphPropertiesFlags[i];
            }
        return text + "]";
    }};

// This and the next four functions give callers a plain function per type in place of the
// template, with the same result for the same text.
std::optional<OrderingStrategy> orderingStrategyFromName(std::string_view text) {
    return enumFromName<OrderingStrategy>(text);
}
std::optional<FixedAlignment> fixedAlignmentFromName(std::string_view text) {
    return enumFromName<FixedAlignment>(text);
}
std::optional<EdgeLabelSideSelection> edgeLabelSideSelectionFromName(std::string_view text) {
    return enumFromName<EdgeLabelSideSelection>(text);
}
std::optional<GraphCompactionStrategy> graphCompactionStrategyFromName(std::string_view text) {
    return enumFromName<GraphCompactionStrategy>(text);
}
std::optional<WrappingStrategy> wrappingStrategyFromName(std::string_view text) {
    return enumFromName<WrappingStrategy>(text);
}

const std::vector<CenterEdgeLabelPlacementStrategy>& allCenterEdgeLabelPlacementStrategies() {
    using S = CenterEdgeLabelPlacementStrategy;
    // The cases are written out by hand, so a new case must be added here as well as to the
    // enumeration and its name array. The list is built on the first call and shared by all
    // callers.
    static const std::vector<S> all{S::MEDIAN_LAYER,          S::TAIL_LAYER,   S::HEAD_LAYER,
                                    S::SPACE_EFFICIENT_LAYER, S::WIDEST_LAYER, S::CENTER_LAYER};
    return all;
}

// Swaps the two members of each pair and keeps the kind of rule: SMART_UP becomes SMART_DOWN,
// never ALWAYS_DOWN. Applying it twice gives the original selection back.
EdgeLabelSideSelection transpose(EdgeLabelSideSelection s) {
    using S = EdgeLabelSideSelection;
    switch (s) {
    case S::ALWAYS_UP:
        return S::ALWAYS_DOWN;
    case S::ALWAYS_DOWN:
        return S::ALWAYS_UP;
    case S::DIRECTION_UP:
        return S::DIRECTION_DOWN;
    case S::DIRECTION_DOWN:
        return S::DIRECTION_UP;
    case S::SMART_UP:
        return S::SMART_DOWN;
    case S::SMART_DOWN:
        return S::SMART_UP;
    }
    // Reached just for a number that is not a declared case, which is returned unchanged. Without
    // a default label in the switch, compilers can warn when a new case is not handled.
    return s;
}

// The numbers sort as DUMMY_NODE_UNDER, EQUAL, DUMMY_NODE_OVER, which differs from the declaration
// order. The 64-bit result leaves room for arithmetic on the extremes: their difference,
// 4294967295, would overflow a 32-bit int.
std::int64_t returnValue(LongEdgeOrderingStrategy s) {
    switch (s) {
    case LongEdgeOrderingStrategy::DUMMY_NODE_OVER:
        return 2147483647;
    case LongEdgeOrderingStrategy::DUMMY_NODE_UNDER:
        return -2147483648LL;
    case LongEdgeOrderingStrategy::EQUAL:
        return 0;
    }
    // A number outside the declared cases counts as EQUAL.
    return 0;
}

// The three tests are nested: a case that passes isFlexibleSize passes this one, and a case that
// passes this one passes isFlexiblePorts. PORT_POSITION passes the ports test alone, and NONE
// passes none of them.
bool isFlexibleSizeWhereSpacePermits(NodeFlexibility f) {
    return f == NodeFlexibility::NODE_SIZE_WHERE_SPACE_PERMITS || f == NodeFlexibility::NODE_SIZE;
}
bool isFlexibleSize(NodeFlexibility f) {
    return f == NodeFlexibility::NODE_SIZE;
}
// Written as an exclusion, so a case added to the enumeration later would count as having flexible
// ports unless this line is changed.
bool isFlexiblePorts(NodeFlexibility f) {
    return f != NodeFlexibility::NONE;
}
bool isAtLeast(NodeFlexibility receiver, NodeFlexibility other) {
    switch (receiver) {
    case NodeFlexibility::NONE:
        return true;
    case NodeFlexibility::PORT_POSITION:
    case NodeFlexibility::NODE_SIZE_WHERE_SPACE_PERMITS:
        return isFlexiblePorts(other);
    case NodeFlexibility::NODE_SIZE:
        return other == NodeFlexibility::NODE_SIZE;
    }
    return false;
}

} // namespace layout
