/*
 * Orders two ports by side and creation index, and finds the real nodes that a node's ports lead
 * to through chains of dummies. For each port with outgoing edges, longEdgeTargetNodePreprocessing
 * asks getTargetNode for the far node, notes it on the port and folds the edge's model order into
 * a map. The map is stored on the node, so a later call returns it as it stands.
 */
#include "layoutkernel/layered/ordering/modelorder/ModelOrderPortComparator.hpp"

#include "layoutkernel/layered/graph/InternalProperties.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"

#include <algorithm>
#include <limits>
#include <unordered_set>

namespace layout {

// Compares the enum's own values rather than sideOrder, so the declaration order of PortSide
// decides which side goes first.
int ModelOrderPortComparator::compare(const LPort& p1, const LPort& p2) {
    if (&p1 == &p2)
        return 0;
    if (p1.side != p2.side)
        return static_cast<int>(p1.side) < static_cast<int>(p2.side) ? -1 : 1;
    return p1.creationIndex < p2.creationIndex ? -1 : 1;
}

int ModelOrderPortComparator::sideOrder(PortSide side) {
    switch (side) {
    case PortSide::NORTH:
        return 0;
    case PortSide::EAST:
        return 1;
    case PortSide::SOUTH:
        return 2;
    case PortSide::WEST:
        return 3;
    case PortSide::UNDEFINED:
        break;
    }
    return -1;
}

std::shared_ptr<const ModelOrderPortComparator::TargetNodeModelOrder>
ModelOrderPortComparator::longEdgeTargetNodePreprocessing(LNode& node) {
    const IProperty& key = InternalProperties::TARGET_NODE_MODEL_ORDER;
    if (auto stored = valueOf(node, key).as<std::shared_ptr<TargetNodeModelOrderValue>>();
        stored && *stored && (*stored)->map)
        return (*stored)->map;
    auto map = std::make_shared<TargetNodeModelOrder>();
    for (const LPortRef& port : node.ports) {
        if (port->outgoingEdges.empty())
            continue;
        LNode* target = getTargetNode(*port);
        if (!target) {
            port->setProperty(InternalProperties::LONG_EDGE_TARGET_NODE, Value());
            continue;
        }
        // Weak: a port must not keep a node of its own graph alive.
        port->setProperty(InternalProperties::LONG_EDGE_TARGET_NODE, weakValue(target->shared()));
        // Only the port's first edge counts. A reversed one leaves the far node on the port but
        // adds nothing to the map.
        const LEdge& edge = *port->outgoingEdges.front();
        if (edge.getProperty(InternalProperties::REVERSED).value_or(false))
            continue;
        if (auto m = edge.getProperty(InternalProperties::MODEL_ORDER)) {
            // The maximum gives way to the first model order met: orders 7 and then 3 to one
            // target leave 3.
            auto [entry, inserted] =
                map->try_emplace(target, std::numeric_limits<std::int64_t>::max());
            entry->second = std::min(entry->second, *m);
        }
    }
    node.setProperty(key, Value(std::make_shared<TargetNodeModelOrderValue>(map)));
    return map;
}

LNode* ModelOrderPortComparator::getTargetNode(const LPort& port) {
    if (port.outgoingEdges.empty())
        return nullptr;
    const LEdge* edge = port.outgoingEdges.front().get();
    std::unordered_set<const LNode*> visited;
    while (edge) {
        LPort* target = edge->getTarget();
        LNode* node = target ? target->getNode() : nullptr;
        if (!node)
            return nullptr;
        // A stored long-edge target ends the walk at once; otherwise it follows first outgoing
        // edges until it meets a normal node.
        if (LPort* far = elementIn<LPort>(valueOf(*node, InternalProperties::LONG_EDGE_TARGET)))
            return far->getNode();
        if (node->type == NodeType::normal)
            return node;
        // A chain of dummies that runs into itself has no real end.
        if (!visited.insert(node).second)
            return nullptr;
        auto outgoing = node->getOutgoingEdges();
        edge = outgoing.empty() ? nullptr : outgoing.front().get();
    }
    return nullptr;
}

} // namespace layout
