#pragma once
// Brings every node's port list into the order the later phases rely on: grouped by side
// (NORTH, EAST, SOUTH, WEST) and, where the node fixes its port order, each side clockwise. Its
// comparators serve crossing minimisation as well.

#include "layoutkernel/layered/graph/LayeredPhases.hpp"

namespace layout {

class PortListSorter : public ILayoutProcessor<LGraph> {
public:
    void process(LGraph& graph, IDavProgressMonitor& monitor) override;

    /// Negative, zero or positive as a goes before, with or after b. Only the sign matters.
    using Comparator = int (*)(const LPort& a, const LPort& b);

    /// By side, in the order UNDEFINED, NORTH, EAST, SOUTH, WEST.
    static int comparePortSide(const LPort& a, const LPort& b);
    /// Within the east side the port with more outgoing edges first, within the west side the
    /// one with fewer incoming edges first; reversed edges do not count. 0 for anything else.
    static int comparePortDegreeEastWest(const LPort& a, const LPort& b);
    /// 0 across sides or when the owner's constraints fix neither order nor position; under
    /// fixed order the port indices when both are set and differ; else by the place along the
    /// side in clockwise order.
    static int compareFixedOrderAndFixedPosition(const LPort& a, const LPort& b);
    /// By side, then by compareFixedOrderAndFixedPosition.
    static int compareCombined(const LPort& a, const LPort& b);
    /// -1, 1 or 0 as a is less, greater or neither (also for NaN).
    static int compareDouble(double a, double b);

    static constexpr Comparator CMP_PORT_SIDE = &comparePortSide;
    static constexpr Comparator CMP_PORT_DEGREE_EAST_WEST = &comparePortDegreeEastWest;
    static constexpr Comparator CMP_FIXED_ORDER_AND_FIXED_POS = &compareFixedOrderAndFixedPosition;
    static constexpr Comparator CMP_COMBINED = &compareCombined;
};

using org_zeroduz_dav_alg_layered_intermediate_PortListSorter = PortListSorter;

} // namespace layout
