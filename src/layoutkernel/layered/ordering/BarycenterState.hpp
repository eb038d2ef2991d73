#pragma once
// The barycenter record of one node during crossing minimisation, shared between the barycenter
// heuristic (which writes barycenters) and the constraint resolver (which groups nodes by them).

#include "layoutkernel/layered/graph/LGraph.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace layout {

class BarycenterState {
public:
    explicit BarycenterState(LNode& node) : node(&node) {}

    LNode* node;
    std::optional<double> barycenter;
    double summedWeight = 0;
    std::int64_t degree = 0;
    bool visited = false;

    /// For diagnostics only.
    std::string toString() const;
};

using org_zeroduz_dav_alg_layered_p3order_BarycenterState = BarycenterState;

} // namespace layout
