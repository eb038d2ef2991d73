/*
 * Cuts every edge that crosses the border of a compound node into segments that each lie within
 * one graph. The work runs from the innermost graphs outwards: each nested graph returns its open
 * border crossings, and the graph around it either joins them to an end or carries them to its own
 * border. Every segment is recorded under its original edge in crossHierarchyMap, and each crossed
 * port is paired with a dummy node inside the nested graph. Once all graphs are split, labels move
 * to segments, the original edges are detached, and the map is stored on the top graph for the
 * postprocessor.
 */
#include "layoutkernel/layered/graph/CompoundGraphPreprocessor.hpp"

#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/layered/graph/InternalProperties.hpp"
#include "layoutkernel/layered/graph/LGraphUtil.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"

#include <algorithm>

namespace layout {

namespace {

using ExternalPortRef = CompoundGraphPreprocessor::ExternalPortRef;

PortConstraints constraintsOf(const IPropertyHolder& holder) {
    return valueOf(holder, LayeredOptions::PORT_CONSTRAINTS)
        .as<PortConstraints>()
        .value_or(PortConstraints::free);
}

bool fixedSideOrStricter(PortConstraints c) {
    return c == PortConstraints::fixedSide || c == PortConstraints::fixedOrder ||
           c == PortConstraints::fixedRatio || c == PortConstraints::fixedPos;
}

bool flag(const IPropertyHolder& holder, const Property<bool>& property) {
    return holder.getProperty(property).value_or(false);
}

void addGraphProperty(LGraph& graph, GraphProperties p) {
    auto props = graphPropertiesOf(graph);
    props.add(p);
    graph.setProperty(InternalProperties::GRAPH_PROPERTIES, props);
}

Direction directionOf(const LGraph& graph) {
    return valueOf(graph, LayeredOptions::DIRECTION).as<Direction>().value_or(Direction::UNDEFINED);
}

// The origin points up the hierarchy (a dummy inside a nested graph names a port of the compound
// node that owns that graph), so it is held weakly to keep ownership free of cycles.
void setOrigin(LNode& dummy, const LPortRef& port) {
    dummy.setProperty(InternalProperties::ORIGIN, weakValue(port));
}

LPort* originPort(const LNode& dummy) {
    return elementIn<LPort>(valueOf(dummy, InternalProperties::ORIGIN));
}

LGraph* ownGraph(const LNode* node) {
    return node->graph.lock().get();
}

/// A segment carries the split edge's properties but none of its route or labels.
LEdgeRef makeSegment(const LEdge& edge, LPort* source, LPort* target) {
    auto segment = LEdge::create();
    segment->copyProperties(edge);
    // copyProperties also brings over the junction points entry, so it is emptied to let the
    // segment start without any.
    segment->setProperty(LayeredOptions::JUNCTION_POINTS, Value());
    segment->setSource(source);
    segment->setTarget(target);
    return segment;
}

/// Outward minus inward edges of a compound node's port, seen from the node's border.
int netFlowOf(const LPort& port, const LNode& parent) {
    if (!port.getNode())
        return 0;
    bool insideLoops = flag(parent, LayeredOptions::INSIDE_SELF_LOOPS_ACTIVATE);
    // An outgoing edge leaves the parent unless it runs into the parent's own graph (or is an
    // inside self loop); an incoming edge is the mirror image, so it counts the other way round.
    auto count = [&](const auto& edges, auto otherEnd, int& away, int& inside) {
        for (const auto& edge : edges) {
            LPort* other = otherEnd(*edge);
            if (!other || !other->getNode())
                continue;
            bool intoParent;
            if (edge->isSelfLoop()) {
                // A self loop runs inside only when the node allows it and the edge asks for it.
                intoParent = insideLoops && flag(*edge, LayeredOptions::INSIDE_SELF_LOOPS_YO);
            } else {
                LGraph* g = other->getNode()->getGraph();
                intoParent = g && g->getParentNode() == &parent;
            }
            // Example: an outgoing edge to a sibling adds 1 to outward, and an incoming edge from
            // a child inside parent also adds 1 to outward, because the second call swaps the
            // counters. The port's net flow is then 2.
            ++(intoParent ? inside : away);
        }
    };
    int outward = 0;
    int inward = 0;
    count(
        port.outgoingEdges, [](LEdge& e) { return e.getTarget(); }, outward, inward);
    count(
        port.incomingEdges, [](LEdge& e) { return e.getSource(); }, inward, outward);
    return outward - inward;
}

PortSide parentPortSide(Direction direction, PortType type) {
    bool in = type == PortType::INPUT;
    switch (direction) {
    case Direction::RIGHT:
        return in ? PortSide::WEST : PortSide::EAST;
    case Direction::LEFT:
        return in ? PortSide::EAST : PortSide::WEST;
    case Direction::DOWN:
        return in ? PortSide::NORTH : PortSide::SOUTH;
    case Direction::UP:
        return in ? PortSide::SOUTH : PortSide::NORTH;
    case Direction::UNDEFINED:
        break;
    }
    return PortSide::UNDEFINED;
}

/// A port on the parent node for a new border crossing; a port of no node when the parent is not
/// part of any graph.
LPortRef newParentPort(LNode& parent, const LNode& dummy, PortType type) {
    auto port = LPort::create();
    LGraph* graph = parent.graph.lock().get();
    if (!graph)
        return port;
    port->setNode(&parent);
    // The direction is taken from the graph that holds the parent, not from the nested one, since
    // the port sits on the parent's border in that outer graph.
    port->setSide(parentPortSide(LGraphUtil::getDirection(*graph), type));
    port->setProperty(LayeredOptions::PORT_BORDER_OFFSET,
                      dummy.getProperty(LayeredOptions::PORT_BORDER_OFFSET).value_or(0.0));
    return port;
}

// Adds the dummies once the caller's loops are over. Several crossings at one parent port share a
// dummy, so one already in the list is not added twice. Only crossings marked exported go on to
// the next level up.
void placeCreated(LGraph& graph, const std::vector<ExternalPortRef>& created,
                  std::vector<ExternalPortRef>& exported) {
    for (const auto& ext : created) {
        auto& nodes = graph.layerlessNodes;
        if (std::find(nodes.begin(), nodes.end(), ext->dummyNode) == nodes.end())
            nodes.push_back(ext->dummyNode);
        if (ext->exported)
            exported.push_back(ext);
    }
}

} // namespace

void CompoundGraphPreprocessor::process(LGraph& graph, IDavProgressMonitor& monitor) {
    monitor.begin("Compound graph preprocessor", 1);
    // Each run owns a fresh map: the previous one now belongs to the graph it was stored on.
    crossHierarchyMap = std::make_shared<CrossHierarchyMap>();
    splitCrossHierarchyEdges(graph, nullptr);
    // Runs after all splitting: the segments must be complete before labels are handed out, and
    // splitting still reads the edge ends that are cleared here.
    distributeLabelsAndDetach(graph);
    // Comes after the split because it changes port constraints and sides that boundarySegment
    // reads when it chooses a side.
    finishHierarchicalPorts();
    graph.setProperty(InternalProperties::CROSS_HIERARCHY_MAP, Value(crossHierarchyMap));
    crossHierarchyMap = std::make_shared<CrossHierarchyMap>();
    dummyNodeMap.clear();
    portToNodeEntries.clear();
    monitor.done();
}

void CompoundGraphPreprocessor::record(const LEdgeRef& edge, const LEdgeRef& segment, LGraph& graph,
                                       PortType type) {
    crossHierarchyMap->add(edge, CrossHierarchyEdge(segment, graph, type));
}

// The map finds a dummy by its port's address. The list also holds the port itself, which keeps it
// alive while the dummy names it only weakly, and gives finishHierarchicalPorts its pairs in order
// of creation.
void CompoundGraphPreprocessor::rememberDummy(const LPortRef& port, const LNodeRef& dummy) {
    dummyNodeMap[port.get()] = dummy;
    portToNodeEntries.emplace_back(port, dummy);
}

std::vector<ExternalPortRef>
CompoundGraphPreprocessor::splitCrossHierarchyEdges(LGraph& graph, LNode* parentNode) {
    std::vector<ExternalPortRef> contained;
    const std::vector<LNodeRef> nodes = graph.layerlessNodes;
    for (const auto& node : nodes) {
        LGraphRef nested = node->nestedGraph;
        if (!nested)
            continue;
        // Nested graphs go first: the crossing points they return are ports on this graph's nodes,
        // and connectInner needs them to continue the edges here.
        auto inner = splitCrossHierarchyEdges(*nested, node.get());
        contained.insert(contained.end(), inner.begin(), inner.end());
        splitInsideSelfLoops(*node, *nested);
        // Read only now, because both the recursion and splitInsideSelfLoops can set
        // EXTERNAL_PORTS. createPortDummies then covers the ports that have no dummy yet.
        auto props = graphPropertiesOf(*nested);
        if (props.has(GraphProperties::EXTERNAL_PORTS))
            createPortDummies(*node, *nested);
    }
    std::vector<ExternalPortRef> exported;
    // connectInner continues edges that came out of child graphs, while connectOuter starts those
    // that end at this graph's own nodes. The top graph has no border, so it takes only the first
    // step and exports nothing.
    connectInner(graph, parentNode, contained, exported);
    if (parentNode)
        connectOuter(graph, *parentNode, exported);
    return exported;
}

LNodeRef CompoundGraphPreprocessor::portDummy(LPort& port, PortConstraints constraints, int netFlow,
                                              LGraph& nested) {
    // There is one dummy per port: a later call gets the first dummy, whatever constraints and net
    // flow it passes. Ports that newParentPort made while the nested graph was split are found
    // here too.
    if (auto it = dummyNodeMap.find(&port); it != dummyNodeMap.end())
        return it->second;
    auto dummy =
        LGraphUtil::createExternalPortDummy(port, constraints, port.side, netFlow, KVector(),
                                            KVector(), port.size, directionOf(nested), nested);
    setOrigin(*dummy, port.shared());
    rememberDummy(port.shared(), dummy);
    nested.layerlessNodes.push_back(dummy);
    return dummy;
}

void CompoundGraphPreprocessor::createPortDummies(LNode& node, LGraph& nested) {
    PortConstraints constraints = constraintsOf(node);
    auto placement = valueOf(node, LayeredOptions::PORT_LABELS_PLACEMENT).as<PortLabelPlacement>();
    bool insideLabels = placement && placement->contains(PortLabelPlacement::inside());
    const std::vector<LPortRef> ports = node.ports;
    for (const auto& port : ports) {
        int netFlow = static_cast<int>(port->outgoingEdges.size()) -
                      static_cast<int>(port->incomingEdges.size());
        auto dummy = portDummy(*port, constraints, netFlow, nested);
        LPort& dummyPort = *dummy->ports.front();
        // The copies carry no text, only a size, since they just reserve room at the dummy port
        // inside the nested graph.
        for (const auto& label : port->labels) {
            auto copy = LLabel::create("");
            KVector size = *label->size;
            if (!insideLabels) {
                // Outside labels take no room inside the compound node, except for the part that
                // overlaps the port itself across the border.
                bool width = constraints == PortConstraints::free || port->side == PortSide::EAST ||
                             port->side == PortSide::WEST;
                double replacement = 0;
                if (placement && !placement->contains(PortLabelPlacement::inside()) &&
                    !placement->contains(PortLabelPlacement::outside()) &&
                    port->side != PortSide::UNDEFINED) {
                    bool vertical = port->side == PortSide::NORTH || port->side == PortSide::SOUTH;
                    double a = vertical ? label->position->y : label->position->x;
                    double s = vertical ? label->size->y : label->size->x;
                    double l = vertical ? port->size->y : port->size->x;
                    // Length of the label that lies over the port. For a port 10 long and a label
                    // 20 long, a start at 4 gives min(10, 24) - 4 = 6, a start at -5 gives min(10,
                    // 15) = 10, and a start at 12 gives -2, which is raised to 0.
                    double overlap = std::min(l, a + s);
                    if (a > 0)
                        overlap -= a;
                    replacement = std::max(0.0, overlap);
                }
                (width ? size.x : size.y) = replacement;
            }
            copy->size = std::make_shared<KVector>(size);
            dummyPort.labels.push_back(copy);
        }
    }
}

void CompoundGraphPreprocessor::splitInsideSelfLoops(LNode& node, LGraph& nested) {
    if (!flag(node, LayeredOptions::INSIDE_SELF_LOOPS_ACTIVATE))
        return;
    const std::vector<LPortRef> ports = node.ports;
    for (const auto& port : ports) {
        const std::vector<LEdgeRef> outgoing = port->outgoingEdges;
        for (const auto& edge : outgoing) {
            LPort* source = edge->getSource();
            LPort* target = edge->getTarget();
            if (!source || !target || target->getNode() != &node ||
                !flag(*edge, LayeredOptions::INSIDE_SELF_LOOPS_YO))
                continue;
            // Seen from inside, the edge enters at the source port and leaves at the target port,
            // so the dummies get net flows of -1 and 1, the same values boundaryDummy uses for new
            // input and output crossings.
            auto sourceDummy = portDummy(*source, PortConstraints::free, -1, nested);
            auto targetDummy = portDummy(*target, PortConstraints::free, 1, nested);
            auto segment = makeSegment(*edge, sourceDummy->ports.front().get(),
                                       targetDummy->ports.front().get());
            record(edge, segment, nested, PortType::OUTPUT);
            // Makes splitCrossHierarchyEdges call createPortDummies for this node, so its other
            // ports get dummies as well.
            addGraphProperty(nested, GraphProperties::EXTERNAL_PORTS);
        }
    }
}

// Handles each crossing point x of a child by where the edge's other end lies: directly in this
// graph, below another child, or beyond parentNode. The first two finish the edge here; the third
// carries it to the border and creates a crossing of this graph.
void CompoundGraphPreprocessor::connectInner(LGraph& graph, LNode* parentNode,
                                             const std::vector<ExternalPortRef>& contained,
                                             std::vector<ExternalPortRef>& exported) {
    std::vector<ExternalPortRef> created;
    for (const auto& x : contained) {
        ExternalPortRef current;
        // A merged edge returns current itself, which is already listed and must not be listed
        // again. Only an exported crossing may be reused, as one ending at the parent's own port
        // belongs to that port.
        auto after = [&](const ExternalPortRef& result) {
            if (result != current)
                created.push_back(result);
            if (result->exported)
                current = result;
        };
        const std::vector<LEdgeRef> edges = x->origEdges;
        for (const auto& edge : edges) {
            if (x->type == PortType::OUTPUT) {
                LPort* target = edge->getTarget();
                if (!target || !target->getNode())
                    continue;
                if (ownGraph(target->getNode()) == &graph) {
                    record(edge, makeSegment(*edge, x->dummyPort.get(), target), graph, x->type);
                } else if (!parentNode || LGraphUtil::isDescendant(target->getNode(), parentNode)) {
                    // Both ends meet in this graph, through two crossing points of children.
                    for (const auto& y : contained) {
                        if (y == x || std::find(y->origEdges.begin(), y->origEdges.end(), edge) ==
                                          y->origEdges.end())
                            continue;
                        record(edge, makeSegment(*edge, x->dummyPort.get(), y->dummyPort.get()),
                               graph, x->type);
                        break;
                    }
                } else {
                    after(boundarySegment(graph, *parentNode, edge, x->dummyPort.get(),
                                          PortType::OUTPUT, current));
                }
            } else {
                // An input crossing whose source lies below another child gets no segment here:
                // the OUTPUT branch joins the two points, so a second segment would double it.
                LPort* source = edge->getSource();
                if (!source || !source->getNode())
                    continue;
                if (ownGraph(source->getNode()) == &graph) {
                    record(edge, makeSegment(*edge, source, x->dummyPort.get()), graph, x->type);
                } else if (parentNode && !LGraphUtil::isDescendant(source->getNode(), parentNode)) {
                    after(boundarySegment(graph, *parentNode, edge, x->dummyPort.get(),
                                          PortType::INPUT, current));
                }
            }
        }
    }
    placeCreated(graph, created, exported);
}

void CompoundGraphPreprocessor::connectOuter(LGraph& graph, LNode& parentNode,
                                             std::vector<ExternalPortRef>& exported) {
    std::vector<ExternalPortRef> created;
    const std::vector<LNodeRef> nodes = graph.layerlessNodes;
    for (const auto& node : nodes) {
        const std::vector<LPortRef> ports = node->ports;
        for (const auto& port : ports) {
            ExternalPortRef current;
            auto after = [&](const ExternalPortRef& result) {
                if (result != current)
                    created.push_back(result);
                if (result->exported)
                    current = result;
            };
            // A copy, because makeSegment attaches new segments to this same port while the loop
            // runs.
            const std::vector<LEdgeRef> outgoing = port->outgoingEdges;
            for (const auto& edge : outgoing) {
                LPort* source = edge->getSource();
                LPort* target = edge->getTarget();
                if (!source || !target)
                    continue;
                if (target->getNode() && LGraphUtil::isDescendant(target->getNode(), &parentNode))
                    continue;
                after(boundarySegment(graph, parentNode, edge, source, PortType::OUTPUT, current));
            }
            // Outgoing and incoming edges must not share a crossing, so merging starts afresh.
            current.reset();
            const std::vector<LEdgeRef> incoming = port->incomingEdges;
            for (const auto& edge : incoming) {
                LPort* source = edge->getSource();
                LPort* target = edge->getTarget();
                if (!source || !target)
                    continue;
                if (source->getNode() && LGraphUtil::isDescendant(source->getNode(), &parentNode))
                    continue;
                after(boundarySegment(graph, parentNode, edge, target, PortType::INPUT, current));
            }
        }
    }
    placeCreated(graph, created, exported);
}

// Takes edge from innerPort to the border of parentNode. The result is either current with the
// edge merged in or a new crossing; callers tell the two apart by comparing it with current.
ExternalPortRef CompoundGraphPreprocessor::boundarySegment(LGraph& graph, LNode& parentNode,
                                                           const LEdgeRef& edge, LPort* innerPort,
                                                           PortType type,
                                                           const ExternalPortRef& current) {
    bool merge = flag(graph, LayeredOptions::MERGE_HIERARCHY_EDGES);
    // border stays set only when the edge really ends at a port of parentNode. Such an edge goes
    // no further out, so it is neither merged nor exported.
    LPort* border = type == PortType::INPUT ? edge->getSource() : edge->getTarget();
    if (border && border->getNode() != &parentNode)
        border = nullptr;
    if (current && merge && !border) {
        // Merged edges share the crossing point and its segment, which must be as thick as the
        // thickest of them.
        current->origEdges.push_back(edge);
        // A missing thickness counts as 1, so merging edges with none, 3 and 2 gives 1, then 3,
        // then 3.
        double thickness =
            std::max(readDouble(*current->newEdge, LayeredOptions::EDGE_THICKNESS).value_or(1.0),
                     readDouble(*edge, LayeredOptions::EDGE_THICKNESS).value_or(1.0));
        current->newEdge->setProperty(LayeredOptions::EDGE_THICKNESS, thickness);
        record(edge, current->newEdge, graph, type);
        return current;
    }
    // The side stays undefined when the edge goes on outwards and the parent's constraints leave
    // sides open.
    PortSide side = PortSide::UNDEFINED;
    if (border)
        side = border->side;
    else if (fixedSideOrStricter(constraintsOf(parentNode)))
        side = type == PortType::INPUT ? PortSide::WEST : PortSide::EAST;
    LNodeRef dummy = boundaryDummy(graph, parentNode, type, side, *edge);
    // Only a parent that lies in a graph has an outer level to continue in. Otherwise no segment
    // is recorded, and a new result just carries the dummy for placeCreated.
    if (parentNode.graph.lock()) {
        LPort* dummyPort = dummy->ports.front().get();
        LEdgeRef segment = type == PortType::INPUT ? makeSegment(*edge, dummyPort, innerPort)
                                                   : makeSegment(*edge, innerPort, dummyPort);
        auto ext = std::make_shared<ExternalPort>();
        ext->origEdges = {edge};
        ext->newEdge = segment;
        ext->dummyNode = dummy;
        // The origin is the port on parentNode's border. Segments in this graph use the dummy's
        // own port, while the next graph out attaches to the origin, which links the two levels.
        LPort* origin = originPort(*dummy);
        ext->dummyPort = origin ? origin->shared() : LPort::create();
        ext->type = type;
        ext->exported = border == nullptr;
        record(edge, segment, graph, type);
        return ext;
    }
    if (current)
        return current;
    auto ext = std::make_shared<ExternalPort>();
    ext->origEdges = {edge};
    ext->newEdge = LEdge::create();
    ext->dummyNode = dummy;
    ext->dummyPort = LPort::create();
    ext->type = type;
    ext->exported = false;
    return ext;
}

LNodeRef CompoundGraphPreprocessor::boundaryDummy(LGraph& graph, LNode& parentNode, PortType type,
                                                  PortSide side, const LEdge& edge) {
    LPort* border = type == PortType::INPUT ? edge.getSource() : edge.getTarget();
    Direction direction = LGraphUtil::getDirection(graph);
    PortConstraints constraints = constraintsOf(parentNode);
    LNodeRef dummy;
    if (border && border->getNode() == &parentNode) {
        // All edges ending at the same parent port share one dummy, so it is looked up before one
        // is made.
        if (auto it = dummyNodeMap.find(border); it != dummyNodeMap.end()) {
            dummy = it->second;
        } else {
            dummy = LGraphUtil::createExternalPortDummy(
                *border, constraints, side, netFlowOf(*border, parentNode), KVector(),
                *border->position, border->size, direction, graph);
            setOrigin(*dummy, border->shared());
            rememberDummy(border->shared(), dummy);
        }
    } else {
        // No real port exists yet, so a property holder stands in for it. Half the edge spacing
        // becomes its border offset: the default of 10 gives 5, and newParentPort reads the offset
        // back from the dummy.
        MapPropertyHolder holder;
        holder.setProperty(LayeredOptions::PORT_BORDER_OFFSET,
                           readDouble(graph, LayeredOptions::SPACING_EDGE_EDGE).value_or(10.0) / 2);
        dummy = LGraphUtil::createExternalPortDummy(
            holder, constraints, side, type == PortType::INPUT ? -1 : 1, KVector(), KVector(),
            std::make_shared<KVector>(), direction, graph);
        // A new port is made per call, so unmerged edges each get a crossing of their own. It is
        // remembered right away, because the dummy holds it only weakly.
        LPortRef port = newParentPort(parentNode, *dummy, type);
        setOrigin(*dummy, port);
        rememberDummy(port, dummy);
    }
    addGraphProperty(graph, GraphProperties::EXTERNAL_PORTS);
    // Stricter settings are lowered to fixedSide and looser ones to free: fixedOrder becomes
    // fixedSide, and fixedSide stays as it is on repeated calls.
    graph.setProperty(LayeredOptions::PORT_CONSTRAINTS, fixedSideOrStricter(constraintsOf(graph))
                                                            ? PortConstraints::fixedSide
                                                            : PortConstraints::free);
    return dummy;
}

void CompoundGraphPreprocessor::distributeLabelsAndDetach(LGraph& top) {
    CrossHierarchyEdgeComparator comparator(top);
    for (const auto& [edge, segments] : crossHierarchyMap->entries) {
        if (!edge->labels.empty()) {
            // Sorted from source to target, so index 0 is the tail end and the last index the head
            // end; the map's own order stays untouched.
            std::vector<CrossHierarchyEdge> sorted = segments;
            std::sort(sorted.begin(), sorted.end(), comparator);
            std::vector<std::size_t> moved;
            for (std::size_t i = 0; i < edge->labels.size(); ++i) {
                const LLabelRef& label = edge->labels[i];
                auto placement =
                    valueOf(*label, LayeredOptions::EDGE_LABELS_PLACEMENT).as<EdgeLabelPlacement>();
                if (!placement)
                    continue;
                std::size_t chosen = 0;
                switch (*placement) {
                case EdgeLabelPlacement::tail:
                    chosen = 0;
                    break;
                case EdgeLabelPlacement::head:
                    chosen = sorted.size() - 1;
                    break;
                case EdgeLabelPlacement::center: {
                    // A center label goes to the segment just before the first INPUT one. With
                    // types OUTPUT, OUTPUT, INPUT, INPUT, k is 2 and segment 1 is chosen; without
                    // any INPUT the last one is used, and with INPUT first the index stays at 0.
                    auto input = std::find_if(sorted.begin(), sorted.end(), [](const auto& s) {
                        return s.type == PortType::INPUT;
                    });
                    if (input == sorted.end()) {
                        chosen = sorted.size() - 1;
                    } else {
                        auto k = static_cast<std::size_t>(input - sorted.begin());
                        chosen = k == 0 ? 0 : k - 1;
                    }
                    break;
                }
                }
                LEdge& segment = *sorted[chosen].newEdge;
                segment.labels.push_back(label);
                if (LPort* source = segment.getSource())
                    if (LNode* node = source->getNode())
                        if (LGraph* g = ownGraph(node)) {
                            addGraphProperty(*g, GraphProperties::END_LABELS);
                            addGraphProperty(*g, GraphProperties::CENTER_LABELS);
                        }
                moved.push_back(i);
                // Weak: the label ends up on the edge it names, which must not own itself.
                label->setProperty(InternalProperties::ORIGINAL_LABEL_EDGE, weakValue(edge));
            }
            // Erasing from the back keeps the remaining indices valid: for 0 and 2, entry 2 goes
            // first and 0 still names the same label.
            for (auto it = moved.rbegin(); it != moved.rend(); ++it)
                edge->labels.erase(edge->labels.begin() + static_cast<std::ptrdiff_t>(*it));
        }
        // The map keeps the detached edge alive until the postprocessor attaches it again.
        edge->setSource(nullptr);
        edge->setTarget(nullptr);
    }
}

void CompoundGraphPreprocessor::finishHierarchicalPorts() {
    for (const auto& [port, dummy] : portToNodeEntries) {
        setOrigin(*dummy, port);
        // The port holds its dummy strongly while the dummy names the port weakly, so the pair
        // forms no ownership cycle.
        port->setProperty(InternalProperties::PORT_DUMMY, Value(dummy));
        port->setProperty(InternalProperties::INSIDE_CONNECTIONS, true);
        // The side stored on the dummy wins, so the port on the outer node and the dummy inside
        // agree.
        if (const Value* stored = dummy->find(InternalProperties::EXT_PORT_SIDE.id()))
            if (auto side = stored->as<PortSide>())
                port->setSide(*side);
        if (LNode* node = port->getNode()) {
            // With the sides settled above, the outer node is held to them, and its graph is
            // marked as having ports that are not free.
            node->setProperty(LayeredOptions::PORT_CONSTRAINTS, PortConstraints::fixedSide);
            if (LGraph* g = ownGraph(node))
                addGraphProperty(*g, GraphProperties::NON_FREE_PORTS);
        }
    }
}

} // namespace layout
