// XY charts: the chart area, a grid of small dots behind the plot, bars, smooth lines with their
// shadows and point markers, tick labels, axis titles, the chart title and the legend.

#include "mermaid/native/DiagramRenderer.hpp"
#include "mermaid/theme/SeriesColors.hpp"

#include <QFontMetricsF>

#include <cmath>

namespace mermaid::native {

// Mixes channel by channel: fraction 0 gives the first colour, 1 the second, and white with black
// at 0.25 gives a grey of 0.75. The result is opaque whatever the alpha of the inputs; an invalid
// first colour counts as white, an invalid second as black.
QColor blendColors(const QColor& first, const QColor& second, double fraction) {
    const QColor a = first.isValid() ? first.toRgb() : QColor(Qt::white);
    const QColor b = second.isValid() ? second.toRgb() : QColor(Qt::black);
    const auto channel = [fraction](float x, float y) {
        return float((1 - fraction) * double(x) + fraction * double(y));
    };
    return QColor::fromRgbF(channel(a.redF(), b.redF()), channel(a.greenF(), b.greenF()),
                            channel(a.blueF(), b.blueF()), 1);
}

QColor DiagramRenderer::xySeriesColor(long long index) const {
    // A theme without an accent charts in the SVG output's fallback accent, not in its text
    // colour: series must stand apart from the axes and labels.
    const std::string accent =
        theme_.accent ? cssHexColor(*theme_.accent).value_or(std::string(CHART_ACCENT_FALLBACK))
                      : std::string(CHART_ACCENT_FALLBACK);
    // The first series takes the accent unchanged; the others are derived from it, their index and
    // the background.
    if (index == 0)
        return colorFromHex(accent);
    return colorFromHex(getSeriesColor(index, accent, cssHexColor(theme_.background)));
}

// Runs a natural cubic spline through the points: it solves for k, half the second derivative at
// each point, turns that into slopes t, and writes each segment as a Bézier curve. For (0,0),
// (10,10), (20,0) k[1] is -0.15 and the slopes are 1.5, 0 and -1.5, level at the peak. The curve
// may swing beyond the data between points. yOffset shifts the whole path without changing its
// shape.
QPainterPath smoothLinePath(const std::vector<QPointF>& p, double yOffset) {
    QPainterPath path;
    const std::size_t n = p.size();
    if (n == 0)
        return path;
    const auto at = [&](std::size_t i) { return QPointF(p[i].x(), p[i].y() + yOffset); };
    path.moveTo(at(0));
    // A single point leaves a path with a start and no segment.
    if (n == 1)
        return path;
    // The solver below reads h[1] and m[1], so it needs at least three points.
    if (n == 2) {
        path.lineTo(at(1));
        return path;
    }
    std::vector<double> h(n - 1), m(n - 1), k(n, 0), c(n, 0), d(n, 0), t(n, 0);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        h[i] = p[i + 1].x() - p[i].x();
        // Neighbours with the same x would divide by zero; their slope counts as 0.
        m[i] = h[i] != 0 ? (p[i + 1].y() - p[i].y()) / h[i] : 0;
    }
    // Turns the NaN or infinity of a zero divisor into 0, as when three points share one x, so
    // that it cannot spread through the sweeps to the rest of the curve.
    const auto safe = [](double value) { return std::isfinite(value) ? value : 0.0; };
    // Forward sweep of a tridiagonal system with one equation per inner point. k[0] is 0, so the
    // first equation has no earlier term.
    c[1] = safe(h[1] / (2 * (h[0] + h[1])));
    d[1] = safe(3 * (m[1] - m[0]) / (2 * (h[0] + h[1])));
    for (std::size_t i = 2; i + 1 < n; ++i) {
        const double D = 2 * (h[i - 1] + h[i]) - h[i - 1] * c[i - 1];
        c[i] = safe(h[i] / D);
        d[i] = safe((3 * (m[i] - m[i - 1]) - h[i - 1] * d[i - 1]) / D);
    }
    // Back substitution from the last inner point. k[0] and k[n - 1] keep their 0, which makes the
    // spline natural, and stopping at 1 keeps the unsigned index from wrapping.
    for (std::size_t i = n - 2; i >= 1; --i)
        k[i] = d[i] - c[i] * k[i + 1];
    for (std::size_t i = 0; i + 1 < n; ++i)
        t[i] = m[i] - h[i] * (2 * k[i] + k[i + 1]) / 3;
    // No segment starts at the last point, so its slope comes from the far end of the segment
    // before it.
    t[n - 1] = m[n - 2] + h[n - 2] * k[n - 2] / 3;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const QPointF a = at(i), b = at(i + 1);
        // Control points lie a third of the way in from each end, along the slope there. In the
        // example above the first segment gets (3.33, 5) and (6.67, 10).
        path.cubicTo(QPointF(a.x() + h[i] / 3, a.y() + h[i] / 3 * t[i]),
                     QPointF(b.x() - h[i] / 3, b.y() - h[i] / 3 * t[i + 1]), b);
    }
    return path;
}

namespace {

/// A one-line label with its left edge at x and its ink centred on y.
void drawChartText(QPainter& painter, const QString& text, double left, double y, const QFont& font,
                   const QColor& colour) {
    if (text.isEmpty())
        return;
    const QFontMetricsF metrics(font);
    painter.save();
    painter.setFont(font);
    painter.setPen(colour);
    // drawText takes a baseline, so y is lowered by half the difference of ascent and descent:
    // with 12 and 4 the baseline is 4 below y and the text reaches from y - 8 to y + 8.
    painter.drawText(QPointF(left, y + (metrics.ascent() - metrics.descent()) / 2), text);
    painter.restore();
}

double textWidth(const QString& text, const QFont& font) {
    return QFontMetricsF(font).horizontalAdvance(text);
}

// Only the first two values count, so they are taken to be evenly spaced. Fewer than two, or a
// distance that is not finite or reaches 1e15, gives the fallback; two equal values give 0, which
// later suppresses the grid.
double spacingOf(const std::vector<double>& values, double fallback) {
    double spacing = values.size() >= 2 ? std::abs(values[1] - values[0]) : fallback;
    if (!std::isfinite(spacing) || std::abs(spacing) >= 1e15)
        spacing = fallback;
    return spacing;
}

} // namespace

void DiagramRenderer::drawXYChart(const PositionedGraph& graph, QPainter& painter,
                                  const QRectF& bounds) const {
    const auto* content = std::get_if<XYChartContent>(&graph.content);
    if (!content)
        return;
    const PositionedXYChart& chart = content->chart;
    painter.save();
    fitDiagram(painter, chart.width, chart.height, bounds);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor foreground = theme_.foreground;
    const QColor muted = theme_.effectiveMuted();
    const QColor background = theme_.background;
    // Only the fill depends on transparency; the background colour still goes into the bar mix and
    // the markers.
    if (!theme_.transparent)
        painter.fillRect(QRectF(0, 0, chart.width, chart.height), background);

    const XYPlotArea& plot = chart.plotArea;
    std::vector<double> xs, ys;
    for (const auto& tick : chart.xAxis.ticks)
        xs.push_back(tick.x);
    // Rows of dots follow the y ticks in a horizontal chart and the grid lines otherwise.
    if (chart.horizontal)
        for (const auto& tick : chart.yAxis.ticks)
            ys.push_back(tick.y);
    else
        for (const auto& line : chart.gridLines)
            ys.push_back(line.y1);
    const double columnSpacing = spacingOf(xs, plot.width / 6);
    const double rowSpacing = spacingOf(ys, plot.height / 6);
    // Divides the tick spacing into whole steps of about 20 units so that dots also fall on the
    // ticks: 90 gives round(4.5) = 5 steps of 18. A spacing of 8 rounds to 0, is raised to one
    // step and stays 8.
    const double columnStep = columnSpacing / std::max(1.0, std::round(columnSpacing / 20));
    const double rowStep = rowSpacing / std::max(1.0, std::round(rowSpacing / 20));
    const double x0 = xs.empty() ? plot.x : xs[0];
    const double y0 = ys.empty() ? plot.y : ys[0];
    // Goes back from the first tick in whole steps to the plot's edge or less than one step beyond
    // it: tick 100, edge 45 and step 20 give 100 - 3 * 20 = 40.
    const double firstColumn = x0 - columnStep * std::ceil((x0 - plot.x) / columnStep);
    const double firstRow = y0 - rowStep * std::ceil((y0 - plot.y) / rowStep);
    // Whole counts of rows and columns, so a step too small to move a large coordinate cannot
    // loop for ever; a step of nothing, or a grid of millions of dots, draws none.
    const double rowCount = std::floor((plot.y + plot.height + 0.5 - firstRow) / rowStep) + 1;
    // The half unit keeps a dot on the far edge despite rounding, and the 1 counts the first
    // column. From 40 in steps of 20 to an edge at 245 there are 11 columns, the last at 240.
    const double columnCount =
        std::floor((plot.x + plot.width + 0.5 - firstColumn) / columnStep) + 1;
    // A NaN count fails these comparisons too. Since both counts are at least 1 and their product
    // is below 1e6, each fits the int casts below.
    if (columnStep > 0 && rowStep > 0 && rowCount >= 1 && columnCount >= 1 &&
        rowCount * columnCount < 1e6) {
        painter.save();
        // The SVG output's grid: the inner stroke colour at 0.65 opacity.
        painter.setOpacity(0.65);
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme_.effectiveInnerStroke());
        for (int row = 0; row < int(rowCount); ++row)
            for (int column = 0; column < int(columnCount); ++column)
                painter.drawEllipse(
                    QPointF(firstColumn + column * columnStep, firstRow + row * rowStep), 1.5, 1.5);
        painter.restore();
    }

    for (const auto& bar : chart.bars) {
        const QColor colour = xySeriesColor(bar.colorIndex);
        // Half the shorter side caps the radius, so a bar 10 wide and 100 high gets 5 instead of
        // 8.
        const double radius = std::min({8.0, bar.width / 2, bar.height / 2});
        painter.setPen(strokePen(colour, 1.5));
        // A quarter series colour on the background, opaque, so the grid dots do not show through
        // the bar.
        painter.setBrush(blendColors(background, colour, 0.25));
        painter.drawPath(roundedRectPath(QRectF(bar.x, bar.y, bar.width, bar.height), radius));
    }

    for (const auto& line : chart.lines) {
        if (line.points.empty())
            continue;
        const QColor colour = xySeriesColor(line.colorIndex);
        std::vector<QPointF> points;
        for (const auto& point : line.points)
            points.emplace_back(point.x, point.y);
        // The shadow is the same curve 2 units lower, wider and faint. It goes first so the line
        // covers it, and the restore ends its opacity.
        painter.save();
        painter.setOpacity(0.12);
        painter.setPen(strokePen(colour, 5, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(smoothLinePath(points, 2));
        painter.restore();
        painter.setPen(strokePen(colour, 2.5, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(smoothLinePath(points, 0));
        // Markers appear up to 12 points. The discs must go from large to small: radius 5 in
        // colour, 3 in background and 2 in colour leave a ring with a dot inside.
        if (points.size() <= 12) {
            painter.setPen(Qt::NoPen);
            for (const QPointF& point : points) {
                painter.setBrush(colour);
                painter.drawEllipse(point, 5, 5);
                painter.setBrush(background);
                painter.drawEllipse(point, 3, 3);
                painter.setBrush(colour);
                painter.drawEllipse(point, 2, 2);
            }
        }
    }

    const QFont tickFont = systemFont(12, 400);
    for (const PositionedXYAxis* axis : {&chart.xAxis, &chart.yAxis})
        for (const auto& tick : axis->ticks) {
            const QString label = toQString(tick.label);
            const double width = textWidth(label, tickFont);
            // The anchor is turned into a left edge by hand: for a label 30 wide at 100, "end"
            // gives 70, "start" 100 and any other value 85.
            const double left = tick.textAnchor == "end"     ? tick.labelX - width
                                : tick.textAnchor == "start" ? tick.labelX
                                                             : tick.labelX - width / 2;
            drawChartText(painter, label, left, tick.labelY, tickFont, muted);
        }
    const QFont axisFont = systemFont(15, 500);
    for (const PositionedXYAxis* axis : {&chart.xAxis, &chart.yAxis}) {
        if (!axis->title)
            continue;
        const QString title = toQString(axis->title->text);
        const double width = textWidth(title, axisFont);
        if (!axis->title->rotate) {
            drawChartText(painter, title, axis->title->x - width / 2, axis->title->y, axisFont,
                          foreground);
            continue;
        }
        painter.save();
        // Moving the origin to the title's point first makes the text turn about its own centre.
        painter.translate(axis->title->x, axis->title->y);
        painter.rotate(*axis->title->rotate);
        drawChartText(painter, title, -width / 2, 0, axisFont, foreground);
        painter.restore();
    }
    if (chart.title) {
        const QFont titleFont = systemFont(16, 600);
        const QString title = toQString(chart.title->text);
        drawChartText(painter, title, chart.title->x - textWidth(title, titleFont) / 2,
                      chart.title->y, titleFont, foreground);
    }
    const QFont legendFont = systemFont(12, 400);
    for (const auto& item : chart.legend) {
        const QColor colour = xySeriesColor(item.colorIndex);
        if (item.type == XYSeriesType::line) {
            painter.setPen(strokePen(colour, 2.5, Qt::RoundCap));
            painter.drawLine(QPointF(item.x, item.y), QPointF(item.x + 12, item.y));
        } else {
            painter.setPen(strokePen(colour, 1.5));
            painter.setBrush(blendColors(background, colour, 0.25));
            painter.drawPath(roundedRectPath(QRectF(item.x, item.y - 5, 12, 10), 2));
        }
        // Starts 5 units after the 12-unit sample, centred on the same y.
        drawChartText(painter, toQString(item.label), item.x + 17, item.y, legendFont, muted);
    }
    painter.restore();
}

} // namespace mermaid::native
