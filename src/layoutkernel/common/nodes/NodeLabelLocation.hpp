#pragma once
// The places a node label can go: nine inside the node, twelve around it.

#include "layoutkernel/common/nodes/Cell.hpp"
#include "layoutkernel/core/CoreEnums.hpp"

#include <array>

namespace layout {

enum class NodeLabelLocation {
    OUT_T_L,
    OUT_T_C,
    OUT_T_R,
    OUT_B_L,
    OUT_B_C,
    OUT_B_R,
    OUT_L_T,
    OUT_L_C,
    OUT_L_B,
    OUT_R_T,
    OUT_R_C,
    OUT_R_B,
    IN_T_L,
    IN_T_C,
    IN_T_R,
    IN_C_L,
    IN_C_C,
    IN_C_R,
    IN_B_L,
    IN_B_C,
    IN_B_R,
    UNDEFINED
};

/// All 22 locations in declaration order.
const std::array<NodeLabelLocation, 22>& allNodeLabelLocations();
bool isInsideLocation(NodeLabelLocation location);
/// The side of the node an outside location lies on; UNDEFINED for inside ones.
PortSide getOutsideSide(NodeLabelLocation location);
ContainerArea containerRow(NodeLabelLocation location);
ContainerArea containerColumn(NodeLabelLocation location);
HorizontalLabelAlignment horizontalAlignment(NodeLabelLocation location);
VerticalLabelAlignment verticalAlignment(NodeLabelLocation location);
/// The location a placement names; UNDEFINED without a vertical or horizontal flag. Outside
/// and vertically centred, left and right go beside the node; centred on it is UNDEFINED.
NodeLabelLocation fromNodeLabelPlacement(NodeLabelPlacement placement);

/// A label cell taking its alignments from a location.
std::shared_ptr<LabelCell> makeLabelCell(double gap, NodeLabelLocation location,
                                         bool horizontalLayoutMode = true);

} // namespace layout
