/*
 * Orders the ports around nodes so that their edges cross less between neighbouring layers. In a
 * sweep step the fixed layer's ports are ranked, the free layer's nodes turn those ranks into port
 * barycenters and sort their port lists, and the free layer is then ranked so that the fixed
 * layer's facing ports can be sorted in return. Ranks and barycenters are stored by port id and
 * node positions by layer id and node id, so the numbering calls must follow init and precede the
 * sweeps. The two subclasses differ in how much of the rank scale a node takes up.
 */
#include "layoutkernel/layered/ordering/BarycenterPortDistributor.hpp"

#include "layoutkernel/layered/graph/InternalProperties.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"

#include <algorithm>

namespace layout {

namespace {

std::size_t layerSize(const LNode& node) {
    Layer* layer = node.getLayer();
    return layer ? layer->nodes.size() : 0;
}

// A node without the property, or with another constraint, may have its ports reordered, though
// within their sides, since sortPorts does not change a port's side.
bool orderIsFixed(const LNode& node) {
    auto constraints =
        node.getProperty(static_cast<const IProperty&>(LayeredOptions::PORT_CONSTRAINTS))
            .as<PortConstraints>();
    return constraints && (*constraints == PortConstraints::fixedOrder ||
                           *constraints == PortConstraints::fixedRatio ||
                           *constraints == PortConstraints::fixedPos);
}

} // namespace

// Port numbering restarts at 0 here, so ids given out before this call no longer match the arrays.
void AbstractBarycenterPortDistributor::init(std::int64_t numLayers) {
    nodePositions.assign(static_cast<std::size_t>(std::max<std::int64_t>(numLayers, 0)), {});
    portRanks.clear();
    portBarycenter.clear();
    inLayerPorts.clear();
    minBarycenter = maxBarycenter = 0;
    nPorts = 0;
}

// Growing keeps existing values and starts new ones at 0. It may also move the arrays, so callers
// take references into them after this call, not before.
void AbstractBarycenterPortDistributor::ensurePortArraysContain(std::int64_t portId) {
    if (portId < 0)
        return;
    const auto needed = static_cast<std::size_t>(portId) + 1;
    if (portRanks.size() < needed)
        portRanks.resize(needed, 0);
    if (portBarycenter.size() < needed)
        portBarycenter.resize(needed, 0);
}

void AbstractBarycenterPortDistributor::ensureNodePositionRow(std::int64_t layerId,
                                                              std::size_t nodeCount) {
    if (layerId < 0)
        return;
    if (nodePositions.size() <= static_cast<std::size_t>(layerId))
        nodePositions.resize(static_cast<std::size_t>(layerId) + 1);
    auto& row = nodePositions[static_cast<std::size_t>(layerId)];
    if (row.size() < nodeCount)
        row.resize(nodeCount, 0);
}

// A write to an id beyond the array enlarges it, while the read functions below return 0 for such
// an id and leave the array alone.
void AbstractBarycenterPortDistributor::setPortRank(std::int64_t index, float value) {
    if (index < 0)
        return;
    ensurePortArraysContain(index);
    portRanks[static_cast<std::size_t>(index)] = value;
}

float AbstractBarycenterPortDistributor::rankOfPort(const LPort& port) const {
    if (port.id < 0 || port.id >= static_cast<std::int64_t>(portRanks.size()))
        return 0;
    return portRanks[static_cast<std::size_t>(port.id)];
}

float AbstractBarycenterPortDistributor::barycenterOf(const LPort& port) const {
    if (port.id < 0 || port.id >= static_cast<std::int64_t>(portBarycenter.size()))
        return 0;
    return portBarycenter[static_cast<std::size_t>(port.id)];
}

// Falls back to 0 when the layer or node has no valid id, which cannot be told apart from the
// first position.
std::int64_t AbstractBarycenterPortDistributor::positionOf(const LNode& node) const {
    Layer* layer = node.getLayer();
    if (!layer || layer->id < 0 || layer->id >= static_cast<std::int64_t>(nodePositions.size()))
        return 0;
    const auto& row = nodePositions[static_cast<std::size_t>(layer->id)];
    if (node.id < 0 || node.id >= static_cast<std::int64_t>(row.size()))
        return 0;
    return row[static_cast<std::size_t>(node.id)];
}

// Records where each node stands now. The node id is the fixed key and k the changing value: if
// the node with id 2 has moved to the front, entry 2 of its layer's row becomes 0.
void AbstractBarycenterPortDistributor::updateNodePositions(const NodeOrder& nodeOrder,
                                                            int currentIndex) {
    if (currentIndex < 0 || currentIndex >= static_cast<int>(nodeOrder.size()))
        return;
    const auto& layer = nodeOrder[static_cast<std::size_t>(currentIndex)];
    for (std::size_t k = 0; k < layer.size(); ++k) {
        LNode& node = *layer[k];
        Layer* owner = node.getLayer();
        if (!owner || owner->id < 0 || node.id < 0)
            continue;
        // Makes the row long enough for ids beyond the number of nodes in the layer, so the write
        // below stays in bounds.
        ensureNodePositionRow(owner->id,
                              std::max(layer.size(), static_cast<std::size_t>(node.id) + 1));
        nodePositions[static_cast<std::size_t>(owner->id)][static_cast<std::size_t>(node.id)] =
            static_cast<std::int64_t>(k);
    }
}

// Expects the layer at currentIndex to be in its new order already, since positions and ranks are
// read from that order. The result is false on every path.
bool AbstractBarycenterPortDistributor::distributePortsWhileSweeping(NodeOrder& nodeOrder,
                                                                     int currentIndex,
                                                                     bool isForwardSweep) {
    if (currentIndex < 0 || currentIndex >= static_cast<int>(nodeOrder.size()))
        return false;
    updateNodePositions(nodeOrder, currentIndex);
    const auto& freeLayer = nodeOrder[static_cast<std::size_t>(currentIndex)];
    // Going forward the fixed layer lies to the west, so the free layer's WEST ports face it;
    // going backward it is the EAST ports.
    const PortSide side = isForwardSweep ? PortSide::WEST : PortSide::EAST;
    const int last = std::max(static_cast<int>(nodeOrder.size()) - 1, 0);
    const bool firstLayer = isForwardSweep ? currentIndex == 0 : currentIndex == last;
    // The starting layer has no fixed layer behind it, so its ports are sorted with whatever ranks
    // are stored at this point.
    if (firstLayer) {
        for (const auto& node : freeLayer)
            distributePorts(*node, side);
        return false;
    }
    const auto& fixedLayer =
        nodeOrder[static_cast<std::size_t>(isForwardSweep ? currentIndex - 1 : currentIndex + 1)];
    calculatePortRanks(fixedLayer, isForwardSweep ? PortType::OUTPUT : PortType::INPUT);
    for (const auto& node : freeLayer)
        distributePorts(*node, side);
    // Must follow the sorting above, because ranks are handed out along each node's port list and
    // would otherwise describe the old port order.
    calculatePortRanks(freeLayer, isForwardSweep ? PortType::INPUT : PortType::OUTPUT);
    const PortSide opposite = isForwardSweep ? PortSide::EAST : PortSide::WEST;
    // Nodes with a nested graph keep their port order on this way back.
    for (const auto& node : fixedLayer)
        if (!node->getNestedGraph())
            distributePorts(*node, opposite);
    return false;
}

// Each node starts at the sum of what the nodes before it returned, so ranks increase from node to
// node along the layer.
void AbstractBarycenterPortDistributor::calculatePortRanks(const std::vector<LNodeRef>& layer,
                                                           PortType type) {
    float sum = 0;
    for (const auto& node : layer)
        sum += calculatePortRanks(*node, sum, type);
}

// The facing side, SOUTH and NORTH are evaluated as separate groups, each with its own smallest
// and largest barycenter. One sort at the end then uses the values of all three.
void AbstractBarycenterPortDistributor::distributePorts(LNode& node, PortSide side) {
    if (orderIsFixed(node))
        return;
    distributePorts(node, node.getPorts(side));
    distributePorts(node, node.getPorts(PortSide::SOUTH));
    distributePorts(node, node.getPorts(PortSide::NORTH));
    sortPorts(node);
}

// Works in two passes, because ports with in-layer edges are placed outside the range of the other
// ports, and that range is known only after the first pass.
void AbstractBarycenterPortDistributor::distributePorts(LNode& node,
                                                        const std::vector<LPortRef>& ports) {
    inLayerPorts.clear();
    iteratePortsAndCollectInLayerPorts(node, ports);
    if (!inLayerPorts.empty())
        calculateInLayerPortsBarycenterValues(node);
}

void AbstractBarycenterPortDistributor::iteratePortsAndCollectInLayerPorts(
    LNode& node, const std::vector<LPortRef>& ports) {
    // Both bounds start at 0, so the minimum is at most 0 and the maximum at least 0, even if no
    // port contributes.
    minBarycenter = maxBarycenter = 0;
    const float absurdlyLargeFloat = 2.0f * static_cast<float>(layerSize(node)) + 1.0f;
    Layer* nodeLayer = node.getLayer();
    for (const auto& portRef : ports) {
        LPort& port = *portRef;
        const bool northSouth = port.side == PortSide::NORTH || port.side == PortSide::SOUTH;
        float sum = 0;
        if (northSouth) {
            // These ports take their value from the dummy node that stands for them in a layer.
            // Without a dummy the port keeps its earlier barycenter.
            LNode* dummy = elementIn<LNode>(
                port.getProperty(static_cast<const IProperty&>(InternalProperties::PORT_DUMMY)));
            if (!dummy)
                continue;
            sum = dealWithNorthSouthPorts(absurdlyLargeFloat, port, *dummy);
        } else {
            bool inLayer = false;
            // Adds the ranks at the far ends of outgoing edges and subtracts those of incoming
            // ones. Sources of rank 2 and 4 give -6 / 2 = -3, so ports with higher-ranked sources
            // sort earlier, in keeping with input ranks, which fall along the port list. The first
            // edge within the layer stops the summing.
            auto visit = [&](const LEdge& edge, LPort* other, float sign) {
                LNode* otherNode = other ? other->getNode() : nullptr;
                if (inLayer || !otherNode || !otherNode->getLayer() || !nodeLayer)
                    return;
                if (otherNode->getLayer() == nodeLayer) {
                    inLayer = true;
                    return;
                }
                sum += sign * rankOfPort(*other);
                (void)edge;
            };
            for (const auto& edge : port.outgoingEdges)
                visit(*edge, edge->getTarget(), 1.0f);
            for (const auto& edge : port.incomingEdges)
                visit(*edge, edge->getSource(), -1.0f);
            // A single in-layer edge is enough to postpone the port, and the sum gathered so far
            // is dropped.
            if (inLayer) {
                inLayerPorts.push_back(&port);
                continue;
            }
        }
        if (port.id < 0)
            continue;
        ensurePortArraysContain(port.id);
        const auto degree = port.incomingEdges.size() + port.outgoingEdges.size();
        float& barycenter = portBarycenter[static_cast<std::size_t>(port.id)];
        // The degree counts the port's own edges. A NORTH or SOUTH port without edges takes the
        // dummy's value undivided and leaves the bounds alone; another port without edges keeps
        // its old barycenter.
        if (degree > 0) {
            barycenter = sum / static_cast<float>(degree);
            minBarycenter = std::min(barycenter, minBarycenter);
            maxBarycenter = std::max(barycenter, maxBarycenter);
        } else if (northSouth) {
            barycenter = sum;
        }
    }
}

// Turns the dummy's position into a sort value that keeps inputs and outputs apart. In a layer of
// 4 the large value is 9. On the SOUTH side outputs get 1 to 4, a port with both gets 4.5, and
// inputs get 9 down to 6. On the NORTH side inputs get 0 down to -3, both gives 0, and outputs get
// 1 to 4.
float AbstractBarycenterPortDistributor::dealWithNorthSouthPorts(float absurdlyLargeFloat,
                                                                 const LPort& port, LNode& dummy) {
    bool input = false, output = false;
    for (const auto& dummyPort : dummy.ports) {
        // A dummy may serve several ports, so the dummy ports whose origin is another port are
        // passed over.
        if (elementIn<LPort>(dummyPort->getProperty(
                static_cast<const IProperty&>(InternalProperties::ORIGIN))) != &port)
            continue;
        // A dummy port with edges in both directions counts as output; input and output are both
        // set only by separate dummy ports.
        if (!dummyPort->outgoingEdges.empty())
            output = true;
        else if (!dummyPort->incomingEdges.empty())
            input = true;
    }
    const auto pos = static_cast<float>(positionOf(dummy));
    if (input && output)
        return port.side == PortSide::NORTH ? 0.0f : absurdlyLargeFloat * 0.5f;
    if (input)
        return port.side == PortSide::NORTH ? -pos : absurdlyLargeFloat - pos;
    if (output)
        return pos + 1.0f;
    return 0.0f;
}

// Places ports with in-layer edges before or after the other ports of their group, depending on
// whether the neighbours lie above or below this node. Positions count from 1 here, so b is at
// least 1 and size - b is also at least 1, which puts the result strictly outside the bounds.
void AbstractBarycenterPortDistributor::calculateInLayerPortsBarycenterValues(LNode& node) {
    const auto idx = static_cast<float>(positionOf(node) + 1);
    const auto size = static_cast<float>(layerSize(node) + 1);
    Layer* nodeLayer = node.getLayer();
    for (LPort* port : inLayerPorts) {
        std::int64_t sum = 0, count = 0;
        // Edges that leave the layer are skipped, so a port with both kinds is placed by its
        // in-layer neighbours alone.
        auto visit = [&](LPort* other) {
            LNode* owner = other ? other->getNode() : nullptr;
            if (owner && nodeLayer && owner->getLayer() == nodeLayer) {
                sum += positionOf(*owner) + 1;
                ++count;
            }
        };
        for (const auto& edge : port->incomingEdges)
            visit(edge->getSource());
        for (const auto& edge : port->outgoingEdges)
            visit(edge->getTarget());
        if (count == 0 || port->id < 0)
            continue;
        ensurePortArraysContain(port->id);
        const float b = static_cast<float>(sum) / static_cast<float>(count);
        float& barycenter = portBarycenter[static_cast<std::size_t>(port->id)];
        // Take a layer of 4, so size is 5, a node at position 2, and bounds 0 and 2. On the EAST
        // side a neighbour at 1 gives 0 - 1 = -1 and one at 4 gives (5 - 4) + 2 = 3. The WEST side
        // is mirrored: the neighbour at 1 gives 3 and the one at 4 gives -1.
        if (port->side == PortSide::EAST)
            barycenter = b < idx ? minBarycenter - b : (size - b) + maxBarycenter;
        else if (port->side == PortSide::WEST)
            barycenter = b < idx ? b + maxBarycenter : minBarycenter - (size - b);
    }
}

// Groups the ports by side in enumerator order and sorts by barycenter within a side. Ports with
// equal barycenters keep their order. Sides not evaluated in the current call are compared by the
// values stored for them earlier.
void AbstractBarycenterPortDistributor::sortPorts(LNode& node) {
    std::stable_sort(node.ports.begin(), node.ports.end(),
                     [this](const LPortRef& a, const LPortRef& b) {
                         if (a->side != b->side)
                             return static_cast<int>(a->side) < static_cast<int>(b->side);
                         return barycenterOf(*a) < barycenterOf(*b);
                     });
    // The side ranges are unchanged by a sort that keeps sides grouped, but a list that was not
    // grouped before now is; the cache is refreshed on next use.
    node.portSidesCached = false;
}

void AbstractBarycenterPortDistributor::initAtLayerLevel(int l, const NodeOrder& nodeOrder) {
    const std::size_t count = l >= 0 && l < static_cast<int>(nodeOrder.size())
                                  ? nodeOrder[static_cast<std::size_t>(l)].size()
                                  : 0;
    ensureNodePositionRow(l, count);
}

// Node ids restart at 0 in each layer and the initial position equals the id. positionOf looks the
// row up by the layer's own id, so that id must be l for the value to be found.
void AbstractBarycenterPortDistributor::initAtNodeLevel(int l, int n, const NodeOrder& nodeOrder) {
    if (l < 0 || l >= static_cast<int>(nodeOrder.size()))
        return;
    const auto& layer = nodeOrder[static_cast<std::size_t>(l)];
    if (n < 0 || n >= static_cast<int>(layer.size()))
        return;
    layer[static_cast<std::size_t>(n)]->id = n;
    ensureNodePositionRow(l, layer.size());
    nodePositions[static_cast<std::size_t>(l)][static_cast<std::size_t>(n)] = n;
}

// Port ids run on across nodes and layers, unlike node ids, so one flat array can serve the whole
// graph.
void AbstractBarycenterPortDistributor::initAtPortLevel(int l, int n, int p,
                                                        const NodeOrder& nodeOrder) {
    if (l < 0 || l >= static_cast<int>(nodeOrder.size()))
        return;
    const auto& layer = nodeOrder[static_cast<std::size_t>(l)];
    if (n < 0 || n >= static_cast<int>(layer.size()))
        return;
    const auto& node = *layer[static_cast<std::size_t>(n)];
    if (p < 0 || p >= static_cast<int>(node.ports.size()))
        return;
    node.ports[static_cast<std::size_t>(p)]->id = nPorts++;
}

// Must come after the last port is numbered, as nPorts is then the exact array size. Ranks and
// barycenters start again at 0.
void AbstractBarycenterPortDistributor::initAfterTraversal() {
    portRanks.assign(static_cast<std::size_t>(nPorts), 0);
    portBarycenter.assign(static_cast<std::size_t>(nPorts), 0);
}

// Gives each node one unit of the scale, however many ports it has, and spreads its ports evenly
// inside that unit. A node with many ports therefore does not push later nodes further away.
float NodeRelativePortDistributor::calculatePortRanks(LNode& node, float rankSum, PortType type) {
    if (type == PortType::INPUT) {
        int inputs = 0, north = 0;
        for (const auto& port : node.ports)
            if (!port->incomingEdges.empty()) {
                ++inputs;
                if (port->side == PortSide::NORTH)
                    ++north;
            }
        // Dividing by inputs + 1 keeps the ranks strictly between rankSum and rankSum + 1 and
        // avoids a division by zero. For rankSum 2 and three inputs, one of them NORTH, the step
        // is 0.25: the NORTH port gets 2.25 and the others 2.75 and then 2.5.
        const float incr = 1.0f / static_cast<float>(inputs + 1);
        float northPos = rankSum + static_cast<float>(north) * incr;
        float restPos = (rankSum + 1.0f) - incr;
        for (const auto& port : node.ports) {
            if (port->incomingEdges.empty())
                continue;
            if (port->side == PortSide::NORTH) {
                setPortRank(port->id, northPos);
                northPos -= incr;
            } else {
                setPortRank(port->id, restPos);
                restPos -= incr;
            }
        }
    } else if (type == PortType::OUTPUT) {
        int outputs = 0;
        for (const auto& port : node.ports)
            if (!port->outgoingEdges.empty())
                ++outputs;
        // Outputs rise along the port list where inputs fall: with rankSum 2, three outputs get
        // 2.25, 2.5 and 2.75.
        const float incr = 1.0f / static_cast<float>(outputs + 1);
        float pos = rankSum;
        for (const auto& port : node.ports)
            if (!port->outgoingEdges.empty()) {
                pos += incr;
                setPortRank(port->id, pos);
            }
    }
    // A node without matching ports still takes up its unit.
    return 1.0f;
}

// Gives each matching port a whole unit and returns their number, so a node takes space according
// to its port count and one without such ports takes none.
float LayerTotalPortDistributor::calculatePortRanks(LNode& node, float rankSum, PortType type) {
    if (type == PortType::INPUT) {
        int inputs = 0, north = 0;
        for (const auto& port : node.ports)
            if (!port->incomingEdges.empty()) {
                ++inputs;
                if (port->side == PortSide::NORTH)
                    ++north;
            }
        // NORTH inputs take the lowest ranks, and both groups count down along the port list. For
        // rankSum 2 and three inputs, one of them NORTH, the NORTH port gets 3 and the others 5
        // and then 4. The return value 3 makes the next node start from 5.
        float northPos = rankSum + static_cast<float>(north);
        float restPos = rankSum + static_cast<float>(inputs);
        for (const auto& port : node.ports) {
            if (port->incomingEdges.empty())
                continue;
            if (port->side == PortSide::NORTH) {
                setPortRank(port->id, northPos);
                northPos -= 1.0f;
            } else {
                setPortRank(port->id, restPos);
                restPos -= 1.0f;
            }
        }
        return static_cast<float>(inputs);
    }
    if (type == PortType::OUTPUT) {
        // Outputs count upwards from rankSum + 1: two outputs after rankSum 2 get 3 and 4, and 2
        // is returned.
        float k = 0;
        for (const auto& port : node.ports)
            if (!port->outgoingEdges.empty()) {
                k += 1.0f;
                setPortRank(port->id, rankSum + k);
            }
        return k;
    }
    return 0.0f;
}

} // namespace layout
