#pragma once
// Decides the order of two nodes of one layer from their input model order and, for dummy nodes
// and nodes without one, from the edges that tie them to the previous layer. Every decision is
// recorded and closed transitively, so one comparator gives one consistent order over a layer;
// a comparator serves one layer (clearTransitiveOrdering starts it afresh).

#include "layoutkernel/layered/graph/LGraph.hpp"
#include "layoutkernel/layered/ordering/modelorder/TransitiveOrder.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace layout {

class ModelOrderNodeComparator {
public:
    ModelOrderNodeComparator(const LGraph& graph, const Layer& previousLayer,
                             OrderingStrategy orderingStrategy,
                             LongEdgeOrderingStrategy longEdgeOrderingStrategy,
                             GroupOrderStrategy groupOrderStrategy, bool beforePorts);
    ModelOrderNodeComparator(const LGraph& graph, std::vector<LNodeRef> previousLayer,
                             OrderingStrategy orderingStrategy,
                             LongEdgeOrderingStrategy longEdgeOrderingStrategy,
                             GroupOrderStrategy groupOrderStrategy, bool beforePorts);

    std::vector<LNodeRef> previousLayer;
    const LGraph* graph;
    OrderingStrategy orderingStrategy;
    /// Kept but not consulted: the group order comes from the graph's own option.
    GroupOrderStrategy groupOrderStrategy;
    LongEdgeOrderingStrategy longEdgeNodeOrder = LongEdgeOrderingStrategy::EQUAL;
    bool beforePorts = false;

    /// Positive when x goes after y, negative when it goes before; never 0.
    int compare(const LNode& x, const LNode& y);
    /// The model order of the first incoming edge of the node's first port with incoming edges,
    /// else the long-edge strategy's stand-in.
    std::int64_t getModelOrderFromConnectedEdges(const LNode& node) const;
    /// Records that bigger goes after smaller.
    void updateBiggerAndSmallerAssociations(const LNode& bigger, const LNode& smaller);
    /// A decision for long-edge dummies that hang on a node of their own layer; 0 for none.
    int handleHelperDummyNodes(const LNode& x, const LNode& y);
    static LPort* getFirstIncomingPortOfNode(const LNode& node);
    static LPort* getFirstIncomingSourcePortOfNode(const LNode& node);
    static LPort* getFirstOutgoingPortOfNode(const LNode& node);
    static LPort* getFirstOutgoingTargetPortOfNode(const LNode& node);
    void clearTransitiveOrdering() { order.clear(); }

    const TransitiveOrder<LNode>& decisions() const { return order; }

private:
    int compareRules(const LNode& x, const LNode& y);
    int recordAfter(const LNode& x, const LNode& y) {
        updateBiggerAndSmallerAssociations(x, y);
        return 1;
    }
    int recordBefore(const LNode& x, const LNode& y) {
        updateBiggerAndSmallerAssociations(y, x);
        return -1;
    }
    int compareByModelOrder(const LNode& x, const LNode& y);
    int compareByConnectedEdges(const LNode& x, const LNode& y);

    TransitiveOrder<LNode> order;
    /// Nested comparisons through helper nodes; bounded so odd graphs cannot recurse forever.
    int depth = 0;
};

using org_zeroduz_dav_alg_layered_intermediate_preserveorder_ModelOrderNodeComparator =
    ModelOrderNodeComparator;

} // namespace layout
