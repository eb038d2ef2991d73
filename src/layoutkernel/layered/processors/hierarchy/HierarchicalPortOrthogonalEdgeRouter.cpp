/*
 * Routes the edges between the layers and the external ports on the north and south borders, then
 * settles the dummies on the outer borders. The replaced dummies return to the graph and are
 * linked to their replacements by connecting edges, which the orthogonal routing generator routes
 * vertically. The bends of each connecting edge are then spliced into the real edges and the
 * replacements dissolve. Steps share the graph's size and offset, which grow along the way, so
 * their order is fixed. Coordinates of dummies are relative to the content, with padding and
 * offset subtracted.
 */
#include "layoutkernel/layered/processors/hierarchy/HierarchicalPortOrthogonalEdgeRouter.hpp"

#include "layoutkernel/common/nodes/NodeMarginCalculator.hpp"
#include "layoutkernel/core/CoreOptions.hpp"
#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/layered/graph/LGraphAdapters.hpp"
#include "layoutkernel/layered/processors/hierarchy/ExternalPortDummies.hpp"
#include "layoutkernel/layered/routing/OrthogonalRoutingGenerator.hpp"

#include <algorithm>

namespace layout {

namespace {

PortConstraints constraintsOrFree(const LGraph& graph) {
    return extport::portConstraints(graph).value_or(PortConstraints::free);
}

// Null marks a node that is not a replacement.
LNode* replacedDummyOf(const LNode& node) {
    auto replaced = node.getProperty(InternalProperties::EXT_PORT_REPLACED_DUMMY);
    return replaced ? replaced->get() : nullptr;
}

/// Moves a coordinate of a node into its graph's content frame (the node's graph, else its
/// layer's; nothing without either).
void correctByGraph(const LNode& node, double& value, bool horizontal) {
    // With a left padding of 10 and an offset of 5, a coordinate of 50 measured from the graph's
    // border becomes 35.
    if (LGraph* g = node.getGraph())
        value -= horizontal ? g->padding->left + g->offset->x : g->padding->top + g->offset->y;
}

// Keeps the order of first appearance, and ignores null.
void appendUnique(std::vector<LNodeRef>& list, LNode* node) {
    if (!node)
        return;
    for (const auto& n : list)
        if (n.get() == node)
            return;
    list.push_back(node->shared());
}

// Edges must not share bend points, since correctSlantedEdgeSegments changes them in place and
// would bend other edges too. A missing point is copied as (0, 0).
KVectorChain::Element copyOf(const KVectorChain::Element& v) {
    return std::make_shared<KVector>(v ? v->x : 0, v ? v->y : 0);
}

} // namespace

void HierarchicalPortOrthogonalEdgeRouter::process(LGraph& graph, IDavProgressMonitor& monitor) {
    monitor.begin("Orthogonally routing hierarchical port edges", 1);
    std::vector<LNodeRef> northSouthDummies = restoreNorthSouthDummies(graph);
    // Placing needs the connecting edges made by the restore step, and routing needs the placed
    // dummies.
    setNorthSouthDummyCoordinates(graph, northSouthDummies);
    routeEdges(monitor, graph, northSouthDummies);
    removeTemporaryNorthSouthDummies(graph);
    if (!graph.layers.empty()) {
        LayerRef first = graph.layers.front();
        LayerRef last = graph.layers.back();
        // Both layers get their final coordinates before any bend is corrected, because the
        // correction reads port anchors at both ends.
        fixCoordinates(*first, graph);
        fixCoordinates(*last, graph);
        correctSlantedEdgeSegments(*first);
        correctSlantedEdgeSegments(*last);
    }
    monitor.done();
}

std::vector<LNodeRef>
HierarchicalPortOrthogonalEdgeRouter::restoreNorthSouthDummies(LGraph& graph) {
    std::vector<LNodeRef> restored;
    // Without replaced dummies the returned list is empty, and placing and routing have nothing to
    // do.
    if (!graph.hasProperty(InternalProperties::EXT_PORT_REPLACED_DUMMIES))
        return restored;
    for (const LNodeRef& dummy : elementsOf<LNode>(graph.getProperty(
             static_cast<const IProperty&>(InternalProperties::EXT_PORT_REPLACED_DUMMIES)))) {
        restoreDummy(*dummy, graph);
        restored.push_back(dummy);
    }
    // A replacement gets a third port on the side of the external port, next to its west and east
    // ports. One edge leads from there to the restored dummy, whatever the direction of the real
    // edges, and removeTemporaryNorthSouthDummies counts on that direction.
    for (const LayerRef& layer : graph.layers)
        for (const LNodeRef& node : std::vector<LNodeRef>(layer->nodes)) {
            if (!extport::isExternalPortDummy(*node))
                continue;
            LNode* replaced = replacedDummyOf(*node);
            if (!replaced)
                continue;
            auto port = LPort::create();
            port->setNode(node.get());
            port->setSide(extport::side(*node));
            if (replaced->ports.empty())
                continue; // nothing to connect to
            auto edge = LEdge::create();
            edge->setSource(port.get());
            edge->setTarget(replaced->ports.front().get());
        }
    // The restored dummies join the last layer, so the later fixCoordinates call on that layer
    // also sets their final vertical position.
    if (!graph.layers.empty())
        for (const LNodeRef& dummy : restored)
            dummy->setLayer(graph.layers.back().get());
    return restored;
}

// Readies a dummy for vertical routing: its first port is turned inwards, and its labels and
// margins are set if the graph's size has to respect port labels.
void HierarchicalPortOrthogonalEdgeRouter::restoreDummy(LNode& dummy, LGraph& graph) {
    if (dummy.ports.empty())
        return;
    LPort& port = *dummy.ports.front();
    // Edges reach a north dummy from below and a south dummy from above, so the port faces the
    // opposite side.
    PortSide side = extport::side(dummy);
    if (side == PortSide::NORTH)
        port.setSide(PortSide::SOUTH);
    else if (side == PortSide::SOUTH)
        port.setSide(PortSide::NORTH);

    auto constraints = valueOf(graph, LayeredOptions::NODE_SIZE_CONSTRAINTS).as<SizeConstraint>();
    if (!constraints || !constraints->contains(SizeConstraint::portLabels()))
        return;
    double horizontal = extport::number(dummy, LayeredOptions::SPACING_LABEL_PORT_HORIZONTAL);
    double vertical = extport::number(dummy, LayeredOptions::SPACING_LABEL_PORT_VERTICAL);
    double labelLabel = extport::number(dummy, LayeredOptions::SPACING_LABEL_LABEL);
    auto placement = valueOf(graph, LayeredOptions::PORT_LABELS_PLACEMENT).as<PortLabelPlacement>();
    if (placement && placement->contains(PortLabelPlacement::inside())) {
        // Labels are stacked downwards: with a vertical spacing of 2, a label height of 10 and a
        // label gap of 3, they start at 2 and 15. Label positions are relative to the port, so the
        // port's x is subtracted to centre them on the dummy.
        double y = vertical;
        for (const LLabelRef& label : port.labels) {
            label->position->y = y;
            label->position->x = dummy.size->x / 2 - port.position->x - label->size->x / 2;
            y += label->size->y + labelLabel;
        }
    } else if (placement && placement->contains(PortLabelPlacement::outside())) {
        // Outside labels begin to the right of the dummy, at the horizontal label spacing from its
        // border.
        for (const LLabelRef& label : port.labels)
            label->position->x = horizontal + dummy.size->x - port.position->x;
    }
    // The labels have just moved, so the dummy's margins are computed anew. The spacing of
    // neighbouring dummies in setNorthSouthDummyCoordinates relies on them.
    NodeMarginCalculator calculator(
        LGraphAdapters::adapt(graph.shared(), false, false, [](const LNode&) { return true; }));
    auto adapter = LGraphAdapters::adapt(dummy.shared(), false);
    calculator.process(*adapter, extport::number(graph, CoreOptions::SPACING_LABEL_NODE));
}

// Works in two passes: every dummy first gets a position from its constraint, then dummies that
// are not bound to a position or ratio are pushed apart along their border.
void HierarchicalPortOrthogonalEdgeRouter::setNorthSouthDummyCoordinates(
    LGraph& graph, const std::vector<LNodeRef>& northSouthDummies) {
    const PortConstraints constraints = constraintsOrFree(graph);
    const double width = graph.size->x + graph.padding->left + graph.padding->right;
    // Both borders are given relative to the content. With paddings of 10, a height of 100 and an
    // offset of 5, north lies at -15 and south at 115.
    const double northY = -graph.padding->top - graph.offset->y;
    const double southY =
        graph.padding->top + graph.size->y + graph.padding->bottom - graph.offset->y;
    std::vector<LNode*> north, south;
    for (const LNodeRef& dummy : northSouthDummies) {
        switch (constraints) {
        case PortConstraints::free:
        case PortConstraints::fixedSide:
        // The port may slide along its border, so it goes to the average x of the ports it is
        // connected to, which keeps its edges short.
        case PortConstraints::fixedOrder: {
            if (dummy->ports.empty())
                break;
            LPort& port = *dummy->ports.front();
            std::size_t edges = port.incomingEdges.size() + port.outgoingEdges.size();
            // Leaving here avoids a division by zero. The break ends just the switch, so the dummy
            // still gets its vertical position below.
            if (edges == 0) {
                dummy->position->x = 0;
                break;
            }
            double sum = 0;
            for (const LEdgeRef& e : port.incomingEdges)
                if (LPort* s = e->getSource())
                    sum += s->getAbsoluteAnchor().x;
            for (const LEdgeRef& e : port.outgoingEdges)
                if (LPort* t = e->getTarget())
                    sum += t->getAbsoluteAnchor().x;
            // The anchor is subtracted so that the port itself, not the dummy's left border, lies
            // at the average: anchors at 40 and 80 with a port anchor of 5 give 55.
            dummy->position->x = sum / static_cast<double>(edges) - extport::portAnchor(*dummy).x;
            break;
        }
        case PortConstraints::fixedRatio:
            // The ratio applies to the full width with padding, so 0.25 of 200 is 50 from the left
            // border before the shift into content coordinates.
            dummy->position->x =
                width * extport::ratioOrPosition(*dummy) - extport::portAnchor(*dummy).x;
            correctByGraph(*dummy, dummy->position->x, true);
            break;
        case PortConstraints::fixedPos:
            dummy->position->x = extport::ratioOrPosition(*dummy) - extport::portAnchor(*dummy).x;
            correctByGraph(*dummy, dummy->position->x, true);
            // A fixed position may lie beyond the content, and then the graph widens to reach the
            // dummy's centre.
            graph.size->x = std::max(graph.size->x, dummy->position->x + dummy->size->x / 2);
            break;
        case PortConstraints::undefined:
            break;
        }
        PortSide side = extport::side(*dummy);
        if (side == PortSide::NORTH) {
            dummy->position->y = northY;
            north.push_back(dummy.get());
        } else if (side == PortSide::SOUTH) {
            dummy->position->y = southY;
            south.push_back(dummy.get());
        }
    }

    const double portSpacing = extport::number(graph, LayeredOptions::SPACING_PORT_PORT);
    for (std::vector<LNode*>* list : {&north, &south}) {
        if (list->empty())
            continue;
        // Without a fixed order, the computed positions decide the sequence along the border.
        if (constraints == PortConstraints::free || constraints == PortConstraints::fixedSide) {
            std::stable_sort(list->begin(), list->end(), [](const LNode* a, const LNode* b) {
                return a->position->x < b->position->x;
            });
        } else if (constraints == PortConstraints::fixedOrder) {
            // Here the given port order wins over the computed positions. A dummy placed to the
            // left of its predecessor is pushed behind it by the loop below.
            std::stable_sort(list->begin(), list->end(), [](const LNode* a, const LNode* b) {
                return extport::ratioOrPosition(*a) < extport::ratioOrPosition(*b);
            });
        } else {
            // Positions that come from a ratio or a fixed coordinate must not be shifted.
            continue;
        }
        const LNode* first = list->front();
        double rightBorder = first->position->x + first->size->x + first->margin->right;
        for (std::size_t i = 1; i < list->size(); ++i) {
            LNode* node = (*list)[i];
            // A negative gap is the missing distance: with a right border at 30, a spacing of 10
            // and a node at 35 without margin, it is -5 and the node moves to 40. Going from left
            // to right, each shift is already part of the border for the next dummy.
            double gap = node->position->x - node->margin->left - (portSpacing + rightBorder);
            if (gap < 0)
                node->position->x -= gap;
            // The last shifts may pass the right end of the graph, so its width follows.
            graph.size->x = std::max(graph.size->x, node->position->x + node->size->x);
            rightBorder = node->position->x + node->size->x + node->margin->right;
        }
    }
}

// Routes the connecting edges above and below the content separately, and enlarges the graph by
// the space they take.
void HierarchicalPortOrthogonalEdgeRouter::routeEdges(
    IDavProgressMonitor& monitor, LGraph& graph, const std::vector<LNodeRef>& northSouthDummies) {
    std::vector<LNodeRef> northSources, northTargets, southSources, southTargets;
    for (const LNodeRef& dummy : northSouthDummies) {
        PortSide side = extport::side(*dummy);
        std::vector<LNodeRef>* sources = nullptr;
        if (side == PortSide::NORTH) {
            northTargets.push_back(dummy);
            sources = &northSources;
        } else if (side == PortSide::SOUTH) {
            southTargets.push_back(dummy);
            sources = &southSources;
        } else {
            continue;
        }
        // The sources are the nodes the connecting edges start from, listed once even if several
        // of their edges lead to external ports.
        for (const LPortRef& port : dummy->ports)
            for (const LEdgeRef& edge : port->incomingEdges)
                if (LPort* source = edge->getSource())
                    appendUnique(*sources, source->getNode());
    }
    const double nodeSpacing = extport::number(graph, LayeredOptions::SPACING_NODE_NODE);
    const double edgeSpacing = extport::number(graph, LayeredOptions::SPACING_EDGE_EDGE);
    if (!northSources.empty()) {
        OrthogonalRoutingGenerator generator(RoutingDirection::SOUTH_TO_NORTH, edgeSpacing,
                                             std::string("extnorth"));
        std::int64_t slots = generator.routeEdges(&monitor, &graph, &northSources, 0, &northTargets,
                                                  -nodeSpacing - graph.offset->y);
        // Three slots with a node spacing of 20 and an edge spacing of 10 need a height of 40.
        // Space above the content pushes it down, so the offset grows with the size. Zero slots
        // need no extra room.
        if (slots > 0) {
            double height = nodeSpacing + edgeSpacing * static_cast<double>(slots - 1);
            graph.offset->y += height;
            graph.size->y += height;
        }
    }
    if (!southSources.empty()) {
        OrthogonalRoutingGenerator generator(RoutingDirection::NORTH_TO_SOUTH, edgeSpacing,
                                             std::string("extsouth"));
        // North routing raised size and offset by the same amount, so their difference, and with
        // it this start position, is unaffected by it.
        std::int64_t slots = generator.routeEdges(&monitor, &graph, &southSources, 0, &southTargets,
                                                  nodeSpacing + graph.size->y - graph.offset->y);
        // Space below the content leaves the content in place, so the offset does not change.
        if (slots > 0)
            graph.size->y += nodeSpacing + edgeSpacing * static_cast<double>(slots - 1);
    }
}

// Replaces each pair of real edge and connecting edge by one edge that ends at the restored dummy,
// then takes the replacement out of its layer.
void HierarchicalPortOrthogonalEdgeRouter::removeTemporaryNorthSouthDummies(LGraph& graph) {
    std::vector<LNodeRef> dissolved;
    for (const LayerRef& layer : graph.layers)
        for (const LNodeRef& node : std::vector<LNodeRef>(layer->nodes)) {
            if (!extport::isExternalPortDummy(*node) ||
                !node->hasProperty(InternalProperties::EXT_PORT_REPLACED_DUMMY))
                continue;
            LPort* inPort = nullptr;
            LPort* outPort = nullptr;
            LPort* originPort = nullptr;
            // The port added by restoreNorthSouthDummies is recognised by being on neither the
            // west nor the east side.
            for (const LPortRef& port : node->ports) {
                if (port->side == PortSide::WEST)
                    inPort = port.get();
                else if (port->side == PortSide::EAST)
                    outPort = port.get();
                else
                    originPort = port.get();
            }
            LNode* replaced = replacedDummyOf(*node);
            if (!originPort || originPort->outgoingEdges.empty() || !replaced ||
                replaced->ports.empty()) {
                // It stays with its edges, but it is not the external port: without the origin
                // it copied, nothing later writes its place onto the real port.
                node->setProperty(InternalProperties::ORIGIN, Value());
                continue;
            }
            LEdgeRef first = originPort->outgoingEdges.front();
            // The joint is the point where the connecting edge leaves the replacement. It becomes
            // a bend because the combined path turns from horizontal to vertical there.
            KVector joint = *originPort->position;
            joint.add(*node->position);
            std::vector<KVectorChain::Element> incomingBends;
            incomingBends.push_back(std::make_shared<KVector>(joint));
            for (const auto& p : first->bendPoints->elements)
                incomingBends.push_back(p);
            // The connecting edge runs towards the external port, so edges coming from that port
            // need its bends backwards. With bends b1 and b2, an incoming edge gains joint, b1, b2
            // at its end, and an outgoing edge gains b2, b1, joint at its start.
            std::vector<KVectorChain::Element> outgoingBends(first->bendPoints->elements.rbegin(),
                                                             first->bendPoints->elements.rend());
            outgoingBends.push_back(std::make_shared<KVector>(joint));
            LPort* replacedPort = replaced->ports.front().get();
            // The loop walks a copy, since setTarget takes the edge out of the list of this port.
            if (inPort)
                for (const LEdgeRef& edge : std::vector<LEdgeRef>(inPort->incomingEdges)) {
                    edge->setTarget(replacedPort);
                    for (const auto& p : incomingBends)
                        edge->bendPoints->add(copyOf(p));
                }
            if (outPort)
                for (const LEdgeRef& edge : std::vector<LEdgeRef>(outPort->outgoingEdges)) {
                    edge->setSource(replacedPort);
                    auto& points = edge->bendPoints->elements;
                    std::vector<KVectorChain::Element> prefix;
                    for (const auto& p : outgoingBends)
                        prefix.push_back(copyOf(p));
                    points.insert(points.begin(), prefix.begin(), prefix.end());
                }
            // Detaching both ends removes the connecting edge, whose path now lives on in the real
            // edges.
            first->setSource(nullptr);
            first->setTarget(nullptr);
            dissolved.push_back(node);
        }
    // Nodes leave their layers after the walk, so the walk never meets a changed layer list.
    for (const LNodeRef& node : dissolved)
        node->setLayer(nullptr);
}

// Puts the external port dummies of one layer onto the graph's borders and enlarges the graph
// where a fixed port would reach below it.
void HierarchicalPortOrthogonalEdgeRouter::fixCoordinates(Layer& layer, LGraph& graph) {
    const PortConstraints constraints = constraintsOrFree(graph);
    const KVector actual = graph.getActualSize();
    double height = actual.y;
    for (const LNodeRef& node : layer.nodes) {
        if (!extport::isExternalPortDummy(*node))
            continue;
        PortSide side = extport::side(*node);
        if (side != PortSide::WEST && side != PortSide::EAST)
            continue;
        // West lies at the left border and east at the right border, again relative to the
        // content.
        node->position->x = side == PortSide::WEST
                                ? -graph.offset->x - graph.padding->left
                                : graph.size->x + graph.padding->right - graph.offset->x;
        double required = 0;
        // Under the other constraints the dummy keeps the y it already has and asks for no extra
        // height.
        if (constraints == PortConstraints::fixedRatio ||
            constraints == PortConstraints::fixedPos) {
            double y = constraints == PortConstraints::fixedRatio
                           ? actual.y * extport::ratioOrPosition(*node)
                           : extport::ratioOrPosition(*node);
            y -= extport::portAnchor(*node).y;
            // The lower end of the port is measured from the top border, so it is taken before y
            // is moved into content coordinates. At a height of 100, a position of 95 with an
            // anchor of 5 and a port height of 20 needs 110, and the graph grows by 10.
            required = y + extport::portSize(*node).y;
            correctByGraph(*node, y, false);
            node->position->y = y;
        }
        height = std::max(height, required);
    }
    // The height starts at the actual value and can only rise, so the graph never shrinks here.
    graph.size->y += height - actual.y;
    // A second loop is needed because the south border depends on the height that the first one
    // has settled.
    for (const LNodeRef& node : layer.nodes) {
        if (!extport::isExternalPortDummy(*node))
            continue;
        PortSide side = extport::side(*node);
        if (side == PortSide::NORTH)
            node->position->y = -graph.offset->y - graph.padding->top;
        else if (side == PortSide::SOUTH)
            node->position->y = graph.size->y + graph.padding->bottom - graph.offset->y;
    }
}

// Moving east and west dummies after their edges were routed would leave the segment next to them
// slanted. Aligning the nearest bend with the port's anchor makes it horizontal again.
void HierarchicalPortOrthogonalEdgeRouter::correctSlantedEdgeSegments(Layer& layer) {
    for (const LNodeRef& node : layer.nodes) {
        if (!extport::isExternalOn(*node, PortSide::EAST, PortSide::WEST))
            continue;
        for (const LPortRef& port : node->ports)
            for (const auto* edges : {&port->incomingEdges, &port->outgoingEdges})
                for (const LEdgeRef& edge : *edges) {
                    auto& points = edge->bendPoints->elements;
                    LPort* source = edge->getSource();
                    LPort* target = edge->getTarget();
                    if (points.empty() || !source || !target)
                        continue;
                    // The first bend belongs to the source end and the last bend to the target
                    // end, so just the end at this dummy is adjusted.
                    if (source->getNode() == node.get() && points.front())
                        points.front()->y = source->getAbsoluteAnchor().y;
                    if (target->getNode() == node.get() && points.back())
                        points.back()->y = target->getAbsoluteAnchor().y;
                }
    }
}

} // namespace layout
