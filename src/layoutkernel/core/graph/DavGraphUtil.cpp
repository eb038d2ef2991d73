/*
 * Walks, queries and small edits on the kernel graph. Both breadth-first walks share one expansion
 * step that passes an element's direct contents to a callback; one walk yields elements on demand,
 * the other collects them in a vector. The element pointers returned stay owned by the graph,
 * except for a newly made node, which belongs to the caller.
 */
#include "layoutkernel/core/graph/DavGraphUtil.hpp"

namespace layout {

namespace {
template <typename Push> void expand(EObject* element, bool withSections, Push&& push) {
    if (auto* node = dynamic_cast<DavNode*>(element)) {
        for (auto& c : node->children)
            push(c.get());
        for (auto& p : node->ports)
            push(p.get());
        for (auto& l : node->labels)
            push(l.get());
        for (auto& e : node->containedEdges)
            push(e.get());
    } else if (auto* port = dynamic_cast<DavPort*>(element)) {
        for (auto& l : port->labels)
            push(l.get());
    } else if (auto* edge = dynamic_cast<DavEdge*>(element)) {
        for (auto& l : edge->labels)
            push(l.get());
        if (withSections)
            for (auto& s : edge->sections)
                push(s.get());
    }
}
} // namespace

EObject* DavGraphUtil::ContentsIterator::next() {
    if (queue_.empty())
        return nullptr;
    EObject* element = queue_.front();
    queue_.pop_front();
    // Contents are queued at the moment their owner is returned, so later additions to that owner
    // are missed. The queue holds plain pointers: an element waiting in it must not be destroyed
    // during the walk.
    expand(element, true, [&](EObject* e) { queue_.push_back(e); });
    return element;
}

std::vector<DavGraphElement*> DavGraphUtil::allGraphElements(DavGraphElement* root) {
    // The result doubles as the work queue: elements are appended and read in order, so nothing
    // is held twice.
    std::vector<DavGraphElement*> result{root};
    // An index stays usable when appending reallocates the vector; an iterator would not.
    for (std::size_t i = 0; i < result.size(); ++i)
        expand(result[i], false,
               [&](EObject* e) { result.push_back(dynamic_cast<DavGraphElement*>(e)); });
    return result;
}

DavNode* DavGraphUtil::containingNode(const DavGraphElement* element) {
    if (auto* edge = dynamic_cast<const DavEdge*>(element))
        return edge->containingNode();
    if (auto* node = dynamic_cast<const DavNode*>(element))
        return node->parent();
    if (auto* port = dynamic_cast<const DavPort*>(element))
        return port->parent();
    // A label on an edge falls through to null, because only labels of nodes and ports lead to a
    // node here.
    if (auto* label = dynamic_cast<const DavLabel*>(element)) {
        DavGraphElement* parent = label->parent();
        if (auto* node = dynamic_cast<DavNode*>(parent))
            return node;
        if (auto* port = dynamic_cast<DavPort*>(parent))
            return port->parent();
    }
    return nullptr;
}

// An edge present in both lists, such as a self-loop on this shape, appears twice.
std::vector<DavEdge*> DavGraphUtil::incidentEdges(const DavConnectableShape& shape) {
    std::vector<DavEdge*> result(shape.incomingEdges);
    result.insert(result.end(), shape.outgoingEdges.begin(), shape.outgoingEdges.end());
    return result;
}

std::vector<DavEdge*> DavGraphUtil::outgoingEdgesWithPorts(const DavNode& node) {
    std::vector<DavEdge*> result(node.outgoingEdges);
    for (const auto& port : node.ports)
        result.insert(result.end(), port->outgoingEdges.begin(), port->outgoingEdges.end());
    return result;
}

DavEdgeSection* DavGraphUtil::firstSection(DavEdge& edge, bool reset, bool removeOthers) {
    if (edge.sections.empty()) {
        edge.sections.push_back(DavGraphFactoryImpl::createDavEdgeSection());
        return edge.sections.front().get();
    }
    DavEdgeSection* section = edge.sections.front().get();
    // A reset clears only the route. The section's shapes, links to other sections and properties
    // stay as they are.
    if (reset) {
        section->bendPoints.clear();
        section->setStartLocation(0, 0);
        section->setEndLocation(0, 0);
    }
    if (removeOthers)
        edge.sections.resize(1);
    return section;
}

// The parent holds no reference to the new node, so it dies with the returned pointer unless the
// caller stores it.
std::shared_ptr<DavNode> DavGraphUtil::makeNode(const std::shared_ptr<DavNode>& parent) {
    auto node = DavGraphFactoryImpl::createDavNode();
    node->setParent(parent);
    return node;
}

bool DavGraphUtil::isDescendant(const DavNode* node, const DavNode* ancestor) {
    for (const DavNode* current = node->parent(); current; current = current->parent())
        if (current == ancestor)
            return true;
    return false;
}

} // namespace layout
