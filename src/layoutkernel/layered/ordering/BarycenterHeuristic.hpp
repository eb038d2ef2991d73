#pragma once
// Orders the free layer of a sweep by barycenter: the mean rank of the fixed-layer ports each
// node is connected to, perturbed slightly by the graph's seeded generator so that ties break
// differently between randomised runs. The sorted layer is then handed to the constraint
// resolver, which repairs in-layer constraints the sort broke.

#include "layoutkernel/core/math/Random.hpp"
#include "layoutkernel/layered/ordering/BarycenterPortDistributor.hpp"
#include "layoutkernel/layered/ordering/BarycenterState.hpp"
#include "layoutkernel/layered/ordering/CrossMinInterfaces.hpp"
#include "layoutkernel/layered/ordering/ForsterConstraintResolver.hpp"

#include <memory>
#include <vector>

namespace layout {

class BarycenterHeuristic : public ICrossingMinimizationHeuristic {
public:
    static constexpr float RANDOM_AMOUNT = 0.07f;
    static constexpr const char* FORCE_MODEL_ORDER_KEY =
        "org.zeroduz.dav.layered.crossingMinimization.forceNodeModelOrder";

    /// random is used only when it holds a Random; without one every draw takes a fixed value.
    BarycenterHeuristic(std::shared_ptr<ForsterConstraintResolver> constraintResolver,
                        const Value& random,
                        std::shared_ptr<AbstractBarycenterPortDistributor> portDistributor);

    bool alwaysImproves() const override { return false; }
    bool setFirstLayerOrder(NodeOrder& order, bool isForwardSweep) override;
    bool minimizeCrossings(NodeOrder& order, int freeLayerIndex, bool isForwardSweep,
                           bool isFirstSweep) override;
    bool isDeterministic() const override { return false; }

    /// Computes barycenters for the layer and sorts it.
    virtual void minimizeCrossings(std::vector<LNodeRef>& layer, bool preOrdered, bool randomize,
                                   bool forward);
    void randomizeBarycenters(const std::vector<LNodeRef>& layer);
    void fillInUnknownBarycenters(const std::vector<LNodeRef>& layer, bool preOrdered);
    void calculateBarycenters(const std::vector<LNodeRef>& layer, bool forward);
    void calculateBarycenter(LNode& node, bool forward);
    BarycenterState& stateOf(LNode& node);
    int compareByBarycenter(LNode& a, LNode& b);

    void initAtLayerLevel(int l, const NodeOrder& nodeOrder);
    void initAfterTraversal();

    double rankOfPort(const LPort& port) const;
    double nextDouble();
    float nextFloat();

protected:
    std::vector<float> portRanks;
    std::shared_ptr<Random> random;
    std::shared_ptr<ForsterConstraintResolver> constraintResolver;
    std::vector<std::vector<std::shared_ptr<BarycenterState>>> barycenterState;
    std::shared_ptr<AbstractBarycenterPortDistributor> portDistributor;

private:
    void ensureBarycenterStateCapacity(std::int64_t layerId, std::int64_t nodeId);
};

using org_zeroduz_dav_alg_layered_p3order_BarycenterHeuristic = BarycenterHeuristic;

} // namespace layout
