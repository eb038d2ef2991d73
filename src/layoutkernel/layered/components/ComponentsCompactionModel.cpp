/*
 * Implements the records that carry a component's shape into the compaction. The sides with
 * external ports are kept as a list property on the graph and read back as a set. Constructing a
 * component or an external extension derives its flags and port side once, from the graph as it is
 * at that moment. Hullpoints gathers corner points and widens its bounds with each one.
 */
#include "layoutkernel/layered/components/ComponentsCompactionModel.hpp"

#include "layoutkernel/layered/graph/InternalProperties.hpp"

#include <algorithm>

namespace layout {

PortSideSet externalPortConnections(const LGraph& graph) {
    PortSideSet sides;
    // A missing property or one that is not a list gives the empty set, and entries that do not
    // convert to a PortSide are skipped.
    const Value* stored = graph.find(InternalProperties::EXT_PORT_CONNECTIONS.id());
    if (const Array* list = stored ? stored->arrayValue() : nullptr)
        for (const Value& v : *list)
            if (auto side = v.as<PortSide>())
                sides.insert(*side);
    return sides;
}

void setExternalPortConnections(LGraph& graph, PortSideSet sides) {
    Array list;
    // Writing in this fixed order gives equal sets equal lists.
    for (PortSide s :
         {PortSide::UNDEFINED, PortSide::NORTH, PortSide::EAST, PortSide::SOUTH, PortSide::WEST})
        if (sides.contains(s))
            list.emplace_back(s);
    graph.setProperty(InternalProperties::EXT_PORT_CONNECTIONS, Value(std::move(list)));
}

Direction portSideToDirection(PortSide side) {
    switch (side) {
    case PortSide::NORTH:
        return Direction::UP;
    case PortSide::EAST:
        return Direction::RIGHT;
    case PortSide::SOUTH:
        return Direction::DOWN;
    case PortSide::WEST:
        return Direction::LEFT;
    case PortSide::UNDEFINED:
        break;
    }
    return Direction::UNDEFINED;
}

InternalComponent::InternalComponent(LGraphRef g) : graph(std::move(g)) {
    // The flag is not updated later: a node added after construction, such as the compactor's
    // dummy, leaves it unchanged.
    for (const auto& node : graph->layerlessNodes)
        if (node->type == NodeType::normal) {
            containsRegularNodes = true;
            break;
        }
}

std::vector<LEdgeRef> InternalComponent::getExternalEdges() const {
    std::vector<LEdgeRef> edges;
    for (const auto& extension : externalExtensions)
        edges.insert(edges.end(), extension->edges.begin(), extension->edges.end());
    return edges;
}

namespace {
// The port when its owner is an external-port dummy.
LPortRef externalEnd(const std::weak_ptr<LPort>& end) {
    LPortRef port = end.lock();
    if (!port)
        return nullptr;
    LNode* owner = port->getNode();
    return owner && owner->type == NodeType::externalPort ? port : nullptr;
}
} // namespace

InternalExternalExtension::InternalExternalExtension(LEdgeRef e) : edge(std::move(e)) {
    // The source is tried first, so it wins when both ends are external ports.
    externalPort = externalEnd(edge->source);
    if (!externalPort)
        externalPort = externalEnd(edge->target);
    // Without an external end a new port is put in, so externalPort can be dereferenced, and the
    // side stays UNDEFINED.
    if (externalPort)
        externalPortSide = externalPort->getNode()
                               ->getProperty(InternalProperties::EXT_PORT_SIDE)
                               .value_or(PortSide::UNDEFINED);
    else
        externalPort = LPort::create();
}

void Hullpoints::addPoint(const Point& p) {
    // The bounds start inverted, at plus and minus the largest double, so the first point sets all
    // four.
    topLeft.x = std::min(topLeft.x, p.x);
    topLeft.y = std::min(topLeft.y, p.y);
    bottomRight.x = std::max(bottomRight.x, p.x);
    bottomRight.y = std::max(bottomRight.y, p.y);
    points.push_back(p);
}

void Hullpoints::addRect(const DavRectangle& r) {
    addPoint(Point(r.x, r.y));
    addPoint(Point(r.x + r.width, r.y));
    addPoint(Point(r.x, r.y + r.height));
    addPoint(Point(r.x + r.width, r.y + r.height));
}

} // namespace layout
