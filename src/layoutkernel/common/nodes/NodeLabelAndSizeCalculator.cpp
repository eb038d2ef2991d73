/*
 * Computes a node's size and places its ports and labels by filling one node context and passing
 * it through a fixed sequence of steps. Padding and minimum sizes are gathered first, then the
 * width is fixed, the north and south ports are placed, the height is fixed, and the east and west
 * ports follow. The steps share no state but the context and the adapters it refers to, and each
 * relies on what earlier ones left there, so their order matters. A separate entry computes just
 * the padding that inside node labels need, and thin wrappers run the steps for a whole graph.
 */
#include "layoutkernel/common/nodes/NodeLabelAndSizeCalculator.hpp"

#include "layoutkernel/common/nodes/NodeLabelCellCreator.hpp"
#include "layoutkernel/common/nodes/PortLabelPlacementCalculator.hpp"
#include "layoutkernel/common/nodes/PortPlacementCalculator.hpp"
#include "layoutkernel/core/CoreOptions.hpp"

#include <algorithm>

namespace layout {

namespace {

using U = NodeLabelAndSizeUtilities;

// The node container's padding on a side; null for an undefined side.
double* paddingOn(DavPadding& p, PortSide side) {
    // The result points into the given padding, so callers can raise a side in place.
    switch (side) {
    case PortSide::NORTH:
        return &p.top;
    case PortSide::EAST:
        return &p.right;
    case PortSide::SOUTH:
        return &p.bottom;
    case PortSide::WEST:
        return &p.left;
    case PortSide::UNDEFINED:
        break;
    }
    return nullptr;
}

// Only DOWN and UP turn the horizontal mode off; a graph with no direction, or an undefined one,
// counts as horizontal.
bool horizontalLayoutModeFor(const GraphAdapter& graph) {
    Direction d = graph.getProperty(CoreOptions::DIRECTION).value_or(Direction::UNDEFINED);
    return d != Direction::DOWN && d != Direction::UP;
}

// A side without a container counts as 0 and so never wins a maximum. The lookup uses find because
// indexing would leave a null entry in the map for later code to dereference.
double stripMinimumWidth(NodeContext& c, PortSide side) {
    auto it = c.outsideNodeLabelContainers.find(side);
    return it == c.outsideNodeLabelContainers.end() ? 0 : it->second->getMinimumWidth();
}

double stripMinimumHeight(NodeContext& c, PortSide side) {
    auto it = c.outsideNodeLabelContainers.find(side);
    return it == c.outsideNodeLabelContainers.end() ? 0 : it->second->getMinimumHeight();
}

double bandMinimumHeight(NodeContext& c, PortSide side) {
    auto it = c.insidePortLabelCells.find(side);
    return it == c.insidePortLabelCells.end() ? 0 : it->second->getMinimumHeight();
}

// A node that belongs to no graph counts as not fixed.
bool fixedGraphSize(const NodeContext& c) {
    auto graph = c.node->getGraph();
    return graph && graph->getProperty(CoreOptions::NODE_SIZE_FIXED_GRAPH_SIZE).value_or(false);
}

} // namespace

void NodeLabelAndSizeCalculator::process(GraphAdapter& graph) {
    for (auto& node : graph.getNodes())
        process(graph, node, true, false);
}

// Returns the computed size whether or not it is applied. With ignoreInsidePortLabels, inside port
// labels get no cells.
KVector NodeLabelAndSizeCalculator::process(GraphAdapter& graph, std::shared_ptr<NodeAdapter> node,
                                            bool applyResults, bool ignoreInsidePortLabels) {
    NodeContext context(&graph, std::move(node));
    PortContextCreator::createPortContexts(context, ignoreInsidePortLabels);
    bool horizontalMode = horizontalLayoutModeFor(graph);
    NodeLabelCellCreator::createNodeLabelCells(context, false, horizontalMode);
    InsidePortLabelCellCreator::createInsidePortLabelCells(context);
    // Needs the inside label container, which exists only once the node label cells have been
    // created; without it the minimum client area is dropped.
    U::setupMinimumClientAreaSize(context);
    U::setupNodePaddingForPortsWithOffset(context);
    HorizontalPortPlacementSizeCalculator::calculateHorizontalPortPlacementSize(context);
    VerticalPortPlacementSizeCalculator::calculateVerticalPortPlacementSize(context);
    CellSystemConfigurator::configureCellSystemSizeContributions(context);
    // Minimum widths are read from the cell system here, so paddings, port space and contribution
    // flags must be in place before this call.
    NodeSizeCalculator::setNodeWidth(context);
    PortPlacementCalculator::placeHorizontalPorts(context);
    PortLabelPlacementCalculator::placePortLabels(context, PortSide::NORTH);
    PortLabelPlacementCalculator::placePortLabels(context, PortSide::SOUTH);
    // This has to come before setNodeHeight, which reads the minimum heights that inside port
    // label cells and their padding feed into.
    CellSystemConfigurator::updateVerticalInsidePortLabelCellPadding(context);
    NodeSizeCalculator::setNodeHeight(context);
    // A caller that wants only the size leaves before applyStuff, so the node keeps its size and
    // the ports their positions. The ports' volatile ids have already been renumbered by then.
    if (!applyResults)
        return context.nodeSize;
    // The height is final only from here on, and the south ports need it to reach the bottom
    // border.
    U::offsetSouthernPortsByNodeSize(context);
    PortPlacementCalculator::placeVerticalPorts(context);
    PortLabelPlacementCalculator::placePortLabels(context, PortSide::EAST);
    PortLabelPlacementCalculator::placePortLabels(context, PortSide::WEST);
    LabelPlacer::placeLabels(context);
    // Reads the centre cell's rectangle, so it depends on both the horizontal and the vertical
    // layout pass having run.
    U::setNodePadding(context);
    U::applyStuff(context);
    return context.nodeSize;
}

// Works on a context of its own that has no port contexts and never applies it, so the node's size
// and padding stay as they are.
DavPadding NodeLabelAndSizeCalculator::computeInsideNodeLabelPadding(
    GraphAdapter& graph, std::shared_ptr<NodeAdapter> node, Direction layoutDirection) {
    NodeContext context(&graph, node);
    NodeLabelCellCreator::createNodeLabelCellContainers(context, true);
    bool horizontalMode = layoutDirection != Direction::DOWN && layoutDirection != Direction::UP;
    for (const auto& label : node->getLabels()) {
        NodeLabelLocation location = NodeLabelCellCreator::locationOf(context, *label);
        // Outside labels and labels without a location take no part, since only the inside grid is
        // measured below.
        if (location != NodeLabelLocation::UNDEFINED && isInsideLocation(location))
            NodeLabelCellCreator::retrieveNodeLabelCell(context, location, horizontalMode)
                ->addLabel(label);
    }
    DavPadding padding;
    auto& grid = context.insideNodeLabelContainer;
    if (!grid)
        return padding;
    using A = ContainerArea;
    // Takes the widest cell of the column over all three rows. Contribution flags are not
    // consulted, so each existing cell counts.
    auto widest = [&](A column) {
        double w = 0;
        for (A row : {A::begin, A::center, A::end})
            if (auto& cell = grid->getCell(row, column))
                w = std::max(w, cell->getMinimumWidth());
        return w;
    };
    auto tallest = [&](A row) {
        double h = 0;
        for (A column : {A::begin, A::center, A::end})
            if (auto& cell = grid->getCell(row, column))
                h = std::max(h, cell->getMinimumHeight());
        return h;
    };
    // Only the outer rows and columns are measured. A label in the top left cell adds to both top
    // and left, one in the top centre cell only to top, and one in the very centre to nothing.
    padding.top = tallest(A::begin);
    padding.bottom = tallest(A::end);
    padding.left = widest(A::begin);
    padding.right = widest(A::end);
    const DavPadding& own = grid->getPadding();
    // The grid's own padding and one gap are added only where a label takes room, so a side
    // without labels stays 0. A top row 20 high with own padding 5 and gap 3 gives 20 + 5 + 3 =
    // 28.
    if (padding.top > 0)
        padding.top += own.top + grid->gap;
    if (padding.bottom > 0)
        padding.bottom += own.bottom + grid->gap;
    if (padding.left > 0)
        padding.left += own.left + grid->gap;
    if (padding.right > 0)
        padding.right += own.right + grid->gap;
    return padding;
}

KVector NodeLabelAndSizeUtilities::getMinimumNodeOrClientAreaSize(const NodeContext& context) {
    auto stored = readOption(static_cast<const GraphElementAdapter&>(*context.node),
                             CoreOptions::NODE_SIZE_MINIMUM, std::shared_ptr<KVector>());
    // Copies the stored vector, so the defaults filled in below do not change the node's option.
    KVector size = stored ? *stored : KVector(0, 0);
    if (context.sizeOptions.contains(SizeOptions::defaultMinimumSize())) {
        // Each axis is filled in separately: a stored minimum of (0, 50) becomes
        // (DEFAULT_MINIMUM_SIZE, 50).
        if (size.x <= 0)
            size.x = DEFAULT_MINIMUM_SIZE;
        if (size.y <= 0)
            size.y = DEFAULT_MINIMUM_SIZE;
    }
    return size;
}

std::optional<KVector>
NodeLabelAndSizeUtilities::getMinimumClientAreaSize(const NodeContext& context) {
    // minimumSizeAccountsForPadding decides what the stored minimum applies to. This method and
    // getMinimumNodeSize test it in opposite ways, so at most one of them returns a value and the
    // minimum is never applied twice.
    if (context.sizeConstraints.contains(SizeConstraint::minimumSize()) &&
        context.sizeOptions.contains(SizeOptions::minimumSizeAccountsForPadding()))
        return getMinimumNodeOrClientAreaSize(context);
    return std::nullopt;
}

std::optional<KVector> NodeLabelAndSizeUtilities::getMinimumNodeSize(const NodeContext& context) {
    if (context.sizeConstraints.contains(SizeConstraint::minimumSize()) &&
        !context.sizeOptions.contains(SizeOptions::minimumSizeAccountsForPadding()))
        return getMinimumNodeOrClientAreaSize(context);
    return std::nullopt;
}

void NodeLabelAndSizeUtilities::setupMinimumClientAreaSize(NodeContext& context) {
    if (auto size = getMinimumClientAreaSize(context); size && context.insideNodeLabelContainer)
        context.insideNodeLabelContainer->setCenterCellMinimumSize(*size);
}

// Raises the node container's padding port by port. Padding already there is kept as a lower
// bound, and the result feeds the container's minimum size, so this must run before the width is
// set.
void NodeLabelAndSizeUtilities::setupNodePaddingForPortsWithOffset(NodeContext& context) {
    DavPadding& padding = context.nodeContainer->getPadding();
    PortLabelPlacement placement = context.portLabelsPlacement;
    bool inside = placement.contains(PortLabelPlacement::inside());
    bool outside = placement.contains(PortLabelPlacement::outside());
    bool symmetric = !readOption(static_cast<const GraphElementAdapter&>(*context.node),
                                 CoreOptions::NODE_SIZE_OPTIONS, SizeOptions{})
                          .contains(SizeOptions::asymmetrical());
    for (const auto& [unused, list] : context.portContexts)
        for (const auto& p : list) {
            const PortAdapter& port = *p->port;
            PortSide side = port.getSide();
            double* onSide = paddingOn(padding, side);
            double offset = 0;
            if (port.hasProperty(CoreOptions::PORT_BORDER_OFFSET)) {
                if (auto o = port.getProperty(CoreOptions::PORT_BORDER_OFFSET)) {
                    offset = *o;
                    // A negative offset reserves its own amount on the port's side: -4 raises a
                    // padding of 1 to 4 and leaves one of 6 alone.
                    if (offset < 0 && onSide)
                        *onSide = std::max(*onSide, -offset);
                    // When the labels are placed inside or outside by the layout, the offset is
                    // all that counts here; the rest of the loop handles labels that keep their
                    // positions.
                    if (inside || outside)
                        continue;
                } else if (inside || outside) {
                    continue;
                }
            } else if (inside || outside) {
                continue;
            }
            // Port labels at fixed positions: the port and the labels that overlap it across
            // the side take room inside the node.
            bool northSouth = side == PortSide::NORTH || side == PortSide::SOUTH;
            // Measured across the border: the height for north and south ports, the width for east
            // and west ones.
            double thickness = northSouth ? port.getSize().y : port.getSize().x;
            double depth = 0;
            if (side != PortSide::UNDEFINED)
                for (const auto& label : port.getLabels()) {
                    KVector lp = label->getPosition(), ls = label->getSize();
                    double start = northSouth ? lp.y : lp.x;
                    double end = start + (northSouth ? ls.y : ls.x);
                    // The length shared by the label and the port's own extent from 0 to
                    // thickness. With thickness 10, a label from 4 to 20 gives 10 - 4 = 6; a label
                    // beyond the port gives a negative number, which the running maximum drops.
                    depth = std::max(depth, std::min(end, thickness) - std::max(start, 0.0));
                }
            if (!onSide)
                continue;
            double required = std::max(depth, offset + thickness);
            double old = *onSide;
            *onSide = std::max(old, required);
            if (required > old && symmetric) {
                double* opposite = paddingOn(padding, opposed(side));
                double m = std::max(*onSide, *opposite);
                *onSide = m;
                *opposite = offset + m;
            }
        }
}

// Until now the y of a south port is relative to the bottom border: with a height of 40, a working
// y of 0 becomes 40. The height is added in place, so this may run only once per context.
void NodeLabelAndSizeUtilities::offsetSouthernPortsByNodeSize(NodeContext& context) {
    for (const auto& p : context.portsOf(PortSide::SOUTH))
        p->portPosition.y += context.nodeSize.y;
}

void NodeLabelAndSizeUtilities::setNodePadding(NodeContext& context) {
    if (!context.sizeOptions.contains(SizeOptions::computePadding()) ||
        !context.insideNodeLabelContainer)
        return;
    const DavRectangle& n = context.nodeContainer->getCellRectangle();
    DavRectangle c = context.insideNodeLabelContainer->getCenterCellRectangle();
    DavPadding padding;
    // Each side is the distance from the container's edge to the centre cell's edge. A container
    // 100 wide at x 0 with a centre cell at x 12 that is 80 wide gives left 12 and right 100 - 92
    // = 8.
    padding.top = c.y - n.y;
    padding.left = c.x - n.x;
    padding.bottom = (n.y + n.height) - (c.y + c.height);
    padding.right = (n.x + n.width) - (c.x + c.width);
    context.node->setPadding(padding);
}

// Copies the working size and the port positions to the adapters; south ports must have been
// offset by then.
void NodeLabelAndSizeUtilities::applyStuff(NodeContext& context) {
    context.applyNodeSize();
    for (const auto& [side, list] : context.portContexts)
        for (const auto& p : list)
            p->applyPortPosition();
}

// Fixed means that nothing remains after the subtraction, so an empty set of constraints counts as
// fixed too and the node keeps its size.
bool NodeLabelAndSizeUtilities::areSizeConstraintsFixed(const NodeContext& context) {
    return context.sizeConstraints.subtracting(EFFECTIVELY_FIXED_SIZE_CONSTRAINTS).isEmpty();
}

bool NodeLabelAndSizeUtilities::isFirstOutsidePortLabelPlacedDifferently(const NodeContext& context,
                                                                         PortSide side) {
    // The qualifier selects the free function; the bare name would find this member and call
    // itself without end.
    return layout::isFirstOutsidePortLabelPlacedDifferently(context, side);
}

// Starts from the node's present width when the constraints are fixed, otherwise from the
// container's minimum, which the further rules can only raise. It then lays the container out
// across that width, giving the cells the horizontal extents that later steps read.
void NodeSizeCalculator::setNodeWidth(NodeContext& context) {
    double width;
    if (U::areSizeConstraintsFixed(context)) {
        width = context.nodeSize.x;
    } else {
        width = context.nodeContainer->getMinimumWidth();
        // In topdown layout the present width is a lower bound, so the node may grow but not
        // shrink.
        if (context.topdownLayout)
            width = std::max(width, context.nodeSize.x);
        // Without the overhang option the node must be at least as wide as its north and south
        // outside label strips. With minima of 50, 80 and 30 for container, north and south, the
        // width becomes 80.
        if (context.sizeConstraints.contains(SizeConstraint::nodeLabels()) &&
            !context.sizeOptions.contains(SizeOptions::outsideNodeLabelsOverhang()))
            width = std::max({width, stripMinimumWidth(context, PortSide::NORTH),
                              stripMinimumWidth(context, PortSide::SOUTH)});
        if (auto minimum = U::getMinimumNodeSize(context))
            width = std::max(width, minimum->x);
    }
    // With a fixed graph size the node never gets narrower than it was: a computed 60 leaves a
    // node of 80 at 80, while the container below is still laid out at 60.
    context.nodeSize.x = fixedGraphSize(context) ? std::max(width, context.nodeSize.x) : width;
    DavRectangle& r = context.nodeContainer->getCellRectangle();
    r.x = 0;
    r.width = width;
    context.nodeContainer->layoutChildrenHorizontally();
}

// Mirrors setNodeWidth for the vertical axis, with the east and west strips as the outside labels
// that count, plus a rule for ports at fixed places.
void NodeSizeCalculator::setNodeHeight(NodeContext& context) {
    double height;
    if (U::areSizeConstraintsFixed(context)) {
        height = context.nodeSize.y;
    } else {
        height = context.nodeContainer->getMinimumHeight();
        if (context.topdownLayout)
            height = std::max(height, context.nodeSize.y);
        if (context.sizeConstraints.contains(SizeConstraint::nodeLabels()) &&
            !context.sizeOptions.contains(SizeOptions::outsideNodeLabelsOverhang()))
            height = std::max({height, stripMinimumHeight(context, PortSide::EAST),
                               stripMinimumHeight(context, PortSide::WEST)});
        if (auto minimum = U::getMinimumNodeSize(context))
            height = std::max(height, minimum->y);
        // With fixedRatio or fixedPos ports, the height must also cover the taller of the east and
        // west inside port label cells, provided that ports are among the size constraints.
        if (context.sizeConstraints.contains(SizeConstraint::ports()) &&
            (context.portConstraints == PortConstraints::fixedRatio ||
             context.portConstraints == PortConstraints::fixedPos))
            height = std::max({height, bandMinimumHeight(context, PortSide::EAST),
                               bandMinimumHeight(context, PortSide::WEST)});
    }
    context.nodeSize.y = fixedGraphSize(context) ? std::max(height, context.nodeSize.y) : height;
    DavRectangle& r = context.nodeContainer->getCellRectangle();
    r.y = 0;
    r.height = height;
    context.nodeContainer->layoutChildrenVertically();
}

void NodeDimensionCalculation::calculateLabelAndNodeSizes(
    const std::shared_ptr<GraphAdapter>& adapter) {
    NodeLabelAndSizeCalculator::process(*adapter);
}

void NodeDimensionCalculation::calculateNodeMargins(const std::shared_ptr<GraphAdapter>& adapter) {
    NodeMarginCalculator(adapter).process();
}

NodeMarginCalculator
NodeDimensionCalculation::getNodeMarginCalculator(const std::shared_ptr<GraphAdapter>& adapter) {
    return NodeMarginCalculator(adapter);
}

void NodeDimensionCalculation::sortPortLists(const std::shared_ptr<GraphAdapter>& adapter) {
    for (auto& node : adapter->getNodes())
        node->sortPortList();
}

// The ports are sorted first because volatile ids follow the port order and decide the order
// within each side. Margins come last, when sizes and port positions have been written to the
// nodes.
void NodeMicroLayout::execute() {
    NodeDimensionCalculation::sortPortLists(adapter);
    NodeLabelAndSizeCalculator::process(*adapter);
    NodeMarginCalculator(adapter).process();
}

} // namespace layout
