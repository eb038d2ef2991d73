/*
 * Draws a laid-out XY chart as SVG text, with the paint order decided by the order in which
 * renderXYChartSvg collects its pieces. Style rules come first, then the dot grid, bars, lines,
 * dots, axis texts, title and legend, and for interactive charts the hover groups on top. Colour
 * indices tie the parts together: shapes carry a class with their index, and xyChartStyleBlock
 * defines the matching variables and rules. Coordinates are written either rounded to a tenth (g)
 * or at full precision (plain), and labels are escaped at the point where they enter markup. The
 * functions keep no state between calls, but point groups hold pointers into the chart, which must
 * outlive them.
 */
#include "mermaid/svg/XYChartSvg.hpp"

#include "mermaid/layout/TextMetrics.hpp"
#include "mermaid/svg/SvgMarkup.hpp"
#include "mermaid/theme/SeriesColors.hpp"
#include "mermaid/theme/Theme.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fmt/format.h>
#include <map>
#include <set>

namespace mermaid {

namespace xy_svg {

/// Shortest round-trip text with a fractional part; magnitudes below 1e-4 or above 2^53 in
/// exponent form with at least two exponent digits.
std::string plain(double value) {
    // Infinities and NaN have no spelling in an SVG number, so they are written as zero.
    if (!std::isfinite(value))
        return "0";
    const double magnitude = std::fabs(value);
    char buffer[64];
    // Zero is kept out of the exponent form although it is below 1e-4, so it comes out as "0.0".
    const bool exponent = value != 0 && (magnitude < 1e-4 || magnitude > 9007199254740992.0);
    auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, value,
                      exponent ? std::chars_format::scientific : std::chars_format::fixed);
    std::string text(buffer, error == std::errc() ? end : buffer);
    // 12 is printed as "12" and becomes "12.0" here; an exponent text such as "1e-05" stays as it
    // is.
    if (!exponent && text.find('.') == std::string::npos)
        text += ".0";
    return text;
}

std::string g(double value) {
    return formatSvgNumber(value);
}

/// The tick's anchor when it is one of the three SVG words; the layout gives nothing else, but
/// the value goes into markup, so anything else is written as "middle".
std::string_view anchorOf(const std::string& anchor) {
    // The returned view points into the argument for these two words, so the tick's string must
    // outlive its use.
    if (anchor == "start" || anchor == "end")
        return anchor;
    return "middle";
}

// The text starts with a space so that it can follow straight after a shape's last attribute. The
// value is written with plain, so it keeps the precision that the rounded coordinates give up.
std::string dataAttributes(double value, const std::optional<std::string>& label) {
    std::string out = " data-value=\"" + plain(value) + "\"";
    if (label)
        out += " data-label=\"" + escapeXmlText(*label) + "\"";
    return out;
}

struct GridPoint {
    double x, y;
};

/// The dot grid behind the plot: about 20 units apart, aligned to the first tick.
std::vector<GridPoint> dotGrid(const PositionedXYChart& chart) {
    const XYPlotArea& plot = chart.plotArea;
    std::vector<double> xs, ys;
    for (const auto& tick : chart.xAxis.ticks)
        xs.push_back(tick.x);
    // Rows follow the y axis ticks in a horizontal chart and the y1 of the grid lines otherwise.
    if (chart.horizontal)
        for (const auto& tick : chart.yAxis.ticks)
            ys.push_back(tick.y);
    else
        for (const auto& line : chart.gridLines)
            ys.push_back(line.y1);
    // The distance between the first two values stands for the whole axis. With fewer than two
    // values, or a gap that is not finite or is huge, a sixth of the plot's size is used instead.
    const auto spacing = [](const std::vector<double>& values, double size) {
        double v = values.size() >= 2 ? std::fabs(values[1] - values[0]) : size / 6;
        if (!std::isfinite(v) || std::fabs(v) >= 1e15)
            v = size / 6;
        return v;
    };
    const double v = spacing(xs, plot.width);
    const double w = spacing(ys, plot.height);
    // The gap is cut into a whole number of steps so that dots fall on the ticks too: a gap of 90
    // gives round(4.5) = 5 steps of 18. A gap of 8 rounds to 0 steps, which the maximum turns into
    // one step of 8.
    const double columnStep = v / std::max(1.0, std::round(v / 20));
    const double rowStep = w / std::max(1.0, std::round(w / 20));
    std::vector<GridPoint> points;
    // Two ticks at the same place give a step of 0, with which the loops below would never
    // advance. The comparisons are negated so that NaN leaves here as well.
    if (!(columnStep > 0) || !(rowStep > 0) || !std::isfinite(columnStep) ||
        !std::isfinite(rowStep))
        return points;
    const double firstX = xs.empty() ? plot.x : xs[0];
    const double firstY = ys.empty() ? plot.y : ys[0];
    // Goes back from the first tick in whole steps until the plot's edge is reached or just
    // passed, which keeps the alignment. With a first tick at 100, an edge at 50 and a step of 20,
    // ceil(2.5) = 3 steps lead to 40.
    const double x0 = firstX - columnStep * std::ceil((firstX - plot.x) / columnStep);
    const double y0 = firstY - rowStep * std::ceil((firstY - plot.y) / rowStep);
    if (!std::isfinite(x0) || !std::isfinite(y0))
        return points;
    // The half unit keeps a dot that belongs on the far edge when repeated addition has pushed it
    // slightly past.
    const double right = plot.x + plot.width + 0.5;
    const double bottom = plot.y + plot.height + 0.5;
    // Bounded by the plot's size in steps; a degenerate step cannot make the grid unbounded.
    const double columns = (right - x0) / columnStep;
    const double rows = (bottom - y0) / rowStep;
    // A grid estimated at a million dots or more is dropped entirely, not thinned out; the negated
    // form also drops it when the product is NaN.
    if (!(columns * rows < 1e6))
        return points;
    for (double y = y0; y <= bottom; y += rowStep)
        for (double x = x0; x <= right; x += columnStep)
            points.push_back({x, y});
    return points;
}

// One line point together with what its drawing needs from its line: colorIndex picks the CSS
// class and seriesIndex numbers the row in a shared tooltip. The pointer refers to the chart's own
// point and owns nothing.
struct GroupPoint {
    const LinePoint* point;
    long long seriesIndex;
    long long colorIndex;
};

std::string dot(const GroupPoint& p) {
    return fmt::format(R"~(<circle cx="{}" cy="{}" r="5.0" class="xychart-dot xychart-color-{}")~",
                       g(p.point->x), g(p.point->y), p.colorIndex) +
           dataAttributes(p.point->value, p.point->label) + "/>";
}

} // namespace xy_svg

// Rounds to one decimal and leaves out a zero fraction: 12.34 gives "12.3" and 12.04 gives "12".
std::string formatSvgNumber(double value) {
    if (!std::isfinite(value))
        return "0";
    double rounded = std::round(value * 10) / 10;
    if (rounded == 0)
        rounded = 0; // no "-0"
    // From 1e15 on, a whole number skips this branch and is written with ".0".
    if (std::fabs(rounded) < 1e15 && rounded == std::trunc(rounded))
        return fmt::format("{:.0f}", rounded);
    return fmt::format("{:.1f}", rounded);
}

// The double quote is replaced as well, so the result fits both element text and quoted attributes
// such as data-label.
std::string escapeXmlText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

// Whole numbers below 1e15 get thousands separators, so 1234567 reads "1,234,567". Other values
// are shortened: 3.14159 becomes "3.1" and 12.7 becomes "13".
std::string formatTooltipValue(double value) {
    if (!std::isfinite(value))
        return "0";
    const double magnitude = std::fabs(value);
    if (magnitude < 1e15 && value == std::trunc(value)) {
        // The digits are taken from the magnitude so that a minus sign does not count as a
        // position; it is put back at the end.
        std::string digits = fmt::format("{:.0f}", magnitude);
        std::string grouped;
        for (std::size_t i = 0; i < digits.size(); ++i) {
            // A comma goes before a digit when the digits left, this one included, are a multiple
            // of three. For "123456" that holds at index 3, and also at index 0, where the first
            // test prevents a leading comma.
            if (i > 0 && (digits.size() - i) % 3 == 0)
                grouped += ',';
            grouped += digits[i];
        }
        return value < 0 ? "-" + grouped : grouped;
    }
    // Values that land here get no separators: 1234.6 is written "1235".
    return magnitude < 10 ? fmt::format("{:.1f}", value) : fmt::format("{:.0f}", value);
}

// Runs clockwise from the left side just below the top corner. Each corner is a quadratic curve
// whose control point is the corner of the plain rectangle, and all four are rounded.
std::string verticalBarPath(double x, double y, double w, double h, double radius) {
    using xy_svg::g;
    // The radius is held to half of the shorter side so that opposite curves cannot cross: a bar
    // 10 wide with radius 8 gets 5.
    const double r = std::min({radius, w / 2, h / 2});
    // A bar with no width or height has no room for curves and becomes a plain rectangle path.
    if (!(r > 0))
        return fmt::format("M{},{} h{} v{} h{} Z", g(x), g(y), g(w), g(h), g(-w));
    return fmt::format("M{},{} Q{},{} {},{} L{},{} Q{},{} {},{} L{},{} Q{},{} {},{} L{},{} "
                       "Q{},{} {},{} Z",
                       g(x), g(y + r), g(x), g(y), g(x + r), g(y), g(x + w - r), g(y), g(x + w),
                       g(y), g(x + w), g(y + r), g(x + w), g(y + h - r), g(x + w), g(y + h),
                       g(x + w - r), g(y + h), g(x + r), g(y + h), g(x), g(y + h), g(x),
                       g(y + h - r));
}

// Gives the same rounded outline as verticalBarPath, but starts on the top edge after the left
// corner and returns there, so the path text differs while the shape does not.
std::string horizontalBarPath(double x, double y, double w, double h, double radius) {
    using xy_svg::g;
    const double r = std::min({radius, w / 2, h / 2});
    if (!(r > 0))
        return fmt::format("M{},{} h{} v{} h{} Z", g(x), g(y), g(w), g(h), g(-w));
    return fmt::format("M{},{} L{},{} Q{},{} {},{} L{},{} Q{},{} {},{} L{},{} Q{},{} {},{} "
                       "L{},{} Q{},{} {},{} Z",
                       g(x + r), g(y), g(x + w - r), g(y), g(x + w), g(y), g(x + w), g(y + r),
                       g(x + w), g(y + h - r), g(x + w), g(y + h), g(x + w - r), g(y + h), g(x + r),
                       g(y + h), g(x), g(y + h), g(x), g(y + h - r), g(x), g(y + r), g(x), g(y),
                       g(x + r), g(y));
}

// Draws a natural cubic spline through the points, written as one Bézier segment per gap. Fewer
// than three points leave nothing to bend: none gives an empty text, one a bare move and two a
// straight line.
std::string smoothLinePathData(const PositionedLine& line) {
    using xy_svg::g;
    const auto& p = line.points;
    const std::size_t n = p.size();
    if (n == 0)
        return {};
    std::string out = fmt::format("M{},{}", g(p[0].x), g(p[0].y));
    if (n == 1)
        return out;
    if (n == 2)
        return out + fmt::format(" L{},{}", g(p[1].x), g(p[1].y));
    // h holds the x gaps, m the slopes of the straight chords, k half the second derivative at
    // each point, and t the tangent slopes that the curve finally uses. cp and dp are the reduced
    // rows of the elimination. The first inner row reads h[1] and m[1], which is why at least
    // three points are needed.
    std::vector<double> h(n - 1), m(n - 1), k(n, 0.0), cp(n, 0.0), dp(n, 0.0), t(n, 0.0);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        h[i] = p[i + 1].x - p[i].x;
        // Two points with the same x would divide by zero, so their slope counts as 0.
        m[i] = h[i] != 0 ? (p[i + 1].y - p[i].y) / h[i] : 0;
    }
    // The natural spline's second-order coefficients by forward elimination and back
    // substitution (k0 = kn-1 = 0).
    cp[1] = h[1] / (2 * (h[0] + h[1]));
    dp[1] = 3 * (m[1] - m[0]) / (2 * (h[0] + h[1]));
    // With three points this loop does not run, since the first row is the only one. For (0,0),
    // (10,10), (20,0) the slopes are 1 and -1, so cp[1] = 0.25 and dp[1] = -0.15.
    for (std::size_t i = 2; i + 1 < n; ++i) {
        // This is the diagonal entry left after the previous row has been subtracted, so rows must
        // be handled in rising order.
        const double d = 2 * (h[i - 1] + h[i]) - h[i - 1] * cp[i - 1];
        cp[i] = h[i] / d;
        dp[i] = (3 * (m[i] - m[i - 1]) - h[i - 1] * dp[i - 1]) / d;
    }
    // Runs downwards because each k needs its right neighbour, starting from k[n - 1] = 0. The
    // unsigned index stops at 1, before it could wrap, and k[0] keeps its 0.
    for (std::size_t i = n - 2; i >= 1; --i)
        k[i] = dp[i] - cp[i] * k[i + 1];
    // Gives the slope of the curve where each segment starts. In the three-point example k[1] =
    // -0.15 makes t[0] = 1.5 and t[1] = 0, so the curve is level at its peak.
    for (std::size_t i = 0; i + 1 < n; ++i)
        t[i] = m[i] - h[i] * (2 * k[i] + k[i + 1]) / 3;
    // The last point starts no segment, so its slope is taken at the end of the one before; in the
    // example it is -1.5.
    t[n - 1] = m[n - 2] + h[n - 2] * k[n - 2] / 3;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        // A cubic Bézier matches the spline when its control points sit a third of the gap in from
        // each end, along the tangents. The example's first segment is C3.3,5 6.7,10 10,10.
        const double third = h[i] / 3;
        out += fmt::format(" C{},{} {},{} {},{}", g(p[i].x + third), g(p[i].y + third * t[i]),
                           g(p[i + 1].x - third), g(p[i + 1].y - third * t[i + 1]), g(p[i + 1].x),
                           g(p[i + 1].y));
    }
    return out;
}

// Places a box 32 high with a 6 high pointer above the anchor (ax, ay), with 12 units between the
// pointer's tip and the anchor. For ay = 100 the box runs from 50 to 82 and the tip is at 88.
std::string xyTooltip(std::string_view text, double ax, double ay) {
    using xy_svg::g;
    // Size and weight must agree with the .xychart-tip-text rule, or the box will not fit its
    // text. The 28 added below leaves 14 on either side.
    const double w = measureTextWidth(text, 15, 500);
    // Near the top of the picture the box stops at 4 and no longer keeps its distance; for ay = 30
    // it then covers the anchor.
    const double top = std::max(ay - 12 - 32 - 6, 4.0);
    return fmt::format(R"~(<rect x="{}" y="{}" width="{}" height="32.0" rx="8.0" )~"
                       R"~(class="xychart-tip xychart-tip-bg"/>)~",
                       g(ax - (w + 28) / 2), g(top), g(w + 28)) +
           fmt::format(
               R"~(<polygon points="{},{} {},{} {},{}" class="xychart-tip xychart-tip-ptr"/>)~",
               g(ax - 6), g(top + 32), g(ax + 6), g(top + 32), g(ax), g(top + 38)) +
           fmt::format(R"~(<text x="{}" y="{}" text-anchor="middle" dy="0.35em" )~"
                       R"~(class="xychart-tip xychart-tip-text">{}</text>)~",
                       g(ax), g(top + 16), escapeXmlText(text));
}

// Each row is a pair of value first and name second, although the name is drawn on the left and
// the value on the right. The caller must fill the pairs in that order.
std::string xyMultiTooltip(std::string_view header,
                           const std::vector<std::pair<std::string, std::string>>& rows, double ax,
                           double ay) {
    using xy_svg::g;
    double widest = 0;
    // A row needs room for its name, a gap of 10 and its value; the widest row competes with the
    // header, which is measured in its heavier weight.
    for (const auto& [value, name] : rows)
        widest = std::max(widest,
                          measureTextWidth(name, 15, 500) + 10 + measureTextWidth(value, 15, 500));
    const double b = std::max(widest, measureTextWidth(header, 15, 600)) + 28;
    const double left = ax - b / 2;
    // The header and padding take 32 and each row 20, so two rows give a height of 72. The height
    // enters the top position, which makes the box grow upwards while the pointer stays 12 above
    // the anchor.
    const double e = 20 * static_cast<double>(rows.size()) + 26 + 6;
    const double top = std::max(ay - 12 - e - 6, 4.0);
    std::string out = fmt::format(R"~(<rect x="{}" y="{}" width="{}" height="{}" rx="8.0" )~"
                                  R"~(class="xychart-tip xychart-tip-bg"/>)~",
                                  g(left), g(top), g(b), xy_svg::plain(e));
    out += fmt::format(
        R"~(<polygon points="{},{} {},{} {},{}" class="xychart-tip xychart-tip-ptr"/>)~", g(ax - 6),
        g(top + e), g(ax + 6), g(top + e), g(ax), g(top + e + 6));
    out += fmt::format(
        R"~(<text x="{}" y="{}" text-anchor="middle" font-weight="600" )~"
        R"~(font-size="15.0" dy="0.35em" class="xychart-tip xychart-tip-text">{}</text>)~",
        g(ax), g(top + 16), escapeXmlText(header));
    // Counting starts at 1 because the header has the first slot, centred at top + 16; the rows
    // follow at top + 36, top + 56 and so on.
    for (std::size_t j = 1; j <= rows.size(); ++j) {
        const double y = top + 16 + 20 * static_cast<double>(j);
        const auto& [value, name] = rows[j - 1];
        out +=
            fmt::format(R"~(<text x="{}" y="{}" text-anchor="start" font-size="15.0" )~"
                        R"~(font-weight="500" dy="0.35em" class="xychart-tip xychart-tip-text">)~"
                        R"~({}</text>)~",
                        g(left + 14), g(y), escapeXmlText(name));
        out +=
            fmt::format(R"~(<text x="{}" y="{}" text-anchor="end" font-size="15.0" )~"
                        R"~(font-weight="500" dy="0.35em" class="xychart-tip xychart-tip-text">)~"
                        R"~({}</text>)~",
                        g(left + b - 14), g(y), escapeXmlText(value));
    }
    return out;
}

// Turning about the title's own position changes its direction but not its place. The leading
// space lets the attribute follow directly after another one.
std::string rotateAttribute(double angle, const AxisTitle& title) {
    return fmt::format(R"~( transform="rotate({},{},{})")~", xy_svg::plain(angle),
                       xy_svg::plain(title.x), xy_svg::plain(title.y));
}

std::string xyChartStyleBlock(const PositionedXYChart& chart, bool interactive,
                              const std::optional<std::string>& accent,
                              const std::string& background) {
    // The set removes repeats and sorts, so series that share a colour index get one group of
    // rules, in a stable order. Legend items are not consulted, so their indices need a bar or
    // line that has the same one.
    std::set<long long> indices;
    for (const auto& bar : chart.bars)
        indices.insert(bar.colorIndex);
    for (const auto& line : chart.lines)
        indices.insert(line.colorIndex);
    std::vector<std::string> lines = {
        "<style>",
        "  .xychart-grid { fill: var(--_inner-stroke); stroke: none; opacity: 0.65; }",
        "  .xychart-bar { stroke-width: 1.5; }",
        "  .xychart-line { fill: none; stroke-width: 2.5; stroke-linecap: round; "
        "stroke-linejoin: round; }",
        "  .xychart-line-shadow { fill: none; stroke-width: 5; stroke-linecap: round; "
        "stroke-linejoin: round; opacity: 0.12; }",
        "  .xychart-dot { stroke: var(--bg); stroke-width: 2; }",
        "  .xychart-label { fill: var(--_text-muted); }",
        "  .xychart-legend-text { fill: var(--_text-muted); }",
        "  .xychart-axis-title { fill: var(--_text-sec); }",
        "  .xychart-title { fill: var(--_text); }"};
    // Without bars and lines there are no colour variables to define, and the svg rule is left
    // out.
    if (!indices.empty()) {
        lines.emplace_back("  svg {");
        for (long long n : indices) {
            // Series colours other than the accent are derived hex texts; the accent is written
            // only as the variable the opening element set (after checking it).
            const std::string color =
                n == 0 ? std::string("var(--accent, #3b82f6)")
                       : getSeriesColor(n, accent.value_or(std::string(CHART_ACCENT_FALLBACK)),
                                        background);
            lines.push_back(fmt::format("    --xychart-color-{}: {};", n, color));
            // A bar's fill is a quarter series colour mixed into the background, resolved by the
            // viewer, so it follows a changed --bg or series colour.
            lines.push_back(fmt::format("    --xychart-bar-fill-{0}: color-mix(in srgb, var(--bg) "
                                        "75%, var(--xychart-color-{0}) 25%);",
                                        n));
        }
        lines.emplace_back("  }");
    }
    // Kept apart from the variables so that these come first. Paths and lines take the series
    // colour as stroke, circles as fill, because a dot's stroke is already the background colour.
    std::vector<std::string> rules;
    for (long long n : indices) {
        rules.push_back(
            fmt::format("  .xychart-bar.xychart-color-{0} {{ stroke: "
                        "var(--xychart-color-{0}); fill: var(--xychart-bar-fill-{0}); }}",
                        n));
        rules.push_back(fmt::format("  path.xychart-color-{0}, line.xychart-color-{0} {{ stroke: "
                                    "var(--xychart-color-{0}); }}",
                                    n));
        rules.push_back(
            fmt::format("  circle.xychart-color-{0} {{ fill: var(--xychart-color-{0}); }}", n));
    }
    std::string out = svg::joinLines(lines);
    out += '\n';
    out += svg::joinLines(rules);
    // Tips are in the markup from the start and only become visible while their group is hovered.
    // They ignore the pointer, so a tip lying over a neighbouring bar or dot does not take its
    // hover.
    if (interactive)
        out += "\n  .xychart-tip { opacity: 0; pointer-events: none; }"
               "\n  .xychart-tip-bg { fill: var(--_text); filter: drop-shadow(0 1px 3px "
               "color-mix(in srgb, var(--fg) 20%, transparent)); }"
               "\n  .xychart-tip-text { fill: var(--bg); font-size: 15.0px; font-weight: 500; }"
               "\n  .xychart-tip-ptr { fill: var(--_text); }"
               "\n  .xychart-bar-group:hover .xychart-tip,"
               "\n  .xychart-dot-group:hover .xychart-tip { opacity: 1; }";
    out += "\n</style>";
    return out;
}

std::string renderXYChartSvg(const PositionedXYChart& chart, const DiagramColors& colors,
                             std::string_view font, bool transparent, bool interactive) {
    using xy_svg::g;
    using xy_svg::plain;
    // Starting at 0 means a chart without series still states a valid index in
    // data-xychart-colors.
    long long topIndex = 0;
    std::size_t longest = 0;
    for (const auto& bar : chart.bars)
        topIndex = std::max(topIndex, bar.colorIndex);
    for (const auto& line : chart.lines) {
        topIndex = std::max(topIndex, line.colorIndex);
        longest = std::max(longest, line.points.size());
    }
    // The longest line decides for all lines: from 13 points on, a static chart shows no dots. An
    // interactive chart draws its dots anyway, and there this flag only controls the larger hit
    // circle of single points.
    const bool showDots = longest >= 1 && longest <= 12;

    std::vector<std::string> pieces;
    std::string open = svgOpenTag(chart.width, chart.height, colors, transparent);
    const std::string marker = fmt::format("<svg data-xychart-colors=\"{}\" ", topIndex);
    // The replacement itself begins with the searched text, so the search continues behind it;
    // starting again at the same place would never end. Keeping that beginning also matters to
    // withTitle, which looks for it in the finished document.
    for (std::size_t at = open.find("<svg "); at != std::string::npos;
         at = open.find("<svg ", at + marker.size()))
        open.replace(at, 5, marker);
    pieces.push_back(std::move(open));
    pieces.push_back(buildStyleBlock(font, false));
    pieces.push_back(xyChartStyleBlock(chart, interactive, colors.accent, colors.bg));
    // Later elements cover earlier ones in SVG, so the grid must be added before the bars and the
    // bars before the lines.
    for (const auto& point : xy_svg::dotGrid(chart))
        pieces.push_back(fmt::format(R"~(<circle cx="{}" cy="{}" r="1.5" class="xychart-grid"/>)~",
                                     g(point.x), g(point.y)));
    for (const auto& bar : chart.bars) {
        const std::string d = chart.horizontal
                                  ? horizontalBarPath(bar.x, bar.y, bar.width, bar.height, 8)
                                  : verticalBarPath(bar.x, bar.y, bar.width, bar.height, 8);
        pieces.push_back(fmt::format(R"~(<path d="{}" class="xychart-bar xychart-color-{}")~", d,
                                     bar.colorIndex) +
                         xy_svg::dataAttributes(bar.value, bar.label) + "/>");
    }
    for (const auto& line : chart.lines) {
        // A line without points would give a path with empty data.
        if (line.points.empty())
            continue;
        const std::string d = smoothLinePathData(line);
        // The shadow uses the same path moved down by 2 and must be added first to lie below its
        // line.
        pieces.push_back(
            fmt::format(R"~(<path d="{}" class="xychart-line-shadow xychart-color-{}" )~"
                        R"~(transform="translate(0,2)"/>)~",
                        d, line.colorIndex));
        pieces.push_back(fmt::format(R"~(<path d="{}" class="xychart-line xychart-color-{}"/>)~", d,
                                     line.colorIndex));
    }
    // Points grouped by their x as written, in order of first appearance, so the same chart
    // always gives the same bytes.
    std::vector<std::vector<xy_svg::GroupPoint>> groups;
    if (interactive || showDots) {
        std::map<std::string, std::size_t> groupOf;
        for (const auto& line : chart.lines)
            for (const auto& point : line.points) {
                // The key is x rounded to a tenth, so points of different lines that differ only
                // by calculation noise still share a group. groups.size() is the index a new group
                // will have, which holds only because emplace_back follows at once for each added
                // key.
                auto [it, added] = groupOf.try_emplace(g(point.x), groups.size());
                if (added)
                    groups.emplace_back();
                groups[it->second].push_back({&point, line.seriesIndex, line.colorIndex});
            }
    }
    // Interactive charts draw their dots inside the hover groups further down, so drawing them
    // here as well would double them.
    if (!interactive && showDots)
        for (const auto& group : groups)
            for (const auto& point : group)
                pieces.push_back(xy_svg::dot(point));
    // Label positions go through plain and keep the layout's full precision, unlike the shapes,
    // which are rounded by g.
    for (const PositionedXYAxis* axis : {&chart.xAxis, &chart.yAxis})
        for (const auto& tick : axis->ticks)
            pieces.push_back(fmt::format(
                R"~(<text x="{}" y="{}" text-anchor="{}" font-size="12.0" font-weight="400" )~"
                R"~(dy="0.35em" class="xychart-label">{}</text>)~",
                plain(tick.labelX), plain(tick.labelY), xy_svg::anchorOf(tick.textAnchor),
                escapeXmlText(tick.label)));
    for (const PositionedXYAxis* axis : {&chart.xAxis, &chart.yAxis})
        if (axis->title) {
            // A title without a rotate value gets no transform attribute at all.
            const AxisTitle& t = *axis->title;
            pieces.push_back(fmt::format(R"~(<text x="{}" y="{}" text-anchor="middle")~",
                                         plain(t.x), plain(t.y)) +
                             (t.rotate ? rotateAttribute(*t.rotate, t) : "") +
                             fmt::format(R"~( font-size="15.0" font-weight="500" dy="0.35em" )~"
                                         R"~(class="xychart-axis-title">{}</text>)~",
                                         escapeXmlText(t.text)));
        }
    if (chart.title)
        pieces.push_back(fmt::format(
            R"~(<text x="{}" y="{}" text-anchor="middle" font-size="18.0" font-weight="600" )~"
            R"~(dy="0.35em" class="xychart-title">{}</text>)~",
            plain(chart.title->x), plain(chart.title->y), escapeXmlText(chart.title->text)));
    // Both swatches are 12 wide and centred on item.y, the rectangle by starting 5 above it with a
    // height of 10. The label starts at 17, which leaves a gap of 5.
    for (const auto& item : chart.legend) {
        if (item.type == XYSeriesType::line)
            pieces.push_back(fmt::format(
                R"~(<line x1="{}" y1="{}" x2="{}" y2="{}" stroke-width="2.5" stroke-linecap="round" )~"
                R"~(class="xychart-legend-line xychart-color-{}"/>)~",
                plain(item.x), plain(item.y), plain(item.x + 12), plain(item.y), item.colorIndex));
        else
            pieces.push_back(
                fmt::format(R"~(<rect x="{}" y="{}" width="12.0" height="10.0" rx="2" )~"
                            R"~(class="xychart-bar xychart-color-{}"/>)~",
                            plain(item.x), plain(item.y - 5), item.colorIndex));
        pieces.push_back(fmt::format(
            R"~(<text x="{}" y="{}" text-anchor="start" font-size="12.0" font-weight="400" )~"
            R"~(dy="0.35em" class="xychart-legend-text">{}</text>)~",
            plain(item.x + 17), plain(item.y), escapeXmlText(item.label)));
    }
    // Added last so that visible tips lie over the plot, the labels and the legend.
    if (interactive) {
        for (const auto& bar : chart.bars) {
            const std::string v = formatTooltipValue(bar.value);
            const std::string title = bar.label ? *bar.label + ": " + v : v;
            // The rectangle is transparent and not "none" because a shape without fill would not
            // react to the pointer inside. It covers the bar's exact area, and the tip is anchored
            // at the middle of its top edge. The title element is the viewer's own tooltip and
            // adds the label to the value.
            pieces.push_back(
                fmt::format(R"~(<g class="xychart-bar-group"><rect x="{}" y="{}" width="{}" )~"
                            R"~(height="{}" fill="transparent"/><title>{}</title>)~",
                            g(bar.x), g(bar.y), g(bar.width), g(bar.height), escapeXmlText(title)) +
                xyTooltip(v, bar.x + bar.width / 2, bar.y) + "</g>");
        }
        for (const auto& group : groups) {
            std::string piece = R"~(<g class="xychart-dot-group">)~";
            if (group.size() == 1) {
                const auto& p = *group.front().point;
                const std::string v = formatTooltipValue(p.value);
                // A circle of radius 15 makes the small dot easier to hit. On longer lines it is
                // left out and the dot itself takes the hover.
                if (showDots)
                    piece += fmt::format(R"~(<circle cx="{}" cy="{}" r="15.0" fill="transparent" )~"
                                         R"~(class="xychart-hit"/>)~",
                                         g(p.x), g(p.y));
                piece += xy_svg::dot(group.front());
                piece += "<title>" + escapeXmlText(p.label ? *p.label + ": " + v : v) + "</title>";
                // The dot's radius is 5, so the anchor lies on its upper edge and not at its
                // centre.
                piece += xyTooltip(v, p.x, p.y - 5);
            } else {
                // Points of several lines at one x share a hit area and a tip. The area is 30 wide
                // and reaches 15 beyond the highest and lowest point: for y = 40 and y = 100 it
                // starts at 25 and is 90 high.
                double top = group.front().point->y, bottom = top;
                for (const auto& member : group) {
                    top = std::min(top, member.point->y);
                    bottom = std::max(bottom, member.point->y);
                }
                const double x = group.front().point->x;
                piece += fmt::format(R"~(<rect x="{}" y="{}" width="30" height="{}" )~"
                                     R"~(fill="transparent" class="xychart-hit"/>)~",
                                     g(x - 15), g(top - 15), g(bottom - top + 30));
                std::vector<std::pair<std::string, std::string>> rows;
                std::string values;
                for (const auto& member : group) {
                    piece += xy_svg::dot(member);
                    std::string v = formatTooltipValue(member.point->value);
                    if (!values.empty())
                        values += " \u00B7 ";
                    // The value joins the title text before the next statement moves it into the
                    // rows; the other way round it might already be empty.
                    values += v;
                    rows.emplace_back(std::move(v), fmt::format("Line {}", member.seriesIndex + 1));
                }
                // The first point added to the group supplies the label for all of them. When it
                // has none, the title holds only the values and the tip's header stays empty.
                const auto& first = *group.front().point;
                const std::string title = first.label ? *first.label + ": " + values : values;
                piece += "<title>" + escapeXmlText(title) + "</title>";
                piece += xyMultiTooltip(first.label.value_or(""), rows, x, top - 5);
            }
            piece += "</g>";
            pieces.push_back(std::move(piece));
        }
    }
    pieces.emplace_back("</svg>");
    return svg::joinLines(pieces);
}

} // namespace mermaid
