/*
 * Works in two phases: sizing finds how long a node side must be for its ports, and placing later
 * gives the ports their coordinates. Sizing stores its result in the minimum content size and
 * padding of the side's cell and leaves the room for labels in the port margins. Placing reads
 * these again, together with the cell rectangle and the node size, which must be settled by then.
 * Each phase has a variant for fixed positions, fixed ratios and free ports. The horizontal and
 * vertical classes are thin wrappers that pass an Axis to the same helpers.
 */
#include "layoutkernel/common/nodes/PortPlacementCalculator.hpp"

#include "layoutkernel/core/CoreOptions.hpp"
#include "layoutkernel/core/graph/DavUtil.hpp"

#include <algorithm>
#include <cmath>

namespace layout {

namespace {

// Ratios closer together than this count as equal.
constexpr double kEqualityTolerance = HorizontalPortPlacementSizeCalculator::equalityTolerance;

// The twins differ only in the axis they work along: x, widths, left and right for north and
// south; y, heights, top and bottom for east and west.
struct Axis {
    bool horizontal;

    // The non-const overloads return references, so an assignment through the axis writes to the
    // vector or spacing itself.
    double& along(KVector& v) const { return horizontal ? v.x : v.y; }
    double along(const KVector& v) const { return horizontal ? v.x : v.y; }
    double& across(KVector& v) const { return horizontal ? v.y : v.x; }
    double& nearMargin(Spacing& s) const { return horizontal ? s.left : s.top; }
    double& farMargin(Spacing& s) const { return horizontal ? s.right : s.bottom; }
    double nearMargin(const Spacing& s) const { return horizontal ? s.left : s.top; }
    double farMargin(const Spacing& s) const { return horizontal ? s.right : s.bottom; }
    double rectStart(const DavRectangle& r) const { return horizontal ? r.x : r.y; }
    double rectLength(const DavRectangle& r) const { return horizontal ? r.width : r.height; }
    double labelSpacing(const NodeContext& c) const {
        return horizontal ? c.portLabelSpacingHorizontal : c.portLabelSpacingVertical;
    }
    // A port without a label cell counts as having a label of length 0, which computeMargins takes
    // as no label.
    double labelLength(const LabelCell* cell) const {
        if (!cell)
            return 0;
        return horizontal ? cell->getMinimumWidth() : cell->getMinimumHeight();
    }
};

// Returns null when the side has no cell; the sizing and placing helpers then leave that side
// alone.
std::shared_ptr<AtomicCell> portLabelCellOf(NodeContext& c, PortSide side) {
    auto it = c.insidePortLabelCells.find(side);
    return it == c.insidePortLabelCells.end() ? nullptr : it->second;
}

double portBorderOffset(const PortAdapter& port) {
    return readOption(*static_cast<const GraphElementAdapter*>(&port),
                      CoreOptions::PORT_BORDER_OFFSET, 0.0);
}

// A port's position along its side as a fraction of the side's length. A port without a stored
// ratio keeps the fraction where it stands now (node and port still hold their incoming
// geometry while the context works), so fixed-ratio ports do not all collapse onto the corner.
double portRatio(const NodeContext& c, const PortContext& p, const Axis& axis) {
    const auto& option = PortPlacementCalculator::PORT_RATIO_OR_POSITION();
    // A stored ratio wins even when it is 0; only its absence leads to the calculation below.
    if (p.port->hasProperty(option))
        return readOption(*static_cast<const GraphElementAdapter*>(p.port.get()), option, 0.0);
    double length = axis.along(c.node->getSize());
    // Written as a negation so that NaN is caught along with zero and negative lengths before the
    // division.
    if (!(length > 0))
        return 0;
    // A port at 30 on a side of length 120 has the ratio 0.25.
    return axis.along(p.port->getPosition()) / length;
}

// The side must reach the far end of its furthest port: a port at 70 with length 10 requires 80.
void sizeForFixedPos(NodeContext& c, PortSide side, const Axis& axis) {
    auto cell = portLabelCellOf(c, side);
    if (!cell)
        return;
    double required = 0;
    for (const auto& p : c.portsOf(side)) {
        KVector size = p->port->getSize();
        required = std::max(required, axis.along(p->portPosition) + axis.along(size));
    }
    // Port positions are measured from the node's origin and so already include any distance at
    // the start. Padding there would count it twice.
    axis.nearMargin(cell->getPadding()) = 0;
    axis.along(*cell->minimumContentAreaSize) = required;
}

// Sets the room a port needs before it (near) and after it (far) along the side. Margins are
// written only where a label sticks out; others keep their value.
void computeMargins(NodeContext& c, PortSide side, const Axis& axis) {
    bool placed = c.portLabelsPlacement.contains(PortLabelPlacement::inside()) ||
                  c.portLabelsPlacement.contains(PortLabelPlacement::outside());
    for (const auto& p : c.portsOf(side)) {
        double portLength = axis.along(p->port->getSize());
        double labelLength = axis.labelLength(p->portLabelCell.get());
        DavMargin& m = p->portMargin;
        if (labelLength > 0) {
            if (!p->labelsNextToPort) {
                // A label beside the port starts behind it, so the whole label length and the gap
                // go on the far side.
                axis.farMargin(m) = labelLength + axis.labelSpacing(c);
            } else if (labelLength > portLength) {
                if (axis.horizontal || c.portLabelsTreatAsGroup ||
                    p->portLabelCell->getLabels().size() == 1) {
                    // The label is centred, so it sticks out equally at both ends: length 40 on a
                    // port of 10 gives 15 each.
                    axis.nearMargin(m) = axis.farMargin(m) = (labelLength - portLength) / 2;
                } else {
                    // The first label is centred on the port, the others hang below it.
                    double first = p->portLabelCell->getLabels().front()->getSize().y;
                    // j is how far the first label rises above the port. With a first label of 20,
                    // a port of 10 and a stack of 50, j is 5, top is 5 and bottom 35.
                    double j = (first - portLength) / 2;
                    // A first label shorter than the port makes j negative. It needs no room
                    // above, but the stack then starts lower, and the bottom margin grows by that
                    // amount through the unclamped j.
                    m.top = std::max(j, 0.0);
                    m.bottom = labelLength - j - portLength;
                }
            }
        } else if (!placed) {
            // Labels that are placed neither inside nor outside stay where they are, so their
            // present bounds count. Bounds from -5 with length 30 on a port of 10 give 5 before
            // the port and 15 after it.
            DavRectangle bounds = DavUtil::getLabelsBounds(*p->port);
            double start = axis.rectStart(bounds), length = axis.rectLength(bounds);
            if (start < 0)
                axis.nearMargin(m) = -start;
            if (start + length > portLength)
                axis.farMargin(m) = start + length - portLength;
        }
    }
}

// Computes the margins and then drops those that the outside label placement does not need.
// Margins feed both the required size and the later port positions.
void setupMargins(NodeContext& c, PortSide side, const Axis& axis) {
    const auto& ports = c.portsOf(side);
    PortLabelPlacement pl = c.portLabelsPlacement;
    bool firstDifferently;
    // An explicit mode flag decides on its own, and the two same-side flags override
    // spaceEfficient. Without a flag the first port differs only when the side has exactly two
    // ports.
    if (pl.contains(PortLabelPlacement::alwaysSameSide()) ||
        pl.contains(PortLabelPlacement::alwaysOtherSameSide()) ||
        pl.contains(PortLabelPlacement::spaceEfficient()))
        firstDifferently = !pl.contains(PortLabelPlacement::alwaysSameSide()) &&
                           !pl.contains(PortLabelPlacement::alwaysOtherSameSide());
    else
        firstDifferently = ports.size() == 2;
    computeMargins(c, side, axis);
    // front() and back() below need at least one port.
    if (ports.empty())
        return;
    bool outside = pl.contains(PortLabelPlacement::outside());
    if (outside) {
        // Outside labels may extend past the node's corners, so the outer ends of the row reserve
        // nothing.
        axis.nearMargin(ports.front()->portMargin) = 0;
        axis.farMargin(ports.back()->portMargin) = 0;
        // The first label sits before its port here, so no room is needed between the first port
        // and the second.
        if (firstDifferently && !ports.front()->labelsNextToPort)
            axis.farMargin(ports.front()->portMargin) = 0;
    }
    if (c.sizeOptions.contains(SizeOptions::uniformPortSpacing())) {
        // Unifying gives the outer ports their neighbours' margins again, which is why the two
        // ends are cleared a second time below.
        unifyPortMargins(ports, axis.horizontal);
        if (outside) {
            axis.nearMargin(ports.front()->portMargin) = 0;
            axis.farMargin(ports.back()->portMargin) = 0;
        }
    }
}

// With fixed ratios the distance between two ports grows with the side, so each neighbouring pair
// demands a minimum length and the largest demand wins. Ports are expected in the order of rising
// ratios.
void sizeForFixedRatio(NodeContext& c, PortSide side, const Axis& axis) {
    auto cell = portLabelCellOf(c, side);
    if (!cell)
        return;
    const auto& ports = c.portsOf(side);
    if (ports.empty()) {
        // An empty side should not lengthen the node through its padding.
        axis.nearMargin(cell->getPadding()) = 0;
        axis.farMargin(cell->getPadding()) = 0;
        return;
    }
    if (c.sizeConstraints.contains(SizeConstraint::portLabels()))
        setupMargins(c, side, axis);
    double required = 0;
    const PortContext* previous = nullptr;
    double previousRatio = 0;
    for (const auto& p : ports) {
        double ratio = portRatio(c, *p, axis);
        if (!previous) {
            // The first port has to keep the surrounding margin from the corner, which has ratio
            // 0. A margin of 10 at ratio 0.25 requires a length of 40.
            double surrounding = axis.nearMargin(*c.surroundingPortMargins);
            if (surrounding > 0)
                required =
                    std::max(required, minSizeRequiredToRespectSpacing(
                                           surrounding + axis.nearMargin(p->portMargin), 0, ratio));
        } else {
            // Ratios locate the start of a port, so the distance between two starts includes the
            // previous port's length but not the current one's.
            double between = axis.along(previous->port->getSize()) +
                             axis.farMargin(previous->portMargin) + c.portPortSpacing +
                             axis.nearMargin(p->portMargin);
            required =
                std::max(required, minSizeRequiredToRespectSpacing(between, previousRatio, ratio));
        }
        previous = p.get();
        previousRatio = ratio;
    }
    double surroundingFar = axis.farMargin(*c.surroundingPortMargins);
    if (surroundingFar > 0) {
        // The last port must fit between its start and the end of the side, which has ratio 1.
        double last = axis.along(previous->port->getSize()) + surroundingFar;
        // An inside label has to stay within the node, while an outside one may extend past the
        // corner.
        if (c.portLabelsPlacement.contains(PortLabelPlacement::inside()))
            last += axis.farMargin(previous->portMargin);
        required = std::max(required, minSizeRequiredToRespectSpacing(last, previousRatio, 1));
    }
    // Ratios count from the node's origin, so the cell must not add a distance before the first
    // port.
    axis.nearMargin(cell->getPadding()) = 0;
    axis.along(*cell->minimumContentAreaSize) = required;
}

// Spacing goes between ports only: three ports of 10 without margins and a spacing of 5 add up to
// 40.
double portsPlusSpacing(NodeContext& c, PortSide side, const Axis& axis) {
    double sum = 0;
    bool first = true;
    for (const auto& p : c.portsOf(side)) {
        if (!first)
            sum += c.portPortSpacing;
        first = false;
        sum += axis.nearMargin(p->portMargin) + axis.along(p->port->getSize()) +
               axis.farMargin(p->portMargin);
    }
    return sum;
}

void sizeForFree(NodeContext& c, PortSide side, const Axis& axis) {
    auto cell = portLabelCellOf(c, side);
    if (!cell)
        return;
    if (c.portsOf(side).empty()) {
        axis.nearMargin(cell->getPadding()) = 0;
        axis.farMargin(cell->getPadding()) = 0;
        return;
    }
    // The surrounding margins become padding instead of content size; placeFree takes the same
    // padding off again before it distributes the ports.
    axis.nearMargin(cell->getPadding()) = axis.nearMargin(*c.surroundingPortMargins);
    axis.farMargin(cell->getPadding()) = axis.farMargin(*c.surroundingPortMargins);
    // Must come before the sum below, which reads the port margins set here.
    if (c.sizeConstraints.contains(SizeConstraint::portLabels()))
        setupMargins(c, side, axis);
    double required = portsPlusSpacing(c, side, axis);
    // Distributed ports also have a gap before the first and after the last one.
    if (c.getPortAlignment(side) == PortAlignment::distributed)
        required += 2 * c.portPortSpacing;
    axis.along(*cell->minimumContentAreaSize) = required;
}

// Constraints other than fixed ratio and fixed position are handled as free ports. placeBothSides
// branches in the same way, so each side is placed by the counterpart of the method that sized it.
void sizeBothSides(NodeContext& c, PortSide a, PortSide b, const Axis& axis) {
    for (PortSide side : {a, b}) {
        if (c.portConstraints == PortConstraints::fixedRatio)
            sizeForFixedRatio(c, side, axis);
        else if (c.portConstraints == PortConstraints::fixedPos)
            sizeForFixedPos(c, side, axis);
        else
            sizeForFree(c, side, axis);
    }
}

// East and west ports depend on the node width, so c.nodeSize must be final before they are
// placed.
double acrossCoordinate(const NodeContext& c, const PortContext& p, const Axis& axis) {
    return axis.horizontal
               ? PortPlacementCalculator::calculateHorizontalPortYCoordinate(p)
               : PortPlacementCalculator::calculateVerticalPortXCoordinate(p, c.nodeSize.x);
}

// The coordinate along the side is kept; only the distance from the border is set anew.
void placeFixedPos(NodeContext& c, PortSide side, const Axis& axis) {
    for (const auto& p : c.portsOf(side))
        axis.across(p->portPosition) = acrossCoordinate(c, *p, axis);
}

void placeFixedRatio(NodeContext& c, PortSide side, const Axis& axis) {
    for (const auto& p : c.portsOf(side)) {
        double ratio = portRatio(c, *p, axis);
        // The ratio may come from the node's incoming size but is applied to the new one. A port
        // at 30 of 120 moves to 50 when the side grows to 200.
        axis.along(p->portPosition) = axis.along(c.nodeSize) * ratio;
        axis.across(p->portPosition) = acrossCoordinate(c, *p, axis);
    }
}

// Lays the ports out one after another in the cell's content area and assigns spare or lacking
// room according to the alignment.
void placeFree(NodeContext& c, PortSide side, const Axis& axis) {
    const auto& ports = c.portsOf(side);
    auto cell = portLabelCellOf(c, side);
    if (ports.empty() || !cell)
        return;
    const DavRectangle& r = cell->getCellRectangle();
    const DavPadding& pad = cell->getPadding();
    double available = axis.rectLength(r) - axis.nearMargin(pad) - axis.farMargin(pad);
    double x = axis.rectStart(r) + axis.nearMargin(pad);
    // Reads back what sizeForFree stored, including the two outer gaps for distributed ports.
    double required = axis.along(*cell->minimumContentAreaSize);
    double spacing = c.portPortSpacing;
    PortAlignment alignment = c.getPortAlignment(side);
    double n = static_cast<double>(ports.size());
    // A single port has no gaps to stretch, and justified would divide by n - 1 = 0, so it is
    // centred. For distributed, the two outer gaps are first taken out of the required length.
    if ((alignment == PortAlignment::distributed || alignment == PortAlignment::justified) &&
        ports.size() == 1) {
        if (alignment == PortAlignment::distributed)
            required -= 2 * spacing;
        alignment = PortAlignment::center;
    }
    double free = available - required;
    if (required > available) {
        if (c.sizeOptions.contains(SizeOptions::portsOverhang())) {
            // When ports may overhang, the normal gaps are kept and the row sticks out equally at
            // both ends, without the outer gaps. A row of 120 in a room of 100 starts 10 before
            // it.
            double packed =
                alignment == PortAlignment::distributed ? required - 2 * spacing : required;
            x += (available - packed) / 2;
        } else if (alignment == PortAlignment::distributed) {
            // free is negative here, so the gaps shrink. Three ports with spacing 10 that lack 20
            // share the loss among four gaps, which leaves 5 each.
            spacing += free / (n + 1);
            x += spacing;
        } else if (ports.size() >= 2) {
            // The same loss over the two inner gaps leaves 0. A larger shortage makes the spacing
            // negative, and ports then overlap.
            spacing += free / (n - 1);
        }
    } else {
        switch (alignment) {
        case PortAlignment::justified:
            // Spare room goes into the n - 1 inner gaps: 30 spare with four ports adds 10 to each,
            // and the outer ports touch the ends.
            spacing += std::max(free / (n - 1), 0.0);
            break;
        case PortAlignment::distributed:
            // The required length already holds n + 1 gaps, so widening each by the same share
            // fills the room exactly. The row then begins after the first gap.
            spacing += std::max(free / (n + 1), 0.0);
            x += spacing;
            break;
        case PortAlignment::begin:
            break;
        case PortAlignment::center:
            x += free / 2;
            break;
        case PortAlignment::end:
            x += free;
            break;
        }
    }
    for (const auto& p : ports) {
        double near = axis.nearMargin(p->portMargin), far = axis.farMargin(p->portMargin);
        // The port stands behind its near margin, so that a label reaching out before it has its
        // room.
        axis.along(p->portPosition) = x + near;
        axis.across(p->portPosition) = acrossCoordinate(c, *p, axis);
        // With x = 0, margins of 5 and 15, length 10 and spacing 10, the port stands at 5 and the
        // next one's room begins at 40.
        x += near + axis.along(p->port->getSize()) + far + spacing;
    }
}

void placeBothSides(NodeContext& c, PortSide a, PortSide b, const Axis& axis) {
    for (PortSide side : {a, b}) {
        if (c.portConstraints == PortConstraints::fixedRatio)
            placeFixedRatio(c, side, axis);
        else if (c.portConstraints == PortConstraints::fixedPos)
            placeFixedPos(c, side, axis);
        else
            placeFree(c, side, axis);
    }
}

constexpr Axis horizontalAxis{true};
constexpr Axis verticalAxis{false};

} // namespace

// Solves length * (secondRatio - firstRatio) = currentLength. A distance of 25 between the ratios
// 0.25 and 0.5 needs a side of 100.
double minSizeRequiredToRespectSpacing(double currentLength, double firstRatio,
                                       double secondRatio) {
    // No length can separate two ports with equal ratios, so they make no demand, and the division
    // by zero is avoided.
    if (std::fabs(firstRatio - secondRatio) < kEqualityTolerance)
        return 0;
    // A falling pair of ratios gives a negative result, which callers drop by taking the maximum
    // with a value that starts at 0.
    return currentLength / (secondRatio - firstRatio);
}

// The near and far maxima are taken separately and may come from different ports: margins 3/0 and
// 0/8 both become 3/8. All ports are read before the first one is changed.
void unifyPortMargins(const PortContextMultimap::List& ports, bool horizontal) {
    Axis axis{horizontal};
    double near = 0, far = 0;
    for (const auto& p : ports) {
        near = std::max(near, axis.nearMargin(p->portMargin));
        far = std::max(far, axis.farMargin(p->portMargin));
    }
    for (const auto& p : ports) {
        axis.nearMargin(p->portMargin) = near;
        axis.farMargin(p->portMargin) = far;
    }
}

// Runs the sizing phase for both horizontal sides; the per-side methods below each enter it at a
// single step.
void HorizontalPortPlacementSizeCalculator::calculateHorizontalPortPlacementSize(
    NodeContext& context) {
    sizeBothSides(context, PortSide::NORTH, PortSide::SOUTH, horizontalAxis);
}
void HorizontalPortPlacementSizeCalculator::calculateHorizontalNodeSizeRequiredByFixedPosPorts(
    NodeContext& context, PortSide side) {
    sizeForFixedPos(context, side, horizontalAxis);
}
void HorizontalPortPlacementSizeCalculator::calculateHorizontalNodeSizeRequiredByFixedRatioPorts(
    NodeContext& context, PortSide side) {
    sizeForFixedRatio(context, side, horizontalAxis);
}
void HorizontalPortPlacementSizeCalculator::calculateHorizontalNodeSizeRequiredByFreePorts(
    NodeContext& context, PortSide side) {
    sizeForFree(context, side, horizontalAxis);
}
void HorizontalPortPlacementSizeCalculator::setupPortMargins(NodeContext& context, PortSide side) {
    setupMargins(context, side, horizontalAxis);
}
void HorizontalPortPlacementSizeCalculator::computeHorizontalPortMargins(NodeContext& context,
                                                                         PortSide side) {
    computeMargins(context, side, horizontalAxis);
}
// Counts the margins as they stand, so they have to be set up beforehand if labels are to be
// included.
double HorizontalPortPlacementSizeCalculator::portWidthPlusPortPortSpacing(NodeContext& context,
                                                                           PortSide side) {
    return portsPlusSpacing(context, side, horizontalAxis);
}

// Repeats the horizontal sizing along the y axis, where label heights and the vertical label
// spacing take the place of widths.
void VerticalPortPlacementSizeCalculator::calculateVerticalPortPlacementSize(NodeContext& context) {
    sizeBothSides(context, PortSide::EAST, PortSide::WEST, verticalAxis);
}
void VerticalPortPlacementSizeCalculator::calculateVerticalNodeSizeRequiredByFixedPosPorts(
    NodeContext& context, PortSide side) {
    sizeForFixedPos(context, side, verticalAxis);
}
void VerticalPortPlacementSizeCalculator::calculateVerticalNodeSizeRequiredByFixedRatioPorts(
    NodeContext& context, PortSide side) {
    sizeForFixedRatio(context, side, verticalAxis);
}
void VerticalPortPlacementSizeCalculator::calculateVerticalNodeSizeRequiredByFreePorts(
    NodeContext& context, PortSide side) {
    sizeForFree(context, side, verticalAxis);
}
void VerticalPortPlacementSizeCalculator::setupPortMargins(NodeContext& context, PortSide side) {
    setupMargins(context, side, verticalAxis);
}
void VerticalPortPlacementSizeCalculator::computeVerticalPortMargins(NodeContext& context,
                                                                     PortSide side) {
    computeMargins(context, side, verticalAxis);
}
double VerticalPortPlacementSizeCalculator::portHeightPlusPortPortSpacing(NodeContext& context,
                                                                          PortSide side) {
    return portsPlusSpacing(context, side, verticalAxis);
}

// The property is created on first use, so it exists no matter which static objects are
// initialised first.
const Property<double>& PortPlacementCalculator::PORT_RATIO_OR_POSITION() {
    static const Property<double> property{"portRatioOrPosition", 0.0};
    return property;
}

// Needs the finished node size and cell rectangles for these sides, and for free ports also the
// margins and required length from the sizing phase.
void PortPlacementCalculator::placeHorizontalPorts(NodeContext& context) {
    placeBothSides(context, PortSide::NORTH, PortSide::SOUTH, horizontalAxis);
}
void PortPlacementCalculator::placeVerticalPorts(NodeContext& context) {
    placeBothSides(context, PortSide::EAST, PortSide::WEST, verticalAxis);
}
void PortPlacementCalculator::placeHorizontalFixedPosPorts(NodeContext& context, PortSide side) {
    placeFixedPos(context, side, horizontalAxis);
}
void PortPlacementCalculator::placeHorizontalFixedRatioPorts(NodeContext& context, PortSide side) {
    placeFixedRatio(context, side, horizontalAxis);
}
void PortPlacementCalculator::placeHorizontalFreePorts(NodeContext& context, PortSide side) {
    placeFree(context, side, horizontalAxis);
}
void PortPlacementCalculator::placeVerticalFixedPosPorts(NodeContext& context, PortSide side) {
    placeFixedPos(context, side, verticalAxis);
}
void PortPlacementCalculator::placeVerticalFixedRatioPorts(NodeContext& context, PortSide side) {
    placeFixedRatio(context, side, verticalAxis);
}
void PortPlacementCalculator::placeVerticalFreePorts(NodeContext& context, PortSide side) {
    placeFree(context, side, verticalAxis);
}

// A north port sits entirely above the border: height 8 and offset 2 give -10. For other sides the
// result is the offset alone, and the node height is not added here.
double PortPlacementCalculator::calculateHorizontalPortYCoordinate(const PortContext& port) {
    double offset = portBorderOffset(*port.port);
    if (port.port->getSide() == PortSide::NORTH)
        return -port.port->getSize().y - offset;
    return offset;
}

// A west port ends at the left border, moved out by the offset; other ports start at the right
// border. With a width of 100 and an offset of 2, an east port stands at 102.
double PortPlacementCalculator::calculateVerticalPortXCoordinate(const PortContext& port,
                                                                 double nodeWidth) {
    double offset = portBorderOffset(*port.port);
    if (port.port->getSide() == PortSide::WEST)
        return -port.port->getSize().x - offset;
    return nodeWidth + offset;
}

// Removes the two outer gaps that sizeForFree adds for distributed ports: a size of 50 with a
// spacing of 10 becomes 30.
double PortPlacementCalculator::modifiedPortPlacementSize(const NodeContext& context,
                                                          PortAlignment alignment, double size) {
    return alignment == PortAlignment::distributed ? size - 2 * context.portPortSpacing : size;
}

} // namespace layout
