/*
 * Converts positions between relative and absolute, turns edge sections into point lists and back,
 * resizes nodes together with their ports and labels, fills in default values, prints element
 * paths and finds the junctions of edges at a port. Many results are written straight into the
 * elements or their properties. Automatic resizing first derives a size from the ports, then
 * passes it to the explicit resize, which raises it to the minimum, moves ports and labels, and
 * replaces the node's size constraints.
 */
#include "layoutkernel/core/graph/DavUtil.hpp"

#include "layoutkernel/core/graph/DavGraphUtil.hpp"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <mutex>

namespace layout {

KVector& DavUtil::toAbsolute(KVector& point, const DavNode* parent) {
    // Coordinates are relative to the parent, so adding the position of each node up to the root
    // gives the absolute point. A point (5, 5) in a node at (10, 0) whose parent is a root at
    // (100, 50) becomes (115, 55). The caller's vector is changed in place, and a null parent
    // leaves it alone.
    for (const DavNode* node = parent; node; node = node->parent())
        point.add(node->x, node->y);
    return point;
}

KVector& DavUtil::toRelative(KVector& point, const DavNode* parent) {
    for (const DavNode* node = parent; node; node = node->parent())
        point.sub(node->x, node->y);
    return point;
}

KVector DavUtil::absolutePosition(const DavGraphElement& element) {
    if (auto* node = dynamic_cast<const DavNode*>(&element)) {
        KVector result(node->x, node->y);
        // toAbsolute hands back a reference to the local vector; returning by value copies it
        // before the local goes away.
        return toAbsolute(result, node->parent());
    }
    if (auto* port = dynamic_cast<const DavPort*>(&element)) {
        KVector result(port->x, port->y);
        return toAbsolute(result, port->parent());
    }
    // An edge has no position of its own and takes that of its containing node, or the origin
    // without one. Labels on the edge build on this value through the recursion below.
    if (auto* edge = dynamic_cast<const DavEdge*>(&element)) {
        DavNode* container = edge->containingNode();
        return container ? absolutePosition(*container) : KVector();
    }
    if (auto* label = dynamic_cast<const DavLabel*>(&element)) {
        DavGraphElement* parent = label->parent();
        if (!parent)
            return {};
        return absolutePosition(*parent).add(label->x, label->y);
    }
    return {};
}

PortSide DavUtil::calcPortSide(const DavPort& port, Direction direction) {
    const DavNode* node = port.parent();
    if (!node || (node->width <= 0 && node->height <= 0))
        return PortSide::UNDEFINED;
    // A port that sticks out past a border crossed by the layout direction is settled here,
    // whatever its other coordinate: with RIGHT, a port at x = -5 is on the WEST side.
    if (direction == Direction::RIGHT || direction == Direction::LEFT) {
        if (port.x < 0)
            return PortSide::WEST;
        if (node->width < port.x + port.width)
            return PortSide::EAST;
    } else if (direction == Direction::DOWN || direction == Direction::UP) {
        if (port.y < 0)
            return PortSide::NORTH;
        if (node->height < port.y + port.height)
            return PortSide::SOUTH;
    }
    // The port's centre is taken as a fraction of the node size, and the two diagonals cut the
    // node into four triangles, one for each side. On a 100 by 50 node a centre at (10, 25) gives
    // rx 0.1 and ry 0.5; the sum 0.6 is at most 1 and the difference -0.4 at most 0, so the side
    // is WEST. A port at the exact centre also ends up WEST, as that test comes first.
    double rx = (port.x + port.width / 2) / node->width;
    double ry = (port.y + port.height / 2) / node->height;
    if (rx + ry <= 1 && rx - ry <= 0)
        return PortSide::WEST;
    if (rx + ry >= 1 && rx - ry >= 0)
        return PortSide::EAST;
    return ry < 0.5 ? PortSide::NORTH : PortSide::SOUTH;
}

double DavUtil::calcPortOffset(const DavPort& port, PortSide side) {
    const DavNode* node = port.parent();
    if (!node)
        return 0;
    // The offset is the gap between port and border, measured outwards: 0 when the port touches
    // the border from outside, negative when it reaches into the node. A port 10 wide on the WEST
    // side gives 0 at x = -10 and -6 at x = -4.
    switch (side) {
    case PortSide::NORTH:
        return -(port.y + port.height);
    case PortSide::EAST:
        return port.x - node->width;
    case PortSide::SOUTH:
        return port.y - node->height;
    case PortSide::WEST:
        return -(port.x + port.width);
    default:
        return 0;
    }
}

std::shared_ptr<KVectorChain> DavUtil::createVectorChain(const DavEdgeSection& section) {
    auto chain = std::make_shared<KVectorChain>();
    chain->add(section.startX, section.startY);
    for (const auto& bend : section.bendPoints)
        chain->add(bend->x, bend->y);
    chain->add(section.endX, section.endY);
    return chain;
}

void DavUtil::applyVectorChain(const KVectorChain& chain, DavEdgeSection& section) {
    // A route needs both a start and an end, so a shorter chain leaves the section unchanged.
    if (chain.size() < 2)
        return;
    section.setStartLocation(chain[0]->x, chain[0]->y);
    // Points between the first and the last are bends. Existing bend objects are reused, missing
    // ones are made and surplus ones cut off: a chain of 4 points applied to a section with 3
    // bends leaves 2.
    std::size_t inner = chain.size() - 2;
    for (std::size_t i = 0; i < inner; ++i) {
        const KVector& point = *chain[i + 1];
        if (i >= section.bendPoints.size())
            section.bendPoints.push_back(DavGraphFactoryImpl::createDavBendPoint());
        section.bendPoints[i]->set(point.x, point.y);
    }
    if (section.bendPoints.size() > inner)
        section.bendPoints.resize(inner);
    section.setEndLocation(chain[chain.size() - 1]->x, chain[chain.size() - 1]->y);
}

std::vector<KVector> DavUtil::getPoints(const DavEdgeSection& section) {
    std::vector<KVector> points{{section.startX, section.startY}};
    for (const auto& bend : section.bendPoints)
        points.emplace_back(bend->x, bend->y);
    points.emplace_back(section.endX, section.endY);
    std::size_t i = 1;
    // Drops inner points that lie on one horizontal or vertical line with both neighbours. The
    // index stays put after a removal because the next point has moved into its place: (0,0),
    // (5,0), (9,0), (9,4) loses (5,0) but keeps the corner (9,0). The comparison is exact, and
    // points on a slanted line are kept.
    while (i + 1 < points.size()) {
        const KVector &a = points[i - 1], &b = points[i], &c = points[i + 1];
        if ((a.x == b.x && b.x == c.x) || (a.y == b.y && b.y == c.y))
            points.erase(points.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
    return points;
}

// Only the contents shift. The node's own ports and labels stay, and deeper levels need no visit
// because their coordinates are relative to the children moved here.
void DavUtil::translate(DavNode& node, double xoffset, double yoffset) {
    for (auto& child : node.children)
        child->setLocation(child->x + xoffset, child->y + yoffset);
    for (auto& edge : node.containedEdges)
        translate(*edge, xoffset, yoffset);
}

void DavUtil::translate(DavEdge& edge, double xoffset, double yoffset) {
    for (auto& section : edge.sections)
        translate(*section, xoffset, yoffset);
    for (auto& label : edge.labels)
        label->setLocation(label->x + xoffset, label->y + yoffset);
    // Junction points have to follow the route. An unset property or a null chain is passed over.
    if (auto junctions = edge.getProperty(CoreOptions::JUNCTION_POINTS); junctions && *junctions)
        (*junctions)->offset(xoffset, yoffset);
}

void DavUtil::translate(DavEdgeSection& section, double xoffset, double yoffset) {
    section.setStartLocation(section.startX + xoffset, section.startY + yoffset);
    for (auto& bend : section.bendPoints)
        bend->set(bend->x + xoffset, bend->y + yoffset);
    section.setEndLocation(section.endX + xoffset, section.endY + yoffset);
}

void DavUtil::translate(DavNode& node, const KVector& newSize, const KVector& oldSize) {
    ContentAlignment a =
        node.getProperty(CoreOptions::CONTENT_ALIGNMENT).value_or(ContentAlignment{});
    // Contents shift only when the node grows, separately on each axis. Growing from 100 to 160
    // wide moves centred contents by 30 and right-aligned ones by 60; other alignments keep their
    // distance to the left or top border.
    double dx = 0, dy = 0;
    if (newSize.x > oldSize.x) {
        if (a.contains(ContentAlignment::hCenter()))
            dx = (newSize.x - oldSize.x) / 2;
        else if (a.contains(ContentAlignment::hRight()))
            dx = newSize.x - oldSize.x;
    }
    if (newSize.y > oldSize.y) {
        if (a.contains(ContentAlignment::vCenter()))
            dy = (newSize.y - oldSize.y) / 2;
        else if (a.contains(ContentAlignment::vBottom()))
            dy = newSize.y - oldSize.y;
    }
    translate(node, dx, dy);
}

KVector DavUtil::effectiveMinSizeConstraintFor(const DavNode& node) {
    auto constraints = node.getProperty(CoreOptions::NODE_SIZE_CONSTRAINTS);
    // Without the minimum-size constraint the result is (0, 0), even if a minimum is configured on
    // the node.
    if (!constraints || !constraints->contains(SizeConstraint::minimumSize()))
        return {};
    KVector result;
    if (auto minimum = node.getProperty(CoreOptions::NODE_SIZE_MINIMUM); minimum && *minimum)
        result = **minimum;
    auto options = node.getProperty(CoreOptions::NODE_SIZE_OPTIONS);
    // The default fills in each axis on its own: a configured minimum of (50, 0) keeps its width
    // and receives only the default height.
    if (options && options->contains(SizeOptions::defaultMinimumSize())) {
        if (result.x <= 0)
            result.x = DEFAULT_MIN_WIDTH;
        if (result.y <= 0)
            result.y = DEFAULT_MIN_HEIGHT;
    }
    return result;
}

namespace {
Direction layoutDirectionOf(const DavNode& node) {
    // The parent's direction counts, not the node's own; a node without a parent falls back to its
    // own setting.
    const DavNode* source = node.parent() ? node.parent() : &node;
    return source->getProperty(CoreOptions::DIRECTION).value_or(Direction::UNDEFINED);
}

PortSide sideOf(DavPort& port, Direction direction) {
    PortSide side = port.getProperty(CoreOptions::PORT_SIDE).value_or(PortSide::UNDEFINED);
    if (side == PortSide::UNDEFINED) {
        side = DavUtil::calcPortSide(port, direction);
        // Storing the computed side keeps it stable: after the node has changed size, the same
        // test on the port's position could give another answer.
        port.setProperty(CoreOptions::PORT_SIDE, side);
    }
    return side;
}
} // namespace

KVector DavUtil::resizeNode(DavNode& node, double newWidth, double newHeight, bool movePorts,
                            bool moveLabels) {
    double oldW = node.width, oldH = node.height;
    KVector minimum = effectiveMinSizeConstraintFor(node);
    // The larger of request and minimum wins on each axis, so a caller may pass 0 to ask for the
    // smallest size allowed.
    double w = std::max(newWidth, minimum.x), h = std::max(newHeight, minimum.y);
    double dW = w - oldW, dH = h - oldH;
    // A side of no length gives ports no relative place to keep: they stay where they are rather
    // than being scaled by 0/0 or x/0 into non-finite coordinates.
    double sx = oldW != 0 ? w / oldW : 1, sy = oldH != 0 ? h / oldH : 1;
    if (movePorts) {
        Direction direction = layoutDirectionOf(node);
        PortConstraints c =
            node.getProperty(CoreOptions::PORT_CONSTRAINTS).value_or(PortConstraints::undefined);
        bool fixedPos = c == PortConstraints::fixedPos;
        for (auto& port : node.ports) {
            // The top left corner stays in place, so only EAST and SOUTH ports must follow a
            // moving border. Along its side a port is scaled to keep its relative place: growing
            // from 100 to 150 wide moves a NORTH port from x = 20 to 30 and an EAST port from x =
            // 100 to 150. With fixedPos the scaling is left out, but ports still follow the
            // border.
            switch (sideOf(*port, direction)) {
            case PortSide::NORTH:
                if (!fixedPos)
                    port->x = sx * port->x;
                break;
            case PortSide::SOUTH:
                if (!fixedPos)
                    port->x = sx * port->x;
                port->y = port->y + dH;
                break;
            case PortSide::EAST:
                port->x = port->x + dW;
                if (!fixedPos)
                    port->y = sy * port->y;
                break;
            case PortSide::WEST:
                if (!fixedPos)
                    port->y = sy * port->y;
                break;
            default:
                break;
            }
        }
    }
    // The new size is stored only after the ports are done, because sideOf measures ports without
    // a side against the old size.
    node.setDimensions(w, h);
    if (moveLabels) {
        for (auto& label : node.labels) {
            double cx = label->x + label->width / 2, cy = label->y + label->height / 2;
            // Label centres are taken relative to the old size. Those nearer the right border move
            // by the full width growth and a share of the height growth, those nearer the bottom
            // the other way round. On a 100 by 100 node growing by 50 and 20, a label centred at
            // (90, 50) moves by (50, 10).
            double rx = cx / oldW, ry = cy / oldH;
            // The negated comparison also skips a label whose ratio is NaN, which 0/0 gives when
            // the old node had no width or height.
            if (!(rx + ry >= 1))
                continue;
            if (cy >= 0 && rx - ry > 0) {
                label->x += dW;
                label->y += dH * ry;
            } else if (rx - ry < 0 && cx >= 0) {
                label->x += dW * rx;
                label->y += dH;
            }
        }
    }
    // Overwriting the constraints has to wait until here, since the minimum size above is read
    // through them.
    node.setProperty(CoreOptions::NODE_SIZE_CONSTRAINTS, SizeConstraint::fixed());
    // The result is the scale factor for each axis, not the new size: 100 to 150 wide reports 1.5,
    // and an axis that had no length reports 1.
    return {sx, sy};
}

std::optional<KVector> DavUtil::resizeNode(DavNode& node) {
    auto constraints = node.getProperty(CoreOptions::NODE_SIZE_CONSTRAINTS);
    // No value means that the node was left untouched, as opposed to a resize with factors of 1.
    if (!constraints || constraints->isEmpty())
        return std::nullopt;
    if (!constraints->contains(SizeConstraint::ports()))
        return resizeNode(node, 0, 0, true, true);
    if (node.ports.empty())
        return resizeNode(node, 2, 2, true, true);
    PortConstraints c =
        node.getProperty(CoreOptions::PORT_CONSTRAINTS).value_or(PortConstraints::undefined);
    Direction direction = layoutDirectionOf(node);
    // Each side starts with a gap of 2 and adds every port's length plus 2, so two NORTH ports 10
    // wide need 2 + 12 + 12 = 26. Ports at fixed positions cannot be rearranged, so there the far
    // edge of the outermost port counts: one at x = 40 and 10 wide needs 50.
    double north = 2, east = 2, south = 2, west = 2;
    for (auto& port : node.ports) {
        PortSide side = sideOf(*port, direction);
        if (c == PortConstraints::fixedPos) {
            if (side == PortSide::NORTH)
                north = std::max(north, port->x + port->width);
            if (side == PortSide::SOUTH)
                south = std::max(south, port->x + port->width);
            if (side == PortSide::EAST)
                east = std::max(east, port->y + port->height);
            if (side == PortSide::WEST)
                west = std::max(west, port->y + port->height);
        } else {
            if (side == PortSide::NORTH)
                north += port->width + 2;
            if (side == PortSide::SOUTH)
                south += port->width + 2;
            if (side == PortSide::EAST)
                east += port->height + 2;
            if (side == PortSide::WEST)
                west += port->height + 2;
        }
    }
    // Opposite sides share one dimension, so the more demanding one decides: NORTH and SOUTH set
    // the width, EAST and WEST the height.
    return resizeNode(node, std::max(south, north), std::max(west, east), true, true);
}

namespace {
void scaleShape(DavShape& shape, double f) {
    shape.x *= f;
    shape.y *= f;
    shape.width *= f;
    shape.height *= f;
    // The anchor is kept in a property apart from the shape's own fields, so it has to be scaled
    // separately.
    if (auto anchor = shape.getProperty(CoreOptions::PORT_ANCHOR); anchor && *anchor)
        (*anchor)->scale(f);
}
} // namespace

void DavUtil::applyConfiguredNodeScaling(DavNode& node) {
    auto factor = node.getProperty(CoreOptions::SCALE_FACTOR);
    if (!factor || *factor == 1.0)
        return;
    double f = *factor;
    // The node keeps its position and only its size is scaled. Ports and labels are placed
    // relative to their owner, so both their position and size scale; children are not touched.
    // The factor stays set on the node, so a second call scales again.
    node.setDimensions(f * node.width, f * node.height);
    for (auto& port : node.ports)
        for (auto& label : port->labels)
            scaleShape(*label, f);
    for (auto& label : node.labels)
        scaleShape(*label, f);
    for (auto& port : node.ports)
        scaleShape(*port, f);
}

void DavUtil::computeChildAreaDimensions(DavNode& node) {
    // The bounds start at the largest double and at 0: a node with nothing inside gets an area
    // of minus the largest double, and content at negative coordinates an area reaching to 0.
    double minX = std::numeric_limits<double>::max(), minY = minX, maxX = 0, maxY = 0;
    auto widen = [&](double x0, double y0, double x1, double y1) {
        minX = std::min(minX, x0);
        minY = std::min(minY, y0);
        maxX = std::max(maxX, x1);
        maxY = std::max(maxY, y1);
    };
    // Margins count as part of a shape: one at x = 10 and 30 wide, with left and right margins of
    // 5, covers 5 to 45. A missing or null margin counts as the default one.
    auto shape = [&](const DavShape& s) {
        auto margins = s.getProperty(CoreOptions::MARGINS);
        DavMargin m = margins && *margins ? **margins : DavMargin();
        widen(s.x - m.left, s.y - m.top, s.x + s.width + m.right, s.y + s.height + m.bottom);
    };
    for (auto& label : node.labels)
        shape(*label);
    for (auto& child : node.children)
        shape(*child);
    for (auto& edge : node.containedEdges)
        for (auto& label : edge->labels)
            shape(*label);
    // Route points have no extent, so each is passed as both corners. Bends are included because a
    // route may run outside the span of its two ends.
    for (auto& edge : node.containedEdges) {
        for (auto& section : edge->sections) {
            widen(section->startX, section->startY, section->startX, section->startY);
            widen(section->endX, section->endY, section->endX, section->endY);
            for (auto& bend : section->bendPoints)
                widen(bend->x, bend->y, bend->x, bend->y);
        }
    }
    // The stored value is the extent of the contents, not their far edge: contents from x = 5 to
    // 45 give a width of 40.
    node.setProperty(CoreOptions::CHILD_AREA_WIDTH, maxX - minX);
    node.setProperty(CoreOptions::CHILD_AREA_HEIGHT, maxY - minY);
}

void DavUtil::applyVisitors(DavNode& node, const std::vector<IGraphElementVisitor*>& visitors) {
    std::vector<DavGraphElement*> queue{&node};
    for (std::size_t i = 0; i < queue.size(); ++i) {
        DavGraphElement* element = queue[i];
        // All visitors see an element before the walk moves on, in the order given. Its contents
        // are queued afterwards, so anything a visitor adds below the current element is visited
        // too. A visitor must not destroy elements already queued, as the queue holds plain
        // pointers.
        for (IGraphElementVisitor* visitor : visitors)
            visitor->visit(*element);
        if (auto* n = dynamic_cast<DavNode*>(element)) {
            for (auto& c : n->children)
                queue.push_back(c.get());
            for (auto& p : n->ports)
                queue.push_back(p.get());
            for (auto& l : n->labels)
                queue.push_back(l.get());
            for (auto& e : n->containedEdges)
                queue.push_back(e.get());
        } else if (auto* p = dynamic_cast<DavPort*>(element)) {
            for (auto& l : p->labels)
                queue.push_back(l.get());
        } else if (auto* e = dynamic_cast<DavEdge*>(element)) {
            for (auto& l : e->labels)
                queue.push_back(l.get());
        }
    }
}

void DavUtil::configureWithDefaultValues(DavNode& node) {
    auto constraints = node.getProperty(CoreOptions::NODE_SIZE_CONSTRAINTS.id().text());
    auto sc = constraints.as<SizeConstraint>();
    // The default size needs both dimensions to be 0 and no size constraints: a node of 0 by 30
    // keeps its size.
    if (!(sc && !sc->isEmpty()) && node.width == 0 && node.height == 0)
        node.setDimensions(80, 80);
    ensureLabel(node);
    const Value& placement =
        node.getProperty(static_cast<const IProperty&>(CoreOptions::NODE_LABELS_PLACEMENT));
    auto nlp = placement.as<NodeLabelPlacement>();
    // An empty placement set counts as unset and is replaced as well.
    if (!(nlp && !nlp->isEmpty()))
        node.setProperty(CoreOptions::NODE_LABELS_PLACEMENT, NodeLabelPlacement::insideCenter());
}

void DavUtil::configureWithDefaultValues(DavPort& port) {
    if (port.width == 0 && port.height == 0)
        port.setDimensions(5, 5);
    ensureLabel(port);
}

void DavUtil::configureWithDefaultValues(DavEdge& edge) {
    if (!edge.hasProperty(CoreOptions::EDGE_LABELS_PLACEMENT))
        edge.setProperty(CoreOptions::EDGE_LABELS_PLACEMENT, EdgeLabelPlacement::center);
}

void DavUtil::configureDefaultsRecursively(DavNode& node) {
    // The list is complete before the first change, so labels added on the way are not visited.
    // Labels in general get no defaults of their own.
    for (DavGraphElement* element : DavGraphUtil::allGraphElements(&node)) {
        if (auto* n = dynamic_cast<DavNode*>(element))
            configureWithDefaultValues(*n);
        else if (auto* p = dynamic_cast<DavPort*>(element))
            configureWithDefaultValues(*p);
        else if (auto* e = dynamic_cast<DavEdge*>(element))
            configureWithDefaultValues(*e);
    }
}

void DavUtil::ensureLabel(DavGraphElement& element) {
    // An element with a label already, or without a usable identifier, is left alone, so repeated
    // calls add nothing more.
    if (!element.labels.empty() || !element.identifier || element.identifier->empty())
        return;
    auto label = DavGraphFactoryImpl::createDavLabel();
    label->text = *element.identifier;
    // shared_from_this needs an element that is owned by a shared_ptr; for any other it throws
    // std::bad_weak_ptr.
    label->setParent(element.shared_from_this());
    element.labels.push_back(std::move(label));
}

namespace {
// Appends the type name without its prefix, then the first name found: the identifier, a label's
// own text, or the first non-empty text among the element's labels. A node with identifier n1
// prints as "NodeImpl2 n1". An unnamed edge is described by its ends instead.
void printOwnPart(const DavGraphElement& element, std::string& builder) {
    std::string_view type = element.typeName();
    if (type.starts_with("Dav"))
        type.remove_prefix(3);
    builder += type;
    if (element.identifier && !element.identifier->empty()) {
        builder += " " + *element.identifier;
        return;
    }
    if (auto* label = dynamic_cast<const DavLabel*>(&element); label && !label->text.empty()) {
        builder += " " + label->text;
        return;
    }
    for (const auto& label : element.labels) {
        if (!label->text.empty()) {
            builder += " " + label->text;
            return;
        }
    }
    if (auto* edge = dynamic_cast<const DavEdge*>(&element); edge && edge->isConnected()) {
        builder += " (";
        // Printing an end calls back into this function, but only one level deep: ends are nodes
        // or ports, and the paths of those contain no edges.
        for (std::size_t i = 0; i < edge->sources.size(); ++i) {
            if (i > 0)
                builder += ", ";
            DavUtil::printElementPath(*edge->sources[i], builder);
        }
        builder += " -> ";
        for (std::size_t i = 0; i < edge->targets.size(); ++i) {
            if (i > 0)
                builder += ", ";
            DavUtil::printElementPath(*edge->targets[i], builder);
        }
        builder += ")";
    }
}
} // namespace

void DavUtil::printElementPath(const DavGraphElement& element, std::string& builder) {
    // The chain of containing nodes is collected first, so a deep graph never recurses.
    std::vector<const DavGraphElement*> chain{&element};
    for (const DavNode* node = DavGraphUtil::containingNode(&element); node;
         node = DavGraphUtil::containingNode(node))
        chain.push_back(node);
    builder += "Root ";
    // The chain runs from the element outwards, so reading it backwards puts the outermost node
    // first.
    for (std::size_t i = chain.size(); i-- > 0;) {
        printOwnPart(*chain[i], builder);
        if (i > 0)
            builder += " > ";
    }
}

void DavUtil::createIdentifier(DavGraphElement& element) {
    // The identifier is derived from the element's address, so it need not repeat in another run.
    // An identifier set earlier is replaced.
    element.identifier = std::to_string(std::hash<const void*>{}(&element));
}

std::string DavUtil::toSafePathName(const std::string& name) {
    static std::once_flag once;
    static std::unique_ptr<icu::RegexPattern> whitespace, unsafe;
    // The patterns are shared by all calls and compiled on the first one; call_once keeps
    // concurrent first calls from building them twice. Each replacement then uses a matcher of its
    // own.
    std::call_once(once, [] {
        // Should a pattern fail to build, "." stands in for it.
        auto build = [](const char16_t* pattern) {
            UErrorCode status = U_ZERO_ERROR;
            UParseError parseError;
            std::unique_ptr<icu::RegexPattern> compiled(
                icu::RegexPattern::compile(pattern, parseError, status));
            if (U_FAILURE(status)) {
                status = U_ZERO_ERROR;
                compiled.reset(icu::RegexPattern::compile(u".", parseError, status));
            }
            return compiled;
        };
        whitespace = build(u"\\s");
        unsafe = build(u"[^a-zA-Z0-9_]");
    });
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(name);
    auto replaceAll = [&](icu::RegexPattern* pattern, const char16_t* replacement) {
        if (!pattern)
            return;
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(text, status));
        if (U_FAILURE(status))
            return;
        icu::UnicodeString result = matcher->replaceAll(replacement, status);
        if (U_SUCCESS(status))
            text = result;
    };
    // Whitespace must be replaced first, since the second pattern would match it too and turn it
    // into "-". The underscore it leaves is accepted there: "a b/c" becomes "a_b-c".
    replaceAll(whitespace.get(), u"_");
    replaceAll(unsafe.get(), u"-");
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace layout

namespace layout {

DavRectangle DavUtil::getLabelsBounds(const PortAdapter& port) {
    auto labels = port.getLabels();
    if (labels.empty())
        return {};
    bool first = true;
    DavRectangle box;
    for (const auto& label : labels) {
        KVector p = label->getPosition(), s = label->getSize();
        // The first label sets the box outright; merging it with the empty box would pull the
        // origin into the bounds.
        if (first) {
            box.setRect(p.x, p.y, s.x, s.y);
            first = false;
            continue;
        }
        // The far edges are worked out before x and y change, because they depend on the old
        // position. A box from 0 to 10 merged with a label from -5 to 5 keeps right = 10, moves x
        // to -5 and becomes 15 wide.
        double right = std::max(box.x + box.width, p.x + s.x);
        double bottom = std::max(box.y + box.height, p.y + s.y);
        box.x = std::min(box.x, p.x);
        box.y = std::min(box.y, p.y);
        box.width = right - box.x;
        box.height = bottom - box.y;
    }
    return box;
}

double DavUtil::computeInsidePart(const KVector& labelPosition, const KVector& labelSize,
                                  const KVector& portSize, double, PortSide side) {
    if (side == PortSide::UNDEFINED)
        return 0;
    bool vertical = side == PortSide::NORTH || side == PortSide::SOUTH;
    double p = vertical ? labelPosition.y : labelPosition.x;
    double s = vertical ? labelSize.y : labelSize.x;
    double q = vertical ? portSize.y : portSize.x;
    // Measures how far label and port overlap across the port's side. A label starting at 4 and 10
    // long on a port of length 8 gives min(8, 14) - 4 = 4; one starting at -3 gives min(8, 7) = 7.
    // A label entirely outside yields a negative value, cut to 0 below.
    double part = std::min(q, p + s);
    if (p > 0)
        part -= p;
    return std::max(part, 0.0);
}

double DavUtil::computeInsidePart(const PortAdapter& port, double borderOffset) {
    PortSide side = port.getSide();
    if (side == PortSide::UNDEFINED)
        return 0;
    KVector portSize = port.getSize();
    double result = 0;
    for (const auto& label : port.getLabels())
        result = std::max(result, computeInsidePart(label->getPosition(), label->getSize(),
                                                    portSize, borderOffset, side));
    bool vertical = side == PortSide::NORTH || side == PortSide::SOUTH;
    // The port's own length plus the border offset is a lower limit: length 8 and offset 2 give at
    // least 10. With offset -6 that limit is 2, and a label part of 4 decides.
    return std::max(result, borderOffset + (vertical ? portSize.y : portSize.x));
}

std::shared_ptr<KVectorChain> DavUtil::determineJunctionPoints(const DavEdge& edge) {
    auto result = std::make_shared<KVectorChain>();
    // A route in several sections has no single start and end to follow, so it yields no
    // junctions. Below, only the first source and first target are considered, and an end that is
    // a node adds nothing.
    if (edge.sections.size() != 1 || edge.sources.empty() || edge.targets.empty())
        return result;
    if (auto* port = dynamic_cast<const DavPort*>(edge.sources.front()))
        result->addAll(*determineJunctionPoints(edge, *port, false));
    if (auto* port = dynamic_cast<const DavPort*>(edge.targets.front()))
        result->addAll(*determineJunctionPoints(edge, *port, true));
    return result;
}

namespace {
int signOf(double v) {
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}
} // namespace

// Follows this edge and the port's other edges step by step, starting from the source end or, for
// a target, backwards from the last point, and records where they part. Using getPoints on both
// sides removes bends within straight runs, which would otherwise throw the step count off.
std::shared_ptr<KVectorChain> DavUtil::determineJunctionPoints(const DavEdge& edge,
                                                               const DavPort& port, bool isTarget) {
    auto result = std::make_shared<KVectorChain>();
    if (edge.sections.empty())
        return result;
    std::vector<std::shared_ptr<KVector>> points;
    for (const KVector& v : getPoints(*edge.sections.front()))
        points.push_back(std::make_shared<KVector>(v));
    auto portEnd = [&](const auto& list) -> const auto& {
        return isTarget ? list.back() : list.front();
    };
    std::vector<const DavEdgeSection*> others;
    std::map<const DavEdgeSection*, std::vector<KVector>> cache;
    std::map<const DavEdgeSection*, KVector> offsets;
    for (const DavEdge* other : DavGraphUtil::incidentEdges(port)) {
        if (other == &edge || other->sections.size() != 1)
            continue;
        const DavEdgeSection* t = other->sections.front().get();
        others.push_back(t);
        auto it = cache.find(t);
        if (it == cache.end())
            it = cache.emplace(t, getPoints(*t)).first;
        // The offset shifts the other route so that its compared end falls on this edge's end:
        // ends at (0, 0) and (10, 10) give (10, 10). The later point comparisons rely on this.
        offsets[t] = portEnd(points)->subtracted(portEnd(it->second));
    }
    if (others.empty())
        return result;
    std::shared_ptr<KVector> last = portEnd(points);
    std::size_t n = points.size();
    for (std::size_t l = 1; l < n; ++l) {
        std::shared_ptr<KVector> h = points[isTarget ? n - 1 - l : l];
        // Dropping a route changes the list, so the loop runs over a copy.
        std::vector<const DavEdgeSection*> snapshot = others;
        for (const DavEdgeSection* t : snapshot) {
            const std::vector<KVector>& q = cache[t];
            auto drop = [&] { std::erase(others, t); };
            if (l >= q.size()) {
                drop();
                continue;
            }
            KVector point = q[isTarget ? q.size() - 1 - l : l].added(offsets[t]);
            // Both routes still share this point, so the other one stays in the list for the next
            // step.
            if (point == *h)
                continue;
            KVector d = h->subtracted(*last), e = point.subtracted(*last);
            // A zero cross product means only that the steps are parallel; the signs tell the same
            // direction from the opposite one.
            bool sameDirection = KVector::crossProduct(d, e) == 0 && signOf(d.x) == signOf(e.x) &&
                                 signOf(d.y) == signOf(e.y);
            if (!sameDirection) {
                // The routes part at the previous point. In the first step that is the port's end
                // itself, which is not a junction.
                if (l > 1)
                    result->add(last);
            } else if (std::abs(d.x) < std::abs(e.x) || std::abs(d.y) < std::abs(e.y)) {
                // Both run the same way but this edge turns first, so its corner is the junction.
                // From (0, 0), with this edge bending at (10, 0) and the other running on to (20,
                // 0), the point (10, 0) is added.
                result->add(h);
            }
            drop();
        }
        last = h;
    }
    return result;
}

std::optional<std::string> DavUtil::debugFolderPath(const std::vector<std::string>& components) {
    // An unset HOME counts as empty, which puts the path at the file system root. With HOME "/h"
    // and components a and b the result is "/h/dav/a/b/". The path is only put together; no folder
    // is created.
    const char* home = std::getenv("HOME");
    std::string path = home ? home : "";
    if (!path.ends_with("/"))
        path += "/";
    path += "dav/";
    for (const std::string& component : components)
        path += component + "/";
    return path;
}

} // namespace layout
