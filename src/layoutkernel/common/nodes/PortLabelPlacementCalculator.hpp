#pragma once
// Gives every port's label cell a rectangle (relative to the port) and an alignment, inside or
// outside the node, one side at a time once that side's ports have their positions.

#include "layoutkernel/common/nodes/NodeContext.hpp"

namespace layout {

struct PortLabelPlacementCalculator {
    static void placePortLabels(NodeContext& context, PortSide side);
    static void placeHorizontalPortLabels(NodeContext& context);
    static void placeVerticalPortLabels(NodeContext& context);
    static void simpleInsidePortLabelPlacement(NodeContext& context, PortSide side);
    static void constrainedInsidePortLabelPlacement(NodeContext& context, PortSide side);
    static void simpleOutsidePortLabelPlacement(NodeContext& context, PortSide side);
    static void constrainedOutsidePortLabelPlacement(NodeContext& context, PortSide side);
    /// How far inside labels keep from the node border on the side.
    static double portLabelBorderOffsetForPortSide(const NodeContext& context, PortSide side);
    /// Centres the rectangle on the port, kept within [minX, maxX] unless the port itself
    /// reaches beyond a bound.
    static void centerPortLabel(DavRectangle& rectangle, const KVector& portPosition,
                                const KVector& portSize, double minX, double maxX);
};

/// Whether the first port's outside labels go to the other side of the port than the rest.
bool isFirstOutsidePortLabelPlacedDifferently(const NodeContext& context, PortSide side);

} // namespace layout
