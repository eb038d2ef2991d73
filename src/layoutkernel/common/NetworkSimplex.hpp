#pragma once
// Network simplex over an NGraph: integer layers that keep every edge at least its minimal
// length and minimise the total weighted length.

#include "layoutkernel/common/NGraph.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace layout {

class IDavProgressMonitor;

/// Assigns `layer` to every node of a connected acyclic graph. One solver serves one run at a
/// time; `execute` may be called again and recomputes everything.
class NetworkSimplex {
public:
    /// Graphs with at least this many nodes lose their dangling trees during the optimisation.
    static constexpr std::size_t REMOVE_SUBTREES_THRESH = 40;
    /// A cut value counts as negative only below this.
    static constexpr double FUZZY_ST_ZERO = -1e-10;
    /// Exchanges allowed per node when no iteration limit is set, so a run always ends.
    static constexpr std::int64_t DEFAULT_ITERATIONS_PER_NODE = 20;

    static NetworkSimplex forGraph(NGraph& graph);

    /// Caps the number of edge exchanges; 0 or less keeps the first feasible layering.
    NetworkSimplex& withIterationLimit(std::int64_t limit);
    /// Nodes already placed per layer by other graphs; balancing avoids crowded layers.
    NetworkSimplex& withPreviousLayering(std::optional<std::vector<std::int64_t>> counts);
    NetworkSimplex& withBalancing(bool balance);

    /// Solves with a fresh basic progress monitor.
    void execute();
    /// Solves the graph, writing every node's `layer` (smallest 0). Throws DAVError when an
    /// edge weight is negative or not a number: the optimisation would never settle.
    void execute(IDavProgressMonitor& monitor);
    /// Drops the per-run state.
    void dispose();

    NGraph* graph = nullptr;
    /// Absent: DEFAULT_ITERATIONS_PER_NODE times the node count.
    std::optional<std::int64_t> iterationLimit;
    /// Exchanges made by the last run.
    std::int64_t iterations() const { return iterations_; }

private:
    explicit NetworkSimplex(NGraph& g) : graph(&g) {}

    void removeSubtrees();
    void reattachSubtrees();
    void initialize();
    void feasibleTree();
    void layeringTopologicalNumbering();
    std::size_t tightTreeDFS(NNode* node);
    NEdge* minimalSlack();
    std::int64_t postorderTraversal(NNode* node);
    /// Numbers the tree below `root` (reached without `parentEdge`) in post order from `first`,
    /// recording every node's parent edge; returns the lowest number given.
    std::int64_t numberSubtree(NNode* root, NEdge* parentEdge, std::int64_t first);
    /// Adds `amount` to the cut values of the tree path between the entering edge's ends.
    NNode* updateCutvaluesAlongPath(NEdge* enter, NEdge* leave, double amount);
    bool isInHead(const NNode* node, const NEdge* edge) const;
    /// isInHead for one tree edge, its lookups done once.
    struct HeadTest {
        std::int64_t low, high;
        bool subtreeIsHead;
        const std::int64_t* poID;
        bool operator()(const NNode* n) const {
            std::int64_t po = poID[static_cast<std::size_t>(n->internalId)];
            return (low <= po && po <= high) == subtreeIsHead;
        }
    };
    HeadTest headTest(const NEdge* leave) const;
    void cutvalues();
    NEdge* leaveEdge();
    NEdge* enterEdge(NEdge* leave);
    void exchange(NEdge* leave, NEdge* enter);
    std::vector<std::int64_t> normalize();
    std::pair<std::int64_t, std::int64_t> minimalSpan(NNode* node);
    void balanceLayers(std::vector<std::int64_t>& counts);
    void resetVisited();
    void insertTreeEdge(NEdge* edge);
    void removeTreeEdge(NEdge* edge);

    std::optional<std::vector<std::int64_t>> previousLayeringNodeCounts_;
    bool balance_ = false;
    std::vector<NEdge*> edges_;
    // Tree edges in insertion order, so equal inputs choose the same leaving edge.
    std::vector<NEdge*> treeEdges_;
    std::vector<NNode*> sources_;
    std::vector<bool> edgeVisited_;
    std::int64_t postOrder_ = 0;
    std::vector<std::int64_t> poID_;
    std::vector<std::int64_t> lowestPoID_;
    std::vector<double> cutvalue_;
    // The tree edge towards the root, per node; null for the root.
    std::vector<NEdge*> parentEdge_;
    // The node holding each post-order number, so a subtree is a range of this list.
    std::vector<NNode*> nodeAtPoID_;
    // Each node's tree edges, so walks of the tree skip the other edges.
    std::vector<std::vector<NEdge*>> treeAdjacency_;
    std::vector<std::pair<NNode*, NEdge*>> subtreeNodesStack_;
    std::int64_t iterations_ = 0;
};

} // namespace layout
