#pragma once
// The room each side's ports need (written into the side's inside port label band) and, once
// the node's size is known, every port's position relative to the node's top-left corner.

#include "layoutkernel/common/nodes/NodeContext.hpp"

namespace layout {

/// North and south ports; the vertical calculator is its twin for east and west.
struct HorizontalPortPlacementSizeCalculator {
    /// Two port ratios closer than this count as equal.
    static constexpr double equalityTolerance = 0.01;

    static void calculateHorizontalPortPlacementSize(NodeContext& context);
    static void calculateHorizontalNodeSizeRequiredByFixedPosPorts(NodeContext& context,
                                                                   PortSide side);
    static void calculateHorizontalNodeSizeRequiredByFixedRatioPorts(NodeContext& context,
                                                                     PortSide side);
    static void calculateHorizontalNodeSizeRequiredByFreePorts(NodeContext& context, PortSide side);
    static void setupPortMargins(NodeContext& context, PortSide side);
    static void computeHorizontalPortMargins(NodeContext& context, PortSide side);
    static double portWidthPlusPortPortSpacing(NodeContext& context, PortSide side);
};

struct VerticalPortPlacementSizeCalculator {
    static void calculateVerticalPortPlacementSize(NodeContext& context);
    static void calculateVerticalNodeSizeRequiredByFixedPosPorts(NodeContext& context,
                                                                 PortSide side);
    static void calculateVerticalNodeSizeRequiredByFixedRatioPorts(NodeContext& context,
                                                                   PortSide side);
    static void calculateVerticalNodeSizeRequiredByFreePorts(NodeContext& context, PortSide side);
    static void setupPortMargins(NodeContext& context, PortSide side);
    static void computeVerticalPortMargins(NodeContext& context, PortSide side);
    static double portHeightPlusPortPortSpacing(NodeContext& context, PortSide side);
};

/// Gives every context of the list the largest near-end and far-end margin among them
/// (left and right for north and south, top and bottom for east and west).
void unifyPortMargins(const PortContextMultimap::List& ports, bool horizontal);
/// 0 when the ratios are within the tolerance of each other, else length / (second - first).
double minSizeRequiredToRespectSpacing(double currentLength, double firstRatio, double secondRatio);

struct PortPlacementCalculator {
    /// A port's position along its side as a fraction of the side's length.
    static const Property<double>& PORT_RATIO_OR_POSITION();

    static void placeHorizontalPorts(NodeContext& context);
    static void placeVerticalPorts(NodeContext& context);
    static void placeHorizontalFixedPosPorts(NodeContext& context, PortSide side);
    static void placeHorizontalFixedRatioPorts(NodeContext& context, PortSide side);
    static void placeHorizontalFreePorts(NodeContext& context, PortSide side);
    static void placeVerticalFixedPosPorts(NodeContext& context, PortSide side);
    static void placeVerticalFixedRatioPorts(NodeContext& context, PortSide side);
    static void placeVerticalFreePorts(NodeContext& context, PortSide side);
    static double calculateHorizontalPortYCoordinate(const PortContext& port);
    static double calculateVerticalPortXCoordinate(const PortContext& port, double nodeWidth);
    static double modifiedPortPlacementSize(const NodeContext& context, PortAlignment alignment,
                                            double size);
};

} // namespace layout
