#pragma once
// Small readers shared by the label and layer-constraint processors. They never throw: an option
// holding a value of the wrong kind reads as the fallback the processors agree on.

#include "layoutkernel/layered/graph/InternalProperties.hpp"
#include "layoutkernel/layered/graph/LGraph.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"

#include <cstdint>
#include <optional>

namespace layout::labelsupport {

/// The option's number: a stored double or integer; the option's default when nothing is
/// stored (0 without one); 0 for a stored value of another kind.
inline double numberOption(const IPropertyHolder& holder, const IProperty& option) {
    const Value* stored = holder.find(option.id());
    const Value& value = stored ? *stored : option.defaultValue();
    if (auto d = value.as<double>())
        return *d;
    if (auto i = value.as<std::int64_t>())
        return static_cast<double>(*i);
    return 0;
}

/// The edge's thickness (1 when unset, 0 when not a number).
inline double edgeThickness(const LEdge& edge) {
    return numberOption(edge, LayeredOptions::EDGE_THICKNESS);
}

/// Whether a flag property holds true (absent or of another kind counts as false).
inline bool flagOn(const IPropertyHolder& holder, const IProperty& property) {
    auto v = holder.getProperty(property).as<bool>();
    return v && *v;
}

/// The node's layer constraint; NONE when it has none or an odd value.
inline LayerConstraint layerConstraintOf(const LNode& node) {
    return readEnumLenient<LayerConstraint>(node, LayeredOptions::LAYERING_LAYER_CONSTRAINT)
        .value_or(LayerConstraint::NONE);
}

/// The label's placement when it holds one.
inline std::optional<EdgeLabelPlacement> placementOf(const LLabel& label) {
    return valueOf(label, LayeredOptions::EDGE_LABELS_PLACEMENT).as<EdgeLabelPlacement>();
}

/// The node's port constraints when it holds some.
inline std::optional<PortConstraints> portConstraintsOf(const LNode& node) {
    return valueOf(node, LayeredOptions::PORT_CONSTRAINTS).as<PortConstraints>();
}

/// Whether the graph is laid out downwards or upwards.
inline bool isVertical(const LGraph& graph) {
    auto d = graph.getProperty(LayeredOptions::DIRECTION);
    return d == Direction::DOWN || d == Direction::UP;
}

/// The owner node of the port held by a property; null when the value is no port or the port has
/// no owner.
inline LNode* ownerOfPortIn(const IPropertyHolder& holder, const IProperty& property) {
    LPort* port = elementIn<LPort>(holder.getProperty(property));
    return port ? port->getNode() : nullptr;
}

} // namespace layout::labelsupport
