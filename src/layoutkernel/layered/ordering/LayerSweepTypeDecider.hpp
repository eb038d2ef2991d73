#pragma once
// Decides whether the graph nested in a compound node is ordered on its own (bottom-up, its
// order then fixed for the outer graph) or swept together with the outer graph. Besides a few
// structural shortcuts it weighs the edge paths through the nested graph that start at its
// hierarchical ports (external port dummies) against those that start at nodes without western
// ports of their own: many hierarchical paths make a joint sweep worthwhile.
//
// Its preparation hooks also give every layer its index and every node its index in its layer as
// `id`, on which the heuristics' tables rely.

#include "layoutkernel/layered/ordering/CrossMinInterfaces.hpp"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace layout {

class GraphInfoHolder;

class LayerSweepTypeDecider : public IInitializable {
public:
    /// Path counts that reached one node.
    struct NodeInfo {
        std::int64_t connectedEdges = 0;
        std::int64_t hierarchicalInfluence = 0;
        std::int64_t randomInfluence = 0;

        /// Adds each count to the same count of other.
        void transfer(NodeInfo& other) const {
            other.connectedEdges += connectedEdges;
            other.hierarchicalInfluence += hierarchicalInfluence;
            other.randomInfluence += randomInfluence;
        }
        std::string description() const;
    };

    /// A decider for the holder's graph, with one empty row per layer of its node order.
    explicit LayerSweepTypeDecider(GraphInfoHolder& graphData);

    /// True to order the graph bottom-up, false to sweep it with its parent. Call once: the path
    /// records it fills stay.
    bool useBottomUp();

    void initAtLayerLevel(int l, const NodeOrder& nodeOrder);
    void initAtNodeLevel(int l, int n, const NodeOrder& nodeOrder);

    /// The node's record, created when absent; a record that is not kept when the node has no
    /// layer or its ids lie outside the table.
    NodeInfo& nodeInfoFor(const LNode& node);
    const std::vector<std::vector<std::optional<NodeInfo>>>& getNodeInfo() const {
        return nodeInfo;
    }

    bool fixedPortOrder();
    bool fewerThanTwoInOutEdges();
    static bool hasNoEasternPorts(LNode& node);
    static bool hasNoWesternPorts(LNode& node);
    /// The parent's port an external port dummy stands for, when the dummy names one.
    static LPort* originPort(const LNode& node);

private:
    void transferInfoToTarget(NodeInfo& info, const LEdge& edge);
    void transferInfoTo(NodeInfo& info, const LNode* node);

    std::vector<std::vector<std::optional<NodeInfo>>> nodeInfo;
    GraphInfoHolder& graphData;
    std::deque<NodeInfo> throwaway;
};

using org_zeroduz_dav_alg_layered_p3order_LayerSweepTypeDecider = LayerSweepTypeDecider;

} // namespace layout
