#pragma once
// The layer sweep's working data for one graph level of a compound graph: the level's working
// node order, the best orders found so far, its heuristic, port distributor and crossing counter,
// and where the level sits in the hierarchy. Creating a holder builds these objects and prepares
// them with one walk over the level's layers, nodes, ports and edges; the type decider then says
// whether the level is ordered on its own (bottom-up) or swept together with its parent.

#include "layoutkernel/layered/ordering/CrossMinInterfaces.hpp"
#include "layoutkernel/layered/ordering/SweepCopy.hpp"
#include "layoutkernel/layered/ordering/counting/AllCrossingsCounter.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace layout {

class GraphInfoHolder;
class LayerSweepTypeDecider;
class SharedIntArray;

/// The heuristic of greedy-switch sweeps. It lives in the greedy switch's own files and plugs in
/// through registerGreedySwitchHeuristic; the holder's walk prepares it through these hooks.
class GreedySwitchSweepHeuristic : public ICrossingMinimizationHeuristic {
public:
    virtual void initAtLayerLevel(int, const NodeOrder&) {}
    virtual void initAtPortLevel(int, int, int, const NodeOrder&) {}
    virtual void initAfterTraversal() {}
};

/// Makes the greedy-switch heuristic of a holder from the layer sweep's type.
using GreedySwitchHeuristicCreator =
    std::shared_ptr<GreedySwitchSweepHeuristic> (*)(CrossMinType type, GraphInfoHolder& holder);
/// Makes creator the maker of greedy-switch heuristics (replacing an earlier one); a null creator
/// or a null result gives the kernel's own greedy switch heuristic.
void registerGreedySwitchHeuristic(GreedySwitchHeuristicCreator creator);

class GraphInfoHolder : public IInitializable {
public:
    /// Builds the holder of graph; holders are the ones made so far, indexed by graph id.
    GraphInfoHolder(LGraph& graph, SweepCrossMinType variant,
                    const std::vector<std::shared_ptr<GraphInfoHolder>>& holders,
                    CrossMinType crossMinType);
    ~GraphInfoHolder() override;
    GraphInfoHolder(const GraphInfoHolder&) = delete;
    GraphInfoHolder& operator=(const GraphInfoHolder&) = delete;

    /// True when this level is laid out on its own instead of being swept with its parent.
    bool dontSweepInto() const { return useBottomUp; }
    /// The level's graph; the holder does not keep it alive (the graph may hold the phase that
    /// holds this holder), so it is valid while the graph is laid out.
    LGraph& lGraph() const { return *graph; }
    NodeOrder& currentNodeOrder() { return nodeOrder; }
    void setCurrentNodeOrder(NodeOrder order) { nodeOrder = std::move(order); }
    const std::optional<SweepCopy>& currentlyBestNodeAndPortOrder() const { return currentlyBest; }
    void setCurrentlyBestNodeAndPortOrder(std::optional<SweepCopy> copy) {
        currentlyBest = std::move(copy);
    }
    const std::optional<SweepCopy>& bestNodeNPortOrder() const { return best; }
    void setBestNodeNPortOrder(std::optional<SweepCopy> copy) { best = std::move(copy); }
    AllCrossingsCounter& crossCounter() { return *crossingsCounter; }
    ICrossingMinimizationHeuristic& crossMinimizer() { return *heuristic; }
    ISweepPortDistributor& portDistributor() { return *distributor; }
    /// The parent node; without one (or once it is gone) a node of a throw-away empty graph, so
    /// callers always get a node.
    LNode& parent();
    bool hasParent() const { return parentPresent; }
    /// The graphs nested in this level's nodes, kept alive by those nodes.
    const std::vector<LGraph*>& childGraphs() const { return children; }
    bool hasExternalPorts() const { return externalPorts; }
    /// The holder of the graph that contains the parent node, when known and still alive.
    std::shared_ptr<GraphInfoHolder> parentGraphData() const { return parentHolder.lock(); }
    /// The best order of this run for a deterministic heuristic, else the best of all runs.
    const std::optional<SweepCopy>& getBestSweep() const;
    bool crossMinDeterministic() const { return heuristic->isDeterministic(); }
    bool crossMinAlwaysImproves() const { return heuristic->alwaysImproves(); }
    const std::shared_ptr<SharedIntArray>& portPositions() const { return positions; }
    LayerSweepTypeDecider& layerSweepTypeDecider();
    CrossMinType originalCrossMinType() const { return crossMinType; }
    std::int64_t portCount() const { return nPorts; }
    /// The current node order as nested bracketed lists.
    std::string description() const;

    void initAtNodeLevel(int l, int n, const NodeOrder& order);
    void initAtPortLevel(int l, int n, int p, const NodeOrder& order);
    void initAfterTraversal();
    /// The preparation walk over the current node order (see the file comment).
    void initializeByTraversal();

private:
    LGraph* graph;
    NodeOrder nodeOrder;
    std::optional<SweepCopy> currentlyBest;
    std::optional<SweepCopy> best;
    std::shared_ptr<SharedIntArray> positions;
    bool useBottomUp = false;
    std::vector<LGraph*> children;
    bool externalPorts = false;
    bool parentPresent = false;
    std::weak_ptr<GraphInfoHolder> parentHolder;
    std::weak_ptr<LNode> parentNodeRef;
    LNodeRef placeholderParent;
    std::unique_ptr<LayerSweepTypeDecider> decider;
    std::shared_ptr<ICrossingMinimizationHeuristic> heuristic;
    std::shared_ptr<ISweepPortDistributor> distributor;
    std::unique_ptr<AllCrossingsCounter> crossingsCounter;
    std::int64_t nPorts = 0;
    CrossMinType crossMinType;
    // The walk's typed participants (each null when the holder has no such object).
    class ForsterConstraintResolver* resolver = nullptr;
};

using org_zeroduz_dav_alg_layered_p3order_GraphInfoHolder = GraphInfoHolder;

} // namespace layout
