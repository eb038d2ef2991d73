#pragma once
// Decides, for two neighbouring nodes of the greedy switch's free layer, whether swapping them
// strictly lowers the crossings they cause: between layers (from the crossing matrix), on edges
// within the layer, around north/south port dummies and, for the external port dummies of a
// nested graph, in the parent graph. Follows every swap so that its in-layer counts stay current.

#include "layoutkernel/layered/ordering/CrossMinInterfaces.hpp"
#include "layoutkernel/layered/ordering/CrossingMatrixFiller.hpp"
#include "layoutkernel/layered/ordering/counting/CrossingsCounter.hpp"
#include "layoutkernel/layered/ordering/counting/NorthSouthEdgeNeighbouringNodeCrossingsCounter.hpp"

#include <memory>
#include <optional>

namespace layout {

/// What the greedy switch reads of the layer sweep's data for the graph it orders. The sweep's
/// holder of a graph's data offers it; a graph without a parent may pass none.
class IGreedySwitchGraphInfo {
public:
    virtual ~IGreedySwitchGraphInfo() = default;
    virtual bool hasParent() const = 0;
    /// True when every graph is ordered on its own, bottom up, so parent crossings do not count.
    virtual bool isOrderedBottomUp() const = 0;
    /// The parent graph's shared port positions; null once the parent's data is gone.
    virtual std::shared_ptr<SharedIntArray> parentPortPositions() const = 0;
    /// The parent graph's current node order (empty once its data is gone).
    virtual NodeOrder parentNodeOrder() const = 0;
    /// The node whose nested graph this is; null when it is gone.
    virtual LNode* parentNode() const = 0;
};

class SwitchDecider {
public:
    SwitchDecider(int freeLayerIndex, const NodeOrder& currentNodeOrder,
                  std::unique_ptr<CrossingMatrixFiller> crossingMatrixFiller,
                  std::shared_ptr<SharedIntArray> portPositions,
                  const IGreedySwitchGraphInfo* graphData, bool oneSided);

    /// Whether swapping the node at upperNodeIndex with the one below it lowers crossings.
    bool doesSwitchReduceCrossings(int upperNodeIndex, int lowerNodeIndex);
    /// Called before the two nodes trade places.
    void notifyOfSwitch(LNode& upperNode, LNode& lowerNode);

private:
    bool constraintsPreventSwitch(LNode& upperNode, LNode& lowerNode) const;
    bool haveSuccessorConstraints(LNode& upperNode, LNode& lowerNode) const;
    bool haveLayoutUnitConstraints(LNode& upperNode, LNode& lowerNode) const;
    static bool isNorthSouthPortNextToNormalNode(LNode& upperNode, LNode& lowerNode);
    bool countsParentCrossings(LNode& upperNode, LNode& lowerNode, LPort*& upperPort,
                               LPort*& lowerPort) const;
    void initParentCrossingsCounters(int freeLayerIndex, int layerCount);

    std::vector<LNodeRef> freeLayer;
    CrossingsCounter leftInLayerCounter;
    CrossingsCounter rightInLayerCounter;
    NorthSouthEdgeNeighbouringNodeCrossingsCounter northSouthCounter;
    std::unique_ptr<CrossingMatrixFiller> crossingMatrixFiller;
    const IGreedySwitchGraphInfo* graphData;
    std::unique_ptr<CrossingsCounter> parentCrossCounter;
    bool countCrossingsCausedByPortSwitch = false;
    bool westInLayerEdges = false;
    bool eastInLayerEdges = false;
};

using org_zeroduz_dav_alg_layered_intermediate_greedyswitch_SwitchDecider = SwitchDecider;

} // namespace layout
