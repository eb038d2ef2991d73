/*
 * Builds the working state for laying out one node. Options, spacings and the two outer cell
 * containers go into a node context, and each port with a known side gets a port context that
 * holds a copy of its position. A port context reads the node context's options in its constructor
 * and keeps a raw pointer to it, so the node context must be filled first and outlive its ports.
 * Size and positions stay copies until applyNodeSize and applyPortPosition write them to the
 * adapters, whereas volatile ids are set on the ports at once because the side lists are sorted by
 * them.
 */
#include "layoutkernel/common/nodes/NodeContext.hpp"

#include "layoutkernel/core/CoreOptions.hpp"
#include "layoutkernel/core/graph/Spacings.hpp"
#include "platform/Random.hpp"

namespace layout {

namespace {

// An absent value, or one that is not a double, gives 0, so the spacings need no further check.
double inheritedDouble(const NodeAdapter& node, const IProperty& option) {
    Value v = IndividualSpacings::getIndividualOrInherited(node, option);
    if (auto d = v.as<double>())
        return *d;
    return 0.0;
}

} // namespace

// Members are initialized in declaration order, so port already holds the adapter when
// portPosition is copied from it. The port must not be null.
PortContext::PortContext(NodeContext& nodeContext, std::shared_ptr<PortAdapter> p)
    : id(tolvan::randomUUID()), parentNodeContext(&nodeContext), port(std::move(p)),
      portPosition(port->getPosition()) {
    PortLabelPlacement placement = nodeContext.portLabelsPlacement;
    if (placement.contains(PortLabelPlacement::inside())) {
        // For inside labels a non-compound node ignores the nextToPortIfPossible flag. A compound
        // node needs the flag and a port without compound connections.
        if (!nodeContext.treatAsCompoundNode)
            labelsNextToPort = true;
        else
            labelsNextToPort = placement.contains(PortLabelPlacement::nextToPortIfPossible()) &&
                               !port->hasCompoundConnections();
    } else if (placement.contains(PortLabelPlacement::outside()) &&
               placement.contains(PortLabelPlacement::nextToPortIfPossible())) {
        // Outside labels qualify only while the port has no edges; a single incoming or outgoing
        // edge leaves the flag false.
        labelsNextToPort = port->getIncomingEdges().empty() && port->getOutgoingEdges().empty();
    }
}

void PortContext::applyPortPosition() {
    port->setPosition(portPosition);
}

// Equal volatile ids on one side give false both ways, which keeps this the strict ordering that
// the binary search in put relies on.
bool PortContextMultimap::comesBefore(const PortContext& a, const PortContext& b) {
    PortSide sa = a.port->getSide(), sb = b.port->getSide();
    if (sa != sb)
        return sa < sb;
    switch (sa) {
    case PortSide::NORTH:
    case PortSide::EAST:
        return a.port->getVolatileId() < b.port->getVolatileId();
    // These sides run against the id order: south ports with ids 3, 5 and 7 are kept as 7, 5, 3.
    case PortSide::SOUTH:
    case PortSide::WEST:
        return a.port->getVolatileId() > b.port->getVolatileId();
    case PortSide::UNDEFINED:
        break;
    }
    return false;
}

// Halves the range [lo, hi) until it meets at the insertion point. With north ids 0, 2, 4 and a
// new 3, mid 1 moves lo to 2, mid 2 moves hi to 2, and the new context goes in at index 2. Nothing
// sorts the list again, so ids must be set before this call and stay unchanged.
void PortContextMultimap::put(PortSide side, std::shared_ptr<PortContext> context) {
    List& list = bySide_[side];
    std::size_t lo = 0, hi = list.size();
    while (lo < hi) {
        std::size_t mid = (lo + hi) / 2;
        if (comesBefore(*list[mid], *context))
            lo = mid + 1;
        else
            hi = mid;
    }
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(lo), std::move(context));
}

// Uses find because indexing the map would create an empty list, and empty() and iteration would
// then report a side without ports.
const PortContextMultimap::List* PortContextMultimap::operator[](PortSide side) const {
    auto it = bySide_.find(side);
    return it == bySide_.end() ? nullptr : &it->second;
}

// The lists are copies, but they share their port contexts with the map.
std::vector<PortContextMultimap::List> PortContextMultimap::values() const {
    std::vector<List> out;
    for (const auto& [side, list] : bySide_)
        out.push_back(list);
    return out;
}

NodeContext::NodeContext(const GraphAdapter*, std::shared_ptr<NodeAdapter> n)
    : node(std::move(n)), nodeSize(node->getSize()) {
    const NodeAdapter& a = *node;
    topdownLayout = readOption(a, CoreOptions::TOPDOWN_LAYOUT, false);
    treatAsCompoundNode =
        a.isCompoundNode() || readOption(a, CoreOptions::INSIDE_SELF_LOOPS_ACTIVATE, false);
    sizeConstraints = readOption(a, CoreOptions::NODE_SIZE_CONSTRAINTS, SizeConstraint{});
    sizeOptions = readOption(a, CoreOptions::NODE_SIZE_OPTIONS, SizeOptions{});
    portConstraints = readOption(a, CoreOptions::PORT_CONSTRAINTS, PortConstraints::free);
    portLabelsPlacement = readOption(a, CoreOptions::PORT_LABELS_PLACEMENT, PortLabelPlacement{});
    portLabelsTreatAsGroup = readOption(a, CoreOptions::PORT_LABELS_TREAT_AS_GROUP, true);
    nodeLabelPlacement = readOption(a, CoreOptions::NODE_LABELS_PLACEMENT, NodeLabelPlacement{});
    // The context keeps the very object the lookup returned, not a copy, so a write through
    // nodeLabelsPadding reaches its other holders. An absent or null value gets a fresh padding.
    if (auto p = IndividualSpacings::getIndividualOrInherited(a, CoreOptions::NODE_LABELS_PADDING)
                     .as<std::shared_ptr<DavPadding>>();
        p && *p)
        nodeLabelsPadding = *p;
    else
        nodeLabelsPadding = std::make_shared<DavPadding>();
    nodeLabelSpacing = inheritedDouble(a, CoreOptions::SPACING_LABEL_NODE);
    labelLabelSpacing = inheritedDouble(a, CoreOptions::SPACING_LABEL_LABEL);
    portPortSpacing = inheritedDouble(a, CoreOptions::SPACING_PORT_PORT);
    portLabelSpacingHorizontal = inheritedDouble(a, CoreOptions::SPACING_LABEL_PORT_HORIZONTAL);
    portLabelSpacingVertical = inheritedDouble(a, CoreOptions::SPACING_LABEL_PORT_VERTICAL);
    if (auto m =
            IndividualSpacings::getIndividualOrInherited(a, CoreOptions::SPACING_PORTS_SURROUNDING)
                .as<std::shared_ptr<DavMargin>>();
        m && *m)
        surroundingPortMargins = *m;
    else
        surroundingPortMargins = std::make_shared<DavMargin>();
    labelCellSpacing = 2 * labelLabelSpacing;

    bool symmetrical = !sizeOptions.contains(SizeOptions::asymmetrical());
    nodeContainer =
        std::make_shared<StripContainerCell>(StripContainerCell::Strip::VERTICAL, symmetrical, 0);
    nodeContainerMiddleRow =
        std::make_shared<StripContainerCell>(StripContainerCell::Strip::HORIZONTAL, symmetrical, 0);
    // The row is both the centre slot of the vertical strip and a field of the context, so cells
    // put into the row through the field become part of nodeContainer.
    nodeContainer->setCell(ContainerArea::center, nodeContainerMiddleRow);
}

PortAlignment NodeContext::getPortAlignment(PortSide side) const {
    const Property<PortAlignment>* own = nullptr;
    switch (side) {
    case PortSide::NORTH:
        own = &CoreOptions::PORT_ALIGNMENT_NORTH;
        break;
    case PortSide::EAST:
        own = &CoreOptions::PORT_ALIGNMENT_EAST;
        break;
    case PortSide::SOUTH:
        own = &CoreOptions::PORT_ALIGNMENT_SOUTH;
        break;
    case PortSide::WEST:
        own = &CoreOptions::PORT_ALIGNMENT_WEST;
        break;
    case PortSide::UNDEFINED:
        break;
    }
    // A side value that is set but cannot be read as an alignment falls through to the node's
    // default, as an undefined side does.
    if (own && node->hasProperty(*own))
        if (auto v = node->getProperty(*own))
            return *v;
    return readOption(*node, CoreOptions::PORT_ALIGNMENT_DEFAULT, PortAlignment::begin);
}

void NodeContext::applyNodeSize() {
    node->setSize(nodeSize);
}

// The shared empty list lets this return a reference even for a side without ports.
const PortContextMultimap::List& NodeContext::portsOf(PortSide side) const {
    static const PortContextMultimap::List none;
    const auto* list = portContexts[side];
    return list ? *list : none;
}

void PortContextCreator::createPortContexts(NodeContext& context, bool ignoreInsidePortLabels) {
    bool labelCells = !(ignoreInsidePortLabels &&
                        context.portLabelsPlacement.contains(PortLabelPlacement::inside()));
    int volatileId = 0;
    for (auto& port : context.node->getPorts()) {
        // Skipped ports use up no number: sides north, undefined, east give the ids 0, none, 1.
        if (port->getSide() == PortSide::UNDEFINED)
            continue;
        port->setVolatileId(volatileId++);
        createPortContext(context, port, labelCells);
    }
}

void PortContextCreator::createPortContext(NodeContext& context, std::shared_ptr<PortAdapter> port,
                                           bool createLabelCell) {
    auto portContext = std::make_shared<PortContext>(context, port);
    PortSide side = port->getSide();
    // With neither inside nor outside placement portLabelCell stays null, as it does when the
    // caller asks for no cell, so users of the cell must check it.
    if (createLabelCell && (context.portLabelsPlacement.contains(PortLabelPlacement::outside()) ||
                            context.portLabelsPlacement.contains(PortLabelPlacement::inside()))) {
        portContext->portLabelCell =
            std::make_shared<LabelCell>(context.labelLabelSpacing, HorizontalLabelAlignment::center,
                                        VerticalLabelAlignment::center, true);
        for (auto& label : port->getLabels())
            portContext->portLabelCell->addLabel(label);
    }
    context.portContexts.put(side, std::move(portContext));
}

} // namespace layout
