/*
 * Orders one layer at a time by sorting on a weight stored on the nodes. A sweep has to start with
 * the first layer, whose nodes end up weighted by position; later layers take the median of the
 * weights found in the neighbouring fixed layer, so that layer must have been weighted before.
 * Both ordering steps return false, so neither reports an improvement.
 */
#include "layoutkernel/layered/ordering/MedianHeuristic.hpp"

#include <algorithm>
#include <limits>

namespace layout {

namespace {

const Value* weightOf(const LNode& node) {
    return node.find(PropertyId(MedianHeuristic::WEIGHT_KEY));
}

} // namespace

MedianHeuristic::MedianHeuristic(const Value& randomValue) {
    if (auto object = randomValue.as<std::shared_ptr<Object>>())
        random = std::dynamic_pointer_cast<Random>(*object);
}

void MedianHeuristic::setWeight(LNode& node, double weight) {
    node.setProperty(PropertyId(WEIGHT_KEY), Value(weight));
}

// Numbers come first, then values that are not numbers, then nodes without a weight. Two nodes
// without one give 1 either way round, which the sort's "< 0" test takes as a tie.
int MedianHeuristic::weightCompare(const LNode& a, const LNode& b) {
    const Value* va = weightOf(a);
    const Value* vb = weightOf(b);
    if (!va)
        return 1;
    if (!vb)
        return -1;
    const double* wa = va->doubleValue();
    const double* wb = vb->doubleValue();
    if (!wa)
        return wb ? 1 : 0;
    if (!wb)
        return -1;
    return *wa < *wb ? -1 : (*wa > *wb ? 1 : 0);
}

std::vector<LNodeRef> MedianHeuristic::stableSortByWeight(const std::vector<LNodeRef>& nodes) {
    std::vector<LNodeRef> sorted = nodes;
    std::stable_sort(sorted.begin(), sorted.end(), [](const LNodeRef& a, const LNodeRef& b) {
        return weightCompare(*a, *b) < 0;
    });
    return sorted;
}

bool MedianHeuristic::setFirstLayerOrder(NodeOrder& nodeOrder, bool isForwardSweep) {
    if (nodeOrder.empty())
        return false;
    auto& layer = nodeOrder[isForwardSweep ? 0 : nodeOrder.size() - 1];
    for (const auto& node : layer)
        setWeight(*node, random ? random->nextDouble() : 0.5);
    layer = stableSortByWeight(layer);
    // Replaces the random draws with positions 1, 2, 3 and so on, so the next layer's medians
    // refer to places in this order.
    for (std::size_t k = 0; k < layer.size(); ++k)
        setWeight(*layer[k], static_cast<double>(k + 1));
    return false;
}

bool MedianHeuristic::minimizeCrossings(NodeOrder& nodeOrder, int freeLayerIndex, bool forwardSweep,
                                        bool) {
    if (freeLayerIndex < 0 || freeLayerIndex >= static_cast<int>(nodeOrder.size()))
        return false;
    auto& layer = nodeOrder[static_cast<std::size_t>(freeLayerIndex)];
    calculateMedians(layer, forwardSweep ? freeLayerIndex - 1 : freeLayerIndex + 1);
    layer = stableSortByWeight(layer);
    return false;
}

void MedianHeuristic::calculateMedians(const std::vector<LNodeRef>& layer,
                                       std::int64_t fixedLayerIndex) {
    double lo = std::numeric_limits<double>::max();
    double hi = std::numeric_limits<double>::denorm_min();
    std::vector<LNode*> withoutNeighbours;
    for (const auto& node : layer) {
        std::vector<LNodeRef> neighbours;
        auto consider = [&](LPort* port) {
            LNode* owner = port ? port->getNode() : nullptr;
            Layer* ownerLayer = owner ? owner->getLayer() : nullptr;
            // Both ends of an edge are offered; this test drops the node itself and neighbours in
            // other layers. Parallel edges add a neighbour repeatedly, which gives it more pull on
            // the median.
            if (ownerLayer && ownerLayer->id == fixedLayerIndex)
                neighbours.push_back(owner->shared());
        };
        for (const auto& edge : node->getIncomingEdges()) {
            consider(edge->getTarget());
            consider(edge->getSource());
        }
        for (const auto& edge : node->getOutgoingEdges()) {
            consider(edge->getTarget());
            consider(edge->getSource());
        }
        if (neighbours.empty()) {
            withoutNeighbours.push_back(node.get());
            continue;
        }
        auto sorted = stableSortByWeight(neighbours);
        // An even count takes the upper middle: for weights 1, 2, 4, 5 index 4 / 2 = 2 picks 4.
        const Value* median = weightOf(*sorted[sorted.size() / 2]);
        const double weight = median && median->doubleValue() ? *median->doubleValue() : 0.0;
        setWeight(*node, weight);
        lo = std::min(lo, weight);
        hi = std::max(hi, weight);
    }
    // Nodes without neighbours go to the middle of the range: medians from 2 to 5 give 3.5. If no
    // node has neighbours, all get the same weight and the stable sort keeps their order.
    const double fallback = (lo + hi) * 0.5;
    for (LNode* node : withoutNeighbours)
        setWeight(*node, fallback);
}

} // namespace layout
