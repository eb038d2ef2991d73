/*
 * Weighs two nodes of one layer against each other by adding up crossings for the present and the
 * exchanged order. Ordering constraints are tested first and veto the swap before anything is
 * counted. The decider holds its own copy of the layer, and indices passed to it refer to that
 * copy, so each swap the caller makes must be announced through notifyOfSwitch before the next
 * question. Parent graph crossings join the sum only if the constructor found that they apply.
 */
#include "layoutkernel/layered/ordering/SwitchDecider.hpp"

#include "layoutkernel/layered/graph/InternalProperties.hpp"

#include <algorithm>

namespace layout {

namespace {

// An index outside the order yields a shared empty layer, so the neighbours of the first and last
// layer need no special case. Otherwise the reference points into the given order, which must
// outlive it.
const std::vector<LNodeRef>& layerAt(const NodeOrder& order, int index) {
    static const std::vector<LNodeRef> none;
    if (index < 0 || index >= static_cast<int>(order.size()))
        return none;
    return order[static_cast<std::size_t>(index)];
}

/// Connected on a side: a port there stands for a north/south dummy or carries an edge.
bool connectedOnSide(LNode& node, PortSide side) {
    for (const auto& port : node.getPortSideView(side))
        if (port->find(InternalProperties::PORT_DUMMY.id()) || !port->incomingEdges.empty() ||
            !port->outgoingEdges.empty())
            return true;
    return false;
}

const Value* layoutUnitValue(const LNode& node) {
    return node.find(InternalProperties::IN_LAYER_LAYOUT_UNIT.id());
}

// Null covers both a node without the property and a value that holds no node.
LNode* layoutUnitOf(const LNode& node) {
    const Value* value = layoutUnitValue(node);
    return value ? elementIn<LNode>(*value) : nullptr;
}

/// Whether an edge at a port on that side of a node of the layer runs within the layer.
bool hasInLayerEdges(const std::vector<LNodeRef>& layer, PortSide side) {
    for (const auto& node : layer)
        for (const auto& port : node->ports) {
            if (port->side != side)
                continue;
            for (const auto* edges : {&port->incomingEdges, &port->outgoingEdges})
                for (const auto& edge : *edges) {
                    LPort* source = edge->getSource();
                    LPort* target = edge->getTarget();
                    LNode* from = source ? source->getNode() : nullptr;
                    LNode* to = target ? target->getNode() : nullptr;
                    // Self-loops do not count, and the layer must be non-null, since two nodes
                    // without a layer would otherwise compare as being in the same one.
                    if (from && to && from != to && from->getLayer() &&
                        from->getLayer() == to->getLayer())
                        return true;
                }
        }
    return false;
}

LPort* originPortOf(const LNode& node) {
    return elementIn<LPort>(
        node.getProperty(static_cast<const IProperty&>(InternalProperties::ORIGIN)));
}

} // namespace

// The north/south counter is built from the freeLayer member, not from the order passed in, so
// freeLayer has to stay declared before it. Both in-layer counters work on the same port position
// array.
SwitchDecider::SwitchDecider(int freeLayerIndex, const NodeOrder& order,
                             std::unique_ptr<CrossingMatrixFiller> filler,
                             std::shared_ptr<SharedIntArray> portPositions,
                             const IGreedySwitchGraphInfo* data, bool oneSided)
    : freeLayer(layerAt(order, freeLayerIndex)), leftInLayerCounter(portPositions),
      rightInLayerCounter(portPositions), northSouthCounter(freeLayer),
      crossingMatrixFiller(std::move(filler)), graphData(data) {
    leftInLayerCounter.initPortPositionsForInLayerCrossings(freeLayer, PortSide::WEST);
    rightInLayerCounter.initPortPositionsForInLayerCrossings(freeLayer, PortSide::EAST);
    westInLayerEdges = hasInLayerEdges(freeLayer, PortSide::WEST);
    eastInLayerEdges = hasInLayerEdges(freeLayer, PortSide::EAST);
    // Only the first node is tested for being an external port dummy, and it stands for the whole
    // layer. A null graphData simply switches parent counting off.
    if (!oneSided && graphData && graphData->hasParent() && !graphData->isOrderedBottomUp() &&
        !freeLayer.empty() && freeLayer.front()->type == NodeType::externalPort) {
        countCrossingsCausedByPortSwitch = true;
        initParentCrossingsCounters(freeLayerIndex, static_cast<int>(order.size()));
    }
}

void SwitchDecider::initParentCrossingsCounters(int freeLayerIndex, int layerCount) {
    // Without positions the counter stays null, and countsParentCrossings then answers false
    // although the flag is set.
    auto positions = graphData->parentPortPositions();
    if (!positions)
        return;
    parentCrossCounter = std::make_unique<CrossingsCounter>(positions);
    const NodeOrder parentOrder = graphData->parentNodeOrder();
    // Stays 0 if the parent node or its layer is missing.
    int p = 0;
    if (LNode* parent = graphData->parentNode())
        if (Layer* layer = parent->getLayer())
            p = static_cast<int>(layer->id);
    const auto& left = layerAt(parentOrder, p - 1);
    const auto& middle = layerAt(parentOrder, p);
    const auto& right = layerAt(parentOrder, p + 1);
    // The last layer of the nested graph faces the parent's right neighbour, other layers the left
    // one. With the parent node in layer 2 and four nested layers, index 3 compares parent layers
    // 2 and 3, while index 0 compares 1 and 2. At p = 0 the left layer is empty.
    if (freeLayerIndex == layerCount - 1)
        parentCrossCounter->initForCountingBetween(middle, right);
    else
        parentCrossCounter->initForCountingBetween(left, middle);
}

bool SwitchDecider::doesSwitchReduceCrossings(int upperIndex, int lowerIndex) {
    const int size = static_cast<int>(freeLayer.size());
    if (upperIndex < 0 || lowerIndex < 0 || upperIndex >= size || lowerIndex >= size)
        return false;
    LNode& upper = *freeLayer[static_cast<std::size_t>(upperIndex)];
    LNode& lower = *freeLayer[static_cast<std::size_t>(lowerIndex)];
    if (constraintsPreventSwitch(upper, lower))
        return false;

    // Without edges inside the layer on a side there is nothing to cross there; the counters
    // would answer 0 for both orders at the cost of a sweep over the whole side.
    Pair<std::int64_t, std::int64_t> west;
    Pair<std::int64_t, std::int64_t> east;
    if (westInLayerEdges)
        west = leftInLayerCounter.countInLayerCrossingsBetweenNodesInBothOrders(upper, lower,
                                                                                PortSide::WEST);
    if (eastInLayerEdges)
        east = rightInLayerCounter.countInLayerCrossingsBetweenNodesInBothOrders(upper, lower,
                                                                                 PortSide::EAST);
    // Leaves its two results inside the counter, so it must run before the getters below are read
    // for this pair.
    northSouthCounter.countCrossings(upper, lower);

    // The matrix is asked for (upper, lower) here and (lower, upper) below, matching first and
    // second of the in-layer pairs. A side that was skipped contributes 0.
    std::int64_t now = crossingMatrixFiller->getCrossingMatrixEntry(upper, lower) +
                       west.first.value_or(0) + east.first.value_or(0) +
                       northSouthCounter.getUpperLowerCrossings();
    std::int64_t swapped = crossingMatrixFiller->getCrossingMatrixEntry(lower, upper) +
                           west.second.value_or(0) + east.second.value_or(0) +
                           northSouthCounter.getLowerUpperCrossings();

    LPort* upperPort = nullptr;
    LPort* lowerPort = nullptr;
    if (countsParentCrossings(upper, lower, upperPort, lowerPort)) {
        auto parent =
            parentCrossCounter->countCrossingsBetweenPortsInBothOrders(*upperPort, *lowerPort);
        now += parent.first.value_or(0);
        swapped += parent.second.value_or(0);
    }
    // A tie is no gain: with 3 + 1 now and 2 + 2 swapped the answer is false. This keeps a caller
    // that repeats until nothing improves from swapping an equal pair back and forth.
    return swapped < now;
}

// The two ports are meant for use only when the result is true; on false either may be null.
bool SwitchDecider::countsParentCrossings(LNode& upper, LNode& lower, LPort*& upperPort,
                                          LPort*& lowerPort) const {
    if (!countCrossingsCausedByPortSwitch || !parentCrossCounter)
        return false;
    upperPort = originPortOf(upper);
    lowerPort = originPortOf(lower);
    return upperPort && lowerPort;
}

// Exchanges the nodes in the private layer copy and passes the swap on to the counters, which
// would otherwise go on counting with the old port positions.
void SwitchDecider::notifyOfSwitch(LNode& upper, LNode& lower) {
    auto find = [this](const LNode& node) {
        return std::find_if(freeLayer.begin(), freeLayer.end(),
                            [&node](const LNodeRef& n) { return n.get() == &node; });
    };
    auto u = find(upper);
    auto l = find(lower);
    if (u != freeLayer.end() && l != freeLayer.end())
        std::iter_swap(u, l);
    leftInLayerCounter.switchNodes(upper, lower, PortSide::WEST);
    rightInLayerCounter.switchNodes(upper, lower, PortSide::EAST);
    LPort* upperPort = nullptr;
    LPort* lowerPort = nullptr;
    // Uses the same test as the decision, so the parent counter follows exactly those swaps whose
    // parent crossings were counted.
    if (countsParentCrossings(upper, lower, upperPort, lowerPort))
        parentCrossCounter->switchPorts(*upperPort, *lowerPort);
}

bool SwitchDecider::constraintsPreventSwitch(LNode& upper, LNode& lower) const {
    return haveSuccessorConstraints(upper, lower) || haveLayoutUnitConstraints(upper, lower) ||
           isNorthSouthPortNextToNormalNode(upper, lower);
}

// Only the upper node's list matters, because a swap can break just the rule that lower comes
// after upper. An unset list means no constraint.
bool SwitchDecider::haveSuccessorConstraints(LNode& upper, LNode& lower) const {
    const Value& successors = upper.getProperty(
        static_cast<const IProperty&>(InternalProperties::IN_LAYER_SUCCESSOR_CONSTRAINTS));
    if (const Array* list = successors.arrayValue())
        for (const Value& entry : *list)
            if (elementIn<LNode>(entry) == &lower)
                return true;
    return false;
}

bool SwitchDecider::haveLayoutUnitConstraints(LNode& upper, LNode& lower) const {
    // Long edge dummies are exempt from the unit rules and may pass through a unit.
    if (upper.type == NodeType::longEdge || lower.type == NodeType::longEdge)
        return false;
    LNode* upperUnit = layoutUnitOf(upper);
    LNode* lowerUnit = layoutUnitOf(lower);
    // Two nodes without a unit count as sharing one, since both lookups give null. A node that is
    // its own unit is not a member, so that alone does not block it.
    const bool shareUnit = upperUnit == lowerUnit;
    const bool upperIsMember = upperUnit && upperUnit != &upper;
    const bool lowerIsMember = lowerUnit && lowerUnit != &lower;
    // These outward connections block the swap even inside a common unit; the inward ones, upper
    // to the south and lower to the north, block it only between different units.
    if (connectedOnSide(upper, PortSide::NORTH) || connectedOnSide(lower, PortSide::SOUTH))
        return true;
    return !shareUnit &&
           (upperIsMember || lowerIsMember || connectedOnSide(upper, PortSide::SOUTH) ||
            connectedOnSide(lower, PortSide::NORTH));
}

// Holds in either order and whatever unit the two belong to, so a north/south dummy never passes a
// normal node through this decider.
bool SwitchDecider::isNorthSouthPortNextToNormalNode(LNode& upper, LNode& lower) {
    return (upper.type == NodeType::northSouthPort && lower.type == NodeType::normal) ||
           (lower.type == NodeType::northSouthPort && upper.type == NodeType::normal);
}

} // namespace layout
