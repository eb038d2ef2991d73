/*
 * Compares two nodes of a layer by verdicts already stored, input model order, links to the
 * previous layer and, for long-edge dummies, the nodes at the ends of their edges. compare
 * consults the stored verdicts in order first and otherwise runs compareRules, whose decisions are
 * recorded for later queries. handleHelperDummyNodes can call compare again on other nodes, with
 * depth limiting the nesting. As verdicts build up, an answer can depend on the queries made
 * before it.
 */
#include "layoutkernel/layered/ordering/modelorder/ModelOrderNodeComparator.hpp"

#include "layoutkernel/layered/graph/InternalProperties.hpp"
#include "layoutkernel/layered/ordering/modelorder/CMGroupModelOrderCalculator.hpp"
#include "layoutkernel/layered/ordering/modelorder/ModelOrderPortComparator.hpp"

namespace layout {

namespace {

// Limits how deeply compare may nest through the helper nodes of dummies.
constexpr int kComparatorMaxDepth = 64;

bool carriesModelOrder(const LNode& node) {
    return node.hasProperty(InternalProperties::MODEL_ORDER);
}

/// Whether both nodes lie in layers with the same id.
bool inSameLayer(const LNode* a, const LNode* b) {
    const Layer* la = a ? a->getLayer() : nullptr;
    const Layer* lb = b ? b->getLayer() : nullptr;
    return la && lb && la->id == lb->id;
}

/// The source port of the first incoming edge of a port of the node whose source lies in the
/// layer just before the node's.
LPort* previousLayerSourcePort(const LNode& node) {
    const Layer* layer = node.getLayer();
    if (!layer)
        return nullptr;
    for (const LPortRef& port : node.ports) {
        if (port->incomingEdges.empty())
            continue;
        // Only the first incoming edge of a port is looked at; if its source lies elsewhere, the
        // search moves on to the next port.
        LPort* source = port->incomingEdges.front()->getSource();
        LNode* owner = source ? source->getNode() : nullptr;
        const Layer* sourceLayer = owner ? owner->getLayer() : nullptr;
        // Relies on layer ids being consecutive in layer order: a node in layer 3 accepts only a
        // source in layer 2.
        if (sourceLayer && sourceLayer->id == layer->id - 1)
            return source;
    }
    return nullptr;
}

LNode* portOwner(LPort* port) {
    return port ? port->getNode() : nullptr;
}

} // namespace

// Takes a copy of the layer's node list, so reordering that layer later does not change what this
// comparator sees.
ModelOrderNodeComparator::ModelOrderNodeComparator(
    const LGraph& graph, const Layer& previousLayer, OrderingStrategy orderingStrategy,
    LongEdgeOrderingStrategy longEdgeOrderingStrategy, GroupOrderStrategy groupOrderStrategy,
    bool beforePorts)
    : ModelOrderNodeComparator(graph, previousLayer.nodes, orderingStrategy,
                               longEdgeOrderingStrategy, groupOrderStrategy, beforePorts) {}

// The graph is kept by address and has to outlive the comparator.
ModelOrderNodeComparator::ModelOrderNodeComparator(
    const LGraph& graph, std::vector<LNodeRef> previousLayer, OrderingStrategy orderingStrategy,
    LongEdgeOrderingStrategy longEdgeOrderingStrategy, GroupOrderStrategy groupOrderStrategy,
    bool beforePorts)
    : previousLayer(std::move(previousLayer)), graph(&graph), orderingStrategy(orderingStrategy),
      groupOrderStrategy(groupOrderStrategy), longEdgeNodeOrder(longEdgeOrderingStrategy),
      beforePorts(beforePorts) {}

int ModelOrderNodeComparator::compare(const LNode& x, const LNode& y) {
    // Both nodes are registered before the lookups, which then try the pair in both directions so
    // that a verdict is found whichever way round it was asked before.
    order.ensure(&x);
    order.ensure(&y);
    if (order.isBigger(&x, &y))
        return 1;
    if (order.isBigger(&y, &x))
        return -1;
    if (order.isSmaller(&x, &y))
        return -1;
    if (order.isSmaller(&y, &x))
        return 1;
    // At the limit the model order decides, since that comparison does not call compare again and
    // so ends the recursion.
    if (depth >= kComparatorMaxDepth)
        return compareByModelOrder(x, y);
    ++depth;
    int result = compareRules(x, y);
    --depth;
    return result;
}

int ModelOrderNodeComparator::compareRules(const LNode& x, const LNode& y) {
    // Under PREFER_EDGES the model order is held back and serves as a fallback after the edges.
    if (orderingStrategy != OrderingStrategy::PREFER_EDGES && carriesModelOrder(x) &&
        carriesModelOrder(y))
        return compareByModelOrder(x, y);
    LPort* s1 = previousLayerSourcePort(x);
    LPort* s2 = previousLayerSourcePort(y);
    if (s1 && s2) {
        LNode* owner1 = s1->getNode();
        LNode* owner2 = s2->getNode();
        if (!owner1 || !owner2)
            return compareByModelOrder(x, y);
        if (owner1 == owner2) {
            // Both nodes are fed by the same node, so the port listed first there decides. If both
            // hang on the very same port, the first test matches and x goes before y.
            for (const LPortRef& port : owner1->ports) {
                if (port.get() == s1)
                    return recordBefore(x, y);
                if (port.get() == s2)
                    return recordAfter(x, y);
            }
            return compareByConnectedEdges(x, y);
        }
        // With different source nodes, the one standing earlier in the previous layer puts its
        // successor first. If neither is found there, the model order decides.
        for (const LNodeRef& node : previousLayer) {
            if (node.get() == owner1)
                return recordBefore(x, y);
            if (node.get() == owner2)
                return recordAfter(x, y);
        }
        return compareByModelOrder(x, y);
    }
    // Reached when at least one node has no source in the previous layer. A result of 0 means the
    // helpers gave no verdict and the rules below go on.
    int helper = handleHelperDummyNodes(x, y);
    if (helper > 0)
        return recordAfter(x, y);
    if (helper < 0) {
        // The verdict may come from a comparison of two other nodes, so it has to be recorded for
        // x and y themselves, with y as the bigger one.
        updateBiggerAndSmallerAssociations(y, x);
        return helper;
    }
    if ((s1 || s2) && !(carriesModelOrder(x) && carriesModelOrder(y)))
        return compareByConnectedEdges(x, y);
    return compareByModelOrder(x, y);
}

int ModelOrderNodeComparator::compareByConnectedEdges(const LNode& x, const LNode& y) {
    // A tie puts x first, so the node passed as the first argument wins when both values are
    // equal.
    if (getModelOrderFromConnectedEdges(y) < getModelOrderFromConnectedEdges(x))
        return recordAfter(x, y);
    return recordBefore(x, y);
}

int ModelOrderNodeComparator::compareByModelOrder(const LNode& x, const LNode& y) {
    if (carriesModelOrder(x) && carriesModelOrder(y)) {
        // Without a maximum on the graph the offset is 0, and group ids then add nothing to the
        // model order.
        std::int64_t offset =
            graph->getProperty(InternalProperties::MAX_MODEL_ORDER_NODES).value_or(0);
        // Each node is keyed with the other as its partner, so both keys are lifted by their group
        // or neither is. Equal keys, like a missing model order on either node, leave x before y.
        std::int64_t o1 =
            CMGroupModelOrderCalculator::calculateModelOrderOrGroupModelOrder(x, y, *graph, offset);
        std::int64_t o2 =
            CMGroupModelOrderCalculator::calculateModelOrderOrGroupModelOrder(y, x, *graph, offset);
        if (o2 < o1)
            return recordAfter(x, y);
    }
    return recordBefore(x, y);
}

std::int64_t ModelOrderNodeComparator::getModelOrderFromConnectedEdges(const LNode& node) const {
    LPort* port = getFirstIncomingPortOfNode(node);
    // A node without incoming edges gets the value set by the long-edge strategy, as does one
    // whose first incoming edge has no model order. That strategy thus decides where such nodes go
    // relative to the others.
    if (!port)
        return returnValue(longEdgeNodeOrder);
    return port->incomingEdges.front()
        ->getProperty(InternalProperties::MODEL_ORDER)
        .value_or(returnValue(longEdgeNodeOrder));
}

// The bigger node, the one that sorts later, comes first in the arguments; swapping them would
// store the opposite verdict.
void ModelOrderNodeComparator::updateBiggerAndSmallerAssociations(const LNode& bigger,
                                                                  const LNode& smaller) {
    order.record(&bigger, &smaller);
}

// Decides pairs that involve a long-edge dummy through the nodes its edges connect to. It returns
// 0 for two normal nodes, for missing endpoints and where no helper applies, and leaves the choice
// to the caller.
int ModelOrderNodeComparator::handleHelperDummyNodes(const LNode& x, const LNode& y) {
    LPort* inX = getFirstIncomingSourcePortOfNode(x);
    LPort* outX = getFirstOutgoingTargetPortOfNode(x);
    LPort* inY = getFirstIncomingSourcePortOfNode(y);
    LPort* outY = getFirstOutgoingTargetPortOfNode(y);
    if (x.type == NodeType::longEdge && y.type == NodeType::normal) {
        LNode* source = portOwner(inX);
        LNode* target = portOwner(outX);
        if (!source || !target || !x.getLayer())
            return 0;
        // The rule applies only if an end of the dummy's edge lies in the dummy's own layer.
        if (!inSameLayer(source, &x) && !inSameLayer(target, &x))
            return 0;
        // A dummy goes after a normal node that is one of its own ends. The mirrored branch below
        // returns the opposite sign, so the verdict is the same for either argument order.
        if (&y == source || &y == target)
            return recordAfter(x, y);
        return compare(*source, y);
    }
    if (x.type == NodeType::normal && y.type == NodeType::longEdge) {
        LNode* source = portOwner(inY);
        LNode* target = portOwner(outY);
        if (!source || !target || !x.getLayer())
            return 0;
        if (!inSameLayer(source, &x) && !inSameLayer(target, &x))
            return 0;
        if (&x == source || &x == target)
            return recordBefore(x, y);
        return compare(x, *source);
    }
    if (x.type != NodeType::longEdge || y.type != NodeType::longEdge)
        return 0;
    LNode* sourceX = portOwner(inX);
    LNode* targetX = portOwner(outX);
    LNode* sourceY = portOwner(inY);
    LNode* targetY = portOwner(outY);
    if (!sourceX || !targetX || !sourceY || !targetY || !x.getLayer() || !y.getLayer())
        return 0;
    enum class Helper { source, target, itself };
    // Picks the node that represents a dummy: its source if that lies in the same layer, else its
    // target, else the dummy itself. The const_cast gives all three returns the same pair type,
    // which the deduced return type requires.
    auto helperOf = [](const LNode& d, LNode* source, LNode* target) {
        if (inSameLayer(source, &d))
            return std::pair{source, Helper::source};
        if (inSameLayer(target, &d))
            return std::pair{target, Helper::target};
        return std::pair{const_cast<LNode*>(&d), Helper::itself};
    };
    auto [h1, kind1] = helperOf(x, sourceX, targetX);
    auto [h2, kind2] = helperOf(y, sourceY, targetY);
    if (h1 == h2) {
        // Both dummies are represented by one node. With beforePorts unset, the order of their
        // source ports in that node's list decides.
        if (!beforePorts) {
            for (const LPortRef& port : h1->ports) {
                if (port.get() == inX)
                    return recordBefore(x, y);
                if (port.get() == inY)
                    return recordAfter(x, y);
            }
        } else if (kind1 == Helper::source && kind2 == Helper::source) {
            // A result of 0 from the port comparison also puts x first.
            if (ModelOrderPortComparator::compare(*inX, *inY) < 1)
                return recordBefore(x, y);
            return recordAfter(x, y);
        } else if (kind1 == Helper::source && kind2 == Helper::target) {
            // The dummy that has the shared node as its target goes before the one that has it as
            // its source. The next branch is the mirror image.
            return recordAfter(x, y);
        } else if (kind1 == Helper::target && kind2 == Helper::source) {
            return recordBefore(x, y);
        } else if (kind1 == Helper::target && kind2 == Helper::target) {
            // Two dummies leading into the same node get no verdict here, so the caller falls back
            // to edges or model order.
            return 0;
        }
    }
    // Two dummies that are their own helpers would only ask the same question again.
    if (h1 == &x && h2 == &y)
        return 0;
    // The dummies take the order of their representatives. This call can reach further dummies in
    // turn, which is the nesting that depth limits.
    return compare(*h1, *h2);
}

LPort* ModelOrderNodeComparator::getFirstIncomingPortOfNode(const LNode& node) {
    // The first match in port list order is returned, and callers may take the front incoming edge
    // of a non-null result without checking for an empty list.
    for (const LPortRef& port : node.ports)
        if (!port->incomingEdges.empty())
            return port.get();
    return nullptr;
}

LPort* ModelOrderNodeComparator::getFirstIncomingSourcePortOfNode(const LNode& node) {
    LPort* port = getFirstIncomingPortOfNode(node);
    return port ? port->incomingEdges.front()->getSource() : nullptr;
}

LPort* ModelOrderNodeComparator::getFirstOutgoingPortOfNode(const LNode& node) {
    for (const LPortRef& port : node.ports)
        if (!port->outgoingEdges.empty())
            return port.get();
    return nullptr;
}

// Null if no port has an outgoing edge; otherwise the target of the first edge at the first such
// port, with its other edges ignored.
LPort* ModelOrderNodeComparator::getFirstOutgoingTargetPortOfNode(const LNode& node) {
    LPort* port = getFirstOutgoingPortOfNode(node);
    return port ? port->outgoingEdges.front()->getTarget() : nullptr;
}

} // namespace layout
