/*
 * Walks the layers once from west to east with a running x: it places a layer's nodes, bends the
 * edges that stay inside that layer, adds bends for ports lying away from the layer border, and
 * derives the gap to the next layer from the vertical distances the edges cover. Node y
 * coordinates and layer sizes are read here, not computed, so node placement must come first. The
 * extra processors around the phase are picked per graph from shared partial configurations.
 */
#include "layoutkernel/layered/routing/PolylineEdgeRouter.hpp"

#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/core/math/KVectorChain.hpp"
#include "layoutkernel/layered/graph/InternalProperties.hpp"
#include "layoutkernel/layered/graph/LGraphUtil.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"

#include <algorithm>
#include <cmath>

namespace layout {

namespace {

using IPS = IntermediateProcessorStrategy;
using LP = LayeredPhases;

constexpr double layerSpaceFactor = 0.4;
constexpr double minimalVerticalDifference = 1.0;

// An explicitly set value wins, then the option's declared default, then the fallback. A stored
// value that is not a double counts as not set.
double optionOr(const LGraph& graph, const Property<double>& option, double fallback) {
    if (const Value* v = graph.find(option.id()))
        if (const double* d = v->doubleValue())
            return *d;
    return option.getDefault().value_or(fallback);
}

double layerWidth(const LNode* node) {
    return node && node->getLayer() ? node->getLayer()->getSize().x : 0.0;
}

// One node of another type, or a port without a west or east side, makes this false. A layer
// without nodes counts as external, because the loop finds nothing to reject.
bool isExternalLayer(const Layer& layer) {
    for (const auto& node : layer.nodes) {
        if (node->getType() != NodeType::externalPort)
            return false;
        auto side = node->getProperty(InternalProperties::EXT_PORT_SIDE);
        if (!side || (*side != PortSide::WEST && *side != PortSide::EAST))
            return false;
    }
    return true;
}

struct Configurations {
    std::shared_ptr<LayeredConfiguration> base = [] {
        auto c = LayeredConfiguration::create();
        c->addBefore(LP::p3NodeOrdering, factoryOf(IPS::INVERTED_PORT_PROCESSOR));
        return c;
    }();
    std::shared_ptr<LayeredConfiguration> northSouth = [] {
        auto c = LayeredConfiguration::create();
        c->addBefore(LP::p3NodeOrdering, factoryOf(IPS::NORTH_SOUTH_PORT_PREPROCESSOR));
        c->addAfter(LP::p5EdgeRouting, factoryOf(IPS::NORTH_SOUTH_PORT_POSTPROCESSOR));
        return c;
    }();
    std::shared_ptr<LayeredConfiguration> selfLoops = [] {
        auto c = LayeredConfiguration::create();
        c->addBefore(LP::p1CycleBreaking, factoryOf(IPS::SELF_LOOP_PREPROCESSOR));
        c->addAfter(LP::p5EdgeRouting, factoryOf(IPS::SELF_LOOP_POSTPROCESSOR));
        c->addBefore(LP::p4NodePlacement, factoryOf(IPS::SELF_LOOP_PORT_RESTORER));
        c->addBefore(LP::p4NodePlacement, factoryOf(IPS::SELF_LOOP_ROUTER));
        return c;
    }();
    std::shared_ptr<LayeredConfiguration> centerLabels = [] {
        auto c = LayeredConfiguration::create();
        c->addBefore(LP::p2Layering, factoryOf(IPS::LABEL_DUMMY_INSERTER));
        c->addBefore(LP::p4NodePlacement, factoryOf(IPS::LABEL_DUMMY_SWITCHER));
        c->addBefore(LP::p4NodePlacement, factoryOf(IPS::LABEL_SIDE_SELECTOR));
        c->addAfter(LP::p5EdgeRouting, factoryOf(IPS::LABEL_DUMMY_REMOVER));
        return c;
    }();
    std::shared_ptr<LayeredConfiguration> endLabels = [] {
        auto c = LayeredConfiguration::create();
        c->addBefore(LP::p4NodePlacement, factoryOf(IPS::LABEL_SIDE_SELECTOR));
        c->addBefore(LP::p4NodePlacement, factoryOf(IPS::END_LABEL_PREPROCESSOR));
        c->addAfter(LP::p5EdgeRouting, factoryOf(IPS::END_LABEL_POSTPROCESSOR));
        return c;
    }();
};

} // namespace

std::shared_ptr<LayeredConfiguration>
PolylineEdgeRouter::getLayoutProcessorConfiguration(LGraph& graph) {
    // Built on the first call and only read afterwards. The parts are merged into a fresh
    // configuration, so what one graph needs does not leak into the next.
    static const Configurations shared;
    GraphPropertiesSet props = graphPropertiesOf(graph);
    auto c = LayeredConfiguration::create();
    c->addAll(*shared.base);
    if (props.has(GraphProperties::NORTH_SOUTH_PORTS))
        c->addAll(*shared.northSouth);
    if (props.has(GraphProperties::SELF_LOOPS))
        c->addAll(*shared.selfLoops);
    if (props.has(GraphProperties::CENTER_LABELS))
        c->addAll(*shared.centerLabels);
    if (props.has(GraphProperties::END_LABELS))
        c->addAll(*shared.endLabels);
    return c;
}

// Gives 0 when no edge leaves a west port and ends in the same layer. Such edges bend to the left
// of the layer, so the caller needs this number before it fixes the layer's x.
double PolylineEdgeRouter::westInLayerDifference(const Layer& layer) {
    double difference = 0;
    for (const auto& node : layer.nodes)
        for (const auto& edge : node->getOutgoingEdges()) {
            LPort* source = edge->getSource();
            LPort* target = edge->getTarget();
            if (!source || !target || !target->getNode() ||
                target->getNode()->getLayer() != &layer || source->getSide() != PortSide::WEST)
                continue;
            difference = std::max(difference, std::abs(target->getAbsoluteAnchor().y -
                                                       source->getAbsoluteAnchor().y));
        }
    return difference;
}

// Gives the edge one bend outside the layer, halfway between its ends. With layerX 100, width 40,
// spacing 12 and anchors at y 20 and 80, an east source bends at (152, 50) and a source on another
// side at (88, 50).
void PolylineEdgeRouter::processInLayerEdge(LEdge& edge, double layerX, double spacing) {
    LPort* source = edge.getSource();
    LPort* target = edge.getTarget();
    if (!source || !target)
        return;
    double midY = (source->getAbsoluteAnchor().y + target->getAbsoluteAnchor().y) * 0.5;
    double x = source->getSide() == PortSide::EAST
                   ? spacing + (layerX + layerWidth(source->getNode()))
                   : layerX - spacing;
    // The front is right even if the target's node came earlier and has already appended its bend:
    // the source's own bend is added later, by processNode, and goes in front of this one.
    auto& points = edge.getBendPoints().elements;
    points.insert(points.begin(), std::make_shared<KVector>(x, midY));
}

// True for a long-edge dummy with at least one edge, self-loops aside, whose two ends lie in the
// same layer. processNode bends the edges of such a dummy even within the zone width.
bool PolylineEdgeRouter::isInLayerDummy(const LNode& node) {
    if (node.getType() != NodeType::longEdge)
        return false;
    for (const auto& edge : node.getConnectedEdges()) {
        if (edge->isSelfLoop())
            continue;
        LNode* a = edge->getSource() ? edge->getSource()->getNode() : nullptr;
        LNode* b = edge->getTarget() ? edge->getTarget()->getNode() : nullptr;
        Layer* la = a ? a->getLayer() : nullptr;
        Layer* lb = b ? b->getLayer() : nullptr;
        if (la == lb)
            return true;
    }
    return false;
}

void PolylineEdgeRouter::addBendPoint(LEdge& edge, const KVector& point, bool junction,
                                      const LPort& port) {
    // A bend on the port itself would add nothing to an edge between layers; in-layer edges keep
    // it.
    if (!edge.isInLayerEdge() && port.getAbsoluteAnchor() == point)
        return;
    if (edge.isSelfLoop())
        return;
    auto& points = edge.getBendPoints().elements;
    auto copy = std::make_shared<KVector>(point.x, point.y);
    // Bend points run from source to target, so a bend at the source end goes first and one at the
    // target end goes last.
    if (edge.getSource() == &port)
        points.insert(points.begin(), copy);
    else
        points.push_back(copy);
    if (junction && !createdJunctionPoints.count({point.x, point.y})) {
        std::shared_ptr<KVectorChain> chain;
        if (const Value* v = edge.find(LayeredOptions::JUNCTION_POINTS.id()))
            if (auto stored = v->as<std::shared_ptr<KVectorChain>>())
                chain = *stored;
        // A chain already stored on the edge is extended. A new one is stored before the point is
        // added, which works because the property and this pointer share the same chain.
        if (!chain) {
            chain = std::make_shared<KVectorChain>();
            edge.setProperty(LayeredOptions::JUNCTION_POINTS, chain);
        }
        chain->add(point.x, point.y);
        createdJunctionPoints.insert({point.x, point.y});
    }
}

// Bends a port's edges where they cross the layer border, so that they pass over the layer's own
// width horizontally. In a layer from x 100 to 180, an east port at x 150 gets a bend at 180 with
// the port's y.
void PolylineEdgeRouter::processNode(LNode& node, double layerX, double zoneWidth) {
    double rightX = layerX + layerWidth(&node);
    bool inLayerDummy = isInLayerDummy(node);
    for (const auto& port : node.ports) {
        KVector a = port->getAbsoluteAnchor();
        if (node.getType() == NodeType::northSouthPort)
            if (const Value* v = port->find(InternalProperties::ORIGIN.id()))
                if (auto origin = v->as<std::shared_ptr<LPort>>(); origin && *origin) {
                    // The edge really starts at the origin port, so its x is used for the distance
                    // test and the dummy node is moved there too. The y stays that of the dummy's
                    // port.
                    a.x = (*origin)->getAbsoluteAnchor().x;
                    node.getPosition().x = a.x;
                }
        KVector b(0, a.y);
        if (port->getSide() == PortSide::WEST)
            b.x = layerX;
        else if (port->getSide() == PortSide::EAST)
            b.x = rightX;
        else
            continue;
        // A port this close to the border can let its edges slope at once: with a zone width of 2,
        // a port 1 away gets no bend.
        if (std::abs(a.x - b.x) <= zoneWidth && !inLayerDummy)
            continue;
        bool junction = port->outgoingEdges.size() + port->incomingEdges.size() > 1;
        std::vector<LEdgeRef> edges = port->incomingEdges;
        edges.insert(edges.end(), port->outgoingEdges.begin(), port->outgoingEdges.end());
        for (const auto& edge : edges) {
            LPort* other = edge->getSource() == port.get() ? edge->getTarget() : edge->getSource();
            if (!other)
                continue;
            // Nearly level edges stay straight: with the port at y 40, an other end at 40.5 adds
            // no bend, while one at 42 does.
            if (std::abs(other->getAbsoluteAnchor().y - b.y) > minimalVerticalDifference)
                addBendPoint(*edge, b, junction, *port);
        }
    }
}

void PolylineEdgeRouter::process(LGraph& graph, IDavProgressMonitor& monitor) {
    monitor.begin("Polyline edge routing", 1);
    double zoneWidth = 2.0;
    if (const Value* v =
            graph.find(LayeredOptions::EDGE_ROUTING_POLYLINE_SLOPED_EDGE_ZONE_WIDTH.id()))
        if (const double* d = v->doubleValue())
            zoneWidth = *d;
    double nodeSpacing = optionOr(graph, LayeredOptions::SPACING_NODE_NODE_BETWEEN_LAYERS, 20.0);
    double edgeSpacing = optionOr(graph, LayeredOptions::SPACING_EDGE_EDGE_BETWEEN_LAYERS, 10.0);
    // The division is used only above 1, so a zero or tiny node spacing cannot blow up the ratio,
    // and the cap keeps slope at 0.4 or less. Spacings of 20 and 10 give 0.4 * 0.5 = 0.2, so an
    // edge covering 100 vertically asks for 20 of extra gap.
    double factor =
        nodeSpacing > 1 ? std::min(1.0, edgeSpacing / nodeSpacing) : std::min(1.0, edgeSpacing);
    double slope = layerSpaceFactor * factor;

    std::vector<LayerRef> layers = graph.layers;
    // Leaves room for the west-side bends of the first layer. With slope 0.2 and a largest
    // difference of 50 the layer starts at 10, and that edge's bend lands at x 0.
    double x = layers.empty() ? 0.0 : slope * westInLayerDifference(*layers.front());
    for (std::size_t i = 0; i < layers.size(); ++i) {
        Layer& layer = *layers[i];
        bool external = isExternalLayer(layer);
        // Takes back the node spacing added after the previous layer, so a layer of external ports
        // keeps only the gap its edges need.
        if (external && x > 0)
            x -= nodeSpacing;
        LGraphUtil::placeNodesHorizontally(layer, x);
        double largest = 0;
        for (const auto& node : layer.nodes) {
            double difference = 0;
            for (const auto& edge : node->getOutgoingEdges()) {
                LPort* source = edge->getSource();
                LPort* target = edge->getTarget();
                if (!source || !target)
                    continue;
                double sourceY = source->getAbsoluteAnchor().y;
                double targetY = target->getAbsoluteAnchor().y;
                if (target->getNode() && target->getNode()->getLayer() == &layer &&
                    source->getNode() != target->getNode()) {
                    processInLayerEdge(*edge, x, slope * std::abs(sourceY - targetY));
                    // This edge runs in the gap before the layer, which was already sized with
                    // westInLayerDifference, so it must not widen the gap after it.
                    if (source->getSide() == PortSide::WEST)
                        continue;
                }
                difference = std::max(difference, std::abs(targetY - sourceY));
            }
            switch (node->getType()) {
            case NodeType::normal:
            case NodeType::longEdge:
            case NodeType::northSouthPort:
            case NodeType::label:
            case NodeType::breakingPoint:
                processNode(*node, x, zoneWidth);
                break;
            default:
                break;
            }
            largest = std::max(largest, difference);
        }
        double spacing;
        if (i + 1 < layers.size()) {
            // The gap holds this layer's outgoing edges and the next layer's west-side bends. The
            // larger demand decides; they are not added up.
            double d = westInLayerDifference(*layers[i + 1]);
            spacing = slope * std::max(largest, d);
            if (!external)
                spacing += nodeSpacing;
        } else {
            // No layer follows, so there is no node spacing, but bends to the right of the last
            // layer still have to fit into the graph's width.
            spacing = slope * largest;
        }
        x += spacing + layer.getSize().x;
    }
    // Points are compared by exact coordinates, so leftovers would suppress junction points of the
    // next graph.
    createdJunctionPoints.clear();
    graph.getSize().x = x;
    monitor.done();
}

} // namespace layout
