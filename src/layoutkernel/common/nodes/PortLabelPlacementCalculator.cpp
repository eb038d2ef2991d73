/*
 * Positions port label cells for one node side at a time. placePortLabels chooses between a simple
 * variant, which places each label by its own port alone, and a constrained one, which also
 * resolves overlaps between the labels of a side. The simple variants write coordinates relative
 * to the port straight away. The constrained ones work in the coordinates of the port positions,
 * let the overlap remover settle the rows, and convert at the end. Inside labels on the north and
 * south also report their height to the side's cell, so that room can be kept for them. Port
 * positions must be set before a constrained variant runs.
 */
#include "layoutkernel/common/nodes/PortLabelPlacementCalculator.hpp"

#include "layoutkernel/common/compaction/RectangleStripOverlapRemover.hpp"
#include "layoutkernel/core/CoreOptions.hpp"

#include <algorithm>
#include <limits>

namespace layout {

namespace {

using PLP = PortLabelPlacement;
using Remover = RectangleStripOverlapRemover;

// A port may have no label cell, or a cell without labels; the placement loops skip both.
bool hasLabels(const PortContext& p) {
    return p.portLabelCell && p.portLabelCell->hasLabels();
}

// A label cell's rectangle always takes the cell's minimum size.
void sizeRectangle(LabelCell& cell) {
    cell.getCellRectangle().width = cell.getMinimumWidth();
    cell.getCellRectangle().height = cell.getMinimumHeight();
}

double borderOffset(const PortAdapter& port) {
    return readOption(static_cast<const GraphElementAdapter&>(port),
                      CoreOptions::PORT_BORDER_OFFSET, 0.0);
}

// The height that a label stack is centred with: the whole stack as a group, or only its first
// label, which then sits centred on the port with the others below it.
double centredHeight(const NodeContext& c, const LabelCell& cell) {
    if (c.portLabelsTreatAsGroup)
        return cell.cellRectangle.height;
    const auto& labels = cell.getLabels();
    return labels.empty() ? 0 : labels.front()->getSize().y;
}

// Returns null for a side that has no entry, which callers have to check.
std::shared_ptr<AtomicCell> labelCellOf(NodeContext& c, PortSide side) {
    auto it = c.insidePortLabelCells.find(side);
    return it == c.insidePortLabelCells.end() ? nullptr : it->second;
}

// Turns node-based rectangles into port-based ones. It must run exactly once and only after
// overlap removal, because the remover has to see all labels of the side in one coordinate system.
void makeRelative(const PortContextMultimap::List& ports) {
    for (const auto& p : ports)
        if (hasLabels(*p)) {
            DavRectangle& r = p->portLabelCell->getCellRectangle();
            r.x -= p->portPosition.x;
            r.y -= p->portPosition.y;
        }
}

} // namespace

bool isFirstOutsidePortLabelPlacedDifferently(const NodeContext& context, PortSide side) {
    const auto& ports = context.portsOf(side);
    // The size test comes first, so front() is not reached on an empty side. A label centred at
    // its port has no other side to go to.
    if (ports.size() < 2 || ports.front()->labelsNextToPort ||
        context.portLabelsPlacement.contains(PLP::alwaysSameSide()))
        return false;
    // With exactly two ports, the first label can go before its port and the second after its own,
    // so neither lies between the ports. With more ports this takes the space-efficient flag.
    return ports.size() == 2 || context.portLabelsPlacement.contains(PLP::spaceEfficient());
}

// The simple variants are used when label sizes count towards the node size and ports may still
// move, because port spacing can then allow for the labels. Otherwise labels may collide and the
// constrained variants sort them out. Without an inside or outside flag, nothing is changed.
void PortLabelPlacementCalculator::placePortLabels(NodeContext& context, PortSide side) {
    bool sized = context.sizeConstraints.contains(SizeConstraint::portLabels());
    bool fixedPos = context.portConstraints == PortConstraints::fixedPos;
    if (context.portLabelsPlacement.contains(PLP::inside())) {
        if (sized && !fixedPos)
            simpleInsidePortLabelPlacement(context, side);
        else
            constrainedInsidePortLabelPlacement(context, side);
    } else if (context.portLabelsPlacement.contains(PLP::outside())) {
        if (sized && !fixedPos)
            simpleOutsidePortLabelPlacement(context, side);
        else
            constrainedOutsidePortLabelPlacement(context, side);
    }
}

void PortLabelPlacementCalculator::placeHorizontalPortLabels(NodeContext& context) {
    placePortLabels(context, PortSide::NORTH);
    placePortLabels(context, PortSide::SOUTH);
}

void PortLabelPlacementCalculator::placeVerticalPortLabels(NodeContext& context) {
    placePortLabels(context, PortSide::EAST);
    placePortLabels(context, PortSide::WEST);
}

// Adds the container's padding to the label spacing for the direction that points into the node. A
// top padding of 4 and a vertical spacing of 3 keep north labels 7 from the border.
double PortLabelPlacementCalculator::portLabelBorderOffsetForPortSide(const NodeContext& context,
                                                                      PortSide side) {
    const DavPadding& p = *context.nodeContainer->padding;
    switch (side) {
    case PortSide::NORTH:
        return p.top + context.portLabelSpacingVertical;
    case PortSide::SOUTH:
        return p.bottom + context.portLabelSpacingVertical;
    case PortSide::EAST:
        return p.right + context.portLabelSpacingHorizontal;
    case PortSide::WEST:
        return p.left + context.portLabelSpacingHorizontal;
    case PortSide::UNDEFINED:
        break;
    }
    return 0;
}

void PortLabelPlacementCalculator::centerPortLabel(DavRectangle& r, const KVector& portPosition,
                                                   const KVector& portSize, double minX,
                                                   double maxX) {
    // Half of the excess width goes to each side. A port at x = 100 that is 10 wide, with a label
    // 40 wide, gives x = 85; with an upper bound of 120 the label then moves left to 80.
    r.x = portPosition.x - (r.width - portSize.x) / 2;
    // The bounds are widened to take in the port, so a port beyond minX or maxX does not have its
    // label pulled away from it.
    double lower = std::min(portPosition.x, minX);
    double upper = std::max(maxX, portPosition.x + portSize.x);
    if (r.x < lower)
        r.x = lower;
    else if (r.x + r.width > upper)
        r.x = upper - r.width;
}

// Coordinates are relative to the port's top left corner. Labels move inwards past the port, its
// border offset and the distance kept from the node border.
void PortLabelPlacementCalculator::simpleInsidePortLabelPlacement(NodeContext& context,
                                                                  PortSide side) {
    if (side == PortSide::UNDEFINED)
        return;
    double border = portLabelBorderOffsetForPortSide(context, side);
    double tallest = 0;
    for (const auto& p : context.portsOf(side)) {
        if (!hasLabels(*p))
            continue;
        LabelCell& cell = *p->portLabelCell;
        sizeRectangle(cell);
        DavRectangle& r = cell.getCellRectangle();
        KVector ps = p->port->getSize();
        double o = borderOffset(*p->port);
        switch (side) {
        case PortSide::NORTH:
        case PortSide::SOUTH:
            // A label next to its port is centred on it; otherwise it starts after the port, out
            // of the way of an edge continuing inwards from it.
            r.x = p->labelsNextToPort ? (ps.x - r.width) / 2
                                      : ps.x + context.portLabelSpacingHorizontal;
            // The node border lies the border offset beyond the port's inner edge. For a north
            // port of height 8 with offset 2 and a border distance of 7, y is 17. A south label
            // has to clear its own height as well: with height 12 the same distances give -2 - 7 -
            // 12 = -21.
            r.y = side == PortSide::NORTH ? border + o + ps.y : -o - border - r.height;
            cell.setHorizontalAlignment(HorizontalLabelAlignment::center);
            cell.setVerticalAlignment(side == PortSide::NORTH ? VerticalLabelAlignment::top
                                                              : VerticalLabelAlignment::bottom);
            tallest = std::max(tallest, r.height);
            break;
        case PortSide::EAST:
        case PortSide::WEST:
            r.x = side == PortSide::EAST ? -o - border - r.width : border + o + ps.x;
            // With a port 10 high and a first label 15 high, y is -2.5 when the stack is not a
            // group, and further labels extend downwards from there.
            r.y = p->labelsNextToPort ? (ps.y - centredHeight(context, cell)) / 2
                                      : ps.y + context.portLabelSpacingVertical;
            cell.setHorizontalAlignment(side == PortSide::EAST ? HorizontalLabelAlignment::right
                                                               : HorizontalLabelAlignment::left);
            cell.setVerticalAlignment(VerticalLabelAlignment::center);
            break;
        case PortSide::UNDEFINED:
            break;
        }
    }
    // Labels share one row here, so the tallest one decides the height of the side's cell. Without
    // labels the cell keeps the height it had.
    if ((side == PortSide::NORTH || side == PortSide::SOUTH) && tallest > 0)
        if (auto cell = labelCellOf(context, side))
            cell->minimumContentAreaSize->y = tallest;
}

// East and west labels are handed to the simple variant. On the north and south, labels are
// centred on their ports and moved into further rows where they would overlap.
void PortLabelPlacementCalculator::constrainedInsidePortLabelPlacement(NodeContext& context,
                                                                       PortSide side) {
    if (side == PortSide::EAST || side == PortSide::WEST) {
        simpleInsidePortLabelPlacement(context, side);
        return;
    }
    if (side == PortSide::UNDEFINED)
        return;
    // The horizontal limits come from this cell, so without it no label on the side is touched.
    auto bandCell = labelCellOf(context, side);
    if (!bandCell)
        return;
    bool north = side == PortSide::NORTH;
    const DavRectangle& bandRect = bandCell->getCellRectangle();
    const DavMargin& surrounding = *context.surroundingPortMargins;
    // The largest of the three distances applies, not their sum: 4, 10 and 5 keep labels 10 away
    // from the cell's edge.
    double lower = bandRect.x + std::max({bandCell->getPadding().left, surrounding.left,
                                          context.nodeLabelSpacing});
    double upper =
        bandRect.x + bandRect.width -
        std::max({bandCell->getPadding().right, surrounding.right, context.nodeLabelSpacing});
    // Overlapping labels move towards the middle of the node, which is down from the north border
    // and up from the south one.
    auto remover = Remover::create(north ? Remover::OverlapRemovalDirection::down
                                         : Remover::OverlapRemovalDirection::up);
    remover->withGap(context.portLabelSpacingHorizontal, context.portLabelSpacingVertical);
    // Starts at the infinity that any real port edge replaces in the max or min below.
    double edge =
        north ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    bool any = false;
    const auto& ports = context.portsOf(side);
    for (const auto& p : ports) {
        if (!hasLabels(*p))
            continue;
        any = true;
        LabelCell& cell = *p->portLabelCell;
        sizeRectangle(cell);
        cell.setVerticalAlignment(north ? VerticalLabelAlignment::top
                                        : VerticalLabelAlignment::bottom);
        cell.setHorizontalAlignment(HorizontalLabelAlignment::right);
        KVector ps = p->port->getSize();
        // Sets only x, in the same coordinates as the port position. The row, and with it y, is
        // left to the overlap removal.
        centerPortLabel(cell.getCellRectangle(), p->portPosition, ps, lower, upper);
        remover->addRectangle(cell.getCellRectangle());
        // Follows the port edge that reaches furthest into the node, so that the first row clears
        // all labelled ports and not just its own.
        edge = north ? std::max(edge, p->portPosition.y + ps.y) : std::min(edge, p->portPosition.y);
    }
    // Without a labelled port, edge is still infinite and must not become a start coordinate.
    if (!any)
        return;
    remover->withStartCoordinate(north ? edge + context.portLabelSpacingVertical
                                       : edge - context.portLabelSpacingVertical);
    double depth = remover->removeOverlaps();
    // The depth of all rows together becomes the height the side's cell asks for, just as the
    // tallest label does in the simple variant.
    if (depth > 0)
        bandCell->minimumContentAreaSize->y = depth;
    makeRelative(ports);
}

// Labels go after their port by default, that is right of it or below it, and before it when
// flipped. The distance from the node depends only on the port and the spacing, so neighbours are
// not looked at.
void PortLabelPlacementCalculator::simpleOutsidePortLabelPlacement(NodeContext& context,
                                                                   PortSide side) {
    if (side == PortSide::UNDEFINED)
        return;
    bool otherSide = context.portLabelsPlacement.contains(PLP::alwaysOtherSameSide());
    bool first = true;
    bool firstDifferently = isFirstOutsidePortLabelPlacedDifferently(context, side);
    double hs = context.portLabelSpacingHorizontal, vs = context.portLabelSpacingVertical;
    for (const auto& p : context.portsOf(side)) {
        if (!hasLabels(*p))
            continue;
        // Only the first port that has labels can differ from the rest; ports without labels are
        // skipped before first is cleared. With alwaysOtherSameSide the flip applies to each
        // label.
        bool flip = first ? (firstDifferently || otherSide) : otherSide;
        first = false;
        LabelCell& cell = *p->portLabelCell;
        sizeRectangle(cell);
        DavRectangle& r = cell.getCellRectangle();
        KVector ps = p->port->getSize();
        if (side == PortSide::NORTH || side == PortSide::SOUTH) {
            if (p->labelsNextToPort) {
                r.x = (ps.x - r.width) / 2;
                cell.setHorizontalAlignment(HorizontalLabelAlignment::center);
            } else if (flip) {
                // A label 30 wide with a spacing of 4 gets x = -34, so its right edge stays 4 to
                // the left of the port.
                r.x = -r.width - hs;
                cell.setHorizontalAlignment(HorizontalLabelAlignment::right);
            } else {
                r.x = ps.x + hs;
                cell.setHorizontalAlignment(HorizontalLabelAlignment::left);
            }
            // North labels end above the port and south labels begin below it, each with the
            // vertical spacing in between.
            r.y = side == PortSide::NORTH ? -r.height - vs : ps.y + vs;
            cell.setVerticalAlignment(side == PortSide::NORTH ? VerticalLabelAlignment::bottom
                                                              : VerticalLabelAlignment::top);
        } else {
            if (p->labelsNextToPort) {
                r.y = (ps.y - centredHeight(context, cell)) / 2;
                cell.setVerticalAlignment(VerticalLabelAlignment::center);
            } else if (flip) {
                // Moves the whole stack above the port, so the last label is nearest to it and the
                // cell is aligned to the bottom.
                r.y = -r.height - vs;
                cell.setVerticalAlignment(VerticalLabelAlignment::bottom);
            } else {
                r.y = ps.y + vs;
                cell.setVerticalAlignment(VerticalLabelAlignment::top);
            }
            r.x = side == PortSide::EAST ? ps.x + hs : -r.width - hs;
            cell.setHorizontalAlignment(side == PortSide::EAST ? HorizontalLabelAlignment::left
                                                               : HorizontalLabelAlignment::right);
        }
    }
}

// Overlap removal is used only for three or more ports on the north or south; other cases go to
// the simple variant.
void PortLabelPlacementCalculator::constrainedOutsidePortLabelPlacement(NodeContext& context,
                                                                        PortSide side) {
    const auto& ports = context.portsOf(side);
    if (ports.size() < 3 || side == PortSide::EAST || side == PortSide::WEST) {
        simpleOutsidePortLabelPlacement(context, side);
        return;
    }
    bool north = side == PortSide::NORTH;
    // Overlapping labels move away from the node, the reverse of the inside case.
    auto remover = Remover::create(north ? Remover::OverlapRemovalDirection::up
                                         : Remover::OverlapRemovalDirection::down);
    // Stacked outside labels keep the horizontal port label spacing between them.
    remover->withGap(context.portLabelSpacingVertical, context.portLabelSpacingHorizontal);
    bool spaceEfficient = context.portLabelsPlacement.contains(PLP::spaceEfficient());
    // For the north this becomes the smallest port top and for the south the largest port bottom,
    // so the first row starts beyond the port that sticks out furthest.
    double edge =
        north ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
    bool first = true;
    for (const auto& p : ports) {
        if (!hasLabels(*p))
            continue;
        LabelCell& cell = *p->portLabelCell;
        sizeRectangle(cell);
        DavRectangle& r = cell.getCellRectangle();
        KVector ps = p->port->getSize();
        // In space-efficient mode the first labelled port has its label on the left, where no
        // other label competes for the room. The remaining labels go to the right of their ports.
        if (first && spaceEfficient)
            r.x = p->portPosition.x - r.width - context.portLabelSpacingHorizontal;
        else
            r.x = p->portPosition.x + ps.x + context.portLabelSpacingHorizontal;
        first = false;
        cell.setVerticalAlignment(north ? VerticalLabelAlignment::bottom
                                        : VerticalLabelAlignment::top);
        cell.setHorizontalAlignment(HorizontalLabelAlignment::right);
        remover->addRectangle(r);
        edge = north ? std::min(edge, p->portPosition.y) : std::max(edge, p->portPosition.y + ps.y);
    }
    // first is still set when no port had labels; edge is then infinite and there is nothing to
    // place.
    if (first)
        return;
    remover->withStartCoordinate(north ? edge - context.portLabelSpacingVertical
                                       : edge + context.portLabelSpacingVertical);
    remover->removeOverlaps();
    // The rectangles are in node coordinates up to here, while users of the label cells get them
    // relative to the port.
    makeRelative(ports);
}

} // namespace layout
