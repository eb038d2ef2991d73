#pragma once
// A snapshot of one graph level's node order and of every node's port order: the layer sweep
// keeps one as the best order so far and writes the chosen one back into the graph, repairing
// north/south ports whose dummy ended up on the other side of its node.

#include "layoutkernel/layered/ordering/CrossMinInterfaces.hpp"

#include <optional>
#include <vector>

namespace layout {

class SweepCopy {
public:
    explicit SweepCopy(const std::optional<NodeOrder>& nodeOrder);
    SweepCopy(const SweepCopy& other) = default;
    SweepCopy& operator=(const SweepCopy& other) = default;

    static std::optional<NodeOrder> deepCopy(const std::optional<NodeOrder>& nodeOrder);

    const std::optional<NodeOrder>& nodes() const { return nodeOrder; }
    const std::vector<std::vector<std::vector<LPortRef>>>& getPortOrders() const {
        return portOrders;
    }

    /// Writes the snapshot into the graph. A saved layer is written only when it holds exactly
    /// the graph layer's nodes, and a saved port list only when it holds exactly the node's
    /// ports, so a stale snapshot never loses or doubles an element.
    void transferNodeAndPortOrdersToGraph(LGraph& graph, bool setPortConstraints) const;
    /// Puts the port a north/south dummy stands for on the side of its node where the dummy now
    /// lies; returns the node the dummy belongs to.
    static LNode* assertCorrectPortSides(LNode& dummy);
    /// The node's port list becomes exactly the given list.
    static void applyPortOrder(const std::vector<LPortRef>& ports, LNode& node);

private:
    std::optional<NodeOrder> nodeOrder;
    std::vector<std::vector<std::vector<LPortRef>>> portOrders;
};

using org_zeroduz_dav_alg_layered_p3order_SweepCopy = SweepCopy;

} // namespace layout
