#pragma once
// Counting edge crossings piece by piece with the bilayer method of Barth, Juenger and Mutzel:
// the ports taking part get consecutive positions, they are swept in position order, and a
// Fenwick tree over positions holds the far ends of the edges still open. Besides whole counts
// between two layers, on one side of a layer and among north/south port dummies, the counter
// answers for a pair of neighbouring nodes or ports how many crossings they cause in the current
// and in the swapped order, from stored positions and without renumbering.

#include "layoutkernel/core/math/Tuples.hpp"
#include "layoutkernel/layered/graph/LGraph.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace layout {

/// A shared integer array: every holder sees the others' writes.
class SharedIntArray : public Object {
public:
    SharedIntArray() = default;
    SharedIntArray(std::int64_t value, std::size_t count) : values(count, value) {}
    std::vector<std::int64_t> values;
    std::int64_t& operator[](std::size_t i) { return values.at(i); }
    std::size_t count() const { return values.size(); }
};

/// A Fenwick tree counting how many values sit at each index 0 .. maxNum - 1. Indices outside
/// that range are skipped by the writers, so a stale position never corrupts the sums.
class BinaryIndexedTree {
public:
    explicit BinaryIndexedTree(std::int64_t maxNum) { init(maxNum); }

    void init(std::int64_t maxNum);
    void add(std::int64_t index);
    /// Number of stored values strictly below index (indices past the end count everything).
    std::int64_t rank(std::int64_t index) const;
    std::int64_t size() const { return sizeValue; }
    void removeAll(std::int64_t index);
    void clear();
    bool isEmpty() const { return sizeValue == 0; }
    std::int64_t capacity() const { return maxNum; }

private:
    std::vector<std::int64_t> binarySums;
    std::vector<std::int64_t> numsPerIndex;
    std::int64_t sizeValue = 0;
    std::int64_t maxNum = 0;
};

class CrossMinUtil {
public:
    /// The node's ports on one side in clockwise order as seen from the node's outside: north and
    /// east as listed, south and west reversed, nothing for an undefined side.
    static std::vector<LPortRef> inNorthSouthEastWestOrder(LNode& node, PortSide side);
};

class CrossingsCounter {
public:
    /// Positions that hold nothing: every read gives 0 and every write is skipped.
    CrossingsCounter();
    /// Shares the array: numbering writes are seen by every counter holding it.
    explicit CrossingsCounter(std::shared_ptr<SharedIntArray> portPositions);
    /// Works on its own copy of the positions.
    explicit CrossingsCounter(const std::vector<std::int64_t>& portPositions);

    void initForCountingBetween(const std::vector<LNodeRef>& leftLayer,
                                const std::vector<LNodeRef>& rightLayer);
    std::vector<LPortRef> initPortPositionsForInLayerCrossings(const std::vector<LNodeRef>& nodes,
                                                               PortSide side);
    std::int64_t countCrossingsBetweenLayers(const std::vector<LNodeRef>& leftLayer,
                                             const std::vector<LNodeRef>& rightLayer);
    std::int64_t countInLayerCrossingsOnSide(const std::vector<LNodeRef>& nodes, PortSide side);
    std::int64_t countNorthSouthPortCrossingsInLayer(const std::vector<LNodeRef>& layer);
    Pair<std::int64_t, std::int64_t> countInLayerCrossingsBetweenNodesInBothOrders(LNode& upperNode,
                                                                                   LNode& lowerNode,
                                                                                   PortSide side);
    Pair<std::int64_t, std::int64_t> countCrossingsBetweenPortsInBothOrders(LPort& upperPort,
                                                                            LPort& lowerPort);
    void switchNodes(LNode& wasUpper, LNode& wasLower, PortSide side);
    void switchPorts(LPort& topPort, LPort& bottomPort);

    /// The stored position of a port: 0 for an id outside the array.
    std::int64_t positionOf(const LPort& port) const;
    const std::shared_ptr<SharedIntArray>& portPositions() const { return positions; }

private:
    void setPosition(const LPort& port, std::int64_t position);
    std::int64_t nodeCardinality(const LNode& node) const;
    void assignPortPositions(const std::vector<LNodeRef>& nodes, std::vector<LPortRef>& ports,
                             PortSide side, bool topDown, bool recordCardinalities);
    std::vector<LPortRef> assignNorthSouthPositions(const std::vector<LNodeRef>& layer);
    std::int64_t flushPendingNodes(std::vector<LNode*>& pending, std::vector<LPortRef>& ports,
                                   PortSide side, std::int64_t next);
    std::int64_t sweepBetweenLayerPorts(const std::vector<LPortRef>& ports);
    std::int64_t sweepInLayerPorts(const std::vector<LPortRef>& ports);
    std::int64_t sweepNorthSouthPorts(const std::vector<LPortRef>& ports);
    /// Ranks a far end, remembering it for the tree; ends the tree cannot hold are skipped.
    std::int64_t rankAndPush(std::int64_t end, std::int64_t weight);
    void popEnds();
    std::vector<LPortRef> sortedByPosition(std::vector<LPortRef> ports) const;

    std::shared_ptr<SharedIntArray> positions;
    std::unique_ptr<BinaryIndexedTree> indexTree;
    std::vector<std::int64_t> ends;
    std::vector<std::int64_t> nodeCardinalities;
};

using org_zeroduz_dav_alg_layered_p3order_counting_BinaryIndexedTree = BinaryIndexedTree;
using org_zeroduz_dav_alg_layered_p3order_counting_CrossingsCounter = CrossingsCounter;
using org_zeroduz_dav_alg_layered_p3order_counting_CrossMinUtil = CrossMinUtil;

} // namespace layout
