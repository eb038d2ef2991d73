#pragma once
// One segment of an edge whose ends lie in different nested graphs, the order of the segments of
// one such edge, and the map from each such edge to its segments. The compound preprocessor makes
// the segments so that every graph only sees edges between its own nodes; the postprocessor joins
// them back after layout.

#include "layoutkernel/layered/graph/LGraph.hpp"

#include <unordered_map>
#include <utility>
#include <vector>

namespace layout {

class CrossHierarchyEdge {
public:
    CrossHierarchyEdge(LEdgeRef edge, LGraph& graph, PortType type)
        : newEdge(std::move(edge)), graph(graph.shared()), type(type) {}

    LEdgeRef newEdge;
    // Weak: the map holding these records is stored on the top-level graph, which may be `graph`.
    std::weak_ptr<LGraph> graph;
    PortType type;

    LEdge& getEdge() const { return *newEdge; }
    LGraph* getGraph() const { return graph.lock().get(); }
    PortType getType() const { return type; }
    /// The port at the source end as seen from outside the dummies of compound-node ports.
    LPortRef getActualSource() const;
    /// The port at the target end as seen from outside the dummies of compound-node ports.
    LPortRef getActualTarget() const;
};

/// Orders the segments of one edge from its source to its target.
class CrossHierarchyEdgeComparator {
public:
    explicit CrossHierarchyEdgeComparator(const LGraph& top) : graph(&top) {}
    const LGraph* graph;

    /// Negative, zero or positive as a comes before, with or after b.
    int compare(const CrossHierarchyEdge& a, const CrossHierarchyEdge& b) const;
    bool operator()(const CrossHierarchyEdge& a, const CrossHierarchyEdge& b) const {
        return compare(a, b) < 0;
    }
    /// Steps from graph up to top through parent nodes; 0 for top itself.
    static int hierarchyLevel(const LGraph* graph, const LGraph* top);
};

/// Every split edge with its segments in creation order; iteration follows insertion so that a
/// layout is the same on every run.
class CrossHierarchyMap : public Object {
public:
    std::vector<std::pair<LEdgeRef, std::vector<CrossHierarchyEdge>>> entries;

    void add(const LEdgeRef& edge, CrossHierarchyEdge segment);
    /// The segments of edge, or null when it was not split.
    const std::vector<CrossHierarchyEdge>* find(const LEdge* edge) const;
    bool empty() const { return entries.empty(); }
    std::size_t size() const { return entries.size(); }
    void clear() {
        entries.clear();
        index_.clear();
    }

private:
    std::unordered_map<const LEdge*, std::size_t> index_;
};

} // namespace layout
