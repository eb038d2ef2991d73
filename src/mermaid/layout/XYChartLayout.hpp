#pragma once
// Fixed-geometry layout of xy charts around a 600 × 340 plot area, vertical or horizontal.

#include "mermaid/parse/XYChart.hpp"

#include <optional>
#include <string>
#include <vector>

namespace mermaid {

struct RenderOptions;

struct PositionedTitle {
    std::string text;
    double x = 0, y = 0;
    bool operator==(const PositionedTitle&) const = default;
};

struct AxisTitle {
    std::string text;
    double x = 0, y = 0;
    std::optional<double> rotate; ///< degrees; absent means unrotated
    bool operator==(const AxisTitle&) const = default;
};

struct AxisLine {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    bool operator==(const AxisLine&) const = default;
};

struct XYAxisTick {
    std::string label;
    double x = 0, y = 0;   ///< where the tick meets the axis line
    double tx = 0, ty = 0; ///< the outer end of the tick mark
    double labelX = 0, labelY = 0;
    std::string textAnchor; ///< "middle" or "end"
    bool operator==(const XYAxisTick&) const = default;
};

struct PositionedXYAxis {
    std::optional<AxisTitle> title;
    std::vector<XYAxisTick> ticks;
    AxisLine line;
    bool operator==(const PositionedXYAxis&) const = default;
};

struct XYPlotArea {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const XYPlotArea&) const = default;
};

struct PositionedBar {
    double x = 0, y = 0, width = 0, height = 0;
    double value = 0; ///< the data value as given
    std::optional<std::string> label;
    long long seriesIndex = 0; ///< among the bar series
    long long colorIndex = 0;  ///< among all series
    bool operator==(const PositionedBar&) const = default;
};

struct LinePoint {
    double x = 0, y = 0, value = 0;
    std::optional<std::string> label;
    bool operator==(const LinePoint&) const = default;
};

struct PositionedLine {
    std::vector<LinePoint> points;
    long long seriesIndex = 0;
    long long colorIndex = 0;
    bool operator==(const PositionedLine&) const = default;
};

struct XYGridLine {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    bool operator==(const XYGridLine&) const = default;
};

struct XYLegendItem {
    std::string label;
    double x = 0; ///< the left edge, where the swatch begins
    double y = 0;
    XYSeriesType type = XYSeriesType::bar;
    long long seriesIndex = 0;
    long long colorIndex = 0;
    bool operator==(const XYLegendItem&) const = default;
};

/// A laid-out chart; `xAxis` is always the axis along the bottom, `yAxis` the one on the left.
struct PositionedXYChart {
    double width = 0, height = 0;
    bool horizontal = false;
    std::optional<PositionedTitle> title;
    PositionedXYAxis xAxis;
    PositionedXYAxis yAxis;
    XYPlotArea plotArea;
    std::vector<PositionedBar> bars;
    std::vector<PositionedLine> lines;
    std::vector<XYGridLine> gridLines;
    std::vector<XYLegendItem> legend;
    bool operator==(const PositionedXYChart&) const = default;

    /// Everything zero and empty.
    static PositionedXYChart empty() { return {}; }
};

/// The horizontal or the vertical layout by the chart's orientation (options are not read).
PositionedXYChart layoutXYChart(const XYChart& chart, const RenderOptions& options);
PositionedXYChart layoutVerticalXYChart(const XYChart& chart);
PositionedXYChart layoutHorizontalXYChart(const XYChart& chart);

/// The number of categories: the x-axis categories, else the first non-empty series, else 1.
std::size_t xyCategoryCount(const XYChart& chart);
/// Round tick values from lo to hi (about six steps of 1, 2 or 5 times a power of ten).
std::vector<double> niceTicks(double lo, double hi);
/// A whole value as an integer, a small one with one decimal, others without decimals; beyond
/// 1e15 or below 1e-4 in magnitude six significant digits in exponent form ("1e+300").
std::string formatTickValue(double value);
/// The category labels: the categories, else "1" to count, else count values over the x range.
std::vector<std::string> xyCategoryLabels(const XYChart& chart, std::size_t count);
/// One legend item per series, centred on centreX, on the row y.
std::vector<XYLegendItem> buildXYLegend(const XYChart& chart,
                                        const std::vector<long long>& colorIndices, double centreX,
                                        double y);

} // namespace mermaid
