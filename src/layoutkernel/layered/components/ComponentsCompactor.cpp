/*
 * Moves the laid-out components of a graph closer together. compact measures the bounds of all
 * nodes, transformLGraph turns each component into hull rectangles plus a strip per side where
 * external edges leave, and the one-dimensional compaction works out an offset for each component.
 * The offsets are then applied to the real graphs, the external-port dummies go back out to the
 * border, and the routes of the external edges correct the total size. graphTopLeft and
 * graphBottomRight are shared state: strips and external port positions read them, so they must be
 * set before any component is transformed.
 */
#include "layoutkernel/layered/components/ComponentsCompactor.hpp"

#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/layered/graph/InternalProperties.hpp"
#include "layoutkernel/layered/graph/LGraphUtil.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"

#include <algorithm>
#include <cmath>
#include <map>

namespace layout {

namespace {

constexpr double MAX = std::numeric_limits<double>::max();

// The raw enum value indexes the five-element arrays of OuterSegments, so the values of PortSide
// must stay within 0 to 4.
std::size_t sideIndex(PortSide side) {
    return static_cast<std::size_t>(side);
}

bool isExternalDummyEnd(const std::weak_ptr<LPort>& end) {
    LPortRef port = end.lock();
    LNode* owner = port ? port->getNode() : nullptr;
    return owner && owner->type == NodeType::externalPort;
}

// Start, bend points and end in order: an edge with n bends gives n + 2 points and so n + 1
// segments. The points are copied, so changing the route leaves the edge alone.
std::vector<KVector> routeOf(const LEdge& edge, KVector start, KVector end) {
    std::vector<KVector> route{start};
    for (const auto& point : edge.bendPoints->elements)
        route.push_back(*point);
    route.push_back(end);
    return route;
}

} // namespace

// Shifts the given graphs in place and leaves its other results in members: yetAnotherOffset,
// compactedGraphSize and the compactor itself. A second call overwrites them.
void ComponentsCompactor::compact(const std::vector<LGraphRef>& graphs, const KVector&,
                                  double spacing) {
    // Starts inverted so that the first node sets both corners; the margins count as part of the
    // node. A node at x 10 with a left margin of 3 gives a left bound of 7.
    graphTopLeft = KVector(MAX, MAX);
    graphBottomRight = KVector(-MAX, -MAX);
    for (const auto& graph : graphs)
        for (const auto& node : graph->layerlessNodes) {
            const KVector &p = *node->position, &s = *node->size;
            const LMargin& m = *node->margin;
            graphTopLeft.x = std::min(graphTopLeft.x, p.x - m.left);
            graphTopLeft.y = std::min(graphTopLeft.y, p.y - m.top);
            graphBottomRight.x = std::max(graphBottomRight.x, p.x + s.x + m.right);
            graphBottomRight.y = std::max(graphBottomRight.y, p.y + s.y + m.bottom);
        }
    InternalConnectedComponents components;
    // Needs a loop of its own after the measuring one, because the strips of the first component
    // already reach to the bounds of all graphs together.
    for (const auto& graph : graphs) {
        auto component = transformLGraph(graph);
        components.components.push_back(component);
        if (!component->externalExtensionSides().isEmpty())
            components.containsExternalPorts = true;
    }
    compactor = OneDimensionalComponentsCompaction::initCompaction(components, spacing);
    BasicProgressMonitor monitor;
    compactor->compact(monitor);

    // Starting at zero means the offset only reacts to edge segments with negative coordinates.
    yetAnotherOffset = KVector(0, 0);
    compactedGraphSize = compactor->getGraphSize();
    for (const auto& component : components.components) {
        KVector o = compactor->getOffset(*component);
        LGraphUtil::offsetGraph(*component->graph, o.x, o.y);
        for (const auto& node : component->graph->layerlessNodes) {
            // The shift may have carried a port dummy inwards together with its component. It is
            // moved out again, at least to the border measured at the start, and gets a new
            // position vector.
            if (node->type != NodeType::externalPort)
                continue;
            if (auto side = node->getProperty(InternalProperties::EXT_PORT_SIDE))
                node->setPosition(
                    std::make_shared<KVector>(getExternalPortPosition(*node->position, *side)));
        }
    }
    // Runs after the dummies have been moved, because the absolute anchors of their ports depend
    // on the node positions.
    for (const auto& component : components.components)
        for (const auto& edge : component->getExternalEdges()) {
            LPort* source = edge->getSource();
            LPort* target = edge->getTarget();
            if (!source || !target)
                continue;
            auto route = routeOf(*edge, source->getAbsoluteAnchor(), target->getAbsoluteAnchor());
            for (std::size_t i = 0; i + 1 < route.size(); ++i) {
                const KVector &p = route[i], &q = route[i + 1];
                // A vertical segment can only extend the drawing in x and a horizontal one only in
                // y. Slanted segments are ignored, and one of zero length counts as vertical.
                if (std::fabs(p.x - q.x) <= EPSILON) {
                    yetAnotherOffset.x = std::min(yetAnotherOffset.x, p.x);
                    compactedGraphSize.x = std::max(compactedGraphSize.x, p.x);
                } else if (std::fabs(p.y - q.y) <= EPSILON) {
                    yetAnotherOffset.y = std::min(yetAnotherOffset.y, p.y);
                    compactedGraphSize.y = std::max(compactedGraphSize.y, p.y);
                }
            }
        }
    // Turns the most negative coordinate into a shift and enlarges the size by it. With a lowest x
    // of -5 and a width of 100, the offset becomes 5 and the width 105.
    yetAnotherOffset.x = -yetAnotherOffset.x;
    yetAnotherOffset.y = -yetAnotherOffset.y;
    compactedGraphSize = KVector(compactedGraphSize.x + yetAnotherOffset.x,
                                 compactedGraphSize.y + yetAnotherOffset.y);
}

// Builds the shape of one component. Nodes and internal bends give the first hull points, external
// edges add their inner segments, and the strips add their inner ends. Only then is the hull
// computed and cut into rectangles, so that it covers all of these points.
std::shared_ptr<InternalComponent> ComponentsCompactor::transformLGraph(const LGraphRef& graph) {
    auto component = std::make_shared<InternalComponent>(graph);
    // Hull points come only from nodes that are not external ports, so a component made of port
    // dummies alone would have none. The added node stays in the graph after this call.
    if (!component->containsRegularNodes)
        createDummyNode(*graph);
    Hullpoints hullPoints = componentHullPoints(*graph);
    OuterSegments outerSegments;
    std::map<Direction, std::vector<LEdgeRef>> edgesByDirection;
    // Going through outgoing edges only meets an edge once, at its source port.
    for (const auto& node : graph->getLayerlessNodes())
        for (const auto& port : node->ports)
            for (const auto& edge : port->outgoingEdges)
                if (isExternalEdge(*edge)) {
                    InternalExternalExtension ee = transformLEdge(edge, hullPoints, outerSegments);
                    auto& list = edgesByDirection[portSideToDirection(ee.externalPortSide)];
                    if (std::find(list.begin(), list.end(), ee.edge) == list.end())
                        list.push_back(ee.edge);
                }
    PortSideSet sides = component->externalExtensionSides();
    // One fixed order: each side's strip widens the bounds the next side sees.
    for (PortSide side : {PortSide::NORTH, PortSide::EAST, PortSide::SOUTH, PortSide::WEST}) {
        if (!sides.contains(side))
            continue;
        std::size_t i = sideIndex(side);
        // The range of the outer segments along the border: x for NORTH and SOUTH, y for EAST and
        // WEST.
        double min = outerSegments.minValues[i], max = outerSegments.maxValues[i];
        double ext = outerSegments.extent[i];
        // A side named in the connections but without an external edge seen here has no strip
        // to reserve; its ranges would still hold their start values.
        if (min > max)
            continue;
        // Copied anew for each side, because the addPoint calls below widen the hull bounds while
        // the strip is still being worked out.
        const KVector H = hullPoints.topLeft, B = hullPoints.bottomRight;
        const KVector TL = graphTopLeft, BR = graphBottomRight;
        DavRectangle extension, placeholder;
        switch (side) {
        case PortSide::NORTH:
            // The extension runs from the graph border to the hull, the placeholder only as deep
            // as the dummy margin. With min 10, max 14, a border at y 0, a hull top at 30 and ext
            // 5, the extension is 4 wide and 30 high and the placeholder 4 wide and 5 high. The
            // two added points, (10, 30) and (14, 30), make the hull reach the strip's inner end.
            extension = DavRectangle(min, TL.y, max - min, H.y - TL.y);
            placeholder = DavRectangle(min, TL.y, max - min, ext);
            hullPoints.addPoint(Point(extension.x, extension.y + extension.height));
            hullPoints.addPoint(
                Point(extension.x + extension.width, extension.y + extension.height));
            break;
        case PortSide::EAST:
            // Here the strip starts at the hull and the placeholder lies against the outer border.
            // With the hull ending at x 80, the border at 100 and ext 5, the extension covers x 80
            // to 100 and the placeholder x 95 to 100.
            extension = DavRectangle(B.x, min, BR.x - B.x, max - min);
            placeholder = DavRectangle(BR.x - ext, min, ext, max - min);
            hullPoints.addPoint(Point(extension.x, extension.y));
            hullPoints.addPoint(Point(extension.x, extension.y + extension.height));
            break;
        case PortSide::SOUTH:
            extension = DavRectangle(min, B.y, max - min, BR.y - B.y);
            placeholder = DavRectangle(min, BR.y - ext, max - min, ext);
            hullPoints.addPoint(Point(extension.x, extension.y));
            hullPoints.addPoint(Point(extension.x + extension.width, extension.y));
            break;
        // This can only be WEST, since the loop names four sides and the other three have their
        // own cases.
        default:
            extension = DavRectangle(TL.x, min, H.x - TL.x, max - min);
            placeholder = DavRectangle(TL.x, min, ext, max - min);
            hullPoints.addPoint(Point(extension.x + extension.width, extension.y));
            hullPoints.addPoint(
                Point(extension.x + extension.width, extension.y + extension.height));
            break;
        }
        auto union_ = std::make_shared<InternalUnionExternalExtension>();
        union_->side = side;
        union_->extensionRect = std::make_shared<DavRectangle>(extension);
        union_->placeholderRect = std::make_shared<DavRectangle>(placeholder);
        // Edges whose port side is UNDEFINED are filed under Direction::UNDEFINED, which none of
        // the four sides looks up, so they end up in no strip.
        if (auto it = edgesByDirection.find(portSideToDirection(side));
            it != edgesByDirection.end())
            union_->edges = it->second;
        component->externalExtensions.push_back(union_);
    }
    for (const DavRectangle& r : RectilinearConvexHull::of(hullPoints.points).splitIntoRectangles())
        component->rectilinearConvexHull.push_back(std::make_shared<DavRectangle>(r));
    return component;
}

// Adds a small node next to the first node of the graph, so that the component has an area to
// compact. Returns null and adds nothing when the graph has no nodes.
LNodeRef ComponentsCompactor::createDummyNode(LGraph& graph) {
    if (graph.layerlessNodes.empty())
        return nullptr;
    // Held by value, because the push_back below may reallocate the list and would invalidate a
    // reference to its front.
    const LNodeRef first = graph.layerlessNodes.front();
    LNodeRef dummy = LNode::create(graph);
    graph.layerlessNodes.push_back(dummy);
    // At least 1 by 1, since a port dummy may have no extent and the hull needs some area.
    dummy->setSize(
        std::make_shared<KVector>(std::max(first->size->x, 1.0), std::max(first->size->y, 1.0)));
    // A fresh vector, so that moving the dummy does not move the first node. The shift of 2 goes
    // inwards, away from the port's side: a NORTH port at y 0 puts the dummy at y 2.
    auto position = std::make_shared<KVector>(*first->position);
    switch (first->getProperty(InternalProperties::EXT_PORT_SIDE).value_or(PortSide::UNDEFINED)) {
    case PortSide::NORTH:
        position->y += 2;
        break;
    case PortSide::EAST:
        position->x -= 2;
        break;
    case PortSide::SOUTH:
        position->y -= 2;
        break;
    case PortSide::WEST:
        position->x += 2;
        break;
    case PortSide::UNDEFINED:
        break;
    }
    dummy->setPosition(position);
    return dummy;
}

Hullpoints ComponentsCompactor::componentHullPoints(const LGraph& graph) {
    Hullpoints points;
    for (const auto& node : graph.layerlessNodes) {
        // External-port dummies lie on the border and would stretch the hull out to it; their
        // edges are covered by the strips instead.
        if (node->type == NodeType::externalPort)
            continue;
        addLGraphElementBounds(points, *node, KVector(0, 0));
        for (const auto& port : node->ports)
            for (const auto& edge : port->outgoingEdges)
                if (!isExternalDummyEnd(edge->source) && !isExternalDummyEnd(edge->target))
                    for (const auto& bend : edge->bendPoints->elements)
                        points.addKVector(*bend);
    }
    return points;
}

// Adds the four corners of the shape with its margin. Only nodes and ports bring a margin of their
// own; other shapes use a default DavMargin. For position 10, width 20, left margin 3 and right
// margin 4, the corners lie at x 7 and 34.
void ComponentsCompactor::addLGraphElementBounds(Hullpoints& points, const LShape& shape,
                                                 const KVector& offset) {
    DavMargin m;
    if (auto* node = dynamic_cast<const LNode*>(&shape))
        m = *node->margin;
    else if (auto* port = dynamic_cast<const LPort*>(&shape))
        m = *port->margin;
    const KVector &p = *shape.position, &s = *shape.size;
    double left = p.x - m.left + offset.x, right = p.x + s.x + m.right + offset.x;
    double top = p.y - m.top + offset.y, bottom = p.y + s.y + m.bottom + offset.y;
    points.addPoint(Point(left, top));
    points.addPoint(Point(left, bottom));
    points.addPoint(Point(right, top));
    points.addPoint(Point(right, bottom));
}

bool ComponentsCompactor::isExternalEdge(const LEdge& edge) {
    return isExternalDummyEnd(edge.source) || isExternalDummyEnd(edge.target);
}

// Splits one external edge between the two structures the caller passes in: inner segments widen
// the component's hull, while the outer segment only widens the range recorded for its side. Both
// arguments are changed and collect data over all external edges of the component.
InternalExternalExtension ComponentsCompactor::transformLEdge(const LEdgeRef& edge,
                                                              Hullpoints& hullPoints,
                                                              OuterSegments& outerSegments) {
    InternalExternalExtension ee(edge);
    Segments segments = edgeToSegments(*edge, ee);
    double t = edge->getProperty(LayeredOptions::EDGE_THICKNESS).value_or(1.0);
    // Thickness is at least 1, so 0.5 becomes 1. Written as a negated comparison, the test also
    // replaces NaN.
    if (!(t > 1))
        t = 1;
    for (const auto& [a, b] : segments.innerSegments)
        hullPoints.addRect(segmentToRectangle(a, b, t));
    PortSide s = ee.externalPortSide;
    std::size_t i = sideIndex(s);
    DavRectangle r =
        segmentToRectangle(segments.outerSegment.first, segments.outerSegment.second, t);
    // Strips on EAST and WEST run horizontally, so their range is measured in y. A horizontal
    // outer segment at y 40 with thickness 2 gives the range 39 to 41, and further edges on the
    // same side can only widen it.
    if (s == PortSide::EAST || s == PortSide::WEST) {
        outerSegments.minValues[i] = std::min(outerSegments.minValues[i], r.y);
        outerSegments.maxValues[i] = std::max(outerSegments.maxValues[i], r.y + r.height);
    } else {
        outerSegments.minValues[i] = std::min(outerSegments.minValues[i], r.x);
        outerSegments.maxValues[i] = std::max(outerSegments.maxValues[i], r.x + r.width);
    }
    // The depth is the margin of the port dummy that faces into the drawing, for example the
    // bottom margin for NORTH. The largest one on a side wins, and an undefined side contributes
    // nothing.
    if (LNode* owner = ee.externalPort->getNode()) {
        const LMargin& m = *owner->margin;
        double e = -MAX;
        switch (s) {
        case PortSide::NORTH:
            e = m.bottom;
            break;
        case PortSide::EAST:
            e = m.left;
            break;
        case PortSide::SOUTH:
            e = m.top;
            break;
        case PortSide::WEST:
            e = m.right;
            break;
        case PortSide::UNDEFINED:
            break;
        }
        outerSegments.extent[i] = std::max(outerSegments.extent[i], e);
    }
    return ee;
}

Segments ComponentsCompactor::edgeToSegments(const LEdge& edge,
                                             const InternalExternalExtension& ee) {
    Segments segments;
    LPort* source = edge.getSource();
    LPort* target = edge.getTarget();
    if (!source || !target)
        return segments;
    // Decides which end of the route lies on the border. That end is moved out to the graph bounds
    // and the other one to the edge of its node's margin, so that the segments do not cover the
    // margin area the hull already holds.
    bool fromExternal = ee.externalPort.get() == source;
    KVector start = fromExternal
                        ? getExternalPortPosition(source->getAbsoluteAnchor(), ee.externalPortSide)
                        : getPortPositionOnMargin(*source);
    KVector end = fromExternal
                      ? getPortPositionOnMargin(*target)
                      : getExternalPortPosition(target->getAbsoluteAnchor(), ee.externalPortSide);
    auto route = routeOf(edge, start, end);
    for (std::size_t i = 0; i + 1 < route.size(); ++i) {
        std::pair<KVector, KVector> segment{route[i], route[i + 1]};
        // The outer segment is the first when the edge starts at the external port, otherwise the
        // last. With two bends there are four points, so for an external target it is i = 2. An
        // edge without bends has just this one segment and no inner ones.
        bool outer = fromExternal ? i == 0 : i + 2 == route.size();
        if (outer)
            segments.outerSegment = segment;
        else
            segments.innerSegments.push_back(segment);
    }
    return segments;
}

// Bounding box of the segment, widened by half the thickness on each side, ends included. From (0,
// 10) to (20, 10) with t = 2 it starts at (-1, 9) and measures 22 by 2.
DavRectangle ComponentsCompactor::segmentToRectangle(const KVector& a, const KVector& b, double t) {
    return DavRectangle(std::min(a.x, b.x) - t / 2, std::min(a.y, b.y) - t / 2,
                        t + std::fabs(a.x - b.x), t + std::fabs(a.y - b.y));
}

// Moves a position outwards to the border and never inwards. With the top bound at 0, a NORTH port
// at y 5 goes to 0, while one at y -3 stays there. The other coordinate is kept, and an undefined
// side changes nothing.
KVector ComponentsCompactor::getExternalPortPosition(const KVector& p, PortSide side) const {
    switch (side) {
    case PortSide::NORTH:
        return KVector(p.x, std::min(p.y, graphTopLeft.y));
    case PortSide::EAST:
        return KVector(std::max(p.x, graphBottomRight.x), p.y);
    case PortSide::SOUTH:
        return KVector(p.x, std::max(p.y, graphBottomRight.y));
    case PortSide::WEST:
        return KVector(std::min(p.x, graphTopLeft.x), p.y);
    case PortSide::UNDEFINED:
        break;
    }
    return KVector(p.x, p.y);
}

// Uses the port's own side to pick the margin to cross: an EAST port anchored at x 50 with a right
// margin of 6 gives x 56. A port without a node or with an undefined side keeps its anchor.
KVector ComponentsCompactor::getPortPositionOnMargin(const LPort& port) {
    KVector p = port.getAbsoluteAnchor();
    if (LNode* owner = port.getNode()) {
        const LMargin& m = *owner->margin;
        switch (port.side) {
        case PortSide::NORTH:
            p.y -= m.top;
            break;
        case PortSide::EAST:
            p.x += m.right;
            break;
        case PortSide::SOUTH:
            p.y += m.bottom;
            break;
        case PortSide::WEST:
            p.x -= m.left;
            break;
        case PortSide::UNDEFINED:
            break;
        }
    }
    return p;
}

} // namespace layout
