/*
 * Takes a snapshot of node and port orders and writes it back into a graph. The constructor stores
 * each port list under the same layer and node index as its node, so the two structures must be
 * read in parallel. Writing back goes layer by layer: positions, ports and constraints first, then
 * the layer's node list, then the sides of ports that north/south dummies stand for. Nodes touched
 * by that last step get their ports sorted again once all layers are written.
 */
#include "layoutkernel/layered/ordering/SweepCopy.hpp"

#include "layoutkernel/layered/graph/InternalProperties.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"
#include "layoutkernel/layered/graph/PortListSorter.hpp"

#include <algorithm>
#include <unordered_set>

namespace layout {

namespace {

// Compares by pointer, not by content. The size check on the set rejects duplicates in b, and
// erasing rejects them in a: with a = {x, x} and b = {x, y} the second erase of x finds nothing,
// so the result is false.
template <typename T>
bool isPermutationOf(const std::vector<std::shared_ptr<T>>& a,
                     const std::vector<std::shared_ptr<T>>& b) {
    if (a.size() != b.size())
        return false;
    std::unordered_set<const T*> seen;
    for (const auto& x : b)
        seen.insert(x.get());
    if (seen.size() != b.size())
        return false;
    for (const auto& x : a)
        if (seen.erase(x.get()) == 0)
            return false;
    return true;
}

} // namespace

SweepCopy::SweepCopy(const std::optional<NodeOrder>& order) : nodeOrder(deepCopy(order)) {
    if (!order)
        return;
    for (const auto& layer : *order) {
        auto& layerPorts = portOrders.emplace_back();
        for (const auto& node : layer)
            layerPorts.push_back(node->ports);
    }
}

// Copies the nested lists but shares the nodes they point to, so reordering one order leaves the
// other alone while changes to a node show in both.
std::optional<NodeOrder> SweepCopy::deepCopy(const std::optional<NodeOrder>& order) {
    return order;
}

void SweepCopy::applyPortOrder(const std::vector<LPortRef>& ports, LNode& node) {
    // Works from a copy because detaching ports changes the node's own list during the loop. All
    // old ports are detached before the first is attached, so the order of attachment alone
    // decides the new order.
    const std::vector<LPortRef> current = node.ports;
    for (const auto& port : current)
        port->setNode(nullptr);
    for (const auto& port : ports)
        port->setNode(&node);
}

void SweepCopy::transferNodeAndPortOrdersToGraph(LGraph& graph, bool setPortConstraints) const {
    if (!nodeOrder)
        return;
    std::vector<LNode*> resort;
    std::unordered_set<LNode*> inResort;
    // The set drops repeats and the vector keeps first-come order, so a node with several dummies
    // is sorted only once.
    auto addResort = [&](LNode* node) {
        if (inResort.insert(node).second)
            resort.push_back(node);
    };
    const std::size_t layers = std::min(graph.layers.size(), nodeOrder->size());
    for (std::size_t i = 0; i < layers; ++i) {
        Layer& layer = *graph.layers[i];
        const auto& saved = (*nodeOrder)[i];
        if (!isPermutationOf(saved, layer.nodes))
            continue;
        std::vector<LNode*> dummies;
        for (std::size_t j = 0; j < saved.size(); ++j) {
            LNode& node = *saved[j];
            // The id becomes the position in the saved layer. The side repair below compares these
            // ids, so it has to wait until the whole layer is numbered.
            node.id = static_cast<std::int64_t>(j);
            if (node.type == NodeType::northSouthPort)
                dummies.push_back(&node);
            // A port list that no longer fits is skipped on its own; the node still takes its
            // saved position.
            if (i < portOrders.size() && j < portOrders[i].size() &&
                isPermutationOf(portOrders[i][j], node.ports))
                applyPortOrder(portOrders[i][j], node);
            if (setPortConstraints) {
                auto constraints = node.getProperty(static_cast<const IProperty&>(
                                                        LayeredOptions::PORT_CONSTRAINTS))
                                       .as<PortConstraints>();
                // Constraints that already fix the order stay as they are, so fixedPos is not
                // weakened to fixedOrder; a missing or looser value is raised.
                if (!constraints || (*constraints != PortConstraints::fixedOrder &&
                                     *constraints != PortConstraints::fixedRatio &&
                                     *constraints != PortConstraints::fixedPos))
                    node.setProperty(LayeredOptions::PORT_CONSTRAINTS, PortConstraints::fixedOrder);
            }
        }
        layer.setNodes(saved);
        for (LNode* dummy : dummies)
            if (LNode* origin = assertCorrectPortSides(*dummy)) {
                addResort(origin);
                addResort(dummy);
            }
    }

    for (LNode* node : resort) {
        std::vector<LPortRef> ports = node->ports;
        // Changing a port's side does not move it in the list, so ports are grouped by side again
        // here. The stable sort keeps the saved order wherever the comparison finds a tie.
        std::stable_sort(ports.begin(), ports.end(), [](const LPortRef& a, const LPortRef& b) {
            if (a->side != b->side)
                return static_cast<int>(a->side) < static_cast<int>(b->side);
            return PortListSorter::compareFixedOrderAndFixedPosition(*a, *b) < 0;
        });
        applyPortOrder(ports, *node);
        node->cachePortSides();
    }
}

// Relies on the ids of dummy and node being positions in the same layer. With the node at 1 and
// its dummy at 3, a NORTH port moves to SOUTH. The node is returned even if nothing changed; null
// means there is no dummy or no node to repair.
LNode* SweepCopy::assertCorrectPortSides(LNode& dummy) {
    if (dummy.type != NodeType::northSouthPort)
        return nullptr;
    LNode* origin = elementIn<LNode>(
        dummy.getProperty(static_cast<const IProperty&>(InternalProperties::IN_LAYER_LAYOUT_UNIT)));
    if (!origin)
        return nullptr;
    if (dummy.ports.empty())
        return origin;
    LPort* port = elementIn<LPort>(dummy.ports.front()->getProperty(
        static_cast<const IProperty&>(InternalProperties::ORIGIN)));
    if (!port)
        return origin;
    // The recorded port may no longer be in the node's list; then its side is left alone.
    const bool owned = std::any_of(origin->ports.begin(), origin->ports.end(),
                                   [port](const LPortRef& p) { return p.get() == port; });
    if (!owned)
        return origin;
    if (port->side == PortSide::NORTH && origin->id < dummy.id) {
        port->setSide(PortSide::SOUTH);
        if (port->explicitlySuppliedPortAnchor)
            port->getAnchor().y = port->getSize().y - port->getAnchor().y;
    } else if (port->side == PortSide::SOUTH && dummy.id < origin->id) {
        port->setSide(PortSide::NORTH);
        if (port->explicitlySuppliedPortAnchor)
            port->getAnchor().y = port->getAnchor().y - port->getSize().y;
    }
    return origin;
}

} // namespace layout
