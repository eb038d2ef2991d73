/*
 * Replaces north/south port dummies by the real ports they stand for, which are found through
 * ORIGIN on each dummy port. Edges are reattached and, unless splines are used, get a bend point
 * at the height of the dummy. A dummy whose own ORIGIN is an edge stands for a detached loop and
 * takes a separate path. The step reads dummy positions and port anchors, so it needs final
 * coordinates within the graph, and it takes each dummy out of its layer at the end.
 */
#include "layoutkernel/layered/processors/ports/NorthSouthPortPostprocessor.hpp"

#include "layoutkernel/layered/graph/InternalProperties.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"

namespace layout {

namespace {

const Value& originValue(const LGraphElement& element) {
    return element.getProperty(static_cast<const IProperty&>(InternalProperties::ORIGIN));
}

LPort* originPortOf(const LPort& dummyPort) {
    return elementIn<LPort>(originValue(dummyPort));
}

/// The object a value names, whether held strongly or weakly; null for anything else.
const Object* referenced(const Value& value) {
    auto object = value.as<std::shared_ptr<Object>>();
    if (!object)
        return nullptr;
    // Unwraps weak references so that a strong and a weak link to the same port compare as equal.
    if (auto* weak = dynamic_cast<WeakElementRef*>(object->get()))
        return weak->element.lock().get();
    return object->get();
}

/// Whether all ports of the dummy stand for one and the same port (an in/out dummy).
bool sameOrigin(const LNode& dummy) {
    // A single port cannot join incoming and outgoing edges through two dummy ports, so it makes
    // no junction.
    if (dummy.ports.size() < 2)
        return false;
    const Object* first = referenced(originValue(*dummy.ports.front()));
    for (const auto& port : dummy.ports)
        if (referenced(originValue(*port)) != first)
            return false;
    return true;
}

void addJunctionPoint(LEdge& edge, const KVector& point) {
    // The chain is created on first use; later points are added to the existing one.
    auto chain = edge.getProperty(LayeredOptions::JUNCTION_POINTS).value_or(nullptr);
    if (!chain) {
        chain = std::make_shared<KVectorChain>();
        edge.setProperty(LayeredOptions::JUNCTION_POINTS, Value(chain));
    }
    chain->add(point.x, point.y);
}

void reconnect(LPort& dummyPort, bool incoming, bool junction) {
    LPort* origin = originPortOf(dummyPort);
    LNode* dummy = dummyPort.getNode();
    if (!origin || !dummy)
        return;
    // The corner where the vertical piece at the port meets the horizontal run at the dummy: an
    // anchor at x = 40 and a dummy at y = 90 give (40, 90).
    const KVector point(origin->getAbsoluteAnchor().x, dummy->getPosition().y);
    for (const auto& edge :
         incoming ? dummyPort.getIncomingEdges() : dummyPort.getOutgoingEdges()) {
        if (incoming) {
            edge->setTarget(origin);
            // An incoming edge ends at this port, so the corner is its last bend point; for an
            // outgoing edge it has to be the first.
            edge->getBendPoints().add(point.x, point.y);
        } else {
            edge->setSource(origin);
            edge->getBendPoints().addFirst(point.x, point.y);
        }
        if (junction)
            addJunctionPoint(*edge, point);
    }
}

// Rebuilds the loop from the two dummy ports: the east one names the source and the west one the
// target. If a port or its origin is missing, the loop is left unchanged.
void restoreSameSideLoop(LNode& dummy, LEdge& edge) {
    LPort* west = nullptr;
    LPort* east = nullptr;
    for (const auto& port : dummy.ports) {
        if (!west && port->side == PortSide::WEST)
            west = port.get();
        if (!east && port->side == PortSide::EAST)
            east = port.get();
    }
    if (!west || !east)
        return;
    LPort* target = originPortOf(*west);
    LPort* source = originPortOf(*east);
    if (!target || !source)
        return;
    edge.setSource(source);
    edge.setTarget(target);
    const double y = dummy.getPosition().y;
    // Order follows the edge from source to target: anchors at x = 30 and x = 10 with y = 50 give
    // (30, 50), then (10, 50).
    edge.getBendPoints().add(source->getAbsoluteAnchor().x, y);
    edge.getBendPoints().add(target->getAbsoluteAnchor().x, y);
}

} // namespace

void NorthSouthPortPostprocessor::process(LGraph& graph, IDavProgressMonitor& monitor) {
    monitor.begin("Odd port side processing", 1);
    auto routing = graph.getProperty(static_cast<const IProperty&>(LayeredOptions::EDGE_ROUTING))
                       .as<EdgeRouting>();
    const bool splines = routing && *routing == EdgeRouting::SPLINES;
    for (const auto& layer : graph.getLayers()) {
        for (const auto& dummy : layer->getNodes()) {
            if (dummy->type != NodeType::northSouthPort)
                continue;
            if (LEdge* loop = elementIn<LEdge>(originValue(*dummy))) {
                // A detached loop gets its ends and its route back under every routing; spline
                // routing never saw it, so it would otherwise be left without ends.
                restoreSameSideLoop(*dummy, *loop);
            } else if (splines) {
                // Splines take their own route from the port; only the ends go back.
                for (const auto& port : dummy->getPorts()) {
                    LPort* origin = originPortOf(*port);
                    if (!origin)
                        continue;
                    for (const auto& edge : port->getIncomingEdges())
                        edge->setTarget(origin);
                    for (const auto& edge : port->getOutgoingEdges())
                        edge->setSource(origin);
                }
            } else {
                // When all dummy ports share one origin, their edges meet at the same corner,
                // which is then marked as a junction point on each of them.
                const bool junction = sameOrigin(*dummy);
                for (const auto& port : dummy->getPorts()) {
                    if (!port->incomingEdges.empty())
                        reconnect(*port, true, junction);
                    if (!port->outgoingEdges.empty())
                        reconnect(*port, false, junction);
                }
            }
            // Comes after all branches, since they still read the dummy's ports and position.
            dummy->setLayer(nullptr);
        }
    }
    monitor.done();
}

} // namespace layout
