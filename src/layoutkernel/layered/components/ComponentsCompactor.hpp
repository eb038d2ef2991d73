#pragma once
// Packs the laid-out component graphs of a layered graph tightly: each component becomes the
// rectangles of its rectilinear hull plus one strip per side with external ports, the strips
// and hulls are compacted, and the components move by what their shapes moved.

#include "layoutkernel/layered/components/ComponentsCompactionModel.hpp"
#include "layoutkernel/layered/components/OneDimensionalComponentsCompaction.hpp"

#include <limits>
#include <memory>
#include <vector>

namespace layout {

class ComponentsCompactor {
public:
    /// Two coordinates this close count as equal when classifying external edge segments.
    static constexpr double EPSILON = 0.0001;

    /// `size` is not read; it is what callers have at hand.
    void compact(const std::vector<LGraphRef>& graphs, const KVector& size, double spacing);
    const KVector& getOffset() const { return yetAnotherOffset; }
    const KVector& getGraphSize() const { return compactedGraphSize; }

    std::shared_ptr<InternalComponent> transformLGraph(const LGraphRef& graph);
    LNodeRef createDummyNode(LGraph& graph);
    Hullpoints componentHullPoints(const LGraph& graph);
    static void addLGraphElementBounds(Hullpoints& points, const LShape& shape,
                                       const KVector& offset);
    static bool isExternalEdge(const LEdge& edge);
    InternalExternalExtension transformLEdge(const LEdgeRef& edge, Hullpoints& hullPoints,
                                             OuterSegments& outerSegments);
    Segments edgeToSegments(const LEdge& edge, const InternalExternalExtension& extension);
    static DavRectangle segmentToRectangle(const KVector& a, const KVector& b, double thickness);
    KVector getExternalPortPosition(const KVector& position, PortSide side) const;
    static KVector getPortPositionOnMargin(const LPort& port);

    std::unique_ptr<OneDimensionalComponentsCompaction> compactor;
    KVector yetAnotherOffset;
    KVector compactedGraphSize;
    KVector graphTopLeft{std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
    KVector graphBottomRight{-std::numeric_limits<double>::max(),
                             -std::numeric_limits<double>::max()};
};

} // namespace layout
