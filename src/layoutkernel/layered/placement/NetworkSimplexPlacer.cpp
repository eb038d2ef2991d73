/*
 * Places the nodes of a layered graph vertically by solving an auxiliary graph in which an integer
 * solver layer stands for a y coordinate. A run first numbers nodes and edges, since those ids
 * index the per-run tables, then turns nodes, ports and edges into solver nodes and
 * minimum-distance edges whose weights are the cost of stretching them. Solving assigns the
 * layers; a second solve may let some nodes grow, and a last pass shifts middle nodes of two-edge
 * paths before the layers are written back as positions, heights and port offsets. The tables hold
 * plain pointers to solver nodes and edges, so they live only from prepare to cleanup.
 */
#include "layoutkernel/layered/placement/NetworkSimplexPlacer.hpp"

#include "layoutkernel/common/NetworkSimplex.hpp"
#include "layoutkernel/core/CoreEnums.hpp"
#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/layered/graph/InternalProperties.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"
#include "layoutkernel/layered/placement/BKNodePlacer.hpp"
#include "platform/Numbers.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace layout {

namespace {

using tolvan::clampToInteger;

// Stands for the free room next to a node that has no neighbour on that side in its layer.
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Coordinates become solver layers: a value that is not finite or lies beyond the integer
// range is clamped (NaN gives 0) rather than reaching a plain cast.
std::int64_t ceilToInt(double v) {
    return clampToInteger<std::int64_t>(std::ceil(v));
}
std::int64_t nearestToInt(double v) {
    return clampToInteger<std::int64_t>(std::round(v));
}
std::int64_t truncToInt(double v) {
    return clampToInteger<std::int64_t>(v);
}
// Stops at the ends of the integer range instead of wrapping. Addition can overflow only when both
// operands have the same sign, so the sign of b alone tells which end was passed.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    if (__builtin_add_overflow(a, b, &r))
        return b > 0 ? std::numeric_limits<std::int64_t>::max()
                     : std::numeric_limits<std::int64_t>::min();
    return r;
}
// Subtracting a negative b is what overflows upward, so the sign test is the reverse of the one in
// saturatingAdd.
std::int64_t saturatingSub(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    if (__builtin_sub_overflow(a, b, &r))
        return b < 0 ? std::numeric_limits<std::int64_t>::max()
                     : std::numeric_limits<std::int64_t>::min();
    return r;
}

bool isSizeFlexible(NodeFlexibility f) {
    return f == NodeFlexibility::NODE_SIZE || f == NodeFlexibility::NODE_SIZE_WHERE_SPACE_PERMITS;
}

bool isEastOrWest(PortSide side) {
    return side == PortSide::EAST || side == PortSide::WEST;
}

// A property that is missing or not a double counts as 0, so ports may then follow each other
// without a gap.
double portSpacing(const LNode& node) {
    if (const Value* v = node.find(LayeredOptions::SPACING_PORT_PORT.id()))
        if (const double* d = v->doubleValue())
            return *d;
    return 0.0;
}

// Null means that no margin is set; callers then choose their own fallback for top and bottom.
std::shared_ptr<DavMargin> portsSurrounding(const LNode& node) {
    if (const Value* v = node.find(LayeredOptions::SPACING_PORTS_SURROUNDING.id()))
        if (auto margin = v->as<std::shared_ptr<DavMargin>>(); margin && *margin)
            return *margin;
    return nullptr;
}

LNode* nodeOfPort(const LPort* port) {
    return port ? port->getNode() : nullptr;
}

LNode* sourceNode(const LEdge& edge) {
    return nodeOfPort(edge.getSource());
}
LNode* targetNode(const LEdge& edge) {
    return nodeOfPort(edge.getTarget());
}

// A null node counts as layer 0, which lets the offset arithmetic run without a check at each use.
std::int64_t layerIndexOf(const NNode* node) {
    return node ? node->layer : 0;
}

template <typename T> bool inRange(std::int64_t id, const std::vector<T>& list) {
    // The sign is tested first because a negative id cast to unsigned would become a huge number.
    return id >= 0 && static_cast<std::uint64_t>(id) < list.size();
}

// The first edge at node that is neither a self-loop nor an in-layer edge nor `except`.
LEdge* nextPathEdge(const LNode& node, const LEdge* except) {
    for (const auto& port : node.ports) {
        for (const auto& e : port->incomingEdges)
            if (e.get() != except && !e->isSelfLoop() && !e->isInLayerEdge())
                return e.get();
        for (const auto& e : port->outgoingEdges)
            if (e.get() != except && !e->isSelfLoop() && !e->isInLayerEdge())
                return e.get();
    }
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Records

std::int64_t NetworkSimplexPlacer::EdgeRep::notStraightBy() const {
    // Gives the signed vertical offset between the two ends of the edge: 0 when straight, positive
    // when the source end lies lower. With left delta 20, right delta 0, source layer 50 and
    // target layer 25 the result is (50 - 20) - (25 - 0) = 5, so the source end is 5 too low.
    return saturatingSub(saturatingSub(layerIndexOf(left->target), left->delta),
                         saturatingSub(layerIndexOf(right->target), right->delta));
}

// A path may have been walked against the edge direction. Afterwards edges[0] enters the centre
// node and edges[1] leaves it, which improveTwoPath and the centre lookup depend on.
void NetworkSimplexPlacer::Path::orderTwoPath() {
    if (edges.size() != 2)
        return;
    if (targetNode(*edges[0]) != sourceNode(*edges[1]))
        std::swap(edges[0], edges[1]);
}

bool NetworkSimplexPlacer::Path::isTwoPathCenterNodeFlexible() const {
    if (edges.size() != 2)
        return false;
    LNode* center = targetNode(*edges[0]);
    return center && isFlexibleNode(*center);
}

// A path of n edges gives n + 1 entries: the source of the first edge, then the target of each
// edge. Entries can be null, so the callers test them.
std::vector<LNode*> NetworkSimplexPlacer::Path::nodes() const {
    std::vector<LNode*> result;
    if (edges.empty())
        return result;
    result.push_back(sourceNode(*edges.front()));
    for (LEdge* e : edges)
        result.push_back(targetNode(*e));
    return result;
}

bool NetworkSimplexPlacer::Path::containsLongEdgeDummy() const {
    for (LNode* n : nodes())
        if (n && n->getType() == NodeType::longEdge)
            return true;
    return false;
}

bool NetworkSimplexPlacer::Path::containsFlexibleNode(bool (*test)(NodeFlexibility)) const {
    for (LNode* n : nodes())
        if (n && test(getNodeFlexibility(*n)))
            return true;
    return false;
}

// ---------------------------------------------------------------------------------------------
// Phase

std::shared_ptr<LayeredConfiguration>
NetworkSimplexPlacer::getLayoutProcessorConfiguration(LGraph& graph) {
    return hierarchyProcessingAdditions(graph);
}

// The order of steps matters. Node records must exist before any edges are built from them,
// weights must be raised before solving, and two-edge paths are shifted after solving but before
// the layers are written back.
void NetworkSimplexPlacer::process(LGraph& graph, IDavProgressMonitor& monitor) {
    monitor.begin("Network simplex node placement", 1);
    lGraph = &graph;
    spacings = spacingsOf(graph);

    prepare();
    buildInitialAuxiliaryGraph();
    insertNorthSouthAuxiliaryEdges();
    insertInLayerEdgeAuxiliaryEdges();

    bool straightEdges = false;
    if (const Value* v = graph.find(LayeredOptions::NODE_PLACEMENT_FAVOR_STRAIGHT_EDGES.id()))
        if (const bool* b = v->boolValue(); b && *b) {
            preferStraightEdges();
            straightEdges = true;
        }

    if (nGraph) {
        // The solver needs one connected graph: the components hang from a common root.
        auto& nodes = nGraph->nodes;
        // The loop below uses internalId as an index into mark, so it has to match the position in
        // the node list.
        for (std::size_t i = 0; i < nodes.size(); ++i)
            nodes[i]->internalId = static_cast<std::int64_t>(i);
        std::vector<bool> mark(nodes.size(), false);
        std::vector<NNode*> roots;
        // A node still unmarked here was not reached from an earlier root, so it begins a new
        // component.
        for (NNode* node : std::vector<NNode*>(nodes)) {
            if (mark[static_cast<std::size_t>(node->internalId)])
                continue;
            roots.push_back(node);
            nGraph->dfs(node, mark);
        }
        if (roots.size() > 1)
            nGraph->createArtificialRootAndConnect(roots);

        // The iteration limit is thoroughness times the number of solver nodes, each at least 1;
        // thoroughness 7 with 200 nodes gives 1400. A product that overflows becomes the largest
        // integer.
        std::int64_t thoroughness = 1;
        if (auto t = readInt(graph, LayeredOptions::THOROUGHNESS); t && *t > 1)
            thoroughness = *t;
        std::int64_t count = std::max<std::int64_t>(1, static_cast<std::int64_t>(nodes.size()));
        std::int64_t limit;
        if (__builtin_mul_overflow(thoroughness, count, &limit))
            limit = std::numeric_limits<std::int64_t>::max();

        auto solve = [&] {
            NetworkSimplex::forGraph(*nGraph)
                .withIterationLimit(limit)
                .withBalancing(false)
                .execute(monitor);
        };
        solve();
        // A cancelled layout keeps the first solution rather than solving again.
        if (!flexibleWhereSpacePermitsEdges.empty() && !monitor.isCanceled()) {
            // The first solve has settled the overall height. The frame is built from those
            // layers, and only then do the size edges get the flexible weight, so that nodes can
            // stretch in the second solve.
            insertFlexibleWhereSpaceAuxiliaryEdges();
            for (NEdge* e : flexibleWhereSpacePermitsEdges)
                e->weight = NODE_SIZE_WEIGHT_FLEXIBLE;
            solve();
        }
        // This changes solver layers directly, so it has to come before applyPositions reads them.
        if (straightEdges)
            postProcessTwoPaths();
        applyPositions();
    }
    cleanup();
    monitor.done();
}

// Gives nodes and edges consecutive ids from 0 and sizes nodeReps and edgeReps to match. Edges are
// numbered at the port they leave, so each gets one id.
void NetworkSimplexPlacer::prepare() {
    nGraph = std::make_unique<NGraph>();
    std::int64_t nodeCounter = 0, edgeCounter = 0;
    for (const auto& layer : lGraph->layers)
        for (const auto& node : layer->nodes) {
            node->id = nodeCounter++;
            for (const auto& port : node->ports)
                for (const auto& edge : port->outgoingEdges)
                    edge->id = edgeCounter++;
        }
    // Solver layers are integers: ports are moved onto whole coordinates so that a straight
    // edge can be straight exactly.
    for (const auto& layer : lGraph->layers)
        for (const auto& node : layer->nodes) {
            // A flexible node's ports get solver nodes of their own, so the anchor alone enters
            // the edge deltas and must be whole by itself. For other nodes only the sum of
            // position and anchor has to be whole.
            const bool flexible = isFlexibleNode(*node);
            for (const auto& port : node->ports) {
                double& anchor = port->getAnchor().y;
                // Take a flexible node with anchor 2.5 and port position 3.25. The anchor becomes
                // 3, the sum is 6.25, and the position then moves by 0.25 to 3.
                if (flexible && std::isfinite(anchor) && anchor != std::floor(anchor))
                    anchor -= anchor - std::round(anchor);
                double s = port->getPosition().y + anchor;
                if (std::isfinite(s) && s != std::floor(s))
                    port->getPosition().y -= s - std::round(s);
            }
        }
    nodeCount = nodeCounter;
    edgeCount = edgeCounter;
    nodeReps.assign(static_cast<std::size_t>(nodeCount), std::nullopt);
    edgeReps.assign(static_cast<std::size_t>(edgeCount), std::nullopt);
    flexibleWhereSpacePermitsEdges.clear();
}

// Everything that points into the input graph or the solver graph is dropped together, so no table
// keeps a stale pointer into the next run.
void NetworkSimplexPlacer::cleanup() {
    lGraph = nullptr;
    spacings.reset();
    nGraph.reset();
    nodeReps.clear();
    edgeReps.clear();
    nodeState.clear();
    crossing.clear();
    twoPaths.clear();
    flexibleWhereSpacePermitsEdges.clear();
    portMap.clear();
}

// Returns null for a null node, an id outside the table or a slot not yet filled. The table is not
// resized between prepare and cleanup, so the returned pointer stays valid in between.
const NetworkSimplexPlacer::NodeRep* NetworkSimplexPlacer::repOf(const LNode* node) const {
    if (!node || !inRange(node->id, nodeReps))
        return nullptr;
    const auto& slot = nodeReps[static_cast<std::size_t>(node->id)];
    return slot ? &*slot : nullptr;
}

NetworkSimplexPlacer::NodeRep* NetworkSimplexPlacer::mutableRepOf(const LNode* node) {
    return const_cast<NodeRep*>(repOf(node));
}

const NetworkSimplexPlacer::EdgeRep* NetworkSimplexPlacer::repOf(const LEdge* edge) const {
    if (!edge || !inRange(edge->id, edgeReps))
        return nullptr;
    const auto& slot = edgeReps[static_cast<std::size_t>(edge->id)];
    return slot ? &*slot : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Auxiliary graph

NNode* NetworkSimplexPlacer::createNode(std::any origin, const char* type, std::int64_t baseLayer) {
    if (!nGraph)
        return nullptr;
    NNode* node = NNode::of().origin(std::move(origin)).type(type).create(*nGraph);
    node->layer = baseLayer;
    return node;
}

NEdge* NetworkSimplexPlacer::createEdge(double weight, std::int64_t delta, NNode* source,
                                        NNode* target) {
    if (!nGraph)
        return nullptr;
    return NEdge::of(*nGraph).weight(weight).delta(delta).source(source).target(target).create();
}

// Decides whether a node is modelled by a head, a tail and separate port nodes. It must be a
// normal node with at least two ports whose positions are not fixed. A node that may only move its
// ports must also be tall enough.
bool NetworkSimplexPlacer::isFlexibleNode(LNode& node) {
    if (node.getType() != NodeType::normal || node.ports.size() <= 1)
        return false;
    if (const Value* v = node.find(LayeredOptions::PORT_CONSTRAINTS.id()))
        if (v->as<PortConstraints>() == PortConstraints::fixedPos)
            return false;
    switch (getNodeFlexibility(node)) {
    case NodeFlexibility::NODE_SIZE_WHERE_SPACE_PERMITS:
    case NodeFlexibility::NODE_SIZE:
        return true;
    case NodeFlexibility::NONE:
        return false;
    case NodeFlexibility::PORT_POSITION:
        break;
    }
    const double ps = portSpacing(node);
    auto own = portsSurrounding(node);
    const double top = own ? own->top : ps, bottom = own ? own->bottom : ps;
    for (PortSide side : {PortSide::WEST, PortSide::EAST}) {
        // With port spacing 10, no surrounding margin and 3 ports on one side, the height must be
        // at least 10 + 10 + 10 * 2 = 40. With no ports the count term is held at 0 rather than
        // going negative.
        auto n = static_cast<double>(node.getPortSideView(side).size());
        if (node.getSize().y < top + bottom + ps * std::max(0.0, n - 1))
            return false;
    }
    return true;
}

bool NetworkSimplexPlacer::isHandledEdge(const LEdge& edge) {
    return !edge.isSelfLoop() && !edge.isInLayerEdge();
}

void NetworkSimplexPlacer::buildInitialAuxiliaryGraph() {
    for (const auto& layer : lGraph->layers)
        transformLayer(*layer);
    transformEdges();
}

// Links each node to the one above it by an edge of weight 0, which sets a minimum distance but
// costs nothing when stretched. The order of nodes within the layer is therefore kept.
void NetworkSimplexPlacer::transformLayer(Layer& layer) {
    const LNode* previous = nullptr;
    std::optional<NodeRep> previousRep;
    for (const auto& node : layer.nodes) {
        NodeRep rep =
            isFlexibleNode(*node) ? transformFixedOrderNode(*node) : transformFixedPosNode(*node);
        if (inRange(node->id, nodeReps))
            nodeReps[static_cast<std::size_t>(node->id)] = rep;
        if (previous) {
            double s = spacings ? spacings->getVerticalSpacing(*previous, *node) : 0.0;
            // The tail of a flexible node is already its bottom border, while a fixed node has one
            // solver node at its top, so its height must be added. With margins 5 and 3, spacing
            // 10 and height 40 the distance is 58 from a fixed node and 18 from a flexible tail.
            double h = previousRep->isFlexible ? 0.0 : previous->getSize().y;
            createEdge(0.0, ceilToInt(previous->getMargin().bottom + s + node->getMargin().top + h),
                       previousRep->tail, rep.head);
        }
        previous = node.get();
        previousRep = rep;
    }
}

// One solver node at the top border serves as both head and tail. East and west ports map to it as
// well, because they move with the node; their offsets are added later in transformEdge.
NetworkSimplexPlacer::NodeRep NetworkSimplexPlacer::transformFixedPosNode(LNode& node) {
    NNode* n = createNode(&node, "non-flexible", nearestToInt(node.getPosition().y));
    for (const auto& port : node.ports)
        if (isEastOrWest(port->getSide()))
            portMap[port.get()] = n;
    return NodeRep{&node, n, n, false};
}

// Head and tail stand for the top and bottom border. The edge between them has the node's height,
// rounded up, as minimum length, so a node can grow but not shrink, and the weight sets the price
// of growing.
NetworkSimplexPlacer::NodeRep NetworkSimplexPlacer::transformFixedOrderNode(LNode& node) {
    NNode* head = createNode(&node, "flexible-head", nearestToInt(node.getPosition().y));
    NNode* tail =
        createNode(&node, "flexible-tail", nearestToInt(node.getPosition().y + node.getSize().y));
    NodeRep rep{&node, head, tail, true};
    NodeFlexibility f = getNodeFlexibility(node);
    NEdge* size = createEdge(f == NodeFlexibility::NODE_SIZE ? NODE_SIZE_WEIGHT_FLEXIBLE
                                                             : NODE_SIZE_WEIGHT_STATIC,
                             ceilToInt(node.getSize().y), head, tail);
    // These edges are remembered because their weight is lowered to the flexible one only after
    // the first solve has fixed the overall height.
    if (f == NodeFlexibility::NODE_SIZE_WHERE_SPACE_PERMITS && size)
        flexibleWhereSpacePermitsEdges.push_back(size);
    auto west = node.getPortSideView(PortSide::WEST);
    // transformPorts builds a chain running downward from head to tail, so it needs the ports from
    // top to bottom. The west view is turned round for this, while the east view is used as it
    // comes.
    std::reverse(west.begin(), west.end());
    transformPorts(west, rep);
    transformPorts(node.getPortSideView(PortSide::EAST), rep);
    return rep;
}

// Chains head, ports and tail with edges of weight 0, which keeps the port order and the gaps but
// lets ports slide. With no margin, spacing 5 and two ports of height 10, the distances are 0, 15
// and 10, so the tail lies at least 25 below the head.
void NetworkSimplexPlacer::transformPorts(const std::vector<LPortRef>& ports, const NodeRep& rep) {
    if (ports.empty())
        return;
    const double ps = portSpacing(*rep.origin);
    auto own = portsSurrounding(*rep.origin);
    const double top = own ? own->top : 0.0, bottom = own ? own->bottom : 0.0;
    NNode* previous = rep.head;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        std::int64_t offset = i == 0 ? ceilToInt(top) : ceilToInt(ps + ports[i - 1]->getSize().y);
        // Starting exactly one offset below the previous node means that the initial layers
        // already meet the minimum distance on this chain.
        NNode* pn =
            createNode(ports[i].get(), "port", saturatingAdd(layerIndexOf(previous), offset));
        portMap[ports[i].get()] = pn;
        createEdge(0.0, offset, previous, pn);
        previous = pn;
    }
    createEdge(0.0, ceilToInt(bottom + ports.back()->getSize().y), previous, rep.tail);
}

void NetworkSimplexPlacer::transformEdges() {
    for (const auto& layer : lGraph->layers)
        for (const auto& node : layer->nodes)
            for (const auto& port : node->ports)
                for (const auto& edge : std::vector<LEdgeRef>(port->outgoingEdges))
                    if (isHandledEdge(*edge))
                        transformEdge(*edge);
}

// Models an edge as a helper node with one solver edge to each end. Both solver edges are at their
// minimum length exactly when the edge is straight, so stretching either one is the cost of a
// bend. Edges at ports missing from portMap, such as those on north or south sides, get no helper.
void NetworkSimplexPlacer::transformEdge(LEdge& edge) {
    LPort* source = edge.getSource();
    LPort* target = edge.getTarget();
    const NodeRep* sourceRep = repOf(nodeOfPort(source));
    const NodeRep* targetRep = repOf(nodeOfPort(target));
    if (!sourceRep || !targetRep)
        return;
    auto sn = portMap.find(source);
    auto tn = portMap.find(target);
    if (sn == portMap.end() || tn == portMap.end())
        return;
    // The sum is formed in 128 bits because two layers near the integer limit would overflow
    // before being halved.
    auto middle = static_cast<std::int64_t>(
        (static_cast<__int128>(sn->second->layer) + tn->second->layer) / 2);
    NNode* mid = createNode(std::any(), "edge", middle);
    // The offset is measured from the solver node the port maps to: the port itself on a flexible
    // node, so only the anchor counts, or the node's top border otherwise, so the port position is
    // added.
    double m = source->getAnchor().y + (sourceRep->isFlexible ? 0.0 : source->getPosition().y);
    double t = target->getAnchor().y + (targetRep->isFlexible ? 0.0 : target->getPosition().y);
    double w = getEdgeWeight(edge);
    // Only the difference of the offsets matters, and it goes to one side. With source offset 10
    // and target offset 30 the left delta is 20 and the right 0: a source node 20 below the target
    // node puts both ends at the same height. prepare made these values whole, so truncating loses
    // nothing.
    NEdge* left = createEdge(w, truncToInt(std::max(t - m, 0.0)), mid, sn->second);
    NEdge* right = createEdge(w, truncToInt(std::max(m - t, 0.0)), mid, tn->second);
    if (inRange(edge.id, edgeReps))
        edgeReps[static_cast<std::size_t>(edge.id)] = EdgeRep{&edge, left, right};
}

// Edges between two non-normal nodes weigh most, at 32, and those with one normal end weigh 8, so
// a long edge split into pieces is kept straight in its inner part first.
double NetworkSimplexPlacer::getEdgeWeight(NodeType source, NodeType target) {
    int normal = (source == NodeType::normal) + (target == NodeType::normal);
    return normal == 2 ? EDGE_WEIGHT_BASE : normal == 1 ? 8.0 : 32.0;
}

// The straightness priority multiplies the weight; a missing one or one below 1 counts as 1.
// Priority 3 with one normal end gives 3 * 8 = 24.
double NetworkSimplexPlacer::getEdgeWeight(const LEdge& edge) {
    double priority = 1.0;
    if (auto p = readInt(edge, LayeredOptions::PRIORITY_STRAIGHTNESS))
        priority = static_cast<double>(std::max<std::int64_t>(*p, 1));
    const LNode* s = sourceNode(edge);
    const LNode* t = targetNode(edge);
    return priority *
           getEdgeWeight(s ? s->getType() : NodeType::normal, t ? t->getType() : NodeType::normal);
}

// ---------------------------------------------------------------------------------------------
// Constraint edges

void NetworkSimplexPlacer::insertNorthSouthAuxiliaryEdges() {
    for (const auto& layer : lGraph->layers)
        for (const auto& node : layer->nodes) {
            auto dummyRep = [&](const LPort& port) -> const NodeRep* {
                const Value* v = port.find(InternalProperties::PORT_DUMMY.id());
                return v ? repOf(elementIn<LNode>(*v)) : nullptr;
            };
            // The dummy standing for a south port may not lie above the node's tail, and a dummy
            // for a north port may not lie below its head. The small weight also draws the dummy
            // towards the node.
            for (const auto& port : node->getPortSideView(PortSide::SOUTH)) {
                const NodeRep* own = repOf(node.get());
                if (const NodeRep* dummy = dummyRep(*port); dummy && own)
                    createEdge(SMALL_EDGE_WEIGHT, 0, own->tail, dummy->head);
            }
            for (const auto& port : node->getPortSideView(PortSide::NORTH)) {
                const NodeRep* own = repOf(node.get());
                if (const NodeRep* dummy = dummyRep(*port); dummy && own)
                    createEdge(SMALL_EDGE_WEIGHT, 0, dummy->tail, own->head);
            }
        }
}

// Draws together the two nodes joined by an edge inside one layer. One end is the port at the
// normal node, with the source preferred if both are normal; the other end is the head of the
// opposite node.
void NetworkSimplexPlacer::insertInLayerEdgeAuxiliaryEdges() {
    for (const auto& layer : lGraph->layers)
        for (const auto& node : layer->nodes) {
            if (node->getType() != NodeType::normal)
                continue;
            for (const auto& edge : node->getConnectedEdges()) {
                if (edge->isSelfLoop())
                    continue;
                LPort* source = edge->getSource();
                LPort* target = edge->getTarget();
                LNode* sourceOwner = nodeOfPort(source);
                LNode* targetOwner = nodeOfPort(target);
                Layer* sourceLayer = sourceOwner ? sourceOwner->getLayer() : nullptr;
                Layer* targetLayer = targetOwner ? targetOwner->getLayer() : nullptr;
                if (sourceLayer != targetLayer)
                    continue;
                LPort* h =
                    sourceOwner && sourceOwner->getType() == NodeType::normal ? source : target;
                if (!h)
                    continue;
                LPort* other = h;
                if (h == source && target)
                    other = target;
                else if (h == target && source)
                    other = source;
                LNode* otherNode = nodeOfPort(other);
                if (!otherNode)
                    continue;
                const NodeRep* otherRep = repOf(otherNode);
                auto j = portMap.find(h);
                if (!otherRep || j == portMap.end() || !h->getNode())
                    continue;
                // The solver edge must run from the upper node to the lower one. Against the layer
                // order it would form a cycle with the separation edges from transformLayer, and
                // no layering could satisfy both.
                int a = h->getNode()->getIndex();
                int l = otherNode->getIndex();
                if (a < l)
                    createEdge(EDGE_WEIGHT_BASE, 0, j->second, otherRep->head);
                else
                    createEdge(EDGE_WEIGHT_BASE, 0, otherRep->head, j->second);
            }
        }
}

// Prepares the second solve by framing the drawing between a global source and a global sink
// placed at the smallest and largest layer of the first solution.
void NetworkSimplexPlacer::insertFlexibleWhereSpaceAuxiliaryEdges() {
    if (!nGraph || nGraph->nodes.empty())
        return;
    std::int64_t min = std::numeric_limits<std::int64_t>::max();
    std::int64_t max = std::numeric_limits<std::int64_t>::min();
    for (const NNode* n : nGraph->nodes) {
        min = std::min(min, n->layer);
        max = std::max(max, n->layer);
    }
    NNode* source = createNode(std::any(), "global-source", min);
    NNode* sink = createNode(std::any(), "global-sink", max);
    const std::int64_t height = saturatingSub(max, min);
    // The frame keeps the first solve's height: nodes may grow only into space already there.
    createEdge(2 * NODE_SIZE_WEIGHT_STATIC, height, source, sink);
    for (const auto& slot : nodeReps) {
        if (!slot || slot->origin->getType() != NodeType::normal || slot->origin->ports.size() < 2)
            continue;
        // The tail keeps at least its present distance from the top of the frame. With a frame
        // starting at 0 and a tail at 60, it can move down but not above 60.
        createEdge(0.0, saturatingSub(slot->tail->layer, min), source, slot->tail);
        createEdge(0.0, saturatingSub(height, slot->head->layer), slot->head, sink);
    }
}

// ---------------------------------------------------------------------------------------------
// Write-back

void NetworkSimplexPlacer::applyPositions() {
    for (const auto& layer : lGraph->layers)
        for (const auto& node : layer->nodes) {
            const NodeRep* rep = repOf(node.get());
            if (!rep)
                continue;
            node->getPosition().y = static_cast<double>(rep->head->layer);
            // Nothing this test reads has changed since the solver nodes were built, as the height
            // is adjusted only further down, so the answer matches the kind of record that was
            // made.
            if (!isFlexibleNode(*node))
                continue;
            NodeFlexibility f = getNodeFlexibility(*node);
            // The growth over the old height: with head 100, tail 160 and height 50 it is 10. A
            // fractional height also gives a small growth, since the minimum length was rounded
            // up.
            double delta = static_cast<double>(rep->tail->layer) -
                           static_cast<double>(rep->head->layer) - node->getSize().y;
            if (isSizeFlexible(f))
                node->getSize().y += delta;
            else if (f != NodeFlexibility::PORT_POSITION)
                continue;
            for (const auto& port : node->ports) {
                if (!isEastOrWest(port->getSide()))
                    continue;
                if (auto pn = portMap.find(port.get()); pn != portMap.end())
                    port->getPosition().y =
                        static_cast<double>(pn->second->layer) - node->getPosition().y;
            }
            for (const auto& label : node->labels)
                adjustLabelPosition(*node, *label, delta);
            // South ports sit on the bottom border and follow it down by the full growth; north
            // ports stay with the top border.
            if (isSizeFlexible(f))
                for (const auto& port : node->getPortSideView(PortSide::SOUTH))
                    port->getPosition().y += delta;
        }
}

// A label aligned to the bottom moves by the full growth and a centred one by half, so both keep
// their place relative to the borders. The placement may be stored as a flag set or as a list of
// names; other forms leave the label alone.
void NetworkSimplexPlacer::adjustLabelPosition(const LNode& node, LLabel& label, double delta) {
    const Value* v = node.find(LayeredOptions::NODE_LABELS_PLACEMENT.id());
    if (!v)
        return;
    bool bottom = false, center = false;
    if (auto flags = v->as<NodeLabelPlacement>()) {
        bottom = flags->contains(NodeLabelPlacement::vBottom());
        center = flags->contains(NodeLabelPlacement::vCenter());
    } else if (const Array* list = v->arrayValue()) {
        for (const Value& entry : *list)
            if (const std::string* text = entry.stringValue()) {
                bottom = bottom || *text == "V_BOTTOM";
                center = center || *text == "V_CENTER";
            }
    } else {
        return;
    }
    if (bottom)
        label.getPosition().y += delta;
    else if (center)
        label.getPosition().y += delta * 0.5;
}

// ---------------------------------------------------------------------------------------------
// Straight-edge preference

int NetworkSimplexPlacer::getNodeState(const LNode& node) {
    std::int64_t in = 0, out = 0;
    for (const auto& port : node.ports) {
        for (const auto& e : port->incomingEdges)
            in += !e->isSelfLoop();
        for (const auto& e : port->outgoingEdges)
            out += !e->isSelfLoop();
        if (in > 1 || out > 1)
            return JUNCTION;
    }
    return in + out == 1 ? JUNCTION : OTHER;
}

// Gives the slack of a solver edge, meaning how far it is stretched beyond its minimum. Layers 10
// and 40 with delta 20 leave a slack of 10.
std::int64_t NetworkSimplexPlacer::length(const NEdge* edge) {
    if (!edge)
        return 0;
    std::int64_t span = saturatingSub(layerIndexOf(edge->source), layerIndexOf(edge->target));
    if (span < 0)
        span = span == std::numeric_limits<std::int64_t>::min()
                   ? std::numeric_limits<std::int64_t>::max()
                   : -span;
    // The smallest integer has no positive counterpart, which is why the negation above treats it
    // separately.
    return saturatingSub(span, edge->delta);
}

// Node states and crossing marks must be ready before identifyPaths, because the walk stops on
// both. Paths of two edges are kept for a pass after solving, and longer ones get heavier solver
// edges now.
void NetworkSimplexPlacer::preferStraightEdges() {
    if (!lGraph)
        return;
    nodeState.assign(static_cast<std::size_t>(std::max<std::int64_t>(nodeCount, 0)), OTHER);
    twoPaths.clear();
    for (const auto& layer : lGraph->layers)
        for (const auto& node : layer->nodes)
            if (node->id >= 0 && node->id < nodeCount)
                nodeState[static_cast<std::size_t>(node->id)] = getNodeState(*node);
    markEdgeCrossings();
    for (Path& path : identifyPaths()) {
        if (path.edges.size() < 2)
            continue;
        if (path.edges.size() == 2) {
            path.orderTwoPath();
            LNode* center = targetNode(*path.edges[0]);
            if (!(center && isFlexibleNode(*center)))
                twoPaths.push_back(path);
            continue;
        }
        if (path.containsLongEdgeDummy() || path.containsFlexibleNode(isSizeFlexible))
            continue;
        for (std::size_t k = 0; k < path.edges.size(); ++k) {
            const EdgeRep* rep = repOf(path.edges[k]);
            if (!rep)
                continue;
            // A path of four edges gets 16, 64, 64, 16, so a bend that cannot be avoided tends to
            // fall at an end. Taking the maximum keeps a larger weight that came from the edge's
            // priority.
            double value = k == 0 || k + 1 == path.edges.size() ? 16.0 : 64.0;
            rep->left->weight = std::max(rep->left->weight, value);
            rep->right->weight = std::max(rep->right->weight, value);
        }
    }
}

void NetworkSimplexPlacer::markEdgeCrossings() {
    crossing.assign(static_cast<std::size_t>(std::max<std::int64_t>(edgeCount, 0)), false);
    const auto& layers = lGraph->layers;
    for (std::size_t i = 0; i + 1 < layers.size(); ++i)
        markCrossingEdges(*layers[i], *layers[i + 1]);
}

// Finds crossings between two neighbouring layers by comparing the order of the edges' start
// points with the order of their end points.
void NetworkSimplexPlacer::markCrossingEdges(Layer& left, Layer& right) {
    auto mark = [&](const LEdge* e) {
        if (inRange(e->id, crossing))
            crossing[static_cast<std::size_t>(e->id)] = true;
    };
    std::vector<LEdge*> open;
    for (const auto& node : left.nodes)
        for (const auto& port : node->getPortSideView(PortSide::EAST))
            for (const auto& e : port->outgoingEdges) {
                LNode* t = targetNode(*e);
                if (!e->isInLayerEdge() && !e->isSelfLoop() && t && t->getLayer() == &right)
                    open.push_back(e.get());
            }
    for (auto it = right.nodes.rbegin(); it != right.nodes.rend(); ++it)
        for (const auto& port : (*it)->getPortSideView(PortSide::WEST))
            for (const auto& e : port->incomingEdges) {
                LNode* s = sourceNode(*e);
                if (e->isInLayerEdge() || e->isSelfLoop() || !s || s->getLayer() != &left)
                    continue;
                if (open.empty())
                    continue;
                // The search starts at the lowest remaining start point. If the left order is a,
                // b, c and the right side read from the bottom gives b first, c is passed on the
                // way, so b and c are marked as crossing; b is then removed and later edges are
                // not compared with it.
                std::size_t i = open.size() - 1;
                while (true) {
                    if (open[i] == e.get()) {
                        if (i > 0)
                            open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
                        break;
                    }
                    if (i == 0)
                        break;
                    mark(open[i]);
                    mark(e.get());
                    --i;
                }
            }
}

// Every walk starts at a junction. A chain already walked from one end gives only a single edge
// from the other, because the next node is then VISITED, and the size test drops it.
std::vector<NetworkSimplexPlacer::Path> NetworkSimplexPlacer::identifyPaths() {
    std::vector<Path> result;
    for (const auto& layer : lGraph->layers)
        for (const auto& node : layer->nodes) {
            if (!inRange(node->id, nodeState) ||
                nodeState[static_cast<std::size_t>(node->id)] != JUNCTION)
                continue;
            for (const auto& edge : node->getConnectedEdges()) {
                if (edge->isSelfLoop() || edge->isInLayerEdge())
                    continue;
                Path path = follow(edge.get(), node.get(), Path{});
                if (path.edges.size() > 1)
                    result.push_back(std::move(path));
            }
        }
    return result;
}

// The edge is added before the stop conditions are tested, so a path includes its last edge even
// when that edge crosses another or leads to a junction.
NetworkSimplexPlacer::Path NetworkSimplexPlacer::follow(LEdge* edge, LNode* node, Path path) {
    // A chain may run through the whole graph: walked with a loop, not recursion.
    while (edge) {
        LNode* other = edge->getOther(node);
        path.add(edge);
        if (!other || !inRange(other->id, nodeState) || !inRange(edge->id, crossing))
            break;
        int& state = nodeState[static_cast<std::size_t>(other->id)];
        if (state == VISITED || state == JUNCTION || crossing[static_cast<std::size_t>(edge->id)])
            break;
        // Marking the node keeps it from becoming an inner node of a second path and ensures that
        // the walk ends. Such a node has at most one other edge to follow, so the choice of the
        // next one is clear.
        state = VISITED;
        LEdge* next = nextPathEdge(*other, edge);
        node = other;
        edge = next;
    }
    return path;
}

// Paths whose centre has equal room on both sides wait until the others have been shifted, as
// those shifts may change the room. The deferred pointers refer to elements of twoPaths, which
// must not change while they are in use.
void NetworkSimplexPlacer::postProcessTwoPaths() {
    std::vector<const Path*> deferred;
    for (const Path& path : twoPaths)
        if (improveTwoPath(path, true))
            deferred.push_back(&path);
    while (!deferred.empty()) {
        const Path* path = deferred.back();
        deferred.pop_back();
        improveTwoPath(*path, false);
    }
}

// Moves the centre node of a two-edge path so that one of its edges becomes straight. Returns true
// only when probing finds equal room above and below, which asks the caller to try again later.
bool NetworkSimplexPlacer::improveTwoPath(const Path& path, bool probe) {
    if (path.edges.size() != 2)
        return false;
    const EdgeRep* c = repOf(path.edges[0]);
    const EdgeRep* d = repOf(path.edges[1]);
    if (!c || !d)
        return false;
    const std::int64_t cOff = c->notStraightBy(), dOff = d->notStraightBy();
    if (cOff == 0 && dOff == 0)
        return false;
    NNode* centerAux = c->right->target;
    // The origin of a solver node may also be an LPort pointer or empty; the cast then gives null
    // and the path is left as it is.
    LNode* const* origin = centerAux ? std::any_cast<LNode*>(&centerAux->origin) : nullptr;
    LNode* center = origin ? *origin : nullptr;
    NodeRep* r = mutableRepOf(center);
    if (!r || !center->getLayer())
        return false;
    const int i = center->getIndex();
    const auto& nodes = center->getLayer()->nodes;
    auto sv = [&](const LNode& x, const LNode& y) {
        return spacings ? std::ceil(spacings->getVerticalSpacing(x, y)) : 0.0;
    };
    const double headLayer = static_cast<double>(r->head->layer);
    double roomAbove = kInfinity, roomBelow = kInfinity;
    if (i > 0) {
        const LNode& above = *nodes[static_cast<std::size_t>(i - 1)];
        if (const NodeRep* a = repOf(&above))
            roomAbove = (headLayer - center->getMargin().top) -
                        (static_cast<double>(a->head->layer) + above.getSize().y +
                         above.getMargin().bottom) -
                        sv(above, *center);
    }
    if (i >= 0 && static_cast<std::size_t>(i) + 1 < nodes.size()) {
        const LNode& below = *nodes[static_cast<std::size_t>(i) + 1];
        if (const NodeRep* b = repOf(&below))
            roomBelow = (static_cast<double>(b->head->layer) - below.getMargin().top) -
                        (headLayer + center->getSize().y + center->getMargin().bottom) -
                        sv(below, *center);
    }
    // If the node has no neighbour on either side, infinity minus infinity is NaN and the
    // comparison fails, so such a path is handled at once instead of being deferred.
    if (probe && std::abs(roomAbove - roomBelow) <= EPSILON)
        return true;
    const std::int64_t lcl = length(c->left), lcr = length(c->right);
    const std::int64_t ldl = length(d->left), ldr = length(d->right);
    // Opposite signs mean that both outer ends lie on the same side of the centre, which then
    // stays where it is.
    const bool zigzag = (cOff > 0 && dOff < 0) || (cOff < 0 && dOff > 0);
    const std::int64_t p = saturatingAdd(layerIndexOf(c->left->target), c->right->delta);
    const std::int64_t q = saturatingAdd(layerIndexOf(d->right->target), d->left->delta);
    auto fits = [](double room, std::int64_t amount) {
        return room - static_cast<double>(amount) > 0;
    };
    std::int64_t shift = 0;
    if (zigzag) {
        shift = 0;
    } else if (q < p) {
        if (fits(roomAbove, ldl))
            shift = -ldl;
        else if (roomBelow > static_cast<double>(lcl))
            shift = lcl;
    } else if (p < q) {
        if (fits(roomAbove, lcr))
            shift = -lcr;
        else if (roomBelow > static_cast<double>(ldr))
            shift = ldr;
    }
    r->head->layer = saturatingAdd(r->head->layer, shift);
    // Head and tail of a fixed node are the same solver node, so shifting the tail as well would
    // move it twice.
    if (r->isFlexible)
        r->tail->layer = saturatingAdd(r->tail->layer, shift);
    return false;
}

} // namespace layout
