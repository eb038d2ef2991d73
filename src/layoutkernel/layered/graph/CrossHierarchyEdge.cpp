/*
 * Resolves the real ends of a split edge's segments, puts the segments in order from source to
 * target, and stores them by edge. The comparator measures depth by climbing parent nodes towards
 * the graph it was built with. The map pairs a vector, which keeps insertion order, with an index
 * of positions in it.
 */
#include "layoutkernel/layered/graph/CrossHierarchyEdge.hpp"

#include "layoutkernel/layered/graph/InternalProperties.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"

namespace layout {

namespace {

// For a dummy standing for a compound node's port, returns that port, read from ORIGIN. A null end
// gives a fresh port instead of null.
LPortRef actualEnd(LPort* port) {
    if (!port)
        return LPort::create();
    LNode* node = port->getNode();
    if (node && node->type == NodeType::externalPort)
        if (auto* origin = elementIn<LPort>(valueOf(*node, InternalProperties::ORIGIN)))
            return origin->shared();
    return port->shared();
}

int sign(int v) {
    return (v > 0) - (v < 0);
}

} // namespace

LPortRef CrossHierarchyEdge::getActualSource() const {
    return actualEnd(newEdge->getSource());
}

LPortRef CrossHierarchyEdge::getActualTarget() const {
    return actualEnd(newEdge->getTarget());
}

int CrossHierarchyEdgeComparator::hierarchyLevel(const LGraph* graph, const LGraph* top) {
    int level = 0;
    const LGraph* current = graph;
    while (current && current != top) {
        LNode* parent = current->getParentNode();
        if (!parent)
            break;
        LGraph* next = parent->graph.lock().get();
        if (!next)
            break;
        ++level;
        current = next;
    }
    return level;
}

// With OUTPUT segments at levels 2 and 1, sign(1 - 2) = -1 puts level 2 first; with INPUT segments
// the same -1 puts level 1 first.
int CrossHierarchyEdgeComparator::compare(const CrossHierarchyEdge& a,
                                          const CrossHierarchyEdge& b) const {
    if (a.type == PortType::INPUT && b.type == PortType::OUTPUT)
        return 1;
    if (a.type == PortType::OUTPUT && b.type == PortType::INPUT)
        return -1;
    int levelA = hierarchyLevel(a.getGraph(), graph);
    int levelB = hierarchyLevel(b.getGraph(), graph);
    // Leaving segments run from the deepest graph up, entering ones from the shallowest down.
    return a.type == PortType::OUTPUT ? sign(levelB - levelA) : sign(levelA - levelB);
}

// The index holds positions, not pointers, because entries move when the vector grows.
void CrossHierarchyMap::add(const LEdgeRef& edge, CrossHierarchyEdge segment) {
    auto [it, inserted] = index_.try_emplace(edge.get(), entries.size());
    if (inserted)
        entries.emplace_back(edge, std::vector<CrossHierarchyEdge>{});
    entries[it->second].second.push_back(std::move(segment));
}

const std::vector<CrossHierarchyEdge>* CrossHierarchyMap::find(const LEdge* edge) const {
    auto it = index_.find(edge);
    return it == index_.end() ? nullptr : &entries[it->second].second;
}

} // namespace layout
