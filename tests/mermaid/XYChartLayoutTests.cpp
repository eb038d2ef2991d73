/*
 * Checks the geometry the XY chart layout produces: ticks, number labels, bar rectangles, legend,
 * titles and overall size. Most charts start as Mermaid source lines that pass through the real
 * parser and then the layout with default options, so a parser change can fail these tests too. A
 * few small charts pin exact coordinates, while a shared helper checks the looser rule that bars
 * stay inside the plot for awkward values in both orientations. The y coordinate grows downwards,
 * so in a vertical chart a larger value has a smaller y.
 */
#include "mermaid/Diagram.hpp"
#include "mermaid/layout/XYChartLayout.hpp"
#include "mermaid/parse/XYChart.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using mermaid::PositionedXYChart;

PositionedXYChart layoutChartLines(std::vector<std::string> lines) {
    return mermaid::layoutXYChart(mermaid::parseXYChart(lines), {});
}

// Every bar lies inside the plot area (up to rounding).
void expectBarsInsidePlot(const PositionedXYChart& chart) {
    const auto& p = chart.plotArea;
    for (const auto& bar : chart.bars) {
        EXPECT_GE(bar.x, p.x - 1e-9);
        EXPECT_LE(bar.x + bar.width, p.x + p.width + 1e-9);
        EXPECT_GE(bar.y, p.y - 1e-9);
        EXPECT_LE(bar.y + bar.height, p.y + p.height + 1e-9);
        // A negative size could slip past the edge checks above, so the sign is tested separately;
        // zero is allowed.
        EXPECT_GE(bar.width, 0);
        EXPECT_GE(bar.height, 0);
    }
}

TEST(XYChartLayout, TicksAndNumbers) {
    EXPECT_EQ(mermaid::niceTicks(0, 1), (std::vector<double>{0, 0.2, 0.4, 0.6, 0.8, 1}));
    EXPECT_EQ(mermaid::niceTicks(3, 3), (std::vector<double>{3}));
    // Ticks stop at the last multiple of the step inside the range: step 10 ends at 40, short of
    // 47. The narrower 0 to 40 below takes step 5 and so has nine ticks.
    EXPECT_EQ(mermaid::niceTicks(0, 47), (std::vector<double>{0, 10, 20, 30, 40}));
    EXPECT_EQ(mermaid::niceTicks(0, 40).size(), 9u);
    // A step lost to rounding far from zero must not loop for ever.
    EXPECT_LE(mermaid::niceTicks(1e17, 1e17 + 16).size(), 1000u);
    // 12.5 loses its fraction where 0.5 keeps it, and exponents take over from 1e15 upwards, so
    // huge values cannot produce labels hundreds of digits long.
    const std::pair<double, const char*> labels[] = {
        {40, "40"},
        {0.5, "0.5"},
        {12.5, "12"},
        {-3, "-3"},
        {0, "0"},
        {999999999999999, "999999999999999"},
        {1e15, "1e+15"},
        {-2.5e17, "-2.5e+17"},
        {1e300, "1e+300"},
        {-1e300, "-1e+300"},
        {5e-5, "5e-05"},
        {-1.25e-300, "-1.25e-300"},
        {1.0 / 3 * 1e200, "3.33333e+199"},
    };
    for (const auto& [value, label] : labels)
        EXPECT_EQ(mermaid::formatTickValue(value), label) << value;
    mermaid::XYChart ranged;
    // A numeric x range spreads its labels evenly with both ends included; without range or
    // categories, the labels count from 1.
    ranged.xAxis.range = mermaid::XYRange{0, 1};
    EXPECT_EQ(mermaid::xyCategoryLabels(ranged, 3), (std::vector<std::string>{"0", "0.5", "1"}));
    EXPECT_EQ(mermaid::xyCategoryLabels(mermaid::XYChart{}, 2),
              (std::vector<std::string>{"1", "2"}));
}

TEST(XYChartLayout, VerticalBarChart) {
    const auto chart = layoutChartLines(
        {"xychart-beta", "x-axis [A, B, C]", "y-axis 0 --> 40", "bar [10, 20, 30]"});
    EXPECT_FALSE(chart.horizontal);
    EXPECT_EQ(chart.plotArea.x, 98);
    EXPECT_EQ(chart.plotArea.y, 22);
    EXPECT_EQ(chart.width, 720);
    EXPECT_EQ(chart.height, 422);
    ASSERT_EQ(chart.bars.size(), 3u);
    // B is the middle category, so its bar, 378 to 418, is centred on the middle of the plot.
    EXPECT_EQ(chart.bars[1].x, 378);
    EXPECT_EQ(chart.bars[1].width, 40);
    // 20 is half of 0 to 40, so the bar fills half of the 340 high plot: the top is 22 + 170 =
    // 192.
    EXPECT_EQ(chart.bars[1].y, 192);
    EXPECT_EQ(chart.bars[1].height, 170);
    EXPECT_EQ(chart.bars[1].label, "B");
    EXPECT_EQ(chart.yAxis.ticks.size(), 9u);
    EXPECT_EQ(chart.gridLines.size(), 9u);
    EXPECT_TRUE(chart.legend.empty());
    expectBarsInsidePlot(chart);
}

TEST(XYChartLayout, BothOrientationsKeepBarsInsideThePlot) {
    // The cases mix values beyond both axis ends, an axis that does not contain zero (-10 to -5),
    // a chart without an x-axis, and a line longer than its bars.
    const std::vector<std::vector<std::string>> charts = {
        {"xychart-beta", "title \"T\"", "x-axis [a, b, c]", "y-axis 10 --> 100", "bar [5, 50, 500]",
         "bar [-20, 20, 200]", "line [1, 2, 3]"},
        {"xychart-beta horizontal", "x-axis \"X\" [a, b, c]", "y-axis \"Y\" 10 --> 100",
         "bar [5, 50, 500]", "bar [-20, 20, 200]"},
        {"xychart-beta", "x-axis [a, b]", "y-axis -10 --> -5", "bar [-7, 3]"},
        {"xychart-beta horizontal", "x-axis [a, b]", "y-axis -50 --> 50", "bar [-30, 30]"},
        {"xychart-beta", "bar [-5, 5, 0]", "line [-5, 5, 0, 9, 9]"},
        // Values and bounds near the largest double are held at ±1e300: spans stay finite.
        {"xychart-beta", "x-axis [a, b]", "bar [1.7e308, -1.7e308]"},
        {"xychart-beta horizontal", "x-axis [a, b]", "y-axis -1e308 --> 1e308", "bar [1, -1]"},
    };
    for (const auto& lines : charts) {
        SCOPED_TRACE(lines[1]);
        const auto chart = layoutChartLines(lines);
        EXPECT_TRUE(std::isfinite(chart.width) && chart.width > 0);
        EXPECT_TRUE(std::isfinite(chart.height) && chart.height > 0);
        // Without a bar the helper's loop would check nothing and pass.
        EXPECT_FALSE(chart.bars.empty());
        expectBarsInsidePlot(chart);
    }
}

TEST(XYChartLayout, NegativeValuesHangFromZero) {
    const auto vertical =
        layoutChartLines({"xychart-beta", "x-axis [a, b]", "y-axis -50 --> 50", "bar [-30, 30]"});
    // The axis is symmetric, so zero falls halfway down the plot; -30 starts there and 30 ends
    // there.
    const double zero = vertical.plotArea.y + vertical.plotArea.height / 2;
    ASSERT_EQ(vertical.bars.size(), 2u);
    EXPECT_DOUBLE_EQ(vertical.bars[0].y, zero);
    EXPECT_DOUBLE_EQ(vertical.bars[1].y + vertical.bars[1].height, zero);
    // The sign is kept in the value, because the height is not negative even for a bar below zero.
    EXPECT_EQ(vertical.bars[0].value, -30);

    const auto horizontal = layoutChartLines(
        {"xychart-beta horizontal", "x-axis [a, b]", "y-axis -50 --> 50", "bar [-30, 30]"});
    EXPECT_TRUE(horizontal.horizontal);
    const double middle = horizontal.plotArea.x + horizontal.plotArea.width / 2;
    EXPECT_DOUBLE_EQ(horizontal.bars[0].x + horizontal.bars[0].width, middle);
    EXPECT_DOUBLE_EQ(horizontal.bars[1].x, middle);
    EXPECT_LT(horizontal.bars[0].y, horizontal.bars[1].y);
}

TEST(XYChartLayout, LegendTitlesAndIndices) {
    const auto chart = layoutChartLines({"xychart-beta", "title \"Sales\"",
                                         "x-axis \"Month\" [a, b, c]", "y-axis \"Units\"",
                                         "bar [1, 2, 3, 4, 5]", "line [3, 2]", "bar [2, 2, 2]"});
    EXPECT_EQ(chart.plotArea.y, 98);
    ASSERT_TRUE(chart.title);
    EXPECT_EQ(chart.title->y, 40);
    ASSERT_EQ(chart.legend.size(), 3u);
    EXPECT_EQ(chart.legend[0].label, "Bar 1");
    EXPECT_EQ(chart.legend[1].label, "Line 1");
    EXPECT_EQ(chart.legend[2].label, "Bar 2");
    // The colour index counts all series in source order, while the series index counts only those
    // of the same type, so the second bar series has 2 and 1.
    EXPECT_EQ(chart.legend[2].colorIndex, 2);
    EXPECT_EQ(chart.legend[2].seriesIndex, 1);
    EXPECT_EQ(chart.legend[0].y, 76);
    EXPECT_LT(chart.legend[0].x, chart.legend[1].x);
    EXPECT_EQ(chart.bars.size(), 6u) << "five values against three categories place three bars";
    ASSERT_TRUE(chart.xAxis.title);
    EXPECT_EQ(chart.xAxis.title->y, chart.height - 22);
    ASSERT_TRUE(chart.yAxis.title);
    EXPECT_EQ(chart.yAxis.title->rotate, -90);
    // Plot top, plot height and the space below; that space is 90 here against 60 in the chart
    // without an x-axis title.
    EXPECT_EQ(chart.height, 98 + 340 + 90);

    EXPECT_EQ(layoutChartLines({"xychart-beta", "x-axis []", "bar [1]"}).bars.size(), 0u);
    // Built directly, this chart skips the parser, which sets a value range even when given no
    // lines.
    mermaid::XYChart noRange;
    EXPECT_EQ(mermaid::layoutXYChart(noRange, {}), PositionedXYChart::empty());
}

} // namespace
