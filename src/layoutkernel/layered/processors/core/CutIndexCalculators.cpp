/*
 * Turns the measurements in GraphStats into layer indices for wrapping. One chunk estimate, made
 * from total width, maximum height and desired ratio, drives both heuristics: the first spreads
 * its cuts evenly by layer number, the second tries nearby cut counts and scores the rows each one
 * gives. The manual variant ignores the statistics and reads its list from the graph. An empty
 * result means no cut.
 */
#include "layoutkernel/layered/processors/core/CutIndexCalculators.hpp"

#include "platform/Numbers.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace layout {

std::int64_t ARDCutIndexHeuristic::getChunkCount(GraphStats& stats) {
    // Splitting into k chunks divides the width by k and multiplies the height by k, so the ratio
    // reaches dar at k = sqrt(width / (dar * height)). Width 1600, height 100 and dar 1.6 give q =
    // 10 and, rounded from 3.16, three chunks.
    const double q = stats.getSumWidth() / (stats.dar * stats.getMaxHeight());
    // Without layers or height the ratio means nothing: one chunk, so nothing is cut.
    const std::int64_t k = std::isfinite(q) && q >= 0
                               ? tolvan::clampToInteger<std::int64_t>(std::round(std::sqrt(q)))
                               : 1;
    return std::min(k, stats.longestPath);
}

std::vector<std::int64_t> ARDCutIndexHeuristic::getCutIndexes(LGraph&, GraphStats& stats) {
    const std::int64_t k = getChunkCount(stats);
    std::vector<std::int64_t> cuts;
    if (k < 2)
        return cuts;
    // As k never exceeds the layer count, perChunk is at least 1 and the rounded cuts stay
    // distinct: ten layers in three chunks give 3.33 and the cuts 3 and 7.
    const double perChunk = static_cast<double>(stats.longestPath) / static_cast<double>(k);
    for (std::int64_t i = 1; i < k; ++i)
        cuts.push_back(
            tolvan::clampToInteger<std::int64_t>(std::round(perChunk * static_cast<double>(i))));
    return cuts;
}

std::vector<std::int64_t> MSDCutIndexHeuristic::getCutIndexes(LGraph& graph, GraphStats& stats) {
    const std::vector<double> widths = stats.getWidths();
    const std::vector<double> heights = stats.getHeights();
    const auto layers = static_cast<std::int64_t>(widths.size());
    if (layers == 0)
        return {};
    std::vector<double> cumulative(widths.size());
    double total = 0;
    for (std::size_t i = 0; i < widths.size(); ++i)
        cumulative[i] = total += widths[i];

    // The estimate can round down to 0 chunks, making preferred -1; with no freedom hi then falls
    // below lo and nothing is cut.
    const std::int64_t preferred = ARDCutIndexHeuristic::getChunkCount(stats) - 1;
    const std::int64_t freedom =
        graph.getProperty(WRAPPING_CUTTING_MSD_FREEDOM_KEY).as<std::int64_t>().value_or(0);
    const std::int64_t lo = std::max<std::int64_t>(0, preferred - freedom);
    const std::int64_t hi = std::min(preferred + freedom, layers - 1);
    if (hi < lo)
        return {};

    constexpr double infinity = std::numeric_limits<double>::infinity();
    double best = -infinity;
    std::vector<std::int64_t> bestCuts;
    for (std::int64_t c = lo; c <= hi; ++c) {
        std::vector<std::int64_t> cuts;
        double height = 0;
        double widest = -infinity;
        if (c == 0) {
            height = stats.getMaxHeight();
            widest = total;
        } else {
            const double rowSum = total / static_cast<double>(c + 1);
            double lastCumulative = 0;
            double rowHeight = heights[0];
            for (std::size_t i = 0; i + 1 < widths.size(); ++i) {
                // A row closes after the layer that brings it to rowSum. Widths 10, 10, 30, 10
                // with c = 1 aim at 30 and get there at i = 2, so the cut is 3.
                if (rowSum <= cumulative[i] - lastCumulative) {
                    cuts.push_back(static_cast<std::int64_t>(i) + 1);
                    height += rowHeight;
                    widest = std::max(widest, cumulative[i] - lastCumulative);
                    // The new row starts from its own first layer, or the closed row's height
                    // would carry over.
                    rowHeight = heights[i + 1];
                    lastCumulative = cumulative[i];
                }
                rowHeight = std::max(rowHeight, heights[i + 1]);
            }
            height += rowHeight;
        }
        const double score = std::min(1 / stats.dar / height, 1 / widest);
        // The strict comparison keeps the smaller c when two scores tie.
        if (best < score) {
            best = score;
            bestCuts = std::move(cuts);
        }
    }
    return bestCuts;
}

std::vector<std::int64_t> ManualCutIndexCalculator::getCutIndexes(LGraph& graph, GraphStats&) {
    std::vector<std::int64_t> cuts;
    const Array* list = graph.getProperty(WRAPPING_CUTTING_CUTS_KEY).arrayValue();
    if (!list)
        return cuts;
    for (const Value& v : *list) {
        const std::int64_t* i = v.intValue();
        if (!i)
            return {};
        cuts.push_back(*i);
    }
    return cuts;
}

} // namespace layout
