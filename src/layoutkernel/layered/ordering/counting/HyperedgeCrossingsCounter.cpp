/*
 * Numbers the connecting ports of both layers in portPos, groups their edges into hyperedges by
 * shared ports, measures the span of each group per side and adds three counts. The numbering has
 * to come first, because the spans are read back from portPos, and the sort by left end has to
 * precede the inversion count. A call changes portPos: ports numbered again are overwritten and
 * the rest keep their older values. The Hyperedge objects live for the duration of one call.
 */
#include "layoutkernel/layered/ordering/counting/HyperedgeCrossingsCounter.hpp"

#include <algorithm>
#include <limits>
#include <memory>
#include <unordered_map>

namespace layout {

namespace {

// Yields null for a null port, a port without a node or a node without a layer, so callers can
// compare layers without checking each link.
Layer* hyperedgeLayerOf(const LPort* port) {
    LNode* node = port ? port->getNode() : nullptr;
    return node ? node->getLayer() : nullptr;
}

struct Hyperedge {
    /// Creation number: the stable identity order that breaks ties between hyperedges.
    std::size_t serial = 0;
    std::vector<LEdge*> edges;
    std::vector<LPort*> ports;
    std::int64_t upperLeft = 0, lowerLeft = 0, upperRight = 0, lowerRight = 0;
};

// Ties on the left end go to the smaller right end, so hyperedges with the same upper left
// position stand in ascending right order and add no inversion among themselves.
bool hyperedgeBefore(const Hyperedge* a, const Hyperedge* b) {
    if (a->upperLeft != b->upperLeft)
        return a->upperLeft < b->upperLeft;
    if (a->upperRight != b->upperRight)
        return a->upperRight < b->upperRight;
    return a->serial < b->serial;
}

enum class CornerType { UPPER, LOWER };

struct HyperedgeCorner {
    Hyperedge* hyperedge;
    std::int64_t position;
    std::int64_t oppositePosition;
    CornerType type;
};

bool cornerBefore(const HyperedgeCorner& a, const HyperedgeCorner& b) {
    if (a.position != b.position)
        return a.position < b.position;
    if (a.oppositePosition != b.oppositePosition)
        return a.oppositePosition < b.oppositePosition;
    // Serials are compared instead of addresses, which keeps the order the same from run to run.
    if (a.hyperedge != b.hyperedge)
        return a.hyperedge->serial < b.hyperedge->serial;
    // A trunk with a single port has both corners at the same place, for instance position 2 and
    // opposite position 2. Only this test puts its UPPER corner first, so that the sweep opens the
    // trunk before closing it.
    return a.type == CornerType::UPPER && b.type == CornerType::LOWER;
}

/// Trunk pairs that overlap on one side: sweeping the corners, each closing trunk crosses the
/// trunks still open.
std::int64_t overlappingTrunks(const std::vector<Hyperedge*>& hyperedges, bool left) {
    std::vector<HyperedgeCorner> corners;
    corners.reserve(hyperedges.size() * 2);
    for (Hyperedge* h : hyperedges) {
        const std::int64_t upper = left ? h->upperLeft : h->upperRight;
        const std::int64_t lower = left ? h->lowerLeft : h->lowerRight;
        corners.push_back({h, upper, lower, CornerType::UPPER});
        corners.push_back({h, lower, upper, CornerType::LOWER});
    }
    std::sort(corners.begin(), corners.end(), cornerBefore);
    std::int64_t open = 0, crossings = 0;
    for (const auto& corner : corners) {
        if (corner.type == CornerType::UPPER) {
            ++open;
        } else {
            // The closing trunk is taken out before the count is added, so it does not count
            // itself, and an overlapping pair is counted once, at the earlier close. Trunks 0 to 2
            // and 1 to 3 have corners at 0, 1, 2 and 3: the close at 2 adds 1 and the close at 3
            // adds 0.
            --open;
            crossings += open;
        }
    }
    return crossings;
}

} // namespace

HyperedgeCrossingsCounter::HyperedgeCrossingsCounter(std::vector<std::int64_t> inLayerEdgeCount,
                                                     std::vector<bool> hasNorthSouthPorts,
                                                     std::vector<std::int64_t> portPos)
    : inLayerEdgeCount(std::move(inLayerEdgeCount)),
      hasNorthSouthPorts(std::move(hasNorthSouthPorts)), portPos(std::move(portPos)) {}

std::int64_t HyperedgeCrossingsCounter::countCrossings(const std::vector<LNodeRef>& leftLayer,
                                                       const std::vector<LNodeRef>& rightLayer) {
    if (leftLayer.empty() || rightLayer.empty())
        return 0;
    // Port ids index portPos directly. A port whose id falls outside it is passed over both here
    // and when the extents are read, though the running number still advances for it.
    auto inRange = [this](const LPort& port) {
        return port.id >= 0 && port.id < static_cast<std::int64_t>(portPos.size());
    };
    auto store = [&](const LPort& port, std::int64_t position) {
        if (inRange(port))
            portPos[static_cast<std::size_t>(port.id)] = position;
    };

    // Left ports with an edge leaving the layer, top to bottom.
    std::int64_t sourceCount = 0;
    for (const auto& node : leftLayer)
        for (const auto& port : node->ports) {
            bool leaves = false;
            for (const auto& edge : port->outgoingEdges)
                if (hyperedgeLayerOf(edge->getTarget()) != node->getLayer())
                    leaves = true;
            if (leaves)
                store(*port, sourceCount++);
        }

    // Right ports with an edge arriving from another layer: within a node the north ports come
    // first, then the others, each group in reverse list order.
    std::int64_t targetCount = 0;
    for (const auto& node : rightLayer) {
        auto arrives = [&node](const LPort& port) {
            for (const auto& edge : port.incomingEdges)
                if (hyperedgeLayerOf(edge->getSource()) != node->getLayer())
                    return true;
            return false;
        };
        // Counted ahead because the loop below runs backwards and meets the other ports before the
        // north ones, so it must know how many places to leave free. This relies on the north
        // ports standing at the start of the list, since the count stops at the first other side.
        std::int64_t northInputPorts = 0;
        for (const auto& port : node->ports) {
            if (port->side != PortSide::NORTH)
                break;
            if (arrives(*port))
                ++northInputPorts;
        }
        std::int64_t otherInputPorts = 0;
        for (auto it = node->ports.rbegin(); it != node->ports.rend(); ++it) {
            if (!arrives(**it))
                continue;
            if ((*it)->side == PortSide::NORTH) {
                store(**it, targetCount++);
            } else {
                // With arriving ports N1, N2, W1, W2 in list order and targetCount 0, W2 gets 2,
                // W1 gets 3, then N2 gets 0 and N1 gets 1. The next node starts at 4.
                store(**it, targetCount + northInputPorts + otherInputPorts);
                ++otherInputPorts;
            }
        }
        targetCount += otherInputPorts;
    }

    // Gather hyperedges: edges meeting at a port belong to one.
    std::vector<std::unique_ptr<Hyperedge>> owned;
    // The hyperedges still in use, in creation order. The owned list also keeps those merged away,
    // so raw pointers stay valid and no serial is given out twice.
    std::vector<Hyperedge*> hyperedges;
    std::unordered_map<const LPort*, Hyperedge*> byPort;
    auto hyperedgeOf = [&byPort](const LPort* port) -> Hyperedge* {
        auto it = byPort.find(port);
        return it == byPort.end() ? nullptr : it->second;
    };
    for (const auto& node : leftLayer)
        for (const auto& sourceRef : node->ports) {
            LPort* source = sourceRef.get();
            for (const auto& edgeRef : source->outgoingEdges) {
                LPort* target = edgeRef->getTarget();
                if (!target || hyperedgeLayerOf(target) == node->getLayer())
                    continue;
                Hyperedge* s = hyperedgeOf(source);
                Hyperedge* t = hyperedgeOf(target);
                if (!s && !t) {
                    owned.push_back(std::make_unique<Hyperedge>());
                    Hyperedge* h = owned.back().get();
                    h->serial = owned.size() - 1;
                    hyperedges.push_back(h);
                    h->edges.push_back(edgeRef.get());
                    h->ports = {source, target};
                    byPort[source] = h;
                    byPort[target] = h;
                } else if (s && !t) {
                    s->edges.push_back(edgeRef.get());
                    s->ports.push_back(target);
                    byPort[target] = s;
                } else if (!s) {
                    t->edges.push_back(edgeRef.get());
                    t->ports.push_back(source);
                    byPort[source] = t;
                } else if (s == t) {
                    s->edges.push_back(edgeRef.get());
                } else {
                    // The edge joins two existing hyperedges, so s absorbs t. With edges a to x, b
                    // to y, c to x and c to y, the first two create separate hyperedges, c joins
                    // the first, and the last edge merges them. The ports of t must be mapped to
                    // s, or later edges at them would extend a hyperedge no longer counted.
                    s->edges.push_back(edgeRef.get());
                    for (LPort* port : t->ports)
                        byPort[port] = s;
                    s->edges.insert(s->edges.end(), t->edges.begin(), t->edges.end());
                    s->ports.insert(s->ports.end(), t->ports.begin(), t->ports.end());
                    hyperedges.erase(std::find(hyperedges.begin(), hyperedges.end(), t));
                }
            }
        }

    // Extents of each hyperedge's trunks.
    Layer* leftRef = leftLayer.front()->getLayer();
    Layer* rightRef = rightLayer.front()->getLayer();
    for (Hyperedge* h : hyperedges) {
        // The upper ends start one past the last position, so a measured port can only lower them.
        h->upperLeft = sourceCount;
        h->upperRight = targetCount;
        for (LPort* port : h->ports) {
            if (!inRange(*port))
                continue;
            const std::int64_t p = portPos[static_cast<std::size_t>(port->id)];
            Layer* layer = hyperedgeLayerOf(port);
            // Sides are told apart by the layer of the first node in each input, so the nodes of
            // one input are expected to share a layer. Ports in other layers do not affect the
            // extents.
            if (layer == leftRef) {
                h->upperLeft = std::min(h->upperLeft, p);
                h->lowerLeft = std::max(h->lowerLeft, p);
            } else if (layer == rightRef) {
                h->upperRight = std::min(h->upperRight, p);
                h->lowerRight = std::max(h->lowerRight, p);
            }
        }
    }
    std::sort(hyperedges.begin(), hyperedges.end(), hyperedgeBefore);

    // Inversions of the upper right ends, on ranks compressed to the distinct values present.
    std::vector<std::int64_t> south;
    south.reserve(hyperedges.size());
    for (Hyperedge* h : hyperedges)
        south.push_back(h->upperRight);
    // One slot more than there are positions, because a hyperedge without a measured right port
    // keeps targetCount as its upper right end.
    std::vector<std::int64_t> compressDeltas(static_cast<std::size_t>(targetCount) + 1, 0);
    auto inDeltas = [&compressDeltas](std::int64_t v) {
        return v >= 0 && v < static_cast<std::int64_t>(compressDeltas.size());
    };
    for (std::int64_t v : south)
        if (inDeltas(v))
            compressDeltas[static_cast<std::size_t>(v)] = 1;
    std::int64_t delta = 0;
    // Each present value gets minus the number of absent values below it. For 0, 3 and 5 the
    // deltas are 0, -2 and -3, which gives the ranks 0, 1 and 2.
    for (auto& entry : compressDeltas) {
        if (entry == 1)
            entry = delta;
        else
            --delta;
    }
    std::int64_t q = 0;
    for (auto& v : south) {
        if (inDeltas(v))
            v += compressDeltas[static_cast<std::size_t>(v)];
        q = std::max(q, v + 1);
    }
    // The number of leaves is the smallest power of two that holds all ranks. The leaves start at
    // index firstIndex - 1, and each inner entry holds the number of ranks inserted beneath it.
    std::int64_t firstIndex = 1;
    while (firstIndex < q)
        firstIndex *= 2;
    std::vector<std::int64_t> tree(static_cast<std::size_t>(2 * firstIndex - 1), 0);
    std::int64_t crossings = 0;
    for (std::int64_t v : south) {
        std::int64_t index = v + firstIndex - 1;
        if (index < 0 || index >= static_cast<std::int64_t>(tree.size()))
            continue;
        ++tree[static_cast<std::size_t>(index)];
        while (index > 0) {
            // An odd index is a left child, and its right sibling holds the larger ranks inserted
            // earlier, each of them an inversion. Equal ranks share a leaf and add nothing. For
            // ranks 2, 0, 1 the tree has 4 leaves: inserting 0 finds the 2, inserting 1 finds it
            // again, and the count is 2.
            if (index % 2 == 1)
                crossings += tree[static_cast<std::size_t>(index + 1)];
            index = (index - 1) / 2;
            ++tree[static_cast<std::size_t>(index)];
        }
    }

    // Left trunks 0 to 2 and 1 to 1 with right ends 0 and 1 have no inversion, one overlap on the
    // left and none on the right, which makes 1.
    return crossings + overlappingTrunks(hyperedges, true) + overlappingTrunks(hyperedges, false);
}

} // namespace layout
