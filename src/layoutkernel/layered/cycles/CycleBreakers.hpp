#pragma once
// The first phase of the layered algorithm: reversing edges until the graph has no directed cycle
// (self-loops aside). Every breaker works on the graph's layerless nodes, reverses edges with
// LEdge::reverse and asks for the reversed-edge restorer after the last phase. Searches as deep as
// the input use explicit stacks.

#include "layoutkernel/layered/graph/GroupModelOrder.hpp"
#include "layoutkernel/layered/graph/LayeredPhases.hpp"

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace layout {

/// The processors every cycle breaker asks for: the restorer of reversed edges after the last
/// phase.
std::shared_ptr<LayeredConfiguration> reversedEdgeRestorerConfiguration();

/// Eades, Lin and Smyth: sinks to the right, sources to the left, otherwise the node of largest
/// weighted outflow; edges pointing left are reversed.
class GreedyCycleBreaker : public ILayoutPhase {
public:
    std::optional<std::vector<std::int64_t>> indeg, outdeg, mark;
    std::deque<LNode*> sources, sinks;
    LGraph* layeredGraph = nullptr;

    std::shared_ptr<LayeredConfiguration> getLayoutProcessorConfiguration(LGraph& graph) override;
    void process(LGraph& graph, IDavProgressMonitor& monitor) override;
    /// The tie-break among candidates of equal outflow: a draw of the graph's generator.
    virtual LNode* chooseNodeWithMaxOutflow(const std::vector<LNode*>& nodes);
    void dispose();
    void updateNeighbors(LNode& node);
    static std::int64_t edgeWeight(const LEdge& edge);
};

/// The greedy breaker choosing among equal outflow by model order instead of at random.
class GreedyModelOrderCycleBreaker : public GreedyCycleBreaker {
public:
    LNode* chooseNodeWithMaxOutflow(const std::vector<LNode*>& nodes) override;
    bool shouldEnforceGroupModelOrder(const LGraph* graph) const;
};

/// Reverses the back edges of a depth-first search started at the sources.
class DepthFirstCycleBreaker : public ILayoutPhase {
public:
    std::shared_ptr<LayeredConfiguration> getLayoutProcessorConfiguration(LGraph& graph) override;
    void process(LGraph& graph, IDavProgressMonitor& monitor) override;
};

/// Reverses every edge whose target comes before its source in constraint model order. Nodes of
/// equal value are ordered by their position in the node list, so no cycle survives.
class ModelOrderCycleBreaker : public ILayoutPhase {
public:
    std::shared_ptr<LayeredConfiguration> getLayoutProcessorConfiguration(LGraph& graph) override;
    void process(LGraph& graph, IDavProgressMonitor& monitor) override;
    bool shouldEnforceGroupModelOrder(const LGraph& graph) const;
};

/// Traversals in model order: breadth first and depth first from the sources, following each
/// node's outgoing edges grouped by the model order of their targets.
class NodeOrderCycleBreakerBase : public ILayoutPhase {
public:
    std::shared_ptr<LayeredConfiguration> getLayoutProcessorConfiguration(LGraph& graph) override;
    bool shouldUseGroupModelOrder() const;
    std::int64_t modelOrderValue(const LNode& node, bool groupModelOrder) const;
    std::int64_t maxModelOrderNodes() const;

protected:
    /// The node's outgoing edges grouped by target key, in ascending key order.
    std::vector<std::vector<LEdgeRef>> groupedOutgoingEdges(const LNode& node) const;
    bool isListed(const LNode* node) const;

    LGraph* graph_ = nullptr;
    std::vector<LNodeRef> nodes_;
};

class BFSNodeOrderCycleBreaker : public NodeOrderCycleBreakerBase {
public:
    void process(LGraph& graph, IDavProgressMonitor& monitor) override;
};

class DFSNodeOrderCycleBreaker : public NodeOrderCycleBreakerBase {
public:
    void process(LGraph& graph, IDavProgressMonitor& monitor) override;
};

/// Keeps the left-to-right arrangement of the nodes' current positions; cycles among nodes of
/// equal centre are broken by a depth-first search.
class InteractiveCycleBreaker : public ILayoutPhase {
public:
    std::shared_ptr<LayeredConfiguration> getLayoutProcessorConfiguration(LGraph& graph) override;
    void process(LGraph& graph, IDavProgressMonitor& monitor) override;
    static double interactiveReferenceX(const LNode& node);
};

/// Strongly-connected-component breakers: per pass, per component, the edges of one node are
/// reversed, until no component is left.
class SCCModelOrderCycleBreaker : public ILayoutPhase {
public:
    std::vector<std::vector<LNodeRef>> stronglyConnectedComponents;
    std::unordered_map<const LNode*, int> nodeToSCCID;
    std::vector<LEdgeRef> revEdges;
    LGraph* graph = nullptr;

    std::shared_ptr<LayeredConfiguration> getLayoutProcessorConfiguration(LGraph& graph) override;
    void process(LGraph& graph, IDavProgressMonitor& monitor) override;
    virtual void findNodes(std::int64_t offset, std::int64_t bandWidth);
    bool shouldEnforceGroupModelOrder() const;

protected:
    std::function<std::int64_t(const LNode&)> valueFunction(GroupModelOrderCalculator& calculator,
                                                            std::int64_t offset,
                                                            std::int64_t bandWidth) const;
};

class SCCNodeTypeCycleBreaker : public SCCModelOrderCycleBreaker {
public:
    void findNodes(std::int64_t offset, std::int64_t bandWidth) override;
    /// Edges of one component: by the preferred group ids, else by connectivity.
    static std::vector<LEdgeRef>
    selectEdgesForStronglyConnectedComponent(const std::vector<LNodeRef>& component,
                                             const std::function<std::int64_t(const LNode&)>& value,
                                             const std::function<Value(const LNode&)>& groupId,
                                             const Value& preferredSourceId,
                                             const Value& preferredTargetId);
};

class SCConnectivity : public SCCModelOrderCycleBreaker {
public:
    void findNodes(std::int64_t offset, std::int64_t bandWidth) override;
    static std::vector<LEdgeRef> selectEdgesForStronglyConnectedComponent(
        const std::vector<LNodeRef>& component,
        const std::function<std::int64_t(const LNode&)>& value);
};

using org_zeroduz_dav_alg_layered_p1cycles_GreedyCycleBreaker = GreedyCycleBreaker;
using org_zeroduz_dav_alg_layered_p1cycles_GreedyModelOrderCycleBreaker =
    GreedyModelOrderCycleBreaker;
using org_zeroduz_dav_alg_layered_p1cycles_DepthFirstCycleBreaker = DepthFirstCycleBreaker;
using org_zeroduz_dav_alg_layered_p1cycles_ModelOrderCycleBreaker = ModelOrderCycleBreaker;
using org_zeroduz_dav_alg_layered_p1cycles_BFSNodeOrderCycleBreaker = BFSNodeOrderCycleBreaker;
using org_zeroduz_dav_alg_layered_p1cycles_DFSNodeOrderCycleBreaker = DFSNodeOrderCycleBreaker;
using org_zeroduz_dav_alg_layered_p1cycles_InteractiveCycleBreaker = InteractiveCycleBreaker;
using org_zeroduz_dav_alg_layered_p1cycles_SCCModelOrderCycleBreaker = SCCModelOrderCycleBreaker;
using org_zeroduz_dav_alg_layered_p1cycles_SCCNodeTypeCycleBreaker = SCCNodeTypeCycleBreaker;
using org_zeroduz_dav_alg_layered_p1cycles_SCConnectivity = SCConnectivity;

} // namespace layout
