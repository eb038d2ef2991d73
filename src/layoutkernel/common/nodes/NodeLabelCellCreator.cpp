/*
 * Sorts a node's labels into cells by location, sets the cells' size flags, and places outside
 * strips and labels relative to the node. The steps share nothing but the NodeContext: creation
 * fills its maps of cells and strips, and the later steps look them up there and skip a side that
 * has none. The creators write straight into nodeContainer and nodeContainerMiddleRow, so both
 * must exist first. Size flags go onto the finished tree, since they are set cell by cell.
 * Placement comes last, because it reads the final nodeSize.
 */
#include "layoutkernel/common/nodes/NodeLabelCellCreator.hpp"

#include "layoutkernel/core/CoreOptions.hpp"

#include <algorithm>

namespace layout {

namespace {

using A = ContainerArea;
using Strip = StripContainerCell::Strip;

// Searches with find rather than operator[], so asking for a missing side does not leave a null
// entry in the map. Callers test the result for null.
std::shared_ptr<AtomicCell> band(NodeContext& c, PortSide side) {
    auto it = c.insidePortLabelCells.find(side);
    return it == c.insidePortLabelCells.end() ? nullptr : it->second;
}

std::shared_ptr<StripContainerCell> outsideStrip(NodeContext& c, PortSide side) {
    auto it = c.outsideNodeLabelContainers.find(side);
    return it == c.outsideNodeLabelContainers.end() ? nullptr : it->second;
}

void contributeBoth(Cell* cell, bool value) {
    if (!cell)
        return;
    cell->setContributesToMinimumWidth(value);
    cell->setContributesToMinimumHeight(value);
}

// Under these two constraints the east and west bands add nothing to the node's height, and their
// vertical paddings are not evened out.
bool portsFixedInPlace(const NodeContext& c) {
    return c.portConstraints == PortConstraints::fixedRatio ||
           c.portConstraints == PortConstraints::fixedPos;
}

// The minimum size of an outside strip. Overhanging labels with node labels among the size
// constraints have their contribution flags cleared (they must not widen the node), which would
// leave the strip empty and its labels on top of the node; the strip is then measured with every
// label cell counted, so it still reaches exactly around its labels.
KVector stripMinimum(NodeContext& c, StripContainerCell& strip, bool overhang) {
    bool measureAll = overhang && c.sizeConstraints.contains(SizeConstraint::nodeLabels());
    // Slots without a cell keep unused defaults; only slots holding a cell are saved and restored.
    // The cells are shared with the context, so the flags must be back before returning, or the
    // labels would go on counting.
    std::array<std::pair<bool, bool>, 3> saved{};
    if (measureAll)
        for (std::size_t i = 0; i < 3; ++i)
            if (auto& cell = strip.cells[i]) {
                saved[i] = {cell->contributesToMinimumWidth, cell->contributesToMinimumHeight};
                contributeBoth(cell.get(), true);
            }
    // Both sizes have to be read while the flags are raised; after the restore an overhanging
    // strip could measure as empty again.
    KVector size(strip.getMinimumWidth(), strip.getMinimumHeight());
    if (measureAll)
        for (std::size_t i = 0; i < 3; ++i)
            if (auto& cell = strip.cells[i]) {
                cell->contributesToMinimumWidth = saved[i].first;
                cell->contributesToMinimumHeight = saved[i].second;
            }
    return size;
}

} // namespace

// The containers come first, because a label cell is put into its container only if that container
// exists when the cell is made.
void NodeLabelCellCreator::createNodeLabelCells(NodeContext& context, bool onlyInside,
                                                bool horizontalLayoutMode) {
    createNodeLabelCellContainers(context, onlyInside);
    for (const auto& label : context.node->getLabels())
        handleNodeLabel(context, label, onlyInside, horizontalLayoutMode);
}

void NodeLabelCellCreator::createNodeLabelCellContainers(NodeContext& context, bool onlyInside) {
    bool symmetrical = !context.sizeOptions.contains(SizeOptions::asymmetrical());
    auto grid = std::make_shared<GridContainerCell>(
        context.sizeOptions.contains(SizeOptions::forceTabularNodeLabels()), symmetrical,
        context.labelCellSpacing);
    grid->getPadding().copy(*context.nodeLabelsPadding);
    context.insideNodeLabelContainer = grid;
    // The centre of the middle row leaves its two ends free for the west and east port label
    // bands.
    context.nodeContainerMiddleRow->setCell(A::center, grid);
    if (onlyInside)
        return;
    // The spacing goes on the strip edge that faces the node, so a strip above the node is padded
    // at its bottom and one to the left at its right.
    auto make = [&](PortSide side, Strip mode) {
        auto strip =
            std::make_shared<StripContainerCell>(mode, symmetrical, context.labelCellSpacing);
        DavPadding& p = strip->getPadding();
        switch (side) {
        case PortSide::NORTH:
            p.bottom = context.nodeLabelSpacing;
            break;
        case PortSide::SOUTH:
            p.top = context.nodeLabelSpacing;
            break;
        case PortSide::WEST:
            p.right = context.nodeLabelSpacing;
            break;
        default:
            p.left = context.nodeLabelSpacing;
            break;
        }
        context.outsideNodeLabelContainers[side] = strip;
    };
    make(PortSide::NORTH, Strip::HORIZONTAL);
    make(PortSide::SOUTH, Strip::HORIZONTAL);
    make(PortSide::WEST, Strip::VERTICAL);
    make(PortSide::EAST, Strip::VERTICAL);
}

// A label's own placement replaces the node's as a whole; the two are never merged. A label that
// has the property but yields no value falls back to the node's placement.
NodeLabelLocation NodeLabelCellCreator::locationOf(const NodeContext& context,
                                                   const LabelAdapter& label) {
    NodeLabelPlacement placement = context.nodeLabelPlacement;
    if (label.hasProperty(CoreOptions::NODE_LABELS_PLACEMENT))
        if (auto own = label.getProperty(CoreOptions::NODE_LABELS_PLACEMENT))
            placement = *own;
    return fromNodeLabelPlacement(placement);
}

void NodeLabelCellCreator::handleNodeLabel(NodeContext& context,
                                           const std::shared_ptr<LabelAdapter>& label,
                                           bool onlyInside, bool horizontalLayoutMode) {
    NodeLabelLocation location = locationOf(context, *label);
    // A label without a usable location joins no cell, so it neither adds to any size nor gets a
    // position from LabelPlacer.
    if (location == NodeLabelLocation::UNDEFINED)
        return;
    if (onlyInside && !isInsideLocation(location))
        return;
    retrieveNodeLabelCell(context, location, horizontalLayoutMode)->addLabel(label);
}

std::shared_ptr<LabelCell> NodeLabelCellCreator::retrieveNodeLabelCell(NodeContext& context,
                                                                       NodeLabelLocation location,
                                                                       bool horizontalLayoutMode) {
    // Labels with the same location share one cell. The layout mode therefore matters only for the
    // first of them; later calls get the existing cell whatever mode they pass.
    if (auto it = context.nodeLabelCells.find(location); it != context.nodeLabelCells.end())
        return it->second;
    auto cell = makeLabelCell(context.labelLabelSpacing, location, horizontalLayoutMode);
    context.nodeLabelCells[location] = cell;
    if (isInsideLocation(location)) {
        if (context.insideNodeLabelContainer)
            context.insideNodeLabelContainer->setCell(containerRow(location),
                                                      containerColumn(location), cell);
        return cell;
    }
    PortSide side = getOutsideSide(location);
    if (auto strip = outsideStrip(context, side)) {
        if (side == PortSide::NORTH || side == PortSide::SOUTH) {
            // A strip above or below the node needs its labels' height to know how thick it is,
            // whatever the size constraints say. Width is left to the size configuration, as it
            // could widen the node. With overhang and node label constraints this flag is cleared
            // again, which stripMinimum makes up for.
            cell->setContributesToMinimumHeight(true);
            strip->setCell(containerColumn(location), cell);
        } else {
            // The same for the side strips, where the thickness is the width.
            cell->setContributesToMinimumWidth(true);
            strip->setCell(containerRow(location), cell);
        }
    }
    return cell;
}

// All four bands are created before any is set up, since the setup steps find them through the
// context. North and south span the outer container, while west and east sit in its middle row
// beside the node label grid.
void InsidePortLabelCellCreator::createInsidePortLabelCells(NodeContext& context) {
    createInsidePortLabelCell(context, *context.nodeContainer, A::begin, PortSide::NORTH);
    createInsidePortLabelCell(context, *context.nodeContainer, A::end, PortSide::SOUTH);
    createInsidePortLabelCell(context, *context.nodeContainerMiddleRow, A::begin, PortSide::WEST);
    createInsidePortLabelCell(context, *context.nodeContainerMiddleRow, A::end, PortSide::EAST);
    setupNorthOrSouthPortLabelCell(context, PortSide::NORTH);
    setupNorthOrSouthPortLabelCell(context, PortSide::SOUTH);
    setupEastOrWestPortLabelCell(context, PortSide::EAST);
    setupEastOrWestPortLabelCell(context, PortSide::WEST);
}

void InsidePortLabelCellCreator::createInsidePortLabelCell(NodeContext& context,
                                                           StripContainerCell& container,
                                                           ContainerArea area, PortSide side) {
    auto cell = std::make_shared<AtomicCell>();
    container.setCell(area, cell);
    context.insidePortLabelCells[side] = cell;
}

void InsidePortLabelCellCreator::setupNorthOrSouthPortLabelCell(NodeContext& context,
                                                                PortSide side) {
    auto cell = band(context, side);
    if (!cell)
        return;
    DavPadding& p = cell->getPadding();
    // A negative spacing leaves the band's padding at the border as it was.
    if (context.portLabelSpacingVertical >= 0) {
        if (side == PortSide::NORTH)
            p.top = context.portLabelSpacingVertical;
        else
            p.bottom = context.portLabelSpacingVertical;
    }
    p.left = context.surroundingPortMargins->left;
    p.right = context.surroundingPortMargins->right;
}

// The port label cells must already exist with their labels, as the band width is taken from them.
// The vertical padding is needed even when labels are not inside, because it comes from the port
// margins.
void InsidePortLabelCellCreator::setupEastOrWestPortLabelCell(NodeContext& context, PortSide side) {
    if (context.portLabelsPlacement.contains(PortLabelPlacement::inside()))
        calculateWidthDueToLabels(context, side);
    setupTopAndBottomPadding(context, side);
}

void InsidePortLabelCellCreator::calculateWidthDueToLabels(NodeContext& context, PortSide side) {
    auto cell = band(context, side);
    if (!cell)
        return;
    KVector& content = *cell->minimumContentAreaSize;
    // The band becomes as wide as its widest port label: labels of 12 and 30 give a content width
    // of 30. Ports without a label cell are passed over, and a wider size already set is kept.
    for (const auto& port : context.portsOf(side))
        if (port->portLabelCell)
            content.x = std::max(content.x, port->portLabelCell->getMinimumWidth());
    // Border spacing is added only when some width is needed, so a band without labels does not
    // take up room for a gap.
    if (content.x > 0) {
        if (side == PortSide::WEST)
            cell->getPadding().left = context.portLabelSpacingHorizontal;
        else if (side == PortSide::EAST)
            cell->getPadding().right = context.portLabelSpacingHorizontal;
    }
}

// These are the full port margins; updateVerticalInsidePortLabelCellPadding later cuts them down
// to the part still missing.
void InsidePortLabelCellCreator::setupTopAndBottomPadding(NodeContext& context, PortSide side) {
    if (auto cell = band(context, side)) {
        cell->getPadding().top = context.surroundingPortMargins->top;
        cell->getPadding().bottom = context.surroundingPortMargins->bottom;
    }
}

void CellSystemConfigurator::configureCellSystemSizeContributions(NodeContext& context) {
    SizeConstraint sc = context.sizeConstraints;
    // Without constraints every flag stays as the cells were created.
    if (sc.isEmpty())
        return;
    auto north = band(context, PortSide::NORTH), south = band(context, PortSide::SOUTH);
    auto east = band(context, PortSide::EAST), west = band(context, PortSide::WEST);
    Cell* middle = context.nodeContainerMiddleRow.get();
    if (sc.contains(SizeConstraint::ports())) {
        bool sidesCountHeight = !portsFixedInPlace(context);
        for (auto& c : {north, south})
            if (c)
                c->setContributesToMinimumWidth(true);
        for (Cell* c : {static_cast<Cell*>(east.get()), static_cast<Cell*>(west.get()), middle})
            if (c)
                c->setContributesToMinimumHeight(sidesCountHeight);
        // Port labels count only together with ports; the port label constraint alone changes no
        // flag here.
        if (sc.contains(SizeConstraint::portLabels())) {
            for (auto& c : {north, south})
                if (c)
                    c->setContributesToMinimumHeight(true);
            for (Cell* c : {static_cast<Cell*>(east.get()), static_cast<Cell*>(west.get()), middle})
                if (c)
                    c->setContributesToMinimumWidth(true);
        }
    }
    // This runs after the ports block and may switch the middle row's height back on, even where
    // fixed port positions had just switched it off.
    if (sc.contains(SizeConstraint::nodeLabels())) {
        contributeBoth(context.insideNodeLabelContainer.get(), true);
        contributeBoth(middle, true);
        // With overhang, outside labels may stick out past the node, so their cells must not
        // enlarge it; inside cells always count.
        bool overhang = context.sizeOptions.contains(SizeOptions::outsideNodeLabelsOverhang());
        for (auto& [location, cell] : context.nodeLabelCells)
            contributeBoth(cell.get(), isInsideLocation(location) || !overhang);
    }
    if (sc.contains(SizeConstraint::minimumSize()) &&
        context.sizeOptions.contains(SizeOptions::minimumSizeAccountsForPadding())) {
        contributeBoth(middle, true);
        auto& grid = context.insideNodeLabelContainer;
        // A grid that already counts because of node labels keeps counting in full. Otherwise it
        // is switched on for its centre cell alone, so that labels in the other cells do not raise
        // the minimum size.
        if (grid && !grid->isContributingToMinimumHeight()) {
            contributeBoth(grid.get(), true);
            grid->setOnlyCenterCellContributesToMinimumSize(true);
        }
    }
}

// Must run once, after the bands are set up: it overwrites the paddings it reads, so a second run
// would subtract the covered part again.
void CellSystemConfigurator::updateVerticalInsidePortLabelCellPadding(NodeContext& context) {
    if (portsFixedInPlace(context))
        return;
    auto east = band(context, PortSide::EAST), west = band(context, PortSide::WEST);
    if (!east || !west)
        return;
    auto north = band(context, PortSide::NORTH), south = band(context, PortSide::SOUTH);
    const DavPadding& outer = context.nodeContainer->getPadding();
    // With no outer padding, a north band 12 high and a cell spacing of 5, 17 is already covered.
    // Top paddings of 25 and 10 then leave 8 and -7, and both bands get 8. The zero in the maximum
    // keeps the padding from going negative.
    double above = outer.top + (north ? north->getMinimumHeight() : 0) + context.labelCellSpacing;
    double top = std::max({0.0, east->getPadding().top - above, west->getPadding().top - above});
    double below =
        context.labelCellSpacing + outer.bottom + (south ? south->getMinimumHeight() : 0);
    double bottom =
        std::max({0.0, east->getPadding().bottom - below, west->getPadding().bottom - below});
    east->getPadding().top = west->getPadding().top = top;
    east->getPadding().bottom = west->getPadding().bottom = bottom;
}

// The strips are laid out first, since that gives the outside label cells their rectangles. Inside
// node label cells and port label cells are not laid out here and must have theirs already.
void LabelPlacer::placeLabels(NodeContext& context) {
    placeOuterNodeLabelContainers(context);
    for (auto& [location, cell] : context.nodeLabelCells)
        cell->applyLabelLayout();
    for (const auto& [side, list] : context.portContexts)
        for (const auto& port : list)
            if (port->portLabelCell)
                port->portLabelCell->applyLabelLayout();
}

void LabelPlacer::placeOuterNodeLabelContainers(NodeContext& context) {
    bool overhang = context.sizeOptions.contains(SizeOptions::outsideNodeLabelsOverhang());
    placeHorizontalOuterNodeLabelContainer(context, overhang, PortSide::NORTH);
    placeHorizontalOuterNodeLabelContainer(context, overhang, PortSide::SOUTH);
    placeVerticalOuterNodeLabelContainer(context, overhang, PortSide::EAST);
    placeVerticalOuterNodeLabelContainer(context, overhang, PortSide::WEST);
}

void LabelPlacer::placeHorizontalOuterNodeLabelContainer(NodeContext& context,
                                                         bool outerNodeLabelsOverhang,
                                                         PortSide portSide) {
    auto strip = outsideStrip(context, portSide);
    if (!strip)
        return;
    KVector minimum = stripMinimum(context, *strip, outerNodeLabelsOverhang);
    DavRectangle& r = strip->getCellRectangle();
    double nodeWidth = context.nodeSize.x, nodeHeight = context.nodeSize.y;
    // Without overhang the strip is exactly as wide as the node, even if its labels need more.
    // With overhang, labels needing 60 on a node 40 wide give a width of 60 and an x of -10, so
    // the strip sticks out equally on both sides.
    r.width = outerNodeLabelsOverhang ? std::max(minimum.x, nodeWidth) : nodeWidth;
    r.height = minimum.y;
    r.x = -(r.width - nodeWidth) / 2;
    // Coordinates are relative to the node's top left corner, so a northern strip 14 high starts
    // at -14 and ends at the node's top edge.
    r.y = portSide == PortSide::SOUTH ? nodeHeight : -minimum.y;
    // The children are laid out within the strip's rectangle, so it has to be complete by now.
    strip->layoutChildrenHorizontally();
    strip->layoutChildrenVertically();
}

void LabelPlacer::placeVerticalOuterNodeLabelContainer(NodeContext& context,
                                                       bool outerNodeLabelsOverhang,
                                                       PortSide portSide) {
    auto strip = outsideStrip(context, portSide);
    if (!strip)
        return;
    KVector minimum = stripMinimum(context, *strip, outerNodeLabelsOverhang);
    DavRectangle& r = strip->getCellRectangle();
    double nodeWidth = context.nodeSize.x, nodeHeight = context.nodeSize.y;
    r.width = minimum.x;
    // The horizontal case turned by a quarter: here the height may grow past the node and is
    // centred on it, while the width is just what the labels need. Labels needing 50 beside a node
    // 30 high start at -10 with overhang.
    r.height = outerNodeLabelsOverhang ? std::max(minimum.y, nodeHeight) : nodeHeight;
    r.y = -(r.height - nodeHeight) / 2;
    r.x = portSide == PortSide::EAST ? nodeWidth : -minimum.x;
    strip->layoutChildrenHorizontally();
    strip->layoutChildrenVertically();
}

} // namespace layout
