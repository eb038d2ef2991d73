/*
 * Reorders the nodes of one layer by swapping neighbours whenever the switch decider reports fewer
 * crossings. Ports are counted first, and initAfterTraversal then sizes the position array that is
 * handed to each decider, so it must run after the counting and before an ordering call.
 * setFirstLayerOrder and minimizeCrossings both work on currentNodeOrder, a copy of the caller's
 * order, and write it back at the end; the former makes one pass, the latter repeats passes.
 */
#include "layoutkernel/GreedySwitchHeuristic.hpp"

#include <utility>

namespace layout {

GreedySwitchHeuristic::GreedySwitchHeuristic(CrossMinType type, const IGreedySwitchGraphInfo* data)
    : greedySwitchType(type), graphData(data) {}

void GreedySwitchHeuristic::initAtLayerLevel(int layerIndex, const NodeOrder& nodeOrder) {
    if (layerIndex < 0 || layerIndex >= static_cast<int>(nodeOrder.size()))
        return;
    const auto& nodes = nodeOrder[static_cast<std::size_t>(layerIndex)];
    if (nodes.empty())
        return;
    // The layer is reached through its first node, so an empty layer keeps its id.
    if (Layer* layer = nodes.front()->getLayer())
        layer->id = layerIndex;
}

void GreedySwitchHeuristic::initAtPortLevel(int, int, int, const NodeOrder&) {
    ++nPorts;
}

void GreedySwitchHeuristic::initAfterTraversal() {
    portPositions = std::make_shared<SharedIntArray>(0, static_cast<std::size_t>(nPorts));
}

bool GreedySwitchHeuristic::alwaysImproves() const {
    return greedySwitchType != CrossMinType::ONE_SIDED_GREEDY_SWITCH;
}

void GreedySwitchHeuristic::prepareFreeLayer(const NodeOrder& order, int freeLayerIndex,
                                             CrossingCountSide side) {
    // The copy comes first because the filler and the decider are both built on currentNodeOrder,
    // the order that the swaps then change.
    currentNodeOrder = order;
    auto filler = std::make_unique<CrossingMatrixFiller>(greedySwitchType, currentNodeOrder,
                                                         freeLayerIndex, side);
    switchDecider = std::make_unique<SwitchDecider>(
        freeLayerIndex, currentNodeOrder, std::move(filler), portPositions, graphData,
        greedySwitchType == CrossMinType::ONE_SIDED_GREEDY_SWITCH);
}

bool GreedySwitchHeuristic::sweepFreeLayerOnce(int freeLayerIndex) {
    auto& layer = currentNodeOrder[static_cast<std::size_t>(freeLayerIndex)];
    bool switched = false;
    // A node swapped down is compared again with its next neighbour, so it can cross the layer in
    // one pass: if both comparisons ask for a swap, A B C becomes B A C, then B C A.
    for (std::size_t i = 1; i < layer.size(); ++i)
        if (switchDecider->doesSwitchReduceCrossings(static_cast<int>(i - 1),
                                                     static_cast<int>(i))) {
            exchangeNodes(freeLayerIndex, i - 1);
            switched = true;
        }
    return switched;
}

void GreedySwitchHeuristic::exchangeNodes(int freeLayerIndex, std::size_t upper) {
    auto& layer = currentNodeOrder[static_cast<std::size_t>(freeLayerIndex)];
    // The decider is told before the swap, while upper and upper + 1 still name the nodes in their
    // old order.
    switchDecider->notifyOfSwitch(*layer[upper], *layer[upper + 1]);
    std::swap(layer[upper], layer[upper + 1]);
}

bool GreedySwitchHeuristic::setFirstLayerOrder(NodeOrder& order, bool isForwardSweep) {
    if (order.empty())
        return false;
    const int freeLayerIndex = isForwardSweep ? 0 : static_cast<int>(order.size()) - 1;
    if (order[static_cast<std::size_t>(freeLayerIndex)].size() < 2)
        return false;
    prepareFreeLayer(order, freeLayerIndex,
                     isForwardSweep ? CrossingCountSide::WEST : CrossingCountSide::EAST);
    const bool switched = sweepFreeLayerOnce(freeLayerIndex);
    order = currentNodeOrder;
    return switched;
}

bool GreedySwitchHeuristic::minimizeCrossings(NodeOrder& order, int freeLayerIndex,
                                              bool isForwardSweep, bool) {
    if (freeLayerIndex < 0 || freeLayerIndex >= static_cast<int>(order.size()) ||
        order[static_cast<std::size_t>(freeLayerIndex)].size() < 2)
        return false;
    prepareFreeLayer(order, freeLayerIndex,
                     isForwardSweep ? CrossingCountSide::WEST : CrossingCountSide::EAST);
    bool improved = false;
    // Stops after the first pass without a swap, since one swap can make another worthwhile.
    while (sweepFreeLayerOnce(freeLayerIndex))
        improved = true;
    order = currentNodeOrder;
    return improved;
}

} // namespace layout
