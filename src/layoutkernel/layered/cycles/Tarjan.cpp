/*
 * Finds strongly connected components with an iterative form of Tarjan's algorithm and numbers
 * them. resetTarjan has to come before a repeated search, since nodes that still carry an id from
 * an earlier run are skipped; tarjan then starts stronglyConnected from each node not yet reached.
 * Discovery ids, lowlinks and the on-stack flag live as properties on the nodes, while the members
 * hold the counter, the node stack and the results.
 */
#include "layoutkernel/layered/cycles/Tarjan.hpp"

#include "layoutkernel/layered/graph/InternalProperties.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"

#include <algorithm>

namespace layout {

namespace {

std::int64_t intOf(const LNode& node, const Property<std::int64_t>& property) {
    return node.getProperty(property).value_or(0);
}

// A missing id counts the same as -1, so nodes that never went through resetTarjan are searched
// too.
bool undiscovered(const LNode& node) {
    auto id = node.getProperty(InternalProperties::TARJAN_ID);
    return !id || *id == -1;
}

} // namespace

Tarjan::Tarjan(std::vector<LEdgeRef> edges, std::vector<std::vector<LNodeRef>> components,
               std::unordered_map<const LNode*, int> map)
    : edgesToBeReversed(std::move(edges)), stronglyConnectedComponents(std::move(components)),
      nodeToSCCID(std::move(map)) {}

void Tarjan::resetTarjan(LGraph& graph) {
    for (const auto& node : graph.layerlessNodes) {
        node->setProperty(InternalProperties::TARJAN_ON_STACK, false);
        node->setProperty(InternalProperties::TARJAN_LOWLINK, std::int64_t{-1});
        node->setProperty(InternalProperties::TARJAN_ID, std::int64_t{-1});
        stack.clear();
        for (const auto& edge : node->getConnectedEdges())
            edge->setProperty(InternalProperties::IS_PART_OF_CYCLE, false);
    }
}

void Tarjan::tarjan(LGraph& graph) {
    index = 0;
    stack.clear();
    reversedSet_.clear();
    for (const auto& edge : edgesToBeReversed)
        reversedSet_.insert(edge.get());
    for (const auto& node : graph.layerlessNodes)
        if (undiscovered(*node)) {
            stronglyConnected(*node);
            stack.clear();
        }
}

void Tarjan::stronglyConnected(LNode& start) {
    // tarjan() fills the lookup set, but a direct call may find it out of step with the public
    // edgesToBeReversed, so differing sizes trigger a rebuild.
    if (reversedSet_.size() != edgesToBeReversed.size()) {
        reversedSet_.clear();
        for (const auto& edge : edgesToBeReversed)
            reversedSet_.insert(edge.get());
    }
    struct Frame {
        LNode* node;
        std::vector<LEdgeRef> edges;
        std::size_t next = 0;
        LNode* child = nullptr;
    };
    auto enter = [this](LNode& v) {
        v.setProperty(InternalProperties::TARJAN_ID, index);
        v.setProperty(InternalProperties::TARJAN_LOWLINK, index);
        ++index;
        stack.push_back(v.shared());
        v.setProperty(InternalProperties::TARJAN_ON_STACK, true);
        return Frame{&v, v.getConnectedEdges()};
    };
    auto lowerLowlink = [](LNode& v, std::int64_t candidate) {
        std::int64_t own = intOf(v, InternalProperties::TARJAN_LOWLINK);
        v.setProperty(InternalProperties::TARJAN_LOWLINK, std::min(own, candidate));
    };

    std::vector<Frame> frames;
    frames.push_back(enter(start));
    while (!frames.empty()) {
        Frame& frame = frames.back();
        LNode& v = *frame.node;
        // The child pushed from this frame has finished, so its lowlink is final and can now flow
        // up, as it would after a recursive call returns.
        if (frame.child) {
            lowerLowlink(v, intOf(*frame.child, InternalProperties::TARJAN_LOWLINK));
            frame.child = nullptr;
        }
        bool descended = false;
        while (frame.next < frame.edges.size()) {
            const LEdgeRef& edge = frame.edges[frame.next++];
            bool reversed = reversedSet_.count(edge.get()) > 0;
            LPort* sourcePort = edge->getSource();
            LNode* src = sourcePort ? sourcePort->getNode() : nullptr;
            // A reversed edge is walked from target to source, so it is followed only when v is
            // not its source.
            bool follow = reversed ? src != &v : src == &v;
            if (!follow)
                continue;
            LPort* targetPort = edge->getTarget();
            if (!targetPort)
                continue;
            LNode* w = targetPort->getNode();
            if (w == &v)
                w = src;
            if (!w)
                continue;
            if (undiscovered(*w)) {
                frame.child = w;
                // push_back may move the frames and leave the reference frame dangling, so child
                // is stored before it and the loop is left right after it.
                frames.push_back(enter(*w));
                descended = true;
                break;
            }
            auto onStack = w->getProperty(InternalProperties::TARJAN_ON_STACK);
            if (onStack && *onStack)
                lowerLowlink(v, intOf(*w, InternalProperties::TARJAN_ID));
        }
        if (descended)
            continue;

        // v is the root of a component when its lowlink never dropped below its own id. For a
        // cycle a, b, c with ids 0, 1, 2, the edge back to a lowers the lowlinks of c and b to 0,
        // so only a passes and pops all three.
        if (intOf(v, InternalProperties::TARJAN_LOWLINK) ==
            intOf(v, InternalProperties::TARJAN_ID)) {
            std::vector<LNodeRef> component;
            while (!stack.empty()) {
                LNodeRef popped = stack.back();
                stack.pop_back();
                popped->setProperty(InternalProperties::TARJAN_ON_STACK, false);
                component.push_back(popped);
                if (popped.get() == &v)
                    break;
            }
            if (component.size() >= 2) {
                // Discovery order, so equal inputs always list a component the same way.
                std::reverse(component.begin(), component.end());
                // The id is the position in the whole list, so numbering continues after
                // components given to the constructor; single nodes get no entry.
                int k = static_cast<int>(stronglyConnectedComponents.size());
                for (const auto& node : component)
                    nodeToSCCID[node.get()] = k;
                stronglyConnectedComponents.push_back(std::move(component));
            }
        }
        frames.pop_back();
    }
}

} // namespace layout
