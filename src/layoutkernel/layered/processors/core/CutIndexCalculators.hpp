#pragma once
// Where to wrap a layered graph: each calculator returns the layer indices at which a new chunk of
// layers starts. ARD cuts into chunks of equal layer count, the count chosen from the desired
// aspect ratio; MSD tries cut counts around that count, places cuts greedily by accumulated layer
// width and keeps the set whose drawing scales up most; the manual one returns the cuts given in
// an option.

#include "layoutkernel/layered/processors/core/GraphStats.hpp"

#include <cstdint>
#include <string_view>
#include <vector>

namespace layout {

class ICutIndexCalculator {
public:
    virtual ~ICutIndexCalculator() = default;
    virtual std::vector<std::int64_t> getCutIndexes(LGraph& graph, GraphStats& stats) = 0;
    /// Whether the cuts need no later validation.
    virtual bool guaranteeValid() const = 0;
};

class ARDCutIndexHeuristic : public ICutIndexCalculator {
public:
    std::vector<std::int64_t> getCutIndexes(LGraph& graph, GraphStats& stats) override;
    bool guaranteeValid() const override { return false; }
    /// The number of chunks the desired aspect ratio asks for, at most the number of layers.
    static std::int64_t getChunkCount(GraphStats& stats);
};

class MSDCutIndexHeuristic : public ICutIndexCalculator {
public:
    static constexpr std::string_view WRAPPING_CUTTING_MSD_FREEDOM_KEY =
        "org.zeroduz.dav.layered.wrapping.cutting.msd.freedom";
    std::vector<std::int64_t> getCutIndexes(LGraph& graph, GraphStats& stats) override;
    bool guaranteeValid() const override { return false; }
};

class ManualCutIndexCalculator : public ICutIndexCalculator {
public:
    static constexpr std::string_view WRAPPING_CUTTING_CUTS_KEY =
        "org.zeroduz.dav.layered.wrapping.cutting.cuts";
    /// The stored cuts exactly as given (unsorted, unchecked); none when absent or not integers.
    std::vector<std::int64_t> getCutIndexes(LGraph& graph, GraphStats& stats) override;
    bool guaranteeValid() const override { return false; }
};

/// The home of cutting helpers; it has none of its own.
class CuttingUtils {};

using org_zeroduz_dav_alg_layered_intermediate_wrapping_ICutIndexCalculator = ICutIndexCalculator;
using org_zeroduz_dav_alg_layered_intermediate_wrapping_ARDCutIndexHeuristic = ARDCutIndexHeuristic;
using org_zeroduz_dav_alg_layered_intermediate_wrapping_MSDCutIndexHeuristic = MSDCutIndexHeuristic;
using org_zeroduz_dav_alg_layered_intermediate_wrapping_ICutIndexCalculator_ManualCutIndexCalculator =
    ManualCutIndexCalculator;
using org_zeroduz_dav_alg_layered_intermediate_wrapping_CuttingUtils = CuttingUtils;

} // namespace layout
