#pragma once
// Measures a layered graph for wrapping its long sequence of layers into chunks drawn one below
// the other: approximate layer widths and heights, their sums and maxima, the approximate size of
// the drawing for a list of cuts, and where a cut is allowed. A cut index c starts a new chunk with
// layer c. Every cache is filled on first use and describes the graph as it was then.

#include "layoutkernel/layered/graph/LGraph.hpp"

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace layout {

class GraphStats {
public:
    static constexpr std::string_view DIRECTION_KEY = "org.zeroduz.dav.direction";
    static constexpr std::string_view ASPECT_RATIO_KEY = "org.zeroduz.dav.aspectRatio";
    static constexpr std::string_view WRAPPING_CORRECTION_FACTOR_KEY =
        "org.zeroduz.dav.layered.wrapping.correctionFactor";
    static constexpr std::string_view SPACING_NODE_NODE_BETWEEN_LAYERS_KEY =
        "org.zeroduz.dav.layered.spacing.nodeNodeBetweenLayers";
    static constexpr std::string_view SPACING_NODE_NODE_KEY = "org.zeroduz.dav.spacing.nodeNode";
    static constexpr std::string_view WRAPPING_VALIDIFY_FORBIDDEN_INDICES_KEY =
        "org.zeroduz.dav.layered.wrapping.validify.forbiddenIndices";

    explicit GraphStats(LGraph& graph);

    LGraph& graph;
    /// The desired aspect ratio of the drawing in the internal left-to-right frame.
    double dar;
    /// The number of layers at construction.
    std::int64_t longestPath;

    double getSpacing() const { return spacing; }
    double getInLayerSpacing() const { return inLayerSpacing; }

    double getApproximateLayerWidth(const Layer& layer) const { return determineLayerWidth(layer); }
    double getApproximateLayeringWidth() { return getSumWidth(); }
    /// The widest chunk's summed layer widths; the sum of all widths without cuts.
    double getApproximateChunkBasedLayeringWidth(const std::vector<std::int64_t>& cuts);
    double getApproximateLayerHeight(const Layer& layer) const {
        return determineLayerHeight(layer);
    }
    double getApproximateLayeringHeight() { return getMaxHeight(); }
    /// The sum over the chunks of each chunk's tallest layer.
    double getApproximateChunkBasedLayeringHeight(const std::vector<std::int64_t>& cuts);

    double getMaxWidth();
    double getSumWidth();
    const std::vector<double>& getWidths();
    double getMaxHeight();
    const std::vector<double>& getHeights();
    /// Whether a chunk may start with layer index; false outside the layers.
    bool isCutAllowed(std::int64_t index);
    const std::vector<bool>& getCutsAllowed();

    double determineWidth(const std::function<double(double, double)>& combine) const;
    double determineLayerWidth(const Layer& layer) const;
    double determineChunkWidth(std::int64_t from, std::int64_t to);
    double determineHeight(const std::function<double(double, double)>& combine) const;
    double determineLayerHeight(const Layer& layer) const;
    double determineChunkHeight(std::int64_t from, std::int64_t to);
    bool isCutAllowedForLayer(const Layer& layer) const;

private:
    void initWidthsAndHeights();
    void initCutAllowed();
    /// The chunks [0, c1), [c1, c2), ..., [ck, L) of the cuts, bounds clamped into the layers and
    /// never running backwards.
    std::vector<std::pair<std::int64_t, std::int64_t>>
    chunks(const std::vector<std::int64_t>& cuts) const;

    double spacing;
    double inLayerSpacing;
    std::optional<double> maxWidth;
    std::optional<double> maxHeight;
    std::optional<double> sumWidth;
    std::optional<std::vector<double>> widths;
    std::optional<std::vector<double>> heights;
    std::optional<std::vector<bool>> cutsAllowed;
};

using org_zeroduz_dav_alg_layered_intermediate_wrapping_GraphStats = GraphStats;

} // namespace layout
