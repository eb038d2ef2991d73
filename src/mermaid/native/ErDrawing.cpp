// ER diagrams: relationship lines (dashed unless identifying), entity boxes with their attribute
// rows, crow's-foot cardinality markers at both ends, and relationship labels in small boxes.

#include "mermaid/native/DiagramRenderer.hpp"

#include <cmath>

namespace mermaid::native {

// Finds the point halfway along the line by length, not by point count: one pass sums the
// segments, a second walks them until half the sum is reached and interpolates there. For (0,0),
// (10,0), (10,20) the total is 30 and half is 15; the first segment covers 10, so t is 5/20 on the
// second and the result is (10,5). No points give the origin, and a single point gives itself.
QPointF polylineMidpoint(const std::vector<QPointF>& points) {
    if (points.empty())
        return {0, 0};
    if (points.size() == 1)
        return points[0];
    double total = 0;
    for (std::size_t i = 1; i < points.size(); ++i)
        total += std::hypot(points[i].x() - points[i - 1].x(), points[i].y() - points[i - 1].y());
    if (total <= 0)
        return points[0];
    double walked = 0;
    for (std::size_t i = 1; i < points.size(); ++i) {
        const QPointF s = points[i - 1], e = points[i];
        const double length = std::hypot(e.x() - s.x(), e.y() - s.y());
        if (walked + length >= total / 2) {
            const double t = length > 0 ? (total / 2 - walked) / length : 0;
            return s + (e - s) * t;
        }
        walked += length;
    }
    // A NaN coordinate makes the total NaN and every comparison with it false, so the walk can end
    // without returning from the loop.
    return points.back();
}

// p is the end of the line where the marker sits and q the next point inward. The unit vector u
// runs from q to p and n is perpendicular to it, so p - k * u lies k units back along the line
// whatever its slope. With p (100,50) and q (60,50), u is (1,0), n is (0,1), and the bars stand at
// x 96 and 92 from y 44 to 56. A kind other than the four named ones draws nothing.
void DiagramRenderer::drawErCardinality(std::string_view kind, QPointF p, QPointF q,
                                        QPainter& painter) const {
    const QPointF d = p - q;
    const double length = std::hypot(d.x(), d.y());
    // Coinciding points give no direction, and the division below would be by zero.
    if (length == 0)
        return;
    const QPointF u = d / length;
    const QPointF n(-u.y(), u.x());
    const bool bars = kind == "one" || kind == "zero-one";
    const bool crowsFoot = kind == "many" || kind == "zero-many";
    const bool circle = kind == "zero-one" || kind == "zero-many";
    if (!bars && !crowsFoot)
        return;
    painter.save();
    painter.setPen(strokePen(theme_.effectiveLine(), config_.strokeWidthConnector + 0.25));
    painter.setBrush(Qt::NoBrush);
    if (bars) {
        painter.drawLine(p - 4 * u + 6 * n, p - 4 * u - 6 * n);
        painter.drawLine(p - 8 * u + 6 * n, p - 8 * u - 6 * n);
    }
    if (crowsFoot) {
        // The three toes meet 16 units back from the end and spread to 7 units either side at 4
        // units from it, so the foot opens towards p.
        const QPointF apex = p - 16 * u;
        painter.drawLine(p - 4 * u + 7 * n, apex);
        painter.drawLine(p - 4 * u, apex);
        painter.drawLine(p - 4 * u - 7 * n, apex);
    }
    if (circle) {
        // The circle has radius 4 and is centred 4 units behind the last stroke of its marker, so
        // it just touches it: the foot's apex at 16 gives 20, the second bar at 8 gives 12.
        const QPointF m = crowsFoot ? p - 20 * u : p - 12 * u;
        // Filling with the background colour hides the relationship line that was painted earlier
        // under the circle.
        painter.setBrush(theme_.background);
        painter.drawEllipse(QRectF(m.x() - 4, m.y() - 4, 8, 8));
    }
    painter.restore();
}

// Paints in passes that must keep their order: lines, entity boxes over them, cardinality markers
// over the boxes, labels on top. Content of another kind, or without entities, leaves the painter
// untouched.
void DiagramRenderer::drawErDiagram(const PositionedGraph& graph, QPainter& painter,
                                    const QRectF& bounds) const {
    const auto* content = std::get_if<ErDiagramContent>(&graph.content);
    if (!content || content->entities.empty())
        return;
    painter.save();
    fitDiagram(painter, graph.width, graph.height, bounds);
    painter.setRenderHint(QPainter::Antialiasing);

    // Routes are converted once and shared by three passes. Entry i belongs to relationship i, so
    // a route too short to draw is kept and skipped later rather than dropped.
    std::vector<std::vector<QPointF>> routes;
    routes.reserve(content->relationships.size());
    for (const auto& relation : content->relationships) {
        std::vector<QPointF> points;
        for (const auto& point : relation.points)
            points.emplace_back(point.x, point.y);
        routes.push_back(std::move(points));
    }
    for (std::size_t i = 0; i < routes.size(); ++i) {
        if (routes[i].size() < 2)
            continue;
        painter.save();
        QPen pen = strokePen(theme_.effectiveLine(), config_.strokeWidthConnector);
        if (!content->relationships[i].identifying) {
            // Qt counts dash lengths in pen widths, so dividing by the width keeps dashes of 6 and
            // gaps of 4 drawing units at any width; a width of 2 gives the pattern 3, 2. The
            // fallback to 1 avoids dividing by zero.
            const double unit = config_.strokeWidthConnector > 0 ? config_.strokeWidthConnector : 1;
            pen.setDashPattern({6 / unit, 4 / unit});
        }
        painter.setPen(pen);
        painter.drawPolyline(routes[i].data(), static_cast<int>(routes[i].size()));
        painter.restore();
    }

    const QFont labelFont = systemFont(config_.fontSizeNodeLabel, 700);
    const QFont badgeFont = systemFont(9, 600);
    const QFont attributeFont = monospaceFont(config_.erAttrFontSize);
    QFont emptyFont = systemFont(config_.erAttrFontSize, 400);
    emptyFont.setItalic(true);
    for (const auto& entity : content->entities) {
        const double x = entity.x, y = entity.y, w = entity.width, hh = entity.headerHeight;
        const double r = entity.rowHeight;
        painter.setPen(strokePen(theme_.effectiveBorder(), config_.strokeWidthOuterBox));
        painter.setBrush(theme_.effectiveSurface());
        painter.drawRect(QRectF(x, y, w, entity.height));
        painter.setBrush(theme_.subgraphHeaderColor());
        painter.drawRect(QRectF(x, y, w, hh));
        drawAnchoredText(toQString(entity.label), QPointF(x + w / 2, y + hh / 2), painter,
                         theme_.foreground, labelFont, TextAlignment::center);
        painter.setPen(strokePen(theme_.effectiveBorder(), config_.strokeWidthInnerBox));
        painter.drawLine(QPointF(x, y + hh), QPointF(x + w, y + hh));
        if (entity.attributes.empty()) {
            // The placeholder sits at the middle of the first row's place, half a row height below
            // the header line.
            drawAnchoredText(QStringLiteral("(no attributes)"), QPointF(x + w / 2, y + hh + r / 2),
                             painter, theme_.effectiveTextFaint(), emptyFont,
                             TextAlignment::center);
            continue;
        }
        for (std::size_t k = 0; k < entity.attributes.size(); ++k) {
            const ErAttribute& attribute = entity.attributes[k];
            // Vertical centre of row k, shared by the badge, type and name. With y 100, a header
            // of 30 and rows of 20, row 1 is centred at 160.
            const double c = y + hh + double(k) * r + r / 2;
            double typeLeft = x + 8;
            if (!attribute.keys.empty()) {
                std::string joined;
                // The comma goes in only once there is text before it, so PK and FK join as
                // "PK,FK".
                for (const auto& key : attribute.keys)
                    joined += (joined.empty() ? "" : ",") + key;
                const QString keys = toQString(joined);
                // The badge is measured in the font it is drawn in, so its text always fits.
                const double textWidth = LabelRenderer::measureText(keys, badgeFont).width();
                const double bw = textWidth + 8;
                painter.setPen(Qt::NoPen);
                painter.setBrush(theme_.keyBadgeColor());
                painter.drawPath(roundedRectPath(QRectF(x + 6, c - 7, bw, 14), 2));
                drawAnchoredText(keys, QPointF(x + 6 + bw / 2, c), painter,
                                 theme_.effectiveTextSecondary(), badgeFont, TextAlignment::center);
                // The badge ends at x + 14 + textWidth and the type then starts at x + 22 +
                // textWidth, leaving a gap of 8 between them.
                typeLeft += textWidth + 14;
            }
            if (!attribute.type.empty())
                drawAnchoredText(toQString(attribute.type), QPointF(typeLeft, c), painter,
                                 theme_.effectiveMuted(), attributeFont, TextAlignment::left);
            if (!attribute.name.empty())
                drawAnchoredText(toQString(attribute.name), QPointF(x + w - 8, c), painter,
                                 theme_.effectiveTextSecondary(), attributeFont,
                                 TextAlignment::right);
        }
    }

    for (std::size_t i = 0; i < routes.size(); ++i) {
        // The marker pass reads the second and the second-to-last point, so it needs at least two,
        // as the line pass does.
        if (routes[i].size() < 2)
            continue;
        const auto& relation = content->relationships[i];
        drawErCardinality(relation.cardinality1, routes[i][0], routes[i][1], painter);
        // The points are passed from the far end inward, so this marker faces its own entity and
        // not the first one.
        drawErCardinality(relation.cardinality2, routes[i].back(), routes[i][routes[i].size() - 2],
                          painter);
    }

    const QFont edgeFont = config_.edgeLabelFont();
    // Short routes are not skipped here: a label with its own centre needs no route, and
    // polylineMidpoint copes with none or one point.
    for (std::size_t i = 0; i < routes.size(); ++i) {
        const auto& relation = content->relationships[i];
        if (relation.label.empty())
            continue;
        const QPointF m = relation.labelCentre
                              ? QPointF(relation.labelCentre->x, relation.labelCentre->y)
                              : polylineMidpoint(routes[i]);
        const QString label = toQString(relation.label);
        const double tw = LabelRenderer::measureText(label, edgeFont).width();
        const double boxHeight = config_.fontSizeEdgeLabel + 6;
        painter.save();
        painter.setPen(strokePen(theme_.effectiveInnerStroke(), 0.5));
        painter.setBrush(theme_.background);
        painter.drawPath(roundedRectPath(
            QRectF(m.x() - (tw + 8) / 2, m.y() - boxHeight / 2, tw + 8, boxHeight), 2));
        painter.restore();
        drawAnchoredText(label, m, painter, theme_.effectiveMuted(), edgeFont,
                         TextAlignment::center);
    }
    painter.restore();
}

} // namespace mermaid::native
