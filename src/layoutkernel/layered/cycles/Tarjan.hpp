#pragma once
// Strongly connected components of a layered graph's layerless nodes (components of two or more
// nodes only), optionally treating some edges as already reversed.

#include "layoutkernel/layered/graph/LGraph.hpp"

#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace layout {

class Tarjan {
public:
    /// Keeps copies of the components and the map; new components come after them.
    Tarjan(std::vector<LEdgeRef> edgesToBeReversed,
           std::vector<std::vector<LNodeRef>> stronglyConnectedComponents,
           std::unordered_map<const LNode*, int> nodeToSCCID);

    std::vector<LEdgeRef> edgesToBeReversed;
    std::int64_t index = 0;
    std::vector<std::vector<LNodeRef>> stronglyConnectedComponents;
    std::vector<LNodeRef> stack;
    std::unordered_map<const LNode*, int> nodeToSCCID;

    /// Marks every layerless node undiscovered and its edges as on no cycle.
    void resetTarjan(LGraph& graph);
    /// Searches from every undiscovered layerless node in list order.
    void tarjan(LGraph& graph);
    /// The search from one node. Deep graphs are walked with an explicit stack, so the depth of
    /// the input never reaches the call stack.
    void stronglyConnected(LNode& node);

private:
    std::unordered_set<const LEdge*> reversedSet_;
};

} // namespace layout
