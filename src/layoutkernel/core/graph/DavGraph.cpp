/*
 * Releases a deep node tree without recursion and classifies an edge by where its ends sit. Both
 * edge tests map an end that is a port to the port's node and then compare plain addresses, so
 * they depend on parent links being set and change nothing in the graph.
 */
#include "layoutkernel/core/graph/DavGraph.hpp"

#include <algorithm>

namespace layout {

DavNode::~DavNode() {
    // Tear the subtree down from an explicit list: letting each child's destructor destroy its own
    // children would recurse as deep as the graph is.
    std::vector<std::shared_ptr<DavNode>> pending = std::move(children);
    children.clear();
    while (!pending.empty()) {
        std::shared_ptr<DavNode> node = std::move(pending.back());
        pending.pop_back();
        // Holding the last reference means this node dies when the iteration ends, so its children
        // move to the list first. A node still shared elsewhere keeps its children.
        if (node.use_count() == 1) {
            for (auto& child : node->children)
                pending.push_back(std::move(child));
            node->children.clear();
        }
    }
}

namespace {
const DavNode* nodeOf(const DavConnectableShape* shape) {
    if (auto* port = dynamic_cast<const DavPort*>(shape)) {
        if (DavNode* parent = port->parent())
            return parent;
    }
    return dynamic_cast<const DavNode*>(shape);
}

const void* endIdentity(const DavConnectableShape* shape) {
    if (auto* port = dynamic_cast<const DavPort*>(shape))
        if (DavNode* parent = port->parent())
            return parent;
    return shape;
}
} // namespace

bool DavEdge::isSelfloop() const {
    if (sources.empty() || targets.empty())
        return false;
    std::vector<const void*> s, t;
    for (auto* shape : sources)
        s.push_back(endIdentity(shape));
    for (auto* shape : targets)
        t.push_back(endIdentity(shape));
    // Sorting and dropping duplicates turns both lists into sets: two source ports on node A and a
    // target A each reduce to {A}.
    std::sort(s.begin(), s.end());
    s.erase(std::unique(s.begin(), s.end()), s.end());
    std::sort(t.begin(), t.end());
    t.erase(std::unique(t.begin(), t.end()), t.end());
    return s == t;
}

bool DavEdge::isHierarchical() const {
    DavNode* container = containingNode();
    if (!container)
        return false;
    auto check = [&](const DavConnectableShape* shape) {
        const DavNode* node = nodeOf(shape);
        if (!node)
            return true;
        // An end at the container itself counts as hierarchical, as does an end whose node has no
        // parent.
        if (node == container)
            return true;
        DavNode* parent = node->parent();
        return parent == nullptr || parent != container;
    };
    for (auto* shape : sources)
        if (check(shape))
            return true;
    for (auto* shape : targets)
        if (check(shape))
            return true;
    return false;
}

} // namespace layout
