/*
 * Adds up the crossings of a complete node order. Preparation comes first: init clears the state,
 * the node, port and edge callbacks collect flags and port numbers, and initAfterTraversal builds
 * the counters from them. Counting then walks the layers and uses the flags to choose between the
 * plain and the hyperedge counter for each gap. Until preparation is finished the total is 0.
 */
#include "layoutkernel/layered/ordering/counting/AllCrossingsCounter.hpp"

namespace layout {

namespace {

/// The node at (l, n) of the order, or null when either index lies outside it.
LNode* nodeAt(const NodeOrder& order, int l, int n) {
    if (l < 0 || l >= static_cast<int>(order.size()))
        return nullptr;
    const auto& layer = order[static_cast<std::size_t>(l)];
    if (n < 0 || n >= static_cast<int>(layer.size()))
        return nullptr;
    return layer[static_cast<std::size_t>(n)].get();
}

LPort* portAt(const NodeOrder& order, int l, int n, int p) {
    LNode* node = nodeAt(order, l, n);
    if (!node || p < 0 || p >= static_cast<int>(node->ports.size()))
        return nullptr;
    return node->ports[static_cast<std::size_t>(p)].get();
}

} // namespace

// Dropping the old counters keeps a new order from being counted with port positions of the
// previous one.
void AllCrossingsCounter::init(const NodeOrder& nodeOrder) {
    crossingCounter.reset();
    hyperedgeCrossingsCounter.reset();
    hasHyperEdgesEastOfIndex.assign(nodeOrder.size(), false);
    inLayerEdgeCounts.assign(nodeOrder.size(), 0);
    hasNorthSouthPorts.assign(nodeOrder.size(), false);
    nPorts = 0;
}

void AllCrossingsCounter::initAtNodeLevel(int l, int n, const NodeOrder& nodeOrder) {
    LNode* node = nodeAt(nodeOrder, l, n);
    if (node && hasLayer(l) && node->type == NodeType::northSouthPort)
        hasNorthSouthPorts[static_cast<std::size_t>(l)] = true;
}

void AllCrossingsCounter::initAtPortLevel(int l, int n, int p, const NodeOrder& nodeOrder) {
    LPort* port = portAt(nodeOrder, l, n, p);
    if (!port)
        return;
    // Ids run without gaps from 0 to nPorts - 1 in visiting order, matching the size of the
    // position array made later.
    port->id = nPorts++;
    if (port->incomingEdges.size() + port->outgoingEdges.size() <= 1 || !hasLayer(l))
        return;
    // Flag i describes the gap between layers i and i + 1. A port with two edges in layer 3
    // therefore sets flag 3 on its EAST side but flag 2 on its WEST side; west of layer 0 there is
    // no gap to mark.
    if (port->side == PortSide::EAST)
        hasHyperEdgesEastOfIndex[static_cast<std::size_t>(l)] = true;
    else if (port->side == PortSide::WEST && l > 0)
        hasHyperEdgesEastOfIndex[static_cast<std::size_t>(l - 1)] = true;
}

void AllCrossingsCounter::initAtEdgeLevel(int l, int n, int p, int, const LEdge& edge,
                                          const NodeOrder& nodeOrder) {
    LPort* port = portAt(nodeOrder, l, n, p);
    // Only the source end counts, so an edge reported at both of its ports is not counted twice.
    if (!port || !hasLayer(l) || edge.getSource() != port)
        return;
    LNode* source = port->getNode();
    LPort* target = edge.getTarget();
    LNode* targetNode = target ? target->getNode() : nullptr;
    if (source && targetNode && source->getLayer() && targetNode->getLayer() &&
        source->getLayer() == targetNode->getLayer())
        ++inLayerEdgeCounts[static_cast<std::size_t>(l)];
}

// Must follow the last port callback, as nPorts fixes the size of the position array, and the last
// edge callback, as the in-layer counts are handed over here.
void AllCrossingsCounter::initAfterTraversal() {
    std::vector<std::int64_t> positions(static_cast<std::size_t>(nPorts), 0);
    hyperedgeCrossingsCounter = std::make_unique<HyperedgeCrossingsCounter>(
        inLayerEdgeCounts, hasNorthSouthPorts, positions);
    crossingCounter = std::make_unique<CrossingsCounter>(positions);
}

std::int64_t AllCrossingsCounter::countAllCrossings(const NodeOrder& order) {
    if (order.empty() || !crossingCounter)
        return 0;
    // The outermost sides belong to no gap and are added here. For three layers that is west of
    // layer 0 and east of layer 2; the loop covers gaps 0-1 and 1-2.
    std::int64_t crossings =
        crossingCounter->countInLayerCrossingsOnSide(order.front(), PortSide::WEST) +
        crossingCounter->countInLayerCrossingsOnSide(order.back(), PortSide::EAST);
    for (int l = 0; l < static_cast<int>(order.size()); ++l)
        crossings += countCrossingsAt(l, order);
    return crossings;
}

std::int64_t AllCrossingsCounter::countCrossingsAt(int l, const NodeOrder& order) {
    // An order with more layers than the one the counter was prepared for has no flags for the
    // extra layers; those are left out rather than read past the flags.
    if (l < 0 || l >= static_cast<int>(order.size()) || !hasLayer(l))
        return 0;
    std::int64_t total = 0;
    const auto& layer = order[static_cast<std::size_t>(l)];
    if (l + 1 < static_cast<int>(order.size())) {
        const auto& next = order[static_cast<std::size_t>(l + 1)];
        if (hasHyperEdgesEastOfIndex[static_cast<std::size_t>(l)]) {
            if (hyperedgeCrossingsCounter)
                total = hyperedgeCrossingsCounter->countCrossings(layer, next);
            // In this branch the in-layer crossings on the two sides facing the gap are added
            // separately; the plain branch relies on a single call.
            if (crossingCounter)
                total += crossingCounter->countInLayerCrossingsOnSide(layer, PortSide::EAST) +
                         crossingCounter->countInLayerCrossingsOnSide(next, PortSide::WEST);
        } else if (crossingCounter) {
            total = crossingCounter->countCrossingsBetweenLayers(layer, next);
        }
    }
    // Stands outside the gap test, so the last layer's north/south crossings are included too.
    if (hasNorthSouthPorts[static_cast<std::size_t>(l)] && crossingCounter)
        total += crossingCounter->countNorthSouthPortCrossingsInLayer(layer);
    return total;
}

} // namespace layout
