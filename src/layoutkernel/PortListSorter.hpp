#pragma once
// The port-list sorter's ordering of ports whose order or position is fixed.

#include "layoutkernel/LGraph.hpp"

namespace layout {

class PortListSorter {
public:
    /// 0 across sides or when the owner's constraints fix neither order nor position; under
    /// fixed order the port indices when both are set and differ; else by the place along the
    /// side in clockwise order.
    static int compareFixedOrderAndFixedPosition(const LPort& a, const LPort& b);
};

using org_zeroduz_dav_alg_layered_intermediate_PortListSorter = PortListSorter;

} // namespace layout
