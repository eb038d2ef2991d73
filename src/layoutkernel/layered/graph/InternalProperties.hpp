/*
 * Declares the keys under which layout steps store notes on graph elements, and a reader for the
 * graph's feature set. A key pairs an id string with a value type: flags and numbers name their
 * type directly, while many others use the general Value, which the reader has to convert to the
 * kind it expects. The keys themselves hold no data; the notes live on the element that carries
 * them and are found there by id.
 */
#pragma once
// The notes the layered algorithm's phases and processors leave for each other on the elements
// of the layered graph. None has a default: an element that does not carry one reads nothing.

#include "layoutkernel/core/CoreEnums.hpp"
#include "layoutkernel/core/LayeredOptionEnums.hpp"
#include "layoutkernel/core/Property.hpp"
#include "layoutkernel/core/math/KVectorChain.hpp"

#include <cstdint>
#include <memory>

namespace layout {

// Named below only as the argument of a shared_ptr, which accepts an incomplete type, so this
// header does not need the full definition of the node.
class LNode;

// A static inline member is one object for the whole program however many sources include the
// header, so the keys need no separate definition elsewhere.
class InternalProperties {
public:
    InternalProperties() = delete;

    static constexpr double FUZZINESS = 0.0001;

    // clang-format off
    static inline const Property<Value> ORIGIN{"origin"};
    static inline const Property<Value> COORDINATE_SYSTEM_ORIGIN{"coordinateSystemOrigin"};
    static inline const Property<Value> ORIGINAL_BENDPOINTS{"originalBendpoints"};
    static inline const Property<Value> ORIGINAL_DUMMY_NODE_POSITION{"originalDummyNodePosition"};
    static inline const Property<Value> ORIGINAL_PORT_CONSTRAINTS{"originalPortConstraints"};
    static inline const Property<Value> ORIGINAL_LABEL_EDGE{"originalLabelEdge"};
    static inline const Property<Value> ORIGINAL_OPPOSITE_PORT{"originalOppositePort"};
    static inline const Property<Value> TARGET_OFFSET{"targetOffset"};
    static inline const Property<Value> CROSS_HIERARCHY_MAP{"crossHierarchyMap"};
    static inline const Property<bool> COMPOUND_NODE{"compoundNode"};
    static inline const Property<bool> INSIDE_CONNECTIONS{"insideConnections"};
    // Expected to hold a GraphPropertiesSet. Read it through graphPropertiesOf, which copes with a
    // missing value or one of another type.
    static inline const Property<Value> GRAPH_PROPERTIES{"graphProperties"};
    static inline const Property<Value> BB_UPLEFT{"bb.upLeft"};
    static inline const Property<Value> BB_LOWRIGHT{"bb.lowRight"};
    static inline const Property<Value> PORT_DUMMY{"portDummy"};
    static inline const Property<Value> LONG_EDGE_SOURCE{"longEdgeSource"};
    static inline const Property<Value> LONG_EDGE_TARGET{"longEdgeTarget"};
    static inline const Property<Value> LONG_EDGE_TARGET_NODE{"longEdgeTargetNode"};
    static inline const Property<Value> LONG_EDGE_HAS_LABEL_DUMMIES{"longEdgeHasLabelDummies"};
    static inline const Property<bool> LONG_EDGE_BEFORE_LABEL_DUMMY{"longEdgeBeforeLabelDummy"};
    // LNode::isInlineEdgeLabel reads this as a list of LLabel to decide whether a label node is
    // drawn inline.
    static inline const Property<Value> REPRESENTED_LABELS{"representedLabels"};
    static inline const Property<Value> LABEL_SIDE{"labelSide"};
    static inline const Property<Value> END_LABELS{"endLabels"};
    static inline const Property<Value> END_LABEL_EDGE{"endLabel.edge"};
    static inline const Property<double> MAX_EDGE_THICKNESS{"maxEdgeThickness"};
    static inline const Property<bool> DUMMY{"dummy"};
    static inline const Property<bool> UNNECESSARY_BENDPOINTS{"unnecessaryBendpoints"};
    static inline const Property<PortSide> EXT_PORT_SIDE{"extPort.side"};
    static inline const Property<Value> EXT_PORT_CONNECTIONS{"extPort.connections"};
    static inline const Property<Value> EXT_PORT_SIZE{"extPort.size"};
    static inline const Property<Value> EXT_PORT_REPLACED_DUMMIES{"extPort.replacedDummies"};
    static inline const Property<std::shared_ptr<LNode>> EXT_PORT_REPLACED_DUMMY{"extPort.replacedDummy"};
    static inline const Property<double> PORT_RATIO_OR_POSITION{"portRatioOrPosition"};
    static inline const Property<Value> IN_LAYER_CONSTRAINT{"inLayerConstraint"};
    static inline const Property<Value> IN_LAYER_SUCCESSOR_CONSTRAINTS{"inLayerSuccessorConstraint"};
    static inline const Property<Value> IN_LAYER_LAYOUT_UNIT{"inLayerLayoutUnit"};
    static inline const Property<Value> EDGE_CONSTRAINT{"edgeConstraint"};
    static inline const Property<Value> BARYCENTER_ASSOCIATES{"barycenterAssociates"};
    static inline const Property<std::int64_t> CROSSING_HINT{"crossingHint"};
    static inline const Property<Value> HIDDEN_NODES{"hiddenNodes"};
    // GroupModelOrderCalculator does not read this note: it goes by its own table and then by the
    // node's id, so a value stored here leaves its numbers as they are.
    static inline const Property<std::int64_t> MODEL_ORDER{"modelOrder"};
    static inline const Property<std::int64_t> MAX_MODEL_ORDER_NODES{"modelOrder.maximum"};
    static inline const Property<std::int64_t> CB_NUM_MODEL_ORDER_GROUPS{"modelOrderGroups.cb.number"};
    static inline const Property<std::int64_t> TARGET_NODE_MODEL_ORDER{"targetNode.modelOrder"};
    // LEdge::reverse flips this flag and treats a missing one as false. After two reversals the
    // edge carries an explicit false rather than no note.
    static inline const Property<bool> REVERSED{"reversed"};
    static inline const Property<bool> CYCLIC{"cyclic"};
    static inline const Property<bool> IS_PART_OF_CYCLE{"isPartOfCycle"};
    static inline const Property<std::int64_t> TARJAN_ID{"tarjan.id"};
    static inline const Property<std::int64_t> TARJAN_LOWLINK{"tarjan.lowlink"};
    static inline const Property<bool> TARJAN_ON_STACK{"tarjan.onStack"};
    // Read on a port by LEdge::reverse. When ports are to be adapted, a target port with this flag
    // does not become the new source; an output collector port on the node's east side takes its
    // place.
    static inline const Property<bool> INPUT_COLLECT{"inputCollect"};
    // The mirror case: a source port with this flag does not become the new target, and an input
    // collector port on the west side is used.
    static inline const Property<bool> OUTPUT_COLLECT{"outputCollect"};
    static inline const Property<Value> TOP_COMMENTS{"topComments"};
    static inline const Property<Value> BOTTOM_COMMENTS{"bottomComments"};
    static inline const Property<Value> COMMENT_CONN_PORT{"commentConnPort"};
    // The list behind this key is reached through processorsOf, which gives null for a graph
    // without one.
    static inline const Property<Value> PROCESSORS{"processors"};
    static inline const Property<Value> SPACINGS{"spacings"};
    static inline const Property<Value> RANDOM{"random"};
    static inline const Property<Value> SELF_LOOP_HOLDER{"selfLoopHolder"};
    static inline const Property<double> SPLINE_NS_PORT_Y_COORD{"spline.nsPortY"};
    static inline const Property<Value> SPLINE_ROUTE_START{"spline.route.start"};
    static inline const Property<Value> SPLINE_EDGE_CHAIN{"spline.edgeChain"};
    static inline const Property<Value> SPLINE_SURVIVING_EDGE{"spline.survivingEdge"};
    // clang-format on
};

using org_zeroduz_dav_alg_layered_options_InternalProperties = InternalProperties;

/// The graph's features (GRAPH_PROPERTIES); empty when unset or of another kind.
inline GraphPropertiesSet graphPropertiesOf(const IPropertyHolder& graph) {
    // Two misses end in the same empty set: a null pointer when nothing is stored, and an empty
    // optional when the conversion fails. Callers can test for features without checking first,
    // but cannot tell these cases from a set that is really empty.
    const Value* stored = graph.find(InternalProperties::GRAPH_PROPERTIES.id());
    return stored ? stored->as<GraphPropertiesSet>().value_or(GraphPropertiesSet{})
                  : GraphPropertiesSet{};
}

} // namespace layout
