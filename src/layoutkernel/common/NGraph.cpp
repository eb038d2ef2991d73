/*
 * Builds and edits the solver's graph, splits it into connected components and tests it for
 * cycles. An edge belongs to the graph from the moment its builder exists, and create() then links
 * it into its ends' lists; a node belongs to its builder until create() hands it over. The graph
 * searches share internalId as an index into their per-node vectors, so it must equal the node's
 * position in the node list before findConCompRepresentatives() or dfs() runs; makeConnected() and
 * isAcyclic() renumber first.
 */
#include "layoutkernel/common/NGraph.hpp"

#include "layoutkernel/core/math/Support.hpp"

#include <fmt/format.h>

#include <utility>

namespace layout {

NEdge::NEdgeBuilder NEdge::of(NGraph& graph) {
    // The edge is stored before any setter runs, so a builder dropped without create() leaves an
    // unlinked edge in the graph.
    return NEdgeBuilder(graph.newEdge());
}

NEdge::NEdgeBuilder& NEdge::NEdgeBuilder::id(std::int64_t value) {
    edge_->id = value;
    return *this;
}
NEdge::NEdgeBuilder& NEdge::NEdgeBuilder::origin(std::any value) {
    edge_->origin = std::move(value);
    return *this;
}
NEdge::NEdgeBuilder& NEdge::NEdgeBuilder::weight(double value) {
    edge_->weight = value;
    return *this;
}
NEdge::NEdgeBuilder& NEdge::NEdgeBuilder::delta(std::int64_t value) {
    edge_->delta = value;
    return *this;
}
NEdge::NEdgeBuilder& NEdge::NEdgeBuilder::source(NNode* node) {
    edge_->source = node;
    return *this;
}
NEdge::NEdgeBuilder& NEdge::NEdgeBuilder::target(NNode* node) {
    edge_->target = node;
    return *this;
}
NEdge* NEdge::NEdgeBuilder::create() {
    // Linking happens here, so both ends must be set first, and a second call would list the edge
    // twice.
    if (edge_->source && edge_->target && edge_->source != edge_->target) {
        edge_->source->outgoingEdges.append(edge_);
        edge_->target->incomingEdges.append(edge_);
    }
    return edge_;
}

NNode* NEdge::getOther(NNode* node) const {
    if (!source || !target)
        return node;
    if (node == source)
        return target;
    if (node == target)
        return source;
    return node;
}

NEdge* NEdge::reverse() {
    NNode* oldSource = source;
    NNode* oldTarget = target;
    source = oldTarget;
    target = oldSource;
    if (oldSource && oldTarget) {
        // The edge goes to the end of its new lists, and iterators over all four lists become
        // invalid; loop over a copy when reversing edges.
        oldSource->outgoingEdges.remove(this);
        oldSource->incomingEdges.append(this);
        oldTarget->incomingEdges.remove(this);
        oldTarget->outgoingEdges.append(this);
    }
    return this;
}

std::string NEdge::description() const {
    std::string w = fmt::format("{}", weight);
    // The n catches inf and nan, and the e an exponent form such as 1e+20, where a trailing .0
    // would be wrong.
    if (w.find_first_of(".eEn") == std::string::npos) // integral: keep one decimal like 2.0
        w += ".0";
    return fmt::format("NEdge[id={} w={} d={}]", id, w, delta);
}

NNode::NNodeBuilder NNode::of() {
    return NNodeBuilder(std::make_unique<NNode>());
}

NNode::NNodeBuilder& NNode::NNodeBuilder::id(std::int64_t value) {
    node_->id = value;
    return *this;
}
NNode::NNodeBuilder& NNode::NNodeBuilder::origin(std::any value) {
    node_->origin = std::move(value);
    return *this;
}
NNode::NNodeBuilder& NNode::NNodeBuilder::type(std::string value) {
    node_->type = std::move(value);
    return *this;
}
NNode* NNode::NNodeBuilder::create(NGraph& graph) {
    // Moving the node out leaves the builder empty, so it can make one node.
    return graph.adopt(std::move(node_));
}

const std::vector<NEdge*>& NNode::connectedEdges() {
    // The stored counts start at -1 and the lists' counts at 0, so the first call builds the
    // cache.
    if (incomingEdgesModCnt == incomingEdges.getModCnt() &&
        outgoingEdgesModCnt == outgoingEdges.getModCnt())
        return allEdges;
    allEdges = incomingEdges.elements();
    allEdges.insert(allEdges.end(), outgoingEdges.begin(), outgoingEdges.end());
    incomingEdgesModCnt = incomingEdges.getModCnt();
    outgoingEdgesModCnt = outgoingEdges.getModCnt();
    return allEdges;
}

NNode* NGraph::adopt(std::unique_ptr<NNode> node) {
    NNode* raw = node.get();
    // Ownership is separate from the public node list, so a node taken out of that list stays
    // alive and can be put back.
    ownedNodes_.push_back(std::move(node));
    nodes.push_back(raw);
    return raw;
}

NEdge* NGraph::newEdge() {
    // Growing a deque at its end doesn't move its elements, so edge pointers handed out earlier
    // stay valid.
    return &ownedEdges_.emplace_back();
}

NNode* NGraph::makeConnected() {
    for (std::size_t i = 0; i < nodes.size(); ++i)
        nodes[i]->internalId = static_cast<std::int64_t>(i);
    auto representatives = findConCompRepresentatives();
    if (representatives.size() > 1)
        return createArtificialRootAndConnect(representatives);
    return nullptr;
}

NNode* NGraph::createArtificialRootAndConnect(const std::vector<NNode*>& nodesToConnect) {
    // The root keeps internalId 0, the same as the first node, so the ids must be renumbered
    // before they index anything again.
    NNode* root = NNode::of().create(*this);
    for (NNode* node : nodesToConnect)
        NEdge::of(*this).source(root).target(node).weight(0.0).delta(0).create();
    return root;
}

std::vector<NNode*> NGraph::findConCompRepresentatives() {
    std::vector<NNode*> result;
    std::vector<bool> mark(nodes.size(), false);
    for (NNode* node : nodes) {
        if (!mark.at(static_cast<std::size_t>(node->internalId))) {
            result.push_back(node);
            dfs(node, mark);
        }
    }
    return result;
}

void NGraph::dfs(NNode* node, std::vector<bool>& mark) {
    // An explicit stack: a component as long as a 100,000-node chain must not exhaust the
    // thread's stack. Frames resume at their next edge, giving the recursive visit order.
    struct Frame {
        NNode* node;
        std::size_t next;
    };
    auto enter = [&](NNode* n, std::vector<Frame>& stack) {
        auto index = static_cast<std::size_t>(n->internalId);
        // Marking on entry puts a node on the stack at most once, even with cycles or parallel
        // edges.
        if (mark.at(index))
            return;
        mark[index] = true;
        stack.push_back({n, 0});
    };
    std::vector<Frame> stack;
    enter(node, stack);
    while (!stack.empty()) {
        Frame& frame = stack.back();
        const auto& edges = frame.node->connectedEdges();
        if (frame.next >= edges.size()) {
            stack.pop_back();
            continue;
        }
        // The index advances before enter(), whose push may reallocate the stack and leave frame
        // dangling.
        NNode* other = edges[frame.next++]->getOther(frame.node);
        enter(other, stack);
    }
}

bool NGraph::isAcyclic() {
    const std::size_t count = nodes.size();
    for (std::size_t i = 0; i < count; ++i)
        nodes[i]->internalId = static_cast<std::int64_t>(i);
    std::vector<std::size_t> incoming(count);
    std::vector<std::int64_t> order(count, 0);
    ArrayDeque<NNode*> queue;
    for (std::size_t i = 0; i < count; ++i) {
        incoming[i] = nodes[i]->incomingEdges.size();
        if (nodes[i]->incomingEdges.isEmpty())
            queue.append(nodes[i]);
    }
    if (queue.isEmpty() && count > 0)
        return false;
    while (!queue.isEmpty()) {
        NNode* n = queue.removeFirst();
        auto ni = static_cast<std::size_t>(n->internalId);
        for (NEdge* edge : n->outgoingEdges) {
            if (!edge->target)
                continue;
            auto ti = static_cast<std::size_t>(edge->target->internalId);
            order[ti] = std::max(order[ti], order[ni] + 1);
            // A node is queued once its last incoming edge is counted, so its order, the longest
            // path leading to it, is final by then.
            if (--incoming[ti] == 0)
                queue.append(edge->target);
        }
    }
    // Nodes on a cycle are not queued, and order cannot rise along every edge of a cycle, so one
    // edge fails here. With a->b, b->c and c->b, a gives b order 1, b still waits for c, and b->c
    // compares 1 >= 0.
    for (NNode* node : nodes)
        for (NEdge* edge : node->outgoingEdges)
            if (edge->source && edge->target &&
                order[static_cast<std::size_t>(edge->source->internalId)] >=
                    order[static_cast<std::size_t>(edge->target->internalId)])
                return false;
    return true;
}

void NGraph::writeDebugGraph(const std::string&) const {}

} // namespace layout
