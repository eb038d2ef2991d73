/*
 * Computes node margins by growing a rectangle around the node and measuring how far it ends up
 * beyond each border. The rectangle starts as the node itself and takes in labels, ports, port
 * labels and the head or tail labels of edges, as far as the include flags allow. End labels have
 * no position to read here, so computeLabelBox estimates one from the port side and the spacing.
 * The graph-wide process() reads the spacing once and hands it to the per-node overload, where the
 * work is done.
 */
#include "layoutkernel/common/nodes/NodeMarginCalculator.hpp"

#include "layoutkernel/common/nodes/NodeContext.hpp"
#include "layoutkernel/core/CoreOptions.hpp"

#include <algorithm>

namespace layout {

namespace {

DavRectangle box(const KVector& position, const KVector& size) {
    return DavRectangle(position.x, position.y, size.x, size.y);
}

// The union only ever enlarges bounds, so the order in which elements are added does not affect
// the result.
void growMargin(DavRectangle& bounds, const DavRectangle& other) {
    bounds.unionWith(other);
}

KVector plus(KVector a, const KVector& b) {
    a.add(b);
    return a;
}

// A label without a placement counts as centred, so it is neither a head nor a tail label and adds
// nothing to a margin.
EdgeLabelPlacement placementOf(const LabelAdapter& label) {
    return readOption(static_cast<const GraphElementAdapter&>(label),
                      CoreOptions::EDGE_LABELS_PLACEMENT, EdgeLabelPlacement::center);
}

} // namespace

// Falls back from the graph's own value to the option's default and then to 0. Without an adapter
// the spacing is 0 too.
double NodeMarginCalculator::labelSpacing() const {
    if (!adapter)
        return 0;
    return adapter->getProperty(CoreOptions::SPACING_LABEL_NODE)
        .value_or(CoreOptions::SPACING_LABEL_NODE.getDefault().value_or(0.0));
}

void NodeMarginCalculator::process() {
    if (!adapter)
        return;
    double s = labelSpacing();
    for (auto& node : adapter->getNodes())
        process(*node, s);
}

void NodeMarginCalculator::process(NodeAdapter& node) {
    process(node, labelSpacing());
}

void NodeMarginCalculator::process(NodeAdapter& node, double s) {
    KVector np = node.getPosition(), ns = node.getSize();
    DavRectangle bounds = box(np, ns);
    // Label positions are relative to the node, hence the addition of np.
    if (includeLabels)
        for (const auto& label : node.getLabels())
            growMargin(bounds, box(plus(np, label->getPosition()), label->getSize()));
    PortLabelPlacement placement =
        readOption(static_cast<const GraphElementAdapter&>(node),
                   CoreOptions::PORT_LABELS_PLACEMENT, PortLabelPlacement{});
    for (const auto& port : node.getPorts()) {
        // The port's position is relative to the node, and its labels are relative to the port, so
        // pp is the origin for both boxes below.
        KVector pp = plus(np, port->getPosition());
        if (includePorts)
            growMargin(bounds, box(pp, port->getSize()));
        if (includePortLabels)
            for (const auto& label : port->getLabels())
                growMargin(bounds, box(plus(pp, label->getPosition()), label->getSize()));
        if (includeEdgeHeadTailLabels) {
            // Starting at -s cancels the one gap too many that the loop adds. Two labels 20 and 30
            // wide with s = 5 give -5 + 25 + 35 = 55, which is both widths and one gap.
            KVector space(-s, -s);
            if (placement.contains(PortLabelPlacement::outside()))
                for (const auto& label : port->getLabels()) {
                    space.x += s + label->getSize().x;
                    space.y += s + label->getSize().y;
                }
            // Without outside labels the sum is still -s, and the clamp turns it into no space at
            // all.
            space.x = std::max(space.x, 0.0);
            space.y = std::max(space.y, 0.0);
            processEdgeHeadTailLabels(bounds, port->getOutgoingEdges(), port->getIncomingEdges(),
                                      node, port.get(), space, s);
        }
    }
    // Edges attached to the node itself have no port and so no port label space.
    if (includeEdgeHeadTailLabels)
        processEdgeHeadTailLabels(bounds, node.getOutgoingEdges(), node.getIncomingEdges(), node,
                                  nullptr, std::nullopt, s);
    // The four sides are overwritten, not added to. For a node from x = 10 to 50 and bounds from 5
    // to 60, left becomes 5 and right 10.
    DavMargin margin = node.getMargin();
    margin.top = std::max(0.0, np.y - bounds.y);
    margin.bottom = std::max(0.0, bounds.y + bounds.height - (np.y + ns.y));
    margin.left = std::max(0.0, np.x - bounds.x);
    margin.right = std::max(0.0, bounds.x + bounds.width - (np.x + ns.x));
    node.setMargin(margin);
}

void NodeMarginCalculator::processEdgeHeadTailLabels(
    DavRectangle& bounds, const std::vector<std::shared_ptr<EdgeAdapter>>& outgoing,
    const std::vector<std::shared_ptr<EdgeAdapter>>& incoming, const NodeAdapter& node,
    const PortAdapter* port, const std::optional<KVector>& portLabelSpace, double s) const {
    // Reused for each label; computeLabelBox assigns the whole box before shifting it.
    DavRectangle labelBox;
    for (const auto& edge : outgoing)
        for (const auto& label : edge->getLabels())
            if (placementOf(*label) == EdgeLabelPlacement::tail) {
                computeLabelBox(labelBox, *label, false, node, port, portLabelSpace, s);
                growMargin(bounds, labelBox);
            }
    for (const auto& edge : incoming)
        for (const auto& label : edge->getLabels())
            if (placementOf(*label) == EdgeLabelPlacement::head) {
                computeLabelBox(labelBox, *label, true, node, port, portLabelSpace, s);
                growMargin(bounds, labelBox);
            }
}

// The box starts at the top left corner of the port, or of the node when there is no port, and is
// then moved outwards.
void NodeMarginCalculator::computeLabelBox(DavRectangle& b, const LabelAdapter& label,
                                           bool incomingEdge, const NodeAdapter& node,
                                           const PortAdapter* port,
                                           const std::optional<KVector>& portLabelSpace, double s) {
    KVector origin = node.getPosition();
    if (port)
        origin.add(port->getPosition());
    KVector ls = label.getSize();
    b = box(origin, ls);
    KVector space = portLabelSpace.value_or(KVector(0, 0));
    if (port) {
        KVector ps = port->getSize();
        switch (port->getSide()) {
        case PortSide::NORTH:
            b.x += ps.x + s;
            // Leaves 2 * s plus the port label space between label and port. With a label height
            // of 10, s = 2 and a space of 12, the box moves up by 26 and its lower edge ends 16
            // above the port.
            b.y -= ls.y + 2 * s + space.y;
            break;
        case PortSide::SOUTH:
            b.x += ps.x + s;
            b.y += 2 * s + ps.y + space.y;
            break;
        case PortSide::WEST:
            b.x -= ls.x + 2 * s + space.x;
            break;
        case PortSide::EAST:
        // A port without a side is handled as an east port.
        case PortSide::UNDEFINED:
            b.x += 2 * s + ps.x + space.x;
            break;
        }
    } else if (incomingEdge) {
        // Without a port, incoming labels go to the left of the node and outgoing ones to the
        // right, level with its top.
        b.x -= s + ls.x;
    } else {
        b.x += node.getSize().x + s;
    }
}

} // namespace layout
