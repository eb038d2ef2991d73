/*
 * Carries a finished layout from the layered graph to kernel elements in two ways: `apply` writes
 * onto the elements found through the `ORIGIN` property, while `applyLayoutNonMutating` builds a
 * new kernel tree. Both work one graph level at a time, writing nodes with their ports and labels,
 * gathering the edges that belong to the level, and finally adjusting the kernel node of the graph
 * itself. Nested graphs are reached by recursion. Route ends, padding and routing come from
 * helpers that both ways share, so a change there affects both. The non-mutating way also keeps a
 * `NewElements` record across all levels and joins edges to their ends from it after the last
 * level is written.
 */
#include "layoutkernel/layered/graph/DavGraphImporter.hpp"

#include "layoutkernel/core/graph/DavGraphUtil.hpp"
#include "layoutkernel/core/graph/DavUtil.hpp"
#include "layoutkernel/layered/graph/InternalProperties.hpp"
#include "layoutkernel/layered/graph/LGraphUtil.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"

#include <algorithm>
#include <unordered_map>

namespace layout {

namespace {

const Property<Value> NODE_FLEXIBILITY{
    "org.zeroduz.dav.layered.nodePlacement.networkSimplex.nodeFlexibility"};
const Property<Value> NODE_FLEXIBILITY_DEFAULT{
    "org.zeroduz.dav.layered.nodePlacement.networkSimplex.nodeFlexibility.default"};

// The null result for an origin of another type is what callers use to tell elements apart: a node
// whose origin is a `DavPort` stands for an external port, and one with neither kind of origin is
// a helper of the layout.
template <typename T> T* originOf(const LGraphElement& element) {
    return elementIn<T>(valueOf(element, InternalProperties::ORIGIN));
}

// Labels of nodes and ports are passed a zero offset because their positions are relative to their
// owner; edge labels need the same shift as the route they belong to.
void writeLabel(const LLabel& label, const KVector& offset) {
    if (auto* kernel = originOf<DavLabel>(label)) {
        kernel->setDimensions(label.size->x, label.size->y);
        kernel->setLocation(label.position->x + offset.x, label.position->y + offset.y);
    }
}

/// Where the graph's content lies in the kernel node it stands for.
KVector contentOffset(const LGraph& layeredGraph) {
    // With a graph offset of (5, 5), a left padding of 10 and a top padding of 12 this gives (15,
    // 17), so a node at (20, 30) in the layered graph lands at (35, 47) in its kernel parent.
    return KVector(layeredGraph.offset->x + layeredGraph.padding->left,
                   layeredGraph.offset->y + layeredGraph.padding->top);
}

/// A kernel node whose padding is computed gets the graph's.
void writePadding(const LGraph& layeredGraph, DavNode& kernel) {
    // The padding object is overwritten in place through its pointer, not replaced. If the option
    // yields no object, none is created.
    auto sizeOptions = enumOption<SizeOptions>(kernel, LayeredOptions::NODE_SIZE_OPTIONS);
    if (sizeOptions && sizeOptions->contains(SizeOptions::computePadding()))
        if (auto padding =
                valueOf(kernel, LayeredOptions::PADDING).as<std::shared_ptr<DavPadding>>();
            padding && *padding)
            (*padding)->set(*layeredGraph.padding);
}

/// The node's outgoing edges that leave it (those into its own content belong to the nested
/// graph's transfer).
void addLeavingEdges(const LNode& node, std::vector<LEdgeRef>& edges) {
    // Exact complement of the test in `addEdgesIntoContent`, so an edge is picked up by one level
    // only. That matters for the mutating transfer, where handling an edge twice would insert its
    // end points twice.
    for (const auto& port : node.ports)
        for (const auto& edge : port->outgoingEdges) {
            // An edge with no target, or with a target node outside any graph, counts as leaving.
            // The order of the tests keeps a null node from reaching `isDescendant`.
            LPort* target = edge->getTarget();
            LNode* targetNode = target ? target->getNode() : nullptr;
            if (!targetNode || !targetNode->getGraph() ||
                !LGraphUtil::isDescendant(targetNode, &node))
                edges.push_back(edge);
        }
}

/// The edges from the ports of a nested graph's compound node into its content.
void addEdgesIntoContent(const LGraph& layeredGraph, std::vector<LEdgeRef>& edges) {
    // A root graph has no parent node and adds nothing here. For a nested graph these are the
    // edges that `addLeavingEdges` passed over one level up.
    if (LNode* parent = layeredGraph.getParentNode())
        for (const auto& port : parent->ports)
            for (const auto& edge : port->outgoingEdges) {
                LPort* target = edge->getTarget();
                LNode* targetNode = target ? target->getNode() : nullptr;
                if (targetNode && targetNode->getGraph() &&
                    LGraphUtil::isDescendant(targetNode, parent))
                    edges.push_back(edge);
            }
}

// A missing option becomes `UNDEFINED`, which `writeRouting` treats like any other routing that is
// not `SPLINES`.
EdgeRouting routingOf(const IPropertyHolder& kernel) {
    return enumOption<EdgeRouting>(kernel, LayeredOptions::EDGE_ROUTING)
        .value_or(EdgeRouting::UNDEFINED);
}

/// The route's first point, relative to the graph's content before the edge's offset: an edge
/// into its source's own content starts at the port as seen from inside.
KVector routeStart(const LEdge& edge, const KVector& offset) {
    // The caller later shifts the whole chain by the content offset, but a port seen from inside
    // is already relative to its node's corner, so the offset is taken off first. For a port at
    // (0, 20) with anchor (0, 5) and an offset of (10, 12), the start is (-10, 13), and the shift
    // by the offset brings it back to (0, 25).
    LPort* source = edge.getSource();
    LPort* target = edge.getTarget();
    LNode* sourceNode = source ? source->getNode() : nullptr;
    LNode* targetNode = target ? target->getNode() : nullptr;
    if (sourceNode && targetNode && LGraphUtil::isDescendant(targetNode, sourceNode))
        return source->position->added(*source->anchor).subtracted(offset);
    return source ? source->getAbsoluteAnchor() : KVector();
}

// Works on a local copy of the anchor, so adding the target offset leaves the port as it was.
KVector routeEnd(const LEdge& edge) {
    LPort* target = edge.getTarget();
    KVector end = target ? target->getAbsoluteAnchor() : KVector();
    if (auto targetOffset =
            valueOf(edge, InternalProperties::TARGET_OFFSET).as<std::shared_ptr<KVector>>();
        targetOffset && *targetOffset)
        end.add(**targetOffset);
    return end;
}

/// The kernel edge's one section, emptied, with the chain written into it.
DavEdgeSection& writeRoute(DavEdge& kernel, const KVectorChain& chain) {
    DavEdgeSection* section = DavGraphUtil::firstSection(kernel, true, true);
    DavUtil::applyVectorChain(chain, *section);
    return *section;
}

// Anything but splines clears the option, so a `SPLINES` mark left on the kernel edge by an
// earlier layout does not survive a layout with another routing.
void writeRouting(DavEdge& kernel, EdgeRouting routing) {
    if (routing == EdgeRouting::SPLINES)
        kernel.setProperty(LayeredOptions::EDGE_ROUTING, EdgeRouting::SPLINES);
    else
        kernel.setProperty(LayeredOptions::EDGE_ROUTING, Value());
}

} // namespace

// The node's own setting wins over the default of its graph. If it is present but does not read as
// a `NodeFlexibility`, the result is `NONE`; the graph's default is not tried. A node without a
// graph and without its own setting also gives `NONE`.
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

// A graph with no kernel node as origin ends the walk here, so its nested graphs are not written
// either.
void DavGraphLayoutTransferrer::apply(LGraph& layeredGraph) {
    auto* kernel = originOf<DavNode>(layeredGraph);
    if (!kernel)
        return;
    const KVector offset = contentOffset(layeredGraph);
    writePadding(layeredGraph, *kernel);

    // Only `layerlessNodes` is walked, so this transfer expects the nodes to have been moved out
    // of the layers; the non-mutating one reads both places.
    std::vector<LEdgeRef> edges;
    for (const auto& node : layeredGraph.layerlessNodes) {
        if (originOf<DavNode>(*node)) {
            applyNodeLayout(*node, offset);
        } else if (auto* port = originOf<DavPort>(*node); port && !layeredGraph.getParentNode()) {
            // External ports are placed from their dummy on the root graph only. The ports of a
            // compound node get their location in `applyNodeLayout`, one level above its nested
            // graph.
            KVector at =
                LGraphUtil::getExternalPortPosition(layeredGraph, *node, port->width, port->height);
            port->setLocation(at.x, at.y);
        }
        // Runs for nodes without a kernel origin too, since an edge that has to be written can
        // start at a dummy.
        addLeavingEdges(*node, edges);
    }
    addEdgesIntoContent(layeredGraph, edges);
    const EdgeRouting routing = routingOf(*kernel);
    for (const auto& edge : edges)
        applyEdgeLayout(*edge, routing, offset, KVector());
    // Comes before the descent into nested graphs. Each of those makes the same call for its own
    // kernel node, after `applyNodeLayout` at this level has read that node's size constraints.
    applyParentNodeLayout(layeredGraph);
    for (const auto& node : layeredGraph.getLayerlessNodes())
        if (node->nestedGraph)
            apply(*node->nestedGraph);
}

// Writes to whichever kernel node it is given, so it serves the original node in `apply` and a
// fresh one in `transferInto`.
void DavGraphLayoutTransferrer::applyNodeLayout(const LNode& node, DavNode& kernel,
                                                const KVector& offset) {
    kernel.setProperty(LayeredOptions::CROSSING_MINIMIZATION_POSITION_ID,
                       valueOf(node, LayeredOptions::CROSSING_MINIMIZATION_POSITION_ID));
    kernel.setProperty(LayeredOptions::LAYERING_LAYER_ID,
                       valueOf(node, LayeredOptions::LAYERING_LAYER_ID));
    kernel.x = node.position->x + offset.x;
    kernel.y = node.position->y + offset.y;
    auto constraints = enumOption<SizeConstraint>(kernel, LayeredOptions::NODE_SIZE_CONSTRAINTS);
    // The kernel keeps its size unless the layout may decide it: some size constraint is set, the
    // node holds a nested graph, or network simplex placement was allowed to stretch the node.
    bool writeSize = (constraints && !constraints->isEmpty()) || node.nestedGraph;
    if (!writeSize)
        if (const LGraph* graph = node.getGraph())
            if (readEnumLenient<NodePlacementStrategy>(*graph,
                                                       LayeredOptions::NODE_PLACEMENT_STRATEGY) ==
                NodePlacementStrategy::NETWORK_SIMPLEX)
                writeSize = isFlexibleSizeWhereSpacePermits(getNodeFlexibility(node));
    if (writeSize) {
        kernel.width = node.size->x;
        kernel.height = node.size->y;
    }
}

void DavGraphLayoutTransferrer::applyNodeLayout(LNode& node, const KVector& offset) {
    auto* kernel = originOf<DavNode>(node);
    if (!kernel)
        return;
    applyNodeLayout(node, *kernel, offset);
    // Port positions are relative to their node, so the content offset is not added to them.
    for (const auto& port : node.ports)
        if (auto* kernelPort = originOf<DavPort>(*port)) {
            kernelPort->setLocation(port->position->x, port->position->y);
            kernelPort->setProperty(LayeredOptions::PORT_SIDE, port->side);
        }
    // A placement on the node covers all its labels; without one, only labels carrying their own
    // placement are written. The others keep the location they have on the kernel graph.
    auto nodeLabels = enumOption<NodeLabelPlacement>(node, LayeredOptions::NODE_LABELS_PLACEMENT);
    bool allLabels = nodeLabels && !nodeLabels->isEmpty();
    for (const auto& label : node.labels) {
        auto own = enumOption<NodeLabelPlacement>(*label, LayeredOptions::NODE_LABELS_PLACEMENT);
        if (allLabels || (own && !own->isEmpty()))
            writeLabel(*label, KVector());
    }
    // With a fixed placement, or none given, the kernel's port labels stay where they are.
    auto portLabels = enumOption<PortLabelPlacement>(node, LayeredOptions::PORT_LABELS_PLACEMENT);
    if (portLabels && !PortLabelPlacement::isFixed(*portLabels))
        for (const auto& port : node.ports)
            for (const auto& label : port->labels)
                writeLabel(*label, KVector());
}

KVector DavGraphLayoutTransferrer::calculateHierarchicalOffset(const LEdge& edge) const {
    return calculateHierarchicalOffsetNonMutating(edge);
}

// Climbs from the graph of the edge's source to the graph whose coordinates the edge uses. Each
// step adds the compound node's position and the content offset of the graph around it. With a
// compound node at (30, 40) in an origin graph of zero offset and padding 12, the result is (42,
// 52). If the nested graph's own content offset is (10, 10), a bend at (5, 5) ends up at (57, 67).
KVector DavGraphLayoutTransferrer::calculateHierarchicalOffsetNonMutating(const LEdge& edge) {
    // Without an origin the route is taken to be in its own graph's coordinates already, and no
    // shift is added.
    auto* origin = elementIn<LGraph>(valueOf(edge, InternalProperties::COORDINATE_SYSTEM_ORIGIN));
    if (!origin)
        return {};
    KVector result;
    LPort* source = edge.getSource();
    LNode* sourceNode = source ? source->getNode() : nullptr;
    const LGraph* graph = sourceNode ? sourceNode->graph.lock().get() : nullptr;
    // Equal graphs end the loop at once with a zero offset. If the top is reached without meeting
    // the origin, the sum gathered so far is returned.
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
    const KVector edgeOffset = offset.added(calculateHierarchicalOffset(edge));
    // Both ends are computed from the layered ports, not from kernel positions, and go into the
    // chain before the shift, so one shift moves ends and bends together.
    const KVector start = routeStart(edge, offset);
    const KVector end = routeEnd(edge);
    edge.bendPoints->addFirst(start.x, start.y);
    edge.bendPoints->add(end.x, end.y);
    edge.bendPoints->offset(edgeOffset);

    DavEdgeSection& section = writeRoute(*kernel, *edge.bendPoints);
    // The section names only the first source and the first target; an edge without one gets null
    // there.
    section.incomingShape = kernel->sources.empty() ? nullptr : kernel->sources.front();
    section.outgoingShape = kernel->targets.empty() ? nullptr : kernel->targets.front();
    for (const auto& label : edge.labels)
        writeLabel(*label, edgeOffset);
    // The junction points are shifted in place and the same chain is handed to the kernel edge,
    // whereas the non-mutating overload passes on a shifted copy.
    if (auto junctions = edge.getProperty(LayeredOptions::JUNCTION_POINTS);
        junctions && *junctions) {
        (*junctions)->offset(edgeOffset);
        kernel->setProperty(LayeredOptions::JUNCTION_POINTS, *junctions);
    } else {
        // Clears junction points that an earlier layout may have left on the kernel edge.
        kernel->setProperty(LayeredOptions::JUNCTION_POINTS, Value());
    }
    writeRouting(*kernel, routing);
}

void DavGraphLayoutTransferrer::applyEdgeLayout(const LEdge& edge, DavEdge& kernel,
                                                EdgeRouting routing, const KVector& offset,
                                                const KVector&) {
    const KVector edgeOffset = offset.added(calculateHierarchicalOffsetNonMutating(edge));
    const KVector start = routeStart(edge, offset);
    const KVector end = routeEnd(edge);
    // The end points and the shift go into a clone because the layered edge must keep its bend
    // points. The section's shapes are left to `applyLayoutNonMutating`, as the new ends may not
    // exist yet at this point.
    std::shared_ptr<KVectorChain> chain = edge.bendPoints->clone();
    chain->addFirst(start.x, start.y);
    chain->add(end.x, end.y);
    chain->offset(edgeOffset);
    writeRoute(kernel, *chain);
    if (auto junctions = edge.getProperty(LayeredOptions::JUNCTION_POINTS); junctions && *junctions)
        kernel.setProperty(LayeredOptions::JUNCTION_POINTS,
                           (*junctions)->offsetNonMutating(edgeOffset));
    else
        kernel.setProperty(LayeredOptions::JUNCTION_POINTS, Value());
    writeRouting(kernel, routing);
}

void DavGraphLayoutTransferrer::applyParentNodeLayout(LGraph& layeredGraph) {
    if (auto* kernel = originOf<DavNode>(layeredGraph))
        applyParentNodeLayout(layeredGraph, *kernel);
}

void DavGraphLayoutTransferrer::applyParentNodeLayout(const LGraph& layeredGraph, DavNode& kernel) {
    // Has to be read before the constraints are overwritten at the end of this method.
    auto constraints = enumOption<SizeConstraint>(kernel, LayeredOptions::NODE_SIZE_CONSTRAINTS);
    bool portLabels = constraints && constraints->contains(SizeConstraint::portLabels());
    // Only the root is resized here. The kernel node of a nested graph got its size from
    // `applyNodeLayout` when the level above was written.
    if (!layeredGraph.getParentNode()) {
        KVector actual = layeredGraph.getActualSize();
        auto props = graphPropertiesOf(layeredGraph);
        if (props.has(GraphProperties::EXTERNAL_PORTS)) {
            kernel.setProperty(LayeredOptions::PORT_CONSTRAINTS, PortConstraints::fixedPos);
            DavUtil::resizeNode(kernel, actual.x, actual.y, false, true);
        } else {
            // An unset option counts as not fixed. It is consulted only for a graph without
            // external ports; with them the node is resized regardless.
            auto fixed = kernel.getProperty(LayeredOptions::NODE_SIZE_FIXED_GRAPH_SIZE);
            if (!(fixed && *fixed))
                DavUtil::resizeNode(kernel, actual.x, actual.y, true, true);
        }
    }
    // The constraints are reduced to port labels or to nothing: a set holding `portLabels` and
    // others keeps `portLabels` alone, and a set without it becomes empty.
    kernel.setProperty(LayeredOptions::NODE_SIZE_CONSTRAINTS,
                       portLabels ? SizeConstraint::portLabels() : SizeConstraint{});
}

/// What the non-mutating transfer made, by the layered element it stands for, so that edges can
/// be joined to their new ends once every level is written.
struct DavGraphLayoutTransferrer::NewElements {
    // Filled on entry to each level, so an edge found deep inside can look up the new node of any
    // enclosing graph.
    std::unordered_map<const LGraph*, std::shared_ptr<DavNode>> graphs;
    std::unordered_map<const LNode*, std::shared_ptr<DavNode>> nodes;
    // Holds only ports with a kernel origin; for an edge end at any other port `newEnd` falls back
    // to the node.
    std::unordered_map<const LPort*, std::shared_ptr<DavPort>> ports;
    // The layered edges are borrowed pointers, used once more after all levels are done, so the
    // layered graph must stay unchanged during the transfer.
    std::vector<std::pair<const LEdge*, std::shared_ptr<DavEdge>>> edges;
};

namespace {

/// A new label with the layered label's box (moved by the offset) and the text and identifier
/// of the kernel label it came from; none for a label that came from none.
std::shared_ptr<DavLabel> copyLabel(const LLabel& label,
                                    const std::shared_ptr<DavGraphElement>& owner,
                                    const KVector& offset) {
    auto* origin = originOf<DavLabel>(label);
    if (!origin)
        return nullptr;
    auto copy = DavGraphFactoryImpl::createDavLabel();
    copy->text = origin->text;
    copy->identifier = origin->identifier;
    copy->setDimensions(label.size->x, label.size->y);
    copy->setLocation(label.position->x + offset.x, label.position->y + offset.y);
    // Sets only the upward link; `copyLabels` adds the label to the owner's list.
    copy->setParent(owner);
    return copy;
}

void copyLabels(const std::vector<LLabelRef>& labels, const std::shared_ptr<DavGraphElement>& owner,
                const KVector& offset) {
    // Copies every label that has a kernel origin, whatever the placement options say, because a
    // new label has no earlier location to keep.
    for (const auto& label : labels)
        if (auto copy = copyLabel(*label, owner, offset))
            owner->labels.push_back(std::move(copy));
}

/// The new element an edge end stands for: the port's own copy, else its node's.
DavConnectableShape*
newEnd(const LPort* port, const std::unordered_map<const LNode*, std::shared_ptr<DavNode>>& nodes,
       const std::unordered_map<const LPort*, std::shared_ptr<DavPort>>& ports) {
    if (!port)
        return nullptr;
    // The port is tried first because its node is usually in the map as well and would attach the
    // edge to the node's body instead.
    if (auto found = ports.find(port); found != ports.end())
        return found->second.get();
    if (auto found = nodes.find(port->getNode()); found != nodes.end())
        return found->second.get();
    // Neither end exists when the port belongs to a dummy node; the caller then leaves that side
    // of the edge empty.
    return nullptr;
}

} // namespace

std::shared_ptr<DavNode>
DavGraphLayoutTransferrer::applyLayoutNonMutating(const LGraph& layeredGraph) {
    return applyLayoutNonMutating(layeredGraph, DavGraphFactoryImpl::createDavNode());
}

std::shared_ptr<DavNode>
DavGraphLayoutTransferrer::applyLayoutNonMutating(const LGraph& layeredGraph,
                                                  const std::shared_ptr<DavNode>& kernelNode) {
    // Two passes are needed because an edge may lead to a node on a level that is written later
    // than the edge.
    NewElements made;
    transferInto(layeredGraph, kernelNode, made);
    // Every level is written: the edges meet their new ends.
    for (const auto& [edge, kernel] : made.edges) {
        if (DavConnectableShape* source = newEnd(edge->getSource(), made.nodes, made.ports)) {
            // Edges and ends refer to each other by raw pointer. Ownership lies in `children`,
            // `ports` and `containedEdges`, so the caller must hold on to the returned node for
            // these links to stay valid.
            kernel->sources.push_back(source);
            source->outgoingEdges.push_back(kernel.get());
        }
        if (DavConnectableShape* target = newEnd(edge->getTarget(), made.nodes, made.ports)) {
            kernel->targets.push_back(target);
            target->incomingEdges.push_back(kernel.get());
        }
        // The section is there because `transferInto` writes the route of an edge before recording
        // it in `made.edges`.
        DavEdgeSection& section = *kernel->sections.front();
        section.incomingShape = kernel->sources.empty() ? nullptr : kernel->sources.front();
        section.outgoingShape = kernel->targets.empty() ? nullptr : kernel->targets.front();
    }
    return kernelNode;
}

// The pointers are borrowed from the graph. Nothing filters repeats, so a node is expected to be
// in a layer or in `layerlessNodes`, not in both.
std::vector<LNode*> DavGraphLayoutTransferrer::collectNodes(const LGraph& layeredGraph) {
    std::vector<LNode*> nodes;
    auto keep = [&nodes](const LNodeRef& node) {
        if (originOf<DavNode>(*node))
            nodes.push_back(node.get());
    };
    for (const auto& layer : layeredGraph.layers)
        std::for_each(layer->nodes.begin(), layer->nodes.end(), keep);
    std::for_each(layeredGraph.layerlessNodes.begin(), layeredGraph.layerlessNodes.end(), keep);
    return nodes;
}

void DavGraphLayoutTransferrer::transferInto(const LGraph& layeredGraph,
                                             const std::shared_ptr<DavNode>& kernelNode,
                                             NewElements& made) {
    // Must precede the recursion below, since edges in nested graphs look up their container in
    // this map.
    made.graphs.emplace(&layeredGraph, kernelNode);
    const KVector offset = contentOffset(layeredGraph);
    writePadding(layeredGraph, *kernelNode);

    std::vector<LEdgeRef> edges;
    // Edges leave dummies too (an external port's, on the way out of a nested graph), so they
    // are gathered from every node, as the mutating transfer does.
    auto gather = [&edges](const LNodeRef& node) { addLeavingEdges(*node, edges); };
    for (const auto& layer : layeredGraph.layers)
        std::for_each(layer->nodes.begin(), layer->nodes.end(), gather);
    std::for_each(layeredGraph.layerlessNodes.begin(), layeredGraph.layerlessNodes.end(), gather);
    for (LNode* node : collectNodes(layeredGraph)) {
        // Not null, because `collectNodes` keeps only nodes whose origin is a `DavNode`.
        const DavNode& origin = *originOf<DavNode>(*node);
        auto kernel = DavGraphFactoryImpl::createDavNode();
        kernel->identifier = origin.identifier;
        kernel->setParent(kernelNode);
        // A new node has no size of its own to keep: it starts at the layered node's.
        kernel->setDimensions(node->size->x, node->size->y);
        applyNodeLayout(*node, *kernel, offset);
        for (const auto& port : node->ports)
            if (auto* originPort = originOf<DavPort>(*port)) {
                auto copy = DavGraphFactoryImpl::createDavPort();
                copy->identifier = originPort->identifier;
                copy->setDimensions(port->size->x, port->size->y);
                copy->setLocation(port->position->x, port->position->y);
                copy->setProperty(LayeredOptions::PORT_SIDE, port->side);
                copy->setParent(kernel);
                copyLabels(port->labels, copy, KVector());
                // Recorded before the next line moves `copy` away.
                made.ports.emplace(port.get(), copy);
                kernel->ports.push_back(std::move(copy));
            }
        copyLabels(node->labels, kernel, KVector());
        made.nodes.emplace(node, kernel);
        // Every new node is the given node's child, not only the compound ones: a node whose
        // parent does not list it would be lost to anyone walking the tree down.
        kernelNode->children.push_back(kernel);
        // Nested levels are finished before the edges of this one are made; this is possible
        // because no edge is joined to its ends until the whole tree exists.
        if (node->nestedGraph)
            transferInto(*node->nestedGraph, kernel, made);
    }
    addEdgesIntoContent(layeredGraph, edges);
    // A new node carries no routing of its own: the layered graph's, which it was imported with,
    // stands in.
    const EdgeRouting routing = enumOption<EdgeRouting>(*kernelNode, LayeredOptions::EDGE_ROUTING)
                                    .value_or(routingOf(layeredGraph));
    for (const auto& edge : edges) {
        // Edges without a kernel edge as origin have nothing to stand for in the new graph and are
        // dropped.
        auto* origin = originOf<DavEdge>(*edge);
        if (!origin)
            continue;
        auto kernel = DavGraphFactoryImpl::createDavEdge();
        kernel->identifier = origin->identifier;
        applyEdgeLayout(*edge, *kernel, routing, offset, KVector());
        // The same shift that `applyEdgeLayout` gave the route, worked out again because that
        // overload does not write labels.
        const KVector edgeOffset = offset.added(calculateHierarchicalOffsetNonMutating(*edge));
        copyLabels(edge->labels, kernel, edgeOffset);
        // The route is in the coordinates of the graph it was computed for, so the edge belongs
        // to that graph's node.
        std::shared_ptr<DavNode> container = kernelNode;
        // Uses the same property that decided the hierarchical shift, which keeps coordinates and
        // container in step. An edge that starts in a nested graph but has the root as its origin
        // is gathered at the nested level, shifted into root coordinates and stored in the root's
        // node. Without a known origin it stays with the current level's node.
        if (auto* system =
                elementIn<LGraph>(valueOf(*edge, InternalProperties::COORDINATE_SYSTEM_ORIGIN)))
            if (auto found = made.graphs.find(system); found != made.graphs.end())
                container = found->second;
        kernel->setContainingNode(container);
        container->containedEdges.push_back(kernel);
        made.edges.emplace_back(edge.get(), std::move(kernel));
    }
    // Options such as the fixed graph size are read from `kernelNode`, not from the node the graph
    // was imported from, so a caller who wants them respected has to set them on the node passed
    // in.
    applyParentNodeLayout(layeredGraph, *kernelNode);
}

} // namespace layout
