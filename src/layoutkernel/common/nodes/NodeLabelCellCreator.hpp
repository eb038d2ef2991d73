#pragma once
// Builds a node's cell tree (label containers, label cells, port bands), decides which cells
// make up the node's minimum size, and finally places the outside label strips and every label.

#include "layoutkernel/common/nodes/NodeContext.hpp"

namespace layout {

struct NodeLabelCellCreator {
    static void createNodeLabelCells(NodeContext& context, bool onlyInside,
                                     bool horizontalLayoutMode);
    /// The inside grid and, unless only inside cells are wanted, the four outside strips.
    static void createNodeLabelCellContainers(NodeContext& context, bool onlyInside);
    static void handleNodeLabel(NodeContext& context, const std::shared_ptr<LabelAdapter>& label,
                                bool onlyInside, bool horizontalLayoutMode);
    /// The location's cell, made and put in place on first use.
    static std::shared_ptr<LabelCell> retrieveNodeLabelCell(NodeContext& context,
                                                            NodeLabelLocation location,
                                                            bool horizontalLayoutMode);
    /// The label's own placement when it has a readable one, else the node's.
    static NodeLabelLocation locationOf(const NodeContext& context, const LabelAdapter& label);
};

struct InsidePortLabelCellCreator {
    static void createInsidePortLabelCells(NodeContext& context);
    static void createInsidePortLabelCell(NodeContext& context, StripContainerCell& container,
                                          ContainerArea area, PortSide side);
    static void setupNorthOrSouthPortLabelCell(NodeContext& context, PortSide side);
    static void setupEastOrWestPortLabelCell(NodeContext& context, PortSide side);
    static void calculateWidthDueToLabels(NodeContext& context, PortSide side);
    static void setupTopAndBottomPadding(NodeContext& context, PortSide side);
};

struct CellSystemConfigurator {
    static void configureCellSystemSizeContributions(NodeContext& context);
    /// Evens out the east and west bands' vertical paddings, counting only the part of the port
    /// margins the north and south bands do not already cover.
    static void updateVerticalInsidePortLabelCellPadding(NodeContext& context);
};

struct LabelPlacer {
    static void placeLabels(NodeContext& context);
    static void placeOuterNodeLabelContainers(NodeContext& context);
    static void placeHorizontalOuterNodeLabelContainer(NodeContext& context,
                                                       bool outerNodeLabelsOverhang,
                                                       PortSide portSide);
    static void placeVerticalOuterNodeLabelContainer(NodeContext& context,
                                                     bool outerNodeLabelsOverhang,
                                                     PortSide portSide);
};

} // namespace layout
