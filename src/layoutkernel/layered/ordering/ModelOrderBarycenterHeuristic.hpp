#pragma once
// The barycenter heuristic for graphs that force node model order: barycenters are computed as
// usual, but a layer is ordered by the nodes' input order first and by barycenter only where
// that order cannot decide. Decisions of one sort are recorded with their transitive
// consequences, so the stable insertion sort stays consistent.

#include "layoutkernel/layered/ordering/BarycenterHeuristic.hpp"

#include <functional>
#include <unordered_map>
#include <unordered_set>

namespace layout {

class ModelOrderBarycenterHeuristic : public BarycenterHeuristic {
public:
    using BarycenterHeuristic::BarycenterHeuristic;
    using BarycenterHeuristic::minimizeCrossings;

    void minimizeCrossings(std::vector<LNodeRef>& layer, bool preOrdered, bool randomize,
                           bool forward) override;
    bool isDeterministic() const override { return true; }

    int compareNodes(LNode& x, LNode& y);
    int compareByBarycenterAndRecord(LNode& x, LNode& y);
    int compareByRecordedOrder(const LNode& x, const LNode& y);
    void updateBiggerAndSmallerAssociations(const LNode& bigger, const LNode& smaller);
    void clearTransitiveOrdering();

    static void insertionSort(std::vector<LNodeRef>& list,
                              const std::function<int(LNode&, LNode&)>& comparator,
                              ModelOrderBarycenterHeuristic& heuristic);

private:
    using NodeSet = std::unordered_set<const LNode*>;
    std::unordered_map<const LNode*, NodeSet> biggerThan;
    std::unordered_map<const LNode*, NodeSet> smallerThan;
};

using org_zeroduz_dav_alg_layered_p3order_ModelOrderBarycenterHeuristic =
    ModelOrderBarycenterHeuristic;

} // namespace layout
