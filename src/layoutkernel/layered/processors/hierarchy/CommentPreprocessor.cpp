/*
 * Sorts the comment boxes among the layerless nodes into two kinds. A box whose single edge leads
 * to an otherwise unused port of an ordinary node leaves the graph: it is listed on that node as a
 * top or bottom comment, and the node's port is taken off until CommentPostprocessor restores it.
 * CommentNodeMarginCalculator reads the same lists to make room. Other boxes stay, with some of
 * their edges turned.
 */
#include "layoutkernel/layered/processors/hierarchy/CommentPreprocessor.hpp"

#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/layered/processors/hierarchy/ExternalPortDummies.hpp"

#include <fmt/format.h>

#include <string>

namespace layout {

namespace {

bool isCommentBox(const LNode* node) {
    return node && node->getProperty(LayeredOptions::COMMENT_BOX).value_or(false);
}

/// Whether the port has an edge to a port outside every comment box (or to a port of no node).
bool connectsToNonComment(const LPort& port) {
    for (const LEdgeRef& e : port.incomingEdges)
        if (LPort* s = e->getSource(); s && !isCommentBox(s->getNode()))
            return true;
    for (const LEdgeRef& e : port.outgoingEdges)
        if (LPort* t = e->getTarget(); t && !isCommentBox(t->getNode()))
            return true;
    return false;
}

// A missing value or one that is not a list counts as empty.
std::size_t listSize(const LNode& node, const IProperty& key) {
    const Array* list = node.getProperty(key).arrayValue();
    return list ? list->size() : 0;
}

} // namespace

void CommentPreprocessor::process(LGraph& graph, IDavProgressMonitor& monitor) {
    monitor.begin("Comment pre-processing", 1);
    int boxCount = 0;
    std::vector<std::size_t> taken;
    const std::vector<LNodeRef> nodes = graph.layerlessNodes;
    for (std::size_t index = 0; index < nodes.size(); ++index) {
        LNode& box = *nodes[index];
        if (!isCommentBox(&box))
            continue;
        ++boxCount;
        int degree = 0;
        LEdgeRef edge;
        LPortRef opposite;
        // With several edges the last one found wins, which does not matter, as the degree test
        // below turns such boxes away.
        for (const LPortRef& port : box.ports) {
            degree += port->getDegree();
            if (port->incomingEdges.size() == 1) {
                edge = port->incomingEdges.front();
                LPort* source = edge->getSource();
                opposite = source ? source->shared() : nullptr;
            }
            if (port->outgoingEdges.size() == 1) {
                edge = port->outgoingEdges.front();
                LPort* target = edge->getTarget();
                opposite = target ? target->shared() : nullptr;
            }
        }
        LNode* real = opposite ? opposite->getNode() : nullptr;
        // The opposite port must have no second edge, because processBox takes it off its node and
        // that edge would lose its node as well.
        if (edge && opposite && degree == 1 && opposite->getDegree() == 1 && real &&
            !isCommentBox(real)) {
            processBox(box, *edge, *opposite, *real);
            taken.push_back(index);
            continue;
        }
        // The box stays and is laid out like any node; an edge that continues through the port
        // at its other end is turned around.
        std::vector<LEdgeRef> toReverse;
        for (const LPortRef& port : box.ports) {
            for (const LEdgeRef& e : port->outgoingEdges)
                if (LPort* t = e->getTarget(); t && !t->outgoingEdges.empty())
                    toReverse.push_back(e);
            for (const LEdgeRef& e : port->incomingEdges)
                if (LPort* s = e->getSource(); s && !s->incomingEdges.empty())
                    toReverse.push_back(e);
        }
        // Turned only after both lists have been read, since reversing changes them.
        for (const LEdgeRef& e : toReverse)
            e->reverse(&graph, true);
    }
    // Erasing from the back keeps the smaller indices valid: with 1 and 4 taken, removing 4 first
    // leaves 1 where it was.
    for (auto it = taken.rbegin(); it != taken.rend(); ++it)
        graph.layerlessNodes.erase(graph.layerlessNodes.begin() + static_cast<std::ptrdiff_t>(*it));
    if (monitor.isLoggingEnabled())
        monitor.log(Value(fmt::format("Found {} comment boxes", boxCount)));
    monitor.done();
}

// Picks the row for the box, adds the box to that list on the node and then cuts the edge at the
// node's end. The edge stays with the box's port, where getBoxPort finds it again.
void CommentPreprocessor::processBox(LNode& box, LEdge& edge, LPort& oppositePort,
                                     LNode& realNode) {
    const IProperty& top = InternalProperties::TOP_COMMENTS;
    const IProperty& bottom = InternalProperties::BOTTOM_COMMENTS;
    const IProperty* forced = nullptr;
    auto constraints = extport::portConstraints(realNode);
    if (constraints && isSideFixed(*constraints))
        for (const LPortRef& port : realNode.ports) {
            if (port->side != PortSide::NORTH && port->side != PortSide::SOUTH)
                continue;
            // The box's own connection does not count here, as its far end is a comment box. The
            // first north or south port in use decides, even if the opposite side is in use too.
            if (!connectsToNonComment(*port))
                continue;
            // A box keeps clear of the side whose ports are in use.
            forced = port->side == PortSide::NORTH ? &bottom : &top;
            break;
        }

    const IProperty* picked = forced;
    if (!picked) {
        bool preferTop = true;
        if (!realNode.labels.empty()) {
            // Boxes prefer the side away from the labels. On a node 60 high with labels centred at
            // 10 and 20 the average is 15, less than 30, so the bottom is preferred.
            double sum = 0;
            for (const LLabelRef& label : realNode.labels)
                sum += label->position->y + label->size->y / 2;
            preferTop = sum / static_cast<double>(realNode.labels.size()) >= realNode.size->y / 2;
        }
        const IProperty& preferred = preferTop ? top : bottom;
        const IProperty& other = preferTop ? bottom : top;
        // The preferred side wins while it has no list and on ties, otherwise the shorter list
        // does. Four boxes on a node without labels go top, bottom, top, bottom.
        if (!realNode.hasProperty(preferred))
            picked = &preferred;
        else if (!realNode.hasProperty(other) ||
                 listSize(realNode, other) < listSize(realNode, preferred))
            picked = &other;
        else
            picked = &preferred;
    }
    Array boxes;
    if (const Array* existing = realNode.getProperty(*picked).arrayValue())
        boxes = *existing;
    // The list must hold on to the box, which is about to be erased from the layerless nodes.
    boxes.emplace_back(box.shared());
    realNode.setProperty(*picked, Value(std::move(boxes)));

    // The stored reference keeps the port alive while it belongs to no node.
    box.setProperty(InternalProperties::COMMENT_CONN_PORT, Value(oppositePort.shared()));
    // Read before the end is cleared, because it is needed again after the port has left its node.
    const bool wasTarget = edge.getTarget() == &oppositePort;
    if (wasTarget)
        edge.setTarget(nullptr);
    else
        edge.setSource(nullptr);
    oppositePort.setNode(nullptr);
    if (wasTarget)
        removeHierarchicalPortDummyNode(oppositePort);
    // The old bends would not fit the place the box is given after the layout.
    edge.bendPoints->elements.clear();
}

// Takes the external port dummy of the port out of its layer, and the layer out of the graph if
// nothing else is in it. A port without a dummy, or a dummy without a layer, changes nothing.
void CommentPreprocessor::removeHierarchicalPortDummyNode(LPort& port) {
    LNode* dummy = elementIn<LNode>(
        port.getProperty(static_cast<const IProperty&>(InternalProperties::PORT_DUMMY)));
    if (!dummy)
        return;
    Layer* layer = dummy->getLayer();
    if (!layer)
        return;
    // The layer's list may hold the last reference to the dummy, which is still asked for its
    // graph below.
    LNodeRef keep = dummy->shared();
    removeIdentical(layer->nodes, dummy);
    if (layer->nodes.empty())
        if (LGraph* graph = dummy->getGraph())
            graph->removeLayer(*layer);
}

} // namespace layout
