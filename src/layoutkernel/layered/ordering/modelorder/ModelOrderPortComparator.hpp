#pragma once
// Orders two ports by side, then by when they were made. Its configuration is kept for callers
// that want it but not consulted. Beside it, what its makers give it: the model orders of the
// nodes a node's long edges lead to.

#include "layoutkernel/layered/graph/LGraph.hpp"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace layout {

class ModelOrderPortComparator {
public:
    using TargetNodeModelOrder = std::unordered_map<const LNode*, std::int64_t>;

    /// The map from long-edge target node to model order as it is stored on a node.
    class TargetNodeModelOrderValue : public Object {
    public:
        explicit TargetNodeModelOrderValue(std::shared_ptr<const TargetNodeModelOrder> map)
            : map(std::move(map)) {}
        std::shared_ptr<const TargetNodeModelOrder> map;
    };

    /// The smallest model order of the edges from the node's ports to each real node they reach
    /// through long-edge dummies, made once and kept on the node; each port with edges out is
    /// told its far node.
    static std::shared_ptr<const TargetNodeModelOrder> longEdgeTargetNodePreprocessing(LNode& node);
    /// The real node behind the port's first outgoing edge, through long-edge dummies.
    static LNode* getTargetNode(const LPort& port);

    ModelOrderPortComparator() = default;
    ModelOrderPortComparator(const LGraph* graph, std::vector<LNodeRef> previousLayer,
                             OrderingStrategy strategy,
                             std::shared_ptr<const TargetNodeModelOrder> targetNodeModelOrder,
                             bool portModelOrder)
        : previousLayer(std::move(previousLayer)), graph(graph), strategy(strategy),
          targetNodeModelOrder(std::move(targetNodeModelOrder)), portModelOrder(portModelOrder) {}
    ModelOrderPortComparator(const LGraph* graph, const Layer& previousLayer,
                             OrderingStrategy strategy,
                             std::shared_ptr<const TargetNodeModelOrder> targetNodeModelOrder,
                             bool portModelOrder)
        : ModelOrderPortComparator(graph, previousLayer.nodes, strategy,
                                   std::move(targetNodeModelOrder), portModelOrder) {}

    std::vector<LNodeRef> previousLayer;
    const LGraph* graph = nullptr;
    OrderingStrategy strategy = OrderingStrategy::NONE;
    std::shared_ptr<const TargetNodeModelOrder> targetNodeModelOrder;
    bool portModelOrder = false;

    /// 0 for the same port; else -1 when p1 goes first (an earlier side, or the same side and
    /// made earlier), 1 otherwise.
    static int compare(const LPort& p1, const LPort& p2);
    /// NORTH 0, EAST 1, SOUTH 2, WEST 3, UNDEFINED -1.
    static int sideOrder(PortSide side);
};

using org_zeroduz_dav_alg_layered_intermediate_preserveorder_ModelOrderPortComparator =
    ModelOrderPortComparator;

} // namespace layout
