#pragma once
// Reads shared by the processors that handle the external port dummies of nested graphs (and
// the comment boxes): port constraints, the side and position of an external port, the graph a
// node belongs to. Each read falls back as the processors expect when a value is missing or of
// another kind.

#include "layoutkernel/layered/graph/InternalProperties.hpp"
#include "layoutkernel/layered/graph/LGraph.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"

#include <optional>

namespace layout::extport {

/// The holder's port constraints, nothing when unset or not a constraints value.
inline std::optional<PortConstraints> portConstraints(const IPropertyHolder& holder) {
    return valueOf(holder, LayeredOptions::PORT_CONSTRAINTS).as<PortConstraints>();
}

/// The side of the enclosing node that an external port dummy stands for; UNDEFINED when unset.
inline PortSide side(const LNode& node) {
    return node.getProperty(InternalProperties::EXT_PORT_SIDE).value_or(PortSide::UNDEFINED);
}

inline bool isExternalPortDummy(const LNode& node) {
    return node.type == NodeType::externalPort;
}

/// An external port dummy whose port lies on one of the two given sides.
inline bool isExternalOn(const LNode& node, PortSide a, PortSide b) {
    if (!isExternalPortDummy(node))
        return false;
    PortSide s = side(node);
    return s == a || s == b;
}

/// The ratio or position of the external port along its side; 0 when missing.
inline double ratioOrPosition(const LNode& node) {
    return readDouble(node, InternalProperties::PORT_RATIO_OR_POSITION).value_or(0.0);
}

/// The anchor of the external port; (0, 0) when missing.
inline KVector portAnchor(const LNode& node) {
    auto anchor = node.getProperty(LayeredOptions::PORT_ANCHOR);
    return anchor && *anchor ? **anchor : KVector();
}

/// The size of the external port; (0, 0) when missing.
inline KVector portSize(const LNode& node) {
    auto size = valueOf(node, InternalProperties::EXT_PORT_SIZE).as<std::shared_ptr<KVector>>();
    return size && *size ? **size : KVector();
}

/// A number option; 0 when unset (and without default) or not a number.
inline double number(const IPropertyHolder& holder, const IProperty& option) {
    return readDouble(holder, option).value_or(0.0);
}

} // namespace layout::extport
