#pragma once
// Before node placement: moves each label dummy along the chain of long-edge dummies of its edge
// to the layer its centre-label placement strategy prefers, exchanging places with the long-edge
// dummy there. Where labels end up decides how wide layers become, so the strategies that look
// at layer widths keep a running table of them.

#include "layoutkernel/layered/graph/LGraph.hpp"
#include "layoutkernel/layered/graph/LayeredPhases.hpp"

#include <array>
#include <vector>

namespace layout {

class LabelDummySwitcher : public ILayoutProcessor<LGraph> {
public:
    /// A label dummy with the chain of its edge, gathered before any switch.
    struct LabelDummyInfo {
        LNode* labelDummy = nullptr;
        CenterEdgeLabelPlacementStrategy placementStrategy =
            CenterEdgeLabelPlacementStrategy::MEDIAN_LAYER;
        /// The long-edge dummies before the label dummy, from the chain's start.
        std::vector<LNode*> leftLongEdgeDummies;
        /// The long-edge dummies after it, from the one next to it.
        std::vector<LNode*> rightLongEdgeDummies;
        int leftmostLayerId = 0;
        int rightmostLayerId = 0;
    };

    /// Per layer id, the widest node the layer must make room for; only filled during process.
    std::vector<double> layerWidths;

    void process(LGraph& graph, IDavProgressMonitor& monitor) override;

private:
    static LabelDummyInfo buildInfo(LNode& labelDummy,
                                    CenterEdgeLabelPlacementStrategy defaultStrategy,
                                    std::size_t layerCount);
    void computeLayerWidths(const LGraph& graph);
    void processStrategy(LGraph& graph, std::vector<LabelDummyInfo>& infos);
    void processSpaceEfficient(LGraph& graph, std::vector<LabelDummyInfo>& infos);
    int centerLayer(const LabelDummyInfo& info) const;
    int widestLayer(const LabelDummyInfo& info) const;
    void switchTo(const LabelDummyInfo& info, int targetLayerId);
    static void swapNodes(LNode& labelDummy, LNode& longEdgeDummy);
};

using org_zeroduz_dav_alg_layered_intermediate_LabelDummySwitcher = LabelDummySwitcher;

} // namespace layout
