/*
 * Paints the parts a diagram is composed of: edge lines with their heads, labels with inline
 * formatting, and node outlines. Edge lines and heads take their width from the same calculation,
 * so the two stay in proportion. Text calls measure first, turn the size into a rectangle and then
 * draw; measuring and drawing split a line into the same styled runs, which keeps alignment exact.
 * Node drawing fills and strokes one outline path, then adds the inner lines some shapes need.
 * Code that changes the painter saves its state first and restores it before returning.
 */
#include "mermaid/native/Primitives.hpp"

#include "mermaid/native/DiagramRenderer.hpp"

#include "mermaid/parse/LabelText.hpp"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPolygonF>
#include <QTextBoundaryFinder>
#include <QTransform>

#include <cmath>
#include <optional>

namespace mermaid::native {

QString toQString(std::string_view text) {
    // The length is passed explicitly because a string_view need not end in a null byte.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QPen strokePen(const QColor& colour, double width, Qt::PenCapStyle cap, Qt::PenJoinStyle join) {
    QPen pen(colour);
    pen.setWidthF(width);
    pen.setCapStyle(cap);
    pen.setJoinStyle(join);
    return pen;
}

// Edges ----------------------------------------------------------------------------------------

double EdgeRenderer::edgeWidth(const EdgeStyle& style) const {
    // A width set on the edge is final: the line style's multiplier scales only the configured
    // default.
    return style.strokeWidth ? *style.strokeWidth
                             : config_.strokeWidthConnector * widthMultiplier(style.lineStyle);
}

void EdgeRenderer::drawEdgePath(const std::vector<QPointF>& points, const EdgeStyle& style,
                                QPainter& painter, const DiagramTheme& theme) const {
    // A single point has no segment to draw. Returning before save keeps the painter's save and
    // restore calls paired.
    if (points.size() < 2)
        return;
    painter.save();
    const double width = edgeWidth(style);
    QPen pen = strokePen(style.color ? styleColour(*style.color) : theme.effectiveLine(), width,
                         Qt::RoundCap, Qt::RoundJoin);
    // Qt measures dash lengths in pen widths; the patterns are in drawing units.
    const double unit = width > 0 ? width : 1;
    // At width 2 the dotted pattern becomes {1, 2} pen widths, which is 2 units on and 4 off;
    // without the division it would stretch as the line gets thicker. The round caps then extend
    // each dash by half the width at both ends. Other line styles stay solid.
    if (style.lineStyle == LineStyle::dotted)
        pen.setDashPattern({2 / unit, 4 / unit});
    else if (style.lineStyle == LineStyle::dashed)
        pen.setDashPattern({8 / unit, 4 / unit});
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(points.data(), static_cast<int>(points.size()));
    painter.restore();
}

// Draws a head in a local frame where the tip is the origin and the edge arrives along the
// positive x axis, so the shapes below extend into negative x. The angle is in radians, while
// QPainter::rotate takes degrees.
void EdgeRenderer::drawHead(ArrowHead head, QPointF tip, double angle, const QColor& colour,
                            double lw, QPainter& painter) const {
    if (head == ArrowHead::none)
        return;
    const double w = config_.arrowHeadWidth;
    const double h = config_.arrowHeadHeight;
    painter.save();
    painter.translate(tip);
    // Rotation must follow the translation: in this order the head turns about its own tip, and
    // reversed it would swing around the drawing's origin.
    painter.rotate(angle * 180.0 / M_PI);
    switch (head) {
    case ArrowHead::arrow: {
        // The outline width is fixed, so a thick edge does not swell or blunt the filled triangle.
        painter.setPen(strokePen(colour, 0.75, Qt::FlatCap, Qt::RoundJoin));
        painter.setBrush(colour);
        const QPointF triangle[] = {{0, 0}, {-w, -h / 2}, {-w, h / 2}};
        painter.drawPolygon(triangle, 3);
        break;
    }
    case ArrowHead::open: {
        painter.setPen(strokePen(colour, lw));
        painter.setBrush(Qt::NoBrush);
        const QPointF open[] = {{-w, -h / 2}, {0, 0}, {-w, h / 2}};
        painter.drawPolyline(open, 3);
        break;
    }
    case ArrowHead::circle: {
        const double d = 0.8 * h;
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        // The circle stops one line width short of the tip. With h = 5 and lw = 1, d is 4 and the
        // circle spans x from -5 to -1.
        painter.drawEllipse(QRectF(-d - lw, -d / 2, d, d));
        break;
    }
    case ArrowHead::cross: {
        const double s = 0.4 * h;
        painter.setPen(strokePen(colour, lw));
        // The cross keeps the same gap from the tip as the circle: with h = 5 and lw = 1, s is 2
        // and both strokes run between x = -5 and x = -1.
        painter.drawLine(QPointF(-2 * s - lw, -s), QPointF(-lw, s));
        painter.drawLine(QPointF(-2 * s - lw, s), QPointF(-lw, -s));
        break;
    }
    case ArrowHead::diamond: {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        const QPointF diamond[] = {{0, 0}, {-0.6 * w, -h / 2}, {-1.2 * w, 0}, {-0.6 * w, h / 2}};
        painter.drawPolygon(diamond, 4);
        break;
    }
    case ArrowHead::none:
        break;
    }
    painter.restore();
}

void EdgeRenderer::drawArrowHeads(const std::vector<QPointF>& points, const EdgeStyle& style,
                                  QPainter& painter, const DiagramTheme& theme) const {
    if (points.size() < 2)
        return;
    const double lw = edgeWidth(style);
    // Heads fall back to the theme's arrow colour, whereas the line itself falls back to the line
    // colour; a colour set on the edge applies to both.
    const QColor colour = style.color ? styleColour(*style.color) : theme.effectiveArrow();
    if (style.targetArrow != ArrowHead::none) {
        const QPointF last = points.back();
        const QPointF previous = points[points.size() - 2];
        // The last segment alone sets the direction, so a bend earlier in the path has no effect.
        // If its two points coincide, atan2(0, 0) gives 0 and the head points right.
        drawHead(style.targetArrow, last,
                 std::atan2(last.y() - previous.y(), last.x() - previous.x()), colour, lw, painter);
    }
    if (style.sourceArrow != ArrowHead::none) {
        const QPointF first = points[0];
        const QPointF second = points[1];
        // Subtracting the second point from the first makes this head point out of the path. For
        // an edge from (0, 0) to (10, 0) the angle is pi, so the source head faces left.
        drawHead(style.sourceArrow, first,
                 std::atan2(first.y() - second.y(), first.x() - second.x()), colour, lw, painter);
    }
}

// Builds a head as a path in drawing coordinates, using the same tip-at-origin frame as drawHead
// but sized by one number and without a line width. The open and cross heads are unclosed lines,
// so they need a stroke to appear as such; the others enclose an area that can be filled.
QPainterPath createArrowPath(ArrowHead head, QPointF tip, double angle, double size) {
    QPainterPath path;
    const double s = size;
    switch (head) {
    case ArrowHead::none:
        return path;
    case ArrowHead::arrow:
        path.addPolygon(QPolygonF({{0, 0}, {-s, -s / 2}, {-s, s / 2}}));
        path.closeSubpath();
        break;
    case ArrowHead::open:
        path.moveTo(-s, -s / 2);
        path.lineTo(0, 0);
        path.lineTo(-s, s / 2);
        break;
    case ArrowHead::circle:
        // Here the circle touches the tip: size 10 gives x from -6 to 0 and y from -3 to 3.
        path.addEllipse(QRectF(-0.6 * s, -0.3 * s, 0.6 * s, 0.6 * s));
        break;
    case ArrowHead::cross: {
        const double c = 0.4 * s;
        path.moveTo(-2 * c, -c);
        path.lineTo(0, c);
        path.moveTo(-2 * c, c);
        path.lineTo(0, -c);
        break;
    }
    case ArrowHead::diamond: {
        const double t = 0.7 * s;
        path.addPolygon(QPolygonF({{0, 0}, {-t, -t / 2}, {-2 * t, 0}, {-t, t / 2}}));
        path.closeSubpath();
        break;
    }
    }
    QTransform place;
    // QTransform applies the latest operation to the points first, so the head is rotated about
    // the origin and then moved to the tip.
    place.translate(tip.x(), tip.y());
    place.rotateRadians(angle);
    return place.map(path);
}

// Labels ---------------------------------------------------------------------------------------

namespace {

/// The font a styled run is set in: the label's font with the run's emphasis.
QFont runFont(const QFont& font, const StyledRun& run) {
    QFont styled = font;
    // Bold and italic are only ever added, so a label font that already has them keeps them.
    // Underline and strike-out are taken from the run, replacing whatever the label font had.
    if (run.bold)
        styled.setWeight(QFont::Bold);
    if (run.italic)
        styled.setItalic(true);
    styled.setUnderline(run.underline);
    styled.setStrikeOut(run.strikethrough);
    return styled;
}

/// The line's runs when it carries formatting tags (the SVG output sets those as bold, italic,
/// underlined or struck-through spans, with the tags gone); nothing for a plain line.
std::optional<std::vector<StyledRun>> styledRuns(const QString& text) {
    // Formatting needs a '<', so ordinary labels skip the UTF-8 conversion and the tag search.
    if (!text.contains(QLatin1Char('<')))
        return std::nullopt;
    const QByteArray utf8 = text.toUtf8();
    // This view points into utf8, which must therefore stay alive through both calls below.
    const std::string_view line(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    if (!hasFormattingTags(line))
        return std::nullopt;
    return formattedRuns(line);
}

} // namespace

// Measures text as one line. Formatted text is the sum of its runs, each in its own font, so runs
// of 20 and 15 units give 35 and the tags themselves take no room. The height comes from the
// unstyled font, which keeps formatted and plain lines equally tall.
QSizeF LabelRenderer::measureText(const QString& text, const QFont& font) {
    const QFontMetricsF metrics(font);
    const auto runs = styledRuns(text);
    if (!runs)
        return {metrics.horizontalAdvance(text), metrics.height()};
    double width = 0;
    for (const StyledRun& run : *runs)
        width += QFontMetricsF(runFont(font, run)).horizontalAdvance(toQString(run.text));
    return {width, metrics.height()};
}

void drawTextUpright(const QString& text, const QRectF& rect, QPainter& painter,
                     const QColor& colour, const QFont& font) {
    // The drawing runs with y pointing down, as Qt's text does: the baseline sits one ascent
    // below the rectangle's top.
    painter.save();
    painter.setFont(font);
    painter.setPen(colour);
    const QFontMetricsF metrics(font);
    // QPainter places text by its baseline when given a point: a top of 10 with an ascent of 12
    // puts it at 22. Only the rectangle's left and top are used here, so nothing is wrapped or
    // clipped to it.
    const double baseline = rect.top() + metrics.ascent();
    if (const auto runs = styledRuns(text); !runs) {
        painter.drawText(QPointF(rect.left(), baseline), text);
    } else {
        // Each run in its own font, one after the other on the same baseline.
        double x = rect.left();
        for (const StyledRun& run : *runs) {
            const QFont styled = runFont(font, run);
            const QString piece = toQString(run.text);
            painter.setFont(styled);
            painter.drawText(QPointF(x, baseline), piece);
            // This advance must be computed as measureText does it, or centred and right-aligned
            // formatted labels would drift from their place.
            x += QFontMetricsF(styled).horizontalAdvance(piece);
        }
    }
    painter.restore();
}

// The anchor fixes the text's vertical middle, and the alignment says which part of the text sits
// at its x. Text 40 wide anchored at x = 100 starts at 100, 80 or 60 for left, centre or right.
void LabelRenderer::drawText(const QString& text, QPointF anchor, QPainter& painter,
                             const QColor& colour, const QFont& font,
                             TextAlignment alignment) const {
    if (text.isEmpty())
        return;
    const QSizeF size = measureText(text, font);
    double left = anchor.x();
    if (alignment == TextAlignment::center)
        left -= size.width() / 2;
    else if (alignment == TextAlignment::right)
        left -= size.width();
    drawTextUpright(text, QRectF(QPointF(left, anchor.y() - size.height() / 2), size), painter,
                    colour, font);
}

void LabelRenderer::drawText(const QString& text, const QRectF& rect, QPainter& painter,
                             const QColor& colour, const QFont& font, TextAlignment alignment,
                             VerticalAlignment vertical) const {
    if (text.isEmpty())
        return;
    const QSizeF size = measureText(text, font);
    double left = rect.left();
    // Text larger than the rectangle overflows instead of shrinking: centred text 120 wide in a
    // width of 100 starts 10 to the left of it.
    if (alignment == TextAlignment::center)
        left = rect.left() + (rect.width() - size.width()) / 2;
    else if (alignment == TextAlignment::right)
        left = rect.right() - size.width();
    double top = rect.top();
    if (vertical == VerticalAlignment::center)
        top = rect.top() + (rect.height() - size.height()) / 2;
    else if (vertical == VerticalAlignment::bottom)
        top = rect.bottom() - size.height();
    drawTextUpright(text, QRectF(QPointF(left, top), size), painter, colour, font);
}

void LabelRenderer::drawMultilineText(const QString& text, const QRectF& rect, QPainter& painter,
                                      const QColor& colour, const QFont& font,
                                      TextAlignment alignment) const {
    if (text.isEmpty())
        return;
    const QStringList lines = text.split(QLatin1Char('\n'));
    // The font needs a pixel size, since pixelSize() returns -1 for a font set in points. Three
    // lines at 10 pixels have a pitch of 13 and a block of 39, so the first line's top lies 19.5
    // above the centre. The block is centred vertically whatever the alignment.
    const double pitch = 1.3 * font.pixelSize();
    const double firstTop = rect.center().y() - pitch * double(lines.size()) / 2;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // An empty line draws nothing but still keeps its slot, because positions come from the
        // index.
        if (lines[i].isEmpty())
            continue;
        const QSizeF size = measureText(lines[i], font);
        double left = rect.left();
        if (alignment == TextAlignment::center)
            left = rect.center().x() - size.width() / 2;
        else if (alignment == TextAlignment::right)
            left = rect.right() - size.width();
        drawTextUpright(lines[i], QRectF(QPointF(left, firstTop + pitch * double(i)), size),
                        painter, colour, font);
    }
}

void drawCentredLabel(const QString& text, QPointF centre, QPainter& painter, const QColor& colour,
                      const QFont& font) {
    if (text.isEmpty())
        return;
    if (text.contains(QLatin1Char('\n'))) {
        // An empty rectangle is enough, since the multi-line drawing uses only its centre when the
        // text is centred.
        LabelRenderer().drawMultilineText(text, QRectF(centre, QSizeF(0, 0)), painter, colour, font,
                                          TextAlignment::center);
        return;
    }
    const QSizeF size = LabelRenderer::measureText(text, font);
    drawTextUpright(
        text, QRectF(QPointF(centre.x() - size.width() / 2, centre.y() - size.height() / 2), size),
        painter, colour, font);
}

void drawAnchoredText(const QString& text, QPointF anchor, QPainter& painter, const QColor& colour,
                      const QFont& font, TextAlignment alignment) {
    if (text.isEmpty())
        return;
    if (text.contains(QLatin1Char('\n'))) {
        // Text with line breaks is centred on the anchor in both directions, and the requested
        // alignment then applies to single-line text only.
        drawCentredLabel(text, anchor, painter, colour, font);
        return;
    }
    LabelRenderer().drawText(text, anchor, painter, colour, font, alignment);
}

QFont monospaceFont(double size, bool italic) {
    // The font database needs a running GUI application; without one a default QFont is used, and
    // the style hint still asks for a monospace family.
    QFont font = qGuiApp ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont();
    font.setStyleHint(QFont::Monospace);
    // Qt accepts only pixel sizes above zero, so the rounded size is kept at 1 or more: 12.5
    // becomes 13, and 0.3 becomes 1 instead of 0.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
    font.setItalic(italic);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

int characterCount(const QString& text) {
    // Counts what a reader sees as characters, not UTF-16 units: a letter with a combining accent,
    // or an emoji stored as a surrogate pair, counts once. Empty text gives 0.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

// Node shapes ----------------------------------------------------------------------------------

QPainterPath NodeShapeRenderer::shapePath(std::string_view shape, const QRectF& b) const {
    // Holds the outer outline only. Inner lines, the second circle and the cylinder's curved ends
    // are added by drawShape.
    QPainterPath path;
    const double minX = b.left(), maxX = b.right(), minY = b.top(), maxY = b.bottom();
    const double midX = b.center().x(), midY = b.center().y(), w = b.width(), h = b.height();
    const auto polygon = [&path](std::initializer_list<QPointF> points) {
        path.addPolygon(QPolygonF(points));
        path.closeSubpath();
    };
    if (shape == "rectangle" || shape == "entity" || shape == "invisible" ||
        shape == "subroutine" || shape == "state-fork") {
        path.addRect(b);
    } else if (shape == "rounded" || shape == "state-note") {
        return roundedRectPath(b, 6);
    } else if (shape == "stadium") {
        return roundedRectPath(b, h / 2);
    } else if (shape == "circle" || shape == "doublecircle" || shape == "state-choice") {
        path.addEllipse(b);
    } else if (shape == "state-start" || shape == "state-end") {
        // The radius leaves a margin of 2 inside the box, so a 20 by 20 box gives 8. drawShape
        // computes the same radius for its own circles, and the two must agree.
        const double r = std::min(w, h) / 2 - 2;
        path.addEllipse(b.center(), r, r);
    } else if (shape == "diamond" || shape == "rhombus") {
        polygon({{midX, minY}, {maxX, midY}, {midX, maxY}, {minX, midY}});
    } else if (shape == "hexagon") {
        // The inset follows the height, so the slanted sides keep their angle however wide the
        // label makes the node.
        const double i = 0.25 * h;
        polygon({{minX + i, minY},
                 {maxX - i, minY},
                 {maxX, midY},
                 {maxX - i, maxY},
                 {minX + i, maxY},
                 {minX, midY}});
    } else if (shape == "parallelogram") {
        const double i = 0.2 * w;
        polygon({{minX + i, minY}, {maxX, minY}, {maxX - i, maxY}, {minX, maxY}});
    } else if (shape == "parallelogram-alt") {
        const double i = 0.2 * w;
        polygon({{minX, minY}, {maxX - i, minY}, {maxX, maxY}, {minX + i, maxY}});
    } else if (shape == "lean-right" || shape == "lean-left") {
        // The parser's names for [/a/] and [\a\]: the inset is the one the layout clips edge
        // ends to and the SVG output draws, so heads touch the slanted sides.
        const double i = 0.15 * w;
        // One of the two insets is always zero. At width 100, lean-right has its top edge from 15
        // to 100 and its bottom from 0 to 85; lean-left swaps these.
        const double a = shape == "lean-right" ? i : 0, c = i - a;
        polygon({{minX + a, minY}, {maxX - c, minY}, {maxX - a, maxY}, {minX + c, maxY}});
    } else if (shape == "trapezoid") {
        const double i = 0.15 * w;
        polygon({{minX + i, minY}, {maxX - i, minY}, {maxX, maxY}, {minX, maxY}});
    } else if (shape == "trapezoid-alt") {
        const double i = 0.15 * w;
        polygon({{minX, minY}, {maxX, minY}, {maxX - i, maxY}, {minX + i, maxY}});
    } else if (shape == "cylinder") {
        const double r = config_.cylinderEllipseRadius;
        // Covers just the body between the centres of the two end ellipses: a height of 40 with
        // radius 5 leaves a rectangle 30 high.
        path.addRect(QRectF(minX, minY + r, w, h - 2 * r));
    } else if (shape == "asymmetric") {
        const double k = config_.asymmetricIndent;
        polygon({{minX + k, minY}, {maxX, minY}, {maxX, maxY}, {minX + k, maxY}, {minX, midY}});
    } else if (shape == "class-box") {
        return roundedRectPath(b, 4);
    } else {
        // An unrecognised shape name still gets a visible box.
        path.addRect(b);
    }
    return path;
}

void NodeShapeRenderer::drawShape(std::string_view shape, const QRectF& b,
                                  const InlineStyles& styles, QPainter& painter,
                                  const DiagramTheme& theme) const {
    painter.save();
    const double r = std::min(b.width(), b.height()) / 2 - 2;
    // The start and end markers return early with the theme's foreground, so a node's inline
    // styles do not affect them.
    if (shape == "state-start") {
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme.foreground);
        painter.drawEllipse(b.center(), r, r);
        painter.restore();
        return;
    }
    if (shape == "state-end") {
        painter.setPen(strokePen(theme.foreground, 2 * config_.strokeWidthInnerBox));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(b.center(), r, r);
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme.foreground);
        // The dot sits 4 inside the ring's radius: a 20 by 20 box has a ring of radius 8 around a
        // dot of radius 4.
        painter.drawEllipse(b.center(), r - 4, r - 4);
        painter.restore();
        return;
    }
    const QColor fill = theme.nodeFillColor(styles);
    const QColor stroke = theme.nodeStrokeColor(styles);
    // A style's own border width (classDef ... stroke-width:2px), as the SVG draws it.
    const auto width = styles.find("stroke-width");
    const std::optional<double> ownWidth =
        width != styles.end() ? readStrokeWidth(width->second) : std::nullopt;
    // A missing, unreadable or negative width falls back to the configured one. Zero is kept, and
    // Qt draws a zero-width pen as a one-pixel line at any scale.
    const QPen pen =
        strokePen(stroke, ownWidth && *ownWidth >= 0 ? *ownWidth : config_.strokeWidthInnerBox);
    painter.setPen(pen);
    painter.setBrush(fill);
    painter.drawPath(shapePath(shape, b));
    // With the brush cleared, the inner circle of a double circle is stroked without being filled
    // again.
    painter.setBrush(Qt::NoBrush);
    if (shape == "subroutine") {
        const double s = config_.subroutineInset;
        painter.drawLine(QPointF(b.left() + s, b.top()), QPointF(b.left() + s, b.bottom()));
        painter.drawLine(QPointF(b.right() - s, b.top()), QPointF(b.right() - s, b.bottom()));
    } else if (shape == "doublecircle") {
        const double g = config_.doubleCircleGap;
        painter.drawEllipse(b.adjusted(g, g, -g, -g));
    } else if (shape == "cylinder") {
        const double cr = config_.cylinderEllipseRadius;
        painter.drawLine(QPointF(b.left(), b.top() + cr), QPointF(b.left(), b.bottom() - cr));
        painter.drawLine(QPointF(b.right(), b.top() + cr), QPointF(b.right(), b.bottom() - cr));
        // The fill returns so that the ellipses cover the body's straight top and bottom edges,
        // which run through their centres. They must therefore be drawn after the path.
        painter.setBrush(fill);
        painter.drawEllipse(QRectF(b.left(), b.bottom() - 2 * cr, b.width(), 2 * cr));
        painter.drawEllipse(QRectF(b.left(), b.top(), b.width(), 2 * cr));
    }
    painter.restore();
}

} // namespace mermaid::native
