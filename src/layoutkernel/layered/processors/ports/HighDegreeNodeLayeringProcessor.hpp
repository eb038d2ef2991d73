#pragma once
// Gives the small trees that hang off nodes of high degree layers of their own: a neighbour whose
// whole subtree touches the rest of the graph only through the high-degree node moves, with its
// tree, into new layers directly before (trees feeding the node) or after (trees it feeds) the
// node's layer, one layer per tree level. Layers left empty are dropped.

#include "layoutkernel/core/GraphProcessor.hpp"
#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/layered/graph/LGraph.hpp"

#include <cstdint>
#include <vector>

namespace layout {

class HighDegreeNodeLayeringProcessor : public ILayoutProcessor<LGraph> {
public:
    void process(LGraph& graph, IDavProgressMonitor& monitor) override;

private:
    struct HighDegreeNodeInformation {
        LNode* node = nullptr;
        std::int64_t incTreesMaxHeight = -1;
        std::vector<LNode*> incTreeRoots;
        std::int64_t outTreesMaxHeight = -1;
        std::vector<LNode*> outTreeRoots;
    };

    HighDegreeNodeInformation calculateInformation(LNode& highDegreeNode) const;
    /// Height of the tree rooted at root whose leaves lie towards incoming (or outgoing) edges;
    /// -1 when root does not head such a tree or the tree is too high.
    std::int64_t treeHeight(LNode& root, bool incomingTree) const;
    bool isHighDegree(const LNode& node) const;

    std::int64_t degreeThreshold = 16;
    std::int64_t treeHeightThreshold = 0;
};

using org_zeroduz_dav_alg_layered_intermediate_HighDegreeNodeLayeringProcessor =
    HighDegreeNodeLayeringProcessor;

} // namespace layout
