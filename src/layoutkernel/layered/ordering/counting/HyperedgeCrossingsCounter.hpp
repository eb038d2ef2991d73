#pragma once
// Crossings between two layers where some port carries several edges. Edges joined through
// shared ports form one hyperedge, drawn as a vertical trunk on each side from its uppermost to
// its lowermost port; the count is the inversions of the hyperedges' upper right ends taken in
// the order of their upper left ends, plus the overlapping trunk pairs on each side.

#include "layoutkernel/layered/graph/LGraph.hpp"

#include <cstdint>
#include <vector>

namespace layout {

class HyperedgeCrossingsCounter {
public:
    /// The counter keeps its own copy of the positions; one entry per port id.
    HyperedgeCrossingsCounter(std::vector<std::int64_t> inLayerEdgeCount,
                              std::vector<bool> hasNorthSouthPorts,
                              std::vector<std::int64_t> portPos);

    /// The hyperedge crossing count between the two layers; numbers their ports in portPos.
    std::int64_t countCrossings(const std::vector<LNodeRef>& leftLayer,
                                const std::vector<LNodeRef>& rightLayer);

    const std::vector<std::int64_t>& getPortPos() const { return portPos; }

private:
    std::vector<std::int64_t> inLayerEdgeCount;
    std::vector<bool> hasNorthSouthPorts;
    std::vector<std::int64_t> portPos;
};

using org_zeroduz_dav_alg_layered_p3order_counting_HyperedgeCrossingsCounter =
    HyperedgeCrossingsCounter;

} // namespace layout
