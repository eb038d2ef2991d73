#pragma once
// After the long edges are joined again: at a port where several edges carry end labels, the
// labels of its cell are grouped by edge and the groups ordered by the edges' ends, so labels of
// one edge stay together and the order follows the edges rather than the order they were met.

#include "layoutkernel/common/nodes/Cell.hpp"
#include "layoutkernel/layered/graph/LGraph.hpp"
#include "layoutkernel/layered/graph/LayeredPhases.hpp"

#include <memory>
#include <vector>

namespace layout {

class EndLabelSorter final : public ILayoutProcessor<LGraph> {
public:
    /// The end labels of one edge within one cell, in the order met in the cell.
    struct LabelGroup {
        explicit LabelGroup(LEdge* edge) : edge(edge) {}
        LEdge* edge;
        std::vector<std::shared_ptr<LabelAdapter>> labels;
    };

    /// True when the first group goes before the second: smaller source port id, then smaller
    /// target node id, then greater target port id (missing elements count as id 0).
    static bool LABEL_GROUP_COMPARATOR(const LabelGroup& a, const LabelGroup& b);

    void process(LGraph& graph, IDavProgressMonitor& monitor) override;
    void processNode(LNode& node);
    /// Whether more than one edge at the port carries an end label belonging at it.
    static bool needsSorting(const LPort& port);
    /// Numbers every node of the graph and, right after it, its ports, in layer order.
    static void initialize(LGraph& graph);
    /// Reorders the cell's labels group by group; labels without an edge leave the cell.
    static void sort(const LPort& port, LabelCell& portLabelCell);
    static std::vector<LabelGroup> createLabelGroups(const LabelCell& cell);
};

using org_zeroduz_dav_alg_layered_intermediate_EndLabelSorter = EndLabelSorter;

} // namespace layout
