#include "layoutkernel/layered/graph/DavGraphImporter.hpp"

#include "layoutkernel/core/graph/DavGraphUtil.hpp"
#include "layoutkernel/core/graph/DavUtil.hpp"
#include "layoutkernel/layered/graph/InternalProperties.hpp"
#include "layoutkernel/layered/graph/LGraphUtil.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"

namespace layout {

namespace {

const Property<Value> NODE_FLEXIBILITY{
    "org.zeroduz.dav.layered.nodePlacement.networkSimplex.nodeFlexibility"};
const Property<Value> NODE_FLEXIBILITY_DEFAULT{
    "org.zeroduz.dav.layered.nodePlacement.networkSimplex.nodeFlexibility.default"};

template <typename T> T* originOf(const LGraphElement& element) {
    return elementIn<T>(valueOf(element, InternalProperties::ORIGIN));
}

void writeLabel(const LLabel& label, const KVector& offset) {
    if (auto* kernel = originOf<DavLabel>(label)) {
        kernel->setDimensions(label.size->x, label.size->y);
        kernel->setLocation(label.position->x + offset.x, label.position->y + offset.y);
    }
}

} // namespace

NodeFlexibility getNodeFlexibility(const LNode& node) {
    Value value;
    if (node.hasProperty(NODE_FLEXIBILITY))
        value = valueOf(node, NODE_FLEXIBILITY);
    else if (const LGraph* graph = node.getGraph())
        value = valueOf(*graph, NODE_FLEXIBILITY_DEFAULT);
    return value.as<NodeFlexibility>().value_or(NodeFlexibility::NONE);
}

bool DavGraphLayoutTransferrer::representsNode(const LNode& node) {
    return originOf<DavNode>(node) != nullptr;
}

bool DavGraphLayoutTransferrer::representsExternalPort(const LNode& node) {
    return originOf<DavPort>(node) != nullptr;
}

void DavGraphLayoutTransferrer::apply(LGraph& layeredGraph) {
    auto* kernel = originOf<DavNode>(layeredGraph);
    if (!kernel)
        return;
    KVector offset(layeredGraph.offset->x + layeredGraph.padding->left,
                   layeredGraph.offset->y + layeredGraph.padding->top);
    auto sizeOptions = enumOption<SizeOptions>(*kernel, LayeredOptions::NODE_SIZE_OPTIONS);
    if (sizeOptions && sizeOptions->contains(SizeOptions::computePadding()))
        if (auto padding =
                valueOf(*kernel, LayeredOptions::PADDING).as<std::shared_ptr<DavPadding>>();
            padding && *padding)
            (*padding)->set(*layeredGraph.padding);

    std::vector<LEdgeRef> edges;
    for (const auto& node : layeredGraph.layerlessNodes) {
        if (originOf<DavNode>(*node)) {
            applyNodeLayout(*node, offset);
        } else if (auto* port = originOf<DavPort>(*node); port && !layeredGraph.getParentNode()) {
            KVector at =
                LGraphUtil::getExternalPortPosition(layeredGraph, *node, port->width, port->height);
            port->setLocation(at.x, at.y);
        }
        for (const auto& port : node->ports)
            for (const auto& edge : port->outgoingEdges) {
                LPort* target = edge->getTarget();
                LNode* targetNode = target ? target->getNode() : nullptr;
                if (!targetNode || !targetNode->getGraph() ||
                    !LGraphUtil::isDescendant(targetNode, node.get()))
                    edges.push_back(edge);
            }
    }
    if (LNode* parent = layeredGraph.getParentNode())
        for (const auto& port : parent->ports)
            for (const auto& edge : port->outgoingEdges) {
                LPort* target = edge->getTarget();
                LNode* targetNode = target ? target->getNode() : nullptr;
                if (targetNode && targetNode->getGraph() &&
                    LGraphUtil::isDescendant(targetNode, parent))
                    edges.push_back(edge);
            }
    EdgeRouting routing = enumOption<EdgeRouting>(*kernel, LayeredOptions::EDGE_ROUTING)
                              .value_or(EdgeRouting::UNDEFINED);
    for (const auto& edge : edges)
        applyEdgeLayout(*edge, routing, offset, KVector());
    applyParentNodeLayout(layeredGraph);
    for (const auto& node : layeredGraph.getLayerlessNodes())
        if (node->nestedGraph)
            apply(*node->nestedGraph);
}

void DavGraphLayoutTransferrer::applyNodeLayout(LNode& node, const KVector& offset) {
    auto* kernel = originOf<DavNode>(node);
    if (!kernel)
        return;
    kernel->setProperty(LayeredOptions::CROSSING_MINIMIZATION_POSITION_ID,
                        valueOf(node, LayeredOptions::CROSSING_MINIMIZATION_POSITION_ID));
    kernel->setProperty(LayeredOptions::LAYERING_LAYER_ID,
                        valueOf(node, LayeredOptions::LAYERING_LAYER_ID));
    kernel->x = node.position->x + offset.x;
    kernel->y = node.position->y + offset.y;
    auto constraints = enumOption<SizeConstraint>(*kernel, LayeredOptions::NODE_SIZE_CONSTRAINTS);
    bool writeSize = (constraints && !constraints->isEmpty()) || node.nestedGraph;
    if (!writeSize)
        if (const LGraph* graph = node.getGraph())
            if (readEnumLenient<NodePlacementStrategy>(*graph,
                                                       LayeredOptions::NODE_PLACEMENT_STRATEGY) ==
                NodePlacementStrategy::NETWORK_SIMPLEX)
                writeSize = isFlexibleSizeWhereSpacePermits(getNodeFlexibility(node));
    if (writeSize) {
        kernel->width = node.size->x;
        kernel->height = node.size->y;
    }
    for (const auto& port : node.ports)
        if (auto* kernelPort = originOf<DavPort>(*port)) {
            kernelPort->setLocation(port->position->x, port->position->y);
            kernelPort->setProperty(LayeredOptions::PORT_SIDE, port->side);
        }
    auto nodeLabels = enumOption<NodeLabelPlacement>(node, LayeredOptions::NODE_LABELS_PLACEMENT);
    bool allLabels = nodeLabels && !nodeLabels->isEmpty();
    for (const auto& label : node.labels) {
        auto own = enumOption<NodeLabelPlacement>(*label, LayeredOptions::NODE_LABELS_PLACEMENT);
        if (allLabels || (own && !own->isEmpty()))
            writeLabel(*label, KVector());
    }
    auto portLabels = enumOption<PortLabelPlacement>(node, LayeredOptions::PORT_LABELS_PLACEMENT);
    if (portLabels && !PortLabelPlacement::isFixed(*portLabels))
        for (const auto& port : node.ports)
            for (const auto& label : port->labels)
                writeLabel(*label, KVector());
}

KVector DavGraphLayoutTransferrer::calculateHierarchicalOffset(const LEdge& edge) const {
    auto* origin = elementIn<LGraph>(valueOf(edge, InternalProperties::COORDINATE_SYSTEM_ORIGIN));
    if (!origin)
        return {};
    KVector result;
    LPort* source = edge.getSource();
    LNode* sourceNode = source ? source->getNode() : nullptr;
    const LGraph* graph = sourceNode ? sourceNode->graph.lock().get() : nullptr;
    while (graph && graph != origin) {
        const LNode* parent = graph->getParentNode();
        if (!parent)
            break;
        result.add(*parent->position);
        graph = parent->graph.lock().get();
        if (!graph)
            break;
        result.add(*graph->offset);
        result.add(graph->padding->left, graph->padding->top);
    }
    return result;
}

void DavGraphLayoutTransferrer::applyEdgeLayout(LEdge& edge, EdgeRouting routing,
                                                const KVector& offset, const KVector&) {
    auto* kernel = originOf<DavEdge>(edge);
    if (!kernel)
        return;
    KVector edgeOffset = offset.added(calculateHierarchicalOffset(edge));
    LPort* source = edge.getSource();
    LPort* target = edge.getTarget();
    LNode* sourceNode = source ? source->getNode() : nullptr;
    LNode* targetNode = target ? target->getNode() : nullptr;
    KVector start;
    if (sourceNode && targetNode && LGraphUtil::isDescendant(targetNode, sourceNode))
        start = source->position->added(*source->anchor).subtracted(offset);
    else if (source)
        start = source->getAbsoluteAnchor();
    edge.bendPoints->addFirst(start.x, start.y);
    KVector end = target ? target->getAbsoluteAnchor() : KVector();
    if (auto targetOffset =
            valueOf(edge, InternalProperties::TARGET_OFFSET).as<std::shared_ptr<KVector>>();
        targetOffset && *targetOffset)
        end.add(**targetOffset);
    edge.bendPoints->add(end.x, end.y);
    edge.bendPoints->offset(edgeOffset);

    DavEdgeSection* section = DavGraphUtil::firstSection(*kernel, true, true);
    section->incomingShape = kernel->sources.empty() ? nullptr : kernel->sources.front();
    section->outgoingShape = kernel->targets.empty() ? nullptr : kernel->targets.front();
    DavUtil::applyVectorChain(*edge.bendPoints, *section);
    for (const auto& label : edge.labels)
        writeLabel(*label, edgeOffset);
    if (auto junctions = edge.getProperty(LayeredOptions::JUNCTION_POINTS);
        junctions && *junctions) {
        (*junctions)->offset(edgeOffset);
        kernel->setProperty(LayeredOptions::JUNCTION_POINTS, *junctions);
    } else {
        kernel->setProperty(LayeredOptions::JUNCTION_POINTS, Value());
    }
    if (routing == EdgeRouting::SPLINES)
        kernel->setProperty(LayeredOptions::EDGE_ROUTING, EdgeRouting::SPLINES);
    else
        kernel->setProperty(LayeredOptions::EDGE_ROUTING, Value());
}

void DavGraphLayoutTransferrer::applyParentNodeLayout(LGraph& layeredGraph) {
    auto* kernel = originOf<DavNode>(layeredGraph);
    if (!kernel)
        return;
    auto constraints = enumOption<SizeConstraint>(*kernel, LayeredOptions::NODE_SIZE_CONSTRAINTS);
    bool portLabels = constraints && constraints->contains(SizeConstraint::portLabels());
    if (!layeredGraph.getParentNode()) {
        KVector actual = layeredGraph.getActualSize();
        auto props = graphPropertiesOf(layeredGraph);
        if (props.has(GraphProperties::EXTERNAL_PORTS)) {
            kernel->setProperty(LayeredOptions::PORT_CONSTRAINTS, PortConstraints::fixedPos);
            DavUtil::resizeNode(*kernel, actual.x, actual.y, false, true);
        } else {
            auto fixed = kernel->getProperty(LayeredOptions::NODE_SIZE_FIXED_GRAPH_SIZE);
            if (!(fixed && *fixed))
                DavUtil::resizeNode(*kernel, actual.x, actual.y, true, true);
        }
    }
    kernel->setProperty(LayeredOptions::NODE_SIZE_CONSTRAINTS,
                        portLabels ? SizeConstraint::portLabels() : SizeConstraint{});
}

} // namespace layout
