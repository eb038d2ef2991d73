/*
 * Reorders the ports on one side of each node in a layer by swapping neighbours that cross less
 * the other way round. During preparation the ports are counted, then a position array and a
 * crossings counter are built from that count. In a sweep, initialize points the counter at the
 * layers concerned, and distributePortsInLayer then works node by node. The port list, the
 * counter's positions and the node's stored port order describe the same arrangement, so a swap
 * has to reach all of them.
 */
#include "layoutkernel/layered/ordering/GreedyPortDistributor.hpp"

#include "layoutkernel/layered/graph/InternalProperties.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"
#include "layoutkernel/layered/ordering/counting/BetweenLayerEdgeTwoNodeCrossingsCounter.hpp"

#include <algorithm>
#include <atomic>

namespace layout {

namespace {

// Built on first use, so registering during static initialisation works. The stored creator is
// read anew for each node with a nested graph, so a new registration takes effect from the next
// such node.
std::atomic<NestedTwoNodeCrossingsCounterCreator>& nestedCounterCreator() {
    static std::atomic<NestedTwoNodeCrossingsCounterCreator> creator{nullptr};
    return creator;
}

/// The greedy switch's two-node counter, the counter used unless another is registered.
class BetweenLayerCounter : public NestedTwoNodeCrossingsCounter {
public:
    BetweenLayerCounter(const NodeOrder& order, int freeLayer) : counter(order, freeLayer) {}
    std::pair<std::int64_t, std::int64_t> countBothSideCrossings(LNode& upper,
                                                                 LNode& lower) override {
        // The wrapped counter leaves its results in two fields, so they are read only after the
        // call.
        counter.countBothSideCrossings(upper, lower);
        return {counter.upperLowerCrossings, counter.lowerUpperCrossings};
    }

private:
    BetweenLayerEdgeTwoNodeCrossingsCounter counter;
};

// Returns null when the port has no stored dummy or the stored value is not a node; the caller
// then leaves the nested graph out of the comparison.
LNode* portDummyOf(const LPort& port) {
    const Value* stored = port.find(InternalProperties::PORT_DUMMY.id());
    return stored ? elementIn<LNode>(*stored) : nullptr;
}

} // namespace

void registerNestedTwoNodeCrossingsCounter(NestedTwoNodeCrossingsCounterCreator creator) {
    nestedCounterCreator().store(creator, std::memory_order_release);
}

// Starts with an empty counter so that counter() has an object to return before initAfterTraversal
// installs the real one.
GreedyPortDistributor::GreedyPortDistributor()
    : crossingsCounter(std::make_unique<CrossingsCounter>()) {}

void GreedyPortDistributor::initAtNodeLevel(int l, int n, const NodeOrder& nodeOrder) {
    if (l < 0 || l >= static_cast<int>(nodeOrder.size()))
        return;
    const auto& layer = nodeOrder[static_cast<std::size_t>(l)];
    if (n < 0 || n >= static_cast<int>(layer.size()))
        return;
    nPorts += static_cast<std::int64_t>(layer[static_cast<std::size_t>(n)]->ports.size());
}

void GreedyPortDistributor::initAfterTraversal() {
    // The array must have its final size before the counter is built on it, so all initAtNodeLevel
    // calls have to come first.
    portPos.assign(static_cast<std::size_t>(nPorts), 0);
    crossingsCounter = std::make_unique<CrossingsCounter>(portPos);
}

void GreedyPortDistributor::initForLayers(const std::vector<LNodeRef>& left,
                                          const std::vector<LNodeRef>& right) {
    crossingsCounter->initForCountingBetween(left, right);
}

// Chooses what the counter compares. With three layers, a forward sweep at 1 uses layers 0 and 1,
// and a backward sweep at 1 uses layers 1 and 2. Forward at 0 and backward at 2 have no neighbour
// on the swept side, so only in-layer crossings on that side count. An index out of range changes
// nothing.
void GreedyPortDistributor::initialize(const NodeOrder& nodeOrder, int i, bool forward) {
    const int count = static_cast<int>(nodeOrder.size());
    if (forward && i > 0 && i < count)
        initForLayers(nodeOrder[static_cast<std::size_t>(i - 1)],
                      nodeOrder[static_cast<std::size_t>(i)]);
    else if (!forward && i >= 0 && i < count - 1)
        initForLayers(nodeOrder[static_cast<std::size_t>(i)],
                      nodeOrder[static_cast<std::size_t>(i + 1)]);
    else if (i >= 0 && i < count)
        crossingsCounter->initPortPositionsForInLayerCrossings(
            nodeOrder[static_cast<std::size_t>(i)], forward ? PortSide::WEST : PortSide::EAST);
}

bool GreedyPortDistributor::distributePortsWhileSweeping(NodeOrder& nodeOrder, int currentIndex,
                                                         bool isForwardSweep) {
    // Must precede the distribution, which would otherwise compare ports by the positions of the
    // previously prepared layers.
    initialize(nodeOrder, currentIndex, isForwardSweep);
    return distributePortsInLayer(nodeOrder, currentIndex, isForwardSweep);
}

bool GreedyPortDistributor::distributePortsInLayer(const NodeOrder& nodeOrder, int i,
                                                   bool forward) {
    if (i < 0 || i >= static_cast<int>(nodeOrder.size()))
        return false;
    const PortSide side = forward ? PortSide::WEST : PortSide::EAST;
    bool improved = false;
    for (const auto& node : nodeOrder[static_cast<std::size_t>(i)]) {
        const Value* stored = node->find(LayeredOptions::PORT_CONSTRAINTS.id());
        // Ports are left alone when their constraint fixes the order, ratio or position. A missing
        // constraint, or one of any other kind, lets them move.
        auto constraints = stored ? stored->as<PortConstraints>() : std::nullopt;
        if (constraints && (*constraints == PortConstraints::fixedOrder ||
                            *constraints == PortConstraints::fixedRatio ||
                            *constraints == PortConstraints::fixedPos))
            continue;
        const bool useHierarchical = node->nestedGraph && !node->getPortSideView(side).empty();
        if (useHierarchical) {
            // The nested graph's dummies for this side lie in its first layer (west) or its
            // last one (east).
            const NodeOrder nested = node->nestedGraph->toNodeArray();
            // The max keeps the index at 0 when the nested graph has no layers.
            const int free = forward ? 0 : std::max(static_cast<int>(nested.size()) - 1, 0);
            auto creator = nestedCounterCreator().load(std::memory_order_acquire);
            hierarchicalCrossingsCounter =
                creator ? creator(nested, free)
                        : std::make_unique<BetweenLayerCounter>(nested, free);
        }
        // The call stands on the left of || so that it runs for this node even after an earlier
        // one has improved.
        improved = distributePortsOnNode(*node, side, useHierarchical) || improved;
    }
    return improved;
}

bool GreedyPortDistributor::distributePortsOnNode(LNode& node, PortSide side,
                                                  bool useHierarchical) {
    std::vector<LPortRef> ports = node.getPortSideView(side);
    // These sides are turned round so that the earlier port of a pair can be passed as the upper
    // one. The list is turned back before it is stored.
    const bool reversed = side == PortSide::SOUTH || side == PortSide::WEST;
    if (reversed)
        std::reverse(ports.begin(), ports.end());
    if (ports.size() < 2)
        return false;
    bool anySwap = false;
    // Every swap strictly lowers a non-negative crossing count among the node's ports, so the
    // passes end; the cap (enough passes for a bubble sort) guards against a counter that does
    // not follow its own swaps.
    std::size_t passes = 0;
    // With three ports, passes runs from 0 to 3 at most, which allows four walks. Normally the
    // first walk without a swap ends the loop.
    for (bool swapped = true; swapped && passes <= ports.size(); ++passes) {
        swapped = false;
        for (std::size_t i = 0; i + 1 < ports.size(); ++i)
            if (switchingDecreasesCrossings(*ports[i], *ports[i + 1], useHierarchical)) {
                // The swapped port is compared with its next neighbour right away, so one walk can
                // carry a port all the way to the end.
                switchPorts(ports, i, i + 1);
                swapped = anySwap = true;
            }
    }
    if (anySwap) {
        if (reversed)
            std::reverse(ports.begin(), ports.end());
        node.setPortSideView(side, ports);
    }
    return anySwap;
}

// Sums the crossings for the current and the swapped order. If the layers give 3 and 2 but the
// nested graph adds 0 and 2, the totals are 3 and 4 and the ports stay. Missing counts are taken
// as 0.
bool GreedyPortDistributor::switchingDecreasesCrossings(LPort& upperPort, LPort& lowerPort,
                                                        bool useHierarchical) {
    auto both = crossingsCounter->countCrossingsBetweenPortsInBothOrders(upperPort, lowerPort);
    std::int64_t first = both.first.value_or(0);
    std::int64_t second = both.second.value_or(0);
    if (useHierarchical && hierarchicalCrossingsCounter) {
        LNode* upperDummy = portDummyOf(upperPort);
        LNode* lowerDummy = portDummyOf(lowerPort);
        // Two ports that share a dummy have no order to compare inside the nested graph.
        if (upperDummy && lowerDummy && upperDummy != lowerDummy) {
            auto [upperLower, lowerUpper] =
                hierarchicalCrossingsCounter->countBothSideCrossings(*upperDummy, *lowerDummy);
            first += upperLower;
            second += lowerUpper;
        }
    }
    // Strictly less: swapping on a tie could exchange the same two ports back and forth.
    return second < first;
}

void GreedyPortDistributor::switchPorts(std::vector<LPortRef>& ports, std::size_t i,
                                        std::size_t j) {
    if (i >= ports.size() || j >= ports.size())
        return;
    // The counter is told along with the list swap, so that the next comparison uses the new
    // positions.
    crossingsCounter->switchPorts(*ports[i], *ports[j]);
    std::swap(ports[i], ports[j]);
}

} // namespace layout
