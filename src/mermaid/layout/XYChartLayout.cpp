/*
 * Turns a parsed xy chart into absolute coordinates for axes, grid lines, bars, line points, title
 * and legend, without drawing anything. Both orientations start from the same frame, which settles
 * the value range, category labels, ticks, top margin and series numbering; each then derives its
 * left margin from measured text and maps categories and values to pixels in its own way. Chart
 * size, title and legend are filled in before the axis titles, because the bottom axis title is
 * placed from the finished height. A chart without a value range, or with one of infinite span,
 * yields an empty layout.
 */
#include "mermaid/layout/XYChartLayout.hpp"

#include "mermaid/layout/TextMetrics.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace mermaid {

// An empty category list counts as 0 rather than as missing, so the series are not consulted then.
// Without a list the first non-empty series decides, even if a later one is longer.
std::size_t xyCategoryCount(const XYChart& chart) {
    if (chart.xAxis.categories)
        return chart.xAxis.categories->size();
    for (const XYChartSeries& series : chart.series)
        if (!series.data.empty())
            return series.data.size();
    return 1;
}

// The magnitude picks the form: 40 gives "40", 2.5 gives "2.5", 37.4 gives "37" and 0.00005 gives
// "5e-05".
std::string formatTickValue(double value) {
    char buffer[64];
    const double magnitude = std::fabs(value);
    // Past where whole numbers stay exact, and below what one decimal shows, the fixed forms
    // print up to 301 digits or "0.0"; six significant digits in exponent form keep an axis of
    // ±1e300 as narrow as one of ±100.
    if (magnitude >= 1e15 || (magnitude != 0 && magnitude < 1e-4)) {
        std::snprintf(buffer, sizeof buffer, "%.6g", value);
    } else if (std::trunc(value) == value) {
        // Magnitudes from 1e15 up were taken by the first branch, so the cast stays within the
        // range of long long.
        std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(value));
    } else if (std::fabs(value) < 10) {
        std::snprintf(buffer, sizeof buffer, "%.1f", value);
    } else {
        std::snprintf(buffer, sizeof buffer, "%.0f", value);
    }
    return buffer;
}

// An explicit category list comes back whole, whatever count says; the other two forms yield
// exactly count labels.
std::vector<std::string> xyCategoryLabels(const XYChart& chart, std::size_t count) {
    if (chart.xAxis.categories)
        return *chart.xAxis.categories;
    std::vector<std::string> labels;
    if (count == 0)
        return labels;
    labels.reserve(count);
    if (!chart.xAxis.range) {
        for (std::size_t i = 1; i <= count; ++i)
            labels.push_back(std::to_string(i));
        return labels;
    }
    const double min = chart.xAxis.range->min;
    const double max = chart.xAxis.range->max;
    // Both ends of the range get a label: 10 to 50 over five categories steps by 10 and gives 10,
    // 20, 30, 40, 50. A single category would divide by zero here, so it takes step 0 and shows
    // the minimum.
    const double step = count == 1 ? 0 : (max - min) / static_cast<double>(count - 1);
    for (std::size_t i = 0; i < count; ++i)
        labels.push_back(formatTickValue(min + step * static_cast<double>(i)));
    return labels;
}

std::vector<double> niceTicks(double lo, double hi) {
    const double span = hi - lo;
    // The negated comparison also catches NaN. An empty, descending or infinite span gets the
    // single tick lo, which keeps the logarithm below away from zero and negative input.
    if (!(span > 0) || !std::isfinite(span))
        return {lo};
    const double raw = span / 6;
    const double magnitude = std::pow(10, std::floor(std::log10(raw)));
    const double ratio = raw / magnitude;
    // Rounds the raw step to a 1, 2, 5 or 10 multiple of its power of ten. For 0 to 100, raw is
    // 16.67, magnitude 10 and ratio 1.67, so the step is 20 and the ticks run 0, 20, 40, 60, 80,
    // 100.
    const double step = ratio <= 1.5 ? magnitude
                        : ratio <= 3 ? 2 * magnitude
                        : ratio <= 7 ? 5 * magnitude
                                     : 10 * magnitude;
    std::vector<double> ticks;
    // About seven ticks come out; the cap and the progress check keep values whose step is lost
    // to rounding (a tiny span far from zero) from looping for ever.
    constexpr std::size_t maxTicks = 1000;
    // Starts at the first multiple of the step not below lo, so 3 to 47 with step 10 begins at 10
    // and ends at 40. The slack of a thousandth of a step lets a tick at hi through when repeated
    // addition lands slightly above it.
    for (double value = step * std::ceil(lo / step);
         value <= hi + step * 0.001 && ticks.size() < maxTicks; value += step) {
        const double scaled = value * 1e10;
        // Rounding to ten decimals strips the tails that repeated addition leaves, such as
        // 0.30000000000000004. Values so large that the scaling overflows are kept as they are.
        ticks.push_back(std::isfinite(scaled) ? std::round(scaled) / 1e10 : value);
        if (value + step == value)
            break;
    }
    return ticks;
}

// Works in two passes, since the starting x depends on the total width: the first builds the items
// and measures them, the second places them from left to right.
std::vector<XYLegendItem> buildXYLegend(const XYChart& chart,
                                        const std::vector<long long>& colorIndices, double centreX,
                                        double y) {
    std::vector<XYLegendItem> items;
    std::vector<double> widths;
    long long bars = 0;
    long long lines = 0;
    for (std::size_t i = 0; i < chart.series.size(); ++i) {
        const XYSeriesType type = chart.series[i].type;
        const long long seriesIndex = type == XYSeriesType::bar ? bars++ : lines++;
        XYLegendItem item;
        item.label =
            (type == XYSeriesType::bar ? "Bar " : "Line ") + std::to_string(seriesIndex + 1);
        item.y = y;
        item.type = type;
        item.seriesIndex = seriesIndex;
        // A list shorter than the series falls back to the series' own position.
        item.colorIndex = i < colorIndices.size() ? colorIndices[i] : static_cast<long long>(i);
        widths.push_back(measureTextWidth(item.label, 12, 400) + 12 + 5);
        items.push_back(std::move(item));
    }
    double total = 0;
    for (double width : widths)
        total += width;
    if (!items.empty())
        total += 14 * static_cast<double>(items.size() - 1);
    // Items are 14 apart, with no gap after the last. Widths of 50 and 60 around centre 300 total
    // 124, so the items start at 238 and 302 and the row ends at 362.
    double x = centreX - total / 2;
    for (std::size_t i = 0; i < items.size(); ++i) {
        items[i].x = x;
        x += widths[i] + 14;
    }
    return items;
}

namespace xy_layout {

constexpr double plotWidth = 600;
constexpr double plotHeight = 340;

// What both orientations share.
struct Frame {
    // s is the divisor that maps a value to a fraction of the plot. It keeps its sign, so a
    // descending range from vMin to vMax still runs from the axis origin to the far edge.
    double vMin = 0, vMax = 0, s = 1;
    double low = 0, high = 0; // the value range in ascending order, for clipping bars
    std::size_t n = 0;
    std::vector<std::string> labels;
    std::vector<double> ticks;
    double top = 0;
    std::vector<long long> colorIndices;
    std::vector<long long> seriesIndices;
    std::size_t barSeries = 0;
};

// Gathers what depends on the chart alone and not on its orientation. Both layouts return the
// empty chart when this gives nothing.
std::optional<Frame> frameOf(const XYChart& chart) {
    if (!chart.yAxis.range)
        return std::nullopt;
    Frame frame;
    frame.vMin = chart.yAxis.range->min;
    frame.vMax = chart.yAxis.range->max;
    const double span = frame.vMax - frame.vMin;
    // A range whose span overflows would turn every coordinate into NaN.
    if (!std::isfinite(span))
        return std::nullopt;
    // A range of a single value would divide by zero; with 1 instead, that value maps to the axis
    // origin.
    frame.s = span == 0 ? 1 : span;
    frame.low = std::min(frame.vMin, frame.vMax);
    frame.high = std::max(frame.vMin, frame.vMax);
    frame.n = xyCategoryCount(chart);
    frame.labels = xyCategoryLabels(chart, frame.n);
    frame.ticks = niceTicks(frame.vMin, frame.vMax);
    const bool several = chart.series.size() >= 2;
    // Leaves room above the plot for the title, the legend row or both. The legend appears from
    // two series on, the same condition that finish tests, and its row at 76 or 34 lies inside
    // this margin.
    frame.top = chart.title ? (several ? 98 : 74) : (several ? 56 : 22);
    long long bars = 0;
    long long lines = 0;
    for (std::size_t i = 0; i < chart.series.size(); ++i) {
        frame.colorIndices.push_back(static_cast<long long>(i));
        frame.seriesIndices.push_back(chart.series[i].type == XYSeriesType::bar ? bars++ : lines++);
    }
    frame.barSeries = static_cast<std::size_t>(bars);
    return frame;
}

// Bars are clipped to the value range, so none reaches outside the plot area.
double clip(const Frame& frame, double value) {
    return std::clamp(value, frame.low, frame.high);
}

// Bars grow from zero where the range contains it, otherwise from the range limit: 20 to 100 gives
// 20, -20 to 80 gives 0, and -50 to -10 gives -10, so those bars hang from the upper limit.
double baseline(const Frame& frame) {
    return clip(frame, frame.vMin >= 0 ? frame.vMin : 0);
}

// The width must be set before the title and legend, which are centred on it. Callers also read
// out.height afterwards to place the bottom axis title, for which bottomHasTitle reserves 30 extra
// pixels.
void finish(PositionedXYChart& out, const XYChart& chart, const Frame& frame, double left,
            bool bottomHasTitle) {
    out.plotArea = {left, frame.top, plotWidth, plotHeight};
    out.width = left + plotWidth + 22;
    out.height = frame.top + plotHeight + (bottomHasTitle ? 90 : 60);
    if (chart.title)
        out.title = PositionedTitle{*chart.title, out.width / 2, 40};
    if (chart.series.size() >= 2)
        out.legend = buildXYLegend(chart, frame.colorIndices, out.width / 2, chart.title ? 76 : 34);
}

// Data beyond the last label is dropped, so labels[k] stays in range for each placed bar or point.
// A shorter series leaves its trailing bands empty.
std::size_t placedCount(const Frame& frame, const XYChartSeries& series) {
    return std::min(series.data.size(), frame.labels.size());
}

} // namespace xy_layout

PositionedXYChart layoutVerticalXYChart(const XYChart& chart) {
    namespace xl = xy_layout;
    const auto frame = xl::frameOf(chart);
    if (!frame)
        return PositionedXYChart::empty();
    PositionedXYChart out;
    double widest = 0;
    std::vector<std::string> tickTexts;
    for (double tick : frame->ticks) {
        tickTexts.push_back(formatTickValue(tick));
        widest = std::max(widest, measureTextWidth(tickTexts.back(), 14, 400));
    }
    // Tick texts end 18 left of the axis, so the margin follows the widest one, with a floor of
    // 58. A y-axis title adds 30 for its rotated column.
    const double L = std::max(widest, 58.0) + 40 + (chart.yAxis.title ? 30 : 0);
    const double T = frame->top;
    const double Y0 = T + xl::plotHeight;
    const double band = xl::plotWidth / static_cast<double>(frame->n);
    // Categories sit in the middle of equal bands: four of them give bands of 150 and centres at L
    // + 75, L + 225 and so on.
    const auto cx = [&](std::size_t k) { return L + band * (static_cast<double>(k) + 0.5); };
    // Subtracts from the bottom edge because y grows downwards. With a range of 0 to 100 and Y0 at
    // 362, the value 50 lands at 192.
    const auto yOf = [&](double v) { return Y0 - (v - frame->vMin) / frame->s * xl::plotHeight; };
    xl::finish(out, chart, *frame, L, chart.xAxis.title.has_value());

    for (std::size_t k = 0; k < frame->labels.size(); ++k)
        out.xAxis.ticks.push_back(
            {frame->labels[k], cx(k), Y0, cx(k), Y0 + 4, cx(k), Y0 + 18, "middle"});
    out.xAxis.line = {L, Y0, L + xl::plotWidth, Y0};
    if (chart.xAxis.title)
        out.xAxis.title = AxisTitle{*chart.xAxis.title, L + 300, out.height - 22, std::nullopt};
    for (std::size_t i = 0; i < frame->ticks.size(); ++i) {
        const double y = yOf(frame->ticks[i]);
        out.yAxis.ticks.push_back({tickTexts[i], L, y, L - 4, y, L - 18, y, "end"});
        out.gridLines.push_back({L, y, L + xl::plotWidth, y});
    }
    out.yAxis.line = {L, T, L, Y0};
    if (chart.yAxis.title)
        out.yAxis.title = AxisTitle{*chart.yAxis.title, 26, T + 170, -90.0};

    const double m = static_cast<double>(frame->barSeries);
    // The bars of one category share 80 % of its band, each at most 40 wide. Two bar series in a
    // band of 60 get 24 each and start 24 left of the centre.
    const double bw = frame->barSeries ? std::min(band * 0.8 / m, 40.0) : 0;
    for (std::size_t s = 0; s < chart.series.size(); ++s) {
        const XYChartSeries& series = chart.series[s];
        const std::size_t count = xl::placedCount(*frame, series);
        if (series.type == XYSeriesType::bar) {
            const double i = static_cast<double>(frame->seriesIndices[s]);
            const double base = yOf(xl::baseline(*frame));
            for (std::size_t k = 0; k < count; ++k) {
                const double end = yOf(xl::clip(*frame, series.data[k]));
                // The smaller y becomes the top edge, so bars below the baseline also get a
                // positive height. The stored value is the unclipped one.
                out.bars.push_back({cx(k) - bw * m / 2 + i * bw, std::min(end, base), bw,
                                    std::fabs(end - base), series.data[k], frame->labels[k],
                                    frame->seriesIndices[s], frame->colorIndices[s]});
            }
        } else {
            PositionedLine line{{}, frame->seriesIndices[s], frame->colorIndices[s]};
            // Unlike bars, points are not clipped, so a value outside the range is placed beyond
            // the plot area.
            for (std::size_t k = 0; k < count; ++k)
                line.points.push_back(
                    {cx(k), yOf(series.data[k]), series.data[k], frame->labels[k]});
            out.lines.push_back(std::move(line));
        }
    }
    return out;
}

// Swaps the roles of the axes: the chart's y-axis values and title go to the bottom axis of the
// result, its x-axis categories and title to the left one.
PositionedXYChart layoutHorizontalXYChart(const XYChart& chart) {
    namespace xl = xy_layout;
    const auto frame = xl::frameOf(chart);
    if (!frame)
        return PositionedXYChart::empty();
    PositionedXYChart out;
    out.horizontal = true;
    double widest = 0;
    for (const std::string& label : frame->labels)
        widest = std::max(widest, measureTextWidth(label, 14, 400));
    const double L = std::max(widest, 40.0) + 40 + (chart.xAxis.title ? 30 : 0);
    const double T = frame->top;
    const double Y0 = T + xl::plotHeight;
    const double band = xl::plotHeight / static_cast<double>(frame->n);
    // Categories run from top to bottom, the first one nearest the title.
    const auto cy = [&](std::size_t k) { return T + band * (static_cast<double>(k) + 0.5); };
    const auto xOf = [&](double v) { return L + (v - frame->vMin) / frame->s * xl::plotWidth; };
    xl::finish(out, chart, *frame, L, chart.yAxis.title.has_value());

    for (double tick : frame->ticks) {
        const double x = xOf(tick);
        out.xAxis.ticks.push_back({formatTickValue(tick), x, Y0, x, Y0 + 4, x, Y0 + 18, "middle"});
        out.gridLines.push_back({x, T, x, Y0});
    }
    out.xAxis.line = {L, Y0, L + xl::plotWidth, Y0};
    if (chart.yAxis.title)
        out.xAxis.title = AxisTitle{*chart.yAxis.title, L + 300, out.height - 22, std::nullopt};
    for (std::size_t k = 0; k < frame->labels.size(); ++k)
        out.yAxis.ticks.push_back({frame->labels[k], L, cy(k), L - 4, cy(k), L - 18, cy(k), "end"});
    out.yAxis.line = {L, T, L, Y0};
    if (chart.xAxis.title)
        out.yAxis.title = AxisTitle{*chart.xAxis.title, 26, T + 170, -90.0};

    const double m = static_cast<double>(frame->barSeries);
    const double bh = frame->barSeries ? std::min(band * 0.8 / m, 40.0) : 0;
    for (std::size_t s = 0; s < chart.series.size(); ++s) {
        const XYChartSeries& series = chart.series[s];
        const std::size_t count = xl::placedCount(*frame, series);
        if (series.type == XYSeriesType::bar) {
            const double i = static_cast<double>(frame->seriesIndices[s]);
            const double base = xOf(xl::baseline(*frame));
            for (std::size_t k = 0; k < count; ++k) {
                const double end = xOf(xl::clip(*frame, series.data[k]));
                // The left edge is the smaller x, so a bar below the baseline extends to the left
                // with a positive width. Series stack downwards within the band.
                out.bars.push_back({std::min(end, base), cy(k) - bh * m / 2 + i * bh,
                                    std::fabs(end - base), bh, series.data[k], frame->labels[k],
                                    frame->seriesIndices[s], frame->colorIndices[s]});
            }
        } else {
            PositionedLine line{{}, frame->seriesIndices[s], frame->colorIndices[s]};
            for (std::size_t k = 0; k < count; ++k)
                line.points.push_back(
                    {xOf(series.data[k]), cy(k), series.data[k], frame->labels[k]});
            out.lines.push_back(std::move(line));
        }
    }
    return out;
}

PositionedXYChart layoutXYChart(const XYChart& chart, const RenderOptions&) {
    return chart.horizontal ? layoutHorizontalXYChart(chart) : layoutVerticalXYChart(chart);
}

} // namespace mermaid
