#pragma once
// The slot in which a user's label manager would shorten labels. This kernel shortens nothing: the
// processor leaves the graph alone, and the measuring routine sizes a list of labels as they are,
// for the self-loop label blocks.

#include "layoutkernel/core/math/KVector.hpp"
#include "layoutkernel/layered/graph/LGraph.hpp"
#include "layoutkernel/layered/graph/LayeredPhases.hpp"

#include <memory>
#include <vector>

namespace layout {

class LabelManagementProcessor : public ILayoutProcessor<LGraph> {
public:
    /// The narrowest an edge label may be shortened to.
    static constexpr double MIN_WIDTH_EDGE_LABELS = 0.0;

    LabelManagementProcessor() = default;
    explicit LabelManagementProcessor(bool placeAtCenter) : placeAtCenter(placeAtCenter) {}

    /// Whether this instance stands for centre edge labels (true) or for end, node and port
    /// labels (false); nothing reads it during layout.
    bool placeAtCenter = false;

    /// Does nothing, not even a monitor task.
    void process(LGraph&, IDavProgressMonitor&) override {}

    /// The size the labels take together: stacked (the widest label by the sum of heights plus
    /// one spacing per gap) or, with sideBySide, in a row (the sum of widths plus one spacing per
    /// gap by the tallest label); (0, 0) for no labels. The manager and the target width do not
    /// change the result, and no label is changed.
    static KVector doManageLabels(const std::shared_ptr<Object>& labelManager,
                                  const std::vector<LLabelRef>& labels, double targetWidth,
                                  double labelSpacing, bool sideBySide);
};

using org_zeroduz_dav_alg_layered_intermediate_LabelManagementProcessor = LabelManagementProcessor;

} // namespace layout
