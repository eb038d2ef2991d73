#pragma once
// The parsed xy chart: bar and line series over a category (or numeric) axis and a value axis.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mermaid {

enum class XYSeriesType { bar, line };

/// "bar" or "line".
const char* rawValue(XYSeriesType type);
/// The type whose raw value is exactly `raw` ("bar", "line"); nothing for any other text.
std::optional<XYSeriesType> xySeriesType(std::string_view raw);

/// A numeric axis range; `min` greater than `max` is kept as written.
struct XYRange {
    double min = 0;
    double max = 0;
    bool operator==(const XYRange&) const = default;
};

struct XYAxis {
    std::optional<std::string> title;
    std::optional<std::vector<std::string>> categories;
    std::optional<XYRange> range;
    bool operator==(const XYAxis&) const = default;
};

/// One series; one value per category, in order. Series have no names.
struct XYChartSeries {
    XYSeriesType type = XYSeriesType::bar;
    std::vector<double> data;
    bool operator==(const XYChartSeries&) const = default;
};

struct XYChart {
    std::optional<std::string> title;
    /// False: categories along the bottom, values upward; true: categories down the left side.
    bool horizontal = false;
    XYAxis xAxis; ///< the category axis
    XYAxis yAxis; ///< the value axis; the reader always fills its range
    std::vector<XYChartSeries> series;
    bool operator==(const XYChart&) const = default;
};

/// Reads an xy chart from its trimmed lines, each text's entities decoded once it is out of its
/// quotes. Never fails: unknown or malformed lines are skipped.
XYChart parseXYChart(const std::vector<std::string>& lines);

/// The title and categories of an "x-axis ... [a, "b c", d]" line, or nothing; a quoted category
/// is its text without the quotes.
struct XAxisCategories {
    std::optional<std::string> title;
    std::vector<std::string> categories;
};
std::optional<XAxisCategories> parseXAxisCategories(std::string_view line);

/// The title and bounds of an "<prefix> "title" min --> max" line, or nothing.
struct AxisRange {
    std::optional<std::string> title;
    double min = 0;
    double max = 0;
};
std::optional<AxisRange> parseAxisRange(std::string_view line, std::string_view prefix);

/// The numbers of a comma-separated list; pieces that are not decimal numbers are left out.
std::vector<double> parseNumberList(std::string_view text);

/// Values and axis bounds are held within ±1e300: spans, padding and scales computed from them
/// stay finite (±1.8e308 made every coordinate infinite or not a number).
inline constexpr double kXYChartMaxMagnitude = 1e300;

/// Reads a whole text as a finite decimal number (sign, digits, fraction, exponent), held within
/// ±kXYChartMaxMagnitude; else nothing.
std::optional<double> parseDecimal(std::string_view text);

} // namespace mermaid
