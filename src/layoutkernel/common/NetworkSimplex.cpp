#include "layoutkernel/common/NetworkSimplex.hpp"

#include "layoutkernel/core/DAVError.hpp"
#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/core/math/Support.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace layout {

namespace {

constexpr std::int64_t kLargest = std::numeric_limits<std::int64_t>::max();

std::size_t idx(std::int64_t internalId) {
    return static_cast<std::size_t>(internalId);
}

std::int64_t slack(const NEdge* edge) {
    return edge->target->layer - edge->source->layer - edge->delta;
}

} // namespace

NetworkSimplex NetworkSimplex::forGraph(NGraph& graph) {
    return NetworkSimplex(graph);
}

NetworkSimplex& NetworkSimplex::withIterationLimit(std::int64_t limit) {
    iterationLimit = limit;
    return *this;
}

NetworkSimplex&
NetworkSimplex::withPreviousLayering(std::optional<std::vector<std::int64_t>> counts) {
    previousLayeringNodeCounts_ = std::move(counts);
    return *this;
}

NetworkSimplex& NetworkSimplex::withBalancing(bool balance) {
    balance_ = balance;
    return *this;
}

void NetworkSimplex::execute() {
    BasicProgressMonitor monitor;
    execute(monitor);
}

void NetworkSimplex::execute(IDavProgressMonitor& monitor) {
    iterations_ = 0;
    if (graph) {
        // A negative weight can give a tree edge a negative cut value with no edge to replace
        // it, so the exchanges would spin until the limit; refuse it before touching anything.
        for (NNode* node : graph->nodes)
            for (NEdge* edge : node->outgoingEdges)
                if (!(edge->weight >= 0.0))
                    throw DAVError::runtimeError(fmt::format(
                        "network simplex: {} has a negative weight", edge->description()));
    }
    monitor.begin("Network simplex", 1.0f);
    if (!graph || graph->nodes.empty()) {
        monitor.done();
        return;
    }
    for (NNode* node : graph->nodes)
        node->layer = 0;
    const std::size_t n = graph->nodes.size();
    const bool removesSubtrees = n >= REMOVE_SUBTREES_THRESH;
    if (removesSubtrees)
        removeSubtrees();
    initialize();
    feasibleTree();

    const std::int64_t limit =
        iterationLimit.value_or(DEFAULT_ITERATIONS_PER_NODE * static_cast<std::int64_t>(n));
    NEdge* e = leaveEdge();
    if (e && limit >= 1) {
        while (e) {
            NEdge* f = enterEdge(e);
            exchange(e, f);
            ++iterations_;
            if (iterations_ >= limit)
                break;
            e = leaveEdge();
        }
    }
    if (removesSubtrees)
        reattachSubtrees();
    auto counts = normalize();
    if (balance_)
        balanceLayers(counts);
    dispose();
    monitor.done();
}

void NetworkSimplex::dispose() {
    cutvalue_.clear();
    edges_.clear();
    treeEdges_.clear();
    edgeVisited_.clear();
    lowestPoID_.clear();
    poID_.clear();
    parentEdge_.clear();
    nodeAtPoID_.clear();
    sources_.clear();
    subtreeNodesStack_.clear();
}

void NetworkSimplex::removeSubtrees() {
    subtreeNodesStack_.clear();
    auto& nodes = graph->nodes;
    for (std::size_t i = 0; i < nodes.size(); ++i)
        nodes[i]->internalId = static_cast<std::int64_t>(i);
    // Removal is recorded and applied once at the end, keeping the remaining nodes' order:
    // erasing one by one would cost quadratic time on a long chain.
    std::vector<bool> removed(nodes.size(), false);
    ArrayDeque<NNode*> queue;
    for (NNode* node : nodes)
        if (node->connectedEdges().size() == 1)
            queue.append(node);
    while (!queue.isEmpty()) {
        NNode* v = queue.removeFirst();
        const auto& connected = v->connectedEdges();
        if (connected.empty())
            continue;
        NEdge* e = connected.front();
        NNode* o = e->getOther(v);
        if (!v->outgoingEdges.isEmpty())
            o->incomingEdges.remove(e);
        else
            o->outgoingEdges.remove(e);
        if (o->connectedEdges().size() == 1)
            queue.append(o);
        subtreeNodesStack_.emplace_back(v, e);
        removed.at(idx(v->internalId)) = true;
    }
    std::vector<NNode*> kept;
    kept.reserve(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i)
        if (!removed[i])
            kept.push_back(nodes[i]);
    nodes = std::move(kept);
}

void NetworkSimplex::reattachSubtrees() {
    while (!subtreeNodesStack_.empty()) {
        auto [v, e] = subtreeNodesStack_.back();
        subtreeNodesStack_.pop_back();
        NNode* p = e->getOther(v);
        if (v == e->target) {
            p->outgoingEdges.append(e);
            v->layer = p->layer + e->delta;
        } else {
            p->incomingEdges.append(e);
            v->layer = p->layer - e->delta;
        }
        graph->nodes.push_back(v);
    }
}

void NetworkSimplex::initialize() {
    const auto& nodes = graph->nodes;
    poID_.assign(nodes.size(), 0);
    lowestPoID_.assign(nodes.size(), 0);
    sources_.clear();
    edges_.clear();
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        NNode* node = nodes[i];
        node->treeNode = false;
        node->internalId = static_cast<std::int64_t>(i);
        if (node->incomingEdges.isEmpty())
            sources_.push_back(node);
        edges_.insert(edges_.end(), node->outgoingEdges.begin(), node->outgoingEdges.end());
    }
    for (std::size_t j = 0; j < edges_.size(); ++j) {
        edges_[j]->internalId = static_cast<std::int64_t>(j);
        edges_[j]->treeEdge = false;
    }
    if (cutvalue_.size() < edges_.size())
        cutvalue_.assign(edges_.size(), 0.0);
    edgeVisited_.assign(edges_.size(), false);
    treeEdges_.clear();
    treeAdjacency_.assign(nodes.size(), {});
    postOrder_ = 1;
}

void NetworkSimplex::resetVisited() {
    std::fill(edgeVisited_.begin(), edgeVisited_.end(), false);
}

void NetworkSimplex::insertTreeEdge(NEdge* edge) {
    treeEdges_.push_back(edge);
    treeAdjacency_[idx(edge->source->internalId)].push_back(edge);
    treeAdjacency_[idx(edge->target->internalId)].push_back(edge);
}

void NetworkSimplex::removeTreeEdge(NEdge* edge) {
    auto it = std::find(treeEdges_.begin(), treeEdges_.end(), edge);
    if (it != treeEdges_.end())
        treeEdges_.erase(it);
    for (NNode* end : {edge->source, edge->target}) {
        auto& list = treeAdjacency_[idx(end->internalId)];
        auto at = std::find(list.begin(), list.end(), edge);
        if (at != list.end())
            list.erase(at);
    }
}

void NetworkSimplex::layeringTopologicalNumbering() {
    const auto& nodes = graph->nodes;
    std::vector<std::size_t> incident(nodes.size());
    for (NNode* node : nodes)
        incident[idx(node->internalId)] = node->incomingEdges.size();
    ArrayDeque<NNode*> queue;
    queue.appendAll(sources_);
    while (!queue.isEmpty()) {
        NNode* n = queue.removeFirst();
        for (NEdge* edge : n->outgoingEdges) {
            NNode* t = edge->target;
            if (!t)
                continue;
            t->layer = std::max(t->layer, n->layer + edge->delta);
            if (--incident.at(idx(t->internalId)) == 0)
                queue.append(t);
        }
    }
}

std::size_t NetworkSimplex::tightTreeDFS(NNode* start) {
    // Explicit stack: the tight tree of a long chain is as deep as the chain. Each frame resumes
    // at its next edge, which keeps the order of a recursive search.
    struct Frame {
        NNode* node;
        std::size_t next;
    };
    std::vector<Frame> stack;
    std::size_t count = 0;
    auto enter = [&](NNode* node) {
        node->treeNode = true;
        ++count;
        stack.push_back({node, 0});
    };
    enter(start);
    while (!stack.empty()) {
        Frame& frame = stack.back();
        const auto& connected = frame.node->connectedEdges();
        if (frame.next >= connected.size()) {
            stack.pop_back();
            continue;
        }
        NEdge* edge = connected[frame.next++];
        auto visited = edgeVisited_.at(idx(edge->internalId));
        if (visited)
            continue;
        edgeVisited_[idx(edge->internalId)] = true;
        NNode* other = edge->getOther(frame.node);
        if (edge->treeEdge) {
            enter(other);
        } else if (edge->source && edge->target && !other->treeNode && slack(edge) == 0) {
            edge->treeEdge = true;
            insertTreeEdge(edge);
            enter(other);
        }
    }
    return count;
}

NEdge* NetworkSimplex::minimalSlack() {
    NEdge* best = nullptr;
    std::int64_t bestSlack = kLargest;
    for (NEdge* edge : edges_) {
        if (!edge->source || !edge->target)
            continue;
        if (edge->source->treeNode == edge->target->treeNode)
            continue;
        std::int64_t s = slack(edge);
        if (!best || s < bestSlack) {
            best = edge;
            bestSlack = s;
        }
    }
    return best;
}

void NetworkSimplex::feasibleTree() {
    layeringTopologicalNumbering();
    if (edges_.empty())
        return;
    auto& nodes = graph->nodes;
    resetVisited();
    while (true) {
        std::size_t k = tightTreeDFS(nodes.front());
        if (k >= nodes.size())
            break;
        NEdge* e = minimalSlack();
        if (!e)
            break;
        std::int64_t d = slack(e);
        if (e->target->treeNode)
            d = -d;
        for (NNode* node : nodes)
            if (node->treeNode)
                node->layer += d;
        resetVisited();
    }
    resetVisited();
    postorderTraversal(nodes.front());
    cutvalues();
}

std::int64_t NetworkSimplex::postorderTraversal(NNode* root) {
    parentEdge_.assign(graph->nodes.size(), nullptr);
    nodeAtPoID_.assign(graph->nodes.size() + 1, nullptr);
    std::int64_t lowest = numberSubtree(root, nullptr, postOrder_);
    return lowest;
}

std::int64_t NetworkSimplex::numberSubtree(NNode* root, NEdge* parentEdge, std::int64_t first) {
    // Explicit stack: the tree of a long chain is as deep as the chain. A frame carries the
    // lowest number found in the subtrees finished so far. The tree has no cycles, so leaving
    // out the edge a node was reached by is all the bookkeeping a visit needs.
    struct Frame {
        NNode* node;
        NEdge* parent;
        std::size_t next;
        std::int64_t lowest;
    };
    postOrder_ = first;
    std::vector<Frame> stack;
    stack.push_back({root, parentEdge, 0, kLargest});
    std::int64_t result = kLargest;
    while (!stack.empty()) {
        Frame& frame = stack.back();
        const auto& connected = treeAdjacency_[idx(frame.node->internalId)];
        NEdge* childEdge = nullptr;
        while (frame.next < connected.size()) {
            NEdge* edge = connected[frame.next++];
            if (edge != frame.parent) {
                childEdge = edge;
                break;
            }
        }
        if (childEdge) {
            stack.push_back(
                {childEdge->source == frame.node ? childEdge->target : childEdge->source, childEdge,
                 0, kLargest});
            continue;
        }
        const std::size_t id = idx(frame.node->internalId);
        parentEdge_.at(id) = frame.parent;
        poID_.at(id) = postOrder_;
        nodeAtPoID_.at(idx(postOrder_)) = frame.node;
        lowestPoID_.at(id) = std::min(postOrder_, frame.lowest);
        ++postOrder_;
        result = lowestPoID_[id];
        stack.pop_back();
        if (!stack.empty())
            stack.back().lowest = std::min(stack.back().lowest, result);
    }
    return result;
}

NNode* NetworkSimplex::updateCutvaluesAlongPath(NEdge* enter, NEdge* leave, double amount) {
    // Swapping the leaving edge for the entering one moves, for every other tree edge on the
    // cycle the entering edge closes, exactly the part beyond the leaving edge to its other
    // side; its cut value therefore changes by the leaving edge's cut value, added when the edge
    // points along the cycle from the entering edge's source towards its target, subtracted
    // otherwise. No other tree edge's sides change.
    auto below = [&](const NNode* x, const NNode* n) {
        auto xi = idx(x->internalId), ni = idx(n->internalId);
        return lowestPoID_[xi] <= poID_[ni] && poID_[ni] <= poID_[xi];
    };
    NNode* from = enter->source;
    NNode* to = enter->target;
    NNode* v = from;
    while (!below(v, to)) { // up from the source: edges pointing up point along the cycle
        NEdge* e = parentEdge_[idx(v->internalId)];
        NNode* parent = e->getOther(v);
        if (e != leave)
            cutvalue_[idx(e->internalId)] += e->source == v ? amount : -amount;
        v = parent;
    }
    NNode* lca = v;
    v = to;
    while (v != lca) { // up from the target: edges pointing down point along the cycle
        NEdge* e = parentEdge_[idx(v->internalId)];
        NNode* parent = e->getOther(v);
        if (e != leave)
            cutvalue_[idx(e->internalId)] += e->target == v ? amount : -amount;
        v = parent;
    }
    return lca;
}

bool NetworkSimplex::isInHead(const NNode* node, const NEdge* edge) const {
    if (!edge->source || !edge->target || poID_.empty() || lowestPoID_.empty())
        return false;
    auto under = [&](const NNode* x) {
        auto xi = idx(x->internalId);
        auto ni = idx(node->internalId);
        return lowestPoID_.at(xi) <= poID_.at(ni) && poID_.at(ni) <= poID_.at(xi);
    };
    const auto sourcePo = poID_.at(idx(edge->source->internalId));
    const auto targetPo = poID_.at(idx(edge->target->internalId));
    if (under(edge->source) && under(edge->target))
        return sourcePo >= targetPo;
    return sourcePo < targetPo;
}

void NetworkSimplex::cutvalues() {
    auto& nodes = graph->nodes;
    std::vector<NNode*> leaves;
    for (NNode* node : nodes) {
        node->unknownCutvalues.clear();
        for (NEdge* edge : node->connectedEdges())
            if (edge->treeEdge)
                node->unknownCutvalues.push_back(edge);
        if (node->unknownCutvalues.size() == 1)
            leaves.push_back(node);
    }
    auto forget = [](NNode* node, NEdge* edge) {
        auto& list = node->unknownCutvalues;
        auto it = std::find(list.begin(), list.end(), edge);
        if (it != list.end())
            list.erase(it);
    };
    for (NNode* leaf : leaves) {
        NNode* c = leaf;
        while (c->unknownCutvalues.size() == 1) {
            NEdge* g = c->unknownCutvalues.front();
            double& cut = cutvalue_.at(idx(g->internalId));
            cut = g->weight;
            if (!g->source || !g->target)
                break;
            for (NEdge* f : c->connectedEdges()) {
                if (f == g)
                    continue;
                if (f->treeEdge) {
                    double d = cutvalue_.at(idx(f->internalId)) - f->weight;
                    if (f->source != g->source && f->target != g->target)
                        cut += d;
                    else
                        cut -= d;
                } else if ((g->source == c) == (f->source == c)) {
                    cut += f->weight;
                } else {
                    cut -= f->weight;
                }
            }
            forget(g->source, g);
            forget(g->target, g);
            c = g->source == c ? g->target : g->source;
        }
    }
}

NEdge* NetworkSimplex::leaveEdge() {
    for (NEdge* edge : treeEdges_)
        if (edge->treeEdge && cutvalue_.at(idx(edge->internalId)) < FUZZY_ST_ZERO)
            return edge;
    return nullptr;
}

NetworkSimplex::HeadTest NetworkSimplex::headTest(const NEdge* leave) const {
    // Removing a tree edge cuts off the subtree below its lower end; the head component is that
    // subtree when the lower end is the edge's target, and the rest of the tree otherwise.
    const NNode* lower = leave->source;
    const NNode* upper = leave->target;
    if (poID_[idx(lower->internalId)] > poID_[idx(upper->internalId)])
        std::swap(lower, upper);
    return {lowestPoID_[idx(lower->internalId)], poID_[idx(lower->internalId)],
            lower == leave->target, poID_.data()};
}

NEdge* NetworkSimplex::enterEdge(NEdge* leave) {
    // Every edge crossing between the head and the tail has exactly one end in the subtree cut
    // off below the leaving edge, so walking that subtree's edges finds them all. The first
    // edge in collection order wins ties, as a scan of every edge would choose.
    NEdge* best = nullptr;
    std::int64_t bestSlack = kLargest;
    const HeadTest inHead = headTest(leave);
    for (std::int64_t po = inHead.low; po <= inHead.high; ++po) {
        NNode* node = nodeAtPoID_[idx(po)];
        for (NEdge* edge : node->connectedEdges()) {
            if (!edge->source || !edge->target)
                continue;
            if (!inHead(edge->source) || inHead(edge->target))
                continue;
            std::int64_t s = slack(edge);
            if (!best || s < bestSlack || (s == bestSlack && edge->internalId < best->internalId)) {
                best = edge;
                bestSlack = s;
            }
        }
    }
    return best ? best : leave;
}

void NetworkSimplex::exchange(NEdge* leave, NEdge* enter) {
    if (!leave->treeEdge || enter->treeEdge || !enter->source || !enter->target)
        return;
    const HeadTest inHead = headTest(leave);
    std::int64_t d = slack(enter);
    if (!inHead(enter->target))
        d = -d;
    if (d != 0)
        for (NNode* node : graph->nodes)
            if (!inHead(node))
                node->layer += d;
    // Only the cycle the entering edge closes changes: its tree edges' cut values, and the
    // numbering of the subtree holding it, which keeps its range of post-order numbers. The
    // result is the one a full renumbering and cut value pass would give, at a fraction of
    // the cost on large graphs.
    double leaving = cutvalue_.at(idx(leave->internalId));
    NNode* lca = updateCutvaluesAlongPath(enter, leave, leaving);
    cutvalue_.at(idx(enter->internalId)) = -leaving;
    leave->treeEdge = false;
    removeTreeEdge(leave);
    enter->treeEdge = true;
    insertTreeEdge(enter);
    const std::size_t l = idx(lca->internalId);
    std::int64_t next = postOrder_;
    numberSubtree(lca, parentEdge_[l], lowestPoID_[l]);
    postOrder_ = next;
}

std::vector<std::int64_t> NetworkSimplex::normalize() {
    std::int64_t lo = kLargest;
    std::int64_t hi = std::numeric_limits<std::int64_t>::min();
    for (NNode* node : graph->nodes) {
        lo = std::min(lo, node->layer);
        hi = std::max(hi, node->layer);
    }
    // Only balancing reads the count of each layer. The node placer's layers are coordinates,
    // whose span can be far larger than any table of counts may be.
    if (!balance_) {
        for (NNode* node : graph->nodes)
            node->layer -= lo;
        return {};
    }
    std::vector<std::int64_t> counts(idx(hi - lo + 1), 0);
    for (NNode* node : graph->nodes) {
        node->layer -= lo;
        ++counts[idx(node->layer)];
    }
    if (previousLayeringNodeCounts_) {
        const auto& previous = *previousLayeringNodeCounts_;
        for (std::size_t i = 0; i < counts.size() && i < previous.size(); ++i)
            counts[i] += previous[i];
    }
    return counts;
}

std::pair<std::int64_t, std::int64_t> NetworkSimplex::minimalSpan(NNode* node) {
    const auto& connected = node->connectedEdges();
    if (connected.empty())
        return {-1, -1};
    std::int64_t minIn = kLargest;
    std::int64_t minOut = kLargest;
    for (NEdge* edge : connected) {
        if (!edge->source || !edge->target)
            continue;
        std::int64_t span = edge->target->layer - edge->source->layer;
        if (edge->target == node && span < minIn)
            minIn = span;
        else if (span < minOut)
            minOut = span;
    }
    return {minIn == kLargest ? -1 : minIn, minOut == kLargest ? -1 : minOut};
}

void NetworkSimplex::balanceLayers(std::vector<std::int64_t>& counts) {
    for (NNode* node : graph->nodes) {
        if (node->incomingEdges.size() != node->outgoingEdges.size())
            continue;
        auto [minIn, minOut] = minimalSpan(node);
        std::int64_t best = node->layer;
        for (std::int64_t c = node->layer - minIn + 1; c <= node->layer + minOut - 1; ++c) {
            if (c < 0 || idx(c) >= counts.size())
                continue;
            if (counts[idx(c)] < counts[idx(best)])
                best = c;
        }
        if (counts[idx(best)] < counts[idx(node->layer)]) {
            --counts[idx(node->layer)];
            ++counts[idx(best)];
            node->layer = best;
        }
    }
}

} // namespace layout
