/*
 * Splits each edge that enters a fixed-side node from the east or leaves it to the west, using a
 * long-edge dummy placed in the node's layer. The original edge always keeps its source and now
 * ends at the dummy's west port, while a copy runs from the east port to the old target. Head
 * labels travel with the copy, and the dummy records the real ends of the whole edge. Edges whose
 * two ends are on the same node are left alone.
 */
#include "layoutkernel/layered/processors/ports/InvertedPortProcessor.hpp"

#include "layoutkernel/layered/graph/InternalProperties.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"

namespace layout {

namespace {

// Without a constraint, or with undefined or free, ports are not bound to a side, so no port
// counts as inverted.
bool fixesPortSides(const LNode& node) {
    auto constraints =
        node.getProperty(static_cast<const IProperty&>(LayeredOptions::PORT_CONSTRAINTS))
            .as<PortConstraints>();
    return constraints && *constraints != PortConstraints::undefined &&
           *constraints != PortConstraints::free;
}

struct Dummy {
    // Keeps the dummy alive, and with it the ports that the two plain pointers refer to.
    LNodeRef node;
    LPort* west;
    LPort* east;
};

Dummy createDummy(LGraph& graph, const LEdgeRef& edge, std::vector<LNodeRef>& unassigned) {
    auto dummy = LNode::create(graph);
    dummy->type = NodeType::longEdge;
    dummy->setProperty(InternalProperties::ORIGIN, Value(edge));
    dummy->setProperty(LayeredOptions::PORT_CONSTRAINTS, Value(PortConstraints::fixedPos));
    // The dummy has no layer yet; process assigns it from this list.
    unassigned.push_back(dummy);
    auto west = LPort::create();
    west->setNode(dummy.get());
    west->setSide(PortSide::WEST);
    auto east = LPort::create();
    east->setNode(dummy.get());
    east->setSide(PortSide::EAST);
    return {dummy, west.get(), east.get()};
}

LEdgeRef copyOfEdge(const LEdge& edge) {
    auto copy = LEdge::create();
    copy->copyProperties(edge);
    // Junction points describe the edge as it was and are not carried over. The copy has no ends
    // until the caller sets them.
    copy->setProperty(LayeredOptions::JUNCTION_POINTS, Value());
    return copy;
}

bool isHeadLabel(const LLabel& label) {
    auto placement =
        label.getProperty(static_cast<const IProperty&>(LayeredOptions::EDGE_LABELS_PLACEMENT))
            .as<EdgeLabelPlacement>();
    return placement && *placement == EdgeLabelPlacement::head;
}

/// Moves the head labels of from to to, in order, naming from as the edge they belong to.
void moveHeadLabels(LEdge& from, LEdge& to, bool keepNamedEdge) {
    std::vector<LLabelRef> stay;
    for (const auto& label : from.labels) {
        if (!isHeadLabel(*label)) {
            stay.push_back(label);
            continue;
        }
        // With keepNamedEdge, a label moved by an earlier split keeps the edge recorded then;
        // without it, the record is overwritten with the edge being split now.
        if (!keepNamedEdge || !label->hasProperty(InternalProperties::END_LABEL_EDGE))
            label->setProperty(InternalProperties::END_LABEL_EDGE, weakValue(from.shared()));
        to.labels.push_back(label);
    }
    from.labels = std::move(stay);
}

/// Names the real ends of the edge the dummy lies on, looking through neighbouring long-edge
/// dummies to the ends they name.
void setLongEdgeSourceAndTarget(LNode& dummy, LPort& west, LPort& east) {
    // Needs an edge at both dummy ports, so callers must connect both halves first.
    if (west.incomingEdges.empty() || east.outgoingEdges.empty())
        return;
    LPort* source = west.incomingEdges.front()->getSource();
    LPort* target = east.outgoingEdges.front()->getTarget();
    if (!source || !target || !source->getNode() || !target->getNode())
        return;
    const IProperty& sourceKey = InternalProperties::LONG_EDGE_SOURCE;
    const IProperty& targetKey = InternalProperties::LONG_EDGE_TARGET;
    LNode* sourceNode = source->getNode();
    // A neighbouring dummy is not a real end, so the end it names is passed on. If it names none,
    // the property stays unset here as well.
    if (sourceNode->type == NodeType::longEdge) {
        const Value& named = sourceNode->getProperty(sourceKey);
        if (!named.isAbsent())
            dummy.setProperty(sourceKey, named);
    } else {
        dummy.setProperty(sourceKey, Value(source->shared()));
    }
    LNode* targetNode = target->getNode();
    if (targetNode->type == NodeType::longEdge) {
        const Value& named = targetNode->getProperty(targetKey);
        if (!named.isAbsent())
            dummy.setProperty(targetKey, named);
    } else {
        dummy.setProperty(targetKey, Value(target->shared()));
    }
}

void createEastDummy(LGraph& graph, LNode& node, LPort& port, const LEdgeRef& edge,
                     std::vector<LNodeRef>& unassigned) {
    LPort* source = edge->getSource();
    if (source && source->getNode() == &node)
        return;
    Dummy dummy = createDummy(graph, edge, unassigned);
    // An edge s -> port becomes s -> dummy west and dummy east -> port. The second half is the one
    // that stays within the layer.
    edge->setTarget(dummy.west);
    LEdgeRef rest = copyOfEdge(*edge);
    rest->setSource(dummy.east);
    rest->setTarget(&port);
    setLongEdgeSourceAndTarget(*dummy.node, *dummy.west, *dummy.east);
    moveHeadLabels(*edge, *rest, true);
}

void createWestDummy(LGraph& graph, LNode& node, const LEdgeRef& edge,
                     std::vector<LNodeRef>& unassigned) {
    // Read before the edge is redirected, since the copy needs the old target below. In this
    // direction the original edge, from port to dummy, is the half within the layer.
    LPort* target = edge->getTarget();
    if (target && target->getNode() == &node)
        return;
    Dummy dummy = createDummy(graph, edge, unassigned);
    edge->setTarget(dummy.west);
    LEdgeRef rest = copyOfEdge(*edge);
    rest->setSource(dummy.east);
    rest->setTarget(target);
    moveHeadLabels(*edge, *rest, false);
    setLongEdgeSourceAndTarget(*dummy.node, *dummy.west, *dummy.east);
}

} // namespace

void InvertedPortProcessor::process(LGraph& graph, IDavProgressMonitor& monitor) {
    monitor.begin("Inverted port preprocessing", 1);
    std::vector<LNodeRef> unassigned;
    Layer* previous = nullptr;
    for (const auto& layer : graph.getLayers()) {
        // The dummies of a layer are added only after its nodes have been walked, so the node list
        // does not grow during the walk. Three incoming edges at one east port give three dummies
        // here.
        if (previous)
            for (const auto& dummy : unassigned)
                dummy->setLayer(previous);
        unassigned.clear();
        for (const auto& node : layer->getNodes()) {
            if (node->type != NodeType::normal || !fixesPortSides(*node))
                continue;
            for (const auto& port : node->getPorts(PortType::INPUT, PortSide::EAST))
                for (const auto& edge : port->getIncomingEdges())
                    createEastDummy(graph, *node, *port, edge, unassigned);
            for (const auto& port : node->getPorts(PortType::OUTPUT, PortSide::WEST))
                for (const auto& edge : port->getOutgoingEdges())
                    createWestDummy(graph, *node, edge, unassigned);
        }
        previous = layer.get();
    }
    // The last layer has no successor to trigger the assignment, so its dummies are placed here.
    if (previous)
        for (const auto& dummy : unassigned)
            dummy->setLayer(previous);
    monitor.done();
}

} // namespace layout
