#pragma once
// Counts, for two nodes of one layer lying directly one above the other, the crossings among
// their edges to the neighbouring layers in the current order and with the two swapped. The far
// ends are numbered once; each node keeps its far ends per side as a sorted list, and one count
// is a single merge-like walk over the two lists.

#include "layoutkernel/layered/ordering/CrossMinInterfaces.hpp"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace layout {

class BetweenLayerEdgeTwoNodeCrossingsCounter {
public:
    /// Numbers the east ports of the layer before the free layer and the west ports of the layer
    /// after it.
    BetweenLayerEdgeTwoNodeCrossingsCounter(const NodeOrder& currentNodeOrder, int freeLayerIndex);

    void countEasternEdgeCrossings(LNode& upperNode, LNode& lowerNode);
    void countWesternEdgeCrossings(LNode& upperNode, LNode& lowerNode);
    /// Western crossings first, then eastern, into the same counts.
    void countBothSideCrossings(LNode& upperNode, LNode& lowerNode);

    std::int64_t getUpperLowerCrossings() const { return upperLowerCrossings; }
    std::int64_t getLowerUpperCrossings() const { return lowerUpperCrossings; }

    std::int64_t upperLowerCrossings = 0;
    std::int64_t lowerUpperCrossings = 0;

private:
    struct Adjacency {
        std::int64_t position = 0;
        std::int64_t cardinality = 0;
        std::int64_t currentCardinality = 0;
    };
    /// The far ends of one node's edges on one side, sorted by position and consumed from the
    /// front while counting.
    struct AdjacencyList {
        std::vector<Adjacency> adjacencyList;
        std::int64_t totalSize = 0;
        std::int64_t currentSize = 0;
        std::size_t currentIndex = 0;

        void reset();
        void removeFirst();
        const Adjacency& first() const { return adjacencyList[currentIndex]; }
        bool isEmpty() const { return adjacencyList.empty(); }
    };
    using AdjacencyMap = std::unordered_map<const LNode*, AdjacencyList>;

    void countCrossingsByMergingAdjacencyLists(LNode& upperNode, LNode& lowerNode, PortSide side);
    AdjacencyList* adjacenciesOf(LNode& node, PortSide side);
    AdjacencyList buildList(LNode& node, PortSide side) const;
    void numberPorts(const std::vector<LNodeRef>& layer, PortSide side);

    // Only the free layer is kept: the neighbouring layers are read once, for their numbering.
    std::vector<LNodeRef> freeLayerNodes;
    int freeLayerIndex;
    std::unordered_map<const LPort*, std::int64_t> portPositions;
    AdjacencyMap easternAdjacencies;
    AdjacencyMap westernAdjacencies;
};

using org_zeroduz_dav_alg_layered_intermediate_greedyswitch_BetweenLayerEdgeTwoNodeCrossingsCounter =
    BetweenLayerEdgeTwoNodeCrossingsCounter;

} // namespace layout
