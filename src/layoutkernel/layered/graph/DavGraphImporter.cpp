/*
 * Turns a kernel graph of nodes, ports, edges and labels into the LGraph that the layered
 * algorithm works on. importGraph first checks the edges, then builds the top graph with dummies
 * for its own ports, and finally imports nodes before edges, either for one level or for the
 * nested tree. nodeAndPortMap links these steps: importing nodes and ports fills it, and
 * transformEdge looks up its ends there. Imported elements refer back to their kernel counterparts
 * through ORIGIN. The import also writes to the kernel graph: model orders, port sides, border
 * offsets and port constraints.
 */
#include "layoutkernel/layered/graph/DavGraphImporter.hpp"

#include "layoutkernel/core/CoreOptions.hpp"
#include "layoutkernel/core/DAVError.hpp"
#include "layoutkernel/core/LayoutAlgorithmData.hpp"
#include "layoutkernel/core/graph/DavGraphUtil.hpp"
#include "layoutkernel/core/graph/DavUtil.hpp"
#include "layoutkernel/layered/graph/InternalProperties.hpp"
#include "layoutkernel/layered/graph/LGraphUtil.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"

#include <deque>
#include <set>

namespace layout {

namespace {

const Property<Value> LABEL_MANAGER{"org.zeroduz.dav.labels.labelManager"};

// A flag that yields no value reads as false.
bool importFlag(const IPropertyHolder& holder, const Property<bool>& property) {
    auto v = holder.getProperty(property);
    return v && *v;
}

// Constraints that yield no value count as not fixed.
bool sideFixed(const std::optional<PortConstraints>& c) {
    return c && isSideFixed(*c);
}

/// Whether ancestor lies strictly above node on its parent chain.
bool hasStrictAncestor(const DavNode* node, const DavNode* ancestor) {
    for (const DavNode* up = node ? node->parent() : nullptr; up; up = up->parent())
        if (up == ancestor)
            return true;
    return false;
}

// A direction without a side falls back to EAST, and inputSide then gives the side opposite to
// that.
PortSide outputSide(Direction d) {
    PortSide side = portSideFromDirection(d);
    return side == PortSide::UNDEFINED ? PortSide::EAST : side;
}

PortSide inputSide(Direction d) {
    return opposed(outputSide(d));
}

Direction importedDirection(const LGraph& graph) {
    return enumOption<Direction>(graph, LayeredOptions::DIRECTION).value_or(Direction::UNDEFINED);
}

void copyLabel(LLabel& label, const DavLabel& kernel) {
    label.size->set(kernel.width, kernel.height);
    label.position->set(kernel.x, kernel.y);
}

// A label with empty text is treated like one excluded from layout: no LLabel is made for it.
bool skipLabel(const DavLabel& label) {
    return importFlag(label, LayeredOptions::NO_LAYOUT) || label.text.empty();
}

} // namespace

// A port stands for the node that owns it, so an end at a port of the imported graph resolves to
// the graph itself. Gives null for an end that is neither a node nor a port.
DavNode* nodeOfEnd(DavConnectableShape* end) {
    if (auto* node = dynamic_cast<DavNode*>(end))
        return node;
    if (auto* port = dynamic_cast<DavPort*>(end))
        return port->parent();
    return nullptr;
}

// ---------------------------------------------------------------------------------------------

const DavNode* KernelTreeUtil::getRootContainer(const DavNode* node) {
    // A node without a parent is its own root, and null is handed back as null.
    while (node && node->parent())
        node = node->parent();
    return node;
}

// Unlike hasStrictAncestor, this counts a node as its own ancestor.
bool KernelTreeUtil::isAncestor(const DavNode* ancestor, const DavNode* node) {
    if (!ancestor || !node)
        return false;
    for (const DavNode* n = node; n; n = n->parent())
        if (n == ancestor)
            return true;
    return false;
}

// ---------------------------------------------------------------------------------------------

void DavGraphImporter::checkEdgeValidity(const DavEdge& edge) {
    // The two empty checks matter to callers that go on to read sources.front() and
    // targets.front().
    if (edge.sources.empty())
        throw DAVError::runtimeError("Edges must have a source.");
    if (edge.targets.empty())
        throw DAVError::runtimeError("Edges must have a target.");
    if (edge.isHyperedge())
        throw DAVError::runtimeError("Hyperedges are not supported.");
}

// Selects edges by the same tests as importFlatGraph. The two must stay in step, or an edge could
// be refused there after model orders were already written. Missing ends are refused on each
// contained edge, hyperedges only where the edge would be transformed.
void DavGraphImporter::checkAllEdges(const DavNode& graph) {
    // Every edge is checked before the import reads its ends or writes model orders and port
    // sides onto the kernel graph, so a refused request leaves the caller's graph as it was.
    // Edges at the graph's own ports that another node lists are that node's: the external-port
    // analysis passes over an end-less one.
    bool insideLoops = importFlag(graph, LayeredOptions::INSIDE_SELF_LOOPS_ACTIVATE);
    for (const auto& edge : graph.containedEdges) {
        if (edge->sources.empty())
            throw DAVError::runtimeError("Edges must have a source.");
        if (edge->targets.empty())
            throw DAVError::runtimeError("Edges must have a target.");
        // Placed after the end checks because importFlatGraph reads both ends before it looks at
        // this flag, so even an excluded edge must have them.
        if (importFlag(*edge, LayeredOptions::NO_LAYOUT))
            continue;
        DavNode* source = nodeOfEnd(edge->sources.front());
        DavNode* target = nodeOfEnd(edge->targets.front());
        // An inside self loop of a child belongs to the child's own content. It is passed over
        // here and picked up through the parent's edges when that child is the graph being
        // imported.
        bool insideLoop =
            source && importFlag(*source, LayeredOptions::INSIDE_SELF_LOOPS_ACTIVATE) &&
            edge->isSelfloop() && importFlag(*edge, LayeredOptions::INSIDE_SELF_LOOPS_YO);
        bool siblings =
            source && target && source->parent() == &graph && target->parent() == &graph;
        // Edges between a child and one of the graph's own ports land here, since nodeOfEnd maps
        // such a port to the graph.
        bool toGraph = (source && source->parent() == &graph && target == &graph) ||
                       (source == &graph && target && target->parent() == &graph);
        if (!insideLoop && (siblings || toGraph))
            checkEdgeValidity(*edge);
    }
    // The graph's own inside self loops are contained in its parent, so they have to be looked for
    // there.
    if (DavNode* parent = graph.parent(); parent && insideLoops)
        for (const auto& edge : parent->containedEdges) {
            if (edge->sources.empty())
                throw DAVError::runtimeError("Edges must have a source.");
            if (nodeOfEnd(edge->sources.front()) == &graph && edge->isSelfloop() &&
                importFlag(*edge, LayeredOptions::INSIDE_SELF_LOOPS_YO))
                checkEdgeValidity(*edge);
        }
}

// The order of steps matters. Checks come before the first write, port sides are settled before
// the port dummies read them, and the graph's property set is stored before nodes and edges are
// imported.
LGraphRef DavGraphImporter::importGraph(DavNode& graph) {
    bool hierarchical = enumOption<HierarchyHandling>(graph, LayeredOptions::HIERARCHY_HANDLING) ==
                        HierarchyHandling::includeChildren;
    checkAllEdges(graph);
    if (hierarchical)
        checkHierarchyEdges(graph);
    auto layeredGraph = createLGraph(graph);
    for (const auto& port : graph.ports)
        ensureDefinedPortSide(*layeredGraph, *port);
    GraphPropertiesSet props = graphPropertiesOf(*layeredGraph);
    checkExternalPorts(graph, props);
    if (props.has(GraphProperties::EXTERNAL_PORTS)) {
        // Stored now because making the dummies works on the layered graph and may add to its set.
        // The union after the loop keeps such additions together with the local ones.
        layeredGraph->setProperty(InternalProperties::GRAPH_PROPERTIES, props);
        for (const auto& port : graph.ports)
            transformExternalPort(graph, *layeredGraph, *port);
        props = graphPropertiesOf(*layeredGraph).unionWith(props);
    }
    if (shouldCalculateMinimumGraphSize(graph))
        calculateMinimumGraphSize(graph, *layeredGraph);
    if (importFlag(*layeredGraph, LayeredOptions::PARTITIONING_ACTIVATE))
        props.add(GraphProperties::PARTITIONS);
    // Must precede the import below. transformNode and transformEdge read this stored set, extend
    // it and store it again, so writing the local copy later would lose their additions.
    layeredGraph->setProperty(InternalProperties::GRAPH_PROPERTIES, props);
    if (hierarchical)
        importHierarchicalGraph(graph, *layeredGraph);
    else
        importFlatGraph(graph, *layeredGraph);
    return layeredGraph;
}

// Used for the top graph and for each nested graph, so both start with the same basis: the node's
// options, a link to the kernel node, an empty property set and the padding.
LGraphRef DavGraphImporter::createLGraph(DavNode& graph) {
    auto layeredGraph = LGraph::create();
    layeredGraph->copyProperties(graph);
    // An absent direction does not compare equal to UNDEFINED and is left absent;
    // importHierarchicalGraph fills it in for nested graphs.
    if (enumOption<Direction>(*layeredGraph, LayeredOptions::DIRECTION) == Direction::UNDEFINED)
        layeredGraph->setProperty(LayeredOptions::DIRECTION,
                                  LGraphUtil::getDirection(*layeredGraph));
    // A graph without a label manager of its own takes over the value found on the root of the
    // kernel tree, whatever its depth.
    if (!layeredGraph->hasProperty(LABEL_MANAGER))
        if (const DavNode* root = KernelTreeUtil::getRootContainer(&graph))
            layeredGraph->setProperty(LABEL_MANAGER, valueOf(*root, LABEL_MANAGER));
    layeredGraph->setProperty(InternalProperties::ORIGIN, kernelValue(graph.shared_from_this()));
    layeredGraph->setProperty(InternalProperties::GRAPH_PROPERTIES, GraphPropertiesSet{});
    // The option's padding is added to what the new graph already has, and the step is skipped
    // when the option holds no padding or a null pointer.
    if (auto padding =
            valueOf(*layeredGraph, LayeredOptions::PADDING).as<std::shared_ptr<DavPadding>>();
        padding && *padding)
        layeredGraph->padding->add(**padding);
    return layeredGraph;
}

// Imports a single level without descending into the children. All children come first, because
// transformEdge can connect only ends that are already in nodeAndPortMap.
void DavGraphImporter::importFlatGraph(DavNode& graph, LGraph& layeredGraph) {
    std::int64_t index = 0;
    std::set<std::int64_t> groupIds;
    for (const auto& child : graph.children) {
        // A skipped child gets no map entry and uses up no model order. An edge that ends at it
        // finds no node, and transformEdge then returns an unconnected edge.
        if (importFlag(*child, LayeredOptions::NO_LAYOUT))
            continue;
        if (needsModelOrder(*child)) {
            child->setProperty(InternalProperties::MODEL_ORDER, index++);
            // The set counts distinct ids: three children with ids 1, 1 and 2 make two groups. An
            // id that cannot be read as a number counts as group 0.
            if (child->hasProperty(
                    LayeredOptions::CONSIDER_MODEL_ORDER_GROUP_MODEL_ORDER_CYCLE_BREAKING_ID))
                groupIds.insert(
                    readInt(
                        *child,
                        LayeredOptions::CONSIDER_MODEL_ORDER_GROUP_MODEL_ORDER_CYCLE_BREAKING_ID)
                        .value_or(0));
        }
        transformNode(*child, layeredGraph);
    }
    // One past the highest order given: children numbered 0, 1 and 2 store 3.
    layeredGraph.setProperty(InternalProperties::MAX_MODEL_ORDER_NODES, index);
    layeredGraph.setProperty(InternalProperties::CB_NUM_MODEL_ORDER_GROUPS,
                             static_cast<std::int64_t>(groupIds.size()));

    std::int64_t edgeIndex = 0;
    bool numberEdges = needsModelOrderBasedOnParent(graph);
    for (const auto& edge : graph.containedEdges) {
        // Numbers are given before the filter below, so edges that are not imported use them up
        // too. If the second of three edges is filtered out, the others hold 0 and 2.
        if (numberEdges)
            edge->setProperty(InternalProperties::MODEL_ORDER, edgeIndex++);
        if (edge->sources.empty())
            throw DAVError::runtimeError("Edges must have a source.");
        if (edge->targets.empty())
            throw DAVError::runtimeError("Edges must have a target.");
        DavNode* source = nodeOfEnd(edge->sources.front());
        DavNode* target = nodeOfEnd(edge->targets.front());
        bool insideLoop =
            source && importFlag(*source, LayeredOptions::INSIDE_SELF_LOOPS_ACTIVATE) &&
            edge->isSelfloop() && importFlag(*edge, LayeredOptions::INSIDE_SELF_LOOPS_YO);
        bool siblings =
            source && target && source->parent() == &graph && target->parent() == &graph;
        bool toGraph = (source && source->parent() == &graph && target == &graph) ||
                       (source == &graph && target && target->parent() == &graph);
        // An edge whose two ends both resolve to the graph itself meets neither test and is not
        // imported by this loop.
        if (!importFlag(*edge, LayeredOptions::NO_LAYOUT) && !insideLoop && (siblings || toGraph))
            transformEdge(*edge, graph, layeredGraph);
    }

    // Inside self loops of the graph are contained in its parent but laid out in here. Both the
    // node and the edge must carry their flag, and these edges get no model order from this
    // method.
    if (DavNode* parent = graph.parent())
        for (const auto& edge : parent->containedEdges) {
            if (edge->sources.empty())
                throw DAVError::runtimeError("Edges must have a source.");
            if (nodeOfEnd(edge->sources.front()) == &graph && edge->isSelfloop() &&
                importFlag(graph, LayeredOptions::INSIDE_SELF_LOOPS_ACTIVATE) &&
                importFlag(*edge, LayeredOptions::INSIDE_SELF_LOOPS_YO))
                transformEdge(*edge, graph, layeredGraph);
        }
}

namespace {

// Decides whether a child can be nested in the parent's run. With no algorithm set the answer is
// yes; a resolved algorithm decides alone; otherwise the option's text must end with the layered
// id, so a longer name with a prefix matches too. An option that is not a string is compared as an
// empty name.
bool usesLayered(const DavNode& node) {
    const Value& algorithm = node.getProperty(std::string_view("org.zeroduz.dav.algorithm"));
    if (algorithm.isAbsent())
        return true;
    // The engine keeps a child whose algorithm resolves to the layered one (by a short name such
    // as "layered" too) in its parent's run and lays out none of its content on its own, so the
    // import must nest it as well; a plain node here would leave that content unplaced.
    if (auto resolved = node.getProperty(CoreOptions::RESOLVED_ALGORITHM); resolved && *resolved)
        return (*resolved)->getId() == LayeredOptions::ALGORITHM_ID;
    std::string name = algorithm.stringValue() ? *algorithm.stringValue() : std::string();
    const std::string suffix = LayeredOptions::ALGORITHM_ID;
    // The size test guards the subtraction, which would wrap around for a name shorter than the
    // id.
    return name.size() >= suffix.size() &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Any other handling, or none, answers false, so each level must ask for its children to be
// included.
bool includesChildren(const DavNode& node) {
    return valueOf(node, LayeredOptions::HIERARCHY_HANDLING).as<HierarchyHandling>() ==
           HierarchyHandling::includeChildren;
}

} // namespace

// Walks the tree with the descent rule of the edge phase in importHierarchicalGraph. The two must
// stay equal for each edge visited there to have been checked. Edges marked NO_LAYOUT are not
// exempt, unlike hyperedges of that kind in checkAllEdges.
void DavGraphImporter::checkHierarchyEdges(const DavNode& graph) {
    // The levels the edge phase will visit, checked before anything is imported or written.
    std::deque<const DavNode*> queue{&graph};
    while (!queue.empty()) {
        const DavNode* node = queue.front();
        queue.pop_front();
        for (const auto& edge : node->containedEdges)
            checkEdgeValidity(*edge);
        if (includesChildren(*node))
            for (const auto& child : node->children)
                if (usesLayered(*child) && includesChildren(*child))
                    queue.push_back(child.get());
    }
}

// Looking at outgoing edges is enough, since a self loop leaves the node it enters.
bool DavGraphImporter::hasInsideSelfLoops(const DavNode& node) {
    if (!importFlag(node, LayeredOptions::INSIDE_SELF_LOOPS_ACTIVATE))
        return false;
    for (DavEdge* edge : DavGraphUtil::outgoingEdgesWithPorts(node))
        if (edge->isSelfloop() && importFlag(*edge, LayeredOptions::INSIDE_SELF_LOOPS_YO))
            return true;
    return false;
}

// Finds the graph whose coordinate system applies to an edge whose ends have different parents:
// the one made for the edge's containing node. Null means there is no such graph to name, because
// the ends share a parent, the target lies inside the source, or the containing node has no nested
// graph.
LGraph* DavGraphImporter::findCoordinateSystemOrigin(const DavEdge& edge, const DavNode& graph,
                                                     LGraph& layeredGraph) {
    DavNode* source = nodeOfEnd(edge.sources.front());
    DavNode* target = nodeOfEnd(edge.targets.front());
    if ((source ? source->parent() : nullptr) == (target ? target->parent() : nullptr))
        return nullptr;
    // Applies in one direction only. An edge from a node up to its ancestor still goes on to the
    // lookup below.
    if (hasStrictAncestor(target, source))
        return nullptr;
    DavNode* containing = edge.containingNode();
    if (!containing)
        return nullptr;
    // The imported graph gets no LNode of its own, so the map cannot answer for it.
    if (containing == &graph)
        return &layeredGraph;
    auto it = nodeAndPortMap.find(containing);
    if (it == nodeAndPortMap.end())
        return nullptr;
    auto* lnode = dynamic_cast<LNode*>(it->second.get());
    return lnode ? lnode->nestedGraph.get() : nullptr;
}

// Works in two breadth-first passes, first nodes with their nested graphs, then edges. Parents are
// handled before their children, so graphOf finds the parent's nested graph by the time a child
// needs it. An edge may join any two levels, which is why no edge is made until the node pass is
// over.
void DavGraphImporter::importHierarchicalGraph(DavNode& graph, LGraph& layeredGraph) {
    Direction topDirection = enumOption<Direction>(layeredGraph, LayeredOptions::DIRECTION)
                                 .value_or(Direction::UNDEFINED);
    // One counter serves the whole tree. With top nodes A and B and a node C inside A, all
    // numbered, the breadth-first order gives A 0, B 1 and C 2.
    std::int64_t index = 0;
    std::set<std::int64_t> groupIds;
    std::deque<DavNode*> queue;
    for (const auto& child : graph.children)
        queue.push_back(child.get());
    // Falls back to the top graph for a node without a nested graph, which covers the imported
    // graph itself.
    auto graphOf = [this, &layeredGraph](const DavNode* node) -> LGraph& {
        if (node) {
            auto it = nodeAndPortMap.find(node);
            if (it != nodeAndPortMap.end())
                if (auto* lnode = dynamic_cast<LNode*>(it->second.get());
                    lnode && lnode->nestedGraph)
                    return *lnode->nestedGraph;
        }
        return layeredGraph;
    };
    while (!queue.empty()) {
        DavNode* node = queue.front();
        queue.pop_front();
        // Numbering comes before the NO_LAYOUT test, so here an excluded node does use up a
        // number, unlike in importFlatGraph.
        if (DavNode* parent = node->parent();
            parent && needsModelOrderBasedOnParent(*parent) &&
            !importFlag(*node, LayeredOptions::CONSIDER_MODEL_ORDER_NO_MODEL_ORDER)) {
            node->setProperty(InternalProperties::MODEL_ORDER, index++);
            if (node->hasProperty(
                    LayeredOptions::CONSIDER_MODEL_ORDER_GROUP_MODEL_ORDER_CYCLE_BREAKING_ID))
                groupIds.insert(
                    readInt(
                        *node,
                        LayeredOptions::CONSIDER_MODEL_ORDER_GROUP_MODEL_ORDER_CYCLE_BREAKING_ID)
                        .value_or(0));
        }
        // The children of an excluded node are not queued, so its whole subtree stays out of the
        // import.
        if (importFlag(*node, LayeredOptions::NO_LAYOUT))
            continue;
        LGraphRef nested;
        // A nested graph is made only for a node with something to lay out inside, which may be
        // just an inside self loop. Without one, the node's children are not visited and it is
        // imported as a plain node.
        if (includesChildren(*node) && usesLayered(*node) &&
            (!node->children.empty() || hasInsideSelfLoops(*node))) {
            nested = createLGraph(*node);
            // A nested graph that still has no direction after createLGraph follows the top graph.
            auto direction = enumOption<Direction>(*nested, LayeredOptions::DIRECTION);
            if (!direction || *direction == Direction::UNDEFINED)
                nested->setProperty(LayeredOptions::DIRECTION, topDirection);
            // These calls write port sides and constraints onto the kernel node and its ports, so
            // they must run before transformNode copies those options.
            if (shouldCalculateMinimumGraphSize(*node)) {
                for (const auto& port : node->ports)
                    ensureDefinedPortSide(*nested, *port);
                calculateMinimumGraphSize(*node, *nested);
            }
        }
        LNode& lnode = transformNode(*node, graphOf(node->parent()));
        // Both links are needed: graphOf goes down through nestedGraph, while
        // CrossHierarchyEdgeComparator::hierarchyLevel climbs through the parent node.
        if (nested) {
            lnode.setNestedGraph(nested);
            nested->setParentNode(&lnode);
            for (const auto& child : node->children)
                queue.push_back(child.get());
        }
    }
    layeredGraph.setProperty(InternalProperties::MAX_MODEL_ORDER_NODES, index);
    layeredGraph.setProperty(InternalProperties::CB_NUM_MODEL_ORDER_GROUPS,
                             static_cast<std::int64_t>(groupIds.size()));

    // Starts at the graph itself, whose contained edges count as the first level, and then enters
    // the levels that checkHierarchyEdges has covered.
    std::deque<DavNode*> edgeQueue{&graph};
    std::int64_t edgeIndex = 0;
    // The top graph alone decides whether edges are numbered, and one counter runs on through all
    // levels.
    bool numberEdges = needsModelOrderBasedOnParent(graph);
    while (!edgeQueue.empty()) {
        DavNode* node = edgeQueue.front();
        edgeQueue.pop_front();
        for (const auto& edge : node->containedEdges) {
            checkEdgeValidity(*edge);
            if (numberEdges)
                edge->setProperty(InternalProperties::MODEL_ORDER, edgeIndex++);
            DavNode* source = nodeOfEnd(edge->sources.front());
            DavNode* target = nodeOfEnd(edge->targets.front());
            // The edge has already taken its number. Only the end nodes themselves are tested; an
            // end deeper inside an excluded node has no map entry, and transformEdge then gives an
            // unconnected edge.
            if (importFlag(*edge, LayeredOptions::NO_LAYOUT) ||
                (source && importFlag(*source, LayeredOptions::NO_LAYOUT)) ||
                (target && importFlag(*target, LayeredOptions::NO_LAYOUT)))
                continue;
            // The edge goes into the graph it runs in. That is the containing node's graph by
            // default, the source's for an inside self loop or an edge to a descendant, and the
            // target's for an edge to an ancestor. An edge from compound node A to its child thus
            // goes into the graph nested in A.
            DavNode* parentNode = node;
            bool insideLoop = source && edge->isSelfloop() &&
                              importFlag(*source, LayeredOptions::INSIDE_SELF_LOOPS_ACTIVATE) &&
                              importFlag(*edge, LayeredOptions::INSIDE_SELF_LOOPS_YO);
            if (insideLoop || (source && hasStrictAncestor(target, source)))
                parentNode = source;
            else if (target && hasStrictAncestor(source, target))
                parentNode = target;
            auto ledge = transformEdge(*edge, *parentNode, graphOf(parentNode));
            // The origin is held weakly, as a shared pointer from an edge to a graph around it
            // could form a cycle. The empty value in the other case overwrites anything copied
            // from the kernel edge.
            if (LGraph* origin = findCoordinateSystemOrigin(*edge, graph, layeredGraph))
                ledge->setProperty(InternalProperties::COORDINATE_SYSTEM_ORIGIN,
                                   weakValue(origin->shared()));
            else
                ledge->setProperty(InternalProperties::COORDINATE_SYSTEM_ORIGIN, Value());
        }
        if (includesChildren(*node))
            for (const auto& child : node->children)
                if (usesLayered(*child) && includesChildren(*child))
                    edgeQueue.push_back(child.get());
    }
}

// The argument is the parent whose options ask for an order, not the element to be numbered. One
// matching option is enough, and the tests are independent of each other.
bool DavGraphImporter::needsModelOrderBasedOnParent(const DavNode& node) {
    using CB = CycleBreakingStrategy;
    if (auto cb = readEnumLenient<CB>(node, LayeredOptions::CYCLE_BREAKING_STRATEGY))
        if (*cb == CB::MODEL_ORDER || *cb == CB::GREEDY_MODEL_ORDER ||
            *cb == CB::SCC_CONNECTIVITY || *cb == CB::SCC_NODE_TYPE || *cb == CB::DFS_NODE_ORDER ||
            *cb == CB::BFS_NODE_ORDER)
            return true;
    if (auto l = readEnumLenient<LayeringStrategy>(node, LayeredOptions::LAYERING_STRATEGY))
        if (*l == LayeringStrategy::BF_MODEL_ORDER || *l == LayeringStrategy::DF_MODEL_ORDER)
            return true;
    if (auto p = readEnumLenient<NodePromotionStrategy>(
            node, LayeredOptions::LAYERING_NODE_PROMOTION_STRATEGY))
        if (*p == NodePromotionStrategy::MODEL_ORDER_LEFT_TO_RIGHT ||
            *p == NodePromotionStrategy::MODEL_ORDER_RIGHT_TO_LEFT)
            return true;
    if (auto o =
            readEnumLenient<OrderingStrategy>(node, LayeredOptions::CONSIDER_MODEL_ORDER_STRATEGY))
        if (*o != OrderingStrategy::NONE)
            return true;
    if (importFlag(node, LayeredOptions::CROSSING_MINIMIZATION_FORCE_NODE_MODEL_ORDER))
        return true;
    // The components ordering is any enumeration case; only its name NONE asks for nothing.
    const Value& components = valueOf(node, LayeredOptions::CONSIDER_MODEL_ORDER_COMPONENTS);
    // Text and enumeration values are compared by upper-cased name, so none and NONE both ask for
    // nothing. Values of other kinds are ignored.
    if ((components.isEnum() || components.isString()) &&
        upperCased(components.description()) != "NONE")
        return true;
    // Any weight other than zero counts, negative ones included; an unset one does not.
    for (const auto* influence :
         {&LayeredOptions::CONSIDER_MODEL_ORDER_CROSSING_COUNTER_NODE_INFLUENCE,
          &LayeredOptions::CONSIDER_MODEL_ORDER_CROSSING_COUNTER_PORT_INFLUENCE})
        if (auto v = readDouble(node, *influence); v && *v != 0)
            return true;
    return false;
}

// The node's own opt-out wins over the parent's request. A flag that yields no value means the
// node takes part.
bool DavGraphImporter::needsModelOrder(const DavNode& node) {
    const DavNode* parent = node.parent();
    if (!parent || !needsModelOrderBasedOnParent(*parent))
        return false;
    auto noModelOrder = node.getProperty(LayeredOptions::CONSIDER_MODEL_ORDER_NO_MODEL_ORDER);
    return noModelOrder ? !*noModelOrder : true;
}

// Adds the node with its ports and labels to layeredGraph. The returned reference points to an
// object held by layerlessNodes, and nodeAndPortMap holds it as well.
LNode& DavGraphImporter::transformNode(DavNode& node, LGraph& layeredGraph) {
    auto lnode = LNode::create(layeredGraph);
    lnode->copyProperties(node);
    lnode->setProperty(InternalProperties::ORIGIN, kernelValue(node.shared_from_this()));
    lnode->size->set(node.width, node.height);
    lnode->position->set(node.x, node.y);
    layeredGraph.layerlessNodes.push_back(lnode);
    nodeAndPortMap[&node] = lnode;
    // Depends on the kernel node's content alone, so the mark is also set in a flat import, where
    // no nested graph is made.
    if (!node.children.empty() || importFlag(node, LayeredOptions::INSIDE_SELF_LOOPS_ACTIVATE))
        lnode->setProperty(InternalProperties::COMPOUND_NODE, true);

    // A working copy: transformPort adds to it by reference, and it is stored on the graph at the
    // end of this method.
    GraphPropertiesSet props = graphPropertiesOf(layeredGraph);
    auto constraints = enumOption<PortConstraints>(*lnode, LayeredOptions::PORT_CONSTRAINTS);
    PortConstraints portConstraints = PortConstraints::undefined;
    // The LNode gets free in place of missing or undefined constraints, but transformPort is still
    // handed undefined, so it can tell this case from an explicit free.
    if (!constraints || *constraints == PortConstraints::undefined) {
        lnode->setProperty(LayeredOptions::PORT_CONSTRAINTS, PortConstraints::free);
    } else {
        portConstraints = *constraints;
        if (*constraints != PortConstraints::free)
            props.add(GraphProperties::NON_FREE_PORTS);
    }
    Direction direction = importedDirection(layeredGraph);
    // Ports need a definite direction. The fallback stays local and is not written to the graph.
    if (direction == Direction::UNDEFINED)
        direction = Direction::RIGHT;

    std::int64_t portIndex = 0;
    bool numberPorts = node.parent() && needsModelOrderBasedOnParent(*node.parent()) &&
                       !importFlag(node, LayeredOptions::CONSIDER_MODEL_ORDER_NO_MODEL_ORDER);
    // Numbering comes before the NO_LAYOUT test, so with the second of three ports excluded, the
    // others hold 0 and 2.
    for (const auto& port : node.ports) {
        if (numberPorts)
            port->setProperty(InternalProperties::MODEL_ORDER, portIndex++);
        if (importFlag(*port, LayeredOptions::NO_LAYOUT))
            continue;
        transformPort(*port, *lnode, props, direction, portConstraints);
    }
    for (const auto& label : node.labels)
        if (!skipLabel(*label))
            lnode->labels.push_back(transformLabel(*label));
    if (importFlag(*lnode, LayeredOptions::COMMENT_BOX))
        props.add(GraphProperties::COMMENTS);
    // Overrides the constraints read above. The ports already exist by now and were set up with
    // the original constraints.
    if (importFlag(*lnode, LayeredOptions::HYPERNODE)) {
        props.add(GraphProperties::HYPERNODES);
        props.add(GraphProperties::HYPEREDGES);
        lnode->setProperty(LayeredOptions::PORT_CONSTRAINTS, PortConstraints::free);
    }
    layeredGraph.setProperty(InternalProperties::GRAPH_PROPERTIES, props);
    return *lnode;
}

// Ports come here from transformNode, which has already chosen a direction. Flags found on the way
// go into graphProperties, which the caller stores.
LPort& DavGraphImporter::transformPort(DavPort& port, LNode& node,
                                       GraphPropertiesSet& graphProperties,
                                       Direction layoutDirection, PortConstraints portConstraints) {
    auto lport = LPort::create();
    lport->copyProperties(port);
    lport->side =
        enumOption<PortSide>(port, LayeredOptions::PORT_SIDE).value_or(PortSide::UNDEFINED);
    lport->setProperty(InternalProperties::ORIGIN, kernelValue(port.shared_from_this()));
    lport->setNode(&node);
    lport->size->set(port.width, port.height);
    lport->position->set(port.x, port.y);
    nodeAndPortMap[&port] = lport;

    // Tells whether the port has an edge running inside its node. A far end at any depth below the
    // node counts, at every source and target; failing that, an outgoing self loop marked to run
    // inside does.
    bool inside = false;
    if (DavNode* parent = port.parent()) {
        for (DavEdge* edge : port.outgoingEdges)
            for (DavConnectableShape* t : edge->targets)
                inside = inside || hasStrictAncestor(nodeOfEnd(t), parent);
        for (DavEdge* edge : port.incomingEdges)
            for (DavConnectableShape* s : edge->sources)
                inside = inside || hasStrictAncestor(nodeOfEnd(s), parent);
        if (!inside)
            for (DavEdge* edge : port.outgoingEdges)
                inside = inside || (edge->isSelfloop() &&
                                    importFlag(*edge, LayeredOptions::INSIDE_SELF_LOOPS_YO));
    }
    lport->setProperty(InternalProperties::INSIDE_CONNECTIONS, inside);

    // Passed on as a pointer, where null says that the port has no anchor.
    std::optional<KVector> anchor;
    if (auto a = valueOf(port, LayeredOptions::PORT_ANCHOR).as<std::shared_ptr<KVector>>(); a && *a)
        anchor = **a;
    LGraphUtil::initializePort(*lport, portConstraints, layoutDirection,
                               anchor ? &*anchor : nullptr);
    for (const auto& label : port.labels)
        if (!skipLabel(*label))
            lport->labels.push_back(transformLabel(*label));
    // The side is taken from the LPort after initializePort rather than from the option, so a side
    // settled there counts. With direction RIGHT, a NORTH or SOUTH port sets the flag; with DOWN,
    // an EAST or WEST one does.
    bool horizontal = layoutDirection == Direction::RIGHT || layoutDirection == Direction::LEFT;
    bool vertical = layoutDirection == Direction::DOWN || layoutDirection == Direction::UP;
    PortSide side = lport->side;
    if ((horizontal && (side == PortSide::NORTH || side == PortSide::SOUTH)) ||
        (vertical && (side == PortSide::EAST || side == PortSide::WEST)))
        graphProperties.add(GraphProperties::NORTH_SOUTH_PORTS);
    return *lport;
}

// The kernel node graph fixes the coordinate system for section points, while layeredGraph is
// where property flags are recorded. If either end node is not in the map, the result is a bare
// edge without ends, options or ORIGIN.
LEdgeRef DavGraphImporter::transformEdge(DavEdge& edge, DavNode& graph, LGraph& layeredGraph) {
    checkEdgeValidity(edge);
    DavConnectableShape* sourceShape = edge.sources.front();
    DavConnectableShape* targetShape = edge.targets.front();
    DavNode* sourceNode = nodeOfEnd(sourceShape);
    DavNode* targetNode = nodeOfEnd(targetShape);
    // Of several sections, the first alone supplies end points and bend points.
    DavEdgeSection* section = edge.sections.empty() ? nullptr : edge.sections.front().get();

    auto lookup = [this](const void* key) -> LGraphElement* {
        auto it = nodeAndPortMap.find(key);
        return it == nodeAndPortMap.end() ? nullptr : it->second.get();
    };
    auto* lsource = dynamic_cast<LNode*>(lookup(sourceNode));
    auto* ltarget = dynamic_cast<LNode*>(lookup(targetNode));
    LPort* sourcePort = nullptr;
    LPort* targetPort = nullptr;
    // A port of the imported graph maps to a dummy node instead of an LPort. The dummy's first
    // port becomes the end and the dummy replaces the node, which matters because the imported
    // graph itself has no map entry. The target is handled the same way.
    if (dynamic_cast<DavPort*>(sourceShape)) {
        LGraphElement* entry = lookup(sourceShape);
        if (auto* p = dynamic_cast<LPort*>(entry)) {
            sourcePort = p;
        } else if (auto* dummy = dynamic_cast<LNode*>(entry); dummy && !dummy->ports.empty()) {
            sourcePort = dummy->ports.front().get();
            lsource = dummy;
        }
    }
    if (dynamic_cast<DavPort*>(targetShape)) {
        LGraphElement* entry = lookup(targetShape);
        if (auto* p = dynamic_cast<LPort*>(entry)) {
            targetPort = p;
        } else if (auto* dummy = dynamic_cast<LNode*>(entry); dummy && !dummy->ports.empty()) {
            targetPort = dummy->ports.front().get();
            ltarget = dummy;
        }
    }
    if (!lsource || !ltarget)
        return LEdge::create();

    auto ledge = LEdge::create();
    ledge->copyProperties(edge);
    ledge->setProperty(InternalProperties::ORIGIN, kernelValue(edge.shared_from_this()));
    // Junction points copied along from the kernel edge are dropped, so the imported edge starts
    // with none.
    ledge->setProperty(LayeredOptions::JUNCTION_POINTS, Value());
    GraphPropertiesSet props = graphPropertiesOf(layeredGraph);
    // Compared after dummies were put in, so an edge between two different ports of the imported
    // graph is not taken for a self loop.
    if (lsource == ltarget)
        props.add(GraphProperties::SELF_LOOPS);

    // Section points are relative to the edge's containing node, which may be on another level
    // than graph, so they pass through absolute coordinates.
    auto convert = [&](double x, double y) {
        KVector point(x, y);
        DavUtil::toAbsolute(point, edge.containingNode());
        DavUtil::toRelative(point, &graph);
        return point;
    };
    // Reached for an end at a node and also for a port without a map entry, such as one excluded
    // from layout. The drawn start point is passed on just when the node's port sides are fixed.
    if (!sourcePort) {
        PortType type = PortType::OUTPUT;
        std::optional<KVector> point;
        if (section &&
            sideFixed(enumOption<PortConstraints>(*lsource, LayeredOptions::PORT_CONSTRAINTS))) {
            point = convert(section->startX, section->startY);
            // An edge to a descendant runs inwards, so its port takes flow in as seen from
            // outside. In the hierarchical import graph is then the source node itself, so the
            // point is relative to it, and adding the node's position moves it into the
            // coordinates in which the node is placed.
            if (hasStrictAncestor(targetNode, sourceNode)) {
                type = PortType::INPUT;
                point->add(*lsource->position);
            }
        }
        sourcePort = &LGraphUtil::createPort(*lsource, point, type, layeredGraph);
    }
    if (!targetPort) {
        std::optional<KVector> point;
        if (section &&
            sideFixed(enumOption<PortConstraints>(*ltarget, LayeredOptions::PORT_CONSTRAINTS)))
            point = convert(section->endX, section->endY);
        // The target may lie in another graph than the edge, so the port is created with the
        // target's own graph where there is one.
        LGraph* targetGraph = ltarget->graph.lock().get();
        targetPort = &LGraphUtil::createPort(*ltarget, point, PortType::INPUT,
                                             targetGraph ? *targetGraph : layeredGraph);
    }
    ledge->setSource(sourcePort);
    ledge->setTarget(targetPort);
    // Creating ports may have recorded north/south ports on the graph meanwhile.
    props = props.unionWith(graphPropertiesOf(layeredGraph));
    // This edge is already attached and counts itself, so one earlier edge in the same direction
    // at either port is enough.
    if (sourcePort->incomingEdges.size() > 1 || sourcePort->outgoingEdges.size() > 1 ||
        targetPort->incomingEdges.size() > 1 || targetPort->outgoingEdges.size() > 1)
        props.add(GraphProperties::HYPEREDGES);
    for (const auto& label : edge.labels) {
        if (skipLabel(*label))
            continue;
        auto llabel = transformLabel(*label);
        ledge->labels.push_back(llabel);
        // A label without a placement, or with one other than head or tail, is made a centre
        // label. The choice is written onto the LLabel, so it agrees with the flag set on the
        // graph.
        auto placement =
            enumOption<EdgeLabelPlacement>(*llabel, LayeredOptions::EDGE_LABELS_PLACEMENT);
        if (placement == EdgeLabelPlacement::head || placement == EdgeLabelPlacement::tail) {
            props.add(GraphProperties::END_LABELS);
        } else {
            props.add(GraphProperties::CENTER_LABELS);
            llabel->setProperty(LayeredOptions::EDGE_LABELS_PLACEMENT, EdgeLabelPlacement::center);
        }
    }
    layeredGraph.setProperty(InternalProperties::GRAPH_PROPERTIES, props);
    // Old bend points are carried over just where an interactive strategy for crossing
    // minimization or node placement is set on the graph. The edge gets its own clone of the
    // chain.
    if (section && !section->bendPoints.empty() &&
        (readEnumLenient<CrossingMinimizationStrategy>(
             layeredGraph, LayeredOptions::CROSSING_MINIMIZATION_STRATEGY) ==
             CrossingMinimizationStrategy::INTERACTIVE ||
         readEnumLenient<NodePlacementStrategy>(layeredGraph,
                                                LayeredOptions::NODE_PLACEMENT_STRATEGY) ==
             NodePlacementStrategy::INTERACTIVE))
        ledge->setProperty(InternalProperties::ORIGINAL_BENDPOINTS,
                           DavUtil::createVectorChain(*section)->clone());
    return ledge;
}

// Callers run skipLabel first; no filtering happens here.
LLabelRef DavGraphImporter::transformLabel(DavLabel& label) {
    auto llabel = LLabel::create(label.text);
    llabel->copyProperties(label);
    llabel->setProperty(InternalProperties::ORIGIN, kernelValue(label.shared_from_this()));
    copyLabel(*llabel, label);
    return llabel;
}

// ---------------------------------------------------------------------------------------------
// The graph's own ports

void DavGraphImporter::ensureDefinedPortSide(LGraph& layeredGraph, DavPort& port) {
    // Without fixed sides, the port's own side is overruled by its net flow. With direction RIGHT,
    // one input and one output give 0, below 1, so the port goes to the input side; two outputs
    // and one input give 1, so it goes to the output side.
    Direction direction = importedDirection(layeredGraph);
    PortSide side =
        enumOption<PortSide>(port, LayeredOptions::PORT_SIDE).value_or(PortSide::UNDEFINED);
    auto constraints = enumOption<PortConstraints>(layeredGraph, LayeredOptions::PORT_CONSTRAINTS);
    if (!sideFixed(constraints)) {
        side = calculateNetFlow(port) < 1 ? inputSide(direction) : outputSide(direction);
    } else if (side == PortSide::UNDEFINED) {
        // With fixed sides, a missing side is worked out from the port's position, and the output
        // side serves if that gives none.
        side = DavUtil::calcPortSide(port, direction == Direction::UNDEFINED ? Direction::RIGHT
                                                                             : direction);
        if (side == PortSide::UNDEFINED)
            side = outputSide(direction);
    }
    // Written onto the kernel port, because transformPort and transformExternalPort read the side
    // from there.
    port.setProperty(LayeredOptions::PORT_SIDE, side);
}

// Gives outputs minus inputs, counted as flow through the border of the port's node. An edge from
// a child to the port and one from the port on to an outside node both carry flow out, so together
// they give 2.
int DavGraphImporter::calculateNetFlow(const DavPort& port) {
    const DavNode* node = port.parent();
    if (!node)
        return 0;
    bool insideLoops = importFlag(*node, LayeredOptions::INSIDE_SELF_LOOPS_ACTIVATE);
    int outputs = 0, inputs = 0;
    auto classify = [&](DavEdge& edge, DavConnectableShape* farEnd, bool outgoing) {
        bool selfLoop = edge.isSelfloop();
        bool insideLoop =
            selfLoop && insideLoops && importFlag(edge, LayeredOptions::INSIDE_SELF_LOOPS_YO);
        DavNode* far = nodeOfEnd(farEnd);
        bool towardsInside = far && (far == node || far->parent() == node);
        bool asInput;
        // Edges on the inner side of the border swap roles: one leaving the port inwards brings
        // flow in. Ordinary self loops are tested before towardsInside because their far end is
        // the node itself and would pass that test.
        if (insideLoop)
            asInput = outgoing;
        else if (selfLoop)
            asInput = !outgoing;
        else if (towardsInside)
            asInput = outgoing;
        else
            asInput = !outgoing;
        (asInput ? inputs : outputs)++;
    };
    for (DavEdge* edge : port.outgoingEdges)
        if (!edge->targets.empty())
            classify(*edge, edge->targets.front(), true);
    for (DavEdge* edge : port.incomingEdges)
        if (!edge->sources.empty())
            classify(*edge, edge->sources.front(), false);
    return outputs - inputs;
}

// Decides whether the graph needs port dummies at all. One qualifying port is enough, since
// importGraph then makes a dummy for each of the graph's ports.
void DavGraphImporter::checkExternalPorts(const DavNode& graph,
                                          GraphPropertiesSet& graphProperties) {
    bool insideLoops = importFlag(graph, LayeredOptions::INSIDE_SELF_LOOPS_ACTIVATE);
    auto placement = enumOption<PortLabelPlacement>(graph, LayeredOptions::PORT_LABELS_PLACEMENT);
    bool labelsInside = placement && placement->contains(PortLabelPlacement::inside());
    bool external = false, hyper = false;
    for (const auto& port : graph.ports) {
        int connecting = 0;
        for (DavEdge* edge : DavGraphUtil::incidentEdges(*port)) {
            // Two connections settle both questions, so further edges need not be looked at.
            if (connecting >= 2)
                break;
            // The far end is the first shape on the side of the edge where this port is not
            // listed. An empty list gives no far node, so such an edge counts only as an inside
            // self loop.
            bool isSource = std::find(edge->sources.begin(), edge->sources.end(), port.get()) !=
                            edge->sources.end();
            const auto& farList = isSource ? edge->targets : edge->sources;
            DavNode* far = farList.empty() ? nullptr : nodeOfEnd(farList.front());
            bool insideLoop = insideLoops && edge->isSelfloop() &&
                              importFlag(*edge, LayeredOptions::INSIDE_SELF_LOOPS_YO);
            if (insideLoop || (far && far->parent() == &graph))
                ++connecting;
        }
        if (connecting >= 1)
            external = true;
        if (connecting >= 2)
            hyper = true;
        // A port without inner edges still needs a dummy when its labels are placed inside,
        // because the dummy's port carries them.
        if (connecting == 0 && labelsInside && !port->labels.empty())
            external = true;
    }
    if (external)
        graphProperties.add(GraphProperties::EXTERNAL_PORTS);
    if (hyper)
        graphProperties.add(GraphProperties::HYPEREDGES);
}

// Makes the dummy node that stands for one of the graph's own ports within the layout. The map
// entry is that node and not an LPort, which is how transformEdge recognizes such a port.
void DavGraphImporter::transformExternalPort(DavNode& graph, LGraph& layeredGraph, DavPort& port) {
    KVector centre(port.x + port.width / 2, port.y + port.height / 2);
    int netFlow = calculateNetFlow(port);
    PortConstraints constraints =
        enumOption<PortConstraints>(graph, LayeredOptions::PORT_CONSTRAINTS)
            .value_or(PortConstraints::undefined);
    Direction direction = importedDirection(layeredGraph);
    Direction effective = direction == Direction::UNDEFINED ? Direction::RIGHT : direction;
    PortSide side =
        enumOption<PortSide>(port, LayeredOptions::PORT_SIDE).value_or(PortSide::UNDEFINED);
    // importGraph has run ensureDefinedPortSide by now, so this is a fallback for a port that
    // arrives without a side.
    if (side == PortSide::UNDEFINED) {
        side = DavUtil::calcPortSide(port, effective);
        if (side == PortSide::UNDEFINED)
            side = portSideFromDirection(direction);
        port.setProperty(LayeredOptions::PORT_SIDE, side);
    }
    // An offset already set is kept. A port at exactly (0, 0) gets 0 without any calculation.
    if (!port.hasProperty(LayeredOptions::PORT_BORDER_OFFSET))
        port.setProperty(LayeredOptions::PORT_BORDER_OFFSET,
                         port.x == 0 && port.y == 0 ? 0.0 : DavUtil::calcPortOffset(port, side));
    auto dummy = LGraphUtil::createExternalPortDummy(
        port, constraints, side, netFlow, KVector(graph.width, graph.height), centre,
        std::make_shared<KVector>(port.width, port.height), effective, layeredGraph);
    dummy->setProperty(InternalProperties::ORIGIN, kernelValue(port.shared_from_this()));
    LPort& dummyPort = *dummy->ports.front();
    dummyPort.connectedToExternalNodes = isConnectedToExternalNodes(port);
    dummy->setProperty(LayeredOptions::PORT_LABELS_PLACEMENT, PortLabelPlacement::outside());

    auto placement = enumOption<PortLabelPlacement>(graph, LayeredOptions::PORT_LABELS_PLACEMENT);
    bool inside = placement && placement->contains(PortLabelPlacement::inside());
    bool fixed = !placement || PortLabelPlacement::isFixed(*placement);
    for (const auto& label : port.labels) {
        if (skipLabel(*label))
            continue;
        auto llabel = transformLabel(*label);
        dummyPort.labels.push_back(llabel);
        if (inside)
            continue;
        bool vertical = side == PortSide::NORTH || side == PortSide::SOUTH;
        bool horizontal = side == PortSide::EAST || side == PortSide::WEST;
        double reserved = 0;
        // An outside label takes up no room in the graph except where it overlaps the port. For a
        // NORTH port of height 10 and a label at y 6 with height 8, min(10, 14) - 6 reserves 4; a
        // label at y -20 gives a negative value, which becomes 0. Placements that are not fixed
        // reserve nothing.
        if (fixed) {
            if (vertical)
                reserved = std::max(0.0, std::min(port.height, label->y + label->height) -
                                             std::max(0.0, label->y));
            else if (horizontal)
                reserved = std::max(0.0, std::min(port.width, label->x + label->width) -
                                             std::max(0.0, label->x));
        }
        // Only the extent across the border is cut down; along the border the label keeps its
        // size.
        if (vertical)
            llabel->size->y = reserved;
        else if (horizontal)
            llabel->size->x = reserved;
    }
    // The spacings come from the graph's parent and not from the graph. A root graph has no
    // parent, so its dummies get none here.
    if (DavNode* parent = graph.parent())
        for (const auto* option :
             {static_cast<const IProperty*>(&LayeredOptions::SPACING_LABEL_PORT_HORIZONTAL),
              static_cast<const IProperty*>(&LayeredOptions::SPACING_LABEL_PORT_VERTICAL),
              static_cast<const IProperty*>(&LayeredOptions::SPACING_LABEL_LABEL)})
            dummy->setProperty(*option, valueOf(*parent, *option));
    layeredGraph.layerlessNodes.push_back(dummy);
    nodeAndPortMap[&port] = dummy;
}

bool DavGraphImporter::isConnectedToExternalNodes(const DavPort& port) {
    // True once one edge's far end is not strictly below the port's node. The climb starts at the
    // far node's parent, so an end at the node itself, as in a self loop, counts as leading out.
    const DavNode* node = port.parent();
    if (!node)
        return false;
    auto leadsOut = [node](DavConnectableShape* end) {
        DavNode* far = nodeOfEnd(end);
        for (const DavNode* up = far ? far->parent() : nullptr; up; up = up->parent())
            if (up == node)
                return false;
        return true;
    };
    for (DavEdge* edge : port.outgoingEdges)
        if (!edge->targets.empty() && leadsOut(edge->targets.front()))
            return true;
    for (DavEdge* edge : port.incomingEdges)
        if (!edge->sources.empty() && leadsOut(edge->sources.front()))
            return true;
    return false;
}

// An empty set of constraints counts the same as none.
bool DavGraphImporter::shouldCalculateMinimumGraphSize(const DavNode& graph) {
    auto constraints = enumOption<SizeConstraint>(graph, LayeredOptions::NODE_SIZE_CONSTRAINTS);
    return constraints && !constraints->isEmpty();
}

void DavGraphImporter::calculateMinimumGraphSize(DavNode& graph, LGraph&) {
    if (!graph.parent())
        return;
    // An empty optional does not compare equal to undefined, so a node without a value is left
    // untouched.
    if (enumOption<PortConstraints>(graph, LayeredOptions::PORT_CONSTRAINTS) ==
        PortConstraints::undefined)
        graph.setProperty(LayeredOptions::PORT_CONSTRAINTS, PortConstraints::free);
}

// ---------------------------------------------------------------------------------------------

LGraphRef DavGraphTransformer::importGraph(const std::any& graph) {
    // any_cast matches the stored type exactly, so a pointer to const or to a derived class is not
    // recognized and leads to null, as a stored null pointer does.
    DavNode* node = nullptr;
    if (auto* shared = std::any_cast<std::shared_ptr<DavNode>>(&graph))
        node = shared->get();
    else if (auto* raw = std::any_cast<DavNode*>(&graph))
        node = *raw;
    if (!node)
        return nullptr;
    // A fresh importer for each call keeps map entries of one graph from reaching the next.
    return DavGraphImporter().importGraph(*node);
}

void DavGraphTransformer::applyLayout(LGraph& layeredGraph) {
    DavGraphLayoutTransferrer().apply(layeredGraph);
}

// Gives nothing when ORIGIN holds no kernel element, or when that element's identifier is missing
// or empty.
std::optional<std::string> DavGraphTransformer::getOriginIdentifier(const LGraphElement& element) {
    if (auto* origin = elementIn<DavGraphElement>(valueOf(element, InternalProperties::ORIGIN)))
        return getIdentifier(*origin);
    return std::nullopt;
}

std::optional<std::string> DavGraphTransformer::getIdentifier(const DavGraphElement& element) {
    if (element.identifier && !element.identifier->empty())
        return element.identifier;
    return std::nullopt;
}

} // namespace layout
