#pragma once
// The greedy switch: walks the free layer of a layer sweep and swaps two neighbouring nodes
// whenever the swap strictly lowers the crossings the two cause, pass after pass until a pass
// swaps nothing. One-sided it weighs only the edges towards the layer the sweep comes from;
// two-sided the edges on both sides. The free layer is reordered in the caller's node order
// itself, which is what the caller gets back.

#include "layoutkernel/layered/ordering/CrossMinInterfaces.hpp"
#include "layoutkernel/layered/ordering/GraphInfoHolder.hpp"
#include "layoutkernel/layered/ordering/SwitchDecider.hpp"

#include <cstdint>
#include <memory>

namespace layout {

class GreedySwitchHeuristic : public GreedySwitchSweepHeuristic {
public:
    /// graphData may be null for a graph without a parent; it must outlive the heuristic.
    GreedySwitchHeuristic(CrossMinType greedySwitchType, const IGreedySwitchGraphInfo* graphData);
    /// Reads the parent side from the layer sweep's holder of the graph, which owns the
    /// heuristic.
    GreedySwitchHeuristic(CrossMinType greedySwitchType, GraphInfoHolder& holder);

    /// The maker the layer sweep calls for its greedy-switch holders.
    static std::shared_ptr<GreedySwitchSweepHeuristic> create(CrossMinType greedySwitchType,
                                                              GraphInfoHolder& holder);

    // Preparation hooks, called by the sweep's walk over the graph before any sweep.
    void initAtLayerLevel(int layerIndex, const NodeOrder& nodeOrder) override;
    void initAtPortLevel(int layerIndex, int nodeIndex, int portIndex,
                         const NodeOrder& nodeOrder) override;
    void initAfterTraversal() override;

    bool alwaysImproves() const override;
    bool setFirstLayerOrder(NodeOrder& order, bool isForwardSweep) override;
    bool minimizeCrossings(NodeOrder& order, int freeLayerIndex, bool isForwardSweep,
                           bool isFirstSweep) override;
    bool isDeterministic() const override { return true; }

    CrossMinType type() const { return greedySwitchType; }

private:
    void prepareFreeLayer(const NodeOrder& order, int freeLayerIndex, CrossingCountSide side);
    bool sweepFreeLayerOnce(std::vector<LNodeRef>& layer);
    void exchangeNodes(std::vector<LNodeRef>& layer, std::size_t upper);

    CrossMinType greedySwitchType;
    std::unique_ptr<SwitchDecider> switchDecider;
    std::shared_ptr<SharedIntArray> portPositions = std::make_shared<SharedIntArray>();
    std::unique_ptr<IGreedySwitchGraphInfo> ownGraphData;
    const IGreedySwitchGraphInfo* graphData;
    std::int64_t nPorts = 0;
};

using org_zeroduz_dav_alg_layered_intermediate_greedyswitch_GreedySwitchHeuristic =
    GreedySwitchHeuristic;

} // namespace layout
