#pragma once
// The greedy switch's cache of between-layer crossing counts for pairs of nodes of one free
// layer. A pair is counted once, for both orders, the first time either order is asked; only the
// pairs asked about are kept, so a free layer of thousands of nodes costs memory in proportion to
// the neighbouring pairs the heuristic looks at, never the square of its size.

#include "layoutkernel/layered/ordering/CrossMinInterfaces.hpp"
#include "layoutkernel/layered/ordering/counting/BetweenLayerEdgeTwoNodeCrossingsCounter.hpp"

#include <cstdint>
#include <unordered_map>
#include <utility>

namespace layout {

/// The side of the free layer whose between-layer edges a one-sided count looks at.
enum class CrossingCountSide { WEST, EAST };

class CrossingMatrixFiller {
public:
    CrossingMatrixFiller(CrossMinType greedySwitchType, const NodeOrder& currentNodeOrder,
                         int freeLayerIndex, CrossingCountSide direction);

    /// Between-layer crossings of the two nodes' edges with upperNode above lowerNode.
    std::int64_t getCrossingMatrixEntry(LNode& upperNode, LNode& lowerNode);

private:
    struct PairHash {
        std::size_t operator()(const std::pair<const LNode*, const LNode*>& p) const noexcept {
            const auto a = std::hash<const LNode*>{}(p.first);
            return a ^ (std::hash<const LNode*>{}(p.second) + 0x9e3779b97f4a7c15ULL + (a << 6) +
                        (a >> 2));
        }
    };

    std::unordered_map<std::pair<const LNode*, const LNode*>, std::int64_t, PairHash>
        crossingMatrix;
    BetweenLayerEdgeTwoNodeCrossingsCounter inBetweenLayerCrossingCounter;
    CrossingCountSide direction;
    bool oneSided;
};

using org_zeroduz_dav_alg_layered_intermediate_greedyswitch_CrossingMatrixFiller =
    CrossingMatrixFiller;

} // namespace layout
