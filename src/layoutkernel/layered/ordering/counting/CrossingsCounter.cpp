/*
 * Counts crossings by laying ports out on a line of positions and sweeping them in ascending
 * order, so that each edge becomes an arc and two arcs cross when their ends interleave. Whole
 * counts number the ports, build a tree of matching size and sweep at once. The pair counts
 * instead reuse the numbering and tree left by initForCountingBetween or
 * initPortPositionsForInLayerCrossings, so the matching one must run first; without a tree the
 * sweeps return 0. Positions are stored by port id in an array that other counters may share,
 * which is why the pair counts undo their trial swaps.
 */
#include "layoutkernel/layered/ordering/counting/CrossingsCounter.hpp"

#include "layoutkernel/layered/graph/InternalProperties.hpp"

#include <algorithm>

namespace layout {

// ---------------------------------------------------------------------------------------------
// Fenwick tree

void BinaryIndexedTree::init(std::int64_t capacity) {
    maxNum = std::max<std::int64_t>(capacity, 0);
    // Slot 0 stays unused because the walks below are 1-based: adding the lowest set bit to 0
    // would not advance.
    binarySums.assign(static_cast<std::size_t>(maxNum) + 1, 0);
    numsPerIndex.assign(static_cast<std::size_t>(maxNum), 0);
    sizeValue = 0;
}

void BinaryIndexedTree::add(std::int64_t index) {
    if (index < 0 || index >= maxNum)
        return;
    ++sizeValue;
    ++numsPerIndex[static_cast<std::size_t>(index)];
    // Each step goes to the next slot whose range covers the index. With capacity 8, index 4
    // starts at slot 5 and raises slots 5, 6 and 8.
    for (std::int64_t i = index + 1; i <= maxNum; i += i & -i)
        ++binarySums[static_cast<std::size_t>(i)];
}

std::int64_t BinaryIndexedTree::rank(std::int64_t index) const {
    std::int64_t sum = 0;
    // The index serves as a prefix length, so values at the index itself are left out. For index 5
    // the slots 5 and 4 are summed, which together cover the indices 0 to 4.
    for (std::int64_t i = std::min(index, maxNum); i > 0; i &= i - 1)
        sum += binarySums[static_cast<std::size_t>(i)];
    return sum;
}

void BinaryIndexedTree::removeAll(std::int64_t index) {
    if (index < 0 || index >= maxNum)
        return;
    // The count per index lets one walk take out all values there, however many edges end at the
    // port.
    const std::int64_t count = numsPerIndex[static_cast<std::size_t>(index)];
    if (count == 0)
        return;
    numsPerIndex[static_cast<std::size_t>(index)] = 0;
    sizeValue -= count;
    for (std::int64_t i = index + 1; i <= maxNum; i += i & -i)
        binarySums[static_cast<std::size_t>(i)] -= count;
}

void BinaryIndexedTree::clear() {
    init(maxNum);
}

// ---------------------------------------------------------------------------------------------
// Helpers

std::vector<LPortRef> CrossMinUtil::inNorthSouthEastWestOrder(LNode& node, PortSide side) {
    switch (side) {
    case PortSide::NORTH:
    case PortSide::EAST:
        return node.getPortSideView(side);
    case PortSide::SOUTH:
    case PortSide::WEST: {
        auto ports = node.getPortSideView(side);
        std::reverse(ports.begin(), ports.end());
        return ports;
    }
    case PortSide::UNDEFINED:
        break;
    }
    return {};
}

namespace {

Layer* layerOf(const LPort* port) {
    LNode* node = port ? port->getNode() : nullptr;
    return node ? node->getLayer() : nullptr;
}

bool isInLayer(const LEdge& edge) {
    Layer* source = layerOf(edge.getSource());
    Layer* target = layerOf(edge.getTarget());
    // The null checks matter: without them two ends that have no layer would compare equal and
    // pass for an in-layer edge.
    return source && target && source == target;
}

LPort* oppositeOf(const LEdge& edge, LPort* port) {
    LPort* other = edge.getSource() == port ? edge.getTarget() : edge.getSource();
    // For an edge with a missing end the port itself is returned. Its position is then not greater
    // than the current one, so the sweeps drop the edge.
    return other ? other : port;
}

/// Incoming edges first, then outgoing, each in list order: the order every sweep visits.
template <typename F> void forEachEdge(const LPort& port, F&& visit) {
    for (const auto& edge : port.incomingEdges)
        visit(*edge);
    for (const auto& edge : port.outgoingEdges)
        visit(*edge);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Counter

CrossingsCounter::CrossingsCounter() : positions(std::make_shared<SharedIntArray>()) {}

CrossingsCounter::CrossingsCounter(std::shared_ptr<SharedIntArray> portPositions)
    : positions(portPositions ? std::move(portPositions) : std::make_shared<SharedIntArray>()) {}

CrossingsCounter::CrossingsCounter(const std::vector<std::int64_t>& portPositions)
    : positions(std::make_shared<SharedIntArray>()) {
    positions->values = portPositions;
}

std::int64_t CrossingsCounter::positionOf(const LPort& port) const {
    if (port.id < 0 || port.id >= static_cast<std::int64_t>(positions->count()))
        return 0;
    return positions->values[static_cast<std::size_t>(port.id)];
}

void CrossingsCounter::setPosition(const LPort& port, std::int64_t position) {
    if (port.id >= 0 && port.id < static_cast<std::int64_t>(positions->count()))
        positions->values[static_cast<std::size_t>(port.id)] = position;
}

// Gives the number of ports the node had in the last in-layer numbering. Lookup is by node id, so
// ids must be the node's own index within that layer's range; an id outside it reads as 0, and
// switchNodes then shifts the other node by nothing.
std::int64_t CrossingsCounter::nodeCardinality(const LNode& node) const {
    if (node.id < 0 || node.id >= static_cast<std::int64_t>(nodeCardinalities.size()))
        return 0;
    return nodeCardinalities[static_cast<std::size_t>(node.id)];
}

void CrossingsCounter::assignPortPositions(const std::vector<LNodeRef>& nodes,
                                           std::vector<LPortRef>& ports, PortSide side,
                                           bool topDown, bool recordCardinalities) {
    // Numbering continues after the ports already in the list, which lets two calls with one list
    // form a single line. Left ports a, b and right ports c, d, both from top to bottom, become a
    // 0, b 1, d 2, c 3.
    auto next = static_cast<std::int64_t>(ports.size());
    if (recordCardinalities)
        nodeCardinalities.assign(nodes.size(), 0);
    const std::size_t n = nodes.size();
    for (std::size_t k = 0; k < n; ++k) {
        LNode& node = *nodes[topDown ? k : n - 1 - k];
        auto sidePorts = node.getPortSideView(side);
        // One pass walks down the left side and up the right side, so each side's ports are
        // numbered in the direction the pass meets them.
        if ((side == PortSide::EAST && !topDown) || (side != PortSide::EAST && topDown))
            std::reverse(sidePorts.begin(), sidePorts.end());
        if (recordCardinalities && node.id >= 0 &&
            node.id < static_cast<std::int64_t>(nodeCardinalities.size()))
            nodeCardinalities[static_cast<std::size_t>(node.id)] =
                static_cast<std::int64_t>(sidePorts.size());
        for (auto& port : sidePorts) {
            // The position has to be written first, because the next line moves the reference
            // away.
            setPosition(*port, next++);
            ports.push_back(std::move(port));
        }
    }
}

// Prepares countCrossingsBetweenPortsInBothOrders. The port list is dropped; what remains is the
// stored positions and an empty tree large enough for both layers.
void CrossingsCounter::initForCountingBetween(const std::vector<LNodeRef>& leftLayer,
                                              const std::vector<LNodeRef>& rightLayer) {
    std::vector<LPortRef> ports;
    assignPortPositions(leftLayer, ports, PortSide::EAST, true, false);
    assignPortPositions(rightLayer, ports, PortSide::WEST, false, false);
    indexTree = std::make_unique<BinaryIndexedTree>(static_cast<std::int64_t>(ports.size()));
}

std::vector<LPortRef>
CrossingsCounter::initPortPositionsForInLayerCrossings(const std::vector<LNodeRef>& nodes,
                                                       PortSide side) {
    std::vector<LPortRef> ports;
    // The port counts per node are recorded here because switchNodes needs them to shift whole
    // blocks of positions.
    assignPortPositions(nodes, ports, side, true, true);
    indexTree = std::make_unique<BinaryIndexedTree>(static_cast<std::int64_t>(ports.size()));
    return ports;
}

std::int64_t
CrossingsCounter::countCrossingsBetweenLayers(const std::vector<LNodeRef>& leftLayer,
                                              const std::vector<LNodeRef>& rightLayer) {
    std::vector<LPortRef> ports;
    assignPortPositions(leftLayer, ports, PortSide::EAST, true, false);
    assignPortPositions(rightLayer, ports, PortSide::WEST, false, false);
    indexTree = std::make_unique<BinaryIndexedTree>(static_cast<std::int64_t>(ports.size()));
    // The list was filled in position order, so it can be swept without sorting.
    return sweepBetweenLayerPorts(ports);
}

std::int64_t CrossingsCounter::countInLayerCrossingsOnSide(const std::vector<LNodeRef>& nodes,
                                                           PortSide side) {
    return sweepInLayerPorts(initPortPositionsForInLayerCrossings(nodes, side));
}

std::int64_t
CrossingsCounter::countNorthSouthPortCrossingsInLayer(const std::vector<LNodeRef>& layer) {
    auto ports = assignNorthSouthPositions(layer);
    indexTree = std::make_unique<BinaryIndexedTree>(static_cast<std::int64_t>(ports.size()));
    return sweepNorthSouthPorts(ports);
}

std::int64_t CrossingsCounter::rankAndPush(std::int64_t end, std::int64_t weight) {
    // A far end the current numbering did not reach keeps a stale position that may lie beyond
    // the tree; such an edge is left out of the count rather than written past the tree.
    if (end >= indexTree->capacity())
        return 0;
    // The end waits here until its port is finished, so edges of one port are not counted against
    // each other. If ends 3 and 5 of the same port went straight into the tree, ranking 5 would
    // find 3 and report a crossing.
    ends.push_back(end);
    return weight * indexTree->rank(end);
}

void CrossingsCounter::popEnds() {
    while (!ends.empty()) {
        indexTree->add(ends.back());
        ends.pop_back();
    }
}

std::int64_t CrossingsCounter::sweepBetweenLayerPorts(const std::vector<LPortRef>& ports) {
    if (!indexTree || ports.empty())
        return 0;
    std::int64_t crossings = 0;
    for (const auto& port : ports) {
        const std::int64_t at = positionOf(*port);
        // Arcs ending here are closed before new ones are ranked; otherwise each would count as
        // crossing the edges that start at this port.
        indexTree->removeAll(at);
        forEachEdge(*port, [&](const LEdge& edge) {
            const std::int64_t end = positionOf(*oppositeOf(edge, port.get()));
            // An edge is met at both of its ports and counted only at the earlier one. For edges 0
            // to 2 and 1 to 3, port 1 ranks end 3, finds the open end 2 and adds one crossing. For
            // 0 to 3 and 1 to 2 the arcs are nested and nothing is added.
            if (end > at)
                crossings += rankAndPush(end, 1);
        });
        popEnds();
    }
    return crossings;
}

std::int64_t CrossingsCounter::sweepInLayerPorts(const std::vector<LPortRef>& ports) {
    if (!indexTree || ports.empty())
        return 0;
    std::int64_t crossings = 0;
    for (const auto& port : ports) {
        const std::int64_t at = positionOf(*port);
        indexTree->removeAll(at);
        std::int64_t betweenLayerEdges = 0;
        forEachEdge(*port, [&](const LEdge& edge) {
            if (isInLayer(edge)) {
                const std::int64_t end = positionOf(*oppositeOf(edge, port.get()));
                if (end > at)
                    crossings += rankAndPush(end, 1);
            } else {
                ++betweenLayerEdges;
            }
        });
        // Every edge leaving this port for another layer crosses each in-layer arc spanning it.
        crossings += indexTree->size() * betweenLayerEdges;
        // The port's own arcs enter the tree only after the multiplication, or they would count as
        // spanning the port they start from. With an arc from 0 to 2 and two edges leaving port 1
        // for another layer, port 1 adds 1 * 2 = 2.
        popEnds();
    }
    return crossings;
}

// Lays out dummies and real ports so that the line runs down the west ends, through a normal
// node's north ports and back up the east ends. With dummies A above B, each having a west and an
// east port, over a node with north ports p and q in one unit, the positions are A west 0, B west
// 1, p 2, q 3, B east 4, A east 5.
std::vector<LPortRef>
CrossingsCounter::assignNorthSouthPositions(const std::vector<LNodeRef>& layer) {
    std::vector<LPortRef> ports;
    std::vector<LNode*> pending;
    std::int64_t next = 0;
    bool hasLastUnit = false;
    LNode* lastUnit = nullptr;
    auto number = [&](const LPortRef& port) {
        setPosition(*port, next++);
        ports.push_back(port);
    };
    for (const auto& nodeRef : layer) {
        LNode& node = *nodeRef;
        const Value* unitValue = node.find(InternalProperties::IN_LAYER_LAYOUT_UNIT.id());
        LNode* unit = unitValue ? elementIn<LNode>(*unitValue) : nullptr;
        // Entering another layout unit closes the east ends still waiting from the last one. The
        // unit's own node is excepted, since its north ports must be numbered before that flush. A
        // node without the property neither flushes nor changes the remembered unit.
        if (hasLastUnit && &node != lastUnit && unitValue && unit != lastUnit)
            next = flushPendingNodes(pending, ports, PortSide::EAST, next);
        if (unitValue) {
            hasLastUnit = unit != nullptr;
            lastUnit = unit;
        }
        switch (node.type) {
        case NodeType::northSouthPort: {
            auto west = node.getPortSideView(PortSide::WEST);
            if (!west.empty())
                number(west.front());
            if (!node.getPortSideView(PortSide::EAST).empty())
                pending.push_back(&node);
            break;
        }
        case NodeType::longEdge: {
            for (const auto& port : node.getPortSideView(PortSide::WEST))
                number(port);
            for (std::size_t i = node.getPortSideView(PortSide::EAST).size(); i > 0; --i)
                pending.push_back(&node);
            break;
        }
        case NodeType::normal: {
            for (const auto& port : node.getPortSideView(PortSide::NORTH))
                if (port->find(InternalProperties::PORT_DUMMY.id()))
                    number(port);
            // The flush belongs between north and south ports: waiting east ends come from nodes
            // above, while those of the nodes below are collected afterwards.
            next = flushPendingNodes(pending, ports, PortSide::EAST, next);
            for (const auto& port : node.getPortSideView(PortSide::SOUTH))
                if (port->find(InternalProperties::PORT_DUMMY.id()))
                    number(port);
            break;
        }
        default:
            break;
        }
    }
    flushPendingNodes(pending, ports, PortSide::EAST, next);
    return ports;
}

std::int64_t CrossingsCounter::flushPendingNodes(std::vector<LNode*>& pending,
                                                 std::vector<LPortRef>& ports, PortSide side,
                                                 std::int64_t next) {
    // Taking nodes from the back numbers the lowest one first, so the east ends run upwards,
    // opposite to the west ends.
    while (!pending.empty()) {
        LNode* node = pending.back();
        pending.pop_back();
        auto sidePorts = node->getPortSideView(side);
        if (!sidePorts.empty()) {
            setPosition(*sidePorts.front(), next++);
            ports.push_back(sidePorts.front());
        }
    }
    return next;
}

std::int64_t CrossingsCounter::sweepNorthSouthPorts(const std::vector<LPortRef>& ports) {
    if (!indexTree || ports.empty())
        return 0;
    std::int64_t crossings = 0;
    // Dummies and real ports are linked through properties and not by edges, so the far ends are
    // gathered here first, each with the degree used as its weight.
    std::vector<std::pair<LPort*, std::int64_t>> targets;
    for (const auto& port : ports) {
        const std::int64_t at = positionOf(*port);
        indexTree->removeAll(at);
        targets.clear();
        if (LNode* owner = port->getNode()) {
            switch (owner->type) {
            case NodeType::northSouthPort:
                if (auto* origin = elementIn<LPort>(port->getProperty(
                        static_cast<const IProperty&>(InternalProperties::ORIGIN))))
                    targets.emplace_back(origin, port->getDegree());
                break;
            case NodeType::longEdge:
                for (const auto& other : owner->ports)
                    if (other.get() != port.get()) {
                        targets.emplace_back(other.get(), other->getDegree());
                        break;
                    }
                break;
            case NodeType::normal:
                if (auto* dummy = elementIn<LNode>(port->getProperty(
                        static_cast<const IProperty&>(InternalProperties::PORT_DUMMY))))
                    for (const auto& other : dummy->ports)
                        targets.emplace_back(other.get(), other->getDegree());
                break;
            default:
                break;
            }
        }
        for (const auto& [target, degree] : targets) {
            // If dummy ports at 0 and 1 lead to north ports at 2 and 3, the second finds one open
            // end below 3 and adds its degree: 1 for a single edge, 2 for a pair.
            const std::int64_t end = positionOf(*target);
            if (end > at)
                crossings += rankAndPush(end, degree);
        }
        popEnds();
    }
    return crossings;
}

// Works on a copy, so the callers can sort the same collection again after the swap.
std::vector<LPortRef> CrossingsCounter::sortedByPosition(std::vector<LPortRef> ports) const {
    std::stable_sort(ports.begin(), ports.end(), [this](const LPortRef& a, const LPortRef& b) {
        return positionOf(*a) < positionOf(*b);
    });
    return ports;
}

// Requires the in-layer numbering for the same side, and nodes that are neighbours in it. The
// first result is for the stored order, the second for the swapped one.
Pair<std::int64_t, std::int64_t>
CrossingsCounter::countInLayerCrossingsBetweenNodesInBothOrders(LNode& upperNode, LNode& lowerNode,
                                                                PortSide side) {
    std::vector<LPortRef> ports;
    auto collect = [&ports](LPort* port) {
        // A port reached through several edges must be listed once, since a second visit would
        // count its edges again.
        for (const auto& known : ports)
            if (known.get() == port)
                return;
        ports.push_back(port->shared());
    };
    for (LNode* node : {&upperNode, &lowerNode})
        for (const auto& port : CrossMinUtil::inNorthSouthEastWestOrder(*node, side))
            forEachEdge(*port, [&](const LEdge& edge) {
                if (edge.isSelfLoop())
                    return;
                collect(port.get());
                if (isInLayer(edge))
                    collect(oppositeOf(edge, port.get()));
            });

    Pair<std::int64_t, std::int64_t> result;
    result.first = sweepInLayerPorts(sortedByPosition(ports));
    switchNodes(upperNode, lowerNode, side);
    // An arc may end at a port outside the collected list and so remain open after the sweep. Left
    // in the tree, it would be counted in the second order.
    if (indexTree)
        indexTree->clear();
    result.second = sweepInLayerPorts(sortedByPosition(ports));
    // Swapping with the roles reversed restores the stored positions.
    switchNodes(lowerNode, upperNode, side);
    if (indexTree)
        indexTree->clear();
    return result;
}

// Requires the numbering from initForCountingBetween. With the upper port at 0 leading to 2 and
// the lower at 1 leading to 3, the result is 1 as stored and 0 after the swap.
Pair<std::int64_t, std::int64_t>
CrossingsCounter::countCrossingsBetweenPortsInBothOrders(LPort& upperPort, LPort& lowerPort) {
    std::vector<LPortRef> ports;
    auto collect = [&ports](LPort* port) {
        for (const auto& known : ports)
            if (known.get() == port)
                return;
        ports.push_back(port->shared());
    };
    for (LPort* port : {&upperPort, &lowerPort}) {
        collect(port);
        forEachEdge(*port, [&](const LEdge& edge) {
            if (edge.getSource() != edge.getTarget())
                collect(oppositeOf(edge, port));
        });
    }

    Pair<std::int64_t, std::int64_t> result;
    result.first = sweepBetweenLayerPorts(sortedByPosition(ports));
    if (indexTree)
        indexTree->clear();
    switchPorts(upperPort, lowerPort);
    result.second = sweepBetweenLayerPorts(sortedByPosition(ports));
    if (indexTree)
        indexTree->clear();
    switchPorts(upperPort, lowerPort);
    return result;
}

// Valid only if the two nodes' ports form adjoining blocks, upper first. Upper ports at 4 and 5
// with lower ports at 6, 7 and 8 become 7 and 8, and 4, 5 and 6; the order within each node is
// kept.
void CrossingsCounter::switchNodes(LNode& wasUpper, LNode& wasLower, PortSide side) {
    const std::int64_t lowerCount = nodeCardinality(wasLower);
    const std::int64_t upperCount = nodeCardinality(wasUpper);
    for (const auto& port : CrossMinUtil::inNorthSouthEastWestOrder(wasUpper, side))
        setPosition(*port, positionOf(*port) + lowerCount);
    for (const auto& port : CrossMinUtil::inNorthSouthEastWestOrder(wasLower, side))
        setPosition(*port, positionOf(*port) - upperCount);
}

void CrossingsCounter::switchPorts(LPort& topPort, LPort& bottomPort) {
    // Both positions are read before either is written, and a second call with the same ports
    // undoes the first.
    const std::int64_t top = positionOf(topPort);
    const std::int64_t bottom = positionOf(bottomPort);
    setPosition(topPort, bottom);
    setPosition(bottomPort, top);
}

} // namespace layout
