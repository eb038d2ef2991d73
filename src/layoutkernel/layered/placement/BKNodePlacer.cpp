/*
 * Computes the y positions of the nodes of a layered graph. BKNodePlacer numbers the nodes, marks
 * edges that cross long-edge segments and builds one or four candidate layouts: BKAligner chains
 * nodes into blocks, BKCompactor packs the blocks and shifts whole classes of them. It then writes
 * the averaged layout or the smallest candidate that keeps the layers' order. The steps share
 * arrays indexed by the ids that buildFor assigns, so these ids must not change until process
 * ends. SimpleNodePlacer instead stacks each layer and centres it.
 */
#include "layoutkernel/layered/placement/BKNodePlacer.hpp"

#include "layoutkernel/core/CoreOptions.hpp"
#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/layered/graph/InternalProperties.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace layout {

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double largest = 1.7976931348623157e308;

// Turns an id into an array index. The sign is tested before the cast to unsigned, where -1 would
// become a huge number.
std::optional<std::size_t> slotIn(std::int64_t id, std::size_t size) {
    if (id < 0 || static_cast<std::uint64_t>(id) >= size)
        return std::nullopt;
    return static_cast<std::size_t>(id);
}

double portY(const LPort& port) {
    return port.getPosition().y + port.getAnchor().y;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Neighbourhoods

std::unique_ptr<NeighborhoodInformation> NeighborhoodInformation::buildFor(LGraph& graph) {
    // Numbers the nodes through all layers and keeps each one's place within its layer,
    // overwriting earlier ids. With layers of 2 and 3 nodes, the second layer gets ids 2, 3 and 4
    // and places 0, 1 and 2. The neighbour tables come last because sorting them reads nodeIndex.
    auto ni = std::make_unique<NeighborhoodInformation>();
    ni->nodeCount = 0;
    for (const auto& layer : graph.layers)
        ni->nodeCount += static_cast<std::int64_t>(layer->nodes.size());
    ni->layerIndex.assign(graph.layers.size(), 0);
    ni->nodeIndex.assign(static_cast<std::size_t>(ni->nodeCount), 0);
    std::int64_t counter = 0;
    for (std::size_t i = 0; i < graph.layers.size(); ++i) {
        Layer& layer = *graph.layers[i];
        layer.id = static_cast<std::int64_t>(i);
        ni->layerIndex[i] = static_cast<std::int64_t>(i);
        for (std::size_t j = 0; j < layer.nodes.size(); ++j) {
            layer.nodes[j]->id = counter;
            ni->nodeIndex[static_cast<std::size_t>(counter)] = static_cast<std::int64_t>(j);
            ++counter;
        }
    }
    ni->leftNeighbors.assign(static_cast<std::size_t>(ni->nodeCount), {});
    determineAllLeftNeighbors(*ni, graph);
    ni->rightNeighbors.assign(static_cast<std::size_t>(ni->nodeCount), {});
    determineAllRightNeighbors(*ni, graph);
    return ni;
}

namespace {

// Keeps only the edges of the highest straightness priority seen (never below 0), so edges the
// user wants straight win the medians.
template <typename Edges, typename Far>
void determineNeighbors(NeighborhoodInformation& ni, LGraph& graph,
                        std::vector<std::vector<NeighborhoodInformation::Neighbor>>& table,
                        Edges edgesOf, Far farEnd) {
    for (const auto& layer : graph.layers)
        for (const auto& n : layer->nodes) {
            std::int64_t maxPriority = 0;
            std::vector<NeighborhoodInformation::Neighbor> result;
            for (const auto& e : edgesOf(*n)) {
                LNode* source = e->getSource() ? e->getSource()->getNode() : nullptr;
                LNode* target = e->getTarget() ? e->getTarget()->getNode() : nullptr;
                if (source == target)
                    continue;
                Layer* sourceLayer = source ? source->getLayer() : nullptr;
                Layer* targetLayer = target ? target->getLayer() : nullptr;
                if (sourceLayer == targetLayer)
                    continue;
                std::int64_t prio = 0;
                if (const Value* v = e->find(LayeredOptions::PRIORITY_STRAIGHTNESS.id()))
                    if (const std::int64_t* i = v->intValue())
                        prio = *i;
                // A higher priority throws away what was collected so far: priorities 0, 5, 1, 5
                // leave the two edges with 5. A negative priority never matches, as the maximum
                // starts at 0. Parallel edges each add an entry and so weigh more in the median.
                if (prio > maxPriority) {
                    maxPriority = prio;
                    result.clear();
                }
                if (prio == maxPriority)
                    if (LNode* other = farEnd(*e))
                        result.emplace_back(other, e.get());
            }
            if (auto s = slotIn(n->id, table.size()))
                table[*s] = NeighborhoodInformation::sortNeighbors(std::move(result), ni.nodeIndex);
        }
}

} // namespace

void NeighborhoodInformation::determineAllLeftNeighbors(NeighborhoodInformation& ni,
                                                        LGraph& graph) {
    determineNeighbors(
        ni, graph, ni.leftNeighbors, [](const LNode& n) { return n.getIncomingEdges(); },
        [](const LEdge& e) { return e.getSource() ? e.getSource()->getNode() : nullptr; });
}

void NeighborhoodInformation::determineAllRightNeighbors(NeighborhoodInformation& ni,
                                                         LGraph& graph) {
    determineNeighbors(
        ni, graph, ni.rightNeighbors, [](const LNode& n) { return n.getOutgoingEdges(); },
        [](const LEdge& e) { return e.getTarget() ? e.getTarget()->getNode() : nullptr; });
}

std::vector<NeighborhoodInformation::Neighbor>
NeighborhoodInformation::sortNeighbors(std::vector<Neighbor> list,
                                       const std::vector<std::int64_t>& nodeIndex) {
    auto key = [&](const Neighbor& n) -> std::int64_t {
        if (!n.first)
            return 0;
        auto s = slotIn(n.first->id, nodeIndex.size());
        return s ? nodeIndex[*s] : 0;
    };
    // verticalAlignment picks medians by position in this list, so it must follow the layer's
    // order. The stable sort keeps entries for the same node in the order of their edges.
    std::stable_sort(list.begin(), list.end(),
                     [&](const Neighbor& a, const Neighbor& b) { return key(a) < key(b); });
    return list;
}

void NeighborhoodInformation::cleanup() {
    layerIndex.clear();
    nodeIndex.clear();
    leftNeighbors.clear();
    rightNeighbors.clear();
}

// Null or an unknown id gives 0, the same answer as for the first node of a layer, so the result
// alone does not tell whether the node is known.
std::int64_t NeighborhoodInformation::indexOf(const LNode* node) const {
    if (!node)
        return 0;
    auto s = slotIn(node->id, nodeIndex.size());
    return s ? nodeIndex[*s] : 0;
}

const std::vector<NeighborhoodInformation::Neighbor>&
NeighborhoodInformation::leftOf(const LNode* node) const {
    static const std::vector<Neighbor> none;
    auto s = node ? slotIn(node->id, leftNeighbors.size()) : std::nullopt;
    return s ? leftNeighbors[*s] : none;
}

const std::vector<NeighborhoodInformation::Neighbor>&
NeighborhoodInformation::rightOf(const LNode* node) const {
    static const std::vector<Neighbor> none;
    auto s = node ? slotIn(node->id, rightNeighbors.size()) : std::nullopt;
    return s ? rightNeighbors[*s] : none;
}

// ---------------------------------------------------------------------------------------------
// Aligned layout

BKAlignedLayout::BKAlignedLayout() : layeredGraph(LGraph::create()) {
    spacings = spacingsOf(*layeredGraph);
}

BKAlignedLayout::BKAlignedLayout(LGraph& graph, std::int64_t nodeCount, VDirection vdir,
                                 HDirection hdir)
    : vdir(vdir), hdir(hdir), layeredGraph(graph.shared()) {
    initArrays(nodeCount > 0 ? static_cast<std::size_t>(nodeCount) : 0);
    spacings = spacingsOf(graph);
}

// Gives all arrays one common length, which slot relies on: it checks an id against y alone. od
// starts true because verticalAlignment narrows it with a logical and. A count of 0 leaves no
// valid slots.
void BKAlignedLayout::initArrays(std::size_t count) {
    root.assign(count, nullptr);
    align.assign(count, nullptr);
    sink.assign(count, nullptr);
    blockSize.assign(count, 0.0);
    innerShift.assign(count, 0.0);
    shift.assign(count, 0.0);
    y.assign(count, 0.0);
    su.assign(count, false);
    od.assign(count, true);
}

std::optional<std::size_t> BKAlignedLayout::slot(const LNode* node) const {
    if (!node)
        return std::nullopt;
    return slotIn(node->id, y.size());
}

// Falls back to the node itself when it has no slot or no root, so in a layout without alignment
// each node acts as its own block.
LNode* BKAlignedLayout::rootOf(LNode* node) const {
    auto s = slot(node);
    if (!s || !root[*s])
        return node;
    return root[*s];
}

// Reads y from the block's root, since placeBlock sets only that entry; the other members get
// theirs later in horizontalCompaction.
double BKAlignedLayout::absolute(const LPort& port) const {
    LNode* n = port.getNode();
    auto s = slot(n);
    auto r = slot(rootOf(n));
    if (!s || !r)
        return portY(port);
    return y[*r] + innerShift[*s] + portY(port);
}

// Spans from the smallest block y to the largest block end. Blocks at 10 with size 30 and at 50
// with size 20 give 70 - 10 = 60. Needs y copied to all members of a block; without nodes the
// result is negative infinity.
double BKAlignedLayout::layoutSize() const {
    double min = inf, max = -inf;
    for (const auto& layer : layeredGraph->layers)
        for (const auto& node : layer->nodes) {
            auto s = slot(node.get());
            auto r = slot(rootOf(node.get()));
            if (!s || !r)
                continue;
            min = std::min(min, y[*s]);
            max = std::max(max, y[*s] + blockSize[*r]);
        }
    return max - min;
}

// Signed distance between two anchors, positive when port2 is lower: port1 at 100 and port2 at 112
// give 12. It takes each node's own y, not the root's, so it has meaning only once
// horizontalCompaction has copied y through the blocks.
double BKAlignedLayout::calculateDelta(const LPort& port1, const LPort& port2) const {
    if (!port1.getNode() || !port2.getNode())
        return 0;
    auto absOf = [&](const LPort& p) {
        auto s = slot(p.getNode());
        return (s ? y[*s] + innerShift[*s] : 0.0) + portY(p);
    };
    return absOf(port2) - absOf(port1);
}

// Follows the align ring once round, so the call may start at any member, and all members keep
// equal y values.
void BKAlignedLayout::shiftBlock(LNode* node, double delta) {
    LNode* current = node;
    do {
        auto s = slot(current);
        if (!s)
            return;
        y[*s] += delta;
        current = align[*s];
    } while (current && current != node);
}

double BKAlignedLayout::getMinY(LNode* node) const {
    auto s = slot(node);
    auto r = slot(rootOf(node));
    if (!s || !r)
        return 0;
    return y[*r] + innerShift[*s] - node->getMargin().top;
}

double BKAlignedLayout::getMaxY(LNode* node) const {
    auto s = slot(node);
    auto r = slot(rootOf(node));
    if (!s || !r)
        return 0;
    return y[*r] + innerShift[*s] + node->getSize().y + node->getMargin().bottom;
}

// Goes by the stored index instead of searching the layer, so the layer must still have the order
// it had in buildFor.
LNode* BKAlignedLayout::getUpperNeighbor(const LNode* node, const NeighborhoodInformation& ni) {
    Layer* layer = node ? node->getLayer() : nullptr;
    if (!layer)
        return nullptr;
    std::int64_t index = ni.indexOf(node);
    if (index <= 0 || static_cast<std::size_t>(index) > layer->nodes.size())
        return nullptr;
    return layer->nodes[static_cast<std::size_t>(index - 1)].get();
}

LNode* BKAlignedLayout::getLowerNeighbor(const LNode* node, const NeighborhoodInformation& ni) {
    Layer* layer = node ? node->getLayer() : nullptr;
    if (!layer)
        return nullptr;
    std::int64_t index = ni.indexOf(node);
    if (index < 0 || static_cast<std::size_t>(index) + 1 >= layer->nodes.size())
        return nullptr;
    return layer->nodes[static_cast<std::size_t>(index + 1)].get();
}

double BKAlignedLayout::spacingBetween(const LNode& a, const LNode& b) const {
    return spacings ? spacings->getVerticalSpacing(a, b) : 0.0;
}

// Limits a wished upward move to the room that the block's members have. With delta 30, a member
// starting at 100, an upper neighbour ending at 70 and spacing 10, the answer is 20. Members at
// the top of their layer set no limit. The answer is negative when two nodes are already closer
// than their spacing.
double BKAlignedLayout::checkSpaceAbove(LNode* blockNode, double delta,
                                        const NeighborhoodInformation& ni) const {
    double result = delta;
    auto s = slot(blockNode);
    if (!s)
        return result;
    // Starts one step after blockNode and stops once blockNode itself is handled, which also
    // covers a block of one node, whose align entry is the node itself.
    LNode* current = align[*s];
    while (current) {
        if (LNode* upper = getUpperNeighbor(current, ni))
            result = std::min(result, getMinY(current) -
                                          (getMaxY(upper) + spacingBetween(*current, *upper)));
        if (current == blockNode)
            break;
        auto c = slot(current);
        current = c ? align[*c] : nullptr;
    }
    return result;
}

double BKAlignedLayout::checkSpaceBelow(LNode* blockNode, double delta,
                                        const NeighborhoodInformation& ni) const {
    double result = delta;
    auto s = slot(blockNode);
    if (!s)
        return result;
    LNode* current = align[*s];
    while (current) {
        if (LNode* lower = getLowerNeighbor(current, ni))
            result = std::min(result, getMinY(lower) -
                                          (getMaxY(current) + spacingBetween(*current, *lower)));
        if (current == blockNode)
            break;
        auto c = slot(current);
        current = c ? align[*c] : nullptr;
    }
    return result;
}

std::string BKAlignedLayout::toString() const {
    return std::string(hdir == HDirection::RIGHT ? "RIGHT" : "LEFT") +
           (vdir == VDirection::DOWN ? "DOWN" : "UP");
}

void BKAlignedLayout::cleanup() {
    initArrays(0);
}

// ---------------------------------------------------------------------------------------------
// Threshold strategies

void ThresholdStrategy::init(BKAlignedLayout& layout, const NeighborhoodInformation& info) {
    // Both arguments are kept as plain pointers, so they must outlive the use of the strategy.
    // Clearing the rest drops what an earlier layout left behind.
    bal = &layout;
    ni = &info;
    blockFinished.clear();
    postProcessablesQueue.clear();
    postProcessablesStack.clear();
}

double ThresholdStrategy::calculateThreshold(double, LNode*, LNode*) {
    return 0;
}

LNode* ThresholdStrategy::getOther(const LEdge& edge, LNode* node) {
    LNode* source = edge.getSource() ? edge.getSource()->getNode() : nullptr;
    LNode* target = edge.getTarget() ? edge.getTarget()->getNode() : nullptr;
    if (source == node && target)
        return target;
    if (target == node && source)
        return source;
    return node;
}

// The bound that never wins in placeBlock: downward placement takes a maximum, so minus infinity
// drops out; upward placement takes a minimum, so plus infinity does.
double ThresholdStrategy::invalid() const {
    return bal && bal->vdir == VDirection::UP ? inf : -inf;
}

// Only the two ends of a block ask for a bound; nodes in between pass the old threshold on. The
// last node is asked only while the threshold is still infinite, so a finite bound found at the
// root stays in force.
double SimpleThresholdStrategy::calculateThreshold(double oldThresh, LNode* blockRoot,
                                                   LNode* currentNode) {
    auto s = bal->slot(currentNode);
    bool isRoot = currentNode == blockRoot;
    bool isLast = s && bal->align[*s] == blockRoot;
    if (!isRoot && !isLast)
        return oldThresh;
    double t = oldThresh;
    if (isRoot)
        t = getBound(blockRoot, true);
    if (isLast && std::isinf(t))
        t = getBound(currentNode, false);
    return t;
}

// Picks the first usable edge whose far block is finished. Moving right, the root uses incoming
// edges and the last node outgoing ones; moving left, the reverse. A block marked in su gets no
// edge, and edges inside a layer count only while od holds for the block.
SimpleThresholdStrategy::Postprocessable SimpleThresholdStrategy::pickEdge(Postprocessable pp) {
    bool incoming = (bal->hdir == HDirection::RIGHT) == pp.isRoot;
    auto edges = incoming ? pp.free->getIncomingEdges() : pp.free->getOutgoingEdges();
    auto r = bal->slot(bal->rootOf(pp.free));
    bool hasEdges = false;
    for (const auto& e : edges) {
        if (r && !bal->od[*r] && e->isInLayerEdge())
            continue;
        if (r && bal->su[*r])
            continue;
        // Set before the far block is tested: a usable edge to an unfinished block makes getBound
        // queue the node for postProcess.
        hasEdges = true;
        if (blockFinished.count(bal->rootOf(getOther(*e, pp.free)))) {
            pp.edge = e.get();
            pp.hasEdges = true;
            return pp;
        }
    }
    pp.edge = nullptr;
    pp.hasEdges = hasEdges;
    return pp;
}

// Returns the y that the block's root needs for the picked edge to run level. With the far anchor
// at 120, an inner shift of 15 and the near port at 5, that is 100.
double SimpleThresholdStrategy::getBound(LNode* blockNode, bool isRoot) {
    Postprocessable pick = pickEdge(Postprocessable(blockNode, isRoot));
    if (pick.edge && pick.edge->getSource() && pick.edge->getTarget()) {
        LEdge& e = *pick.edge;
        bool thisIsTarget = (bal->hdir == HDirection::RIGHT) == isRoot;
        LPort* thisPort = thisIsTarget ? e.getTarget() : e.getSource();
        LPort* otherPort = thisIsTarget ? e.getSource() : e.getTarget();
        if (!thisPort->getNode() || !otherPort->getNode())
            return invalid();
        // Marks both blocks as having their straight edge, so pickEdge finds nothing more for
        // nodes of either one. A third block may still line up with them.
        if (auto s = bal->slot(bal->rootOf(e.getSource()->getNode())))
            bal->su[*s] = true;
        if (auto s = bal->slot(bal->rootOf(e.getTarget()->getNode())))
            bal->su[*s] = true;
        auto t = bal->slot(thisPort->getNode());
        return bal->absolute(*otherPort) - (t ? bal->innerShift[*t] : 0.0) - portY(*thisPort);
    }
    if (!pick.edge && pick.hasEdges)
        postProcessablesQueue.push_back(pick);
    return invalid();
}

// Moves the free node's block towards the fixed port as far as its neighbours leave room. A free
// port 30 too low with room for 20 moves up by 20 and counts as success, though 10 remain.
// Distances of THRESHOLD or more, and ports already level, stay untouched and give false.
bool SimpleThresholdStrategy::process(const Postprocessable& pp) {
    if (!pp.edge || !pp.edge->getSource() || !pp.edge->getTarget())
        return false;
    LPort* source = pp.edge->getSource();
    LPort* target = pp.edge->getTarget();
    bool freeIsSource = source->getNode() == pp.free;
    LPort* freePort = freeIsSource ? source : target;
    LPort* fixedPort = freeIsSource ? target : source;
    double delta = bal->calculateDelta(*fixedPort, *freePort);
    LNode* n = freePort->getNode();
    if (!n)
        return false;
    if (delta > 0 && delta < THRESHOLD) {
        double a = bal->checkSpaceAbove(n, delta, *ni);
        bal->shiftBlock(n, -a);
        return a > 0;
    }
    if (delta < 0 && -THRESHOLD < delta) {
        double a = bal->checkSpaceBelow(n, -delta, *ni);
        bal->shiftBlock(n, a);
        return a > 0;
    }
    return false;
}

// Handles the nodes whose far block was unfinished when getBound asked. The edge is picked again
// because more blocks are finished by now and su may have been set meanwhile. Failed moves get one
// more try in reverse order, since other moves may have made room; that second result is not used.
void SimpleThresholdStrategy::postProcess() {
    while (!postProcessablesQueue.empty()) {
        Postprocessable pp = postProcessablesQueue.front();
        postProcessablesQueue.pop_front();
        Postprocessable pick = pickEdge(pp);
        if (!pick.edge)
            continue;
        auto r = bal->slot(bal->rootOf(pp.free));
        if (r && !bal->od[*r] && pick.edge->isInLayerEdge())
            continue;
        if (!process(pick))
            postProcessablesStack.push_back(pick);
    }
    while (!postProcessablesStack.empty()) {
        Postprocessable pp = postProcessablesStack.back();
        postProcessablesStack.pop_back();
        process(pp);
    }
}

// ---------------------------------------------------------------------------------------------
// Vertical alignment

void BKAligner::verticalAlignment(BKAlignedLayout& layout,
                                  const std::unordered_set<const LEdge*>& markedEdges) {
    // Each node starts as a block of its own, with root and align pointing to itself. Later code
    // relies on this ring form, in which following align from a member leads back to it.
    for (const auto& layer : layeredGraph.layers)
        for (const auto& v : layer->nodes)
            if (auto s = layout.slot(v.get())) {
                layout.root[*s] = v.get();
                layout.align[*s] = v.get();
                layout.innerShift[*s] = 0;
            }
    bool down = layout.vdir == VDirection::DOWN;
    std::vector<Layer*> layers;
    for (const auto& layer : layeredGraph.layers)
        layers.push_back(layer.get());
    // Layers are walked in the layout's horizontal direction, so that neighbours on the side
    // looked at have their root settled before v joins them.
    if (layout.hdir == HDirection::LEFT)
        std::reverse(layers.begin(), layers.end());
    for (Layer* layer : layers) {
        std::vector<LNode*> nodes;
        for (const auto& n : layer->nodes)
            nodes.push_back(n.get());
        if (!down)
            std::reverse(nodes.begin(), nodes.end());
        // r is the place of the last neighbour aligned with in this layer. Later nodes must go
        // strictly beyond it, which keeps alignments from crossing or sharing a neighbour. The
        // start value lets the first one pass.
        std::int64_t r = down ? -1 : std::numeric_limits<std::int64_t>::max();
        for (LNode* v : nodes) {
            auto vs = layout.slot(v);
            if (!vs)
                continue;
            const auto& candidates =
                layout.hdir == HDirection::RIGHT ? ni.leftOf(v) : ni.rightOf(v);
            auto d = static_cast<std::int64_t>(candidates.size());
            if (d == 0)
                continue;
            // Positions of the two medians: 1 and 2 with 4 candidates, both 1 with 3 candidates.
            // Downward layouts try the lower position first, upward ones the higher.
            std::int64_t low = (d + 1) / 2 - 1;
            std::int64_t high = (d + 2) / 2 - 1; // ceil((d + 1) / 2) - 1
            std::int64_t tried[2] = {down ? low : high, down ? high : low};
            for (std::int64_t m : tried) {
                if (layout.align[*vs] != v)
                    break;
                auto [u, e] = candidates[static_cast<std::size_t>(m)];
                if (!u || !e || markedEdges.count(e))
                    continue;
                auto us = layout.slot(u);
                if (!us)
                    continue;
                std::int64_t index = ni.indexOf(u);
                if (down ? index > r : index < r) {
                    // Appends v to the neighbour's block and closes the ring again: u points to v
                    // and v to the root, so the ring a, b becomes a, b, v.
                    layout.align[*us] = v;
                    layout.root[*vs] = layout.root[*us] ? layout.root[*us] : u;
                    layout.align[*vs] = layout.root[*vs];
                    // od stays true while each node appended is a long-edge dummy; the root's own
                    // type is not tested here.
                    if (auto rs = layout.slot(layout.root[*vs]))
                        layout.od[*rs] = layout.od[*rs] && v->getType() == NodeType::longEdge;
                    r = index;
                }
            }
        }
    }
}

// Gives the members offsets that put their connecting ports level, then derives the block's
// height. Needs the finished rings of verticalAlignment.
void BKAligner::insideBlockShift(BKAlignedLayout& layout) {
    auto blocks = BKNodePlacer::getBlocks(layout);
    for (auto& [root, nodes] : blocks) {
        auto rs = layout.slot(root);
        if (!rs)
            continue;
        double spaceAbove = root->getMargin().top;
        double spaceBelow = root->getSize().y + root->getMargin().bottom;
        layout.innerShift[*rs] = 0;
        LNode* current = root;
        // A block is a ring of at most all nodes; the cap guards against a damaged ring.
        for (std::size_t guard = 0; guard <= layout.y.size(); ++guard) {
            auto cs = layout.slot(current);
            LNode* next = cs ? layout.align[*cs] : nullptr;
            if (!next || next == root)
                break;
            auto ns = layout.slot(next);
            if (!ns)
                break;
            // The alignment does not store its edge, so the first edge found between the two nodes
            // is used.
            LEdge* edge = nullptr;
            for (const auto& port : current->ports) {
                for (const auto* list : {&port->incomingEdges, &port->outgoingEdges}) {
                    for (const auto& e : *list) {
                        LNode* t = e->getTarget() ? e->getTarget()->getNode() : nullptr;
                        LNode* s = e->getSource() ? e->getSource()->getNode() : nullptr;
                        if (t == next || s == next) {
                            edge = e.get();
                            break;
                        }
                    }
                    if (edge)
                        break;
                }
                if (edge)
                    break;
            }
            if (edge && edge->getSource() && edge->getTarget()) {
                LPort* p = edge->getSource();
                LPort* q = edge->getTarget();
                // Leftward rings run from target to source; the swap makes p the port on current
                // in both directions. With p at 10 and q at 4, next sits 6 lower than current.
                if (layout.hdir == HDirection::LEFT)
                    std::swap(p, q);
                layout.innerShift[*ns] = layout.innerShift[*cs] + portY(*p) - portY(*q);
                spaceAbove = std::max(spaceAbove, next->getMargin().top - layout.innerShift[*ns]);
                spaceBelow = std::max(spaceBelow, layout.innerShift[*ns] + next->getSize().y +
                                                      next->getMargin().bottom);
            }
            current = next;
        }
        // Until here offsets are relative to the root and may be negative. Adding spaceAbove makes
        // them count from the block's top: 0 and -6 with spaceAbove 7 become 7 and 1. From then on
        // the root's y plus innerShift is a node's upper edge without its margin.
        for (LNode* n : nodes)
            if (auto s = layout.slot(n))
                layout.innerShift[*s] += spaceAbove;
        layout.blockSize[*rs] = spaceAbove + spaceBelow;
    }
}

// ---------------------------------------------------------------------------------------------
// Horizontal compaction

BKCompactor::BKCompactor(LGraph& graph, const NeighborhoodInformation& ni)
    : layeredGraph(graph), ni(ni) {
    spacings = spacingsOf(graph);
    if (const Value* v = graph.find(LayeredOptions::NODE_PLACEMENT_BK_EDGE_STRAIGHTENING.id()))
        useSimpleThreshold =
            v->as<EdgeStraighteningStrategy>() == EdgeStraighteningStrategy::IMPROVE_STRAIGHTNESS;
    // Blocks of different classes keep the graph's own node spacing apart, none when the graph
    // does not set it: they may touch.
    interClassSpacing = 0;
    if (const Value* v = graph.find(CoreOptions::SPACING_NODE_NODE.id())) {
        if (const double* d = v->doubleValue(); d && std::isfinite(*d))
            interClassSpacing = *d;
        else if (const std::int64_t* i = v->intValue())
            interClassSpacing = static_cast<double>(*i);
    }
}

// Returns an index, not a reference, because classNodes may move its elements when another class
// is added.
std::size_t BKCompactor::getOrCreateClassNode(LNode* sink) {
    auto it = sinkNodes.find(sink);
    if (it != sinkNodes.end())
        return it->second;
    classNodes.push_back(ClassNode{});
    classNodes.back().node = sink;
    sinkNodes.emplace(sink, classNodes.size() - 1);
    return classNodes.size() - 1;
}

// Packs the blocks of one layout and leaves absolute y values in all nodes. Blocks that share a
// sink form a class and are placed against each other; the classes are then shifted as a whole.
void BKCompactor::horizontalCompaction(BKAlignedLayout& layout) {
    bool up = layout.vdir == VDirection::UP;
    for (const auto& layer : layeredGraph.layers)
        for (const auto& v : layer->nodes)
            if (auto s = layout.slot(v.get())) {
                layout.sink[*s] = v.get();
                // Infinity stands for no shift. A sink that gets no class node keeps it, and the
                // loop after placeClasses then adds nothing.
                layout.shift[*s] = up ? -inf : inf;
            }
    classNodes.clear();
    sinkNodes.clear();
    placedBlockRoots.clear();
    std::vector<Layer*> layers;
    for (const auto& layer : layeredGraph.layers)
        layers.push_back(layer.get());
    if (layout.hdir == HDirection::LEFT)
        std::reverse(layers.begin(), layers.end());
    // Each layout gets a new strategy, since the strategy is bound to that layout and to the
    // blocks finished in it.
    if (useSimpleThreshold)
        threshStrategy = std::make_unique<SimpleThresholdStrategy>();
    else
        threshStrategy = std::make_unique<NullThresholdStrategy>();
    threshStrategy->init(layout, ni);
    for (Layer* layer : layers) {
        std::vector<LNode*> nodes;
        for (const auto& n : layer->nodes)
            nodes.push_back(n.get());
        if (up)
            std::reverse(nodes.begin(), nodes.end());
        // Only roots start a placement; placeBlock reaches the other members through align and
        // returns at once for a root already placed as a neighbour.
        for (LNode* v : nodes)
            if (auto s = layout.slot(v); s && layout.root[*s] == v)
                placeBlock(v, layout);
    }
    placeClasses(layout);
    for (Layer* layer : layers)
        for (const auto& node : layer->nodes) {
            LNode* v = node.get();
            auto s = layout.slot(v);
            auto r = layout.slot(layout.rootOf(v));
            if (!s || !r)
                continue;
            // The layers must be walked in the same direction as in the alignment. The root then
            // comes before its members, has its class shift added, and the members copy the
            // shifted value: a root at 50 with shift 20 gives 70 for the whole block.
            layout.y[*s] = layout.y[*r];
            if (layout.root[*s] == v && layout.sink[*s]) {
                if (auto k = layout.slot(layout.sink[*s])) {
                    double shift = layout.shift[*k];
                    if (up ? shift != -inf : shift != inf)
                        if (!std::isnan(shift))
                            layout.y[*s] += shift;
                }
            }
        }
    // Runs last because it compares and moves absolute y values, which exist only now.
    threshStrategy->postProcess();
}

void BKCompactor::placeBlock(LNode* root, BKAlignedLayout& layout) {
    // Blocks are placed depth first through their neighbours; an explicit stack keeps deep
    // chains of neighbouring blocks from exhausting the call stack.
    struct Frame {
        LNode* root;
        LNode* current;
        bool initial;
        double thresh;
        bool resumed; // current's neighbour block has just been placed
    };
    if (placedBlockRoots.count(root))
        return;
    bool up = layout.vdir == VDirection::UP;
    std::vector<Frame> stack;
    // The root is registered when its placement starts, not when it ends, so a block still waiting
    // on the stack is not started a second time.
    auto start = [&](LNode* r) {
        placedBlockRoots.insert(r);
        if (auto s = layout.slot(r))
            layout.y[*s] = 0;
        stack.push_back(Frame{r, r, true, up ? inf : -inf, false});
    };
    start(root);
    while (!stack.empty()) {
        Frame& f = stack.back();
        auto rs = layout.slot(f.root);
        auto cs = layout.slot(f.current);
        bool finished = !rs || !cs || !f.current->getLayer();
        LNode* neighbour = nullptr;
        if (!finished) {
            Layer& layer = *f.current->getLayer();
            std::int64_t pos = ni.indexOf(f.current);
            // Upward layouts build from the bottom of the layer, so the neighbour to keep clear of
            // is the next node; downward it is the previous one.
            std::int64_t other = up ? pos + 1 : pos - 1;
            if (other >= 0 && static_cast<std::size_t>(other) < layer.nodes.size())
                neighbour = layer.nodes[static_cast<std::size_t>(other)].get();
            if (!neighbour) {
                f.thresh = threshStrategy->calculateThreshold(f.thresh, f.root, f.current);
            } else {
                auto ns = layout.slot(neighbour);
                LNode* nr = ns ? layout.root[*ns] : nullptr;
                if (!nr) {
                    finished = true;
                } else {
                    if (!f.resumed && !placedBlockRoots.count(nr)) {
                        // Set before start, since pushing a frame may move the stack's elements
                        // and leave f dangling. The new block is then placed first, after which
                        // this frame repeats the same member.
                        f.resumed = true;
                        start(nr);
                        continue;
                    }
                    f.resumed = false;
                    f.thresh = threshStrategy->calculateThreshold(f.thresh, f.root, f.current);
                    // A sink still equal to the root means the block has no class yet, so it joins
                    // its neighbour's.
                    if (layout.sink[*rs] == f.root) {
                        if (auto nrs = layout.slot(nr))
                            layout.sink[*rs] = layout.sink[*nrs];
                    }
                    auto nrs = layout.slot(nr);
                    if (nrs && layout.sink[*rs] != layout.sink[*nrs]) {
                        LNode& c = *neighbour;
                        LNode& cur = *f.current;
                        // Says how far the neighbour's class can move towards this block until
                        // only interClassSpacing is left. Downward, with this node's top at 100,
                        // the neighbour's end at 60 and spacing 10, it is 30; upward the same gap
                        // gives -30.
                        double separation =
                            up ? interClassSpacing +
                                     (layout.y[*rs] + layout.innerShift[*cs] + cur.getSize().y +
                                      cur.getMargin().bottom) -
                                     (layout.y[*nrs] + layout.innerShift[*ns] - c.getMargin().top)
                               : (layout.y[*rs] + layout.innerShift[*cs] - cur.getMargin().top) -
                                     (layout.y[*nrs] + layout.innerShift[*ns] + c.getSize().y +
                                      c.getMargin().bottom) -
                                     interClassSpacing;
                        std::size_t from = getOrCreateClassNode(layout.sink[*rs]);
                        std::size_t to = getOrCreateClassNode(layout.sink[*nrs]);
                        // The edge points to the neighbour's class because placeClasses derives
                        // that class's shift from the shift of this one.
                        classNodes[from].outgoing.push_back(ClassEdge{separation, to});
                        classNodes[to].indegree += 1;
                    } else if (nrs) {
                        LNode& c = *neighbour;
                        LNode& cur = *f.current;
                        double sp = spacings ? spacings->getVerticalSpacing(cur, c) : 0.0;
                        // The closest y that keeps the spacing, unless the threshold lies further
                        // away. Downward, with a neighbour at y 0, inner shift 5, height 30 and
                        // bottom margin 5, spacing 20, and a top margin and inner shift of 5 for
                        // current, it is 60. The first value replaces the starting 0; later ones
                        // can only push the block further.
                        double cand;
                        if (up) {
                            cand = std::min(f.thresh, layout.y[*nrs] + layout.innerShift[*ns] -
                                                          c.getMargin().top - sp -
                                                          cur.getMargin().bottom - cur.getSize().y -
                                                          layout.innerShift[*cs]);
                            layout.y[*rs] = f.initial ? cand : std::min(layout.y[*rs], cand);
                        } else {
                            cand = std::max(f.thresh, sp + layout.y[*nrs] + layout.innerShift[*ns] +
                                                          c.getSize().y + c.getMargin().bottom +
                                                          cur.getMargin().top -
                                                          layout.innerShift[*cs]);
                            layout.y[*rs] = f.initial ? cand : std::max(layout.y[*rs], cand);
                        }
                        f.initial = false;
                    }
                }
            }
        }
        if (!finished) {
            // The frame stays while the ring has members left. Back at the root the block is
            // finished, and the frame that waited for it goes on.
            LNode* next = layout.align[*cs];
            if (next && next != f.root) {
                f.current = next;
                continue;
            }
        }
        threshStrategy->finishBlock(f.root);
        stack.pop_back();
    }
}

// Passes shifts through the class graph in topological order. A class joins the worklist when its
// last incoming edge has been used, so its shift is final before others build on it. Of the
// candidates 30 and 20 a downward layout takes 20, and of -30 and -20 an upward one takes -20: the
// smaller move respects both limits.
void BKCompactor::placeClasses(BKAlignedLayout& layout) {
    bool up = layout.vdir == VDirection::UP;
    std::vector<std::size_t> worklist;
    for (std::size_t i = 0; i < classNodes.size(); ++i)
        if (classNodes[i].indegree == 0)
            worklist.push_back(i);
    for (std::size_t k = 0; k < worklist.size(); ++k) {
        ClassNode& n = classNodes[worklist[k]];
        if (!n.classShift)
            n.classShift = 0.0;
        for (const ClassEdge& edge : n.outgoing) {
            ClassNode& target = classNodes[edge.target];
            double cand = edge.separation + *n.classShift;
            if (!target.classShift)
                target.classShift = cand;
            else
                target.classShift =
                    up ? std::max(*target.classShift, cand) : std::min(*target.classShift, cand);
            if (--target.indegree == 0)
                worklist.push_back(edge.target);
        }
    }
    // Classes on a cycle never enter the worklist; they keep the candidate they have so far, or 0
    // without one.
    for (const ClassNode& n : classNodes)
        if (auto s = layout.slot(n.node))
            layout.shift[*s] = n.classShift.value_or(0.0);
}

// ---------------------------------------------------------------------------------------------
// Placer

std::shared_ptr<LayeredConfiguration> hierarchyProcessingAdditions(const LGraph& graph) {
    // Built once and handed out for each graph with external ports, so a caller that changed it
    // would change it for all. Other graphs get null.
    static const auto additions = [] {
        auto c = LayeredConfiguration::create();
        c->addBefore(
            LayeredPhases::p5EdgeRouting,
            factoryOf(IntermediateProcessorStrategy::HIERARCHICAL_PORT_POSITION_PROCESSOR));
        return c;
    }();
    bool external = graphPropertiesOf(graph).has(GraphProperties::EXTERNAL_PORTS);
    return external ? additions : nullptr;
}

std::shared_ptr<LayeredConfiguration> BKNodePlacer::getLayoutProcessorConfiguration(LGraph& graph) {
    return hierarchyProcessingAdditions(graph);
}

FixedAlignment BKNodePlacer::getFixedAlignment(const LGraph& graph) {
    if (const Value* v = graph.find(LayeredOptions::NODE_PLACEMENT_BK_FIXED_ALIGNMENT.id()))
        if (auto a = v->as<FixedAlignment>())
            return *a;
    return FixedAlignment::NONE;
}

bool BKNodePlacer::getFavorStraightEdges(const LGraph& graph) {
    if (const Value* v = graph.find(LayeredOptions::NODE_PLACEMENT_FAVOR_STRAIGHT_EDGES.id()))
        if (const bool* b = v->boolValue())
            return *b;
    // The option may also be stored under this name, which is consulted only when the first lookup
    // gave no bool.
    if (auto id = PropertyId::existing("nodePlacement.favorStraightEdges"))
        if (const Value* v = graph.find(*id))
            if (const bool* b = v->boolValue())
                return *b;
    return false;
}

// True when the node and a node feeding it are both long-edge dummies, the first in layer1 and the
// second in layer2. markConflicts gives such an inner segment precedence over other edges.
bool BKNodePlacer::incidentToInnerSegment(const LNode& node, std::int64_t layer1,
                                          std::int64_t layer2) const {
    if (node.getType() != NodeType::longEdge || !ni)
        return false;
    Layer* nodeLayer = node.getLayer();
    if (!nodeLayer)
        return false;
    auto layerIndexOf = [&](const Layer& layer) -> std::optional<std::int64_t> {
        auto s = slotIn(layer.id, ni->layerIndex.size());
        if (!s)
            return std::nullopt;
        return ni->layerIndex[*s];
    };
    for (const auto& e : node.getIncomingEdges()) {
        LNode* u = e->getSource() ? e->getSource()->getNode() : nullptr;
        if (!u || u->getType() != NodeType::longEdge || !u->getLayer())
            continue;
        if (layerIndexOf(*u->getLayer()) == layer2 && layerIndexOf(*nodeLayer) == layer1)
            return true;
    }
    return false;
}

// Marks edges that cross an inner segment, so that verticalAlignment skips them and the long edge
// can stay straight. Each step handles the stretch between two inner segments, bounded in the left
// layer by k0 and k1.
void BKNodePlacer::markConflicts(LGraph& graph) {
    std::size_t layerCount = graph.layers.size();
    if (layerCount < MIN_LAYERS_FOR_CONFLICTS)
        return;
    for (std::size_t i = 1; i + 1 < layerCount; ++i) {
        const auto& left = graph.layers[i]->nodes;
        const auto& right = graph.layers[i + 1]->nodes;
        auto li = static_cast<std::int64_t>(i);
        std::int64_t k0 = 0;
        std::size_t l = 0;
        for (std::size_t l1 = 0; l1 < right.size(); ++l1) {
            LNode& v = *right[l1];
            bool inner = incidentToInnerSegment(v, li + 1, li);
            // A stretch is closed at an inner segment or at the last node. If that last node is
            // not inner, k1 is the last place of the left layer.
            if (l1 + 1 != right.size() && !inner)
                continue;
            auto k1 = static_cast<std::int64_t>(left.size()) - 1;
            if (inner && !ni->leftOf(&v).empty())
                k1 = ni->indexOf(ni->leftOf(&v).front().first);
            // l carries on where the previous stretch ended, so each right node is checked once
            // per layer pair.
            for (; l <= l1; ++l) {
                LNode& w = *right[l];
                if (incidentToInnerSegment(w, li + 1, li))
                    continue;
                for (const auto& [u, e] : ni->leftOf(&w)) {
                    std::int64_t k = ni->indexOf(u);
                    // An edge whose left end lies outside k0 to k1 crosses a bounding segment. If
                    // that segment starts at 2, a node above its right end that connects to 3 is
                    // marked.
                    if (k < k0 || k > k1)
                        markedEdges.insert(e);
                }
            }
            k0 = k1;
        }
    }
}

// Merges the candidates by taking the middle of each node's positions. The result has no blocks:
// root stays empty and y holds the node's upper edge directly, with innerShift 0.
BKAlignedLayout BKNodePlacer::createBalancedLayout(const std::vector<BKAlignedLayout>& layouts,
                                                   std::int64_t nodeCount) {
    LGraphRef graph = lGraph.lock();
    if (!graph)
        return BKAlignedLayout();
    BKAlignedLayout balanced(*graph, nodeCount, VDirection::DOWN, HDirection::RIGHT);
    std::size_t n = layouts.size();
    if (n == 0)
        return balanced;
    // min and max start at the largest finite numbers, not at infinity, so a graph without nodes
    // gives a shift of 0 instead of NaN.
    std::vector<double> width(n), min(n, largest), max(n, -largest), shift(n, 0);
    std::size_t minWidthLayout = 0;
    for (std::size_t i = 0; i < n; ++i) {
        width[i] = layouts[i].layoutSize();
        if (width[i] < width[minWidthLayout])
            minWidthLayout = i;
        for (const auto& layer : graph->layers)
            for (const auto& v : layer->nodes)
                if (auto s = layouts[i].slot(v.get())) {
                    double top = layouts[i].y[*s] + layouts[i].innerShift[*s];
                    min[i] = std::min(min[i], top);
                    max[i] = std::max(max[i], top + v->getSize().y);
                }
    }
    // Lines the candidates up with the narrowest one before merging: downward ones by their tops,
    // upward ones by their bottoms, the sides they are packed against. A top at 15 against 5 gives
    // a shift of -10.
    for (std::size_t i = 0; i < n; ++i)
        shift[i] = layouts[i].vdir == VDirection::UP ? max[minWidthLayout] - max[i]
                                                     : min[minWidthLayout] - min[i];
    std::vector<double> calculated(n);
    for (const auto& layer : graph->layers)
        for (const auto& v : layer->nodes) {
            auto s = balanced.slot(v.get());
            if (!s)
                continue;
            bool known = true;
            for (std::size_t i = 0; i < n; ++i) {
                auto t = layouts[i].slot(v.get());
                if (!t) {
                    known = false;
                    break;
                }
                calculated[i] = layouts[i].y[*t] + layouts[i].innerShift[*t] + shift[i];
            }
            if (!known)
                continue;
            std::sort(calculated.begin(), calculated.end());
            // The mean of the two middle values drops both extremes: 10, 20, 30, 50 give 25.
            balanced.y[*s] = n >= 4 ? (calculated[1] + calculated[2]) * 0.5 : calculated[n / 2];
            balanced.innerShift[*s] = 0;
        }
    return balanced;
}

// Checks that the nodes of each layer, margins included, lie one below the other in the layer's
// order. The comparison is strict, so a node that starts exactly where the last one ended fails,
// as does a NaN position or a node without a slot. An empty layer passes.
bool BKNodePlacer::checkOrderConstraint(const LGraph& graph, const BKAlignedLayout& layout) {
    for (const auto& layer : graph.layers) {
        double pos = -inf;
        for (const auto& v : layer->nodes) {
            auto s = layout.slot(v.get());
            if (!s)
                return false;
            double at = layout.y[*s] + layout.innerShift[*s];
            double top = at - v->getMargin().top;
            double bottom = at + v->getSize().y + v->getMargin().bottom;
            if (pos < top && pos < bottom)
                pos = bottom;
            else
                return false;
        }
    }
    return true;
}

std::vector<std::pair<LNode*, std::vector<LNode*>>>
BKNodePlacer::getBlocks(const BKAlignedLayout& layout) {
    // The vector keeps the order in which roots are first met, so the result does not depend on
    // the hash map's order.
    std::vector<std::pair<LNode*, std::vector<LNode*>>> blocks;
    std::unordered_map<const LNode*, std::size_t> index;
    for (const auto& layer : layout.layeredGraph->layers)
        for (const auto& v : layer->nodes) {
            LNode* r = layout.rootOf(v.get());
            auto [it, fresh] = index.emplace(r, blocks.size());
            if (fresh)
                blocks.emplace_back(r, std::vector<LNode*>{});
            blocks[it->second].second.push_back(v.get());
        }
    return blocks;
}

void BKNodePlacer::process(LGraph& graph, IDavProgressMonitor& monitor) {
    monitor.begin("Brandes & Koepf node placement", 1);
    lGraph = graph.shared();
    ni = NeighborhoodInformation::buildFor(graph);
    FixedAlignment align = getFixedAlignment(graph);
    bool favor = getFavorStraightEdges(graph);
    // Averaging happens on request, or by default when straight edges are not favoured: it can
    // bend edges that are straight in a single candidate.
    produceBalancedLayout =
        align == FixedAlignment::BALANCED || (align == FixedAlignment::NONE && !favor);
    markedEdges.clear();
    markConflicts(graph);

    std::vector<std::pair<VDirection, HDirection>> directions;
    using V = VDirection;
    using H = HDirection;
    switch (align) {
    case FixedAlignment::LEFTUP:
        directions = {{V::UP, H::LEFT}};
        break;
    case FixedAlignment::RIGHTUP:
        directions = {{V::UP, H::RIGHT}};
        break;
    case FixedAlignment::LEFTDOWN:
        directions = {{V::DOWN, H::LEFT}};
        break;
    case FixedAlignment::RIGHTDOWN:
        directions = {{V::DOWN, H::RIGHT}};
        break;
    case FixedAlignment::NONE:
    case FixedAlignment::BALANCED:
        directions = {{V::DOWN, H::RIGHT}, {V::UP, H::RIGHT}, {V::DOWN, H::LEFT}, {V::UP, H::LEFT}};
        break;
    }
    std::vector<BKAlignedLayout> layouts;
    for (auto [v, h] : directions)
        layouts.emplace_back(graph, ni->nodeCount, v, h);

    BKAligner aligner(graph, *ni);
    for (auto& layout : layouts) {
        aligner.verticalAlignment(layout, markedEdges);
        aligner.insideBlockShift(layout);
    }
    BKCompactor compactor(graph, *ni);
    for (auto& layout : layouts)
        compactor.horizontalCompaction(layout);

    // Lives outside the branch because chosen may point into it until the positions are written.
    // If the merged layout breaks a layer's order, the smallest candidate that passes takes its
    // place; on equal size the earlier direction wins.
    std::optional<BKAlignedLayout> balanced;
    const BKAlignedLayout* chosen = nullptr;
    if (produceBalancedLayout) {
        balanced = createBalancedLayout(layouts, ni->nodeCount);
        if (checkOrderConstraint(graph, *balanced))
            chosen = &*balanced;
    }
    if (!chosen)
        for (const auto& layout : layouts)
            if (checkOrderConstraint(graph, layout) &&
                (!chosen || layout.layoutSize() < chosen->layoutSize()))
                chosen = &layout;
    // When none keeps every layer's order, the first candidate still gives the positions.
    if (!chosen && !layouts.empty())
        chosen = &layouts.front();

    // Only y is set. This must precede the cleanup, which empties the arrays that chosen reads.
    if (chosen)
        for (const auto& layer : graph.layers)
            for (const auto& v : layer->nodes)
                if (auto s = chosen->slot(v.get()))
                    v->getPosition().y = chosen->y[*s] + chosen->innerShift[*s];

    for (auto& layout : layouts)
        layout.cleanup();
    ni->cleanup();
    markedEdges.clear();
    monitor.done();
}

// ---------------------------------------------------------------------------------------------
// Simple placer

std::shared_ptr<LayeredConfiguration>
SimpleNodePlacer::getLayoutProcessorConfiguration(LGraph& graph) {
    return hierarchyProcessingAdditions(graph);
}

void SimpleNodePlacer::process(LGraph& graph, IDavProgressMonitor& monitor) {
    monitor.begin("Simple node placement", 1);
    place(graph);
    monitor.done();
}

// The first pass measures the layers, because the tallest must be known before one can be centred;
// spacing counts between nodes, not above the first.
void SimpleNodePlacer::place(LGraph& graph) {
    std::shared_ptr<Spacings> spacings = spacingsOf(graph);
    double tallest = 0;
    for (const auto& layer : graph.layers) {
        double height = 0;
        LNode* above = nullptr;
        for (const auto& node : layer->nodes) {
            if (above)
                height += spacings->getVerticalSpacing(*node, *above);
            height += node->getMargin().top + node->getSize().y + node->getMargin().bottom;
            above = node.get();
        }
        layer->getSize().y = height;
        tallest = std::max(tallest, height);
    }
    for (const auto& layer : graph.layers) {
        // A layer of height 60 beside a tallest one of 100 starts at 20.
        double y = (tallest - layer->getSize().y) * 0.5;
        LNode* above = nullptr;
        for (const auto& node : layer->nodes) {
            if (above)
                y += spacings->getVerticalSpacing(*node, *above);
            // The position is the node's upper edge, so the top margin goes before it and the
            // bottom margin after the height.
            node->getPosition().y = y + node->getMargin().top;
            y = node->getPosition().y + node->getSize().y + node->getMargin().bottom;
            above = node.get();
        }
    }
}

} // namespace layout
