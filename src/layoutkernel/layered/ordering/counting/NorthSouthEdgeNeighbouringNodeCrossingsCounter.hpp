#pragma once
// Counts the crossings that north/south port dummies cause next to their neighbours in one
// layer: two dummies of the same node whose edges pass each other, a dummy beside a long-edge
// dummy, and a node with north/south ports beside a long-edge dummy. Answers for the current
// order of two neighbouring nodes and for the two swapped.

#include "layoutkernel/layered/graph/LGraph.hpp"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace layout {

class NorthSouthEdgeNeighbouringNodeCrossingsCounter {
public:
    /// Numbers the south and the north ports of every node of the layer, each side from 0.
    explicit NorthSouthEdgeNeighbouringNodeCrossingsCounter(const std::vector<LNodeRef>& layer);

    void countCrossings(LNode& upperNode, LNode& lowerNode);
    std::int64_t getUpperLowerCrossings() const { return upperLowerCrossings; }
    std::int64_t getLowerUpperCrossings() const { return lowerUpperCrossings; }

private:
    void processIfTwoNorthSouthNodes(LNode& upperNode, LNode& lowerNode);
    void processIfNorthSouthLongEdgeDummyCombination(LNode& upperNode, LNode& lowerNode);
    void processIfNormalNodeWithNSPortsAndLongEdgeDummy(LNode& upperNode, LNode& lowerNode);
    LPort& originPortOf(LNode& dummy) const;
    bool isNorthern(LNode& dummy) const;
    std::int64_t positionOf(const LPort& port) const;

    std::int64_t upperLowerCrossings = 0;
    std::int64_t lowerUpperCrossings = 0;
    std::unordered_map<const LPort*, std::int64_t> portPositions;
    std::vector<LNodeRef> layer;
};

using org_zeroduz_dav_alg_layered_intermediate_greedyswitch_NorthSouthEdgeNeighbouringNodeCrossingsCounter =
    NorthSouthEdgeNeighbouringNodeCrossingsCounter;

} // namespace layout
