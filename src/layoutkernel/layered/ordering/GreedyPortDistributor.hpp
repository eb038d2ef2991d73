#pragma once
// Port distribution for greedy-switch sweeps: walks the ports of one side of each node and
// swaps two neighbours whenever the crossings counter says the swap strictly lowers the
// crossings among their edges, until a whole walk swaps nothing. For a node holding a nested
// graph, a swap of two hierarchical ports also weighs the crossings it causes inside the nested
// graph, between the ports' dummies and their neighbours there.

#include "layoutkernel/layered/ordering/CrossMinInterfaces.hpp"
#include "layoutkernel/layered/ordering/counting/CrossingsCounter.hpp"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace layout {

/// Counts the crossings of two nodes' edges towards both neighbouring layers, in their current
/// order and swapped.
class NestedTwoNodeCrossingsCounter {
public:
    virtual ~NestedTwoNodeCrossingsCounter() = default;
    /// (crossings with upper above lower, crossings with the two swapped); (0, 0) for one node.
    virtual std::pair<std::int64_t, std::int64_t> countBothSideCrossings(LNode& upper,
                                                                         LNode& lower) = 0;
};

/// Makes a counter for the nodes of one layer (freeLayerIndex) of a nested graph's node order.
using NestedTwoNodeCrossingsCounterCreator = std::unique_ptr<NestedTwoNodeCrossingsCounter> (*)(
    const NodeOrder& nodeOrder, int freeLayerIndex);
/// Makes creator the maker of the counters for nested graphs (replacing an earlier one); a null
/// creator gives the greedy switch's two-node counter.
void registerNestedTwoNodeCrossingsCounter(NestedTwoNodeCrossingsCounterCreator creator);

class GreedyPortDistributor : public ISweepPortDistributor {
public:
    GreedyPortDistributor();

    bool distributePortsWhileSweeping(NodeOrder& nodeOrder, int currentIndex,
                                      bool isForwardSweep) override;
    void initialize(const NodeOrder& nodeOrder, int currentIndex, bool isForwardSweep);
    bool distributePortsInLayer(const NodeOrder& nodeOrder, int currentIndex, bool isForwardSweep);
    bool distributePortsOnNode(LNode& node, PortSide side, bool useHierarchicalCrosscounter);
    bool switchingDecreasesCrossings(LPort& upperPort, LPort& lowerPort,
                                     bool useHierarchicalCrosscounter);
    void switchPorts(std::vector<LPortRef>& ports, std::size_t i, std::size_t j);
    void initForLayers(const std::vector<LNodeRef>& left, const std::vector<LNodeRef>& right);

    void initAtNodeLevel(int l, int n, const NodeOrder& nodeOrder);
    void initAfterTraversal();

    CrossingsCounter& counter() { return *crossingsCounter; }

private:
    std::unique_ptr<CrossingsCounter> crossingsCounter;
    std::int64_t nPorts = 0;
    std::vector<std::int64_t> portPos;
    /// The counter over the nested graph of the node being processed; replaced for each such
    /// node.
    std::unique_ptr<NestedTwoNodeCrossingsCounter> hierarchicalCrossingsCounter;
};

using org_zeroduz_dav_alg_layered_p3order_GreedyPortDistributor = GreedyPortDistributor;

} // namespace layout
