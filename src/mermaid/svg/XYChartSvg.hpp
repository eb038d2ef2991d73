#pragma once
// XY charts (bars and lines) as SVG: a style element mapping each series colour index to colours,
// a dot grid, bars, lines with shadows, point dots, tick labels, titles, the legend and, when
// interactive, hover groups with tooltips.

#include "mermaid/layout/XYChartLayout.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mermaid {

struct DiagramColors;

/// The document of a laid-out chart. Never fails.
std::string renderXYChartSvg(const PositionedXYChart& chart, const DiagramColors& colors,
                             std::string_view font, bool transparent, bool interactive);
/// The chart's own style element: classes, the colours of the indices in use, tooltip rules.
std::string xyChartStyleBlock(const PositionedXYChart& chart, bool interactive,
                              const std::optional<std::string>& accent,
                              const std::string& background);
/// A bar outline with four rounded corners, starting on the left edge (vertical charts) or the
/// top edge (horizontal charts); the radius is limited to half the width and height.
std::string verticalBarPath(double x, double y, double width, double height, double radius);
std::string horizontalBarPath(double x, double y, double width, double height, double radius);
/// A line's path data: a natural cubic spline through three or more points.
std::string smoothLinePathData(const PositionedLine& line);
/// The tooltip of one value above (x, y).
std::string xyTooltip(std::string_view text, double x, double y);
/// The tooltip of several series: a header and (value, series name) rows.
std::string xyMultiTooltip(std::string_view header,
                           const std::vector<std::pair<std::string, std::string>>& rows, double x,
                           double y);
/// ` transform="rotate(a,x,y)"` for an axis title.
std::string rotateAttribute(double angle, const AxisTitle& title);
/// Rounded to tenths (halves away from zero); whole values without a fraction; "0" when not
/// finite.
std::string formatSvgNumber(double value);
/// "&", "<", ">" and the double quote replaced, in that order.
std::string escapeXmlText(std::string_view text);
/// Whole values with "," between groups of three digits; others with one decimal below 10 and
/// none from 10 on.
std::string formatTooltipValue(double value);

} // namespace mermaid
