// XY charts as text: bar and line series over categories, drawn on three parallel grids
// (characters, roles, series colours) so that every series keeps its own colour.

#include "mermaid/layout/XYChartLayout.hpp"
#include "mermaid/parse/XYChart.hpp"
#include "mermaid/text/Canvas.hpp"
#include "mermaid/text/ColorOutput.hpp"
#include "mermaid/text/DiagramText.hpp"
#include "mermaid/theme/SeriesColors.hpp"

#include <algorithm>
#include <cmath>

namespace mermaid::text {

namespace xy_chart_text_cpp {

// Turns chart source into a character drawing, coloured where the mode asks for it. The source is
// trimmed and parsed, then one of two renderers sizes a grid and paints into it, with values
// running upwards in one and to the right in the other. Painting order settles overlaps, because a
// later write replaces character, role and colour together: title, legend, axes and labels come
// first, then grid lines in blank cells, then bars, then lines. The finished grid is read row by
// row and joined into one string.
struct ChartChars {
    // `origin` is the zero tick where the x axis crosses the y axis inside the plot; `axisCorner`
    // is where the two axes meet below it, with nothing left or below to join; `topTick` is a
    // tick on the y axis's first row, with no axis above it.
    std::string hLine, vLine, origin, axisCorner, yTick, topTick, xTick, bar, grid, cornerTL,
        cornerTR, cornerBL, cornerBR;
};

// Both lists fill the fields by position, so they must follow the declaration order of the struct.
// In ASCII all joints, ticks and corners become a plus.
ChartChars chartChars(bool ascii) {
    if (ascii)
        return {"-", "|", "+", "+", "+", "+", "+", "#", ".", "+", "+", "+", "+"};
    return {"─", "│", "┼", "└", "┤", "┐", "┬", "█", "·", "╭", "╮", "╰", "╯"};
}

// Characters, roles and colours of one chart; writes outside are skipped and nothing grows.
struct Grids {
    long long width = 0, height = 0;
    std::vector<std::vector<std::string>> chars;
    std::vector<std::vector<std::optional<CharRole>>> roles;
    std::vector<std::vector<std::optional<std::string>>> colors;

    // Sizes must not be negative, since they are cast to unsigned lengths. Cells start as one
    // space, the value that `blank` and toText take for empty.
    Grids(long long w, long long h)
        : width(w), height(h), chars(static_cast<std::size_t>(w),
                                     std::vector<std::string>(static_cast<std::size_t>(h), " ")),
          roles(static_cast<std::size_t>(w),
                std::vector<std::optional<CharRole>>(static_cast<std::size_t>(h))),
          colors(static_cast<std::size_t>(w),
                 std::vector<std::optional<std::string>>(static_cast<std::size_t>(h))) {}

    bool inside(long long x, long long y) const {
        return x >= 0 && y >= 0 && x < width && y < height;
    }

    // Replaces all three values of the cell, so a write without a colour also clears an earlier
    // series colour and leaves the choice to the role.
    void put(long long x, long long y, const std::string& ch, CharRole role,
             const std::optional<std::string>& color = std::nullopt) {
        if (!inside(x, y))
            return;
        const auto ix = static_cast<std::size_t>(x);
        const auto iy = static_cast<std::size_t>(y);
        chars[ix][iy] = ch;
        roles[ix][iy] = role;
        colors[ix][iy] = color;
    }

    // Takes one cell per character; whatever runs past the right edge is dropped by put, so a long
    // title is cut, not wrapped.
    void text(long long x, long long y, const std::string& s, CharRole role) {
        const std::vector<std::string> cs = characters(s);
        for (std::size_t i = 0; i < cs.size(); ++i)
            put(x + static_cast<long long>(i), y, cs[i], role);
    }

    bool blank(long long x, long long y) const {
        return inside(x, y) &&
               chars[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)] == " ";
    }
};

// Maps min to 0 and max to cells - 1, rounding to the nearest: with 20 cells and a range of 0 to
// 100, the value 50 gives 9.5 and so 10. The result may lie outside the cells, so callers either
// skip such an index (ticks) or pass it through clampOffset (series values).
long long scaleToIndex(long long cells, double value, double min, double max) {
    double range = max - min;
    // A range of a single value would divide by zero; with 1 instead, that value lands on index 0.
    if (range == 0)
        range = 1;
    const double product = (value - min) / range * static_cast<double>(cells - 1);
    // Casting a non-finite or too large double to an integer is undefined, so such products become
    // 0 first.
    if (!std::isfinite(product) || std::fabs(product) >= 1e15)
        return 0;
    return static_cast<long long>(std::round(product));
}

// Holds at least one colour even for no series, which keeps the callers' `colors.size() - 1`
// valid.
std::vector<std::string> seriesColors(std::size_t count, const AsciiTheme& theme) {
    const std::string accent = theme.accent.value_or(std::string(CHART_ACCENT_FALLBACK));
    std::vector<std::string> colors;
    if (count <= 1)
        return {accent};
    for (std::size_t i = 0; i < count; ++i)
        colors.push_back(getSeriesColor(static_cast<long long>(i), accent, theme.bg));
    return colors;
}

void drawLegend(Grids& g, const XYChart& chart, long long row, const ChartChars& c,
                const std::vector<std::string>& colors) {
    struct Item {
        std::string symbol, label;
        std::size_t index;
    };
    std::vector<Item> items;
    long long bars = 0, lines = 0;
    for (std::size_t i = 0; i < chart.series.size(); ++i) {
        if (chart.series[i].type == XYSeriesType::line)
            items.push_back({c.hLine, "Line " + std::to_string(++lines), i});
        else
            items.push_back({c.bar, "Bar " + std::to_string(++bars), i});
    }
    long long total = 0;
    for (const Item& item : items)
        total += charCount(item.label) + 2;
    total += 2 * (static_cast<long long>(items.size()) - 1);
    long long x = std::max(0LL, g.width / 2 - total / 2);
    for (const Item& item : items) {
        g.put(x, row, item.symbol, CharRole::arrow,
              colors[std::min(item.index, colors.size() - 1)]);
        g.text(x + 2, row, item.label, CharRole::text);
        x += 2 + charCount(item.label) + 2;
    }
}

void drawTitle(Grids& g, const std::optional<std::string>& title, long long row) {
    if (title)
        g.text(std::max(0LL, g.width / 2 - charCount(*title) / 2), row, *title, CharRole::text);
}

std::string toText(const Grids& g, ColorMode mode, const AsciiTheme& theme) {
    if (g.width == 0 || g.height == 0)
        return "";
    std::vector<std::string> lines;
    std::size_t blankRows = 0; // at the bottom, left out
    std::vector<std::string_view> row;
    for (long long y = 0; y < g.height; ++y) {
        rowCells(g.chars, y, row);
        long long last = -1;
        for (long long x = 0; x < g.width; ++x)
            if (row[static_cast<std::size_t>(x)] != " ")
                last = x;
        std::string line;
        // Neighbouring cells of one colour gather here and are coloured by a single call. A flush
        // has to come before runColor changes, as it colours the run with the old value.
        std::string run;
        std::optional<std::string> runColor;
        auto flush = [&] {
            if (run.empty())
                return;
            // In HTML even an uncoloured run is escaped: chart text comes from the source.
            line += runColor                  ? colorizeText(run, *runColor, mode)
                    : mode == ColorMode::html ? escapeHtml(run)
                                              : run;
            run.clear();
        };
        for (long long x = 0; x <= last; ++x) {
            const auto ix = static_cast<std::size_t>(x);
            const auto iy = static_cast<std::size_t>(y);
            const std::string_view ch = row[ix];
            if (mode == ColorMode::none) {
                line += ch;
                continue;
            }
            if (ch == " ") {
                flush();
                runColor.reset();
                line += ' ';
                continue;
            }
            // A colour set on the cell, as series have, wins over that of its role; a cell with
            // neither stays uncoloured.
            std::optional<std::string> color = g.colors[ix][iy];
            if (!color && g.roles[ix][iy])
                color = roleColor(*g.roles[ix][iy], theme);
            if (color != runColor || run.empty()) {
                flush();
                runColor = color;
            }
            run += ch;
        }
        flush();
        // Rows are padded to the chart's width, as every other kind's are: a terminal or a
        // colour run behind the text then shows one rectangle, not a ragged right edge.
        line.append(static_cast<std::size_t>(g.width - 1 - last), ' ');
        lines.push_back(std::move(line));
        // Counts only the empty rows since the last one with content, so the resize below trims
        // the bottom and keeps the gap under the title.
        blankRows = last < 0 ? blankRows + 1 : 0;
    }
    lines.resize(lines.size() - blankRows);
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i)
            out += '\n';
        out += lines[i];
    }
    return out;
}

// Series values beyond the y range are drawn at the plot's edge: no bar or line leaves the plot
// to run over the title, the legend or the axes.
long long clampOffset(long long offset, long long cells) {
    // `cells` must be at least 1, or the upper bound would fall below the lower one, which
    // std::clamp does not allow.
    return std::clamp(offset, 0LL, cells - 1);
}

std::string renderVertical(const XYChart& chart, const ChartChars& c, ColorMode mode,
                           const AsciiTheme& theme) {
    const long long n = static_cast<long long>(xyCategoryCount(chart));
    // Without categories the column width below would divide by zero, and without a y range there
    // is no scale, so the drawing is empty.
    if (n == 0 || !chart.yAxis.range)
        return "";
    const double min = chart.yAxis.range->min;
    const double max = chart.yAxis.range->max;
    const std::vector<double> ticks = niceTicks(min, max);
    long long yLW = 0;
    for (double t : ticks)
        yLW = std::max(yLW, charCount(formatTickValue(t)));
    const long long axisStart = yLW + 2;
    // Categories get equal whole widths of at least 6 columns, aiming at a plot of 60: 3 get 20
    // each, 7 get 8 (56 in all), 12 get 6 (72 in all).
    const long long colW = std::max(6 * n, 60LL) / n;
    const long long plotW = colW * n;
    const long long W = yLW + plotW + 4;
    const bool several = chart.series.size() > 1;
    // With a title and a legend, these take rows 0 and 1, row 2 stays empty and the plot starts at
    // row 3. Below its 20 rows come the x axis, the category labels and the axis title, if there
    // is one.
    const long long top = (chart.title ? 2 : 0) + (several ? 1 : 0);
    const long long rows = top + 22 + (chart.xAxis.title ? 1 : 0);
    Grids g(W, rows);
    const std::vector<std::string> colors = seriesColors(chart.series.size(), theme);
    drawTitle(g, chart.title, 0);
    if (several)
        drawLegend(g, chart, chart.title ? 1 : 0, c, colors);
    for (long long y = top; y <= top + 19; ++y)
        g.put(yLW + 1, y, c.vLine, CharRole::border);
    g.put(yLW + 1, top + 20, c.axisCorner, CharRole::border);
    for (double t : ticks) {
        // P counts upwards while grid rows count downwards, hence top + 19 - P. Ticks outside the
        // range are skipped, not clamped, since a label moved to the edge would mark the wrong
        // value.
        const long long P = scaleToIndex(20, t, min, max);
        if (P < 0 || P > 19)
            continue;
        const std::string& tick = P == 19 ? c.topTick : c.yTick;
        g.put(yLW + 1, top + 19 - P, P == 0 ? c.origin : tick, CharRole::border);
        const std::string label = formatTickValue(t);
        g.text(std::max(0LL, yLW + 1 - charCount(label)), top + 19 - P, label, CharRole::text);
    }
    for (long long x = axisStart; x < axisStart + plotW; ++x)
        g.put(x, top + 20, c.hLine, CharRole::border);
    const std::vector<std::string> labels = xyCategoryLabels(chart, static_cast<std::size_t>(n));
    // The middle column of category i: with colW 20 the centres lie 10, 30 and 50 columns into the
    // plot.
    auto centre = [&](long long i) { return axisStart + (2 * i + 1) * colW / 2; };
    for (long long i = 0; i < n; ++i) {
        g.put(centre(i), top + 20, c.xTick, CharRole::border);
        if (i < static_cast<long long>(labels.size())) {
            const std::string& label = labels[static_cast<std::size_t>(i)];
            g.text(std::max(0LL, centre(i) - charCount(label) / 2), top + 21, label,
                   CharRole::text);
        }
    }
    if (chart.xAxis.title)
        g.text(std::max(0LL, W / 2 - charCount(*chart.xAxis.title) / 2), top + 22,
               *chart.xAxis.title, CharRole::text);
    for (double t : ticks) {
        const long long P = scaleToIndex(20, t, min, max);
        if (P < 0 || P > 19)
            continue;
        for (long long x = axisStart; x < axisStart + plotW; ++x)
            if (g.blank(x, top + 19 - P))
                g.put(x, top + 19 - P, c.grid, CharRole::line);
    }
    long long G = 0;
    for (const auto& s : chart.series)
        G += s.type == XYSeriesType::bar ? 1 : 0;
    // Each bar takes barW columns and a gap of one. With 3 categories and 2 bar series, colW is
    // 20, 18 / 2 = 9 is capped at 8 and half = (2 * 9 - 1) / 2 = 8, so the bars cover centre - 8
    // to centre - 1 and centre + 1 to centre + 8.
    const long long barW = colW <= 2 ? 1 : std::clamp((colW - 2) / std::max(G, 1LL), 1LL, 8LL);
    const long long half = (G * (barW + 1) - 1) / 2;
    // Bars grow from zero, or from the nearer edge when zero is outside the range: for -50 to 50
    // the baseline is index 10, for 10 to 50 it is 0, and for -10 to -5 it is 38 clamped to 19, so
    // bars hang from the top.
    const long long baseline = clampOffset(scaleToIndex(20, std::max(min, 0.0), min, max), 20);
    // Counts bar series only and gives the place within a group, while `s` counts all series and
    // picks the colour.
    long long b = 0;
    for (std::size_t s = 0; s < chart.series.size(); ++s) {
        const XYChartSeries& series = chart.series[s];
        if (series.type != XYSeriesType::bar)
            continue;
        for (std::size_t p = 0; p < series.data.size(); ++p) {
            const auto ip = static_cast<long long>(p);
            if (ip >= n)
                break; // bars of values without a category would stand right of the plot
            const long long K = clampOffset(scaleToIndex(20, series.data[p], min, max), 20);
            // Both ends are included, so a value on the baseline still shows one row of bar.
            for (long long r = std::min(baseline, K); r <= std::max(baseline, K); ++r)
                for (long long j = 0; j < barW; ++j)
                    g.put(centre(ip) - half + b * (barW + 1) + j, top + 19 - r, c.bar,
                          CharRole::arrow, colors[std::min(s, colors.size() - 1)]);
        }
        ++b;
    }
    for (std::size_t s = 0; s < chart.series.size(); ++s) {
        const XYChartSeries& series = chart.series[s];
        if (series.type != XYSeriesType::line || series.data.empty())
            continue;
        const std::string& color = colors[std::min(s, colors.size() - 1)];
        // Values without a category get a column right of the plot; this clip ends their segments
        // at the plot's edge.
        auto put = [&](long long x, long long y, const std::string& ch) {
            if (x >= axisStart && x < axisStart + plotW && y >= top && y <= top + 19)
                g.put(x, y, ch, CharRole::arrow, color);
        };
        std::vector<std::pair<long long, long long>> points;
        for (std::size_t i = 0; i < series.data.size(); ++i)
            points.push_back(
                {centre(static_cast<long long>(i)),
                 top + 19 - clampOffset(scaleToIndex(20, series.data[i], min, max), 20)});
        if (points.size() == 1)
            put(points[0].first, points[0].second, c.hLine);
        for (std::size_t i = 1; i < points.size(); ++i) {
            const auto [x1, r1] = points[i - 1];
            const auto [x2, r2] = points[i];
            if (r1 == r2) {
                for (long long x = x1; x <= x2; ++x)
                    put(x, r1, c.hLine);
                continue;
            }
            // The line changes level in the middle column: points at columns 5 and 11 give m = 17
            // / 2 = 8, so it runs level to 7, turns at 8 and runs level again from 9.
            const long long m = (x1 + x2 + 1) / 2;
            // Rows grow downwards, so a smaller row is a higher value. A rising step turns up at
            // cornerBR and levels off at cornerTL; a falling one uses cornerTR and cornerBL.
            const bool rising = r2 < r1;
            for (long long x = x1; x <= m - 1; ++x)
                put(x, r1, c.hLine);
            put(m, r1, rising ? c.cornerBR : c.cornerTR);
            for (long long y = std::min(r1, r2) + 1; y < std::max(r1, r2); ++y)
                put(m, y, c.vLine);
            put(m, r2, rising ? c.cornerTL : c.cornerBL);
            for (long long x = m + 1; x <= x2; ++x)
                put(x, r2, c.hLine);
        }
        // Each end of the line is drawn out by a quarter of the point spacing, 5 columns at a
        // spacing of 20, unless its end segment is level.
        if (points.size() >= 2) {
            const auto [x1, r1] = points[0];
            const auto [x2, r2] = points[1];
            if (r1 != r2)
                for (long long x = std::max(axisStart, x1 - (x2 - x1) / 4); x <= x1 - 1; ++x)
                    put(x, r1, c.hLine);
            const auto [y1x, y1r] = points[points.size() - 2];
            const auto [y2x, y2r] = points.back();
            if (y1r != y2r)
                for (long long x = y2x + 1;
                     x <= std::min(y2x + (y2x - y1x) / 4, axisStart + plotW - 1); ++x)
                    put(x, y2r, c.hLine);
        }
    }
    return toText(g, mode, theme);
}

std::string renderHorizontal(const XYChart& chart, const ChartChars& c, ColorMode mode,
                             const AsciiTheme& theme) {
    const long long n = static_cast<long long>(xyCategoryCount(chart));
    if (n == 0 || !chart.yAxis.range)
        return "";
    const double min = chart.yAxis.range->min;
    const double max = chart.yAxis.range->max;
    const std::vector<double> ticks = niceTicks(min, max);
    const std::vector<std::string> labels = xyCategoryLabels(chart, static_cast<std::size_t>(n));
    long long LW = 0;
    for (const std::string& label : labels)
        LW = std::max(LW, charCount(label));
    // Categories share 20 rows but get at least 2 each: 3 categories take 6 rows each, 18 in all,
    // while 15 give 20 / 15 = 1, raised to 2, so the plot grows to 30.
    long long rpc = 20 / n;
    if (rpc <= 1)
        rpc = 2;
    const long long R = n * rpc;
    const bool several = chart.series.size() > 1;
    const long long top = (chart.title ? 2 : 0) + (several ? 1 : 0);
    const long long axisStart = LW + 2;
    const long long W = LW + 64;
    const long long rows = top + R + 2 + (chart.yAxis.title ? 1 : 0);
    Grids g(W, rows);
    const std::vector<std::string> colors = seriesColors(chart.series.size(), theme);
    auto centreRow = [&](long long i) { return top + rpc * (2 * i + 1) / 2; };
    // Clamps to the plot, unlike the tick loops below, which use the raw index so that they can
    // skip ticks outside it.
    auto column = [&](double v) {
        return axisStart + clampOffset(scaleToIndex(60, v, min, max), 60);
    };
    drawTitle(g, chart.title, 0);
    if (several)
        drawLegend(g, chart, chart.title ? 1 : 0, c, colors);
    for (long long y = top; y < top + R; ++y)
        g.put(LW + 1, y, c.vLine, CharRole::border);
    g.put(LW + 1, top + R, c.axisCorner, CharRole::border);
    for (long long i = 0; i < n && i < static_cast<long long>(labels.size()); ++i) {
        const std::string& label = labels[static_cast<std::size_t>(i)];
        g.text(std::max(0LL, LW + 1 - charCount(label)), centreRow(i), label, CharRole::text);
    }
    for (long long x = axisStart; x < axisStart + 60; ++x)
        g.put(x, top + R, c.hLine, CharRole::border);
    for (double t : ticks) {
        const long long x = axisStart + scaleToIndex(60, t, min, max);
        if (x < axisStart || x >= axisStart + 60)
            continue;
        g.put(x, top + R, c.xTick, CharRole::border);
        const std::string label = formatTickValue(t);
        const std::vector<std::string> cs = characters(label);
        // Centres the label on its tick, a label of three characters starting at x - 1. Where
        // labels meet, the later one overwrites the earlier.
        for (std::size_t i = 0; i < cs.size(); ++i) {
            const long long cx =
                x - static_cast<long long>(cs.size()) / 2 + static_cast<long long>(i);
            if (cx >= 0)
                g.put(cx, top + R + 1, cs[i], CharRole::text);
        }
    }
    if (chart.yAxis.title)
        g.text(std::max(0LL, W / 2 - charCount(*chart.yAxis.title) / 2), rows - 1,
               *chart.yAxis.title, CharRole::text);
    for (double t : ticks) {
        const long long x = axisStart + scaleToIndex(60, t, min, max);
        if (x < axisStart || x >= axisStart + 60)
            continue;
        for (long long y = top; y < top + R; ++y)
            if (g.blank(x, y))
                g.put(x, y, c.grid, CharRole::line);
    }
    long long G = 0;
    for (const auto& s : chart.series)
        G += s.type == XYSeriesType::bar ? 1 : 0;
    // Bars are one row high and two rows apart: 2 bar series give half = 1 and the rows centre - 1
    // and centre + 1; 3 give half = 2 and the rows centre - 2, centre and centre + 2.
    const long long half = (2 * G - 1) / 2;
    const long long base = column(std::max(min, 0.0));
    long long b = 0;
    for (std::size_t s = 0; s < chart.series.size(); ++s) {
        const XYChartSeries& series = chart.series[s];
        if (series.type != XYSeriesType::bar)
            continue;
        for (std::size_t p = 0; p < series.data.size(); ++p) {
            const auto ip = static_cast<long long>(p);
            if (ip >= n)
                break;
            const long long row = centreRow(ip) - half + 2 * b;
            // A group with more bars than its category has room for can reach past the plot; those
            // rows are left out so that the title, legend and axis stay intact.
            if (row < top || row >= top + R)
                continue;
            const long long x = column(series.data[p]);
            for (long long cx = std::min(x, base); cx <= std::max(x, base); ++cx)
                g.put(cx, row, c.bar, CharRole::arrow, colors[std::min(s, colors.size() - 1)]);
        }
        ++b;
    }
    for (std::size_t s = 0; s < chart.series.size(); ++s) {
        const XYChartSeries& series = chart.series[s];
        if (series.type != XYSeriesType::line || series.data.empty())
            continue;
        const std::string& color = colors[std::min(s, colors.size() - 1)];
        auto put = [&](long long x, long long y, const std::string& ch) {
            if (x >= axisStart && x < axisStart + 60 && y >= top && y < top + R)
                g.put(x, y, ch, CharRole::arrow, color);
        };
        std::vector<std::pair<long long, long long>> points; // (row, column)
        for (std::size_t i = 0; i < series.data.size(); ++i)
            points.push_back({centreRow(static_cast<long long>(i)), column(series.data[i])});
        if (points.size() == 1)
            put(points[0].second, points[0].first, c.vLine);
        for (std::size_t i = 1; i < points.size(); ++i) {
            const auto [r1, c1] = points[i - 1];
            const auto [r2, c2] = points[i];
            if (c1 == c2) {
                for (long long y = r1; y <= r2; ++y)
                    put(c1, y, c.vLine);
                continue;
            }
            // Categories advance downwards, so the change of value is a horizontal run in the
            // middle row: rows 3 and 9 give l = 13 / 2 = 6. A move to the right turns at cornerBL
            // and goes down again at cornerTR; a move to the left uses cornerBR and cornerTL.
            const long long l = (r1 + r2 + 1) / 2;
            const bool right = c2 > c1;
            for (long long y = r1; y <= l - 1; ++y)
                put(c1, y, c.vLine);
            put(c1, l, right ? c.cornerBL : c.cornerBR);
            for (long long x = std::min(c1, c2) + 1; x < std::max(c1, c2); ++x)
                put(x, l, c.hLine);
            put(c2, l, right ? c.cornerTR : c.cornerTL);
            for (long long y = l + 1; y <= r2; ++y)
                put(c2, y, c.vLine);
        }
    }
    return toText(g, mode, theme);
}

// Trimming comes before the test for %%, so indented comment lines are dropped too, while %% after
// other text stays in the line.
std::vector<std::string> chartLines(std::string_view source) {
    std::vector<std::string> lines;
    for (const std::string& piece : splitLines(source)) {
        const auto first = piece.find_first_not_of(" \t");
        if (first == std::string::npos)
            continue;
        const auto last = piece.find_last_not_of(" \t");
        std::string line = piece.substr(first, last - first + 1);
        if (line.rfind("%%", 0) != 0)
            lines.push_back(std::move(line));
    }
    return lines;
}

} // namespace xy_chart_text_cpp

std::string renderXYChartAscii(std::string_view source, const AsciiConfig& config, ColorMode mode,
                               const AsciiTheme& theme) {
    using namespace xy_chart_text_cpp;
    const XYChart chart = parseXYChart(chartLines(source));
    const ChartChars c = chartChars(config.useAscii);
    return chart.horizontal ? renderHorizontal(chart, c, mode, theme)
                            : renderVertical(chart, c, mode, theme);
}

} // namespace mermaid::text
