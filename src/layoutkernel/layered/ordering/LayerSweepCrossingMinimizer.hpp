#pragma once
// The layer sweep: phase 3 of the layered algorithm in its usual form. Every level of the
// compound graph gets a graph information holder; levels that are ordered on their own are
// minimised deepest first, the others are swept together with their parents through their
// hierarchical nodes. A sweep orders one layer after another against the layer before it, then
// sorts the ports of the nodes just ordered; randomised heuristics run several times from a
// seeded generator and the run with the fewest crossings (or the lowest model-order score) wins.
// The best order is written back to the graph at the end.
//
// The minimiser never keeps an order with more crossings than the one a counted run started from:
// the starting order stands as a candidate of its own.

#include "layoutkernel/core/GraphProcessor.hpp"
#include "layoutkernel/core/math/Random.hpp"
#include "layoutkernel/layered/graph/LayeredPhases.hpp"
#include "layoutkernel/layered/ordering/CrossMinInterfaces.hpp"
#include "layoutkernel/layered/ordering/GraphInfoHolder.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

namespace layout {

/// Compares two nodes of one layer by model order: below 0 when the first goes first.
using ModelOrderNodeCompare = std::function<int(LNode&, LNode&)>;
/// Makes the model-order comparison of one layer's nodes, given the layer before it.
using ModelOrderNodeCompareCreator =
    ModelOrderNodeCompare (*)(const std::vector<LNodeRef>& previousLayer, LGraph& graph,
                              OrderingStrategy strategy, GroupOrderStrategy groupStrategy);
/// Makes creator the maker of model-order node comparisons (replacing an earlier one); a null
/// creator gives the kernel's model-order node comparator.
void registerModelOrderNodeCompare(ModelOrderNodeCompareCreator creator);

class LayerSweepCrossingMinimizer : public ILayoutPhase, public IHierarchyAwareLayoutProcessor {
public:
    explicit LayerSweepCrossingMinimizer(CrossMinType type = CrossMinType::BARYCENTER)
        : crossMinType(type) {}

    /// Orders every level of the graph and writes the best order back. Never fails; the
    /// monitor's task is always closed.
    void process(LGraph& graph, IDavProgressMonitor& monitor) override;
    /// A fresh copy of the shared configuration with the port list sorter before phase 3.
    std::shared_ptr<LayeredConfiguration> getLayoutProcessorConfiguration(LGraph& graph) override;

    /// Builds a holder for every level (breadth-first, graph id = index) and returns the
    /// bottom-up ones, deepest first.
    std::vector<std::shared_ptr<GraphInfoHolder>> initialize(LGraph& root);
    /// The holder at the graph's id, or null.
    GraphInfoHolder* graphData(const LGraph& graph) const;
    const std::vector<std::shared_ptr<GraphInfoHolder>>& getGraphData() const {
        return graphInfoHolders;
    }
    CrossMinType getCrossMinType() const { return crossMinType; }

    /// Repeats sweeps until no step reports an improvement.
    void minimizeCrossingsNoCounter(GraphInfoHolder& holder);
    /// Sweeps in alternating directions while the crossing count falls; returns the count of the
    /// order kept.
    std::int64_t minimizeCrossingsWithCounter(GraphInfoHolder& holder);
    /// The same, scored with the model-order terms.
    double minimizeCrossingsNodePortOrderWithCounter(GraphInfoHolder& holder);
    /// Several randomised runs from the same seed; the earliest best one is kept.
    void compareDifferentRandomizedLayouts(GraphInfoHolder& holder);
    bool sweepReducingCrossings(GraphInfoHolder& holder, bool forward, bool firstSweep);
    /// The holder's crossings plus those of the levels swept with it.
    std::int64_t countCurrentNumberOfCrossings(GraphInfoHolder& holder);

    double countCurrentNumberOfCrossingsNodePortOrder(GraphInfoHolder& holder);
    std::int64_t countModelOrderNodeChanges(LGraph& graph, const NodeOrder& order,
                                            OrderingStrategy strategy,
                                            GroupOrderStrategy groupStrategy);
    std::int64_t countModelOrderPortChanges(LGraph& graph, const NodeOrder& order);

    bool sweepInHierarchicalNodes(const std::vector<LNodeRef>& layer, bool forward,
                                  bool firstSweep);
    bool sweepInHierarchicalNode(bool forward, LNode& node, bool firstSweep);
    std::vector<LNodeRef> sortPortDummiesByPortPositions(LNode& parent,
                                                         const std::vector<LNodeRef>& layer,
                                                         PortSide side);
    void sortPortsByDummyPositionsInLastLayer(const NodeOrder& order, LNode& parent,
                                              bool onRightMostLayer);
    void setPortOrderOnParentGraph(GraphInfoHolder& holder);

    static std::vector<LPortRef> orderedPorts(LNode& node, PortSide side);
    static bool isHierarchical(const LPort& port);
    static LNode* dummyNodeFor(const LPort& port);
    static LPort* originPort(const LNode& node);

private:
    enum class Method { nothing, noCounter, withCounter, compareRandomized };

    Method chooseMinimizingMethod(const std::vector<std::shared_ptr<GraphInfoHolder>>& holders);
    void minimizeCrossings(const std::vector<std::shared_ptr<GraphInfoHolder>>& holders,
                           Method method, IDavProgressMonitor& monitor);
    /// The counted sweep loop shared by both scores; `count` gives the score of the current order.
    template <typename Score>
    Score sweepWhileScoreFalls(GraphInfoHolder& holder,
                               Score (LayerSweepCrossingMinimizer::*count)(GraphInfoHolder&));
    bool setFirstLayerOrder(GraphInfoHolder& holder, bool forward);
    bool crossMinimize(GraphInfoHolder& holder, int freeLayer, bool forward, bool firstSweep);
    bool nextRandomBool();
    void saveAllNodeOrdersOfChangedGraphs();
    void setCurrentlyBestNodeOrders();
    void transferNodeAndPortOrdersToGraph();
    /// True once the layout's deadline has passed or it was cancelled.
    bool stopped() const;

    std::vector<std::shared_ptr<GraphInfoHolder>> graphInfoHolders;
    std::unordered_set<const GraphInfoHolder*> graphsWhoseNodeOrderChanged;
    std::shared_ptr<Random> random;
    std::int64_t randomSeed = 0;
    CrossMinType crossMinType;
    IDavProgressMonitor* monitor_ = nullptr;
};

using org_zeroduz_dav_alg_layered_p3order_LayerSweepCrossingMinimizer = LayerSweepCrossingMinimizer;

} // namespace layout
