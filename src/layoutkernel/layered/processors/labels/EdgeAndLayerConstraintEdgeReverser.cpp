/*
 * Turns edges round so that nodes bound to the first layers have outgoing edges and nodes bound to
 * the last layers incoming ones, then does the same for unbound nodes whose fixed port sides all
 * contradict their edges. The outer nodes go first and hand the rest on, so the second step judges
 * net flow on edges as the first step left them. Both steps turn edges through reverseEdges, which
 * asks a check for each edge.
 */
#include "layoutkernel/layered/processors/labels/EdgeAndLayerConstraintEdgeReverser.hpp"

#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/layered/processors/labels/LabelProcessorSupport.hpp"

namespace layout {

using labelsupport::flagOn;
using labelsupport::layerConstraintOf;

void EdgeAndLayerConstraintEdgeReverser::process(LGraph& graph, IDavProgressMonitor& monitor) {
    monitor.begin("Edge and layer constraint edge reversal", 1);
    auto remaining = handleOuterNodes(graph);
    handleInnerNodes(graph, remaining);
    monitor.done();
}

std::vector<LNodeRef> EdgeAndLayerConstraintEdgeReverser::handleOuterNodes(LGraph& graph) {
    std::vector<LNodeRef> remaining;
    for (const auto& node : graph.getLayerlessNodes()) {
        LayerConstraint constraint = layerConstraintOf(*node);
        switch (constraint) {
        case LayerConstraint::FIRST:
        case LayerConstraint::FIRST_SEPARATE:
            // The port type names what the ports should be afterwards: OUTPUT makes reverseEdges
            // turn the incoming edges, INPUT the outgoing ones.
            reverseEdges(graph, *node, constraint, PortType::OUTPUT);
            break;
        case LayerConstraint::LAST:
        case LayerConstraint::LAST_SEPARATE:
            reverseEdges(graph, *node, constraint, PortType::INPUT);
            break;
        default:
            remaining.push_back(node);
        }
    }
    return remaining;
}

void EdgeAndLayerConstraintEdgeReverser::handleInnerNodes(LGraph& graph,
                                                          const std::vector<LNodeRef>& nodes) {
    for (const auto& node : nodes) {
        auto constraints = labelsupport::portConstraintsOf(*node);
        // Without fixed sides the ports can still move to suit the edges, so nothing needs
        // turning. A node without ports would otherwise pass as all wrong.
        if (!constraints || !isSideFixed(*constraints) || node->ports.empty())
            continue;
        bool allWrong = true;
        bool meetsOppositeEnd = false;
        for (const auto& port : node->ports) {
            int netFlow = port->getNetFlow();
            // One port that is not wrong spares the whole node. That includes a port with net flow
            // 0 and one on the north or south side.
            bool wrong = (port->side == PortSide::EAST && netFlow > 0) ||
                         (port->side == PortSide::WEST && netFlow < 0);
            if (!wrong) {
                allWrong = false;
                break;
            }
            for (const auto& edge : port->outgoingEdges) {
                LPort* target = edge->getTarget();
                LNode* other = target ? target->getNode() : nullptr;
                if (!other)
                    continue;
                // An edge into a last-layer node already points the right way; turning it would
                // make it leave that node. One such neighbour therefore blocks the reversal of the
                // whole node, as does a first-layer source below.
                LayerConstraint c = layerConstraintOf(*other);
                if (c == LayerConstraint::LAST || c == LayerConstraint::LAST_SEPARATE)
                    meetsOppositeEnd = true;
            }
            for (const auto& edge : port->incomingEdges) {
                LPort* source = edge->getSource();
                LNode* other = source ? source->getNode() : nullptr;
                if (!other)
                    continue;
                LayerConstraint c = layerConstraintOf(*other);
                if (c == LayerConstraint::FIRST || c == LayerConstraint::FIRST_SEPARATE)
                    meetsOppositeEnd = true;
            }
        }
        if (allWrong && !meetsOppositeEnd)
            reverseEdges(graph, *node, LayerConstraint::NONE, PortType::UNDEFINED);
    }
}

void EdgeAndLayerConstraintEdgeReverser::reverseEdges(LGraph& graph, LNode& node,
                                                      LayerConstraint nodeLayerConstraint,
                                                      PortType targetPortType) {
    // Reversing may add collector ports to the node; those carry no edge to turn yet.
    for (const auto& port : node.getPorts()) {
        // UNDEFINED runs both branches and so turns a node's edges in both directions.
        if (targetPortType == PortType::INPUT || targetPortType == PortType::UNDEFINED)
            for (const auto& edge : port->getOutgoingEdges())
                if (canReverseOutgoingEdge(nodeLayerConstraint, *edge))
                    edge->reverse(&graph, true);
        if (targetPortType == PortType::OUTPUT || targetPortType == PortType::UNDEFINED)
            for (const auto& edge : port->getIncomingEdges())
                if (canReverseIncomingEdge(nodeLayerConstraint, *edge))
                    edge->reverse(&graph, true);
    }
}

bool EdgeAndLayerConstraintEdgeReverser::canReverseOutgoingEdge(LayerConstraint nodeLayerConstraint,
                                                                const LEdge& edge) {
    // Edges marked as reversed are left alone, so such an edge is not turned back by a later call.
    if (flagOn(edge, InternalProperties::REVERSED))
        return false;
    LPort* target = edge.getTarget();
    LNode* other = target ? target->getNode() : nullptr;
    if (!other)
        return false;
    // Applies to LAST only; for a LAST_SEPARATE node, an edge to a label node may still be turned.
    if (nodeLayerConstraint == LayerConstraint::LAST && other->type == NodeType::label)
        return false;
    // Turned round, the edge would leave a LAST_SEPARATE node, which is meant to have incoming
    // edges only.
    return layerConstraintOf(*other) != LayerConstraint::LAST_SEPARATE;
}

bool EdgeAndLayerConstraintEdgeReverser::canReverseIncomingEdge(LayerConstraint nodeLayerConstraint,
                                                                const LEdge& edge) {
    if (flagOn(edge, InternalProperties::REVERSED))
        return false;
    LPort* source = edge.getSource();
    LNode* other = source ? source->getNode() : nullptr;
    if (!other)
        return false;
    // Mirror of the outgoing check: label nodes block the turn for FIRST but not for
    // FIRST_SEPARATE, and an edge from a FIRST_SEPARATE node keeps its direction.
    if (nodeLayerConstraint == LayerConstraint::FIRST && other->type == NodeType::label)
        return false;
    return layerConstraintOf(*other) != LayerConstraint::FIRST_SEPARATE;
}

} // namespace layout
