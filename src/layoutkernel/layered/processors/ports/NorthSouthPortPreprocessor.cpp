/*
 * Walks every layer and, for normal nodes whose port constraints are set and not free, builds
 * dummy nodes for the north and south ports and splices them into the layer around the node.
 * process drives it: it orders the ports, lets sidePass create the dummies and move the edges onto
 * them, then inserts the results and records which nodes must stay together or in order. The north
 * side has to be handled before the south, because loops from north to south add their lower
 * dummies during the north pass. PORT_DUMMY leads from a port to its dummy, and ORIGIN leads back
 * from the dummy and its ports.
 */
#include "layoutkernel/layered/processors/ports/NorthSouthPortPreprocessor.hpp"

#include "layoutkernel/layered/graph/InternalProperties.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"

#include <algorithm>

namespace layout {

namespace {

// An empty result makes process skip the node, just as undefined and free do.
std::optional<PortConstraints> nodePortConstraints(const LNode& node) {
    return node.getProperty(static_cast<const IProperty&>(LayeredOptions::PORT_CONSTRAINTS))
        .as<PortConstraints>();
}

/// Whether the graph of the node asks for the input model order to be kept.
bool usesModelOrder(const LNode& node) {
    const LGraph* graph = node.getGraph();
    // A node without a graph counts as not asking for model order.
    if (!graph)
        return false;
    auto strategy = graph
                        ->getProperty(static_cast<const IProperty&>(
                            LayeredOptions::CONSIDER_MODEL_ORDER_STRATEGY))
                        .as<OrderingStrategy>();
    return strategy && *strategy != OrderingStrategy::NONE;
}

/// North ports: unconnected and input-only, then in/out, then output-only, each group in its
/// previous order; south ports the same seen from the other end, so that the dummies stacked
/// above and below the node cross as little as possible. East and west keep their order.
void sortFixedSidePorts(LNode& node) {
    // The three groups count up from 0, n and 2n. No group can hold more than n ports, so the
    // ranges never overlap. With four north ports that are input, output, in/out and unconnected,
    // the ids become 0, 8, 4 and 1, which sorts them as input, unconnected, in/out, output.
    const auto n = static_cast<std::int64_t>(node.ports.size());
    std::int64_t unconnectedOrInput = 0;
    std::int64_t inOut = n;
    std::int64_t outputOnly = 2 * n;
    for (const auto& port : node.ports) {
        switch (port->side) {
        case PortSide::NORTH:
        case PortSide::SOUTH: {
            const bool in = !port->incomingEdges.empty();
            const bool out = !port->outgoingEdges.empty();
            if (in && out)
                port->id = inOut++;
            else if (out)
                port->id = outputOnly++;
            else
                port->id = unconnectedOrInput++;
            break;
        }
        case PortSide::EAST:
        case PortSide::WEST:
            // Equal ids make the comparator treat these ports as ties, and the stable sort then
            // leaves them in their previous order.
            port->id = -1;
            break;
        case PortSide::UNDEFINED:
            break;
        }
    }
    std::stable_sort(node.ports.begin(), node.ports.end(),
                     [](const LPortRef& a, const LPortRef& b) {
                         // Comparing sides first keeps the ports of each side in one contiguous
                         // block.
                         if (a->side != b->side)
                             return ordinal(a->side) < ordinal(b->side);
                         if (a->side == PortSide::NORTH)
                             return a->id < b->id;
                         // South ids run downwards, the mirror image of the north order.
                         return a->id > b->id;
                     });
    // Sorting moves ports within the list, so positions cached per side no longer fit and are
    // found again.
    if (node.portSidesCached)
        node.findPortIndices();
}

/// Ports with incoming edges in reverse order, then the others in order.
std::vector<LPortRef> modelOrderReordered(const std::vector<LPortRef>& ports) {
    // Ports A(in), B(out), C(in), D(unconnected) come back as C, A, B, D. A port with edges both
    // ways counts as incoming. The node's own port list is left as it is.
    std::vector<LPortRef> incoming;
    std::vector<LPortRef> rest;
    for (const auto& port : ports)
        (port->incomingEdges.empty() ? rest : incoming).push_back(port);
    std::reverse(incoming.begin(), incoming.end());
    incoming.insert(incoming.end(), rest.begin(), rest.end());
    return incoming;
}

// The dummy is not in a layer yet; process places it with setLayer once its index is known. The
// origin is the node for port dummies and the edge itself for a detached loop.
LNodeRef newDummy(LGraph& graph, Value origin) {
    auto dummy = LNode::create(graph);
    dummy->type = NodeType::northSouthPort;
    dummy->setProperty(LayeredOptions::PORT_CONSTRAINTS, Value(PortConstraints::fixedPos));
    dummy->setProperty(InternalProperties::ORIGIN, std::move(origin));
    return dummy;
}

// The returned reference outlives the local one because the dummy holds the port after setNode.
LPort& newDummyPort(LNode& dummy, PortSide side, Value origin) {
    auto port = LPort::create();
    port->setNode(&dummy);
    port->setSide(side);
    port->setProperty(InternalProperties::ORIGIN, std::move(origin));
    return *port;
}

// A port names its dummy only weakly: the dummy's ports hold the port as their origin, and the
// dummy is owned by its layer.
void markPortDummy(LPort& port, const LNodeRef& dummy) {
    port.setProperty(InternalProperties::PORT_DUMMY, weakValue(dummy));
}

/// Appends a node to a node-list property, keeping the entries it already holds.
void appendToNodeList(LNode& holder, const IProperty& property, const LNodeRef& node) {
    // The list is copied, extended and written back, so a south side with several dummies ends up
    // with all of them on the node.
    Array list;
    if (const Array* existing = holder.getProperty(property).arrayValue())
        list = *existing;
    list.push_back(weakValue(node));
    holder.setProperty(property, Value(std::move(list)));
}

/// Whether the port the dummy stands for may not move to the other side of its node, so that the
/// dummy must keep its place relative to the node.
bool pinnedToSide(const LNode& dummy) {
    // The front port alone decides. The ports of an ordinary dummy share one origin, while those
    // of a same-side loop's dummy stand for the loop's two ends.
    if (dummy.ports.empty())
        return false;
    LPort* origin = elementIn<LPort>(dummy.ports.front()->getProperty(
        static_cast<const IProperty&>(InternalProperties::ORIGIN)));
    if (!origin)
        return false;
    // An option that is not set counts as not allowing the switch, so the dummy is pinned.
    auto allow = origin->getProperty(LayeredOptions::ALLOW_NON_FLOW_PORTS_TO_SWITCH_SIDES);
    return !(allow && *allow);
}

// Moves the port's edges to a new dummy: incoming ones end at its west port, outgoing ones start
// at its east port. Both dummy ports name the original port as origin, which is what ties the
// edges back to it.
LNodeRef portDummy(LGraph& graph, LNode& node, const LPortRef& port, bool in, bool out) {
    auto dummy = newDummy(graph, Value(node.shared()));
    if (in) {
        LPort& west = newDummyPort(*dummy, PortSide::WEST, Value(port));
        for (const auto& edge : port->getIncomingEdges())
            edge->setTarget(&west);
    }
    if (out) {
        LPort& east = newDummyPort(*dummy, PortSide::EAST, Value(port));
        for (const auto& edge : port->getOutgoingEdges())
            edge->setSource(&east);
    }
    markPortDummy(*port, dummy);
    return dummy;
}

/// Makes the dummies of one side's ports. On the north side, north-to-south self loops also add
/// their lower dummy to southDummies.
void sidePass(LGraph& graph, LNode& node, const std::vector<LPortRef>& ports, PortSide side,
              std::vector<LNodeRef>& sideDummies, std::vector<LNodeRef>& southDummies,
              std::vector<LNodeRef>& barycenterAssociates) {
    // Loops are gathered before any is changed, since reattaching an edge alters the edge lists
    // being walked here. A south-to-north loop enters neither list; its two ends get ordinary
    // dummies, one in each pass.
    std::vector<LEdgeRef> sameSideLoops;
    std::vector<LEdgeRef> northSouthLoops;
    for (const auto& port : ports)
        for (const auto& edge : port->getOutgoingEdges()) {
            LPort* target = edge->getTarget();
            if (!target || target->getNode() != port->getNode())
                continue;
            if (target->side == port->side)
                sameSideLoops.push_back(edge);
            else if (side == PortSide::NORTH && port->side == PortSide::NORTH &&
                     target->side == PortSide::SOUTH)
                northSouthLoops.push_back(edge);
        }

    // Both dummies carry the edge on an east port, so the loop passes the node on its east side.
    // Uppers go to the front and lowers to the back, which nests the loops: for loops 1 and 2 the
    // layer reads U2, U1, node, L1, L2.
    for (const auto& edge : northSouthLoops) {
        LPort* source = edge->getSource();
        LPort* target = edge->getTarget();
        auto upper = newDummy(graph, Value(source->getNode()->shared()));
        LPort& upperPort = newDummyPort(*upper, PortSide::EAST, Value(source->shared()));
        auto lower = newDummy(graph, Value(target->getNode()->shared()));
        LPort& lowerPort = newDummyPort(*lower, PortSide::EAST, Value(target->shared()));
        markPortDummy(*source, upper);
        markPortDummy(*target, lower);
        edge->setSource(&upperPort);
        edge->setTarget(&lowerPort);
        sideDummies.insert(sideDummies.begin(), upper);
        southDummies.push_back(lower);
    }

    // One dummy stands for both ends of the loop, with the target on the west and the source on
    // the east. Its edge is detached, so the dummy has no edges to be ordered by and is not added
    // to the barycenter associates.
    for (const auto& edge : sameSideLoops) {
        LPort* source = edge->getSource();
        LPort* target = edge->getTarget();
        // The detached edge lives on only through this origin until the postprocessor puts it
        // back, so the dummy holds it strongly.
        auto dummy = newDummy(graph, Value(edge));
        newDummyPort(*dummy, PortSide::WEST, Value(target->shared()));
        newDummyPort(*dummy, PortSide::EAST, Value(source->shared()));
        markPortDummy(*source, dummy);
        markPortDummy(*target, dummy);
        edge->setSource(nullptr);
        edge->setTarget(nullptr);
        sideDummies.push_back(dummy);
    }

    // The ports are sorted into groups only now, after the loops above have left them. A port
    // whose edges were all such loops is in no group and gets no further dummy, and neither does
    // an unconnected one.
    std::vector<LPortRef> inputs, outputs, inOuts;
    for (const auto& port : ports) {
        const bool in = !port->incomingEdges.empty();
        const bool out = !port->outgoingEdges.empty();
        if (in && out)
            inOuts.push_back(port);
        else if (in)
            inputs.push_back(port);
        else if (out)
            outputs.push_back(port);
    }
    auto add = [&](const LNodeRef& dummy) {
        sideDummies.push_back(dummy);
        barycenterAssociates.push_back(dummy);
    };
    for (const auto& port : inputs)
        add(portDummy(graph, node, port, true, false));
    for (const auto& port : outputs)
        add(portDummy(graph, node, port, false, true));
    for (const auto& port : inOuts)
        add(portDummy(graph, node, port, true, true));
}

} // namespace

void NorthSouthPortPreprocessor::process(LGraph& graph, IDavProgressMonitor& monitor) {
    monitor.begin("Odd port side processing", 1);
    for (const auto& layerRef : graph.getLayers()) {
        Layer& layer = *layerRef;
        // Inserting dummies changes layer.nodes, so the walk runs over a copy and does not visit
        // the new dummies.
        const auto snapshot = layer.nodes;
        // Tracks the current node's index in the growing layer. A node at 0 with two north dummies
        // and one south dummy: the dummies take 0 and 1, the node moves to 2, the south dummy
        // takes 3, and the next node is found at 4.
        int pointer = -1;
        for (const auto& nodeRef : snapshot) {
            ++pointer;
            LNode& node = *nodeRef;
            if (node.type != NodeType::normal)
                continue;
            auto constraints = nodePortConstraints(node);
            if (!constraints || *constraints == PortConstraints::undefined ||
                *constraints == PortConstraints::free)
                continue;
            const bool modelOrder = usesModelOrder(node);
            // Sorting is limited to fixedSide, as stricter constraints also fix the order of the
            // ports.
            if (*constraints == PortConstraints::fixedSide && !modelOrder)
                sortFixedSidePorts(node);
            // The node and its dummies all name the node as their layout unit, which marks them as
            // one group within the layer.
            node.setProperty(InternalProperties::IN_LAYER_LAYOUT_UNIT, weakValue(nodeRef));

            std::vector<LNodeRef> northDummies, southDummies, barycenterAssociates;
            auto north = node.getPorts(PortSide::NORTH);
            if (modelOrder)
                north = modelOrderReordered(north);
            sidePass(graph, node, north, PortSide::NORTH, northDummies, southDummies,
                     barycenterAssociates);
            int insertAt = pointer;
            for (const auto& dummy : northDummies) {
                dummy->setLayer(insertAt++, layer);
                ++pointer;
                dummy->setProperty(InternalProperties::IN_LAYER_LAYOUT_UNIT, weakValue(nodeRef));
                // A pinned north dummy lists the node as its successor; below, the node lists its
                // pinned south dummies. Together they fix the order dummy, node, dummy.
                if (pinnedToSide(*dummy))
                    appendToNodeList(*dummy, InternalProperties::IN_LAYER_SUCCESSOR_CONSTRAINTS,
                                     nodeRef);
            }

            auto south = node.getPorts(PortSide::SOUTH);
            // Undoes the descending order of the south side, so that after sortFixedSidePorts
            // inputs come first here too.
            std::reverse(south.begin(), south.end());
            if (modelOrder)
                south = modelOrderReordered(south);
            // southDummies is passed twice on purpose: the last list is written only for
            // north-to-south loops, which a south pass never collects. Lower dummies from the
            // north pass are already in it and stay closest to the node.
            sidePass(graph, node, south, PortSide::SOUTH, southDummies, southDummies,
                     barycenterAssociates);
            insertAt = pointer + 1;
            for (const auto& dummy : southDummies) {
                dummy->setLayer(insertAt++, layer);
                dummy->setProperty(InternalProperties::IN_LAYER_LAYOUT_UNIT, weakValue(nodeRef));
                if (pinnedToSide(*dummy))
                    appendToNodeList(node, InternalProperties::IN_LAYER_SUCCESSOR_CONSTRAINTS,
                                     dummy);
            }
            pointer += static_cast<int>(southDummies.size());

            // The property is set only when there are entries. They are weak because the layer
            // owns the dummies.
            if (!barycenterAssociates.empty()) {
                Array list;
                for (const auto& dummy : barycenterAssociates)
                    list.push_back(weakValue(dummy));
                node.setProperty(InternalProperties::BARYCENTER_ASSOCIATES, Value(std::move(list)));
            }
        }
    }
    monitor.done();
}

} // namespace layout
