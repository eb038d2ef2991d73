#pragma once
// Lifts an element's input model order into an enforced group order: when the graph enforces the
// order of crossing-minimisation groups and both elements belong to enforced groups, the group
// id scaled by an offset is added to the model order, so whole groups keep their order.

#include "layoutkernel/layered/graph/LGraph.hpp"

#include <cstdint>

namespace layout {

class CMGroupModelOrderCalculator {
public:
    CMGroupModelOrderCalculator() = delete;

    /// The element's model order (-1 without one), raised by offset times its group id when the
    /// groups of both elements are enforced.
    static std::int64_t calculateModelOrderOrGroupModelOrder(const IPropertyHolder& element,
                                                             const IPropertyHolder& other,
                                                             const LGraph& graph,
                                                             std::int64_t offset);
};

using org_zeroduz_dav_alg_layered_intermediate_preserveorder_CMGroupModelOrderCalculator =
    CMGroupModelOrderCalculator;

} // namespace layout
