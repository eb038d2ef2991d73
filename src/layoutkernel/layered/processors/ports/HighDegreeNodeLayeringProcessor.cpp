/*
 * Works through the layers from left to right and, around each layer with high-degree nodes,
 * inserts as many new layers as the tallest attached tree needs on either side. Trees are first
 * measured for all such nodes of the layer, and only then are layers created and nodes moved, so
 * the measuring sees an unchanged layer. A height of -1 means "no usable tree" throughout, in the
 * measuring walk as well as in the maxima. The two thresholds are read from the graph at the start
 * of process and must be set before any of the helpers that use them run.
 */
#include "layoutkernel/layered/processors/ports/HighDegreeNodeLayeringProcessor.hpp"

#include "layoutkernel/layered/graph/LayeredOptions.hpp"

#include <algorithm>
#include <limits>
#include <unordered_map>

namespace layout {

namespace {

/// The other end of the edge seen from node; null when it is missing.
LNode* otherEnd(const LEdge& edge, const LNode& node) {
    LPort* source = edge.getSource();
    LPort* target = edge.getTarget();
    // For a self-loop this returns the node itself.
    if (source && source->getNode() == &node)
        return target ? target->getNode() : nullptr;
    return source ? source->getNode() : nullptr;
}

// In an incoming tree the edges run from the leaves to the root, so the leaves are found against
// the edge direction; in an outgoing tree it is the reverse. towardsRoot is the mirror image.
std::vector<LEdgeRef> towardsLeaves(const LNode& node, bool incomingTree) {
    return incomingTree ? node.getIncomingEdges() : node.getOutgoingEdges();
}

std::vector<LEdgeRef> towardsRoot(const LNode& node, bool incomingTree) {
    return incomingTree ? node.getOutgoingEdges() : node.getIncomingEdges();
}

/// Whether the edges all lead to one and the same node (edges without another end are ignored).
bool allLeadToOneNode(const std::vector<LEdgeRef>& edges, const LNode& from) {
    LNode* common = nullptr;
    for (const auto& edge : edges) {
        LNode* other = otherEnd(*edge, from);
        if (!other)
            continue;
        if (common && other != common)
            return false;
        common = other;
    }
    // Also true for an empty list, so a node without edges in that direction passes. Several
    // parallel edges to one neighbour pass as well.
    return true;
}

bool isSelfLoop(const LEdge& edge) {
    LPort* source = edge.getSource();
    LPort* target = edge.getTarget();
    return source && target && source->getNode() == target->getNode();
}

/// Moves the tree below root into the layers, one level per layer, in depth-first order. Each
/// level takes one layer, so the walk ends after as many levels as there are layers.
void moveTree(LNode& root, const std::vector<Layer*>& layers, bool incomingTree) {
    if (layers.empty())
        return;
    // The root sits at level 0 and therefore in layers[0], which callers make the layer next to
    // the high-degree node.
    std::vector<std::pair<LNode*, std::size_t>> stack{{&root, 0}};
    while (!stack.empty()) {
        auto [node, level] = stack.back();
        stack.pop_back();
        node->setLayer(layers[level]);
        if (level + 1 >= layers.size())
            continue;
        auto edges = towardsLeaves(*node, incomingTree);
        // Pushed in reverse so that the first edge's child is popped first; this fixes the order
        // in which nodes enter their layers.
        for (auto edge = edges.rbegin(); edge != edges.rend(); ++edge)
            if (LNode* child = otherEnd(**edge, *node))
                stack.emplace_back(child, level + 1);
    }
}

} // namespace

bool HighDegreeNodeLayeringProcessor::isHighDegree(const LNode& node) const {
    // Counted in place: the walks ask this of every node they meet.
    std::size_t degree = 0;
    for (const auto& port : node.ports)
        degree += port->incomingEdges.size() + port->outgoingEdges.size();
    // The threshold itself counts as high: with 16, a node with 16 edge ends qualifies. A
    // self-loop adds two, one for each end.
    return static_cast<std::int64_t>(degree) >= degreeThreshold;
}

// A leaf has height 1 and an inner node one more than its tallest child. A high-degree node, a
// node with two different neighbours towards the root, a cycle or too great a height makes the
// whole result -1.
std::int64_t HighDegreeNodeLayeringProcessor::treeHeight(LNode& root, bool incomingTree) const {
    // Post-order walk with an explicit stack. A node met again while it is still open closes a
    // cycle, which no tree has.
    enum class State { open, done };
    // Holds only nodes that have had a frame on the stack. Leaves get their height directly from
    // open and are not recorded.
    std::unordered_map<const LNode*, State> state;
    std::unordered_map<const LNode*, std::int64_t> height;
    struct Frame {
        LNode* node;
        std::vector<LNode*> children;
        std::size_t next = 0;
        std::int64_t maxChild = 0;
    };
    std::vector<Frame> stack;

    // Opens a node; gives its final height at once when it needs no children.
    auto open = [&](LNode& node, std::int64_t& result) -> bool {
        if (isHighDegree(node) || !allLeadToOneNode(towardsRoot(node, incomingTree), node)) {
            result = -1;
            return false;
        }
        Frame frame{&node, {}, 0, 0};
        for (const auto& edge : towardsLeaves(node, incomingTree)) {
            LNode* child = otherEnd(*edge, node);
            if (!child) {
                result = -1;
                return false;
            }
            // Parallel edges list the same child more than once; the later visits reuse the height
            // stored for it.
            frame.children.push_back(child);
        }
        if (frame.children.empty()) {
            result = 1;
            return false;
        }
        state[&node] = State::open;
        stack.push_back(std::move(frame));
        return true;
    };

    std::int64_t result = 0;
    if (!open(root, result))
        return result;
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next < frame.children.size()) {
            LNode* child = frame.children[frame.next++];
            std::int64_t childHeight = 0;
            auto seen = state.find(child);
            if (seen != state.end()) {
                // Still open means the child is an ancestor on the current path, hence a cycle.
                childHeight = seen->second == State::done ? height[child] : -1;
            } else if (open(*child, childHeight)) {
                // open has pushed onto the stack, which may move its frames and leave the
                // reference above dangling, so the loop starts over and fetches it again. The
                // child's height reaches its parent when the child's frame is popped.
                continue;
            }
            if (childHeight == -1) {
                // Not a tree: the whole walk fails.
                return -1;
            }
            frame.maxChild = std::max(frame.maxChild, childHeight);
            continue;
        }
        // With a threshold of 2, a tallest child of 1 gives height 2, while a tallest child of 2
        // gives -1.
        const std::int64_t own = frame.maxChild > treeHeightThreshold - 1 ? -1 : frame.maxChild + 1;
        LNode* node = frame.node;
        stack.pop_back();
        state[node] = State::done;
        height[node] = own;
        if (own == -1)
            return -1;
        if (stack.empty())
            return own;
        stack.back().maxChild = std::max(stack.back().maxChild, own);
    }
    return -1;
}

HighDegreeNodeLayeringProcessor::HighDegreeNodeInformation
HighDegreeNodeLayeringProcessor::calculateInformation(LNode& node) const {
    HighDegreeNodeInformation info;
    info.node = &node;
    // Many edges may join the node to one root (2,000 parallel edges): each root's tree is
    // measured once, not once per edge, which made the step quadratic in the edges.
    std::unordered_map<const LNode*, std::int64_t> incomingHeights;
    std::unordered_map<const LNode*, std::int64_t> outgoingHeights;
    for (const auto& edge : node.getIncomingEdges()) {
        if (isSelfLoop(*edge))
            continue;
        LPort* source = edge->getSource();
        LNode* root = source ? source->getNode() : nullptr;
        if (!root)
            continue;
        // Entered as -1 first, so a root that fails either test is remembered as such and not
        // measured again.
        auto [known, fresh] = incomingHeights.try_emplace(root, -1);
        if (fresh && allLeadToOneNode(root->getOutgoingEdges(), *root))
            known->second = treeHeight(*root, true);
        const std::int64_t height = known->second;
        if (height != -1) {
            info.incTreesMaxHeight = std::max(info.incTreesMaxHeight, height);
            // Parallel edges add the root once each; moving it again puts it into the same layer.
            info.incTreeRoots.push_back(root);
        }
    }
    for (const auto& edge : node.getOutgoingEdges()) {
        if (isSelfLoop(*edge))
            continue;
        LPort* target = edge->getTarget();
        LNode* root = target ? target->getNode() : nullptr;
        if (!root)
            continue;
        auto [known, fresh] = outgoingHeights.try_emplace(root, -1);
        if (fresh && allLeadToOneNode(root->getIncomingEdges(), *root))
            known->second = treeHeight(*root, false);
        const std::int64_t height = known->second;
        if (height != -1) {
            info.outTreesMaxHeight = std::max(info.outTreesMaxHeight, height);
            info.outTreeRoots.push_back(root);
        }
    }
    return info;
}

void HighDegreeNodeLayeringProcessor::process(LGraph& graph, IDavProgressMonitor& monitor) {
    degreeThreshold = graph.getProperty(LayeredOptions::HIGH_DEGREE_NODES_THRESHOLD).value_or(16);
    const auto height = graph.getProperty(LayeredOptions::HIGH_DEGREE_NODES_TREE_HEIGHT);
    // A missing or zero tree height means no limit.
    treeHeightThreshold =
        height && *height != 0 ? *height : std::numeric_limits<std::int64_t>::max();

    std::size_t i = 0;
    while (i < graph.layers.size()) {
        if (monitor.isCanceled())
            return;
        Layer* layer = graph.layers[i].get();
        std::vector<HighDegreeNodeInformation> infos;
        std::int64_t k = -1;
        std::int64_t m = -1;
        for (const auto& node : layer->getNodes())
            if (isHighDegree(*node)) {
                infos.push_back(calculateInformation(*node));
                // Afterwards k and m are -1 or at least 1, as no tree has height 0. They hold the
                // tallest tree over all high-degree nodes of this layer, which share the new
                // layers.
                k = std::max(k, infos.back().incTreesMaxHeight);
                m = std::max(m, infos.back().outTreesMaxHeight);
            }

        std::size_t layerIndex = i;
        if (k >= 1) {
            std::vector<Layer*> before;
            // With i = 2 and k = 3 the new layers take indices 2, 3 and 4 and the current layer
            // moves to 5. The list is built back to front, so before[0] is the layer at 4, next to
            // the node, and a tree of height 1 uses only that one.
            for (std::int64_t j = 0; j < k; ++j) {
                auto added = Layer::create(graph);
                graph.layers.insert(graph.layers.begin() + static_cast<std::ptrdiff_t>(i + j),
                                    added);
                before.insert(before.begin(), added.get());
            }
            layerIndex = i + static_cast<std::size_t>(k);
            for (const auto& info : infos)
                for (LNode* root : info.incTreeRoots)
                    moveTree(*root, before, true);
        }
        if (m >= 1) {
            std::vector<Layer*> after;
            // Here the order is already nearest first: with layerIndex = 5 and m = 2 the new
            // layers stand at 6 and 7.
            for (std::int64_t j = 0; j < m; ++j) {
                auto added = Layer::create(graph);
                graph.layers.insert(
                    graph.layers.begin() + static_cast<std::ptrdiff_t>(layerIndex + 1 + j), added);
                after.push_back(added.get());
            }
            for (const auto& info : infos)
                for (LNode* root : info.outTreeRoots)
                    moveTree(*root, after, false);
        }
        // Steps over the layers just added behind, so their nodes are not examined again: 5 + 2 +
        // 1 continues at 8.
        i = layerIndex + static_cast<std::size_t>(std::max<std::int64_t>(m, 0)) + 1;
    }
    // Has to wait until the loop is over, because the indices above count on layers staying where
    // they are.
    std::erase_if(graph.layers, [](const LayerRef& layer) { return layer->nodes.empty(); });
}

} // namespace layout
