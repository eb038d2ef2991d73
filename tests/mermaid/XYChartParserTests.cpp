/*
 * Checks how Mermaid XY chart lines become chart data, both through the whole-chart parser and
 * through the helpers for categories, number lists and axis ranges. Malformed lines and list items
 * are expected to be dropped without an error, so the tests look at what remains. When no axis
 * line gives a value range, the parser derives one from the series data, or uses 0 to 100 when
 * there are no series.
 */
#include "mermaid/parse/XYChart.hpp"

#include <gtest/gtest.h>

namespace {

using mermaid::parseXYChart;
using mermaid::XYChart;
using mermaid::XYRange;

TEST(XYChartParser, ReadsAWholeChart) {
    const XYChart chart = parseXYChart({
        "xychart-beta horizontal",
        "title \"Sales Revenue\"",
        "x-axis \"Months\" [jan, feb, , mar]",
        "y-axis \"Revenue (in $)\" 4000 --> 11000",
        "bar [5000, 6000, 7500]",
        "line [5000, x, -2.5e3]",
        "bar \"named\" [1, 2]",
    });
    EXPECT_TRUE(chart.horizontal);
    EXPECT_EQ(chart.title, "Sales Revenue");
    EXPECT_EQ(chart.xAxis.title, "Months");
    // An empty category keeps its place, unlike an unreadable number in a series: dropping x below
    // moves -2500 up to second position.
    EXPECT_EQ(chart.xAxis.categories, (std::vector<std::string>{"jan", "feb", "", "mar"}));
    EXPECT_EQ(chart.yAxis.title, "Revenue (in $)");
    EXPECT_EQ(chart.yAxis.range, (XYRange{4000, 11000}));
    // The bar line with a quoted name adds no series, so only two of the three remain.
    ASSERT_EQ(chart.series.size(), 2u);
    EXPECT_EQ(chart.series[0].type, mermaid::XYSeriesType::bar);
    EXPECT_EQ(chart.series[1].type, mermaid::XYSeriesType::line);
    EXPECT_EQ(chart.series[1].data, (std::vector<double>{5000, -2500}));
}

TEST(XYChartParser, QuotedCategoriesAreTheirTextAndMayHoldCommasAndBrackets) {
    const struct {
        const char* line;
        std::vector<std::string> categories;
    } cases[] = {
        {"x-axis [\"a b\", \"c\", d]", {"a b", "c", "d"}},
        {"x-axis [ \"Q1, 2024\" , \"[draft]\" ]", {"Q1, 2024", "[draft]"}},
        {"x-axis \"T\" [\"\", x]", {"", "x"}},
        // A quote inside a name is part of it.
        {"x-axis [say \"hi\" now, x]", {"say \"hi\" now", "x"}},
    };
    for (const auto& c : cases) {
        const auto parsed = mermaid::parseXAxisCategories(c.line);
        ASSERT_TRUE(parsed) << c.line;
        EXPECT_EQ(parsed->categories, c.categories) << c.line;
    }
    // A quote left open holds the bracket: no list ends on the line.
    EXPECT_FALSE(mermaid::parseXAxisCategories("x-axis [\"a, b]"));
    // HTML entities are decoded by the time the whole-chart parser returns.
    EXPECT_EQ(parseXYChart({"xychart-beta", "x-axis [\"A &amp; B\", c]"}).xAxis.categories,
              (std::vector<std::string>{"A & B", "c"}));
}

TEST(XYChartParser, LinesItDoesNotKnowAreIgnored) {
    const XYChart chart = parseXYChart({
        "XYCHART",
        "title Unquoted",
        "horizontal",
        "y-axis 1 --> 2 --> 3",
        "y-axis \"T\" x --> 2",
        "x-axis ] [a]",
        "bar[1]",
        "y-axis \"only\"  ",
        "x-axis [a, b]",
        "x-axis 1 --> 10",
        "x-axis [c]",
        "xychartx horizontal",
    });
    // Neither a bare "horizontal" line nor the near-miss header "xychartx horizontal" turns the
    // chart.
    EXPECT_FALSE(chart.horizontal);
    EXPECT_FALSE(chart.title);
    EXPECT_EQ(chart.yAxis.title, "only");
    // The later category list replaces [a, b] but leaves the range from the line between them in
    // place.
    EXPECT_EQ(chart.xAxis.categories, (std::vector<std::string>{"c"}));
    EXPECT_EQ(chart.xAxis.range, (XYRange{1, 10}));
    EXPECT_FALSE(chart.xAxis.title);
    EXPECT_TRUE(chart.series.empty());
    EXPECT_EQ(chart.yAxis.range, (XYRange{0, 100}));
}

TEST(XYChartParser, DerivesTheValueRangeFromTheData) {
    struct Case {
        std::vector<std::string> series;
        double min, max;
    };
    // The padding is a tenth of the spread: 10 to 50 adds 4 and gives 54, with the low end at 0
    // rather than 6, while 100 to 110 stays off zero at 99. Equal values have no spread and get
    // 0.1 each side. A series with no readable number is treated as a flat 0, unlike a chart with
    // no series.
    const std::vector<Case> cases = {
        {{"bar [10, 50]"}, 0, 54},  {{"bar [100, 110]"}, 99, 111}, {{"line [-5, 5]"}, -6, 6},
        {{"bar [7, 7]"}, 6.9, 7.1}, {{"bar [x]"}, -0.1, 0.1},
    };
    for (const Case& c : cases) {
        auto lines = c.series;
        lines.insert(lines.begin(), "xychart-beta");
        const XYChart chart = parseXYChart(lines);
        ASSERT_TRUE(chart.yAxis.range);
        EXPECT_NEAR(chart.yAxis.range->min, c.min, 1e-9) << c.series[0];
        EXPECT_NEAR(chart.yAxis.range->max, c.max, 1e-9) << c.series[0];
    }
    EXPECT_EQ(parseXYChart({}).yAxis.range, (XYRange{0, 100}));
}

TEST(XYChartParser, NumbersAreFiniteDecimalsOnly) {
    // One sign, a bare leading or trailing point and an exponent are accepted; words, hex, double
    // signs and empty items are skipped.
    EXPECT_EQ(mermaid::parseNumberList(" 1, +2.5 ,.5, 3., 1e2, inf, nan, 0x10, --1, ,"),
              (std::vector<double>{1, 2.5, 0.5, 3, 100}));
    // Past the range of a double a number is held at the bound like any other huge one, and one
    // too close to zero is zero; a large exponent on a tiny mantissa is still large.
    EXPECT_EQ(
        mermaid::parseNumberList("1.7e308, -1e301, 1e300, 1.8e308, -1.8e308, 1e999, "
                                 "1e99999999999999999999, 0.0001e400, 100e-400, -1e-400, "
                                 "0.000e999"),
        (std::vector<double>{1e300, -1e300, 1e300, 1e300, -1e300, 1e300, 1e300, 1e300, 0, 0, 0}));
    // Axis bounds are held at the same limits as list values.
    const auto overflowing = mermaid::parseAxisRange("y-axis -1.8e308 --> 1.8e308", "y-axis");
    ASSERT_TRUE(overflowing);
    EXPECT_EQ(overflowing->min, -1e300);
    EXPECT_EQ(overflowing->max, 1e300);
    // The title runs to the last quote, so an inner quote stays in it. Reversed bounds are
    // returned as written, so callers cannot assume that min is below max.
    const auto range = mermaid::parseAxisRange("y-axis \"a \" b\" 5 --> -5", "y-axis");
    ASSERT_TRUE(range);
    EXPECT_EQ(range->title, "a \" b");
    EXPECT_EQ(range->min, 5);
    EXPECT_EQ(range->max, -5);
}

} // namespace
