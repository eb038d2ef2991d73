/*
 * Lowers the crossings of one free layer by exchanging neighbouring nodes. The walk over the graph
 * numbers the layers and counts the ports, and the position array is then sized from that count.
 * For each layer to be ordered, prepareFreeLayer builds a fresh SwitchDecider, which judges the
 * pairs and is told of each exchange. Facts about the parent graph reach the decider through an
 * interface that asks the holder at the time of the call.
 */
#include "layoutkernel/layered/ordering/GreedySwitchHeuristic.hpp"

#include <utility>

namespace layout {

namespace {

/// The parent side of a graph as the layer sweep's holder knows it, read when asked: whether the
/// graph is ordered on its own is decided after the holder made the heuristic.
class HolderGraphInfo : public IGreedySwitchGraphInfo {
public:
    explicit HolderGraphInfo(GraphInfoHolder& holder) : holder(holder) {}
    bool hasParent() const override { return holder.hasParent(); }
    bool isOrderedBottomUp() const override { return holder.dontSweepInto(); }
    // Fetched on each call because the parent's holder replaces its array at the end of its walk.
    // Null means the parent's holder is unknown or gone.
    std::shared_ptr<SharedIntArray> parentPortPositions() const override {
        auto parent = holder.parentGraphData();
        return parent ? parent->portPositions() : nullptr;
    }
    // Returns a copy, so later changes to the parent's order do not show in it. Without a parent
    // holder the order is empty.
    NodeOrder parentNodeOrder() const override {
        auto parent = holder.parentGraphData();
        return parent ? parent->currentNodeOrder() : NodeOrder{};
    }
    // Checks hasParent() first because holder.parent() would hand out a placeholder node where
    // null is wanted.
    LNode* parentNode() const override { return holder.hasParent() ? &holder.parent() : nullptr; }

private:
    GraphInfoHolder& holder;
};

} // namespace

// Only borrows data, which the caller must keep alive as long as the heuristic.
GreedySwitchHeuristic::GreedySwitchHeuristic(CrossMinType type, const IGreedySwitchGraphInfo* data)
    : greedySwitchType(type), graphData(data) {}

// Owns its adapter, but the adapter refers to holder, which must therefore outlive its use.
// graphData reads ownGraphData, so ownGraphData has to be declared before it in the class.
GreedySwitchHeuristic::GreedySwitchHeuristic(CrossMinType type, GraphInfoHolder& holder)
    : greedySwitchType(type), ownGraphData(std::make_unique<HolderGraphInfo>(holder)),
      graphData(ownGraphData.get()) {}

std::shared_ptr<GreedySwitchSweepHeuristic> GreedySwitchHeuristic::create(CrossMinType type,
                                                                          GraphInfoHolder& holder) {
    return std::make_shared<GreedySwitchHeuristic>(type, holder);
}

void GreedySwitchHeuristic::initAtLayerLevel(int layerIndex, const NodeOrder& nodeOrder) {
    if (layerIndex < 0 || layerIndex >= static_cast<int>(nodeOrder.size()))
        return;
    const auto& nodes = nodeOrder[static_cast<std::size_t>(layerIndex)];
    if (nodes.empty())
        return;
    if (Layer* layer = nodes.front()->getLayer())
        layer->id = layerIndex;
}

void GreedySwitchHeuristic::initAtPortLevel(int, int, int, const NodeOrder&) {
    ++nPorts;
}

void GreedySwitchHeuristic::initAfterTraversal() {
    portPositions = std::make_shared<SharedIntArray>(0, static_cast<std::size_t>(nPorts));
}

// One-sided switching weighs the crossings on one side of the layer, so an exchange may add
// crossings on the other.
bool GreedySwitchHeuristic::alwaysImproves() const {
    return greedySwitchType != CrossMinType::ONE_SIDED_GREEDY_SWITCH;
}

// Needs the portPositions made by initAfterTraversal. Filler and decider are tied to one layer,
// order and side, so they are rebuilt for each layer.
void GreedySwitchHeuristic::prepareFreeLayer(const NodeOrder& order, int freeLayerIndex,
                                             CrossingCountSide side) {
    auto filler =
        std::make_unique<CrossingMatrixFiller>(greedySwitchType, order, freeLayerIndex, side);
    switchDecider = std::make_unique<SwitchDecider>(
        freeLayerIndex, order, std::move(filler), portPositions, graphData,
        greedySwitchType == CrossMinType::ONE_SIDED_GREEDY_SWITCH);
}

bool GreedySwitchHeuristic::sweepFreeLayerOnce(std::vector<LNodeRef>& layer) {
    bool switched = false;
    for (std::size_t i = 1; i < layer.size(); ++i)
        if (switchDecider->doesSwitchReduceCrossings(static_cast<int>(i - 1),
                                                     static_cast<int>(i))) {
            // After an exchange the former upper node is at i and meets the next node at once: in
            // A, B, C, if A changes places with B, A is compared with C next.
            exchangeNodes(layer, i - 1);
            switched = true;
        }
    return switched;
}

void GreedySwitchHeuristic::exchangeNodes(std::vector<LNodeRef>& layer, std::size_t upper) {
    // Notified before the swap, while layer[upper] is still the upper node of the pair.
    switchDecider->notifyOfSwitch(*layer[upper], *layer[upper + 1]);
    std::swap(layer[upper], layer[upper + 1]);
}

bool GreedySwitchHeuristic::setFirstLayerOrder(NodeOrder& order, bool isForwardSweep) {
    if (order.empty())
        return false;
    // With four layers, a forward sweep starts from layer 0 and a backward sweep from layer 3. The
    // layer gets a single walk here, unlike in minimizeCrossings.
    const int freeLayerIndex = isForwardSweep ? 0 : static_cast<int>(order.size()) - 1;
    if (order[static_cast<std::size_t>(freeLayerIndex)].size() < 2)
        return false;
    prepareFreeLayer(order, freeLayerIndex,
                     isForwardSweep ? CrossingCountSide::WEST : CrossingCountSide::EAST);
    return sweepFreeLayerOnce(order[static_cast<std::size_t>(freeLayerIndex)]);
}

bool GreedySwitchHeuristic::minimizeCrossings(NodeOrder& order, int freeLayerIndex,
                                              bool isForwardSweep, bool) {
    if (freeLayerIndex < 0 || freeLayerIndex >= static_cast<int>(order.size()) ||
        order[static_cast<std::size_t>(freeLayerIndex)].size() < 2)
        return false;
    prepareFreeLayer(order, freeLayerIndex,
                     isForwardSweep ? CrossingCountSide::WEST : CrossingCountSide::EAST);
    bool improved = false;
    // Repeats because an exchange can make another pair, already passed in this walk, worth
    // switching. It stops after a walk without an exchange, so it relies on the decider accepting
    // only real reductions.
    while (sweepFreeLayerOnce(order[static_cast<std::size_t>(freeLayerIndex)]))
        improved = true;
    return improved;
}

} // namespace layout
