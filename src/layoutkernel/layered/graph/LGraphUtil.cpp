/*
 * Helpers without state of their own; what one step leaves for another travels in properties on
 * nodes, ports and graphs. An external port starts in createExternalPortDummy, which records its
 * side as EXT_PORT_SIDE, and after layout getExternalPortPosition reads that side back to find the
 * point on the border. createPort asks getDirection for the flow, then either hands over to
 * provideCollectorPort or lets calcPortSide choose a side from the position.
 * computeGraphProperties replaces the stored feature set, while createPort only adds to it. Node
 * positions are relative to the content area of their graph, port positions to their node.
 */
#include "layoutkernel/layered/graph/LGraphUtil.hpp"

#include "layoutkernel/core/CoreOptions.hpp"
#include "layoutkernel/core/graph/Spacings.hpp"
#include "layoutkernel/layered/graph/InternalProperties.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"

#include <algorithm>
#include <cmath>

namespace layout {

namespace {

// An unset option counts as false, so callers need no separate test for it.
bool isTrue(const IPropertyHolder& holder, const Property<bool>& property) {
    auto v = holder.getProperty(property);
    return v && *v;
}

// PORT_CONSTRAINTS is declared to hold any value, so the cast decides: a value of another type
// comes back as nothing, which createPort and computeGraphProperties treat like undefined.
std::optional<PortConstraints> portConstraintsOf(const IPropertyHolder& holder) {
    return valueOf(holder, LayeredOptions::PORT_CONSTRAINTS).as<PortConstraints>();
}

// Picks the coordinate that varies along a side. Applied to a size it gives the length of that
// border, which is how ratios are formed: the size (30, 80) gives 80 for EAST and 30 for NORTH.
double alongSide(const KVector& v, PortSide side) {
    switch (side) {
    case PortSide::NORTH:
    case PortSide::SOUTH:
        return v.x;
    case PortSide::EAST:
    case PortSide::WEST:
        return v.y;
    case PortSide::UNDEFINED:
        break;
    }
    return 0;
}

} // namespace

// Port positions are left alone because they are relative to the node and move with it. Nodes held
// in layers are reached only if they are in layerlessNodes too.
void LGraphUtil::offsetGraph(LGraph& graph, double dx, double dy) {
    KVector offset(dx, dy);
    for (const auto& node : graph.layerlessNodes) {
        node->position->add(offset);
        for (const auto& port : node->ports)
            for (const auto& edge : port->outgoingEdges) {
                // Only outgoing edges are visited, so an edge is shifted once, through its source
                // port, and not a second time through its target.
                edge->bendPoints->offset(offset);
                // Two tests are needed: the property may be unset, and a stored pointer may be
                // null.
                if (auto junctions = edge->getProperty(LayeredOptions::JUNCTION_POINTS))
                    if (*junctions)
                        (*junctions)->offset(offset);
                for (const auto& label : edge->labels)
                    label->position->add(offset);
            }
    }
}

void LGraphUtil::offsetGraphs(const std::vector<LGraphRef>& graphs, double dx, double dy) {
    for (const auto& graph : graphs)
        offsetGraph(*graph, dx, dy);
}

// Nodes without a model order are skipped, so orders 7 and 3 next to a node without one give 3.
std::int64_t LGraphUtil::getMinimalModelOrder(const LGraph& graph) {
    std::int64_t order = std::numeric_limits<std::int64_t>::max();
    for (const auto& node : graph.layerlessNodes)
        if (auto v = node->getProperty(InternalProperties::MODEL_ORDER))
            order = std::min(order, *v);
    return order;
}

// Climbs from the child's graph to the node that encloses it, and so on, comparing pointers. A
// null argument gives false.
bool LGraphUtil::isDescendant(const LNode* child, const LNode* parent) {
    if (!child || !parent)
        return false;
    const LGraph* current = child->getGraph();
    // Each step climbs one nesting level, so the walk ends at the root.
    while (current) {
        const LNode* up = current->getParentNode();
        if (!up)
            return false;
        if (up == parent)
            return true;
        current = up->getGraph();
    }
    return false;
}

// Goes through root coordinates: the first loop adds up the frames from oldGraph outwards, the
// second takes off those from newGraph outwards. Neither graph has to contain the other, but both
// must share a root for the result to have a meaning. With offsets of zero, a nested graph with
// padding 10 whose parent node lies at (100, 50) turns (5, 5) into (115, 65) at the root. A null
// graph skips its loop, so that end is taken as root coordinates.
void LGraphUtil::changeCoordSystem(KVector& point, const LGraph* oldGraph, const LGraph* newGraph) {
    if (oldGraph == newGraph)
        return;
    for (const LGraph* graph = oldGraph; graph;) {
        point.add(*graph->offset);
        const LNode* parent = graph->getParentNode();
        // The root contributes its offset but no padding, since padding is added only where a
        // parent node encloses the graph.
        if (!parent)
            break;
        point.add(graph->padding->left, graph->padding->top);
        point.add(*parent->position);
        graph = parent->getGraph();
    }
    // The same terms with the opposite sign. A term changed in one loop has to change in the
    // other, or a round trip no longer returns the starting point.
    for (const LGraph* graph = newGraph; graph;) {
        point.sub(*graph->offset);
        const LNode* parent = graph->getParentNode();
        if (!parent)
            break;
        point.sub(graph->padding->left, graph->padding->top);
        point.sub(*parent->position);
        graph = parent->getGraph();
    }
}

// The dummy carries one port that faces into the graph. The side decides the layer or in-layer
// constraint and the shape of the dummy; the constraint kind decides what PORT_RATIO_OR_POSITION
// holds. portSize must not be null: it is dereferenced at once, and the pointer itself is stored
// as EXT_PORT_SIZE.
LNodeRef LGraphUtil::createExternalPortDummy(IPropertyHolder& propertyHolder,
                                             PortConstraints portConstraints, PortSide portSide,
                                             int netFlow, const KVector& portNodeSize,
                                             const KVector& portPosition,
                                             std::shared_ptr<KVector> portSize,
                                             Direction layoutDirection, LGraph& layeredGraph) {
    auto dummy = LNode::create(layeredGraph);
    dummy->type = NodeType::externalPort;
    const KVector& size = *portSize;
    dummy->setProperty(InternalProperties::EXT_PORT_SIZE, portSize);
    dummy->setProperty(LayeredOptions::PORT_CONSTRAINTS, PortConstraints::fixedPos);
    // The sign follows calcPortOffset: a negative offset means that the port reaches into the
    // node.
    double borderOffset =
        propertyHolder.getProperty(LayeredOptions::PORT_BORDER_OFFSET).value_or(0);
    dummy->setProperty(LayeredOptions::PORT_BORDER_OFFSET, borderOffset);

    auto port = LPort::create();
    port->setNode(dummy.get());

    PortSide finalSide = portSide;
    // The side is chosen here only when the constraints leave it open. A net flow of zero or more
    // takes the side that the layout direction points to, a negative one the opposite side: for
    // RIGHT, 0 gives EAST and -2 gives WEST.
    if (portConstraints == PortConstraints::undefined || portConstraints == PortConstraints::free) {
        bool in = netFlow >= 0;
        switch (layoutDirection) {
        case Direction::LEFT:
            finalSide = in ? PortSide::WEST : PortSide::EAST;
            break;
        case Direction::DOWN:
            finalSide = in ? PortSide::SOUTH : PortSide::NORTH;
            break;
        case Direction::UP:
            finalSide = in ? PortSide::NORTH : PortSide::SOUTH;
            break;
        case Direction::RIGHT:
        case Direction::UNDEFINED:
            finalSide = in ? PortSide::EAST : PortSide::WEST;
            break;
        }
        // Written back so that the holder agrees with the dummy about the chosen side. A side that
        // came in fixed is not touched.
        propertyHolder.setProperty(LayeredOptions::PORT_SIDE, finalSide);
    }

    auto anchor = std::make_shared<KVector>();
    bool explicitAnchor = false;
    if (propertyHolder.hasProperty(LayeredOptions::PORT_ANCHOR)) {
        if (auto given = propertyHolder.getProperty(LayeredOptions::PORT_ANCHOR); given && *given)
            anchor->set(**given);
        explicitAnchor = true;
    } else {
        // Starts from the centre of the port. The switch below then brings the coordinate across
        // the border to 0, so only the one along the border keeps its half size.
        anchor->set(size.x * 0.5, size.y * 0.5);
    }

    double o = borderOffset;
    switch (finalSide) {
    case PortSide::WEST:
        // A west port gets a layer ahead of the others and only sends edges inwards, hence the
        // dummy's own port faces EAST.
        dummy->setProperty(LayeredOptions::LAYERING_LAYER_CONSTRAINT,
                           LayerConstraint::FIRST_SEPARATE);
        dummy->setProperty(InternalProperties::EDGE_CONSTRAINT, EdgeConstraint::OUTGOING_ONLY);
        dummy->size->y = size.y;
        // A port that reaches 4 units into the node (o = -4) gives the dummy a width of 4, so the
        // overlap takes up room in the layout.
        if (o < 0)
            dummy->size->x = -o;
        port->setSide(PortSide::EAST);
        // Measures the anchor from the port's right edge, the one that faces the graph: an
        // explicit x of 3 on a port 10 wide becomes -7. Without an explicit anchor the terms
        // cancel to 0.
        anchor->x = (explicitAnchor ? anchor->x : size.x) - size.x;
        break;
    case PortSide::EAST:
        dummy->setProperty(LayeredOptions::LAYERING_LAYER_CONSTRAINT,
                           LayerConstraint::LAST_SEPARATE);
        dummy->setProperty(InternalProperties::EDGE_CONSTRAINT, EdgeConstraint::INCOMING_ONLY);
        dummy->size->y = size.y;
        if (o < 0)
            dummy->size->x = -o;
        port->setSide(PortSide::WEST);
        // No shift here, because the edge of an east port that faces the graph is its left one,
        // where x starts.
        anchor->x = explicitAnchor ? anchor->x : 0;
        break;
    case PortSide::NORTH:
        // North and south dummies are tied to the top or bottom of a layer instead of to the first
        // or last layer, and they get no edge constraint.
        dummy->setProperty(InternalProperties::IN_LAYER_CONSTRAINT, InLayerConstraint::TOP);
        dummy->size->x = size.x;
        if (o < 0)
            dummy->size->y = -o;
        port->setSide(PortSide::SOUTH);
        // The shift of the WEST case on the other axis: the inner edge of a north port is its
        // bottom edge, at size.y.
        anchor->y = (explicitAnchor ? anchor->y : size.y) - size.y;
        break;
    case PortSide::SOUTH:
        dummy->setProperty(InternalProperties::IN_LAYER_CONSTRAINT, InLayerConstraint::BOTTOM);
        dummy->size->x = size.x;
        if (o < 0)
            dummy->size->y = -o;
        port->setSide(PortSide::NORTH);
        anchor->y = explicitAnchor ? anchor->y : 0;
        break;
    case PortSide::UNDEFINED:
        break;
    }

    // The port's position and PORT_ANCHOR share one vector, so a later change made through either
    // is seen through both.
    port->position = anchor;
    dummy->setProperty(LayeredOptions::PORT_ANCHOR, anchor);

    switch (portConstraints) {
    case PortConstraints::fixedRatio:
    case PortConstraints::fixedPos: {
        // fixedPos stores this coordinate as it is, fixedRatio divides it by the length of the
        // node's side: y = 30 on an EAST side 120 long gives 0.25.
        double ratio = alongSide(portPosition, finalSide);
        if (portConstraints == PortConstraints::fixedRatio) {
            // A node without extent along the side has no ratio; 0 keeps the port at the start
            // rather than writing an infinite or undefined position.
            double extent = alongSide(portNodeSize, finalSide);
            ratio = extent != 0 && std::isfinite(ratio / extent) ? ratio / extent : 0.0;
        }
        dummy->setProperty(InternalProperties::PORT_RATIO_OR_POSITION, ratio);
        break;
    }
    case PortConstraints::fixedOrder:
        if (propertyHolder.hasProperty(LayeredOptions::PORT_INDEX)) {
            double index = static_cast<double>(
                readInt(propertyHolder, LayeredOptions::PORT_INDEX).value_or(0));
            // The sign reverses the order on SOUTH and WEST: indices 1 and 2 become -1 and -2, so
            // in ascending order port 2 comes first there, while on NORTH and EAST port 1 does.
            double ratio = 0;
            if (finalSide == PortSide::NORTH || finalSide == PortSide::EAST)
                ratio = index;
            else if (finalSide == PortSide::SOUTH || finalSide == PortSide::WEST)
                ratio = -index;
            dummy->setProperty(InternalProperties::PORT_RATIO_OR_POSITION, ratio);
        } else {
            // Without an index the position along the side supplies the order.
            dummy->setProperty(InternalProperties::PORT_RATIO_OR_POSITION,
                               alongSide(portPosition, finalSide));
        }
        break;
    default:
        break;
    }
    // getExternalPortPosition depends on this property; without it that method returns the dummy's
    // centre and moves nothing.
    dummy->setProperty(InternalProperties::EXT_PORT_SIDE, finalSide);
    return dummy;
}

// Turns the dummy's centre into the top-left corner of the real port, measured from the corner of
// the padded graph. Along the border, padding and graph offset are added and half the port's
// extent is taken off; across it, the graph's size, padding and border offset decide. For NORTH, a
// dummy at x = 40 of width 10, left padding 12, offset 0 and port width 8 give 45 + 12 - 4 = 53,
// and a port height of 8 without border offset gives y = -8.
KVector LGraphUtil::getExternalPortPosition(const LGraph& graph, LNode& portDummy, double portWidth,
                                            double portHeight) {
    KVector p(portDummy.position->x + portDummy.size->x * 0.5,
              portDummy.position->y + portDummy.size->y * 0.5);
    double o = portDummy.getProperty(LayeredOptions::PORT_BORDER_OFFSET).value_or(0);
    const KVector& s = *graph.size;
    const LPadding& pad = *graph.padding;
    const KVector& f = *graph.offset;
    auto side = portDummy.getProperty(InternalProperties::EXT_PORT_SIDE);
    if (!side)
        return p;
    switch (*side) {
    case PortSide::NORTH:
        // The dummy stays in content coordinates, so top padding and graph offset are subtracted;
        // adding them back gives -o. Just the coordinate across the border changes, so a repeated
        // call returns the same point.
        portDummy.position->y = -((o + pad.top) + f.y);
        return {p.x + (pad.left + f.x + (-0.5 * portWidth)), -portHeight - o};
    case PortSide::EAST:
        // Only the right padding enters here, because content coordinates start after the left
        // one; the returned x counts both.
        portDummy.position->x = (o + (s.x + pad.right)) - f.x;
        return {o + (s.x + pad.left + pad.right), p.y + (pad.top + f.y + (-0.5 * portHeight))};
    case PortSide::SOUTH:
        portDummy.position->y = (o + (s.y + pad.bottom)) - f.y;
        return {p.x + (pad.left + f.x + (-0.5 * portWidth)), o + (s.y + pad.top + pad.bottom)};
    case PortSide::WEST:
        portDummy.position->x = -((o + pad.left) + f.x);
        return {-portWidth - o, p.y + (pad.top + f.y + (-0.5 * portHeight))};
    case PortSide::UNDEFINED:
        break;
    }
    return p;
}

// Does not return UNDEFINED, which createPort relies on for its default side. The aspect ratio
// matters only when no direction is set: 0.8 gives DOWN, exactly 1 gives RIGHT.
Direction LGraphUtil::getDirection(const LGraph& graph) {
    auto direction = graph.getProperty(LayeredOptions::DIRECTION);
    if (direction && *direction != Direction::UNDEFINED)
        return *direction;
    auto ratio = readDouble(graph, LayeredOptions::ASPECT_RATIO);
    if (ratio && *ratio < 1.0)
        return Direction::DOWN;
    return Direction::RIGHT;
}

// A collector is recognised by a flag on the port and not by its side, so an existing one comes
// back with the side and position it already has, whatever side was asked for.
LPort& LGraphUtil::provideCollectorPort(LGraph*, LNode& node, PortType type, PortSide side) {
    const Property<bool>* flag = nullptr;
    if (type == PortType::INPUT)
        flag = &InternalProperties::INPUT_COLLECT;
    else if (type == PortType::OUTPUT)
        flag = &InternalProperties::OUTPUT_COLLECT;
    if (flag)
        for (const auto& port : node.ports)
            if (isTrue(*port, *flag))
                return *port;
    auto port = LPort::create();
    if (flag)
        port->setProperty(*flag, true);
    // The caller receives a reference that outlives the local handle, so the node must hold the
    // port before this method returns.
    port->setNode(&node);
    port->setSide(side);
    // Uses the node's size as it is now. If the size changes later, the port has to be moved too,
    // as resizeNode does with movePorts.
    centerPoint(*port->position, *node.size, side);
    return *port;
}

// Returns either the shared collector port or a new port for this one edge end. In the collector
// case endPoint is ignored.
LPort& LGraphUtil::createPort(LNode& node, const std::optional<KVector>& endPoint, PortType type,
                              LGraph& layeredGraph) {
    Direction d = getDirection(layeredGraph);
    PortSide defaultSide = PortSide::UNDEFINED;
    bool output = type == PortType::OUTPUT;
    // Outputs leave on the side the flow points to, inputs arrive on the opposite one.
    switch (d) {
    case Direction::RIGHT:
        defaultSide = output ? PortSide::EAST : PortSide::WEST;
        break;
    case Direction::LEFT:
        defaultSide = output ? PortSide::WEST : PortSide::EAST;
        break;
    case Direction::DOWN:
        defaultSide = output ? PortSide::SOUTH : PortSide::NORTH;
        break;
    case Direction::UP:
        defaultSide = output ? PortSide::NORTH : PortSide::SOUTH;
        break;
    case Direction::UNDEFINED:
        break;
    }
    auto constraints = portConstraintsOf(node);
    bool freePorts = !constraints || *constraints == PortConstraints::undefined ||
                     *constraints == PortConstraints::free;
    // Merging also requires free ports, since a collector would override the port places that a
    // firmer constraint prescribes.
    if ((isTrue(layeredGraph, LayeredOptions::MERGE_EDGES) ||
         isTrue(node, LayeredOptions::HYPERNODE)) &&
        freePorts)
        return provideCollectorPort(&layeredGraph, node, type, defaultSide);

    auto port = LPort::create();
    port->setNode(&node);
    PortSide side;
    if (endPoint) {
        KVector& pos = *port->position;
        // For a node at (100, 50) of size 40 by 20, the end point (150, 60) becomes (50, 10) and
        // is clamped to (40, 10); calcPortSide then puts a port without extent on EAST.
        pos.x = endPoint->x - node.position->x;
        pos.y = endPoint->y - node.position->y;
        // std::clamp has undefined behaviour when the upper bound lies below the lower one, so a
        // negative node size skips the step.
        if (node.size->x >= 0 && node.size->y >= 0) {
            pos.x = std::clamp(pos.x, 0.0, node.size->x);
            pos.y = std::clamp(pos.y, 0.0, node.size->y);
        }
        side = calcPortSide(*port, d);
    } else {
        side = defaultSide;
    }
    port->setSide(side);
    bool horizontal = d == Direction::RIGHT || d == Direction::LEFT;
    bool vertical = d == Direction::DOWN || d == Direction::UP;
    // The flag is about sides across the flow, not compass names: in a graph that runs DOWN or UP
    // it is the EAST and WEST ports that set it.
    if ((horizontal && (side == PortSide::NORTH || side == PortSide::SOUTH)) ||
        (vertical && (side == PortSide::EAST || side == PortSide::WEST))) {
        // The set is read, extended and written back so that features recorded earlier are kept.
        auto set = graphPropertiesOf(layeredGraph);
        set.add(GraphProperties::NORTH_SOUTH_PORTS);
        layeredGraph.setProperty(InternalProperties::GRAPH_PROPERTIES, set);
    }
    return *port;
}

// The order of the steps matters: the side is settled first because border offset, ratio and
// default anchor are derived from it.
void LGraphUtil::initializePort(LPort& port, PortConstraints portConstraints, Direction direction,
                                const KVector* anchorPos) {
    if (port.side == PortSide::UNDEFINED && isSideFixed(portConstraints)) {
        port.setSide(calcPortSide(port, direction));
        // A stored offset wins. A position of (0, 0) counts as not given, so no offset is derived
        // from it.
        if (!port.hasProperty(LayeredOptions::PORT_BORDER_OFFSET) &&
            port.side != PortSide::UNDEFINED && (port.position->x != 0 || port.position->y != 0))
            port.setProperty(LayeredOptions::PORT_BORDER_OFFSET, calcPortOffset(port, port.side));
    }
    // The ratio stays 0 when node, side or side length is missing, which also avoids dividing by
    // zero. x = 25 on a NORTH side 100 wide gives 0.25.
    if (portConstraints == PortConstraints::fixedRatio) {
        double ratio = 0.0;
        if (LNode* node = port.getNode(); node && port.side != PortSide::UNDEFINED) {
            double extent = alongSide(*node->size, port.side);
            if (extent > 0)
                ratio = alongSide(*port.position, port.side) / extent;
        }
        port.setProperty(InternalProperties::PORT_RATIO_OR_POSITION, ratio);
    }
    // The early return keeps the defaults below from overwriting the supplied anchor.
    if (anchorPos) {
        port.anchor->set(*anchorPos);
        port.explicitlySuppliedPortAnchor = true;
        return;
    }
    double w = port.size->x, h = port.size->y;
    // A side that is not fixed gives no edge to attach to, so the centre is used. With a fixed
    // side the anchor is the middle of the outer edge: a port of 10 by 6 on EAST gets (10, 3).
    if (!isSideFixed(portConstraints)) {
        port.anchor->set(w / 2, h / 2);
        return;
    }
    switch (port.side) {
    case PortSide::UNDEFINED:
        port.anchor->set(w / 2, h / 2);
        break;
    case PortSide::NORTH:
        port.anchor->set(w / 2, 0);
        break;
    case PortSide::EAST:
        port.anchor->set(w, h / 2);
        break;
    case PortSide::SOUTH:
        port.anchor->set(w / 2, h);
        break;
    case PortSide::WEST:
        port.anchor->set(0, h / 2);
        break;
    }
}

// First checks whether the port sticks out along the layout axis, then falls back to the position
// of its centre. Gives UNDEFINED for a port without a node and for a node without extent, so
// callers must cope with that.
PortSide LGraphUtil::calcPortSide(const LPort& port, Direction direction) {
    LNode* node = port.getNode();
    if (!node)
        return PortSide::UNDEFINED;
    double W = node->size->x, H = node->size->y;
    if (W <= 0 && H <= 0)
        return PortSide::UNDEFINED;
    double x = port.position->x, y = port.position->y;
    double w = port.size->x, h = port.size->y;
    // Sticking out along the flow beats the centre test. On a node of 100 by 60, a 10 by 10 port
    // at (-2, -10) is WEST for direction RIGHT, although its centre (3, -5) alone would make it
    // NORTH. An UNDEFINED direction skips both branches.
    if (direction == Direction::RIGHT || direction == Direction::LEFT) {
        if (x < 0)
            return PortSide::WEST;
        if (W < x + w)
            return PortSide::EAST;
    } else if (direction == Direction::DOWN || direction == Direction::UP) {
        if (y < 0)
            return PortSide::NORTH;
        if (H < y + h)
            return PortSide::SOUTH;
    }
    // The centre, scaled to the node, is compared with the two diagonals, which cut the node into
    // four triangles. Ties go to WEST first and then to EAST: the exact middle is WEST, the
    // right-hand corners are EAST.
    double rx = (x + 0.5 * w) / W;
    double ry = (y + 0.5 * h) / H;
    if (rx + ry <= 1 && rx - ry <= 0)
        return PortSide::WEST;
    if (rx + ry >= 1 && rx - ry >= 0)
        return PortSide::EAST;
    if (ry < 0.5)
        return PortSide::NORTH;
    return PortSide::SOUTH;
}

// Gap between the node's border and the port edge that faces it: zero when they touch, negative
// when they overlap. On NORTH, a port 8 high gives 0 at y = -8, 2 at y = -10 and -3 at y = -5.
double LGraphUtil::calcPortOffset(const LPort& port, PortSide side) {
    LNode* node = port.getNode();
    if (!node)
        return 0;
    const KVector& p = *port.position;
    const KVector& s = *port.size;
    switch (side) {
    case PortSide::NORTH:
        return -(p.y + s.y);
    case PortSide::EAST:
        return p.x - node->size->x;
    case PortSide::SOUTH:
        return p.y - node->size->y;
    case PortSide::WEST:
        return -(p.x + s.x);
    case PortSide::UNDEFINED:
        break;
    }
    return 0;
}

// Writes the middle of the given side of a box that starts at (0, 0). UNDEFINED leaves the point
// as it was.
void LGraphUtil::centerPoint(KVector& point, const KVector& boundary, PortSide side) {
    switch (side) {
    case PortSide::NORTH:
        point.set(boundary.x / 2, 0);
        break;
    case PortSide::EAST:
        point.set(boundary.x, boundary.y / 2);
        break;
    case PortSide::SOUTH:
        point.set(boundary.x / 2, boundary.y);
        break;
    case PortSide::WEST:
        point.set(0, boundary.y / 2);
        break;
    case PortSide::UNDEFINED:
        break;
    }
}

// Both sizes are copied up front, because the moves below need old and new values together and
// newSize may refer to the node's own size.
void LGraphUtil::resizeNode(LNode& node, const KVector& newSize, bool movePorts, bool moveLabels) {
    KVector old = *node.size;
    double W = old.x, H = old.y, W2 = newSize.x, H2 = newSize.y;
    // A zero old extent has no ratio to scale by; positions along it stay where they are rather
    // than becoming NaN or infinite.
    auto scaled = [](double value, double to, double from) {
        return from != 0 ? (to / from) * value : value;
    };
    if (movePorts) {
        // fixedPos keeps the coordinate along the side, but ports on EAST and SOUTH still follow
        // their border when it moves.
        bool fixed = portConstraintsOf(node) == PortConstraints::fixedPos;
        for (const auto& port : node.ports) {
            KVector& p = *port->position;
            switch (port->side) {
            case PortSide::NORTH:
                if (!fixed)
                    p.x = scaled(p.x, W2, W);
                break;
            case PortSide::EAST:
                // Keeps the distance to the right border: growing the width from 100 to 150 takes
                // x = 100 to 150, while a NORTH port at x = 40 is scaled to 60.
                p.x = (W2 - W) + p.x;
                if (!fixed)
                    p.y = scaled(p.y, H2, H);
                break;
            case PortSide::SOUTH:
                if (!fixed)
                    p.x = scaled(p.x, W2, W);
                p.y = (H2 - H) + p.y;
                break;
            case PortSide::WEST:
                if (!fixed)
                    p.y = scaled(p.y, H2, H);
                break;
            case PortSide::UNDEFINED:
                break;
            }
        }
    }
    // Both extents are divisors below, so labels stay put when either is zero.
    if (moveLabels && W != 0 && H != 0) {
        for (const auto& label : node.labels) {
            KVector& p = *label->position;
            double mx = p.x + label->size->x / 2, my = p.y + label->size->y / 2;
            double rx = mx / W, ry = my / H;
            // Labels in the upper-left half keep their place. In the right triangle a label moves
            // by the full growth in x and by its share in y, in the bottom triangle the other way
            // round. From 100 by 50 to 200 by 100, a label centred at (90, 25) has rx = 0.9 and ry
            // = 0.5 and moves 100 right and 25 down.
            if (rx + ry >= 1) {
                if (my >= 0 && rx - ry > 0) {
                    p.x = (W2 - W) + p.x;
                    p.y = (H2 - H) * ry + p.y;
                } else if (rx - ry < 0 && mx >= 0) {
                    p.x = p.x + (W2 - W) * rx;
                    p.y = (H2 - H) + p.y;
                }
            }
        }
    }
    node.size->set(W2, H2);
    // Replaces the node's size constraints by an empty set, so the size just set stands without
    // them.
    node.setProperty(LayeredOptions::NODE_SIZE_CONSTRAINTS, SizeConstraint{});
}

// Places a node between the left edge of the layer (ratio 0) and the right edge (ratio 1). The
// layer's width and the margins must be known before the call, and only x is written.
void LGraphUtil::placeNodesHorizontally(Layer& layer, double xoffset) {
    double maxLeft = 0, maxRight = 0;
    for (const auto& node : layer.nodes) {
        maxLeft = std::max(maxLeft, node->margin->left);
        maxRight = std::max(maxRight, node->margin->right);
    }
    double L = 2 * maxLeft, R = 2 * maxRight;
    double layerWidth = layer.size->x;
    for (const auto& node : layer.nodes) {
        double ratio;
        auto alignment = valueOf(*node, LayeredOptions::ALIGNMENT).as<Alignment>();
        if (alignment == Alignment::left) {
            ratio = 0;
        } else if (alignment == Alignment::right) {
            ratio = 1;
        } else if (alignment == Alignment::center) {
            ratio = 0.5;
        } else {
            // Without a left, right or center alignment the ports decide: three with incoming and
            // one with outgoing edges give 0.25, so the node leans left. A port with both kinds
            // counts on both sides, and a node without connected ports is centred.
            int in = 0, out = 0;
            for (const auto& port : node->ports) {
                if (!port->incomingEdges.empty())
                    ++in;
                if (!port->outgoingEdges.empty())
                    ++out;
            }
            ratio = in + out == 0 ? 0.5 : static_cast<double>(out) / (in + out);
        }
        double x = ratio * (layerWidth - node->size->x);
        // Pulls nodes away from the edge by the widest margin in the layer, in full at ratio 0 or
        // 1 and not at all at 0.5. In a layer 100 wide with a largest right margin of 5, a node 20
        // wide at ratio 1 goes from 80 to 75.
        if (ratio > 0.5)
            x -= R * (ratio - 0.5);
        else if (ratio < 0.5)
            x += L * (0.5 - ratio);
        // The right bound is applied last, so it wins when the layer is too narrow for the node
        // with both margins.
        if (x < node->margin->left)
            x = node->margin->left;
        double bound = layerWidth - node->margin->right - node->size->x;
        if (bound < x)
            x = bound;
        node->position->x = xoffset + x;
    }
}

double LGraphUtil::findMaxNonDummyNodeWidth(const Layer& layer, bool respectNodeMargins) {
    if (LGraph* graph = layer.getGraph()) {
        // Reads the stored direction itself and not getDirection, so a direction that would follow
        // from the aspect ratio does not count here.
        auto d = graph->getProperty(LayeredOptions::DIRECTION);
        if (d == Direction::DOWN || d == Direction::UP)
            return 0;
    }
    // Stays 0 for a layer without normal nodes.
    double width = 0;
    for (const auto& node : layer.nodes)
        if (node->type == NodeType::normal) {
            double w = node->size->x;
            if (respectNodeMargins)
                w += node->margin->left + node->margin->right;
            width = std::max(width, w);
        }
    return width;
}

// Builds the set from scratch and overwrites the stored one. It also changes nodes: missing port
// constraints become free.
void LGraphUtil::computeGraphProperties(LGraph& graph) {
    GraphPropertiesSet props;
    Direction d = getDirection(graph);
    bool vertical = d == Direction::DOWN || d == Direction::UP;
    for (const auto& node : graph.layerlessNodes) {
        // The first match wins, so a comment box that is also a hypernode adds only COMMENTS here.
        if (isTrue(*node, LayeredOptions::COMMENT_BOX)) {
            props.add(GraphProperties::COMMENTS);
        } else if (isTrue(*node, LayeredOptions::HYPERNODE)) {
            props.add(GraphProperties::HYPERNODES);
            props.add(GraphProperties::HYPEREDGES);
        } else if (node->type == NodeType::externalPort) {
            props.add(GraphProperties::EXTERNAL_PORTS);
        }
        auto constraints = portConstraintsOf(*node);
        if (constraints && *constraints != PortConstraints::undefined) {
            if (*constraints != PortConstraints::free)
                props.add(GraphProperties::NON_FREE_PORTS);
        } else {
            node->setProperty(LayeredOptions::PORT_CONSTRAINTS, PortConstraints::free);
        }
        for (const auto& port : node->ports) {
            // Incoming and outgoing edges count together, so one of each at a single port already
            // makes a hyperedge.
            if (port->incomingEdges.size() + port->outgoingEdges.size() > 1)
                props.add(GraphProperties::HYPEREDGES);
            bool ns = port->side == PortSide::NORTH || port->side == PortSide::SOUTH;
            bool ew = port->side == PortSide::EAST || port->side == PortSide::WEST;
            if ((!vertical && ns) || (vertical && ew))
                props.add(GraphProperties::NORTH_SOUTH_PORTS);
            for (const auto& edge : port->outgoingEdges) {
                if (LPort* target = edge->getTarget(); target && target->getNode() == node.get())
                    props.add(GraphProperties::SELF_LOOPS);
                for (const auto& label : edge->labels) {
                    // A label without a placement sets neither flag; a placement other than center
                    // counts as an end label.
                    auto placement = valueOf(*label, LayeredOptions::EDGE_LABELS_PLACEMENT)
                                         .as<EdgeLabelPlacement>();
                    if (placement == EdgeLabelPlacement::center)
                        props.add(GraphProperties::CENTER_LABELS);
                    else if (placement)
                        props.add(GraphProperties::END_LABELS);
                }
            }
        }
    }
    graph.setProperty(InternalProperties::GRAPH_PROPERTIES, props);
}

// Looks in the node's own spacings, then in its graph, then at the property's default. Returns a
// copy, so the result does not depend on the holder staying alive.
Value LGraphUtil::getIndividualOrInherited(const LNode& node, const IProperty& property) {
    const Value& individual = valueOf(node, CoreOptions::SPACING_INDIVIDUAL);
    if (auto holder = individual.as<std::shared_ptr<IndividualSpacings>>())
        if ((*holder)->hasProperty(property))
            return (*holder)->getProperty(property);
    if (LGraph* graph = node.getGraph()) {
        const Value& v = graph->getProperty(property);
        if (!v.isAbsent())
            return v;
    }
    return property.defaultValue();
}

// An integer is widened, so a stored 20 gives 20.0; a value that is no number, or none at all,
// gives 0.0.
double LGraphUtil::getIndividualOrInheritedDouble(const LNode& node, const IProperty& property) {
    Value v = getIndividualOrInherited(node, property);
    if (auto d = v.as<double>())
        return *d;
    if (auto i = v.as<std::int64_t>())
        return static_cast<double>(*i);
    return 0.0;
}

} // namespace layout
