/*
 * Works out the crossings between two neighbouring nodes in their given order and after a swap,
 * and leaves both numbers in fields for the getters. The constructor numbers the ports once;
 * countCrossings then clears the results and tries three cases that exclude one another by node
 * type. The stored port positions matter when both nodes are dummies of one origin node, while the
 * other cases use sides and port counts. The results hold until the next countCrossings call.
 */
#include "layoutkernel/layered/ordering/counting/NorthSouthEdgeNeighbouringNodeCrossingsCounter.hpp"

#include "layoutkernel/layered/graph/InternalProperties.hpp"
#include "layoutkernel/layered/ordering/counting/CrossingsCounter.hpp"

namespace layout {

namespace {

const Value& property(const LGraphElement& element, const IProperty& p) {
    return element.getProperty(p);
}

/// The incoming plus outgoing edges of the node's first port on the side; 0 without one.
std::int64_t degreeOfFirstPort(LNode& node, PortSide side) {
    auto ports = CrossMinUtil::inNorthSouthEastWestOrder(node, side);
    return ports.empty() ? 0 : ports.front()->getDegree();
}

std::int64_t portDummyCount(LNode& node, PortSide side) {
    std::int64_t count = 0;
    for (const auto& port : node.getPortSideView(side))
        if (port->find(InternalProperties::PORT_DUMMY.id()))
            ++count;
    return count;
}

} // namespace

NorthSouthEdgeNeighbouringNodeCrossingsCounter::NorthSouthEdgeNeighbouringNodeCrossingsCounter(
    const std::vector<LNodeRef>& nodes)
    : layer(nodes) {
    for (const auto& node : layer) {
        std::int64_t south = 0;
        // South and north each restart at 0, so two positions are comparable only for ports on the
        // same side of the same node.
        for (const auto& port : CrossMinUtil::inNorthSouthEastWestOrder(*node, PortSide::SOUTH))
            portPositions[port.get()] = south++;
        std::int64_t north = 0;
        for (const auto& port : CrossMinUtil::inNorthSouthEastWestOrder(*node, PortSide::NORTH))
            portPositions[port.get()] = north++;
    }
}

void NorthSouthEdgeNeighbouringNodeCrossingsCounter::countCrossings(LNode& upper, LNode& lower) {
    // Cleared first because the cases assign only the values they know, and a pair that matches
    // none must report 0 for both orders.
    upperLowerCrossings = 0;
    lowerUpperCrossings = 0;
    processIfTwoNorthSouthNodes(upper, lower);
    processIfNorthSouthLongEdgeDummyCombination(upper, lower);
    processIfNormalNodeWithNSPortsAndLongEdgeDummy(upper, lower);
}

void NorthSouthEdgeNeighbouringNodeCrossingsCounter::processIfTwoNorthSouthNodes(LNode& upper,
                                                                                 LNode& lower) {
    if (upper.type != NodeType::northSouthPort || lower.type != NodeType::northSouthPort ||
        upper.ports.empty() || lower.ports.empty())
        return;
    const IProperty& origin = InternalProperties::ORIGIN;
    if (elementIn<LNode>(property(upper, origin)) != elementIn<LNode>(property(lower, origin)))
        return;
    const bool northern = isNorthern(upper);
    // The origin node lies below its northern dummies, so the upper one is further away; for
    // southern dummies it is the lower one.
    LNode& further = northern ? upper : lower;
    LNode& closer = northern ? lower : upper;
    if (positionOf(originPortOf(closer)) < positionOf(originPortOf(further))) {
        // The line from the further dummy to the node has to pass the closer dummy. A smaller
        // position is treated as lying further west, so here that line passes east of the closer
        // dummy and crosses its east edges; after a swap the other line crosses the west edges of
        // the further one. Degrees of 2 east and 1 west give 2 and 1.
        upperLowerCrossings = degreeOfFirstPort(closer, PortSide::EAST);
        lowerUpperCrossings = degreeOfFirstPort(further, PortSide::WEST);
    } else {
        upperLowerCrossings = degreeOfFirstPort(closer, PortSide::WEST);
        lowerUpperCrossings = degreeOfFirstPort(further, PortSide::EAST);
    }
}

void NorthSouthEdgeNeighbouringNodeCrossingsCounter::processIfNorthSouthLongEdgeDummyCombination(
    LNode& upper, LNode& lower) {
    if (upper.type == NodeType::northSouthPort && lower.type == NodeType::longEdge) {
        // A northern dummy above the long edge has to reach down through it to its node, while a
        // southern one crosses it only when swapped below. The count is 1 however many edges the
        // dummy has.
        if (isNorthern(upper))
            upperLowerCrossings = 1;
        else
            lowerUpperCrossings = 1;
    } else if (lower.type == NodeType::northSouthPort && upper.type == NodeType::longEdge) {
        if (isNorthern(lower))
            lowerUpperCrossings = 1;
        else
            upperLowerCrossings = 1;
    }
}

void NorthSouthEdgeNeighbouringNodeCrossingsCounter::processIfNormalNodeWithNSPortsAndLongEdgeDummy(
    LNode& upper, LNode& lower) {
    if (upper.type == NodeType::normal && lower.type == NodeType::longEdge) {
        // A long edge below the node cuts the connection of each south port that has a dummy, and
        // one above it those of the north ports. Two such south ports and one north port give 2
        // and 1.
        upperLowerCrossings = portDummyCount(upper, PortSide::SOUTH);
        lowerUpperCrossings = portDummyCount(upper, PortSide::NORTH);
    } else if (lower.type == NodeType::normal && upper.type == NodeType::longEdge) {
        upperLowerCrossings = portDummyCount(lower, PortSide::NORTH);
        lowerUpperCrossings = portDummyCount(lower, PortSide::SOUTH);
    }
}

LPort& NorthSouthEdgeNeighbouringNodeCrossingsCounter::originPortOf(LNode& dummy) const {
    // Callers make sure the dummy has a port.
    LPort& first = *dummy.ports.front();
    // Without an origin port the dummy's own port stands in, and side and position are then taken
    // from it.
    if (LPort* origin = elementIn<LPort>(property(first, InternalProperties::ORIGIN)))
        return *origin;
    return first;
}

bool NorthSouthEdgeNeighbouringNodeCrossingsCounter::isNorthern(LNode& dummy) const {
    // The emptiness test must come first because originPortOf takes the front port. A dummy
    // without ports is handled like a southern one.
    return !dummy.ports.empty() && originPortOf(dummy).side == PortSide::NORTH;
}

std::int64_t NorthSouthEdgeNeighbouringNodeCrossingsCounter::positionOf(const LPort& port) const {
    auto found = portPositions.find(&port);
    // A port the constructor did not number shares position 0 with the first port of a side.
    return found == portPositions.end() ? 0 : found->second;
}

} // namespace layout
