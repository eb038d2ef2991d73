#pragma once
// Orders the nodes of every layer, and the ports of every node whose port order is free, the way
// the elements stood in the input model. Where elements carry no model order (dummies), their
// connections decide: the node of the previous layer they hang on, the port of a shared
// neighbour, the real node behind a chain of long-edge dummies. Every layer gets its index as id.

#include "layoutkernel/core/GraphProcessor.hpp"
#include "layoutkernel/layered/graph/LGraph.hpp"
#include "layoutkernel/layered/ordering/modelorder/ModelOrderPortComparator.hpp"
#include "layoutkernel/layered/ordering/modelorder/TransitiveOrder.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace layout {

class SortByInputModelProcessor : public ILayoutProcessor<LGraph> {
public:
    using TargetNodeModelOrder = ModelOrderPortComparator::TargetNodeModelOrder;

    using TargetNodeModelOrderValue = ModelOrderPortComparator::TargetNodeModelOrderValue;

    class NodeComparator {
    public:
        NodeComparator(const LGraph& graph, std::vector<LNodeRef> previousLayer,
                       OrderingStrategy orderingStrategy, GroupOrderStrategy groupOrderStrategy,
                       LongEdgeOrderingStrategy longEdgeNodeOrder, bool beforePorts)
            : graph(&graph), previousLayer(std::move(previousLayer)),
              orderingStrategy(orderingStrategy), groupOrderStrategy(groupOrderStrategy),
              longEdgeNodeOrder(longEdgeNodeOrder), beforePorts(beforePorts) {}

        const LGraph* graph;
        std::vector<LNodeRef> previousLayer;
        OrderingStrategy orderingStrategy;
        GroupOrderStrategy groupOrderStrategy;
        LongEdgeOrderingStrategy longEdgeNodeOrder;
        bool beforePorts;

        int compare(const LNode& a, const LNode& b);
        void clearTransitiveOrdering() { order.clear(); }
        void updateBiggerAndSmallerAssociations(const LNode& bigger, const LNode& smaller) {
            order.record(&bigger, &smaller);
        }
        static LPort* sourcePortConnectedToPreviousLayer(const LNode& node);
        std::int64_t getModelOrderFromConnectedEdges(const LNode& node) const;
        static LNode* getReferenceNodeInCurrentLayer(const LNode& node);
        int handleHelperDummyNodes(const LNode& a, const LNode& b);

    private:
        int rules(const LNode& a, const LNode& b);
        int after(const LNode& a, const LNode& b) {
            order.record(&a, &b);
            return 1;
        }
        int before(const LNode& a, const LNode& b) {
            order.record(&b, &a);
            return -1;
        }
        int byModelOrder(const LNode& a, const LNode& b);
        /// By the model order of the first incoming edge of each node; ties keep a first.
        int byConnectedEdges(const LNode& a, const LNode& b);

        TransitiveOrder<LNode> order;
        int depth = 0;
    };

    class PortComparator {
    public:
        PortComparator(const LGraph& graph, std::vector<LNodeRef> previousLayer,
                       OrderingStrategy strategy,
                       std::shared_ptr<const TargetNodeModelOrder> targetNodeModelOrder,
                       bool portModelOrder)
            : graph(&graph), previousLayer(std::move(previousLayer)), strategy(strategy),
              targetNodeModelOrder(std::move(targetNodeModelOrder)),
              portModelOrder(portModelOrder) {}

        const LGraph* graph;
        std::vector<LNodeRef> previousLayer;
        OrderingStrategy strategy;
        std::shared_ptr<const TargetNodeModelOrder> targetNodeModelOrder;
        bool portModelOrder;

        int compare(const LPort& p, const LPort& q);
        void clearTransitiveOrdering() { order.clear(); }
        /// Records p as bigger than q, or q as bigger than p when reverse is negative.
        void updateBiggerAndSmallerAssociations(const LPort& p, const LPort& q, int reverse);
        int compareByPortModelOrder(const LPort& p, const LPort& q) const;

    private:
        int rules(const LPort& p, const LPort& q);
        int after(const LPort& p, const LPort& q, int r) {
            updateBiggerAndSmallerAssociations(p, q, r);
            return r;
        }
        int before(const LPort& p, const LPort& q, int r) {
            updateBiggerAndSmallerAssociations(q, p, r);
            return -r;
        }

        TransitiveOrder<LPort> order;
    };

    void process(LGraph& graph, IDavProgressMonitor& monitor) override;

    /// The node's map from long-edge target node to the smallest model order of an edge towards
    /// it, computed once and kept on the node.
    static std::shared_ptr<const TargetNodeModelOrder> longEdgeTargetNodePreprocessing(LNode& node);
    /// The real node behind the port's first outgoing edge, through long-edge dummies.
    static LNode* getTargetNode(const LPort& port);
};

using org_zeroduz_dav_alg_layered_intermediate_SortByInputModelProcessor =
    SortByInputModelProcessor;

} // namespace layout
