#pragma once
// Before node placement: the head and tail labels at each port are gathered into one label cell
// placed just outside the node beside the port, the cells are recorded on the node, and the
// node's margins grow over them so node placement keeps their room free.

#include "layoutkernel/common/compaction/RectangleStripOverlapRemover.hpp"
#include "layoutkernel/common/nodes/Cell.hpp"
#include "layoutkernel/layered/graph/LGraph.hpp"
#include "layoutkernel/layered/graph/LayeredPhases.hpp"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace layout {

/// The end-label cells of one node, one per port that has end labels, in port order. Stored as
/// the node's end labels; the cell rectangles are relative to the node until post-processing.
class EndLabelCells : public Object {
public:
    std::vector<std::pair<LPortRef, std::shared_ptr<LabelCell>>> cells;

    /// The cell of the port, or null.
    LabelCell* cellOf(const LPort& port) const;
};

class EndLabelPreprocessor : public ILayoutProcessor<LGraph> {
public:
    /// What gatherLabels reports when no edge touches the port.
    static constexpr double NO_INCIDENT_EDGE_THICKNESS = -1.0;

    void process(LGraph& graph, IDavProgressMonitor& monitor) override;
    virtual void processNode(LNode& node, double edgeLabelSpacing, double labelLabelSpacing,
                             bool verticalLayout);
    /// A cell holding the labels, stacked (side by side in vertical layouts) and centred, sized
    /// to its content; null for a missing or empty list.
    virtual std::shared_ptr<LabelCell>
    createConfiguredLabelCell(const std::optional<std::vector<LLabelRef>>& labels,
                              double labelLabelSpacing, bool verticalLayout);
    /// Places the cell of every port that has one; cells are indexed by the ports' ids.
    virtual void placeLabels(LNode& node,
                             const std::vector<std::shared_ptr<LabelCell>>& portLabelCells,
                             double labelLabelSpacing, double edgeLabelSpacing,
                             bool verticalLayout);
    /// Puts the cell just outside the node's margin on the port's side, beside the port's anchor
    /// and clear of its thickest edge; a port without node or side is left alone.
    virtual void placeLabels(LPort& port, LabelCell& labelCell, double edgeLabelSpacing);
    /// Grows the node's margins over the cells; margins never shrink.
    virtual void updateNodeMargins(LNode& node,
                                   const std::vector<std::shared_ptr<LabelCell>>& labelCells);
    /// The side of the cell's first label; ABOVE when there is none or it has no side.
    virtual LabelSide getLabelSide(const LabelCell& labelCell);
    /// The port's greatest edge thickness as gathered; 0 when unknown.
    virtual double maxEdgeThickness(const LPort& port);
    virtual RectangleStripOverlapRemover::OverlapRemovalDirection
    portSideToOverlapRemovalDirection(PortSide side);

    /// The end labels belonging at the port, including those at the ports of its dummy node that
    /// stand for it; nothing when no edge touches any of them. Records the greatest edge
    /// thickness on the port when labels were found, and each label's edge.
    static std::optional<std::vector<LLabelRef>> gatherLabels(LPort& port);
    /// Appends the end labels of the edges at the port (tail labels where the edge starts here,
    /// head labels where it ends) and returns the greatest edge thickness, or
    /// NO_INCIDENT_EDGE_THICKNESS when no edge touches the port.
    static double gatherLabels(LPort& port, std::vector<LLabelRef>& targetList);
};

using org_zeroduz_dav_alg_layered_intermediate_EndLabelPreprocessor = EndLabelPreprocessor;

} // namespace layout
