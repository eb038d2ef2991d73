#pragma once
// Orders a free layer by the median weight of each node's neighbours in the fixed layer; the
// weights live on the nodes (property "weight") and carry from layer to layer through a sweep.
// The first layer of a sweep is shuffled with the graph's seeded generator, so a layout is
// reproducible from its seed.

#include "layoutkernel/core/math/Random.hpp"
#include "layoutkernel/layered/ordering/CrossMinInterfaces.hpp"

#include <memory>
#include <vector>

namespace layout {

class MedianHeuristic : public ICrossingMinimizationHeuristic {
public:
    static constexpr const char* WEIGHT_KEY = "weight";

    /// random is used when it holds a Random; without one the first layer keeps its order.
    explicit MedianHeuristic(const Value& random = Value());

    bool alwaysImproves() const override { return false; }
    bool isDeterministic() const override { return true; }
    bool setFirstLayerOrder(NodeOrder& nodeOrder, bool isForwardSweep) override;
    bool minimizeCrossings(NodeOrder& nodeOrder, int freeLayerIndex, bool forwardSweep,
                           bool isFirstSweep) override;

    void calculateMedians(const std::vector<LNodeRef>& layer, std::int64_t fixedLayerIndex);
    static int weightCompare(const LNode& a, const LNode& b);
    static std::vector<LNodeRef> stableSortByWeight(const std::vector<LNodeRef>& nodes);
    static void setWeight(LNode& node, double weight);

private:
    std::shared_ptr<Random> random;
};

using org_zeroduz_dav_alg_layered_p3order_MedianHeuristic = MedianHeuristic;

} // namespace layout
