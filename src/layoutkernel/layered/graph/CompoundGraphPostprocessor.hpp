#pragma once
// Joins every edge that the compound graph preprocessor split back together once all nested
// graphs are laid out: the edge is attached to its real end ports again and its route is the
// segments' routes translated into one coordinate system.

#include "layoutkernel/core/GraphProcessor.hpp"
#include "layoutkernel/layered/graph/CrossHierarchyEdge.hpp"

#include <memory>
#include <vector>

namespace layout {

class CompoundGraphPostprocessor : public ILayoutProcessor<LGraph> {
public:
    void process(LGraph& graph, IDavProgressMonitor& monitor) override;

    static bool hasJunctionPointsPredicate(const CrossHierarchyEdge& segment);
    /// The chain that collects the segments' junction points for edge, emptied; none when no
    /// segment has any (then the edge's own entry is removed and returned detached).
    static std::shared_ptr<KVectorChain>
    clearJunctionPoints(LEdge& edge, const std::vector<CrossHierarchyEdge>& crossHierarchyEdges);
    static void copyJunctionPoints(const LEdge& segment, KVectorChain& target,
                                   const KVector& offset);
    static void copyLabelsBack(LEdge& hierarchySegment, LEdge& origEdge,
                               const LGraph& referenceGraph);

private:
    static void join(const LEdgeRef& edge, std::vector<CrossHierarchyEdge> segments,
                     const LGraph& top, bool unnecessaryBendpoints,
                     std::vector<LEdgeRef>& usedSegments);
};

} // namespace layout
