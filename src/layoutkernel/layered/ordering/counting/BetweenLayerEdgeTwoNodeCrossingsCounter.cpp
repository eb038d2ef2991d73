/*
 * Turns the edges of two nodes of one free layer into two totals, one for the order as given and
 * one for the swapped order. The constructor fixes the numbering of the neighbouring ports; the
 * first count on a side then builds a sorted list of far positions for every node of the free
 * layer, and later counts on that side reuse it. A count rewinds both lists and consumes them head
 * against head. Reordering the free layer leaves the lists valid, but changed edges or reordered
 * neighbouring layers need a new counter.
 */
#include "layoutkernel/layered/ordering/counting/BetweenLayerEdgeTwoNodeCrossingsCounter.hpp"

#include "layoutkernel/layered/ordering/counting/CrossingsCounter.hpp"

#include <algorithm>

namespace layout {

BetweenLayerEdgeTwoNodeCrossingsCounter::BetweenLayerEdgeTwoNodeCrossingsCounter(
    const NodeOrder& order, int freeLayer)
    : freeLayerIndex(freeLayer) {
    const int layers = static_cast<int>(order.size());
    // The node references are kept because the lists are built only on the first count. With an
    // index outside the order this stays empty, no node is found later, and both totals remain 0.
    if (freeLayerIndex >= 0 && freeLayerIndex < layers)
        freeLayerNodes = order[static_cast<std::size_t>(freeLayerIndex)];
    if (freeLayerIndex > 0 && freeLayerIndex - 1 < layers)
        numberPorts(order[static_cast<std::size_t>(freeLayerIndex - 1)], PortSide::EAST);
    if (freeLayerIndex >= 0 && freeLayerIndex + 1 < layers)
        numberPorts(order[static_cast<std::size_t>(freeLayerIndex + 1)], PortSide::WEST);
}

void BetweenLayerEdgeTwoNodeCrossingsCounter::numberPorts(const std::vector<LNodeRef>& layer,
                                                          PortSide side) {
    // Both neighbouring layers start again at 0. The ranges may overlap because a western list
    // holds only sources and an eastern list only targets, so the two are not compared with each
    // other.
    std::int64_t next = 0;
    for (const auto& node : layer)
        for (const auto& port : CrossMinUtil::inNorthSouthEastWestOrder(*node, side))
            portPositions[port.get()] = next++;
}

void BetweenLayerEdgeTwoNodeCrossingsCounter::countEasternEdgeCrossings(LNode& upper,
                                                                        LNode& lower) {
    upperLowerCrossings = 0;
    lowerUpperCrossings = 0;
    countCrossingsByMergingAdjacencyLists(upper, lower, PortSide::EAST);
}

void BetweenLayerEdgeTwoNodeCrossingsCounter::countWesternEdgeCrossings(LNode& upper,
                                                                        LNode& lower) {
    upperLowerCrossings = 0;
    lowerUpperCrossings = 0;
    countCrossingsByMergingAdjacencyLists(upper, lower, PortSide::WEST);
}

// The merge only adds to the totals, so they are zeroed once here and not between the two sides.
void BetweenLayerEdgeTwoNodeCrossingsCounter::countBothSideCrossings(LNode& upper, LNode& lower) {
    upperLowerCrossings = 0;
    lowerUpperCrossings = 0;
    countCrossingsByMergingAdjacencyLists(upper, lower, PortSide::WEST);
    countCrossingsByMergingAdjacencyLists(upper, lower, PortSide::EAST);
}

void BetweenLayerEdgeTwoNodeCrossingsCounter::countCrossingsByMergingAdjacencyLists(
    LNode& upperNode, LNode& lowerNode, PortSide side) {
    // One node passed twice would make both pointers name the same list, and the walk would
    // consume it from two ends of the comparison at once.
    if (&upperNode == &lowerNode)
        return;
    AdjacencyList* upper = adjacenciesOf(upperNode, side);
    AdjacencyList* lower = adjacenciesOf(lowerNode, side);
    if (!upper || !lower || upper->isEmpty() || lower->isEmpty())
        return;
    while (upper->currentSize > 0 && lower->currentSize > 0) {
        const Adjacency& u = upper->first();
        const Adjacency& l = lower->first();
        // The lower node's next edge ends above everything the upper node still has, so in the
        // present order it crosses all those edges. With upper ends 1 and 2 and lower end 0, this
        // adds 2 to the upper-lower total and nothing to the other.
        if (l.position < u.position) {
            upperLowerCrossings += upper->currentSize;
            lower->removeFirst();
        } else if (u.position < l.position) {
            lowerUpperCrossings += lower->currentSize;
            upper->removeFirst();
        } else {
            // Edges meeting in one far port do not cross each other, so only the edges beyond that
            // port count. Upper ends 0 and 1 against lower end 0 give 2 - 1 = 1 here and 1 - 1 = 0
            // below. Both sums must be taken before either head is removed.
            upperLowerCrossings += upper->currentSize - u.currentCardinality;
            lowerUpperCrossings += lower->currentSize - l.currentCardinality;
            upper->removeFirst();
            lower->removeFirst();
        }
    }
}

BetweenLayerEdgeTwoNodeCrossingsCounter::AdjacencyList*
BetweenLayerEdgeTwoNodeCrossingsCounter::adjacenciesOf(LNode& node, PortSide side) {
    AdjacencyMap& map = side == PortSide::EAST ? easternAdjacencies : westernAdjacencies;
    if (map.empty())
        for (const auto& member : freeLayerNodes)
            map.emplace(member.get(), buildList(*member, side));
    auto found = map.find(&node);
    if (found == map.end())
        return nullptr;
    // An earlier count has consumed the list, so it is rewound on each request.
    found->second.reset();
    return &found->second;
}

BetweenLayerEdgeTwoNodeCrossingsCounter::AdjacencyList
BetweenLayerEdgeTwoNodeCrossingsCounter::buildList(LNode& node, PortSide side) const {
    AdjacencyList list;
    for (const auto& port : CrossMinUtil::inNorthSouthEastWestOrder(node, side)) {
        const auto& edges = side == PortSide::WEST ? port->incomingEdges : port->outgoingEdges;
        for (const auto& edge : edges) {
            LPort* source = edge->getSource();
            LPort* target = edge->getTarget();
            if (!source || !target)
                continue;
            LNode* sourceNode = source->getNode();
            LNode* targetNode = target->getNode();
            if (!sourceNode || !targetNode || sourceNode == targetNode ||
                sourceNode->getLayer() == targetNode->getLayer())
                continue;
            LPort* far = side == PortSide::WEST ? source : target;
            auto known = portPositions.find(far);
            const std::int64_t position = known == portPositions.end() ? 0 : known->second;
            if (!list.adjacencyList.empty() && list.adjacencyList.back().position == position) {
                ++list.adjacencyList.back().cardinality;
                ++list.adjacencyList.back().currentCardinality;
            } else {
                list.adjacencyList.push_back({position, 1, 1});
            }
            ++list.totalSize;
            ++list.currentSize;
        }
    }
    std::stable_sort(
        list.adjacencyList.begin(), list.adjacencyList.end(),
        [](const Adjacency& a, const Adjacency& b) { return a.position < b.position; });
    // Edges to one far port that were not consecutive in the walk now stand side by side: one
    // entry must hold them all, or the count takes the port's other edges for crossing ones.
    std::vector<Adjacency> merged;
    // Far positions met as 2, 0, 2 are sorted to 0, 2, 2 and merged to one edge at 0 and two at 2.
    for (const Adjacency& entry : list.adjacencyList) {
        if (!merged.empty() && merged.back().position == entry.position) {
            merged.back().cardinality += entry.cardinality;
            merged.back().currentCardinality += entry.currentCardinality;
        } else {
            merged.push_back(entry);
        }
    }
    list.adjacencyList = std::move(merged);
    return list;
}

void BetweenLayerEdgeTwoNodeCrossingsCounter::AdjacencyList::reset() {
    currentSize = totalSize;
    currentIndex = 0;
    // Restoring the front entry is enough, since removeFirst restores each later entry when it
    // becomes the head.
    if (!adjacencyList.empty())
        adjacencyList.front().currentCardinality = adjacencyList.front().cardinality;
}

void BetweenLayerEdgeTwoNodeCrossingsCounter::AdjacencyList::removeFirst() {
    Adjacency& head = adjacencyList[currentIndex];
    if (head.currentCardinality == 1) {
        ++currentIndex;
        if (currentIndex < adjacencyList.size())
            adjacencyList[currentIndex].currentCardinality =
                adjacencyList[currentIndex].cardinality;
    } else {
        --head.currentCardinality;
    }
    --currentSize;
}

} // namespace layout
