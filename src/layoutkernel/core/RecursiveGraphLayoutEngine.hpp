#pragma once
// Lays out a whole graph hierarchy node by node with each node's resolved algorithm.

#include "layoutkernel/core/LayoutAlgorithmData.hpp"
#include "layoutkernel/core/LayoutProvider.hpp"

#include <vector>

namespace layout {

class DavEdge;
class DavNode;
class IDavProgressMonitor;

/// Walks the hierarchy (with an explicit stack, so a deep graph never exhausts the call stack),
/// children before parents unless a node asks for top-down layout. Stateless: one engine may serve
/// several threads, each with its own graph and monitor.
class RecursiveGraphLayoutEngine : public IGraphLayoutEngine {
public:
    void layout(DavNode& layoutGraph, IDavProgressMonitor& progressMonitor) override;
    /// Normalises options, resolves algorithms and lays out every node. Throws DAVError: the
    /// resolver's errors, the top-down errors, and the error of a provider that fails.
    void layout(DavNode& layoutGraph, TestController* testController,
                IDavProgressMonitor& progressMonitor);
    /// Lays out node and its descendants; returns the inside self loops handed to the parent.
    std::vector<DavEdge*> layoutRecursively(DavNode& layoutNode, TestController* testController,
                                            IDavProgressMonitor& progressMonitor);
    /// Runs one provider of the algorithm on the node. A provider that fails is not returned to
    /// the pool and its error propagates (DAVError unchanged, other exceptions as runtime errors).
    void executeAlgorithm(DavNode& node, const LayoutAlgorithmData& algorithmData,
                          TestController* testController, IDavProgressMonitor& progressMonitor);
    int countNodesRecursively(const DavNode& node, bool countAncestors) const;
    void evaluateHierarchyHandlingInheritance(DavNode& node) const;
    int countNodesWithHierarchy(const DavNode& node) const;
    std::vector<DavEdge*> gatherInsideSelfLoops(const DavNode& node) const;
    void postProcessInsideSelfLoops(const std::vector<DavEdge*>& edges) const;

private:
    void topdownStep(DavNode& node, const LayoutAlgorithmData& algorithm, int childCount,
                     TestController* testController, IDavProgressMonitor& monitor);
};

} // namespace layout
