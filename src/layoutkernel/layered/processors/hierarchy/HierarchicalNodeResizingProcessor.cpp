/*
 * Flattens a finished layered graph and fits its size to what its enclosing node requires. The
 * process method first moves the nodes of the layers into layerlessNodes, because both resize
 * steps walk that list alone. Then resizeGraph settles size, offset and border dummies, and
 * resizeParentNode copies the result to the enclosing node, so it must run second. A graph without
 * a parent node stops after the first resize.
 */
#include "layoutkernel/layered/processors/hierarchy/HierarchicalNodeResizingProcessor.hpp"

#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/layered/graph/LGraphUtil.hpp"
#include "layoutkernel/layered/processors/hierarchy/ExternalPortDummies.hpp"

#include <algorithm>

namespace layout {

namespace {

// A missing graph or an unset direction counts as not vertical, so a parent without a graph can be
// passed.
bool verticalDirection(const LGraph* graph) {
    if (!graph)
        return false;
    auto direction = graph->getProperty(LayeredOptions::DIRECTION);
    return direction && isVertical(*direction);
}

} // namespace

void HierarchicalNodeResizingProcessor::process(LGraph& graph, IDavProgressMonitor& monitor) {
    monitor.begin("Resize child graph to fit parent.", 1);
    for (const LayerRef& layer : graph.layers) {
        graph.layerlessNodes.insert(graph.layerlessNodes.end(), layer->nodes.begin(),
                                    layer->nodes.end());
        layer->nodes.clear();
    }
    // Nodes must not go on referring to layers that the next statement drops from the graph.
    for (const LNodeRef& node : graph.layerlessNodes)
        node->layer.reset();
    graph.layers.clear();
    resizeGraph(graph);
    if (LNode* parent = graph.getParentNode())
        resizeParentNode(graph, *parent);
    monitor.done();
}

void HierarchicalNodeResizingProcessor::resizeGraph(LGraph& graph) {
    // This size includes the padding, which is why the padding is taken off again at the end.
    const KVector oldSize = graph.getActualSize();
    KVector newSize = oldSize;
    auto constraints = valueOf(graph, LayeredOptions::NODE_SIZE_CONSTRAINTS).as<SizeConstraint>();
    if (constraints && constraints->contains(SizeConstraint::minimumSize())) {
        auto stored =
            valueOf(graph, LayeredOptions::NODE_SIZE_MINIMUM).as<std::shared_ptr<KVector>>();
        std::shared_ptr<KVector> minimum =
            stored && *stored ? *stored : std::make_shared<KVector>();
        auto options = valueOf(graph, LayeredOptions::NODE_SIZE_OPTIONS).as<SizeOptions>();
        if (options && options->contains(SizeOptions::defaultMinimumSize())) {
            // A coordinate of zero or less counts as unset here: a minimum of (0, 50) becomes (20,
            // 50).
            if (minimum->x <= 0)
                minimum->x = 20;
            if (minimum->y <= 0)
                minimum->y = 20;
        }
        newSize.x = std::max(oldSize.x, minimum->x);
        newSize.y = std::max(oldSize.y, minimum->y);
    }

    auto alignment = valueOf(graph, LayeredOptions::CONTENT_ALIGNMENT)
                         .as<ContentAlignment>()
                         .value_or(ContentAlignment{});
    // Growth from 100 to 160 moves the content by 30 when centred and by 60 when right aligned.
    // Without either flag the offset stays and the free space ends up on the right.
    if (newSize.x > oldSize.x) {
        if (alignment.contains(ContentAlignment::hCenter()))
            graph.offset->x += (newSize.x - oldSize.x) / 2;
        else if (alignment.contains(ContentAlignment::hRight()))
            graph.offset->x += newSize.x - oldSize.x;
    }
    if (newSize.y > oldSize.y) {
        if (alignment.contains(ContentAlignment::vCenter()))
            graph.offset->y += (newSize.y - oldSize.y) / 2;
        else if (alignment.contains(ContentAlignment::vBottom()))
            graph.offset->y += newSize.y - oldSize.y;
    }

    if (graphPropertiesOf(graph).has(GraphProperties::EXTERNAL_PORTS) &&
        (oldSize.x < newSize.x || newSize.y > oldSize.y))
        for (const LNodeRef& node : graph.layerlessNodes) {
            if (!extport::isExternalPortDummy(*node))
                continue;
            // North and west dummies keep their coordinates, since growth extends the graph to the
            // right and downwards.
            PortSide side = extport::side(*node);
            if (side == PortSide::SOUTH)
                node->position->y += newSize.y - oldSize.y;
            else if (side == PortSide::EAST)
                node->position->x += newSize.x - oldSize.x;
        }

    // The size field holds the extent without padding: a new width of 200 with 10 on either side
    // is stored as 180.
    graph.size->x = newSize.x - graph.padding->left - graph.padding->right;
    graph.size->y = newSize.y - graph.padding->top - graph.padding->bottom;
}

void HierarchicalNodeResizingProcessor::resizeParentNode(LGraph& graph, LNode& parent) {
    // True when exactly one of the two graphs runs vertically. Coordinates then have to change
    // axes on their way from the child to the parent.
    const bool swap = verticalDirection(&graph) != verticalDirection(parent.getGraph());
    for (const LNodeRef& node : graph.layerlessNodes) {
        auto* port = elementIn<LPort>(
            node->getProperty(static_cast<const IProperty&>(InternalProperties::ORIGIN)));
        // Nodes whose origin is not a port are ordinary content and have no counterpart on the
        // parent.
        if (!port)
            continue;
        KVector at =
            LGraphUtil::getExternalPortPosition(graph, *node, port->size->x, port->size->y);
        if (swap)
            port->position->set(at.y, at.x);
        else
            port->position->set(at.x, at.y);
        if (node->hasProperty(InternalProperties::EXT_PORT_SIDE))
            port->setSide(extport::side(*node));
    }
    // The child's size is transposed under the same condition as its port positions, so the ports
    // still lie on the parent's border.
    KVector size = graph.getActualSize();
    if (swap)
        size = KVector(size.y, size.x);
    const bool externalPorts = graphPropertiesOf(graph).has(GraphProperties::EXTERNAL_PORTS);
    if (externalPorts) {
        // The ports now sit where the child's edges end, so later steps on the parent must treat
        // their positions as fixed.
        parent.setProperty(LayeredOptions::PORT_CONSTRAINTS, PortConstraints::fixedPos);
        if (LGraph* parentGraph = parent.getGraph()) {
            auto props = valueOf(*parentGraph, InternalProperties::GRAPH_PROPERTIES)
                             .as<GraphPropertiesSet>();
            if (props) {
                // The set is a local copy and takes effect on the parent graph through the write
                // back.
                props->add(GraphProperties::NON_FREE_PORTS);
                parentGraph->setProperty(InternalProperties::GRAPH_PROPERTIES, *props);
            }
        }
    }
    LGraphUtil::resizeNode(parent, size, !externalPorts, true);
}

} // namespace layout
